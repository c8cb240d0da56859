// The pixels and samples that the selection halos of lamps a pixel or less across cover.
#pragma once

#include "app/canvas/CanvasHaloMask.h"

#include <QPointF>
#include <QRect>

#include <cstdint>
#include <functional>
#include <vector>

class QOpenGLFunctions_3_3_Core;

namespace orvane {

// A pixel (device pixels) that halos cover in some of its samples: one bit of `mask` per sample.
struct CanvasHaloRimPixel {
    int x = 0;
    int y = 0;
    std::uint32_t mask = 0;
};

// How a driver draws a halo's multisampled point into the bound framebuffer: where a pixel's samples
// lie and where in a pixel it tests the point's disc, both from the pixel's top left corner, rows down.
struct CanvasHaloSampling {
    // In the order of the bits of a sample mask; empty: not multisampled, one sample at the centre.
    std::vector<QPointF> samples;
    QPointF discTest{0.5, 0.5};
};

// A halo is a multisampled point: a square around its lamp's exact centre whose fragments outside
// the inscribed disc are dropped, the disc tested at one place of each pixel (its centre, as a rule).
// A pixel whose test place lies in the disc takes the halo in those of its samples that lie in the
// square, so that at the halo's extremes the square cuts pixels and their colour blends into what
// lies beneath.
//
// Two per-pixel masks (CanvasHaloMask, both in one pass) settle nearly every pixel at the cost of a pass over the
// pixels: those a halo covers whole wherever in its pixel the lamp lies, and those no halo can reach.
// Only the lamps whose halos reach the few pixels between are worked out sample by sample.
//
// Use: add() every lamp, settle(), addSamples() every lamp again, then forEachRimPixel(). Lamps
// added by number keep the pixel they lie in, so that after settle() mayCoverUnsettled() turns away
// nearly all of them at one look each, without their places being worked out again.
class CanvasHaloCoverage {
public:
    // At most this many samples per pixel, one bit each in a pixel's sample mask.
    static constexpr int MaxSamples = 8;

    // For halos of `radius` device pixels (at most 63) over `area` (device pixels), drawn as
    // `sampling` says (more than MaxSamples samples: taken as one at the pixel's centre); lamps
    // numbered below `lamps` may be added by number.
    CanvasHaloCoverage(QRect area, double radius, CanvasHaloSampling sampling, std::size_t lamps = 0);

    // Adds the halo of a lamp centred at the device point (x, y). Calls may run side by side.
    void add(double x, double y);
    // The same for lamp number `lamp` (below the count given at construction).
    void add(std::size_t lamp, double x, double y);
    // Calls whole(row, first, last) for each run of pixels that a single halo covers in every sample
    // wherever in its pixel the lamp lies (rows side by side on up to `threads` threads, never two
    // calls for one row at once); returns the smallest rectangle that holds them.
    QRect settle(std::size_t threads, const std::function<void(int row, int first, int last)>& whole);
    // Adds the samples that the halo of a lamp centred at (x, y) covers on pixels left unsettled.
    // Calls may run side by side; call it for every lamp added, after settle().
    void addSamples(double x, double y);
    // After settle(), whether the halo of lamp number `lamp` may cover a pixel left unsettled: a lamp
    // for which it is false may be left out of addSamples(). False for a lamp not added by number.
    bool mayCoverUnsettled(std::size_t lamp) const
    {
        const std::uint32_t pixel = lamp < m_lampPixels.size() ? m_lampPixels[lamp] : NoPixel;
        return pixel == AnyPixel || (pixel != NoPixel && m_near[pixel] != 0);
    }
    // Calls visit(x, y, mask) one at a time for each unsettled pixel that halos cover in at least one
    // sample (mask: one bit per sample covered, fullMask() when every one is); returns the smallest
    // rectangle that holds them.
    QRect forEachRimPixel(const std::function<void(int x, int y, std::uint32_t mask)>& visit) const;

    std::uint32_t fullMask() const { return (1u << m_samples.size()) - 1; }

private:
    static constexpr std::uint32_t NoPixel = 0xffffffffu;
    // A lamp whose pixel cannot be numbered (an area of more than four billion pixels): always near.
    static constexpr std::uint32_t AnyPixel = 0xfffffffeu;

    // Marks the pixels from `first` to `last` of `row` (device pixels) as unsettled, or settled again.
    void mark(int row, int first, int last, bool unsettled);
    // Flags the tiles that hold an unsettled pixel (tile rows side by side on up to `threads` threads).
    void flagTiles(std::size_t threads);
    // Marks the pixels of m_near that lie within m_nearReach (across and down) of an unsettled pixel.
    void markNear();
    // The pixel of m_near that holds the point (x, y), NoPixel where it lies outside.
    std::uint32_t nearPixel(double x, double y) const;

    static constexpr int TileShift = 3; // tiles of 8 x 8 pixels
    QRect m_area;
    double m_radius = 0;
    std::vector<QPointF> m_samples;
    QPointF m_discTest;
    // The pixels a halo may reach at all and, inside them, those it covers whole wherever its lamp lies.
    CanvasHaloMask m_masks;
    int m_tileColumns = 0;
    std::vector<std::uint8_t> m_unsettled; // per pixel of the area
    std::vector<std::uint8_t> m_covered;   // per pixel: the samples some halo covers, one bit each
    std::vector<std::uint8_t> m_tiles;     // per tile: whether it holds an unsettled pixel
    // Per pixel of the area and m_nearReach pixels around it, whether a halo of a lamp in it may
    // reach an unsettled pixel: any such one lies within m_nearReach pixels across and down.
    int m_nearReach = 0;
    int m_nearStride = 0; // 0 with an empty area: no pixel lies in it
    int m_nearRows = 0;
    std::vector<std::uint8_t> m_near;
    std::vector<std::uint32_t> m_lampPixels; // per lamp number: its pixel of m_near, or NoPixel
};

inline void CanvasHaloCoverage::add(std::size_t lamp, double x, double y)
{
    m_masks.add(x, y);
    if (lamp < m_lampPixels.size())
        m_lampPixels[lamp] = nearPixel(x, y);
}

inline std::uint32_t CanvasHaloCoverage::nearPixel(double x, double y) const
{
    // Written so that a place that is not a number lies nowhere.
    const double left = m_area.left() - m_nearReach;
    const double top = m_area.top() - m_nearReach;
    if (!(x >= left && y >= top && x < left + m_nearStride && y < top + m_nearRows))
        return NoPixel;
    const auto column = std::size_t(floorOfPlace(x) - left);
    const auto row = std::size_t(floorOfPlace(y) - top);
    const std::size_t at = row * std::size_t(m_nearStride) + column;
    return at < AnyPixel ? std::uint32_t(at) : AnyPixel;
}

// How the current driver draws halos into the bound draw framebuffer.
CanvasHaloSampling framebufferHaloSampling(QOpenGLFunctions_3_3_Core& gl);

} // namespace orvane
