// Measuring the lines of a list that an earlier measure cannot answer for, side by side when they
// hold many lamps: after an edit a line or two, after an open every line.
#pragma once

#include "model/LightGraphList.h"
#include "model/ParallelTasks.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvane {

// One value per line of `lines`: `known(i, value)` fills in what is already known of line i and
// returns true, or returns false, and then `measure(line)` gives it (called from several threads at
// once for many lamps, so it must touch nothing shared). Returns whether any line was measured.
template<typename T, typename Known, typename Measure>
bool measureLines(const LightGraphList& lines, std::vector<T>& values, Known&& known, Measure&& measure)
{
    values.assign(lines.size(), T{});
    std::vector<std::size_t> unknown;
    std::uint64_t unknownLamps = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!known(i, values[i])) {
            unknown.push_back(i);
            unknownLamps += lines[i].points.size();
        }
    }
    runParallelTasks(unknown.size(), threadsForPass(unknownLamps),
                     [&](std::size_t k, std::size_t) { values[unknown[k]] = measure(lines[unknown[k]]); });
    return !unknown.empty();
}

} // namespace orvane
