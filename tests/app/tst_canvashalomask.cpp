// The pixels that the halos of lamps a pixel or less across cover, against a pixel-by-pixel count.
#include "app/canvas/CanvasHaloMask.h"

#include <QTest>

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <random>
#include <vector>

using namespace orvane;

class TestCanvasHaloMask : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void runsCoverThePixelsNearLamps_data();
    void runsCoverThePixelsNearLamps();
    void lampsBeyondReachOrNotNumbersAddNothing();
};

void TestCanvasHaloMask::runsCoverThePixelsNearLamps_data()
{
    QTest::addColumn<QRect>("area");
    QTest::addColumn<double>("radius");
    QTest::addColumn<int>("lamps");
    QTest::addColumn<QRectF>("spread"); // where the lamps' centres lie
    QTest::newRow("a few lamps, least halo") << QRect(0, 0, 120, 90) << 5.5 << 12 << QRectF(-8, -8, 136, 106);
    QTest::newRow("a crowd, least halo") << QRect(0, 0, 120, 90) << 5.5 << 4000 << QRectF(20, 30, 60, 20);
    QTest::newRow("a part of the view") << QRect(37, 21, 45, 33) << 5.5 << 300 << QRectF(20, 0, 90, 70);
    QTest::newRow("twice the pixels a pixel") << QRect(0, 0, 200, 150) << 11.0 << 200 << QRectF(-15, -15, 230, 180);
    QTest::newRow("a fractional radius") << QRect(5, 5, 80, 80) << 8.25 << 60 << QRectF(0, 0, 90, 90);
    QTest::newRow("halos of one pixel") << QRect(0, 0, 64, 48) << 0.5 << 500 << QRectF(-2, -2, 68, 52);
    QTest::newRow("a row a pixel high") << QRect(10, 40, 100, 1) << 5.5 << 80 << QRectF(0, 30, 120, 20);
    // Only rows of a tall view near its lamps hold halos: those reaching in from above or below it too.
    QTest::newRow("a thin band of a tall view") << QRect(0, 0, 160, 600) << 5.5 << 900 << QRectF(-4, 300, 168, 3);
    QTest::newRow("lamps just above the view") << QRect(0, 0, 120, 90) << 5.5 << 40 << QRectF(0, -5, 120, 4);
    QTest::newRow("lamps just below the view") << QRect(0, 0, 120, 90) << 5.5 << 40 << QRectF(0, 91, 120, 4);
}

// Each pixel of the area is in exactly one run when some lamp's pixel lies within the radius of it
// (centre to centre), and in none otherwise; the bounds hold every run and nothing more.
void TestCanvasHaloMask::runsCoverThePixelsNearLamps()
{
    QFETCH(QRect, area);
    QFETCH(double, radius);
    QFETCH(int, lamps);
    QFETCH(QRectF, spread);
    std::mt19937 random(1234);
    std::uniform_real_distribution<double> x(spread.left(), spread.right());
    std::uniform_real_distribution<double> y(spread.top(), spread.bottom());
    std::vector<QPoint> lampPixels;
    CanvasHaloMask mask(area, radius);
    for (int i = 0; i < lamps; ++i) {
        const double lx = x(random);
        const double ly = y(random);
        mask.add(lx, ly);
        lampPixels.emplace_back(int(std::floor(lx)), int(std::floor(ly)));
    }
    std::vector<int> runsAt(std::size_t(area.width()) * std::size_t(area.height()), 0);
    std::mutex guard;
    const QRect bounds = mask.forEachRun(4, [&](int row, int first, int last) {
        const std::lock_guard lock(guard);
        QVERIFY(row >= area.top() && row <= area.bottom() && first <= last && first >= area.left() &&
                last <= area.right());
        for (int column = first; column <= last; ++column)
            ++runsAt[std::size_t(row - area.top()) * std::size_t(area.width()) + std::size_t(column - area.left())];
    });
    QRect expectedBounds;
    int covered = 0;
    for (int row = area.top(); row <= area.bottom(); ++row) {
        for (int column = area.left(); column <= area.right(); ++column) {
            bool near = false;
            for (const QPoint& lamp : lampPixels) {
                const double dx = column - lamp.x();
                const double dy = row - lamp.y();
                near = near || dx * dx + dy * dy <= radius * radius;
            }
            const int runs =
                runsAt[std::size_t(row - area.top()) * std::size_t(area.width()) + std::size_t(column - area.left())];
            if (runs != (near ? 1 : 0))
                QFAIL(qPrintable(QStringLiteral("(%1, %2) in %3 runs").arg(column).arg(row).arg(runs)));
            if (near) {
                expectedBounds |= QRect(column, row, 1, 1);
                ++covered;
            }
        }
    }
    QVERIFY(covered > 0);
    QCOMPARE(bounds, expectedBounds);
}

// Lamps farther from the area than a halo reaches, and places that are not numbers, cover nothing;
// a lamp just within reach past each side covers the pixels at that side.
void TestCanvasHaloMask::lampsBeyondReachOrNotNumbersAddNothing()
{
    const QRect area(50, 40, 30, 20);
    CanvasHaloMask far(area, 5.5);
    QCOMPARE(far.reach(), 5);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (const QPointF at : {QPointF(44.9, 50), QPointF(86, 50), QPointF(60, 34.5), QPointF(60, 66), QPointF(nan, 50),
                             QPointF(60, nan), QPointF(inf, 50), QPointF(-inf, -inf), QPointF(1e300, 50)})
        far.add(at.x(), at.y());
    int runs = 0;
    QCOMPARE(far.forEachRun(2, [&](int, int, int) { ++runs; }), QRect());
    QCOMPARE(runs, 0);

    CanvasHaloMask near(area, 5.5);
    near.add(45.2, 50.5); // pixel 45, 5 left of the area: column 50 in rows 48 to 52
    near.add(60.5, 35.9); // row 35, 5 above it: row 40 in columns 58 to 62
    near.add(85.7, 41.5); // pixel 85, 6 right of the area: nothing
    std::vector<QRect> seen;
    const QRect bounds = near.forEachRun(
        1, [&](int row, int first, int last) { seen.push_back(QRect(QPoint(first, row), QPoint(last, row))); });
    std::vector<QRect> expected{QRect(QPoint(58, 40), QPoint(62, 40))};
    for (int row = 48; row <= 52; ++row)
        expected.push_back(QRect(50, row, 1, 1));
    const auto order = [](const QRect& a, const QRect& b) {
        return std::pair(a.top(), a.left()) < std::pair(b.top(), b.left());
    };
    std::sort(seen.begin(), seen.end(), order);
    std::sort(expected.begin(), expected.end(), order);
    QCOMPARE(seen, expected);
    QCOMPARE(bounds, QRect(QPoint(50, 40), QPoint(62, 52)));
}

ORVANE_TEST_GUILESS_MAIN(TestCanvasHaloMask)
#include "tst_canvashalomask.moc"
