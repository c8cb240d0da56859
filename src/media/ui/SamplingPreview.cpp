// Zoom and video preview scene of the sampling views.
#include "media/ui/SamplingPreview.h"

#include "effects/LampSamplingMap.h"
#include "media/ui/SamplingOverlay.h"

#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QWheelEvent>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace orvane {

// Turns wheel movement into a bounded zoom and rebuilds the scene for a decoded frame. Wheel and
// other callers share zoomView, so one pair of limits holds for both. showVideoPreview checks the
// map and samples the lamps before it clears and refills the scene.
void SamplingPreview::wheelEvent(QWheelEvent* event)
{
    const int delta = event->angleDelta().y();
    if (delta == 0) {
        QGraphicsView::wheelEvent(event);
        return;
    }
    zoomView(this, delta > 0 ? 1.2 : 1.0 / 1.2);
    event->accept();
}

void zoomView(QGraphicsView* view, double factor)
{
    if (!view || !view->scene() || view->scene()->items().isEmpty())
        return;
    const double current = view->transform().m11();
    if (current == 0)
        return;
    const double target = std::clamp(current * factor, 0.00001, 10000.0);
    // scale() multiplies the present transform, so the clamped target is divided by the current
    // scale: 8000 times 1.5 aims at 12000, is cut to 10000 and applies 1.25.
    view->scale(target / current, target / current);
}

void showVideoPreview(SamplingPreview* view, const ProjectDocument& document, const LampSamplingMap& map,
                      const QImage& image)
{
    bool invertible = false;
    const QTransform toDesign = map.designToPixel.inverted(&invertible);
    if (!invertible)
        throw std::runtime_error("Video mapping is not invertible");
    // Built before the scene is touched, so that a sampling failure leaves the view as it was.
    auto overlay =
        std::make_unique<SamplingOverlay>(document, map, image.convertToFormat(QImage::Format_RGBA8888), false);
    QGraphicsScene* scene = view->scene();
    if (!scene) {
        scene = new QGraphicsScene(view);
        view->setScene(scene);
    }
    scene->clear();
    auto* picture = scene->addPixmap(QPixmap::fromImage(image));
    picture->setData(0, QStringLiteral("sourceVideoFrame"));
    picture->setTransformationMode(Qt::FastTransformation);
    picture->setTransform(toDesign);
    overlay->setZValue(1);
    // The scene takes ownership here, hence the release.
    scene->addItem(overlay.release());
    scene->setSceneRect(map.designRect);
    view->fitInView(map.designRect, Qt::KeepAspectRatio);
}

} // namespace orvane
