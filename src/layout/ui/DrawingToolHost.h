// What the drawing tool needs of the work area beyond the work-area context: the canvas that shows
// its drafts and snaps its points, the action buttons of the work area's look, the tool buttons'
// checked state and the controller new lamps may be wired to.
#pragma once

#include "model/ControllerRecord.h"
#include "model/BezierPath.h"
#include "session/ui/ActionCode.h"

#include <QPointF>
#include <QString>

#include <optional>
#include <vector>

class QToolButton;
class QWidget;

namespace orvane {

class DrawingToolHost {
public:
    virtual ~DrawingToolHost() = default;

    // Whether canvas clicks arrive as world gestures instead of selecting lamps.
    virtual void setDrawingInput(bool on) = 0;
    // The lamps a draft would place, with the outline drawn under them.
    virtual void showDraftPreview(std::vector<QPointF> lamps, std::vector<QPointF> outline, double lampRadius) = 0;
    // Path nodes or a control polygon; an empty list also clears the lamp preview.
    virtual void showDraftPathNodes(std::vector<QPointF> nodes) = 0;
    virtual void showBezierDraft(std::optional<BezierPath> draft) = 0;
    // Screen pixels per world unit.
    virtual double canvasZoom() const = 0;
    // A world point snapped to the project's grid when the grid snaps.
    virtual QPointF snapToGrid(QPointF point) const = 0;

    // A button in the work area's look that runs `code` when clicked, named "WorkbenchAction<code>".
    virtual QToolButton* createActionButton(QWidget* parent, const QString& caption, ActionCode code, bool large) = 0;
    // The tool now armed; the work area checks its button.
    virtual void showActiveTool(ActionCode tool) = 0;
    // A new record of the controller model chosen in the work area's selectors, for lamps that
    // need one more controller. Throws std::invalid_argument when the choice is not usable.
    virtual ControllerRecord catalogController() const = 0;
};

} // namespace orvane
