// View and geometry rules of the design canvas.
#include "app/canvas/CanvasGeometry.h"

#include "app/canvas/CanvasScene.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace orvane {

// Design mode shows the images whatever showImagesInAnimation says, Composite only with that flag
// set, and any other mode not at all.
bool showsReferenceImages(int mode, const LayerSettings& layers)
{
    return mode == CanvasDisplayMode::Design || (mode == CanvasDisplayMode::Composite && layers.showImagesInAnimation);
}

// The first included point becomes a box of zero size that later points widen, so a scene with no
// lamps and no visible image gives nullopt rather than a false box at the origin.
std::optional<DesignBounds> canvasContentBounds(const CanvasScene& scene, const LayerSettings& layers, int mode)
{
    std::optional<DesignBounds> bounds;
    const auto include = [&bounds](double x, double y) {
        if (!bounds) {
            bounds = DesignBounds{x, y, x, y};
            return;
        }
        bounds->minX = std::min(bounds->minX, x);
        bounds->minY = std::min(bounds->minY, y);
        bounds->maxX = std::max(bounds->maxX, x);
        bounds->maxY = std::max(bounds->maxY, y);
    };
    for (const CanvasLamp& lamp : scene.lamps()) {
        // A negative radius would swap the two corners included below; it counts as a bare point
        // instead.
        const double r = std::max(lamp.radius, 0.0);
        include(lamp.x - r, lamp.y - r);
        include(lamp.x + r, lamp.y + r);
    }
    if (showsReferenceImages(mode, layers)) {
        for (const DesignLayer& layer : layers.layers) {
            if (layer.kind != DesignLayer::ReferenceImageKind || !layer.visible)
                continue;
            // Taking the rotated corners keeps a turned image wholly inside the bounds.
            for (const QPointF& corner : referenceImageCorners(layer))
                include(corner.x(), corner.y());
        }
    }
    return bounds;
}

// Leaves 64 pixels free on each side. Content 100 by 50 from the origin in a 328 by 228 view gives
// 200/100 and 100/50, so zoom 2 if the limits allow it, and panX = 164 - 50 * 2 = 64.
CanvasView fittedView(const DesignBounds& bounds, double width, double height)
{
    CanvasView view;
    // The floors of 1 keep the zoom positive in views under 128 pixels and avoid dividing by zero
    // for content without extent.
    const double zoomY = std::max(height - 128, 1.0) / std::max(bounds.maxY - bounds.minY, 1.0);
    const double zoomX = std::max(width - 128, 1.0) / std::max(bounds.maxX - bounds.minX, 1.0);
    view.zoom = std::clamp(std::min(zoomY, zoomX), CanvasView::MinZoom, CanvasView::MaxZoom);
    const double centreX = (bounds.minX + bounds.maxX) / 2;
    const double centreY = (bounds.minY + bounds.maxY) / 2;
    // Uses the zoom after clamping, so the content stays centred even when a limit changed it.
    view.panX = width / 2 - centreX * view.zoom;
    view.panY = height / 2 - centreY * view.zoom;
    return view;
}

// The layer's x and y place the corner of the scaled image before rotation; the turn is about its
// centre. referenceImageQuad relies on this order around the outline.
std::array<QPointF, 4> referenceImageCorners(const DesignLayer& layer)
{
    const double hw = layer.scale * layer.pixelWidth / 2;
    const double hh = layer.scale * layer.pixelHeight / 2;
    const double cx = layer.x + hw, cy = layer.y + hh;
    const double angle = layer.rotation * std::numbers::pi / 180.0;
    const double c = std::cos(angle), s = std::sin(angle);
    const auto corner = [&](double dx, double dy) { return QPointF(cx + dx * c - dy * s, cy + dx * s + dy * c); };
    return {corner(-hw, -hh), corner(hw, -hh), corner(hw, hh), corner(-hw, hh)};
}

std::array<CanvasImageVertex, 6> referenceImageQuad(const DesignLayer& layer)
{
    const auto corners = referenceImageCorners(layer);
    const auto vertex = [&](int corner, float u, float v) {
        return CanvasImageVertex{float(corners[corner].x()), float(corners[corner].y()), u, v};
    };
    // Two triangles sharing the diagonal from corner 0 to corner 2.
    return {vertex(0, 0, 0), vertex(1, 1, 0), vertex(2, 1, 1), vertex(0, 0, 0), vertex(2, 1, 1), vertex(3, 0, 1)};
}

std::vector<CanvasVertex> canvasGridDots(double spacing, const CanvasView& view, double width, double height)
{
    std::vector<CanvasVertex> dots;
    // The negated test also rejects a NaN spacing; dots closer than 8 pixels on screen are not
    // drawn.
    if (!(spacing > 0) || !std::isfinite(spacing) || width < 1 || height < 1 || spacing * view.zoom < 8)
        return dots;
    // First grid multiple at or past the left edge: panX -50, zoom 2 and spacing 20 put the edge
    // at 25, so x0 is 40.
    const double x0 = spacing * std::ceil(((0 - view.panX) / view.zoom) / spacing);
    const double y0 = spacing * std::ceil(((0 - view.panY) / view.zoom) / spacing);
    const double right = (width - view.panX) / view.zoom;
    const double bottom = (height - view.panY) / view.zoom;
    // Every row then holds at least one dot, so the dot limit also bounds the rows.
    if (!std::isfinite(x0) || !std::isfinite(y0) || !(x0 <= right))
        return dots;
    constexpr float Teal = 180.0f / 255.0f;
    // Counting steps keeps rows exact where adding the spacing repeatedly would drift.
    for (double row = 0;; ++row) {
        const double y = y0 + row * spacing;
        if (!(y <= bottom))
            break;
        for (double column = 0;; ++column) {
            const double x = x0 + column * spacing;
            if (!(x <= right))
                break;
            // At the limit the rows made so far are kept, the last perhaps incomplete.
            if (dots.size() >= MaxGridDots)
                return dots;
            dots.push_back(CanvasVertex{float(x), float(y), 0.0f, Teal, Teal, 1.0f, 0.5f});
        }
    }
    return dots;
}

double snapCoordinate(double value, const CanvasSettings& settings)
{
    if (!settings.snapToGrid || !(settings.gridSpacing > 0))
        return value;
    // Halves round away from zero: with spacing 10, 25 becomes 30 and -25 becomes -30.
    return std::round(value / settings.gridSpacing) * settings.gridSpacing;
}

QPointF snapPoint(QPointF point, const CanvasSettings& settings)
{
    return {snapCoordinate(point.x(), settings), snapCoordinate(point.y(), settings)};
}

QPointF constrainOffset(QPointF offset)
{
    // A tie keeps the horizontal part: (3, -3) becomes (3, 0).
    if (std::abs(offset.x()) >= std::abs(offset.y()))
        return {offset.x(), 0.0};
    return {0.0, offset.y()};
}

bool fuzzyEqual(double a, double b)
{
    // A relative tolerance shrinks to nothing beside zero, so an absolute one applies here.
    if (a == 0 || b == 0)
        return std::abs(a - b) <= 1e-12;
    // Relative to the smaller magnitude: near 1000 the values may differ by about 1e-9.
    return std::abs(a - b) * 1e12 <= std::min(std::abs(a), std::abs(b));
}

} // namespace orvane
