// Memory footprints of documents and the undo history's share of them.
#include "session/HistoryBudget.h"

#include "model/ParallelTasks.h"

#include "model/ProjectDocument.h"

#include <algorithm>

namespace orvane {

namespace {

// Allocation and reference-count overhead of one shared block, roughly.
constexpr std::uint64_t BlockOverhead = 32;

std::uint64_t heapBytes(const std::string& text)
{
    // A short text lives inside the string object itself.
    const auto* self = reinterpret_cast<const char*>(&text);
    const char* data = text.data();
    return data >= self && data < self + sizeof(text) ? 0 : text.capacity() + 1;
}

template<typename T>
std::uint64_t arrayBytes(const std::vector<T>& list)
{
    return std::uint64_t(list.capacity()) * sizeof(T);
}

// A label's text is one block that every lamp carrying it shares (an imported layer name may label
// millions of lamps), so a list counts each text once, known by its address.
std::uint64_t labelTextBytes(const std::vector<LightPoint>& points)
{
    std::uint64_t bytes = 0;
    FlatIdSet seen;
    const std::string* last = nullptr;
    for (const LightPoint& point : points) {
        if (point.label.empty())
            continue;
        const std::string* text = &point.label.str();
        // Neighbouring lamps mostly carry the same label: no look-up for them.
        if (text == last)
            continue;
        last = text;
        if (seen.insert(static_cast<const void*>(text)))
            bytes += BlockOverhead + sizeof(std::string) + heapBytes(*text);
    }
    return bytes;
}

std::uint64_t pointListBytes(const std::vector<LightPoint>& points)
{
    return arrayBytes(points) + labelTextBytes(points);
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
        if (position < holdings.size() && holdings[position].owner == owner && !holdings[position].frameData)
            return &holdings[position].bytes;
        if (!m_indexed) {
            m_index.reserve(holdings.size());
            for (const DocumentFootprint::Holding& holding : holdings) {
                if (!holding.frameData)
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

} // namespace

std::shared_ptr<const DocumentFootprint> DocumentFootprint::measure(const ProjectDocument& document,
                                                                    const DocumentFootprint* previous)
{
    auto footprint = std::make_shared<DocumentFootprint>();
    std::vector<Holding>& holdings = footprint->holdings;
    EarlierMeasures earlier(previous);
    FlatIdSet owners;
    // Blocks keep their order between versions, so a block's position in the earlier footprint
    // is the first place to look for it.
    const auto addBlock = [&](const void* owner, auto&& measureBytes) {
        if (!owner || !owners.insert(owner))
            return;
        const std::uint64_t* known = earlier.find(owner, holdings.size());
        holdings.push_back({owner, known ? *known : std::uint64_t(measureBytes()), false});
    };

    // The entry's own copy of the inline members; owned by this footprint, which belongs to
    // exactly one document version.
    holdings.push_back({footprint.get(), inlineBytes(document), false});
    if (document.graphs) {
        const LightGraphList& lines = *document.graphs;
        addBlock(document.graphs.get(), [&] {
            return BlockOverhead + sizeof(LightGraphList) + lines.size() * sizeof(std::shared_ptr<LightGraph>);
        });
        // With nothing measured before (a newly opened project) every line is read: side by side.
        std::vector<std::uint64_t> lineSizes;
        if (!previous) {
            std::uint64_t lamps = 0;
            for (const LightGraph& line : lines)
                lamps += line.points.size();
            lineSizes.resize(lines.size());
            runParallelTasks(lines.size(), threadsForPass(lamps),
                             [&](std::size_t i, std::size_t) { lineSizes[i] = lineBytes(lines[i]); });
        }
        for (std::size_t i = 0; i < lines.size(); ++i)
            addBlock(lines.lineIdentity(i), [&] { return previous ? lineBytes(lines[i]) : lineSizes[i]; });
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

    FlatIdSet askedSources;
    const FrameSource* lastSource = nullptr;
    const ByteVisitor visitor = [&](const void* owner, std::uint64_t bytes) {
        if (owners.insert(owner))
            holdings.push_back({owner, bytes, true});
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
        (holding.frameData ? total.frames : total.document) += holding.bytes;
    return total;
}

namespace {

std::uint64_t& part(HistoryBytes& bytes, bool frameData)
{
    return frameData ? bytes.frames : bytes.document;
}

} // namespace

void HistoryBudget::add(const DocumentFootprint& entry)
{
    std::size_t added = 0;
    try {
        for (const DocumentFootprint::Holding& holding : entry.holdings) {
            Share& share = m_held[holding.owner];
            if (share.entries++ == 0) {
                share.bytes = holding.bytes;
                share.frameData = holding.frameData;
                std::uint64_t& total = part(m_total, holding.frameData);
                total += std::min(holding.bytes, UINT64_MAX - total); // saturates
            }
            ++added;
        }
    } catch (...) {
        // Give back the shares taken so far; erasing never allocates.
        release(entry.holdings.data(), entry.holdings.data() + added, nullptr);
        throw;
    }
}

HistoryBytes HistoryBudget::remove(const DocumentFootprint& entry, const FlatIdSet& current) noexcept
{
    return release(entry.holdings.data(), entry.holdings.data() + entry.holdings.size(), &current);
}

void HistoryBudget::remove(const DocumentFootprint& entry) noexcept
{
    release(entry.holdings.data(), entry.holdings.data() + entry.holdings.size(), nullptr);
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
            std::uint64_t& total = part(m_total, share.frameData);
            total -= std::min(total, share.bytes);
            if (!current || !current->contains(holding->owner))
                part(freed, share.frameData) += share.bytes;
            m_held.erase(it);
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
            part(shared, it->second.frameData) += it->second.bytes;
    }
    return {m_total.frames - std::min(m_total.frames, shared.frames),
            m_total.document - std::min(m_total.document, shared.document)};
}

} // namespace orvane
