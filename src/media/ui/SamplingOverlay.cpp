// The lamp markers of the sampling previews.
#include "media/ui/SamplingOverlay.h"

#include "effects/DirectionalEffect.h"
#include "effects/LampSamplingMap.h"
#include "effects/OutputLamps.h"

#include <QPainter>
#include <QPen>
#include <QStyleOptionGraphicsItem>

namespace orvane {

// Samples the image once, while the constructor walks the lamps, and stores position, radius and
// colour per lamp. From then on painting reads only that list, so neither image nor map has to
// outlive the constructor.
SamplingOverlay::SamplingOverlay(const ProjectDocument& document, const LampSamplingMap& map, const QImage& image,
                                 bool nodeMode)
    : bounds(map.designRect)
{
    // Without this flag Qt passes the full bounding rectangle as exposedRect, and paint could not
    // leave out hidden markers.
    setFlag(ItemUsesExtendedStyleOption);
    setData(0, QStringLiteral("sampledDxfOverlay"));
    const AnimationFrame frame = map.sampleFrame(image, 40);
    const std::vector<Color> colors = copyFrameColors(frame.colors);
    markers.reserve(map.samplePixels.size());
    std::size_t index = 0;
    forEachOutputLamp(document, [&](const LightPoint& lamp) {
        // Colours and lamps are paired by position alone, so both must run in the same order.
        const Color& color = colors.at(index++);
        markers.push_back(Marker{QPointF(lamp.x, lamp.y), lamp.radius, QColor(color.r, color.g, color.b)});
        if (nodeMode)
            bounds =
                bounds.united(QRectF(lamp.x - lamp.radius, lamp.y - lamp.radius, 2 * lamp.radius, 2 * lamp.radius));
        return true;
    });
}

SamplingOverlay::~SamplingOverlay() = default;

QRectF SamplingOverlay::boundingRect() const
{
    return bounds;
}

void SamplingOverlay::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget*)
{
    QPen pen(Qt::white, 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    pen.setCosmetic(true); // one device pixel at any zoom
    painter->setPen(pen);
    painter->setRenderHint(QPainter::Antialiasing, true);
    const QRectF exposed = option ? option->exposedRect : bounds;
    for (const Marker& marker : markers) {
        // A lamp at (10, 20) with radius 3 gives a square from (7, 17), 6 wide and 6 high.
        const QRectF square(marker.centre.x() - marker.radius, marker.centre.y() - marker.radius, 2 * marker.radius,
                            2 * marker.radius);
        // Zoomed views of large projects repaint only what is visible.
        if (!square.intersects(exposed))
            continue;
        painter->setBrush(marker.color);
        painter->drawEllipse(square);
    }
}

} // namespace orvane
