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
// Use: add() every lamp, settle(), addSamples() every lamp again, then forEachRimPixel().
class CanvasHaloCoverage {
public:
    // At most this many samples per pixel, one bit each in a pixel's sample mask.
    static constexpr int MaxSamples = 8;

    // For halos of `radius` device pixels (at most 63) over `area` (device pixels), drawn as
    // `sampling` says (more than MaxSamples samples: taken as one at the pixel's centre).
    CanvasHaloCoverage(QRect area, double radius, CanvasHaloSampling sampling);

    // Adds the halo of a lamp centred at the device point (x, y). Calls may run side by side.
    void add(double x, double y);
    // Calls whole(row, first, last) for each run of pixels that a single halo covers in every sample
    // wherever in its pixel the lamp lies (rows side by side on up to `threads` threads, never two
    // calls for one row at once); returns the smallest rectangle that holds them.
    QRect settle(std::size_t threads, const std::function<void(int row, int first, int last)>& whole);
    // Adds the samples that the halo of a lamp centred at (x, y) covers on pixels left unsettled.
    // Calls may run side by side; call it for every lamp added, after settle().
    void addSamples(double x, double y);
    // Calls visit(x, y, mask) one at a time for each unsettled pixel that halos cover in at least one
    // sample (mask: one bit per sample covered, fullMask() when every one is); returns the smallest
    // rectangle that holds them.
    QRect forEachRimPixel(const std::function<void(int x, int y, std::uint32_t mask)>& visit) const;

    std::uint32_t fullMask() const { return (1u << m_samples.size()) - 1; }

private:
    // Marks the pixels from `first` to `last` of `row` (device pixels) as unsettled, or settled again.
    void mark(int row, int first, int last, bool unsettled);
    // Flags the tiles that hold an unsettled pixel (tile rows side by side on up to `threads` threads)
    // and those within a halo's reach of one.
    void flagTiles(std::size_t threads);
    // Whether the halo of a lamp centred at (x, y) may reach an unsettled pixel.
    bool reachesUnsettled(double x, double y) const;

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
    std::vector<std::uint8_t> m_nearTiles; // per tile: whether a halo of a lamp in it may reach one that does
};

// How the current driver draws halos into the bound draw framebuffer.
CanvasHaloSampling framebufferHaloSampling(QOpenGLFunctions_3_3_Core& gl);

} // namespace orvane
