// The sampling preview views and their lamp overlay: marker colours and order, node-mode bounds, painting of
// the exposed part only, wheel zoom and its limits, and the video preview scene.
#include "effects/LampSamplingMap.h"
#include "media/ui/NodePreviewView.h"
#include "media/ui/SamplingOverlay.h"
#include "media/ui/SamplingPreview.h"
#include "support/DocumentBuilders.h"

#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QPainter>
#include <QStyleOptionGraphicsItem>
#include <QTest>
#include <QWheelEvent>

#include <algorithm>
#include <stdexcept>

using namespace orvane;
using namespace orvane::testing;

namespace {

// Four lamps on the corners of a 30 x 20 rectangle; the last one is large.
ProjectDocument cornerDocument()
{
    // The arguments after the two numbers are x, y and the radius: the last lamp lies at (30, 20)
    // with a radius of 9. Its circle reaches well beyond the corners, which the bounds and
    // painting tests depend on.
    return documentWithLines({lampLine(1, {lamp(1, 1, 0, 0, 2), lamp(2, 2, 30, 0, 2)}),
                              lampLine(2, {lamp(3, 3, 0, 20, 2), lamp(4, 4, 30, 20, 9)})});
}

// Builds the map from lamps to raster pixels for a raster of the given size. An empty map ends the
// whole run with its error text, because the comparisons that follow would mean nothing without
// it.
LampSamplingMap mapFor(const ProjectDocument& document, QSize size)
{
    QString error;
    LampSamplingMap map = buildLampSamplingMap(document, size, LampSamplingMode::DesignCoordinates, &error);
    if (map.samplePixels.empty())
        qFatal("no sampling map: %s", qPrintable(error));
    return map;
}

// Each pixel's colour says where it is: red = x * 4, green = y * 4 (capped), half transparent.
QImage codedImage(QSize size)
{
    // This format does not store premultiplied colours, so red stays exactly x * 4 whatever the
    // alpha is. The cap starts at column 64, where 64 * 4 = 256 would no longer fit; the images
    // used here are at most 62 wide.
    QImage image(size, QImage::Format_RGBA8888);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x)
            image.setPixelColor(x, y, QColor(std::min(x * 4, 255), std::min(y * 4, 255), 200, 128));
    }
    return image;
}

// Sends one wheel event to the middle of the view. It goes to the viewport because that is the
// widget on which a scroll area receives wheel input. A delta of 120 is one notch of an ordinary
// mouse wheel.
void wheel(QGraphicsView& view, QPoint delta)
{
    const QPointF at = view.viewport()->rect().center();
    QWheelEvent event(at, view.viewport()->mapToGlobal(at), QPoint(), delta, Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(view.viewport(), &event);
}

} // namespace

class TestSamplingViews : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void markersFollowTheLampsWithOpaqueColours()
    {
        const ProjectDocument document = cornerDocument();
        // The lamps span 30 by 20 units. 31 by 21 pixels provide the columns 0 to 30 and the rows
        // 0 to 20.
        const LampSamplingMap map = mapFor(document, QSize(31, 21));
        const QImage image = codedImage(QSize(31, 21));
        SamplingOverlay overlay(document, map, image, false);
        QCOMPARE(overlay.data(0).toString(), QStringLiteral("sampledDxfOverlay"));
        // Without this flag Qt passes the whole bounding rectangle as the exposed one, and paint()
        // could not tell which markers to leave out.
        QVERIFY(overlay.flags() & QGraphicsItem::ItemUsesExtendedStyleOption);
        QCOMPARE(overlay.markers.size(), std::size_t(4));
        const AnimationFrame sampled = map.sampleFrame(image, 40);
        for (std::size_t i = 0; i < overlay.markers.size(); ++i) {
            const QPoint pixel = map.samplePixels[i];
            // Premultiplied by the pixel's alpha when sampled, then shown fully opaque.
            QCOMPARE(overlay.markers[i].color.alpha(), 255);
            // Adding 127 before dividing by 255 rounds to the nearest value. For a pixel in column
            // 30 the red is 120, and (120 * 128 + 127) / 255 gives 60.
            QCOMPARE(overlay.markers[i].color.red(), (std::min(pixel.x() * 4, 255) * 128 + 127) / 255);
            QCOMPARE(overlay.markers[i].color.green(), (std::min(pixel.y() * 4, 255) * 128 + 127) / 255);
        }
        QCOMPARE(overlay.markers[3].centre, QPointF(30, 20));
        QCOMPARE(overlay.markers[3].radius, 9.0);
        // Outside node mode the bounds are just the design rectangle, even though the large lamp's
        // circle sticks out of it.
        QCOMPARE(overlay.boundingRect(), map.designRect);
        Q_UNUSED(sampled);
    }

    void nodeModeTakesInEveryLampCircle()
    {
        const ProjectDocument document = cornerDocument();
        const LampSamplingMap map = mapFor(document, QSize(31, 21));
        const SamplingOverlay overlay(document, map, codedImage(QSize(31, 21)), true);
        const QRectF bounds = overlay.boundingRect();
        QVERIFY(bounds.contains(map.designRect));
        for (const SamplingOverlay::Marker& marker : overlay.markers) {
            // The square around a lamp's circle. If the bounds did not contain it, the scene would
            // not repaint the outer part of that marker reliably.
            const QRectF square(marker.centre.x() - marker.radius, marker.centre.y() - marker.radius, 2 * marker.radius,
                                2 * marker.radius);
            QVERIFY(bounds.contains(square));
        }
        // Centre 30 plus radius 9. The other lamp on the right edge reaches only 30 + 2 = 32, so
        // the large one decides.
        QCOMPARE(bounds.right(), 39.0); // the large lamp's circle
    }

    void tooFewSamplePositionsAreRefused()
    {
        const ProjectDocument document = cornerDocument();
        LampSamplingMap map = mapFor(document, QSize(31, 21));
        // Leaves three positions for four lamps. The constructor must refuse the mismatch with
        // std::out_of_range instead of reading past the end of the list.
        map.samplePixels.pop_back();
        QVERIFY_THROWS_EXCEPTION(std::out_of_range, SamplingOverlay(document, map, codedImage(QSize(31, 21)), false));
    }

    void paintingSkipsMarkersOutsideTheExposedRectangle()
    {
        const ProjectDocument document = cornerDocument();
        const LampSamplingMap map = mapFor(document, QSize(31, 21));
        SamplingOverlay overlay(document, map, codedImage(QSize(31, 21)), true);
        // A fixed colour replaces the sampled ones, so that a painted marker stands out clearly
        // from the black canvas.
        for (SamplingOverlay::Marker& marker : overlay.markers)
            marker.color = Qt::red;
        QImage canvas(50, 40, QImage::Format_ARGB32);
        canvas.fill(Qt::black);
        QPainter painter(&canvas);
        // Moves design (0, 0) to canvas pixel (5, 5). The lamps at (30, 0) and (30, 20) would thus
        // appear at (35, 5) and (35, 25), the pixels tested below.
        painter.translate(5, 5);
        QStyleOptionGraphicsItem option;
        // Covers -5 to 10 in both directions. The lamp at the origin lies within it; even the
        // large circle, which starts at 30 - 9 = 21, stays outside.
        option.exposedRect = QRectF(-5, -5, 15, 15); // only the lamp at the origin
        overlay.paint(&painter, &option, nullptr);
        painter.end();
        QCOMPARE(canvas.pixelColor(5, 5), QColor(Qt::red));
        QCOMPARE(canvas.pixelColor(35, 5), QColor(Qt::black));
        QCOMPARE(canvas.pixelColor(35, 25), QColor(Qt::black));
    }

    void verticalWheelZoomsHorizontalScrolls()
    {
        SamplingPreview view;
        // A view does not take ownership of its scene, so the scene gets the view as its parent
        // and is deleted with it.
        view.setScene(new QGraphicsScene(&view));
        // Much larger than the 200 by 200 view, so there is room to scroll and the view has
        // something to zoom.
        view.scene()->addRect(0, 0, 1000, 1000);
        view.resize(200, 200);
        wheel(view, QPoint(0, 120));
        QCOMPARE(view.transform().m11(), 1.2);
        wheel(view, QPoint(0, -120));
        // One notch up multiplies the scale by 1.2 and one notch down undoes it. The way back goes
        // through rounding, hence the fuzzy comparison.
        QVERIFY(qFuzzyCompare(view.transform().m11(), 1.0));
        // A purely horizontal delta must not change the scale.
        wheel(view, QPoint(120, 0));
        QVERIFY(qFuzzyCompare(view.transform().m11(), 1.0));
        QCOMPARE(view.transform().m22(), view.transform().m11());
    }

    void zoomStopsAtItsLimits()
    {
        QGraphicsView view;
        view.setScene(new QGraphicsScene(&view));
        zoomView(&view, 2);
        QCOMPARE(view.transform().m11(), 1.0); // empty scene: nothing
        view.scene()->addRect(0, 0, 10, 10);
        // 1.5 to the power of 40 is about 11 million, far above the limit, so the scale has to
        // stop at 10000.
        for (int i = 0; i < 40; ++i)
            zoomView(&view, 1.5);
        QVERIFY(qFuzzyCompare(view.transform().m11(), 10000.0));
        // 80 steps of two thirds would take 10000 down to roughly 1e-10, well past the lower limit
        // of 0.00001. Starting from the upper limit also shows that the zoom does not get stuck
        // there.
        for (int i = 0; i < 80; ++i)
            zoomView(&view, 2.0 / 3.0);
        QVERIFY(qFuzzyCompare(view.transform().m11(), 0.00001));
        QVERIFY(qFuzzyCompare(view.transform().m22(), 0.00001));
    }

    void videoPreviewPlacesThePictureOnTheDesign()
    {
        const ProjectDocument document = cornerDocument();
        // Twice as many pixels in each direction as in the other tests. Pixels and design units
        // now differ in size, so the picture fits only if the mapping is really applied to it.
        const LampSamplingMap map = mapFor(document, QSize(62, 42));
        SamplingPreview view;
        view.setScene(new QGraphicsScene(&view));
        view.scene()->addRect(0, 0, 5, 5); // replaced
        view.resize(400, 300);
        showVideoPreview(&view, document, map, codedImage(QSize(62, 42)));
        QGraphicsPixmapItem* picture = nullptr;
        SamplingOverlay* overlay = nullptr;
        // The items are found by the name in data(0). The overlay is cast on the strength of that
        // name alone, while the cast of the picture also checks the item type and gives null on a
        // mismatch.
        for (QGraphicsItem* item : view.scene()->items()) {
            if (item->data(0).toString() == QStringLiteral("sourceVideoFrame"))
                picture = qgraphicsitem_cast<QGraphicsPixmapItem*>(item);
            else if (item->data(0).toString() == QStringLiteral("sampledDxfOverlay"))
                overlay = static_cast<SamplingOverlay*>(item);
        }
        QCOMPARE(view.scene()->items().size(), 2);
        QVERIFY(picture && overlay);
        // Fast transformation does not smooth, so enlarged video pixels keep sharp edges.
        QCOMPARE(picture->transformationMode(), Qt::FastTransformation);
        // The picture stays at the default height of 0, so a value of 1 draws the lamps on top of
        // it.
        QCOMPARE(overlay->zValue(), 1.0);
        QCOMPARE(view.scene()->sceneRect(), map.designRect);
        // Raster pixels land on design coordinates: the picture covers the design rectangle.
        QCOMPARE(picture->sceneBoundingRect(), map.designRect);
    }

    void nonInvertibleMappingLeavesTheView()
    {
        const ProjectDocument document = cornerDocument();
        LampSamplingMap map = mapFor(document, QSize(31, 21));
        // A matrix of zeros maps the whole design to a single point. It has no inverse, so no
        // place on the design can be worked out for the pixels.
        map.designToPixel = QTransform(0, 0, 0, 0, 0, 0);
        SamplingPreview view;
        view.setScene(new QGraphicsScene(&view));
        view.scene()->addRect(0, 0, 5, 5);
        bool thrown = false;
        // Caught by hand so that the message can be checked as well as the exception type.
        try {
            showVideoPreview(&view, document, map, codedImage(QSize(31, 21)));
        } catch (const std::runtime_error& error) {
            thrown = true;
            QCOMPARE(QString::fromUtf8(error.what()), QStringLiteral("Video mapping is not invertible"));
        }
        QVERIFY(thrown);
        // The rectangle added above is still the only item: the mapping must be checked before the
        // old scene content is removed.
        QCOMPARE(view.scene()->items().size(), 1);
    }

    void nodeViewKeepsItsSceneInSight()
    {
        NodePreviewView view;
        view.setScene(new QGraphicsScene(&view));
        // With the scroll bars off, the viewport does not change size when a bar appears or
        // disappears, which would disturb the comparison of the transforms.
        view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view.resize(320, 220);
        // A hidden widget receives its resize event only when it is shown, so the view has to be
        // visible for the resizes below to take effect one by one.
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const QTransform before = view.transform();
        view.resize(400, 300); // empty scene rectangle: unchanged
        QCoreApplication::processEvents();
        QCOMPARE(view.transform(), before);
        view.scene()->addRect(0, 0, 1000, 500);
        view.scene()->setSceneRect(0, 0, 1000, 500);
        view.resize(500, 400);
        QCoreApplication::processEvents();
        const QRectF visible = view.mapToScene(view.viewport()->rect()).boundingRect();
        // One unit of slack on each side, because mapping the whole pixels of the viewport back to
        // the scene involves rounding.
        QVERIFY(visible.adjusted(-1, -1, 1, 1).contains(QRectF(0, 0, 1000, 500)));
        // 1000 units have to fit into a width of at most 500 pixels, so the scale can't be above
        // 0.5. A view that had not fitted its scene would still stand at 1.
        QVERIFY(view.transform().m11() < 0.6);
    }
};

ORVANE_TEST_MAIN(TestSamplingViews)
#include "tst_samplingviews.moc"
