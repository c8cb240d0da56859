// Label text sets: built by collecting each lamp's text address (neighbours mostly share one),
// then sorting; the union of a document's lines merges their sets.
#include "session/LabelTextSet.h"

#include <algorithm>
#include <string>

namespace orvane {

namespace {

// The text object lives in the label's shared block.
std::uint64_t sharedTextBytes(const std::string& text)
{
    return sharedBlockBytes<std::string>() + stringHeapBytes(text);
}

const std::shared_ptr<const LabelTextSet>& noTexts()
{
    static const std::shared_ptr<const LabelTextSet> none = std::make_shared<const LabelTextSet>();
    return none;
}

std::shared_ptr<const LabelTextSet> sortedSet(std::vector<std::pair<const void*, std::uint64_t>> texts)
{
    std::sort(texts.begin(), texts.end());
    texts.erase(
        std::unique(texts.begin(), texts.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
        texts.end());
    if (texts.empty())
        return noTexts();
    // The history keeps the set as long as any version it describes: without the room that
    // growing and removing repeats left, which can be as large again as the texts.
    texts.shrink_to_fit();
    auto set = std::make_shared<LabelTextSet>();
    for (const auto& text : texts)
        set->bytes += text.second;
    set->texts = std::move(texts);
    return set;
}

} // namespace

std::shared_ptr<const LabelTextSet> LabelTextSet::of(const std::vector<LightPoint>& points)
{
    std::vector<std::pair<const void*, std::uint64_t>> texts;
    const std::string* last = nullptr;
    for (const LightPoint& point : points) {
        if (point.label.empty())
            continue;
        const std::string* text = &point.label.str();
        if (text == last)
            continue;
        last = text;
        texts.emplace_back(text, sharedTextBytes(*text));
    }
    return sortedSet(std::move(texts));
}

std::shared_ptr<const LabelTextSet> LabelTextSet::unionOf(const std::vector<std::shared_ptr<const LabelTextSet>>& sets)
{
    const std::shared_ptr<const LabelTextSet>* only = nullptr;
    std::size_t count = 0;
    for (const auto& set : sets) {
        if (set && !set->texts.empty()) {
            only = &set;
            count += set->texts.size();
        }
    }
    if (only && count == (*only)->texts.size())
        return *only;
    std::vector<std::pair<const void*, std::uint64_t>> texts;
    texts.reserve(count);
    for (const auto& set : sets) {
        if (set)
            texts.insert(texts.end(), set->texts.begin(), set->texts.end());
    }
    return sortedSet(std::move(texts));
}

bool LabelTextSet::contains(const void* text) const
{
    const auto found = std::lower_bound(texts.begin(), texts.end(), text,
                                        [](const auto& entry, const void* key) { return entry.first < key; });
    return found != texts.end() && found->first == text;
}

std::uint64_t labelSequenceDigest(const std::vector<LightPoint>& points)
{
    std::uint64_t digest = 0x9E3779B97F4A7C15ULL ^ points.size();
    for (const LightPoint& point : points) {
        const auto text = point.label.empty() ? 0 : reinterpret_cast<std::uintptr_t>(&point.label.str());
        digest = (digest ^ std::uint64_t(text)) * 0x100000001B3ULL;
        digest ^= digest >> 29;
    }
    return digest;
}

} // namespace orvane
