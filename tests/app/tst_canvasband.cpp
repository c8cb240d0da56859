// The rubber band drawn by the canvas's own programs, as a painter paints it.
#include "app/canvas/LightCanvasWidget.h"
#include "tst_canvasfixtures.h"

#include <QImage>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLPaintDevice>
#include <QPainter>
#include <QTest>

#include <memory>

using namespace orvane;
using namespace orvane::canvastest;

namespace canvasbandtest {

// Wired lamps away from the top-left corner, where the bands are drawn over empty canvas and grid.
ProjectDocument wiredLamps()
{
    ProjectDocument document;
    document.canvas.showGrid = true;
    document.mutableLayerSettings().layers.push_back(lampLayer("lamps-default"));
    document.mutableGraphs().push_back(line(1, 8, 100, 100, 40, 1, "lamps-default", {200, 100, 50, 255, 0}, 6));
    document.mutableGraphs().push_back(line(2, 8, 100, 220, 40, 100, "lamps-default", {}, 6));
    return document;
}

// The largest difference of a colour channel between the two pictures, and where (-1 when alike
// in size and unalike in nothing).
struct Difference {
    int largest = 0;
    QPoint at;
};

Difference compare(const QImage& a, const QImage& b)
{
    Difference difference;
    if (a.size() != b.size())
        return {256, {}};
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            const int d =
                std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
            if (d > difference.largest)
                difference = {d, QPoint(x, y)};
        }
    }
    return difference;
}

// `picture` with the band painted over it as a QPainter paints it with OpenGL: a translucent fill and
// a dashed outline of square caps, without antialiasing.
QImage paintedBand(const QImage& picture, const QRectF& band, double devicePixelRatio)
{
    QOffscreenSurface surface;
    surface.create();
    QOpenGLContext context;
    if (!context.create() || !context.makeCurrent(&surface))
        return {};
    QImage painted;
    {
        QOpenGLFramebufferObject target(picture.size(), QOpenGLFramebufferObject::CombinedDepthStencil);
        target.bind();
        QOpenGLPaintDevice device(picture.size());
        QPainter painter(&device);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(QPointF(0, 0), picture);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.scale(devicePixelRatio, devicePixelRatio);
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setPen(QPen(QColor(71, 189, 255, 230), 1, Qt::DashLine, Qt::SquareCap, Qt::BevelJoin));
        painter.setBrush(QColor(71, 189, 255, 35));
        painter.drawRect(band);
        painter.end();
        painted = target.toImage().convertToFormat(QImage::Format_RGB32);
    }
    context.doneCurrent();
    return painted;
}

} // namespace canvasbandtest

using namespace canvasbandtest;

class TestCanvasBand : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The band shows as a painter paints it over the picture: a translucent fill in a dashed
    // outline without antialiasing, from the pressed point to the pointer whichever way it was
    // dragged, and without a painter over the canvas.
    void bandLooksAsPainted_data()
    {
        QTest::addColumn<QPoint>("press");
        QTest::addColumn<QPoint>("corner");
        QTest::newRow("down and right") << QPoint(4, 5) << QPoint(61, 40);
        QTest::newRow("up and left") << QPoint(70, 52) << QPoint(9, 7);
        QTest::newRow("a thin band") << QPoint(12, 30) << QPoint(150, 31);
        QTest::newRow("over lamps") << QPoint(80, 60) << QPoint(260, 180);
    }
    void bandLooksAsPainted()
    {
        QFETCH(QPoint, press);
        QFETCH(QPoint, corner);
        const ProjectDocument document = wiredLamps();
        LightCanvasWidget canvas;
        canvas.resize(320, 240);
        canvas.setDocument(&document);
        canvas.show();
        QVERIFY(QTest::qWaitForWindowExposed(&canvas));
        canvas.setTool(LightCanvasWidget::Tool::BoxSelect);
        const QImage before = canvas.grabFramebuffer();
        QVERIFY(!before.isNull());

        QTest::mousePress(&canvas, Qt::LeftButton, Qt::NoModifier, press);
        QTest::mouseMove(&canvas, corner);
        const int overlays = canvas.overlayPaints();
        const QImage shown = canvas.grabFramebuffer();
        const int overlaysAfter = canvas.overlayPaints();
        QTest::mouseRelease(&canvas, Qt::LeftButton, Qt::NoModifier, corner);

        const QImage expected = paintedBand(before, QRectF(press, corner).normalized(), canvas.devicePixelRatioF());
        QVERIFY(!expected.isNull());
        const Difference difference = compare(shown, expected);
        // Blending rounds a translucent fill by a step either way.
        QVERIFY2(difference.largest <= 1, qPrintable(QStringLiteral("%1 at (%2, %3)")
                                                         .arg(difference.largest)
                                                         .arg(difference.at.x())
                                                         .arg(difference.at.y())));
        QCOMPARE(overlaysAfter, overlays);
    }
};

#include "tst_canvasband.moc"

ORVANE_TEST_MAIN(TestCanvasBand)
