// The drawing tool of the design workspace: the drafts that canvas gestures, the panel's fields and
// the command box fill, their previews, finishing and cancelling them, the node commands of the
// continuous curve, the edits that generate, transform and delete lamps, and the picking of the two
// calibration points of a reference image.
#pragma once

#include "layout/LampShapeParameters.h"
#include "model/BezierPath.h"
#include "session/ui/ActionCode.h"

#include <QObject>
#include <QPointer>
#include <QPointF>
#include <QString>

#include <vector>

class QToolButton;
class QWidget;

namespace orvane {

class DrawingToolHost;
class DrawingToolPanel;
class WorkAreaContext;

class DrawingTool : public QObject {
    Q_OBJECT
public:
    DrawingTool(WorkAreaContext& context, DrawingToolHost& host, QObject* parent);

    // The tool's panel, built once; null before.
    DrawingToolPanel* buildPanel(QWidget* parent);
    DrawingToolPanel* panel() const { return m_panel; }

    // Switches the panel to a shape kind (0 single lamp .. 5 Bezier) and arms drawing; every call
    // discards the draft, even for the kind already shown.
    void selectShapeKind(int kind);
    // Arms the single lamp: each click places one.
    void armSingleLamp();
    // Disarms drawing and discards every draft, on the canvas too.
    void reset();
    // Empties the draft points with their drag, ready and pending flags, the curve draft and the
    // calibration; the canvas keeps its drafts.
    void discardDrafts();
    void clearCanvasDrafts();

    // The panel's fields as checked, completed shape parameters. Throws std::invalid_argument.
    LampShapeParameters shapeParameters() const;
    void previewShapeDraft();
    void previewBezierDraft();
    // Generates the draft when it is complete (double click, Enter).
    void finishDrawingIfComplete();
    // Drops the draft; drawing stays armed, or the select tool takes over when none is.
    void cancelShapeDraft();
    // Node commands on the continuous curve: 0 corner, 1 smooth, 2 insert, 3 delete.
    void onBezierNodeAction(int action);

    // The actions of the generate, transform and delete codes; Copy opens the copy dialog.
    void generateLamps();
    void transformSelection(ActionCode code);
    void deleteSelection();

    // A world-coordinate gesture of the canvas: phase 0 left press, 1 move with the left button
    // held, 2 release, 3 right press, 4 left double click.
    void canvasGesture(QPointF point, int phase, Qt::KeyboardModifiers modifiers);
    // The quadratic and cubic curve gestures, with the unsnapped world point.
    void dragControlPoints(int phase, Qt::KeyboardModifiers modifiers, QPointF point);

    // Arms picking the two calibration points of reference image `layerId`; the caller has reset
    // the tool first.
    void startImageCalibration(const QString& layerId);
    const QString& calibrationLayerId() const { return m_calibrationLayerId; }
    // The calibration point awaited next (0 while no calibration runs).
    int calibrationStep() const { return m_calibrationStep; }

    bool drawingActive() const { return m_drawingActive; }
    // -1 while no existing curve line is being edited.
    int editedCurveLineId() const { return m_editedCurveLineId; }
    // The draft: line, circle and matrix drag points, path nodes or quadratic/cubic control points.
    const std::vector<QPointF>& shapeDraftPoints() const { return m_shapeDraftPoints; }
    bool shapeDraftReady() const { return m_shapeDraftReady; }
    void setShapeDraft(std::vector<QPointF> points, bool ready);
    const BezierPath& bezierDraft() const { return m_bezierDraft; }
    // The node of the continuous curve being dragged (-1 none) and its part: 0 the node, 1 its
    // in handle, 2 its out handle.
    int selectedBezierNode() const { return m_selectedBezierNode; }
    int selectedBezierPart() const { return m_selectedBezierPart; }

    // A command-line shape: the fields the panel reads, written in full precision.
    void setField(int field, double value);

    // The toolbar's Bezier button, whose caption, tooltip and menu follow the Bezier kind.
    void setBezierToolButton(QToolButton* button);
    QToolButton* bezierToolButton() const;
    // Captions and tooltips that depend on the Bezier kind.
    void updateBezierToolHints();

Q_SIGNALS:
    // The Copy code with the transform group's displacement: the work area asks how to copy.
    void copyRequested(double dx, double dy);

private:
    int shapeKind() const;
    int bezierKind() const;
    void onShapeFieldEdited(int field);
    void onLampCountLockToggled();
    void onBezierClosedToggled(bool closed);
    void onBezierKindChanged();
    void pickCalibrationPoint(QPointF point);
    void placeSingleLamp(int phase, QPointF point);
    void dragShapeDraft(int phase, QPointF point, Qt::KeyboardModifiers modifiers);
    void addPathNode(int phase, QPointF point);
    void editContinuousBezier(int phase, QPointF point, Qt::KeyboardModifiers modifiers);
    // The orthogonal constraint of the project's canvas settings (or Shift).
    QPointF constrainToAxis(QPointF point, QPointF reference, Qt::KeyboardModifiers modifiers) const;
    // Screen pixels as world units at the canvas zoom.
    double canvasPixels(double pixels) const;

    WorkAreaContext& m_context;
    DrawingToolHost& m_host;
    DrawingToolPanel* m_panel = nullptr;
    QPointer<QToolButton> m_bezierToolButton;

    bool m_drawingActive = false;
    int m_editedCurveLineId = -1;
    std::vector<QPointF> m_shapeDraftPoints;
    bool m_shapeDragActive = false;
    bool m_shapeDraftReady = false;
    bool m_shapePressPending = false;
    int m_draggedControlIndex = -1;
    bool m_controlDragMoved = false;
    BezierPath m_bezierDraft{{}, false, 0.5, 0, 0};
    int m_selectedBezierNode = -1;
    int m_selectedBezierPart = 0;
    bool m_newNodeHandleDrag = false;
    QPointF m_dragStartPoint;
    QPointF m_pendingPressPoint;
    QPointF m_draggedControlOrigin;
    QPointF m_controlDragPressPoint;

    QString m_calibrationLayerId;
    int m_calibrationStep = 0;
    QPointF m_calibrationFirstPoint;
};

} // namespace orvane
