// The pixels and samples that the halos of lamps a pixel or less across cover, against a
// pixel-by-pixel count.
#include "app/canvas/CanvasHaloCoverage.h"
#include "app/canvas/CanvasHaloMask.h"

#include <QTest>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <mutex>
#include <random>
#include <vector>

using namespace orvane;

namespace {

// The samples of the pixel (column, row) that a multisampled point of `radius` around `centre` covers:
// those of `positions` in its square, none when the pixel's test place lies outside its disc.
std::uint32_t pointSamples(QPointF centre, double radius, int column, int row, const std::vector<QPointF>& positions,
                           QPointF discTest)
{
    const double dx = column + discTest.x() - centre.x();
    const double dy = row + discTest.y() - centre.y();
    if (dx * dx + dy * dy > radius * radius)
        return 0;
    std::uint32_t bits = 0;
    for (std::size_t s = 0; s < positions.size(); ++s) {
        const QPointF at = QPointF(column, row) + positions[s];
        if (at.x() >= centre.x() - radius && at.x() < centre.x() + radius && at.y() >= centre.y() - radius &&
            at.y() < centre.y() + radius)
            bits |= 1u << s;
    }
    return bits;
}

} // namespace

class TestCanvasHaloMask : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void runsCoverThePixelsNearLamps_data();
    void runsCoverThePixelsNearLamps();
    void lampsBeyondReachOrNotNumbersAddNothing();
    void coverageMatchesSampleBySample_data();
    void coverageMatchesSampleBySample();
    void lampsByNumberLeaveOutOnlyThoseFarFromTheRim_data();
    void lampsByNumberLeaveOutOnlyThoseFarFromTheRim();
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

void TestCanvasHaloMask::coverageMatchesSampleBySample_data()
{
    QTest::addColumn<QRect>("area");
    QTest::addColumn<double>("radius");
    QTest::addColumn<int>("lamps");
    QTest::addColumn<QRectF>("spread");    // where the lamps' centres lie
    QTest::addColumn<double>("grid");      // the places snapped to multiples of this, or 0
    QTest::addColumn<int>("samples");      // 4: the usual pattern; 1: one sample at the centre
    QTest::addColumn<QPointF>("discTest"); // where in a pixel the disc is tested
    QTest::newRow("a few lamps, least halo")
        << QRect(0, 0, 120, 90) << 5.5 << 12 << QRectF(-8, -8, 136, 106) << 0.0 << 4 << QPointF(0.5, 0.5);
    QTest::newRow("a crowd, least halo") << QRect(0, 0, 120, 90) << 5.5 << 3000 << QRectF(20, 30, 60, 20) << 0.0 << 4
                                         << QPointF(0.5, 0.5);
    QTest::newRow("a part of the view") << QRect(37, 21, 45, 33) << 5.5 << 300 << QRectF(20, 0, 90, 70) << 0.0 << 4
                                        << QPointF(0.5, 0.5);
    QTest::newRow("twice the pixels a pixel")
        << QRect(0, 0, 160, 120) << 11.0 << 60 << QRectF(-15, -15, 190, 150) << 0.0 << 4 << QPointF(0.5, 0.5);
    QTest::newRow("a fractional radius") << QRect(5, 5, 80, 80) << 8.25 << 40 << QRectF(0, 0, 90, 90) << 0.0 << 4
                                         << QPointF(0.5, 0.5);
    // Places on the samples' own grid put samples on the squares' edges and centres on the discs'.
    QTest::newRow("places on eighths of a pixel")
        << QRect(0, 0, 100, 80) << 5.5 << 200 << QRectF(-6, -6, 112, 92) << 0.125 << 4 << QPointF(0.5, 0.5);
    QTest::newRow("places on whole pixels")
        << QRect(0, 0, 100, 80) << 5.5 << 60 << QRectF(-6, -6, 112, 92) << 1.0 << 4 << QPointF(0.5, 0.5);
    QTest::newRow("not multisampled") << QRect(0, 0, 120, 90) << 5.5 << 300 << QRectF(-8, -8, 136, 106) << 0.0 << 1
                                      << QPointF(0.5, 0.5);
    // A driver that tests the disc at a pixel's corner: its halos sit half a pixel off, still blended.
    QTest::newRow("disc tested at a corner")
        << QRect(0, 0, 120, 90) << 5.5 << 300 << QRectF(-8, -8, 136, 106) << 0.0 << 4 << QPointF(1, 0);
    QTest::newRow("disc tested at a corner, on eighths")
        << QRect(0, 0, 100, 80) << 5.5 << 200 << QRectF(-6, -6, 112, 92) << 0.125 << 4 << QPointF(1, 0);
    QTest::newRow("disc tested at a corner, twice the pixels")
        << QRect(0, 0, 160, 120) << 11.0 << 60 << QRectF(-15, -15, 190, 150) << 0.0 << 4 << QPointF(1, 0);
}

// Every pixel of the area comes out covered in the samples that a multisampled point around each
// lamp's exact centre gives it (its square over the samples, its disc at the pixel's test place), worked
// out pixel by pixel and lamp by lamp: whole runs in all of them, the rim pixels in their own, each
// pixel once, nothing elsewhere.
void TestCanvasHaloMask::coverageMatchesSampleBySample()
{
    QFETCH(QRect, area);
    QFETCH(double, radius);
    QFETCH(int, lamps);
    QFETCH(QRectF, spread);
    QFETCH(double, grid);
    QFETCH(int, samples);
    QFETCH(QPointF, discTest);
    std::mt19937 random(4321);
    std::uniform_real_distribution<double> x(spread.left(), spread.right());
    std::uniform_real_distribution<double> y(spread.top(), spread.bottom());
    const auto snapped = [grid](double v) { return grid > 0 ? std::round(v / grid) * grid : v; };
    std::vector<QPointF> centres;
    for (int i = 0; i < lamps; ++i)
        centres.emplace_back(snapped(x(random)), snapped(y(random)));
    const std::vector<QPointF> positions =
        samples == 4 ? std::vector<QPointF>{{0.375, 0.875}, {0.875, 0.625}, {0.125, 0.375}, {0.625, 0.125}}
                     : std::vector<QPointF>{{0.5, 0.5}};
    const auto index = [&](int column, int row) {
        return std::size_t(row - area.top()) * std::size_t(area.width()) + std::size_t(column - area.left());
    };
    std::vector<std::uint32_t> expected(std::size_t(area.width()) * std::size_t(area.height()), 0);
    int partial = 0;
    for (int row = area.top(); row <= area.bottom(); ++row) {
        for (int column = area.left(); column <= area.right(); ++column) {
            std::uint32_t bits = 0;
            for (const QPointF& c : centres)
                bits |= pointSamples(c, radius, column, row, positions, discTest);
            expected[index(column, row)] = bits;
            partial += bits != 0 && bits != (1u << positions.size()) - 1 ? 1 : 0;
        }
    }
    // One sample leaves no pixel partly covered; crowds and lamps on whole pixels may leave none either.
    if (samples == 1)
        QCOMPARE(partial, 0);
    QVERIFY(std::any_of(expected.begin(), expected.end(), [](std::uint32_t bits) { return bits != 0; }));

    // Each pixel's mask as found, and how many times it was reported.
    std::vector<std::uint32_t> found(expected.size(), 0);
    std::vector<int> reported(expected.size(), 0);
    std::mutex guard;
    CanvasHaloCoverage coverage(area, radius, {positions, discTest});
    QCOMPARE(coverage.fullMask(), (1u << positions.size()) - 1);
    for (const QPointF& c : centres)
        coverage.add(c.x(), c.y());
    QRect bounds = coverage.settle(4, [&](int row, int first, int last) {
        const std::lock_guard lock(guard);
        for (int column = first; column <= last; ++column) {
            found[index(column, row)] = coverage.fullMask();
            ++reported[index(column, row)];
        }
    });
    for (const QPointF& c : centres)
        coverage.addSamples(c.x(), c.y());
    bounds |= coverage.forEachRimPixel([&](int column, int row, std::uint32_t mask) {
        found[index(column, row)] = mask;
        ++reported[index(column, row)];
    });
    QRect expectedBounds;
    for (int row = area.top(); row <= area.bottom(); ++row) {
        for (int column = area.left(); column <= area.right(); ++column) {
            const std::size_t at = index(column, row);
            if (found[at] != expected[at] || reported[at] != (expected[at] != 0 ? 1 : 0))
                QFAIL(qPrintable(QStringLiteral("(%1, %2) in samples %3 (reported %4 times), not %5")
                                     .arg(column)
                                     .arg(row)
                                     .arg(found[at])
                                     .arg(reported[at])
                                     .arg(expected[at])));
            if (expected[at] != 0)
                expectedBounds |= QRect(column, row, 1, 1);
        }
    }
    QCOMPARE(bounds, expectedBounds);
}

void TestCanvasHaloMask::lampsByNumberLeaveOutOnlyThoseFarFromTheRim_data()
{
    QTest::addColumn<QRect>("area");
    QTest::addColumn<double>("radius");
    QTest::addColumn<QPointF>("discTest");
    QTest::newRow("least halo") << QRect(0, 0, 160, 120) << 5.5 << QPointF(0.5, 0.5);
    QTest::newRow("disc tested at a corner") << QRect(0, 0, 160, 120) << 5.5 << QPointF(1, 0);
    QTest::newRow("a whole radius") << QRect(0, 0, 160, 120) << 6.0 << QPointF(0.5, 0.5);
    QTest::newRow("twice the pixels a pixel") << QRect(0, 0, 200, 150) << 11.0 << QPointF(1, 0);
    QTest::newRow("a part of the view") << QRect(50, 40, 70, 50) << 5.5 << QPointF(0.5, 0.5);
}

// Lamps added by number and left out of the samples' pass where mayCoverUnsettled() says so still
// give every pixel the samples that the lamps' multisampled points give it (worked out lamp by lamp
// over the pixels about each), and inside a crowd nearly all of them are left out.
void TestCanvasHaloMask::lampsByNumberLeaveOutOnlyThoseFarFromTheRim()
{
    QFETCH(QRect, area);
    QFETCH(double, radius);
    QFETCH(QPointF, discTest);
    // A crowd of lamps less than a pixel apart reaching past the area's left, and lone lamps about it
    // (some beyond its edges, within a halo's reach and farther).
    std::vector<QPointF> centres;
    for (double y = 30.3; y < 90; y += 0.7) {
        for (double x = -8.2; x < 110; x += 0.7)
            centres.emplace_back(x, y);
    }
    std::mt19937 random(2468);
    std::uniform_real_distribution<double> x(area.left() - 20.0, area.right() + 20.0);
    std::uniform_real_distribution<double> y(area.top() - 20.0, area.bottom() + 20.0);
    for (int i = 0; i < 80; ++i)
        centres.emplace_back(x(random), y(random));
    const std::size_t notANumber = centres.size();
    centres.emplace_back(std::numeric_limits<double>::quiet_NaN(), 50);
    const std::vector<QPointF> positions{{0.375, 0.875}, {0.875, 0.625}, {0.125, 0.375}, {0.625, 0.125}};
    const auto index = [&](int column, int row) {
        return std::size_t(row - area.top()) * std::size_t(area.width()) + std::size_t(column - area.left());
    };
    std::vector<std::uint32_t> expected(std::size_t(area.width()) * std::size_t(area.height()), 0);
    for (const QPointF& c : centres) {
        if (std::isnan(c.x()))
            continue;
        const int left = std::max(area.left(), int(std::floor(c.x() - radius)) - 1);
        const int right = std::min(area.right(), int(std::floor(c.x() + radius)) + 1);
        const int top = std::max(area.top(), int(std::floor(c.y() - radius)) - 1);
        const int bottom = std::min(area.bottom(), int(std::floor(c.y() + radius)) + 1);
        for (int row = top; row <= bottom; ++row) {
            for (int column = left; column <= right; ++column)
                expected[index(column, row)] |= pointSamples(c, radius, column, row, positions, discTest);
        }
    }

    CanvasHaloCoverage coverage(area, radius, {positions, discTest}, centres.size());
    for (std::size_t k = 0; k < centres.size(); ++k)
        coverage.add(k, centres[k].x(), centres[k].y());
    std::vector<std::uint32_t> found(expected.size(), 0);
    std::mutex guard;
    coverage.settle(4, [&](int row, int first, int last) {
        const std::lock_guard lock(guard);
        for (int column = first; column <= last; ++column)
            found[index(column, row)] = coverage.fullMask();
    });
    std::size_t worked = 0;
    for (std::size_t k = 0; k < centres.size(); ++k) {
        if (!coverage.mayCoverUnsettled(k))
            continue;
        ++worked;
        coverage.addSamples(centres[k].x(), centres[k].y());
    }
    coverage.forEachRimPixel([&](int column, int row, std::uint32_t mask) { found[index(column, row)] = mask; });
    for (int row = area.top(); row <= area.bottom(); ++row) {
        for (int column = area.left(); column <= area.right(); ++column) {
            const std::size_t at = index(column, row);
            if (found[at] != expected[at])
                QFAIL(qPrintable(QStringLiteral("(%1, %2) in samples %3, not %4")
                                     .arg(column)
                                     .arg(row)
                                     .arg(found[at])
                                     .arg(expected[at])));
        }
    }
    QVERIFY2(worked * 4 < centres.size(), qPrintable(QStringLiteral("%1 of %2").arg(worked).arg(centres.size())));
    QVERIFY(!coverage.mayCoverUnsettled(notANumber));
    QVERIFY(!coverage.mayCoverUnsettled(centres.size())); // never added
}

ORVANE_TEST_GUILESS_MAIN(TestCanvasHaloMask)
#include "tst_canvashalomask.moc"
