// Lamp id ranges per line, remembered in the document's measures.
#include "model/LineLampIdRanges.h"

#include "model/DocumentMeasures.h"
#include "model/LineMeasures.h"
#include "model/ProjectDocument.h"

#include <algorithm>

namespace orvane {

namespace {

// Reduces a line's lamp ids to a lowest and highest bound, so that a search can skip lines without
// reading their lamps. An empty line keeps lowest above highest and so matches no id.
LineLampIdRange measure(const LightGraph& line)
{
    LineLampIdRange range;
    for (const LightPoint& point : line.points) {
        range.lowest = std::min(range.lowest, point.lampId);
        range.highest = std::max(range.highest, point.lampId);
    }
    return range;
}

} // namespace

bool LineLampIdRange::mayHoldAny(std::span<const std::uint64_t> sortedIds) const
{
    // The first id not below the range decides: for range 10 to 20, ids 5 and 30 give 30, a miss.
    const auto first = std::lower_bound(sortedIds.begin(), sortedIds.end(), lowest);
    return first != sortedIds.end() && *first <= highest;
}

std::vector<LineLampIdRange> lineLampIdRanges(const LightGraphList& lines)
{
    std::vector<LineLampIdRange> ranges;
    // Reporting no line as known makes every line be measured.
    measureLines(
        lines, ranges, [](std::size_t, LineLampIdRange&) { return false; }, measure);
    return ranges;
}

std::vector<LineLampIdRange> lineLampIdRanges(const ProjectDocument& document)
{
    return measuredLines(document, &DocumentMeasures::lampIdRanges, measure);
}

} // namespace orvane
