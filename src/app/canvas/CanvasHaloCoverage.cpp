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

CanvasHaloCoverage::CanvasHaloCoverage(QRect area, double radius, CanvasHaloSampling sampling, std::size_t lamps)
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
    // addSamples() works on the pixels from floor(x - radius - test) to floor(x + radius - test), test
    // in [0, 1]: within ceil(radius) + 1 of the lamp's pixel.
    m_nearReach = int(std::ceil(m_radius)) + 1;
    m_nearStride = m_area.width() + 2 * m_nearReach;
    m_nearRows = m_area.height() + 2 * m_nearReach;
    m_near.assign(std::size_t(m_nearStride) * std::size_t(m_nearRows), 0);
    m_lampPixels.assign(lamps, NoPixel);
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
}

void CanvasHaloCoverage::markNear()
{
    const int reach = m_nearReach;
    const int width = m_area.width();
    const int height = m_area.height();
    const auto stride = std::size_t(m_nearStride);
    // Per row of the area, the pixels within `reach` across of an unsettled one in that row (columns
    // of m_near): only the flagged tiles hold any.
    std::vector<std::uint8_t> across(std::size_t(height) * stride, 0);
    std::vector<std::uint8_t> rowHasAny(std::size_t(height), 0);
    for (int row = 0; row < height; ++row) {
        const std::uint8_t* tiles = m_tiles.data() + std::size_t(row >> TileShift) * std::size_t(m_tileColumns);
        const std::uint8_t* pixels = m_unsettled.data() + std::size_t(row) * std::size_t(width);
        std::uint8_t* out = across.data() + std::size_t(row) * stride;
        std::size_t filledTo = 0;
        for (int tile = 0; tile < m_tileColumns; ++tile) {
            if (tiles[tile] == 0)
                continue;
            const int end = std::min((tile + 1) << TileShift, width);
            for (int column = tile << TileShift; column < end; ++column) {
                if (pixels[column] == 0)
                    continue;
                // Column `column` of the area is column + reach of m_near.
                const std::size_t to = std::size_t(column) + 2 * std::size_t(reach) + 1;
                std::fill(out + std::max(std::size_t(column), filledTo), out + to, std::uint8_t(1));
                filledTo = to;
                rowHasAny[std::size_t(row)] = 1;
            }
        }
    }
    // Row r of m_near is row r - reach of the area and takes the rows of `across` from r - 2 * reach
    // to r: how many of those hold each column, kept as the rows pass.
    std::vector<std::uint8_t> rowsHolding(stride, 0);
    int rowsWithAny = 0;
    for (int row = 0; row < m_nearRows; ++row) {
        const int entering = row;
        const int leaving = row - 2 * reach - 1;
        if (entering < height && rowHasAny[std::size_t(entering)] != 0) {
            const std::uint8_t* in = across.data() + std::size_t(entering) * stride;
            for (std::size_t column = 0; column < stride; ++column)
                rowsHolding[column] = std::uint8_t(rowsHolding[column] + in[column]);
            ++rowsWithAny;
        }
        if (leaving >= 0 && rowHasAny[std::size_t(leaving)] != 0) {
            const std::uint8_t* out = across.data() + std::size_t(leaving) * stride;
            for (std::size_t column = 0; column < stride; ++column)
                rowsHolding[column] = std::uint8_t(rowsHolding[column] - out[column]);
            --rowsWithAny;
        }
        if (rowsWithAny == 0)
            continue;
        std::uint8_t* near = m_near.data() + std::size_t(row) * stride;
        for (std::size_t column = 0; column < stride; ++column)
            near[column] = rowsHolding[column] != 0 ? 1 : 0;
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
    markNear();
    return bounds;
}

void CanvasHaloCoverage::addSamples(double x, double y)
{
    const std::uint32_t pixel = nearPixel(x, y);
    if (pixel == NoPixel || (pixel != AnyPixel && m_near[pixel] == 0))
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
