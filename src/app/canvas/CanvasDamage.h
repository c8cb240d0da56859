// Where two uploads of the canvas's vertex arrays differ: the world box an edit touched, so that
// only that part of the kept canvas image is drawn again.
#pragma once

#include "app/canvas/CanvasLineVertex.h"
#include "app/canvas/CanvasScene.h"
#include "app/canvas/CanvasVertex.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>

namespace orvane {

struct CanvasWorldBox {
    double left = std::numeric_limits<double>::infinity();
    double top = std::numeric_limits<double>::infinity();
    double right = -std::numeric_limits<double>::infinity();
    double bottom = -std::numeric_limits<double>::infinity();

    bool empty() const { return !(left <= right && top <= bottom); }
    void add(double x, double y, double reach)
    {
        left = std::min(left, x - reach);
        right = std::max(right, x + reach);
        top = std::min(top, y - reach);
        bottom = std::max(bottom, y + reach);
    }
};

// Adds the discs of the lamps that differ between `before` (as last drawn) and `after`, both where
// they were and where they are. `changes` names what may differ (anything, or vertex ranges). Returns
// false, leaving `box` meaningless, when more than `limit` lamps differ: a picture of the whole
// scene is then cheaper than finding them.
bool addChangedLamps(std::span<const CanvasVertex> before, std::span<const CanvasVertex> after,
                     const CanvasVertexChanges& changes, std::size_t limit, CanvasWorldBox& box);
// The same for segments (vertex pairs): both ends of every segment with a changed end.
bool addChangedSegments(std::span<const CanvasLineVertex> before, std::span<const CanvasLineVertex> after,
                        const CanvasVertexChanges& changes, std::size_t limit, CanvasWorldBox& box);

// The same for selection flags: the discs, at their places in `lamps`, of the lamps whose flag differs
// between `before` and `after` (and so their halos, which the margin around a part drawn again
// covers). False past `limit` lamps, and when the number of lamps changed while some lamp is
// selected on either side.
bool addChangedSelection(std::span<const std::uint8_t> before, std::span<const std::uint8_t> after,
                         std::span<const CanvasVertex> lamps, const CanvasVertexChanges& changes, std::size_t limit,
                         CanvasWorldBox& box);

} // namespace orvane
