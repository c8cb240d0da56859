// The overview page's charts: arc spans of the ring, columns of the week bars, and what they paint.
#include "cloud/workspace/DashboardRing.h"
#include "cloud/workspace/DashboardWeekBars.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

using namespace orvane;
using namespace orvane::dashboard;

// Checks the arithmetic and the painting of two charts separately. Geometry is compared as numbers
// from ringArcs() and weekBarColumns(), which need no widget; painting is then checked by grabbing
// a Ring or WeekBars and sampling a few pixels whose position follows from that geometry. The
// metatype declaration lets a list of arcs travel through a QtTest data column. A change to a
// chart's proportions therefore has to be carried into both the expected rectangles and the
// sampled pixels.
Q_DECLARE_METATYPE(QList<RingArc>)

namespace {

// Dates run on from 2026-12-08 without gaps, so the entry at index 1 is the 9th, which the date
// text check relies on.
QJsonArray week(const QList<qint64>& counts)
{
    QJsonArray days;
    QDate date(2026, 12, 8);
    for (const qint64 count : counts) {
        days.append(
            QJsonObject{{QStringLiteral("date"), date.toString(Qt::ISODate)}, {QStringLiteral("count"), count}});
        date = date.addDays(1);
    }
    return days;
}

// The attribute has to be set before show(), so that the widget is polished and laid out without a
// window appearing. The sampled coordinates are widget coordinates and match image pixels at a
// device pixel ratio of 1.
QImage grabbed(QWidget& widget)
{
    widget.setAttribute(Qt::WA_DontShowOnScreen);
    widget.show();
    return widget.grab().toImage();
}

} // namespace

class TestDashboardCharts : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Angles are in sixteenths of a degree, as QPainter takes them: 1440 is 90 degrees, twelve
    // o'clock, and a negative span runs clockwise. An arc starts where the one before it ended, so
    // after a quarter the next start is 1440 - 1440 = 0, three o'clock.
    void ringArcsFollowClockwiseFromTwelve_data()
    {
        QTest::addColumn<QList<double>>("fractions");
        QTest::addColumn<QList<RingArc>>("arcs");
        QTest::newRow("none") << QList<double>{} << QList<RingArc>{};
        QTest::newRow("quarter then half") << QList<double>{0.25, 0.5} << QList<RingArc>{{1440, -1440}, {0, -2880}};
        QTest::newRow("negative has no span") << QList<double>{-0.1, 0.25} << QList<RingArc>{{1440, 0}, {1440, -1440}};
        QTest::newRow("above one is a full circle") << QList<double>{1.3} << QList<RingArc>{{1440, -5760}};
        QTest::newRow("exactly one") << QList<double>{1.0} << QList<RingArc>{{1440, -5760}};
        // Out of 5760 units, 0.0001 gives 0.576 and becomes 0, while 0.9999 gives 5759.424 and
        // becomes 5759. The second arc still starts at 1440, so the dropped part of a span does
        // not shift what follows.
        QTest::newRow("truncated toward zero")
            << QList<double>{0.0001, 0.9999} << QList<RingArc>{{1440, 0}, {1440, -5759}};
        QTest::newRow("not a number") << QList<double>{std::nan("")} << QList<RingArc>{{1440, 0}};
    }

    void ringArcsFollowClockwiseFromTwelve()
    {
        QFETCH(QList<double>, fractions);
        QFETCH(QList<RingArc>, arcs);
        QCOMPARE(ringArcs(fractions), arcs);
    }

    // Two fractions but one colour: the second arc has to fall back to the track colour instead of
    // reading past the colour list. At 45 degrees the offset is 61.5 * 0.707 = 43.5, which puts
    // the samples at 72.5 ± 43.5, that is 29 and 116.
    void ringTakesItsSizeNameAndPaintsArcsInTheirColours()
    {
        const QColor track(QStringLiteral("#d5deea"));
        Ring ring({0.25, 0.25}, {QColor(Qt::red)}, QStringLiteral("25.0%"), QStringLiteral("配额使用率"), track,
                  QColor(Qt::black), nullptr);
        QCOMPARE(ring.objectName(), QStringLiteral("CloudChart"));
        QCOMPARE(ring.size(), QSize(145, 145));
        QCOMPARE(ring.accessibleName(), QStringLiteral("25.0% 配额使用率"));

        const QImage image = grabbed(ring);
        // The stroke's middle runs on the circle of radius 61.5 round (72.5, 72.5).
        QCOMPARE(image.pixelColor(116, 29), QColor(Qt::red)); // half past one: the first arc
        QCOMPARE(image.pixelColor(116, 116), track);          // half past four: the second arc has no colour
        QCOMPARE(image.pixelColor(29, 29), track);            // half past ten: only the track
        QVERIFY(image.pixelColor(72, 72) != track);           // the middle stays open
    }

    void weekBarsScaleAgainstTheLargestCount()
    {
        const QList<WeekBarColumn> columns = weekBarColumns(week({1, 4}), 200, 250);
        QCOMPARE(columns.size(), 2);
        // Slots of 100, bars of min(55, 32), an area of 200 below the counts.
        QCOMPARE(columns.at(0).track, QRectF(34, 24, 32, 200));
        QCOMPARE(columns.at(1).track, QRectF(134, 24, 32, 200));
        // The largest count, 4, fills the area of 200, so a count of 1 gets 50. Bars stand on the
        // common bottom edge 24 + 200 = 224, hence the top at 174.
        QCOMPARE(columns.at(0).bar, QRectF(34, 174, 32, 50));
        QCOMPARE(columns.at(1).bar, QRectF(134, 24, 32, 200));
        QCOMPARE(columns.at(1).countBox, QRectF(100, 0, 100, 22));
        QCOMPARE(columns.at(1).dateBox, QRectF(100, 227, 100, 23));
        QCOMPARE(columns.at(0).countText, QStringLiteral("1"));
        QCOMPARE(columns.at(1).dateText, QStringLiteral("12/09"));
    }

    void weekBarsEdgeCases_data()
    {
        QTest::addColumn<QJsonArray>("days");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<qreal>("barWidth");
        QTest::addColumn<qreal>("area");
        QTest::addColumn<bool>("valueBars");
        // The boxes above and below take 50 of the height, leaving an area of 0. The bar keeps its
        // width of 32, and a QRectF with a width is not null, so valueBars stays true.
        QTest::newRow("height 50: no bar area") << week({3, 5}) << 200 << 50 << 32.0 << 0.0 << true;
        QTest::newRow("all zero: no value bars") << week({0, 0, 0}) << 300 << 165 << 32.0 << 115.0 << false;
        // Seven slots of 140 / 7 = 20 give bars of 0.55 * 20 = 11, below the cap of 32.
        QTest::newRow("narrow slots") << week({1, 2, 3, 4, 5, 6, 7}) << 140 << 165 << 11.0 << 115.0 << true;
        QTest::newRow("negative count") << week({-3}) << 100 << 165 << 32.0 << 115.0 << false;
    }

    void weekBarsEdgeCases()
    {
        QFETCH(QJsonArray, days);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(qreal, barWidth);
        QFETCH(qreal, area);
        QFETCH(bool, valueBars);
        const QList<WeekBarColumn> columns = weekBarColumns(days, width, height);
        QCOMPARE(columns.size(), days.size());
        for (const WeekBarColumn& column : columns) {
            QCOMPARE(column.track.width(), barWidth);
            QCOMPARE(column.track.height(), area);
            QCOMPARE(column.bar.isNull(), !valueBars);
            QVERIFY(column.bar.height() <= area);
        }
        // The text shows the count as received: -3 stays "-3" although it has no bar.
        QCOMPARE(columns.first().countText, QString::number(days.first()[QStringLiteral("count")].toInteger()));
    }

    // 2024 is a leap year, so the 29th parses and the 30th does not. A bad date costs the column
    // its text, not its place, which keeps columns and days aligned by index.
    void weekBarsLeaveAnUnparsableDateEmpty()
    {
        QJsonArray days{
            QJsonObject{{QStringLiteral("date"), QStringLiteral("2024-02-30")}, {QStringLiteral("count"), 1}},
            QJsonObject{{QStringLiteral("date"), QStringLiteral("2024-02-29")}, {QStringLiteral("count"), 1}}};
        const QList<WeekBarColumn> columns = weekBarColumns(days, 100, 165);
        QCOMPARE(columns.at(0).dateText, QString());
        QCOMPARE(columns.at(1).dateText, QStringLiteral("02/29"));
        QVERIFY(weekBarColumns({}, 100, 165).isEmpty());
    }

    void weekBarsPaintValueAndTrackBars()
    {
        const QColor bar(Qt::blue);
        const QColor track(Qt::lightGray);
        WeekBars bars(week({1, 4}), bar, track, QColor(Qt::black), nullptr);
        // Same counts and size as in the scaling test, so its rectangles apply: x 50 and 150 are
        // the bar centres, and the short bar covers y 174 to 224.
        bars.resize(200, 250);
        const QImage image = grabbed(bars);
        QCOMPARE(image.pixelColor(50, 100), track); // above the short bar
        QCOMPARE(image.pixelColor(50, 200), bar);   // inside the short bar
        QCOMPARE(image.pixelColor(150, 100), bar);  // the tall bar fills the area
    }
};

ORVANE_TEST_MAIN(TestDashboardCharts)
#include "tst_dashboardcharts.moc"
