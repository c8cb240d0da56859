// The label texts a list of lamps keeps alive, each once. A label's text is one shared block
// (an imported layer name may label millions of lamps) that every copy of a lamp, and so every
// version of the document that copied it, shares: the history counts such a text once however
// many versions hold it, through these sets.
#pragma once

#include "model/LightPoint.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace orvane {

struct LabelTextSet {
    // (text address, bytes it keeps alive), sorted by address, each address once.
    std::vector<std::pair<const void*, std::uint64_t>> texts;
    std::uint64_t bytes = 0; // all of them

    // The texts of `points`.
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

// Allocation and reference-count overhead of one shared block, roughly.
inline constexpr std::uint64_t SharedBlockOverhead = 32;

// The bytes a text keeps on the heap beyond its string object (none for a short text, which
// lives inside the object).
inline std::uint64_t stringHeapBytes(const std::string& text)
{
    const auto* self = reinterpret_cast<const char*>(&text);
    const char* data = text.data();
    return data >= self && data < self + sizeof(text) ? 0 : text.capacity() + 1;
}

} // namespace orvane
