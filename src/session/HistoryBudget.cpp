// Memory footprints of documents and the undo history's share of them.
#include "session/HistoryBudget.h"

#include "model/ParallelTasks.h"

#include "model/ProjectDocument.h"

#include <algorithm>

namespace orvane {

namespace {

constexpr std::uint64_t BlockOverhead = SharedBlockOverhead;
// An undo entry's own record beyond the document it copies: its undo text and footprint pointer.
constexpr std::uint64_t EntryRecordBytes = 128;

std::uint64_t& part(HistoryBytes& bytes, DocumentFootprint::Part part)
{
    switch (part) {
    case DocumentFootprint::Part::Frames:
        return bytes.frames;
    case DocumentFootprint::Part::Bookkeeping:
        return bytes.bookkeeping;
    case DocumentFootprint::Part::Document:
        break;
    }
    return bytes.document;
}

std::uint64_t heapBytes(const std::string& text)
{
    return stringHeapBytes(text);
}

template<typename T>
std::uint64_t arrayBytes(const std::vector<T>& list)
{
    return allocatedBytes(std::uint64_t(list.capacity()) * sizeof(T));
}

// The lamps' array; their label texts are counted by the document's set of them.
std::uint64_t pointListBytes(const std::vector<LightPoint>& points)
{
    return arrayBytes(points);
}

std::uint64_t lineBytes(const LightGraph& line)
{
    return BlockOverhead + sizeof(LightGraph) + heapBytes(line.name) + heapBytes(line.layerId) +
           pointListBytes(line.points) + arrayBytes(line.edges) + (line.bezier ? arrayBytes(line.bezier->nodes) : 0);
}

std::uint64_t controllerListBytes(const std::vector<ControllerRecord>& controllers)
{
    std::uint64_t bytes = BlockOverhead + arrayBytes(controllers);
    for (const ControllerRecord& record : controllers) {
        bytes += heapBytes(record.key) + heapBytes(record.modelId) + heapBytes(record.modelName) +
                 heapBytes(record.profileId) + heapBytes(record.chipName) + heapBytes(record.catalogRevision) +
                 arrayBytes(record.portRoutes) + arrayBytes(record.portLampLimits);
    }
    return bytes;
}

std::uint64_t layerSettingsBytes(const LayerSettings& settings)
{
    std::uint64_t bytes =
        BlockOverhead + sizeof(LayerSettings) + heapBytes(settings.activeLampLayerId) + arrayBytes(settings.layers);
    for (const DesignLayer& layer : settings.layers)
        bytes += heapBytes(layer.id) + heapBytes(layer.name) + heapBytes(layer.imageFormat);
    return bytes;
}

// The document's own members, which every copy duplicates: chiefly the effect list.
std::uint64_t inlineBytes(const ProjectDocument& document)
{
    std::uint64_t bytes = sizeof(ProjectDocument) + arrayBytes(document.effects);
    for (const EffectRecord& effect : document.effects)
        bytes += heapBytes(effect.name) + arrayBytes(effect.frames);
    return bytes;
}

// Finds what an earlier footprint measured for a block: line blocks by position first (most
// lines keep their place between versions), anything else by a search built when first needed.
class EarlierMeasures {
public:
    explicit EarlierMeasures(const DocumentFootprint* previous)
        : m_previous(previous)
    {}

    const std::uint64_t* find(const void* owner, std::size_t position)
    {
        if (!m_previous)
            return nullptr;
        const std::vector<DocumentFootprint::Holding>& holdings = m_previous->holdings;
        if (position < holdings.size() && holdings[position].owner == owner &&
            holdings[position].part != DocumentFootprint::Part::Frames)
            return &holdings[position].bytes;
        if (!m_indexed) {
            m_index.reserve(holdings.size());
            for (const DocumentFootprint::Holding& holding : holdings) {
                if (holding.part != DocumentFootprint::Part::Frames)
                    m_index.try_emplace(holding.owner, holding.bytes);
            }
            m_indexed = true;
        }
        const auto found = m_index.find(owner);
        return found == m_index.end() ? nullptr : &found->second;
    }

private:
    const DocumentFootprint* m_previous;
    std::unordered_map<const void*, std::uint64_t> m_index;
    bool m_indexed = false;
};

// Finds the label texts an earlier footprint knew for a list of lamps, like EarlierMeasures.
class EarlierLabels {
public:
    using LampLabels = DocumentFootprint::LampLabels;

    explicit EarlierLabels(const DocumentFootprint* previous)
        : m_labels(previous ? &previous->lampLabels : nullptr)
    {}

    // The same list (its block unchanged).
    const LampLabels* find(const void* owner, std::size_t position)
    {
        if (!m_labels)
            return nullptr;
        if (position < m_labels->size() && (*m_labels)[position].owner == owner)
            return &(*m_labels)[position];
        if (!m_indexed) {
            m_index.reserve(m_labels->size());
            for (std::size_t i = 0; i < m_labels->size(); ++i)
                m_index.try_emplace((*m_labels)[i].owner, i);
            m_indexed = true;
        }
        const auto found = m_index.find(owner);
        return found == m_index.end() ? nullptr : &(*m_labels)[found->second];
    }

    // The list that stood at `position`: a changed list mostly stays where it was.
    const LampLabels* at(std::size_t position) const
    {
        return m_labels && position < m_labels->size() ? &(*m_labels)[position] : nullptr;
    }

private:
    const std::vector<LampLabels>* m_labels;
    std::unordered_map<const void*, std::size_t> m_index;
    bool m_indexed = false;
};

DocumentFootprint::LampLabels labelsOf(const void* owner, const std::vector<LightPoint>& points)
{
    return {owner, labelSequenceDigest(points), LabelTextSet::of(points)};
}

} // namespace

std::shared_ptr<const DocumentFootprint> DocumentFootprint::measure(const ProjectDocument& document,
                                                                    const DocumentFootprint* previous)
{
    auto footprint = std::make_shared<DocumentFootprint>();
    std::vector<Holding>& holdings = footprint->holdings;
    EarlierMeasures earlier(previous);
    EarlierLabels earlierLabels(previous);
    std::vector<LampLabels>& lampLabels = footprint->lampLabels;
    FlatIdSet owners;
    // A version mostly holds the blocks of the one before: sized for them at once.
    if (previous) {
        holdings.reserve(previous->holdings.size());
        lampLabels.reserve(previous->lampLabels.size());
        owners.reset(previous->holdings.size());
    }
    // Blocks keep their order between versions, so a block's position in the earlier footprint
    // is the first place to look for it.
    const auto addBlock = [&](const void* owner, auto&& measureBytes, Part part = Part::Document) {
        if (!owner || !owners.insert(owner))
            return;
        const std::uint64_t* known = earlier.find(owner, holdings.size());
        holdings.push_back({owner, known ? *known : std::uint64_t(measureBytes()), part});
    };

    // A list's texts: those known for the same block, else those of the list that stood at its
    // place when it carries the same texts (an edit that moves lamps), else built.
    const auto addLabels = [&](const void* owner, const std::vector<LightPoint>& points, const LampLabels* measured) {
        const std::size_t position = lampLabels.size();
        if (const LampLabels* same = earlierLabels.find(owner, position)) {
            lampLabels.push_back(*same);
            return;
        }
        if (measured) {
            lampLabels.push_back(*measured);
            return;
        }
        LampLabels made{owner, labelSequenceDigest(points), nullptr};
        const LampLabels* before = earlierLabels.at(position);
        if (before && before->digest == made.digest) {
            made.texts = before->texts;
        } else {
            made.texts = LabelTextSet::of(points);
            if (before && *before->texts == *made.texts)
                made.texts = before->texts;
        }
        lampLabels.push_back(std::move(made));
    };

    // The entry's own copy of the inline members; owned by this footprint, which belongs to
    // exactly one document version.
    holdings.push_back({footprint.get(), inlineBytes(document), Part::Document});
    if (document.backgroundPoints)
        addLabels(document.backgroundPoints.get(), *document.backgroundPoints, nullptr);
    if (document.graphs) {
        const LightGraphList& lines = *document.graphs;
        addBlock(document.graphs.get(), [&] {
            return BlockOverhead + sizeof(LightGraphList) + lines.size() * sizeof(std::shared_ptr<LightGraph>);
        });
        // With nothing measured before (a newly opened project) every line is read: side by side.
        std::vector<std::uint64_t> lineSizes;
        std::vector<LampLabels> lineLabels;
        if (!previous) {
            std::uint64_t lamps = 0;
            for (const LightGraph& line : lines)
                lamps += line.points.size();
            lineSizes.resize(lines.size());
            lineLabels.resize(lines.size());
            runParallelTasks(lines.size(), threadsForPass(lamps), [&](std::size_t i, std::size_t) {
                lineSizes[i] = lineBytes(lines[i]);
                lineLabels[i] = labelsOf(lines.lineIdentity(i), lines[i].points);
            });
        }
        for (std::size_t i = 0; i < lines.size(); ++i) {
            addBlock(lines.lineIdentity(i), [&] { return previous ? lineBytes(lines[i]) : lineSizes[i]; });
            addLabels(lines.lineIdentity(i), lines[i].points, previous ? nullptr : &lineLabels[i]);
        }
    }
    if (document.backgroundPoints)
        addBlock(document.backgroundPoints.get(),
                 [&] { return BlockOverhead + pointListBytes(*document.backgroundPoints); });
    if (document.controllers) {
        addBlock(document.controllers.get(), [&] { return controllerListBytes(*document.controllers); });
        // Each port's lamp ids are a block of their own, shared between versions like a line.
        for (const ControllerRecord& record : *document.controllers) {
            for (const PortRoute& route : record.portRoutes)
                addBlock(route.identity(), [&] { return BlockOverhead + arrayBytes(route.ids()); });
        }
    }
    if (document.layerSettings) {
        addBlock(document.layerSettings.get(), [&] { return layerSettingsBytes(*document.layerSettings); });
        for (const DesignLayer& layer : document.layerSettings->layers) {
            if (layer.imageData)
                addBlock(layer.imageData.get(), [&] { return BlockOverhead + std::uint64_t(layer.imageData->size()); });
        }
    }
    if (document.animationAuthoring) {
        // The record's lists; the assets and compositions they hold are small beside the lamps.
        addBlock(document.animationAuthoring.get(), [&] {
            return BlockOverhead + sizeof(AnimationAuthoring) + arrayBytes(document.animationAuthoring->assets) +
                   arrayBytes(document.animationAuthoring->compositions);
        });
    }
    if (const auto& mapping = document.samplingProfile.templateMapping)
        addBlock(mapping.get(),
                 [&] { return BlockOverhead + sizeof(TemplateMapping) + arrayBytes(mapping->positions); });

    // The document's texts: those of the earlier version when every list carries the same set.
    const bool sameLabels = previous && previous->labelTexts && previous->lampLabels.size() == lampLabels.size() &&
                            std::equal(lampLabels.begin(), lampLabels.end(), previous->lampLabels.begin(),
                                       [](const LampLabels& a, const LampLabels& b) { return a.texts == b.texts; });
    if (sameLabels) {
        footprint->labelTexts = previous->labelTexts;
    } else {
        std::vector<std::shared_ptr<const LabelTextSet>> sets;
        sets.reserve(lampLabels.size());
        for (const LampLabels& labels : lampLabels)
            sets.push_back(labels.texts);
        footprint->labelTexts = LabelTextSet::unionOf(sets);
    }
    // The sets themselves: a list's set lives as long as some version carries that list's texts,
    // and the document's set as long as some version carries all of them; an edit that changes
    // one label makes both anew, which for a large design is a list entry per text.
    const auto addSet = [&](const std::shared_ptr<const LabelTextSet>& set) {
        if (set && !set->texts.empty())
            addBlock(
                set.get(), [&] { return set->storageBytes(); }, Part::Bookkeeping);
    };
    for (const LampLabels& labels : lampLabels)
        addSet(labels.texts);
    addSet(footprint->labelTexts);

    FlatIdSet askedSources;
    const FrameSource* lastSource = nullptr;
    const ByteVisitor visitor = [&](const void* owner, std::uint64_t bytes) {
        if (owners.insert(owner))
            holdings.push_back({owner, bytes, Part::Frames});
    };
    for (const EffectRecord& effect : document.effects) {
        for (const AnimationFrame& frame : effect.frames) {
            const FrameColorRef& colors = frame.colors;
            if (colors.source) {
                // Every frame of a store names the same store: ask each source once.
                const FrameSource* source = colors.source.get();
                if (source == lastSource || !askedSources.insert(static_cast<const void*>(source)))
                    continue;
                lastSource = source;
                source->visitStoredBytes(visitor);
            } else if (colors.resident) {
                visitor(colors.resident.get(), std::uint64_t(colors.resident->size()) * sizeof(Color));
            }
        }
    }
    // The footprint keeps its own lists as long as its version is kept, beside the entry's record.
    holdings.reserve(holdings.size() + 1);
    holdings.push_back(
        {&footprint->lampLabels,
         sharedBlockBytes<DocumentFootprint>() + EntryRecordBytes + arrayBytes(holdings) + arrayBytes(lampLabels),
         Part::Bookkeeping});
    return footprint;
}

FlatIdSet DocumentFootprint::ownerSet() const
{
    FlatIdSet owners(holdings.size());
    for (const Holding& holding : holdings)
        owners.insert(holding.owner);
    return owners;
}

HistoryBytes DocumentFootprint::total() const noexcept
{
    HistoryBytes total;
    for (const Holding& holding : holdings)
        part(total, holding.part) += holding.bytes;
    if (labelTexts)
        total.document += labelTexts->bytes;
    return total;
}

void HistoryBudget::add(const DocumentFootprint& entry)
{
    std::size_t added = 0;
    try {
        for (const DocumentFootprint::Holding& holding : entry.holdings) {
            Share& share = m_held[holding.owner];
            if (share.entries++ == 0) {
                share.bytes = holding.bytes;
                share.part = holding.part;
                std::uint64_t& total = part(m_total, holding.part);
                total += std::min(holding.bytes, UINT64_MAX - total); // saturates
                m_total.bookkeeping += std::min(HeldBlockBytes, UINT64_MAX - m_total.bookkeeping);
            }
            ++added;
        }
        if (entry.labelTexts)
            addLabels(*entry.labelTexts);
    } catch (...) {
        // Give back the shares taken so far; erasing never allocates.
        release(entry.holdings.data(), entry.holdings.data() + added, nullptr);
        throw;
    }
}

void HistoryBudget::addLabels(const LabelTextSet& set)
{
    const auto held = m_labelSets.try_emplace(&set, 0).first;
    if (held->second > 0) {
        ++held->second;
        return;
    }
    try {
        // The set's texts merged into those held: built aside, so a failure changes nothing, and
        // sized for them exactly, as the list is kept.
        std::size_t fresh = 0;
        auto own = m_texts.begin();
        for (const auto& entry : set.texts) {
            while (own != m_texts.end() && own->text < entry.first)
                ++own;
            if (own != m_texts.end() && own->text == entry.first)
                ++own;
            else
                ++fresh;
        }
        std::vector<TextShare> merged;
        merged.reserve(m_texts.size() + fresh);
        std::uint64_t added = 0;
        own = m_texts.begin();
        for (const auto& [text, bytes] : set.texts) {
            while (own != m_texts.end() && own->text < text)
                merged.push_back(*own++);
            if (own != m_texts.end() && own->text == text) {
                merged.push_back({text, own->sets + 1});
                ++own;
            } else {
                merged.push_back({text, 1});
                added += bytes;
            }
        }
        merged.insert(merged.end(), own, m_texts.end());
        m_texts.swap(merged);
        m_total.document += std::min(added, UINT64_MAX - m_total.document); // saturates
        m_total.bookkeeping += (m_texts.size() - merged.size()) * sizeof(TextShare);
        held->second = 1;
    } catch (...) {
        m_labelSets.erase(held);
        throw;
    }
}

HistoryBytes HistoryBudget::remove(const DocumentFootprint& entry, const FlatIdSet& currentOwners,
                                   const DocumentFootprint& current) noexcept
{
    HistoryBytes freed = release(entry.holdings.data(), entry.holdings.data() + entry.holdings.size(), &currentOwners);
    if (entry.labelTexts) {
        const HistoryBytes texts = releaseLabels(*entry.labelTexts, current.labelTexts.get());
        freed.document += texts.document;
        freed.bookkeeping += texts.bookkeeping;
    }
    return freed;
}

void HistoryBudget::remove(const DocumentFootprint& entry) noexcept
{
    release(entry.holdings.data(), entry.holdings.data() + entry.holdings.size(), nullptr);
    if (entry.labelTexts)
        releaseLabels(*entry.labelTexts, nullptr);
}

HistoryBytes HistoryBudget::releaseLabels(const LabelTextSet& set, const LabelTextSet* current) noexcept
{
    const auto held = m_labelSets.find(&set);
    if (held == m_labelSets.end() || --held->second > 0)
        return {};
    m_labelSets.erase(held);
    // Every text of the set is among those held; the ones no other set holds go.
    HistoryBytes freed;
    auto kept = m_texts.begin();
    auto own = m_texts.begin();
    for (const auto& [text, bytes] : set.texts) {
        while (own != m_texts.end() && own->text < text)
            *kept++ = *own++;
        if (own == m_texts.end() || own->text != text)
            continue;
        if (--own->sets > 0) {
            *kept++ = *own;
        } else {
            m_total.document -= std::min(m_total.document, bytes);
            m_total.bookkeeping -= std::min<std::uint64_t>(m_total.bookkeeping, sizeof(TextShare));
            freed.bookkeeping += sizeof(TextShare);
            if (!current || !current->contains(text))
                freed.document += bytes;
        }
        ++own;
    }
    kept = std::move(own, m_texts.end(), kept);
    if (kept != m_texts.end()) {
        m_texts.erase(kept, m_texts.end());
        // The room of the texts let go goes too (a copy that, failing, keeps the room).
        m_texts.shrink_to_fit();
    }
    return freed;
}

HistoryBytes HistoryBudget::release(const DocumentFootprint::Holding* begin, const DocumentFootprint::Holding* end,
                                    const FlatIdSet* current) noexcept
{
    HistoryBytes freed;
    for (const DocumentFootprint::Holding* holding = begin; holding != end; ++holding) {
        const auto it = m_held.find(holding->owner);
        if (it == m_held.end())
            continue;
        if (--it->second.entries == 0) {
            const Share& share = it->second;
            std::uint64_t& total = part(m_total, share.part);
            total -= std::min(total, share.bytes);
            m_total.bookkeeping -= std::min(m_total.bookkeeping, HeldBlockBytes);
            freed.bookkeeping += HeldBlockBytes;
            if (!current || !current->contains(holding->owner))
                part(freed, share.part) += share.bytes;
            m_held.erase(it);
        }
    }
    // The table's buckets stay as many as for the most blocks ever held: fewer, once far fewer
    // are held, so that what each held block is charged for them stays true.
    if (m_held.bucket_count() > 4 * m_held.size() + 64) {
        try {
            m_held.rehash(0);
        } catch (...) {
            // Kept as they were: only memory the charge misses for a while.
        }
    }
    return freed;
}

HistoryBytes HistoryBudget::exclusiveBytes(const DocumentFootprint& current) const noexcept
{
    HistoryBytes shared;
    for (const DocumentFootprint::Holding& holding : current.holdings) {
        const auto it = m_held.find(holding.owner);
        if (it != m_held.end())
            part(shared, it->second.part) += it->second.bytes;
    }
    // Texts of the current document that the history holds too: all of a set the history holds,
    // else each looked up (only after an edit that changed which texts the lamps carry).
    if (const LabelTextSet* texts = current.labelTexts.get()) {
        if (m_labelSets.count(texts)) {
            shared.document += texts->bytes;
        } else {
            auto own = m_texts.begin();
            for (const auto& [text, bytes] : texts->texts) {
                while (own != m_texts.end() && own->text < text)
                    ++own;
                if (own != m_texts.end() && own->text == text)
                    shared.document += bytes;
            }
        }
    }
    return {m_total.frames - std::min(m_total.frames, shared.frames),
            m_total.document - std::min(m_total.document, shared.document),
            m_total.bookkeeping - std::min(m_total.bookkeeping, shared.bookkeeping)};
}

} // namespace orvane
