// Which wiring segments of a canvas scene end at each lamp, so that moving a few lamps finds the
// wiring that follows them without a pass over all segments.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace orvane {

// Built with the scene's segments and kept as long as they stay: an update that only moves lamps
// leaves each segment between the same lamps.
class CanvasWiringIndex {
public:
    // Indexes segments [first, first + count) of `ends` by the lamps (all below `lamps`) they end at.
    void build(const std::pair<std::uint32_t, std::uint32_t>* ends, std::size_t first, std::size_t count,
               std::size_t lamps);
    void clear();
    // Appends the indexed segments that end at `lamp`, ascending (a segment from a lamp to itself once).
    void appendAt(std::uint32_t lamp, std::vector<std::uint32_t>& segments) const
    {
        if (std::size_t(lamp) + 1 >= m_starts.size())
            return;
        segments.insert(segments.end(), m_segments.begin() + m_starts[lamp], m_segments.begin() + m_starts[lamp + 1]);
    }

private:
    std::vector<std::uint32_t> m_starts;   // per lamp, where its segments begin; one more for the end
    std::vector<std::uint32_t> m_segments; // by lamp, each lamp's ascending
};

} // namespace orvane
