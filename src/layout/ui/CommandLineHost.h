// What the command box needs of the work area beyond the work-area context and the drawing tool:
// copying and arraying the selected lamps, and the effect the frame commands act on.
#pragma once

#include "layout/PointArray.h"

#include <QPointF>
#include <QString>

namespace orvane {

class CommandLineHost {
public:
    virtual ~CommandLineHost() = default;

    // Centre of the selected lamps' bounding box. Throws std::invalid_argument without a selection.
    virtual QPointF selectionCenter() const = 0;
    // Whether copies are wired by the current copy wiring choice.
    virtual bool copiesWired() const = 0;
    // Copies the selection by (dx, dy) in one edit; false with `error` set when refused.
    virtual bool copySelectionBy(double dx, double dy, QString* error) = 0;
    virtual void showCopyPointsDialog(double dx, double dy) = 0;
    // Arrays the selection in one edit; false with `error` set when refused.
    virtual bool arraySelection(const PointArrayParameters& parameters, QString* error) = 0;
    virtual void showPointArrayDialog(PointArrayKind kind) = 0;
    // Index of the effect chosen in the composite workspace, or -1.
    virtual int currentEffectIndex() const = 0;
};

} // namespace orvane
