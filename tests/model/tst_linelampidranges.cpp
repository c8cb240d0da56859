// Lamp id ranges per line: each copy of the lines, written or not, gets the ranges of its own lamps.
#include "model/LineLampIdRanges.h"

#include "support/DocumentBuilders.h"

#include <QtTest>

#include <algorithm>
#include <functional>
#include <limits>

using namespace orvane;
using namespace orvane::testing;

constexpr std::uint64_t MaxU64 = std::numeric_limits<std::uint64_t>::max();

using LineEdit = std::function<void(LightGraphList&)>;
Q_DECLARE_METATYPE(LineEdit)

namespace {

// The ranges read from every lamp, with no memo involved.
std::vector<std::pair<std::uint64_t, std::uint64_t>> readRanges(const LightGraphList& lines)
{
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
    for (const LightGraph& line : lines) {
        LineLampIdRange range;
        for (const LightPoint& point : line.points) {
            range.lowest = std::min(range.lowest, point.lampId);
            range.highest = std::max(range.highest, point.lampId);
        }
        ranges.emplace_back(range.lowest, range.highest);
    }
    return ranges;
}

std::vector<std::pair<std::uint64_t, std::uint64_t>> asPairs(const std::vector<LineLampIdRange>& ranges)
{
    std::vector<std::pair<std::uint64_t, std::uint64_t>> pairs;
    for (const LineLampIdRange& range : ranges)
        pairs.emplace_back(range.lowest, range.highest);
    return pairs;
}

} // namespace

class TestLineLampIdRanges : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void rangesFollowEveryCopy_data()
    {
        QTest::addColumn<LineEdit>("edit");
        QTest::newRow("lamp id raised") << LineEdit([](LightGraphList& l) { l[1].points[0].lampId = 500; });
        QTest::newRow("lamp id cleared") << LineEdit([](LightGraphList& l) { l[0].points[2].lampId = 0; });
        QTest::newRow("lamp added") << LineEdit([](LightGraphList& l) { l[2].points.push_back(lamp(9, 2)); });
        QTest::newRow("line emptied") << LineEdit([](LightGraphList& l) { l[1].points.clear(); });
        QTest::newRow("line appended") << LineEdit([](LightGraphList& l) { l.push_back(numberedLine(4, 2, 40)); });
        QTest::newRow("first line removed") << LineEdit([](LightGraphList& l) { l.erase(l.begin()); });
        QTest::newRow("lines swapped") << LineEdit([](LightGraphList& l) {
            LightGraphList swapped;
            swapped.push_back(l[2]);
            swapped.push_back(l[1]);
            swapped.push_back(l[0]);
            l = swapped;
        });
    }

    void rangesFollowEveryCopy()
    {
        QFETCH(LineEdit, edit);
        // Large enough for the lines to be remembered between the calls.
        const LightGraphList base{numberedLine(1, 3, 1), numberedLine(2, 2, 11), numberedLine(3, 60000, 21)};
        QCOMPARE(asPairs(lineLampIdRanges(base)), readRanges(base));

        LightGraphList edited = base;
        edit(edited);
        QCOMPARE(asPairs(lineLampIdRanges(edited)), readRanges(edited));
        QCOMPARE(asPairs(lineLampIdRanges(base)), readRanges(base));
    }

    void mayHoldAny_data()
    {
        QTest::addColumn<quint64>("lowest");
        QTest::addColumn<quint64>("highest");
        QTest::addColumn<QList<quint64>>("ids");
        QTest::addColumn<bool>("expected");
        QTest::newRow("no ids") << quint64(1) << quint64(9) << QList<quint64>{} << false;
        QTest::newRow("id at the low end") << quint64(5) << quint64(9) << QList<quint64>{1, 5} << true;
        QTest::newRow("id at the high end") << quint64(5) << quint64(9) << QList<quint64>{9, 20} << true;
        QTest::newRow("ids on both sides") << quint64(5) << quint64(9) << QList<quint64>{4, 10} << false;
        QTest::newRow("empty line") << quint64(MaxU64) << quint64(0) << QList<quint64>{0, 1, MaxU64} << false;
        QTest::newRow("lamp without id") << quint64(0) << quint64(3) << QList<quint64>{0} << true;
    }

    void mayHoldAny()
    {
        QFETCH(quint64, lowest);
        QFETCH(quint64, highest);
        QFETCH(QList<quint64>, ids);
        QFETCH(bool, expected);
        const std::vector<std::uint64_t> sorted(ids.begin(), ids.end());
        const LineLampIdRange range{lowest, highest};
        QCOMPARE(range.mayHoldAny(sorted), expected);
    }
};

ORVANE_TEST_GUILESS_MAIN(TestLineLampIdRanges)
#include "tst_linelampidranges.moc"
