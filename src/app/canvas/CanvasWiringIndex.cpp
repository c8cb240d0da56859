// Which wiring segments of a canvas scene end at each lamp.
#include "app/canvas/CanvasWiringIndex.h"

namespace orvane {

void CanvasWiringIndex::build(const std::pair<std::uint32_t, std::uint32_t>* ends, std::size_t first, std::size_t count,
                              std::size_t lamps)
{
    if (count == 0) {
        clear();
        return;
    }
    // Each lamp's count, then each lamp's end; filled back to front, each lamp's run ends ascending
    // and its start is left where the run begins.
    m_starts.assign(lamps + 1, 0);
    for (std::size_t s = first; s < first + count; ++s) {
        ++m_starts[ends[s].first];
        if (ends[s].second != ends[s].first)
            ++m_starts[ends[s].second];
    }
    std::uint32_t total = 0;
    for (std::uint32_t& start : m_starts) {
        total += start;
        start = total;
    }
    m_segments.resize(total);
    for (std::size_t s = first + count; s-- > first;) {
        m_segments[--m_starts[ends[s].first]] = std::uint32_t(s);
        if (ends[s].second != ends[s].first)
            m_segments[--m_starts[ends[s].second]] = std::uint32_t(s);
    }
}

void CanvasWiringIndex::clear()
{
    m_starts = {};
    m_segments = {};
}

} // namespace orvane
