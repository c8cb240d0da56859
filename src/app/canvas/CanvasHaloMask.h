// The selection halos of lamps a pixel or less across, worked out per pixel of the view.
#pragma once

#include <QRect>

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

namespace orvane {

// floor() of a number well within the range of a 64-bit integer, without the steps of the general
// case: the halos take it for every lamp.
inline double floorOfPlace(double v)
{
    const auto whole = double(std::int64_t(v));
    return whole > v ? whole - 1 : whole;
}

// A halo covers every pixel whose centre lies within its radius of the centre of the pixel that
// holds its lamp's centre: the same disc of pixels for every lamp of a pixel, so that the halos of
// a million lamps cost a pass over the pixels they reach rather than a million discs, and so that
// a part of the picture and the whole one agree to the pixel.
class CanvasHaloMask {
public:
    // A mask of the pixels of `area` (device pixels) for halos of `radius` device pixels (at most 64).
    CanvasHaloMask(QRect area, double radius);
    // Two masks of the same lamps at the cost of one: for halos of `radius` and, inside them, of
    // `innerRadius` (none when it is below 0 or not a number).
    CanvasHaloMask(QRect area, double radius, double innerRadius);

    // Adds the halo of a lamp whose centre is at the device point (x, y); one that cannot reach the
    // area (or is at no number) adds nothing. Calls may run side by side.
    void add(double x, double y);
    // Calls visit(row, first, last) for each run of pixels in the area that some halo covers, the
    // rows side by side on up to `threads` threads (never two calls for one row at once); returns
    // the smallest rectangle that holds every run.
    QRect forEachRun(std::size_t threads, const std::function<void(int row, int first, int last)>& visit) const;
    // As forEachRun for both masks: in each row, outer() for every run of the mask of `radius`, then
    // inner() for every run of the mask of `innerRadius`; returns the smallest rectangle that holds
    // the inner runs.
    QRect forEachRunOfBoth(std::size_t threads, const std::function<void(int row, int first, int last)>& outer,
                           const std::function<void(int row, int first, int last)>& inner) const;

    // How many whole pixels a halo reaches from its lamp's pixel, across and down.
    int reach() const { return m_reach; }

private:
    using Visit = std::function<void(int row, int first, int last)>;
    // The runs of the mask, and of the inner one when `inner` is given; returns the bounds of the
    // runs of the inner mask when given, otherwise of the mask.
    QRect visitRuns(std::size_t threads, const Visit& outer, const Visit* inner) const;

    QRect m_area;
    int m_reach = 0;
    // The widest run of a halo in each row from its lamp's pixel: its half width there (-1: none).
    std::vector<int> m_halfWidths;
    std::vector<int> m_innerHalfWidths; // the same for the inner radius, as many rows; empty: none
    // Per pixel of the area and `m_reach` pixels around it, whether it holds a lamp's centre; per
    // row, whether any pixel does.
    int m_stride = 0;
    std::vector<std::uint8_t> m_lamps;
    std::vector<std::uint8_t> m_rowsWithLamps;
};

inline void CanvasHaloMask::add(double x, double y)
{
    if (m_lamps.empty())
        return;
    // Written so that a place that is not a number adds nothing.
    const double left = m_area.x() - m_reach;
    const double top = m_area.y() - m_reach;
    if (!(x >= left && x < left + m_stride && y >= top && y < top + double(m_rowsWithLamps.size())))
        return;
    const auto column = std::size_t(floorOfPlace(x) - left);
    const auto row = std::size_t(floorOfPlace(y) - top);
    std::atomic_ref<std::uint8_t>(m_lamps[row * std::size_t(m_stride) + column]).store(1, std::memory_order_relaxed);
    // Stored only where not yet set: threads adding lamps of neighbouring rows would otherwise take
    // turns over the cache lines that these flags share, at every lamp.
    std::atomic_ref<std::uint8_t> rowHasLamps(m_rowsWithLamps[row]);
    if (rowHasLamps.load(std::memory_order_relaxed) == 0)
        rowHasLamps.store(1, std::memory_order_relaxed);
}

} // namespace orvane
