// The range of persistent lamp ids of each line, remembered for the lines of the last list asked
// about: a one-lamp edit among a million lamps then reads only the line it wrote, and a search for
// a few lamps reads only the lines whose range can hold them.
#pragma once

#include "model/LightGraphList.h"

#include <cstdint>
#include <limits>
#include <span>
#include <vector>

namespace orvane {

struct LineLampIdRange {
    std::uint64_t lowest = std::numeric_limits<std::uint64_t>::max(); // 0 when a lamp has no id yet
    std::uint64_t highest = 0;

    // Whether the line may hold one of `sortedIds` (ascending); false only when it holds none.
    bool mayHoldAny(std::span<const std::uint64_t> sortedIds) const;
};

// One range per line of `lines`, in order; an empty line's range holds nothing. The lines of a
// list of 50,000 lamps or more are remembered until a list with other lines is asked about.
std::vector<LineLampIdRange> lineLampIdRanges(const LightGraphList& lines);

// Lets go of the remembered lines, for example of a project no longer shown: until the next list of
// that size is asked about they would stay in memory.
void forgetLineLampIdRanges();

} // namespace orvane
