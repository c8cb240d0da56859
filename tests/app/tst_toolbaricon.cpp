// Toolbar and point-array icons: pixmap sizes, device pixel ratios and a few pixel probes.
#include "app/icons/PointArrayIcon.h"
#include "app/icons/ToolbarIcon.h"

#include <QImage>
#include <QPainter>
#include <QTest>

using namespace orvane;

namespace {

// Converts to one unpremultiplied format, so that images can be compared directly and a colour
// reads the same whatever its alpha. Coordinates in the result are device pixels.
QImage imageOf(const QPixmap& pixmap)
{
    return pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
}

QPixmap pointArrayPixmap(int kind)
{
    // 32 logical pixels at ratio 2.0 give a 64 by 64 image, the grid used by the point-array
    // probes.
    return pointArrayIcon(kind).pixmap(QSize(32, 32), 2.0);
}

// Compares the three colour channels separately, limits included: an expected red of 191 accepts
// 185 to 197. Alpha is ignored, so callers check opacity first.
bool closeTo(QRgb pixel, const QColor& expected, int tolerance = 6)
{
    return qAbs(qRed(pixel) - expected.red()) <= tolerance && qAbs(qGreen(pixel) - expected.green()) <= tolerance &&
           qAbs(qBlue(pixel) - expected.blue()) <= tolerance;
}

} // namespace

class TestToolbarIcon : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Where the size is honoured, pixels is size times ratio: 40 × 2.0 = 80. The ratio depends on
    // both code and size, as 32 gives 2.0 for code 12 but 1.0 for code 11. Play, pause and stop
    // stay at 80 device pixels, 40 logical, whatever size is passed.
    void pixmapSizeAndRatio_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("pixels");
        QTest::addColumn<qreal>("ratio");
        QTest::newRow("create lamps at 32 is doubled") << 12 << 32 << 64 << 2.0;
        QTest::newRow("create lamps at 40") << 12 << 40 << 80 << 2.0;
        QTest::newRow("single lamp at 32") << 11 << 32 << 32 << 1.0;
        QTest::newRow("single lamp at 40") << 11 << 40 << 80 << 2.0;
        QTest::newRow("select at 24") << 10 << 24 << 48 << 2.0;
        QTest::newRow("document at 32") << 7 << 32 << 32 << 1.0;
        QTest::newRow("filled square at 16") << 186 << 16 << 32 << 2.0;
        QTest::newRow("play ignores size 16") << 43 << 16 << 80 << 2.0;
        QTest::newRow("pause ignores size 32") << 150 << 32 << 80 << 2.0;
        QTest::newRow("stop ignores size 0") << 44 << 0 << 80 << 2.0;
    }
    void pixmapSizeAndRatio()
    {
        QFETCH(int, code);
        QFETCH(int, size);
        QFETCH(int, pixels);
        QFETCH(qreal, ratio);
        const QPixmap pixmap = toolbarPixmap(code, size);
        // QPixmap::size() counts device pixels, so the ratio needs a check of its own.
        QCOMPARE(pixmap.size(), QSize(pixels, pixels));
        QCOMPARE(pixmap.devicePixelRatio(), ratio);
        QVERIFY(!toolbarIcon(code, size).isNull());
        // Fully transparent at the corner: nothing draws outside the icon's box.
        QCOMPARE(qAlpha(imageOf(pixmap).pixel(0, 0)), 0);
    }

    void nullIcons_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("size");
        QTest::newRow("no action") << 0 << 32;
        QTest::newRow("sidebar switch 124") << 124 << 32;
        QTest::newRow("sidebar switch 125") << 125 << 32;
        QTest::newRow("array popup 170") << 170 << 32;
        // Directly above 186, which the size test expects to be drawn, so this row marks the upper
        // end of the codes.
        QTest::newRow("beyond the table") << 187 << 40;
        QTest::newRow("negative") << -3 << 32;
        // Size 0 gives nothing for code 10, whereas the stop icon, which ignores the size, is
        // still drawn at 0.
        QTest::newRow("empty size") << 10 << 0;
    }
    void nullIcons()
    {
        QFETCH(int, code);
        QFETCH(int, size);
        QVERIFY(toolbarIcon(code, size).isNull());
        QVERIFY(toolbarPixmap(code, size).isNull());
    }

    void unlistedCodesBelow124ShareTheDocument()
    {
        // Whole images are compared, so every pixel has to match. The two inequality checks keep
        // the test from passing if all codes drew the document.
        const QImage seven = imageOf(toolbarPixmap(7, 32));
        QCOMPARE(imageOf(toolbarPixmap(25, 32)), seven);
        QCOMPARE(imageOf(toolbarPixmap(99, 32)), seven);
        QVERIFY(imageOf(toolbarPixmap(10, 32)) != seven);
        QVERIFY(imageOf(toolbarPixmap(123, 32)) != seven); // listed: clock
    }

    // Probes in device pixels; the shapes sit in a 24-unit box offset by 4 (transport: a 40-unit
    // box shrunk to 0.75 about its centre).
    void pixelProbes_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("size");
        QTest::addColumn<QPoint>("probe");
        QTest::addColumn<bool>("painted");
        QTest::newRow("document top line") << 7 << 32 << QPoint(16, 12) << true;
        QTest::newRow("document blank middle") << 7 << 32 << QPoint(16, 20) << false;
        QTest::newRow("lamp ring at 32") << 11 << 32 << QPoint(5, 16) << true;
        QTest::newRow("lamp gap at 32") << 11 << 32 << QPoint(10, 16) << false;
        // The ring probe at size 32 lies 11 pixels left of the centre at 16. Scaled by 1.25 and
        // doubled by the ratio, that is 27.5 left of the centre at 40, so the ring is met at 12.5,
        // in pixel 12.
        QTest::newRow("lamp ring scaled 1.25") << 11 << 40 << QPoint(12, 40) << true;
        QTest::newRow("lamp centre scaled 1.25") << 11 << 40 << QPoint(40, 40) << true;
        QTest::newRow("lamp gap scaled 1.25") << 11 << 40 << QPoint(28, 40) << false;
        QTest::newRow("create lamps dot is filled") << 12 << 32 << QPoint(14, 14) << true;
        QTest::newRow("filled square inner fill") << 186 << 32 << QPoint(16, 16) << true;
        QTest::newRow("ellipse has no fill") << 185 << 32 << QPoint(16, 16) << false;
        // The unshrunk probe at device pixel 8 is 4 logical. Shrinking moves it to 0.75 × (4 − 20)
        // + 20 = 8 logical, which is device pixel 16.
        QTest::newRow("play left edge shrunk") << 43 << 16 << QPoint(16, 40) << true;
        QTest::newRow("play open inside") << 43 << 16 << QPoint(40, 40) << false;
        QTest::newRow("play unshrunk edge unpainted") << 43 << 16 << QPoint(8, 40) << false;
    }
    void pixelProbes()
    {
        QFETCH(int, code);
        QFETCH(int, size);
        QFETCH(QPoint, probe);
        QFETCH(bool, painted);
        const QImage image = imageOf(toolbarPixmap(code, size));
        // Any alpha above 0 counts as painted, so a partly covered, antialiased edge pixel is
        // enough.
        QCOMPARE(qAlpha(image.pixel(probe)) > 0, painted);
    }

    void strokesUseTheIconColour()
    {
        // The stop square's left edge: 0.75 × (5 − 20) + 20 = 8.75 logical, 4 device pixels wide.
        const QImage stop = imageOf(toolbarPixmap(44, 32));
        // The edge's centre is at 17.5 device pixels and the stroke spans 15.5 to 19.5. Pixel 17
        // is thus fully covered, and its colour can be compared without blending.
        QCOMPARE(qAlpha(stop.pixel(17, 40)), 255);
        QVERIFY(closeTo(stop.pixel(17, 40), QColor(QStringLiteral("#bfc3cb"))));
    }

    void pointArrayIcons_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QPoint>("lineProbe");
        QTest::addColumn<QPoint>("emptyProbe");
        QTest::addColumn<QPoint>("dotProbe");
        // A dot probe of (-1, -1) means that this kind has no dot to test.
        QTest::newRow("rectangular") << 0 << QPoint(8, 16) << QPoint(17, 17) << QPoint(-1, -1);
        QTest::newRow("path") << 1 << QPoint(7, 50) << QPoint(40, 56) << QPoint(8, 50);
        // The line and dot probes mirror each other about the centre, 32 − 22 = 10 and 32 + 22 =
        // 54, and the centre itself must stay empty.
        QTest::newRow("circular") << 2 << QPoint(10, 32) << QPoint(32, 32) << QPoint(54, 32);
    }
    void pointArrayIcons()
    {
        QFETCH(int, kind);
        QFETCH(QPoint, lineProbe);
        QFETCH(QPoint, emptyProbe);
        QFETCH(QPoint, dotProbe);
        const QPixmap pixmap = pointArrayPixmap(kind);
        QCOMPARE(pixmap.size(), QSize(64, 64));
        QCOMPARE(pixmap.devicePixelRatio(), 2.0);
        const QImage image = imageOf(pixmap);
        QVERIFY(qAlpha(image.pixel(lineProbe)) > 0);
        QCOMPARE(qAlpha(image.pixel(emptyProbe)), 0);
        // Skips the negative placeholder, which lies outside the image and can't be read as a
        // pixel.
        if (dotProbe.x() >= 0) {
            QCOMPARE(qAlpha(image.pixel(dotProbe)), 255);
            QVERIFY(closeTo(image.pixel(dotProbe), QColor(QStringLiteral("#384252"))));
        }
    }

    void pointArrayIconOfUnknownKindIsNull()
    {
        // The valid kinds are 0 to 2, so 3 and -1 test the first value beyond either end.
        QVERIFY(pointArrayIcon(3).isNull());
        QVERIFY(pointArrayIcon(-1).isNull());
    }
};

ORVANE_TEST_MAIN(TestToolbarIcon)
#include "tst_toolbaricon.moc"
