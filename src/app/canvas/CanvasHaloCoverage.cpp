// The pixels and samples that the selection halos of lamps a pixel or less across cover.
#include "app/canvas/CanvasHaloCoverage.h"

#include "model/ParallelTasks.h"

#include <QOpenGLFunctions_3_3_Core>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace orvane {

namespace {

// How far the driver's arithmetic (a lamp's place in floats, snapped to its sub-pixel grid) may move a
// lamp from where it is worked out here: a lamp that close to its pixel's edge may lie in the next one.
constexpr double PlaceDrift = 1.0 / 32;

double haloCoverageRadius(double radius)
{
    return std::isfinite(radius) ? std::clamp(radius, 0.0, 63.0) : 0.0;
}

std::vector<QPointF> usableSamples(std::vector<QPointF> samples)
{
    if (samples.empty() || samples.size() > std::size_t(CanvasHaloCoverage::MaxSamples))
        return {QPointF(0.5, 0.5)};
    return samples;
}

QPointF usableDiscTest(QPointF at)
{
    const auto unit = [](double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.5; };
    return {unit(at.x()), unit(at.y())};
}

// How far a lamp anywhere in its pixel may lie from the disc's test place in a pixel (dx, dy) pixels
// away, beyond |dx| and |dy|, times √2 (the worst case along a diagonal).
double discMargin(QPointF discTest)
{
    return std::sqrt(2.0) * std::max({discTest.x(), 1 - discTest.x(), discTest.y(), 1 - discTest.y()});
}

// The radius of the whole pixels' mask: a pixel (dx, dy) from the lamp's pixel with dx² + dy² <= R²
// has, for any place of the lamp in its pixel, every sample in the square (|dx| <= radius - how far
// the samples reach into the pixel) and its test place in the disc ((|dx| + t)² + (|dy| + t)² <=
// radius² with t = discMargin / √2, which follows from R = radius - discMargin or less).
double wholeRadius(double radius, const std::vector<QPointF>& samples, QPointF discTest)
{
    double margin = std::max(0.75, discMargin(discTest));
    for (const QPointF& s : samples)
        margin = std::max({margin, 1 - s.x(), s.x(), 1 - s.y(), s.y()});
    return radius - margin - PlaceDrift;
}

// The radius of the reach mask: a pixel whose test place may come within the radius of a lamp anywhere
// in its pixel ((|dx| - t)² + (|dy| - t)² <= radius²) has dx² + dy² <= (radius + discMargin)².
double reachRadius(double radius, QPointF discTest)
{
    return radius + std::max(0.75, discMargin(discTest)) + PlaceDrift;
}

} // namespace

CanvasHaloCoverage::CanvasHaloCoverage(QRect area, double radius, CanvasHaloSampling sampling)
    : m_area(area.isValid() ? area : QRect())
    , m_radius(haloCoverageRadius(radius))
    , m_samples(usableSamples(std::move(sampling.samples)))
    , m_discTest(usableDiscTest(sampling.discTest))
    , m_masks(m_area, reachRadius(m_radius, m_discTest), wholeRadius(m_radius, m_samples, m_discTest))
{
    if (m_area.isEmpty())
        return;
    const std::size_t pixels = std::size_t(m_area.width()) * std::size_t(m_area.height());
    m_unsettled.assign(pixels, 0);
    m_covered.assign(pixels, 0);
    m_tileColumns = ((m_area.width() - 1) >> TileShift) + 1;
    const int tileRows = ((m_area.height() - 1) >> TileShift) + 1;
    m_tiles.assign(std::size_t(m_tileColumns) * std::size_t(tileRows), 0);
}

void CanvasHaloCoverage::add(double x, double y)
{
    m_masks.add(x, y);
}

void CanvasHaloCoverage::mark(int row, int first, int last, bool unsettled)
{
    const int y = row - m_area.top();
    const int from = first - m_area.left();
    const int to = last - m_area.left();
    std::uint8_t* pixels = m_unsettled.data() + std::size_t(y) * std::size_t(m_area.width());
    std::fill(pixels + from, pixels + to + 1, std::uint8_t(unsettled ? 1 : 0));
}

void CanvasHaloCoverage::flagTiles(std::size_t threads)
{
    // Flagged once every pixel is settled or not: a design's halos reach nearly every tile they cover,
    // but only the tiles along their edges keep unsettled pixels, and only the lamps near those are
    // worked out sample by sample.
    const int width = m_area.width();
    const int tileRows = int(m_tiles.size()) / m_tileColumns;
    runParallelTasks(std::size_t(tileRows), threads, [&](std::size_t tileRow, std::size_t) {
        std::uint8_t* tiles = m_tiles.data() + tileRow * std::size_t(m_tileColumns);
        const int rowEnd = std::min(int(tileRow + 1) << TileShift, m_area.height());
        for (int row = int(tileRow) << TileShift; row < rowEnd; ++row) {
            const std::uint8_t* pixels = m_unsettled.data() + std::size_t(row) * std::size_t(width);
            for (int tile = 0; tile < m_tileColumns; ++tile) {
                if (tiles[tile] != 0)
                    continue;
                const int first = tile << TileShift;
                const int end = std::min(first + (1 << TileShift), width);
                tiles[tile] = std::any_of(pixels + first, pixels + end, [](std::uint8_t p) { return p != 0; });
            }
        }
    });
    // Per tile, whether a flagged tile lies within a halo's reach of any lamp in it: one look per lamp
    // turns away nearly every lamp, which the whole of a design's inside holds.
    const int reach = (int(std::ceil(m_radius)) + (1 << TileShift) - 1) >> TileShift;
    const auto tileAt = [this](int row, int column) {
        return std::size_t(row) * std::size_t(m_tileColumns) + std::size_t(column);
    };
    std::vector<std::uint8_t> across(m_tiles.size(), 0);
    for (int row = 0; row < tileRows; ++row) {
        for (int column = 0; column < m_tileColumns; ++column) {
            if (m_tiles[tileAt(row, column)] == 0)
                continue;
            for (int c = std::max(0, column - reach); c <= std::min(m_tileColumns - 1, column + reach); ++c)
                across[tileAt(row, c)] = 1;
        }
    }
    m_nearTiles.assign(m_tiles.size(), 0);
    for (int row = 0; row < tileRows; ++row) {
        for (int column = 0; column < m_tileColumns; ++column) {
            if (across[tileAt(row, column)] == 0)
                continue;
            for (int r = std::max(0, row - reach); r <= std::min(tileRows - 1, row + reach); ++r)
                m_nearTiles[tileAt(r, column)] = 1;
        }
    }
}

QRect CanvasHaloCoverage::settle(std::size_t threads, const std::function<void(int row, int first, int last)>& whole)
{
    if (m_unsettled.empty())
        return {};
    const QRect bounds = m_masks.forEachRunOfBoth(
        threads, [this](int row, int first, int last) { mark(row, first, last, true); },
        [this, &whole](int row, int first, int last) {
            mark(row, first, last, false);
            whole(row, first, last);
        });
    flagTiles(threads);
    return bounds;
}

bool CanvasHaloCoverage::reachesUnsettled(double x, double y) const
{
    // Written so that a place that is not a number reaches nothing.
    const double left = x - m_radius - m_area.left();
    const double top = y - m_radius - m_area.top();
    const double right = x + m_radius - m_area.left();
    const double bottom = y + m_radius - m_area.top();
    if (m_nearTiles.empty() || !(right >= 0 && bottom >= 0 && left < m_area.width() && top < m_area.height()))
        return false;
    const double column = std::floor(x) - m_area.left();
    const double row = std::floor(y) - m_area.top();
    if (column >= 0 && row >= 0 && column < m_area.width() && row < m_area.height() &&
        m_nearTiles[std::size_t(int(row) >> TileShift) * std::size_t(m_tileColumns) +
                    std::size_t(int(column) >> TileShift)] == 0)
        return false;
    const int tileLeft = int(std::max(std::floor(left), 0.0)) >> TileShift;
    const int tileTop = int(std::max(std::floor(top), 0.0)) >> TileShift;
    const int tileRight = int(std::min(std::floor(right), double(m_area.width() - 1))) >> TileShift;
    const int tileBottom = int(std::min(std::floor(bottom), double(m_area.height() - 1))) >> TileShift;
    for (int row = tileTop; row <= tileBottom; ++row) {
        const std::uint8_t* tiles = m_tiles.data() + std::size_t(row) * std::size_t(m_tileColumns);
        for (int column = tileLeft; column <= tileRight; ++column) {
            if (tiles[column] != 0)
                return true;
        }
    }
    return false;
}

void CanvasHaloCoverage::addSamples(double x, double y)
{
    if (m_unsettled.empty() || !reachesUnsettled(x, y))
        return;
    const double r = m_radius;
    // The pixels whose test places may lie in the disc.
    const int left = std::max(int(std::floor(x - r - m_discTest.x())), m_area.left());
    const int right = std::min(int(std::floor(x + r - m_discTest.x())), m_area.right());
    const int top = std::max(int(std::floor(y - r - m_discTest.y())), m_area.top());
    const int bottom = std::min(int(std::floor(y + r - m_discTest.y())), m_area.bottom());
    for (int row = top; row <= bottom; ++row) {
        const double dy = row + m_discTest.y() - y;
        const std::size_t offset = std::size_t(row - m_area.top()) * std::size_t(m_area.width());
        for (int column = left; column <= right; ++column) {
            const std::size_t at = offset + std::size_t(column - m_area.left());
            const double dx = column + m_discTest.x() - x;
            // The fragment is dropped when the pixel's test place is outside the disc.
            if (m_unsettled[at] == 0 || dx * dx + dy * dy > r * r)
                continue;
            std::uint8_t bits = 0;
            for (std::size_t s = 0; s < m_samples.size(); ++s) {
                const double sx = column + m_samples[s].x();
                const double sy = row + m_samples[s].y();
                if (sx >= x - r && sx < x + r && sy >= y - r && sy < y + r)
                    bits |= std::uint8_t(1u << s);
            }
            if (bits != 0)
                std::atomic_ref<std::uint8_t>(m_covered[at]).fetch_or(bits, std::memory_order_relaxed);
        }
    }
}

QRect CanvasHaloCoverage::forEachRimPixel(const std::function<void(int x, int y, std::uint32_t mask)>& visit) const
{
    if (m_unsettled.empty())
        return {};
    const int width = m_area.width();
    const int tileRows = int(m_tiles.size()) / m_tileColumns;
    int left = m_area.right() + 1, top = m_area.bottom() + 1, right = m_area.left() - 1, bottom = m_area.top() - 1;
    // Only the tiles that hold unsettled pixels: a thin band along the edges of the halos.
    for (int tileRow = 0; tileRow < tileRows; ++tileRow) {
        const int rowEnd = std::min((tileRow + 1) << TileShift, m_area.height());
        for (int tileColumn = 0; tileColumn < m_tileColumns; ++tileColumn) {
            if (m_tiles[std::size_t(tileRow) * std::size_t(m_tileColumns) + std::size_t(tileColumn)] == 0)
                continue;
            const int columnEnd = std::min((tileColumn + 1) << TileShift, width);
            for (int row = tileRow << TileShift; row < rowEnd; ++row) {
                const std::size_t offset = std::size_t(row) * std::size_t(width);
                for (int column = tileColumn << TileShift; column < columnEnd; ++column) {
                    const std::uint8_t bits = m_covered[offset + std::size_t(column)];
                    if (bits == 0 || m_unsettled[offset + std::size_t(column)] == 0)
                        continue;
                    const int x = m_area.left() + column;
                    const int y = m_area.top() + row;
                    visit(x, y, bits);
                    left = std::min(left, x);
                    right = std::max(right, x);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
            }
        }
    }
    return right >= left ? QRect(QPoint(left, top), QPoint(right, bottom)) : QRect();
}

CanvasHaloSampling framebufferHaloSampling(QOpenGLFunctions_3_3_Core& gl)
{
    CanvasHaloSampling sampling;
    GLint samples = 0;
    gl.glGetIntegerv(GL_SAMPLES, &samples);
    if (samples <= 1 || samples > CanvasHaloCoverage::MaxSamples)
        return sampling;
    for (GLint i = 0; i < samples; ++i) {
        GLfloat at[2] = {0.5f, 0.5f};
        gl.glGetMultisamplefv(GL_SAMPLE_POSITION, GLuint(i), at);
        // OpenGL counts a pixel's rows up; the picture's rows go down.
        sampling.samples.emplace_back(at[0], 1.0 - at[1]);
    }
    // Mesa's llvmpipe, multisampling, works out a point's coordinates half a pixel right of and above
    // each pixel's centre (as OpenGL counts): its halos' discs are tested at that corner.
    const auto* renderer = reinterpret_cast<const char*>(gl.glGetString(GL_RENDERER));
    if (renderer && std::strstr(renderer, "llvmpipe"))
        sampling.discTest = QPointF(1.0, 0.0);
    return sampling;
}

} // namespace orvane
