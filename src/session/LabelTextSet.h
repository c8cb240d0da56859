// The label texts a list of lamps keeps alive, each once. A label's text is one shared block
// (an imported layer name may label millions of lamps) that every copy of a lamp, and so every
// version of the document that copied it, shares: the history counts such a text once however
// many versions hold it, through these sets.
#pragma once

#include "model/LightPoint.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace orvane {

// What the allocator takes for a request of `bytes`, at most: its header and its rounding to
// 16 bytes (32 at least), or whole pages for a large block it maps on its own.
constexpr std::uint64_t allocatedBytes(std::uint64_t bytes)
{
    if (bytes == 0)
        return 0;
    if (bytes >= 128 * 1024)
        return (bytes + 31 + 4095) & ~std::uint64_t(4095);
    return std::max<std::uint64_t>(32, (bytes + 8 + 15) & ~std::uint64_t(15));
}

// A block made by std::make_shared: the object, and beside it the counts and the pointer to the
// code that frees it.
template<typename T>
constexpr std::uint64_t sharedBlockBytes()
{
    return allocatedBytes(16 + sizeof(T));
}

struct LabelTextSet {
    // (text address, bytes it keeps alive), sorted by address, each address once.
    std::vector<std::pair<const void*, std::uint64_t>> texts;
    std::uint64_t bytes = 0; // all of them

    // What the set itself takes: its block and its list. Sets are kept by every version whose
    // labels they describe, so they count like any other block the history keeps.
    std::uint64_t storageBytes() const
    {
        return sharedBlockBytes<LabelTextSet>() + allocatedBytes(texts.capacity() * sizeof(texts[0]));
    }

    // The texts of `points`. Sets without texts are all one set.
    static std::shared_ptr<const LabelTextSet> of(const std::vector<LightPoint>& points);
    // Every text of the sets, each once; a set alone in `sets` (the others empty) is returned as it is.
    static std::shared_ptr<const LabelTextSet> unionOf(const std::vector<std::shared_ptr<const LabelTextSet>>& sets);

    bool contains(const void* text) const;
    friend bool operator==(const LabelTextSet& a, const LabelTextSet& b) { return a.texts == b.texts; }
};

// A digest of which text each lamp of `points` carries, in order: equal digests of two versions
// of a line mean (but for a 64-bit collision, which only misjudges memory) the same texts, so
// the earlier set stands without being built again. One cheap pass, no look-ups.
std::uint64_t labelSequenceDigest(const std::vector<LightPoint>& points);

// The counts, header and rounding of one shared block around its object, at most.
inline constexpr std::uint64_t SharedBlockOverhead = 16 + 8 + 15;

// The bytes a text keeps on the heap beyond its string object (none for a short text, which
// lives inside the object).
inline std::uint64_t stringHeapBytes(const std::string& text)
{
    const auto* self = reinterpret_cast<const char*>(&text);
    const char* data = text.data();
    return data >= self && data < self + sizeof(text) ? 0 : allocatedBytes(text.capacity() + 1);
}

} // namespace orvane
