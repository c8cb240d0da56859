// A recording region in logical display coordinates mapped to the pixels captured: scaling, cutting to
// the display, even sizes, and what is left out.
#include "recording/RecordingRegion.h"

#include <QTest>

using namespace orvane;

// Checks mapRegionToPixels() against a table of cases, without a window or a display. Each row
// gives the display's pixel size, its logical size, a region in logical coordinates and the pixel
// rectangle that must come out. QRect() stands for a region that cannot be captured, and the one
// test method then asks only for an invalid result.
class TestRecordingRegion : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void mapsRegionsToEvenPixelRectangles_data()
    {
        QTest::addColumn<QSize>("pixels");
        QTest::addColumn<QSize>("logical");
        QTest::addColumn<QRect>("region");
        QTest::addColumn<QRect>("expected"); // QRect() for invalid
        QTest::newRow("double density") << QSize(3024, 1964) << QSize(1512, 982) << QRect(100, 100, 301, 201)
                                        << QRect(200, 200, 602, 402);
        QTest::newRow("odd sizes drop their lowest bit")
            << QSize(1920, 1080) << QSize(1920, 1080) << QRect(10, 20, 321, 241) << QRect(10, 20, 320, 240);
        // The region spans x -50 to 150 and y 1000 to 1200, so 150 columns and 80 rows remain on
        // the display.
        QTest::newRow("cut to the display")
            << QSize(1920, 1080) << QSize(1920, 1080) << QRect(-50, 1000, 200, 200) << QRect(0, 1000, 150, 80);
        // At scale 1.5 the corner (151.5, 76.5) floors to (151, 76), and the size 148.5 × 100.5
        // ends as 148 × 100.
        QTest::newRow("fractional scale floors")
            << QSize(2880, 1620) << QSize(1920, 1080) << QRect(101, 51, 99, 67) << QRect(151, 76, 148, 100);
        QTest::newRow("beyond the 4K limit still maps")
            << QSize(3842, 2160) << QSize(3842, 2160) << QRect(0, 0, 3842, 2160) << QRect(0, 0, 3842, 2160);
        QTest::newRow("outside the display")
            << QSize(1920, 1080) << QSize(1920, 1080) << QRect(2000, 0, 100, 100) << QRect();
        QTest::newRow("narrower than 2 pixels")
            << QSize(1920, 1080) << QSize(1920, 1080) << QRect(0, 0, 1, 100) << QRect();
        QTest::newRow("no pixel size") << QSize(0, 1080) << QSize(1920, 1080) << QRect(0, 0, 100, 100) << QRect();
        QTest::newRow("no logical size") << QSize(1920, 1080) << QSize(1920, -1) << QRect(0, 0, 100, 100) << QRect();
    }
    void mapsRegionsToEvenPixelRectangles()
    {
        QFETCH(QSize, pixels);
        QFETCH(QSize, logical);
        QFETCH(QRect, region);
        QFETCH(QRect, expected);
        const QRect mapped = mapRegionToPixels(pixels, logical, region);
        // Validity comes first, so a refused region may be any invalid rectangle.
        QCOMPARE(mapped.isValid(), expected.isValid());
        if (expected.isValid())
            QCOMPARE(mapped, expected);
    }
};

ORVANE_TEST_GUILESS_MAIN(TestRecordingRegion)
#include "tst_recordingregion.moc"
