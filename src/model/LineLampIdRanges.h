// The range of persistent lamp ids of each line. Those of a document's lines are remembered with the
// document: a one-lamp edit among a million lamps then reads only the line it wrote, and a search
// for a few lamps reads only the lines whose range can hold them.
#pragma once

#include "model/LightGraphList.h"

#include <cstdint>
#include <limits>
#include <span>
#include <vector>

namespace orvane {

class ProjectDocument;

struct LineLampIdRange {
    std::uint64_t lowest = std::numeric_limits<std::uint64_t>::max(); // 0 when a lamp has no id yet
    std::uint64_t highest = 0;

    // Whether the line may hold one of `sortedIds` (ascending); false only when it holds none.
    bool mayHoldAny(std::span<const std::uint64_t> sortedIds) const;
};

// One range per line of `lines`, in order; an empty line's range holds nothing. Reads every lamp.
std::vector<LineLampIdRange> lineLampIdRanges(const LightGraphList& lines);

// The same for the document's lines, reading only the lines its measures have no range of.
std::vector<LineLampIdRange> lineLampIdRanges(const ProjectDocument& document);

} // namespace orvane
