// Lamp id ranges per line: each copy of a document, written or not, gets the ranges of its own lamps.
#include "model/LineLampIdRanges.h"
#include "model/ProjectDocument.h"

#include "support/DocumentBuilders.h"

#include <QtTest>

#include <algorithm>
#include <functional>
#include <limits>

using namespace orvane;
using namespace orvane::testing;

// Used as the lowest id of an empty range: with a highest id of 0, no id can lie between the two.
constexpr std::uint64_t MaxU64 = std::numeric_limits<std::uint64_t>::max();

using LineEdit = std::function<void(LightGraphList&)>;
// Needed to store an edit in a test data column and fetch it again with QFETCH.
Q_DECLARE_METATYPE(LineEdit)

namespace {

// The ranges read from every lamp, with no memo involved.
std::vector<std::pair<std::uint64_t, std::uint64_t>> readRanges(const LightGraphList& lines)
{
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
    for (const LightGraph& line : lines) {
        // Starts from the default range and takes in each lamp id, so a line without lamps reports
        // the default values. An id of 0 is not skipped: a lamp without an id pulls the lowest
        // value down to 0.
        LineLampIdRange range;
        for (const LightPoint& point : line.points) {
            range.lowest = std::min(range.lowest, point.lampId);
            range.highest = std::max(range.highest, point.lampId);
        }
        ranges.emplace_back(range.lowest, range.highest);
    }
    return ranges;
}

// Brings the result of lineLampIdRanges into the form readRanges returns, so that QCOMPARE can
// compare the two by value.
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
    // "in place" rows write a document that alone owns its lines after its ranges were asked for;
    // the others write a copy that shares what was remembered of the lines with the original.
    void rangesFollowEveryCopy_data()
    {
        QTest::addColumn<LineEdit>("edit");
        QTest::addColumn<bool>("inPlace");
        for (const bool inPlace : {false, true}) {
            const char* how = inPlace ? "in place" : "in a copy";
            QTest::addRow("lamp id raised, %s", how)
                << LineEdit([](LightGraphList& l) { l[1].points[0].lampId = 500; }) << inPlace;
            QTest::addRow("lamp id cleared, %s", how)
                << LineEdit([](LightGraphList& l) { l[0].points[2].lampId = 0; }) << inPlace;
            QTest::addRow("lamp added, %s", how)
                << LineEdit([](LightGraphList& l) { l[2].points.push_back(lamp(9, 2)); }) << inPlace;
            QTest::addRow("line emptied, %s", how)
                << LineEdit([](LightGraphList& l) { l[1].points.clear(); }) << inPlace;
            QTest::addRow("line appended, %s", how)
                << LineEdit([](LightGraphList& l) { l.push_back(numberedLine(4, 2, 40)); }) << inPlace;
            QTest::addRow("first line removed, %s", how)
                << LineEdit([](LightGraphList& l) { l.erase(l.begin()); }) << inPlace;
            QTest::addRow("lines swapped, %s", how) << LineEdit([](LightGraphList& l) {
                // The new order is built in a separate list first, since assigning within l would
                // overwrite lines still to be read. The ranges must follow their lines, so
                // 21..60020 comes first.
                LightGraphList swapped;
                swapped.push_back(l[2]);
                swapped.push_back(l[1]);
                swapped.push_back(l[0]);
                l = swapped;
            }) << inPlace;
        }
    }

    void rangesFollowEveryCopy()
    {
        QFETCH(LineEdit, edit);
        QFETCH(bool, inPlace);
        // Large enough for the ranges to be remembered between the calls.
        const ProjectDocument base =
            documentWithLines({numberedLine(1, 3, 1), numberedLine(2, 2, 11), numberedLine(3, 60000, 21)});
        QCOMPARE(asPairs(lineLampIdRanges(base)), readRanges(*base.graphs));
        QCOMPARE(asPairs(lineLampIdRanges(*base.graphs)), readRanges(*base.graphs));

        ProjectDocument edited = base;
        if (inPlace) {
            // Rebuilding the list from line values gives this document line objects of its own, so
            // the edit below can write them in place.
            edited.mutableGraphs() = std::vector<LightGraph>(base.graphs->begin(), base.graphs->end());
            // Asked before the edit on purpose: without it there would be nothing remembered that
            // the write could leave out of date.
            QCOMPARE(asPairs(lineLampIdRanges(edited)), readRanges(*edited.graphs));
        }
        edit(edited.mutableGraphs());
        QCOMPARE(asPairs(lineLampIdRanges(edited)), readRanges(*edited.graphs));
        // Asking for the original in between, and then for the edited copy again, shows that
        // neither answer replaces the other.
        QCOMPARE(asPairs(lineLampIdRanges(base)), readRanges(*base.graphs));
        QCOMPARE(asPairs(lineLampIdRanges(edited)), readRanges(*edited.graphs));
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
        // The ids 4 and 10 enclose the range 5..9 without touching it. Comparing only the smallest
        // and largest id with the range would wrongly report a match.
        QTest::newRow("ids on both sides") << quint64(5) << quint64(9) << QList<quint64>{4, 10} << false;
        // Lowest above highest means no lamps, so even ids equal to one of the two ends must not
        // match.
        QTest::newRow("empty line") << quint64(MaxU64) << quint64(0) << QList<quint64>{0, 1, MaxU64} << false;
        QTest::newRow("lamp without id") << quint64(0) << quint64(3) << QList<quint64>{0} << true;
    }

    void mayHoldAny()
    {
        QFETCH(quint64, lowest);
        QFETCH(quint64, highest);
        QFETCH(QList<quint64>, ids);
        QFETCH(bool, expected);
        // Nothing is sorted here: the rows list their ids in ascending order, and a new row should
        // do the same.
        const std::vector<std::uint64_t> sorted(ids.begin(), ids.end());
        const LineLampIdRange range{lowest, highest};
        QCOMPARE(range.mayHoldAny(sorted), expected);
    }
};

ORVANE_TEST_GUILESS_MAIN(TestLineLampIdRanges)
#include "tst_linelampidranges.moc"
