// The zoomable view of the video page, the zoom shared by the sampling views and the video preview scene.
#pragma once

#include <QGraphicsView>

class QImage;

namespace orvane {

class ProjectDocument;
struct LampSamplingMap;

// Zooms with the vertical wheel; a purely horizontal wheel scrolls as usual.
class SamplingPreview : public QGraphicsView {
    Q_OBJECT
public:
    using QGraphicsView::QGraphicsView;

protected:
    void wheelEvent(QWheelEvent* event) override;
};

// Scales `view` by `factor`, keeping its total scale within 0.00001..10000; nothing for an empty scene.
void zoomView(QGraphicsView* view, double factor);

// Replaces the view's scene with `image` placed on the design plane through the inverted map, the sampled
// lamp markers above it, and fits the map's design rectangle. Throws std::runtime_error "Video mapping is
// not invertible" (the view unchanged) and what the overlay throws.
void showVideoPreview(SamplingPreview* view, const ProjectDocument& document, const LampSamplingMap& map,
                      const QImage& image);

} // namespace orvane
