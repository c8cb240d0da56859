// The selection halos of lamps a pixel or less across, worked out per pixel of the view.
#include "app/canvas/CanvasHaloMask.h"

#include "model/ParallelTasks.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

namespace orvane {

namespace {

// Rows of a task: enough that a task's start costs little beside its pixels.
constexpr int BandRows = 16;

// The widest run of a halo of `radius` in each of `rows` rows from its lamp's pixel: the pixels
// (dx, dy) with dx² + dy² <= radius²; -1 in a row it does not reach.
std::vector<int> halfWidthsOf(double radius, int rows)
{
    std::vector<int> halfWidths(std::size_t(rows) + 1, -1);
    for (int dy = 0; dy <= rows && double(dy) * dy <= radius * radius; ++dy) {
        int half = 0;
        while (double(half + 1) * (half + 1) + double(dy) * dy <= radius * radius)
            ++half;
        halfWidths[std::size_t(dy)] = half;
    }
    return halfWidths;
}

double maskRadius(double radius)
{
    return std::isfinite(radius) ? std::clamp(radius, 0.0, 64.0) : 0.0;
}

} // namespace

CanvasHaloMask::CanvasHaloMask(QRect area, double radius)
    : CanvasHaloMask(area, radius, -1)
{}

CanvasHaloMask::CanvasHaloMask(QRect area, double radius, double innerRadius)
    : m_area(area.isValid() ? area : QRect())
{
    const double r = maskRadius(radius);
    m_reach = int(std::floor(r));
    m_halfWidths = halfWidthsOf(r, m_reach);
    // Written so that an inner radius that is not a number gives no inner mask.
    if (innerRadius >= 0)
        m_innerHalfWidths = halfWidthsOf(std::min(maskRadius(innerRadius), r), m_reach);
    m_stride = m_area.width() + 2 * m_reach;
    const int rows = m_area.height() + 2 * m_reach;
    if (m_area.isEmpty())
        return;
    m_lamps.assign(std::size_t(m_stride) * std::size_t(rows), 0);
    m_rowsWithLamps.assign(std::size_t(rows), 0);
}

QRect CanvasHaloMask::forEachRun(std::size_t threads, const Visit& visit) const
{
    return visitRuns(threads, visit, nullptr);
}

QRect CanvasHaloMask::forEachRunOfBoth(std::size_t threads, const Visit& outer, const Visit& inner) const
{
    return visitRuns(threads, outer, &inner);
}

QRect CanvasHaloMask::visitRuns(std::size_t threads, const Visit& outer, const Visit* inner) const
{
    if (m_lamps.empty())
        return {};
    const int width = m_area.width();
    const int height = m_area.height();
    // Only the rows from the first to the last that hold lamps, and those their halos reach, are
    // worked on: a design that fills a band of the view costs that band, not the view.
    const auto firstLampRow = std::find(m_rowsWithLamps.begin(), m_rowsWithLamps.end(), std::uint8_t(1));
    if (firstLampRow == m_rowsWithLamps.end())
        return {};
    const int first = int(firstLampRow - m_rowsWithLamps.begin());
    const int last =
        int(m_rowsWithLamps.rend() - std::find(m_rowsWithLamps.rbegin(), m_rowsWithLamps.rend(), std::uint8_t(1))) - 1;
    const int lampRows = last - first + 1;
    // Per row that holds lamps (from `first`) and per column of the area, how far the nearest lamp of
    // that row is (at most 255).
    std::vector<std::uint8_t> distances(std::size_t(lampRows) * std::size_t(width), 255);
    const auto bandsOf = [](int rows) { return std::size_t((rows + BandRows - 1) / BandRows); };
    runParallelTasks(bandsOf(lampRows), threads, [&](std::size_t band, std::size_t) {
        const int end = first + std::min(lampRows, int(band + 1) * BandRows);
        std::vector<int> nearest(static_cast<std::size_t>(m_stride));
        for (int row = first + int(band) * BandRows; row < end; ++row) {
            if (m_rowsWithLamps[std::size_t(row)] == 0)
                continue;
            const std::uint8_t* lamps = m_lamps.data() + std::size_t(row) * std::size_t(m_stride);
            constexpr int Far = std::numeric_limits<int>::max() / 4;
            int lastLamp = -Far;
            for (int column = 0; column < m_stride; ++column) {
                if (lamps[column])
                    lastLamp = column;
                nearest[std::size_t(column)] = column - lastLamp;
            }
            int next = Far;
            for (int column = m_stride - 1; column >= 0; --column) {
                if (lamps[column])
                    next = column;
                nearest[std::size_t(column)] = std::min(nearest[std::size_t(column)], next - column);
            }
            std::uint8_t* out = distances.data() + std::size_t(row - first) * std::size_t(width);
            for (int column = 0; column < width; ++column)
                out[column] = std::uint8_t(std::min(nearest[std::size_t(column + m_reach)], 255));
        }
    });
    // Row `row` of the area is padded row `row + m_reach`; the halos of padded rows up to m_reach away
    // reach it.
    const int top = std::max(0, first - 2 * m_reach);
    const int bottom = std::min(height - 1, last);
    if (bottom < top)
        return {};
    std::vector<QRect> bounds(bandsOf(bottom - top + 1));
    const bool withInner = inner != nullptr && !m_innerHalfWidths.empty();
    runParallelTasks(bounds.size(), threads, [&](std::size_t band, std::size_t) {
        const int end = std::min(bottom + 1, top + int(band + 1) * BandRows);
        // Rows with lamps near, and their half widths there for the mask and the inner one.
        struct Source {
            const std::uint8_t* distance;
            int half;
            int innerHalf;
        };
        std::vector<Source> sources;
        std::vector<std::pair<int, int>> innerRuns; // a row's, visited after its outer ones
        QRect rowBounds;
        for (int row = top + int(band) * BandRows; row < end; ++row) {
            sources.clear();
            // Nearest rows first, where the halos are widest: inside a crowd the first one settles a pixel.
            for (int step = 0; step <= 2 * m_reach; ++step) {
                const int dy = step % 2 == 0 ? step / 2 : -(step + 1) / 2;
                const int source = row + m_reach + dy;
                if (source >= first && source <= last && m_rowsWithLamps[std::size_t(source)] != 0)
                    sources.push_back({distances.data() + std::size_t(source - first) * std::size_t(width),
                                       m_halfWidths[std::size_t(std::abs(dy))],
                                       withInner ? m_innerHalfWidths[std::size_t(std::abs(dy))] : -1});
            }
            if (sources.empty())
                continue;
            const int y = m_area.y() + row;
            innerRuns.clear();
            int runStart = -1;
            int innerStart = -1;
            for (int column = 0; column <= width; ++column) {
                bool covered = false;
                bool innerCovered = false;
                if (column < width) {
                    for (const Source& s : sources) {
                        const int distance = s.distance[column];
                        // The inner halo's pixels lie in the outer one's.
                        if (distance <= s.innerHalf) {
                            covered = innerCovered = true;
                            break;
                        }
                        if (distance <= s.half) {
                            covered = true;
                            if (!withInner)
                                break;
                        }
                    }
                }
                if (covered && runStart < 0) {
                    runStart = column;
                } else if (!covered && runStart >= 0) {
                    outer(y, m_area.x() + runStart, m_area.x() + column - 1);
                    if (inner == nullptr)
                        rowBounds |= QRect(QPoint(m_area.x() + runStart, y), QPoint(m_area.x() + column - 1, y));
                    runStart = -1;
                }
                if (innerCovered && innerStart < 0) {
                    innerStart = column;
                } else if (!innerCovered && innerStart >= 0) {
                    innerRuns.emplace_back(m_area.x() + innerStart, m_area.x() + column - 1);
                    innerStart = -1;
                }
            }
            for (const auto& [from, to] : innerRuns) {
                (*inner)(y, from, to);
                rowBounds |= QRect(QPoint(from, y), QPoint(to, y));
            }
        }
        bounds[band] = rowBounds;
    });
    QRect all;
    for (const QRect& band : bounds)
        all |= band;
    return all;
}

} // namespace orvane
