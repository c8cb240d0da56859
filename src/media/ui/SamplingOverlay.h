// A graphics item drawing every lamp as a circle at its design position in the colour sampled for it.
#pragma once

#include <QColor>
#include <QGraphicsItem>
#include <QPointF>
#include <QRectF>

#include <vector>

class QImage;

namespace orvane {

class ProjectDocument;
struct LampSamplingMap;

class SamplingOverlay : public QGraphicsItem {
public:
    struct Marker {
        QPointF centre;
        qreal radius = 0;
        QColor color;
    };

    // Samples `image` (RGBA8888 of the map's raster size) through `map`; one marker per lamp in project
    // lamp order. In node mode the bounds also take in every lamp's full circle. Throws what sampling
    // throws, and std::out_of_range when the map holds fewer positions than the document has lamps.
    SamplingOverlay(const ProjectDocument& document, const LampSamplingMap& map, const QImage& image, bool nodeMode);
    ~SamplingOverlay() override;

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    // The text page recolours the markers directly, then calls update().
    std::vector<Marker> markers;

private:
    QRectF bounds;
};

} // namespace orvane
