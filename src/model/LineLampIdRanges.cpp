// Lamp id ranges per line, with a memo of the last list's lines.
#include "model/LineLampIdRanges.h"

#include "model/LatestShared.h"
#include "model/LineMeasures.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <utility>

namespace orvane {

namespace {

constexpr std::uint64_t RememberedLamps = 50000;

// The memo holds its lines, so none of them can be written in place while it lives (a held line
// is copied before any write): a line object it shares with a list has the content it measured.
struct RangeMemo {
    LightGraphList lines;
    std::vector<LineLampIdRange> ranges;
};

LatestShared<RangeMemo>& rangeMemos()
{
    static LatestShared<RangeMemo> memos;
    return memos;
}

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
    const auto first = std::lower_bound(sortedIds.begin(), sortedIds.end(), lowest);
    return first != sortedIds.end() && *first <= highest;
}

std::vector<LineLampIdRange> lineLampIdRanges(const LightGraphList& lines)
{
    // A small list is read whole: quicker than the memo, and its lines get no extra holder.
    std::uint64_t lamps = 0;
    for (const LightGraph& line : lines)
        lamps += line.points.size();
    if (lamps < RememberedLamps) {
        std::vector<LineLampIdRange> ranges;
        ranges.reserve(lines.size());
        for (const LightGraph& line : lines)
            ranges.push_back(measure(line));
        return ranges;
    }

    const std::shared_ptr<const RangeMemo> memo = rangeMemos().newest();
    std::vector<LineLampIdRange> ranges;
    const bool measuredAny = measureLines(
        lines, ranges,
        [&](std::size_t i, LineLampIdRange& range) {
            if (!memo || i >= memo->lines.size() || !lines.sharesLine(i, memo->lines, i))
                return false;
            range = memo->ranges[i];
            return true;
        },
        measure);
    const bool measured = measuredAny || !memo || memo->lines.size() != lines.size();
    if (measured)
        rangeMemos().keep(std::make_shared<const RangeMemo>(RangeMemo{lines, ranges}));
    return ranges;
}

void forgetLineLampIdRanges()
{
    rangeMemos().keep(nullptr);
}

} // namespace orvane
