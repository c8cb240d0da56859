// The animation editor's stage: the preview picture, the lamp overlay and layer gestures.
#pragma once

#include "model/AnimationCanvasMapping.h"
#include "model/ProjectDocument.h"

#include <QImage>
#include <QPointF>
#include <QTransform>
#include <QWidget>

#include <cstdint>
#include <optional>
#include <string>

class QPainter;

namespace orvane {

// Shows the latest preview of the current composition fitted into the widget, the project's lamps
// where they fall on the animation canvas and the selected layer's box with eight resize handles
// and a rotation knob. Gestures edit a private copy of the layer and leave as signals; the widget
// never changes the project.
class AnimationCanvasWidget : public QWidget {
    Q_OBJECT
public:
    // Gesture codes: move, the eight resize handles, rotate.
    static constexpr int MoveGesture = -1;
    static constexpr int RotateGesture = 8;

    explicit AnimationCanvasWidget(QWidget* parent = nullptr);

    // A changed or invalid revision takes the document and recomputes the canvas mapping; the same
    // valid revision keeps the stored document.
    void setContent(ProjectDocument document, std::string compositionId, std::string selectedLayerId,
                    std::int64_t timeUs, std::int64_t documentRevision, bool revisionValid);
    void setFramePicture(QImage picture);
    void setMessage(QString message);
    void setOverlay(int mode, double opacity);
    void setOutsidePictureMode(bool outside);
    void resetView();

    double zoom() const { return m_zoom; }
    QPointF pan() const { return m_pan; }
    QString message() const { return m_message; }
    // Profile and pixel size of the shown document (no signature: a view never needs one).
    const AnimationCanvasMapping& mapping() const { return m_mapping; }
    std::string selectedLayerId() const { return m_selectedLayerId; }
    // Canvas units to widget pixels for the current zoom and pan.
    QTransform viewTransform() const { return viewTransformFor(m_zoom, m_pan); }
    // Widget positions of the selected layer's handles 0..7 and of its rotation knob; empty
    // without a current layer.
    std::optional<QPointF> handlePosition(int handle) const;
    std::optional<QPointF> knobPosition() const;

Q_SIGNALS:
    void layerSelected(QString id);
    void layerPreview(orvane::AnimationLayer layer);
    void layerEdited(orvane::AnimationLayer layer);
    void filesDropped(QStringList paths);
    void deleteSelectionRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QTransform viewTransformFor(double zoom, QPointF pan) const;
    QRectF canvasRect() const;
    int canvasWidth() const;
    int canvasHeight() const;
    const AnimationComposition* composition() const;
    const AnimationLayer* storedLayer(const std::string& id) const;
    const AnimationLayer* currentLayer() const;
    bool isActive(const AnimationLayer& layer) const;
    std::int64_t localTime(const AnimationLayer& layer) const;
    void drawOverlay(QPainter& painter) const;
    // Draws the lamp overlay; with `bareStage` also the surround and the black canvas beneath it.
    void paintOverlay(QPainter& painter, bool bareStage);
    void paintSelection(QPainter& painter, const AnimationLayer& layer) const;
    bool startHandleGesture(const AnimationLayer& layer, QPointF press);
    void selectAt(QPointF press);
    void dragTo(QPointF position, Qt::KeyboardModifiers modifiers);

    ProjectDocument m_document;
    std::int64_t m_documentRevision = 0;
    bool m_documentRevisionValid = false;
    QImage m_overlayCache;
    QTransform m_overlayCacheTransform;
    bool m_overlayDirty = true;
    // Without a picture the cache also holds the surround and the black canvas, fully opaque, so a
    // repaint copies it instead of blending it over freshly filled pixels.
    bool m_overlayCacheOpaque = false;
    bool m_outsidePictureMode = false;
    AnimationCanvasMapping m_mapping;
    std::string m_compositionId;
    std::string m_selectedLayerId;
    std::int64_t m_timeUs = 0;
    QImage m_framePicture;
    QString m_message;
    double m_zoom = 1.0;
    double m_overlayOpacity = 0.35;
    int m_overlayMode = 1;
    int m_dragHandle = MoveGesture;
    QPointF m_pan;
    QPointF m_pressPosition;
    QPointF m_panStart;
    bool m_panning = false;
    std::optional<AnimationLayer> m_dragLayer;
    QPointF m_dragPivot;
    double m_dragLastAngle = 0;
    double m_dragRotationDegrees = 0;
};

} // namespace orvane
