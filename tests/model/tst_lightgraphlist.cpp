// Lamp lines shared between document copies: an edit of one line copies that line only, and no
// edit through any path changes another copy.
#include "model/ProjectDocument.h"
#include "support/DocumentBuilders.h"

#include <QtTest>

#include <algorithm>
#include <functional>

using namespace orvane;
using namespace orvane::testing;

namespace {

// Three lines of four lamps, lamp ids 1..12.
ProjectDocument threeLines()
{
    // The arguments are line id, lamp count and first lamp id, giving 1 to 4, 5 to 8 and 9 to 12.
    // The next unused lamp id is therefore 13.
    return documentWithLines({numberedLine(1, 4, 1), numberedLine(2, 4, 5), numberedLine(3, 4, 9)});
}

// Keeps the list's order, so one comparison shows both which lines are left and where they stand.
std::vector<std::int32_t> lineIds(const LightGraphList& lines)
{
    std::vector<std::int32_t> ids;
    for (const LightGraph& line : lines)
        ids.push_back(line.id);
    return ids;
}

// Copies the line values out of the list. A snapshot taken before an edit therefore stays as it
// was, even if the edit wrongly wrote into a line that two documents share.
std::vector<LightGraph> valuesOf(const LightGraphList& lines)
{
    return std::vector<LightGraph>(lines.begin(), lines.end());
}

using ListEdit = std::function<void(ProjectDocument&)>;

} // namespace

// Lets an edit travel through a test data column and come back through QFETCH.
Q_DECLARE_METATYPE(ListEdit)

class TestLightGraphList : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Which lines a write reaches: those lines are copied, every other one stays the same object.
    void writesCopyOnlyTheLinesTheyReach_data()
    {
        QTest::addColumn<ListEdit>("edit");
        QTest::addColumn<QList<bool>>("copied");

        // mutableGraph takes a position and not a line id: 1 reaches the second line, whose id is
        // 2.
        QTest::newRow("one line") << ListEdit([](ProjectDocument& d) { d.mutableGraph(1).points[0].x = 50; })
                                  << QList<bool>{false, true, false};
        QTest::newRow("index of the list")
            << ListEdit([](ProjectDocument& d) { d.mutableGraphs()[2].name = "z"; }) << QList<bool>{false, false, true};
        // Binding the result to a const reference selects the reading access. Asking for the
        // writable list must not copy a line by itself.
        QTest::newRow("read through the list") << ListEdit([](ProjectDocument& d) {
            const LightGraphList& lines = d.mutableGraphs();
            // A failed QCOMPARE in here returns from the lambda only. The failure is still
            // recorded, but the calling test runs on.
            QCOMPARE(lines[0].points.size(), 4u);
        }) << QList<bool>{false, false, false};
        QTest::newRow("every line") << ListEdit([](ProjectDocument& d) {
            // The loop variable is a non-const reference, so each step asks for write access and
            // each line gets copied.
            for (LightGraph& line : d.mutableGraphs())
                line.name = "all";
        }) << QList<bool>{true, true, true};
        QTest::newRow("new lamp gets an id") << ListEdit([](ProjectDocument& d) {
            d.mutableGraph(2).points.push_back(lamp(5, 0));
            // Only the new lamp still needs an id and gets 13, one above the highest in use. The
            // first two lines must stay shared, so the call may not take write access to lines
            // whose lamps all have ids.
            d.assignPersistentLampIds();
            QCOMPARE(d.graphs->at(2).points.back().lampId, 13u);
        }) << QList<bool>{false, false, true};
    }

    void writesCopyOnlyTheLinesTheyReach()
    {
        QFETCH(ListEdit, edit);
        QFETCH(QList<bool>, copied);
        const ProjectDocument original = threeLines();
        // The snapshot has to be taken before the edit, or it would already contain a change that
        // leaked into the original.
        const std::vector<LightGraph> before = valuesOf(*original.graphs);
        ProjectDocument copy = original;
        edit(copy);
        QCOMPARE(valuesOf(*original.graphs), before);
        QCOMPARE(copy.graphs->size(), 3u);
        for (qsizetype i = 0; i < copied.size(); ++i) {
            const auto line = std::size_t(i);
            QCOMPARE(copy.graphs->sharesLine(line, *original.graphs, line), !copied[i]);
            // A line held by both lists counts 2. Once the copy has its own object, the original
            // is the only holder left and the count falls to 1.
            QCOMPARE(original.graphs->lineUseCount(line), copied[i] ? 1L : 2L);
        }
        // The other blocks are untouched by a line edit.
        QCOMPARE(copy.controllers.get(), original.controllers.get());
        QCOMPARE(copy.backgroundPoints.get(), original.backgroundPoints.get());
    }

    // Every change of the list itself leaves the copy it came from as it was and keeps the
    // untouched lines shared.
    void listChangesKeepOtherCopies_data()
    {
        QTest::addColumn<ListEdit>("edit");
        QTest::addColumn<std::vector<std::int32_t>>("ids");
        // Sorting and removing through writable positions may copy lines; the others must not.
        QTest::addColumn<bool>("keepsShared");

        QTest::newRow("append") << ListEdit(
                                       [](ProjectDocument& d) { d.mutableGraphs().push_back(numberedLine(4, 1, 20)); })
                                << std::vector<std::int32_t>{1, 2, 3, 4} << true;
        QTest::newRow("insert") << ListEdit([](ProjectDocument& d) {
            LightGraphList& lines = d.mutableGraphs();
            lines.insert(lines.begin() + 1, numberedLine(4, 1, 20));
        }) << std::vector<std::int32_t>{1, 4, 2, 3}
                                << true;
        QTest::newRow("insert range") << ListEdit([](ProjectDocument& d) {
            std::vector<LightGraph> added{numberedLine(4, 1, 20), numberedLine(5, 1, 21)};
            LightGraphList& lines = d.mutableGraphs();
            lines.insert(lines.end(), std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
        }) << std::vector<std::int32_t>{1, 2, 3, 4, 5}
                                      << true;
        QTest::newRow("erase") << ListEdit([](ProjectDocument& d) {
            LightGraphList& lines = d.mutableGraphs();
            lines.erase(lines.begin());
        }) << std::vector<std::int32_t>{2, 3}
                               << true;
        QTest::newRow("erase if") << ListEdit([](ProjectDocument& d) {
            // eraseIf returns how many lines it removed, here 1, and unlike the std::remove_if row
            // below it must keep the remaining lines shared.
            QCOMPARE(d.mutableGraphs().eraseIf([](const LightGraph& line) { return line.id == 2; }), 1u);
        }) << std::vector<std::int32_t>{1, 3}
                                  << true;
        QTest::newRow("sort") << ListEdit([](ProjectDocument& d) {
            LightGraphList& lines = d.mutableGraphs();
            // std::sort moves whole lines through writable positions, which counts as write
            // access. That is why this row does not ask for shared lines afterwards.
            std::sort(lines.begin(), lines.end(), [](const LightGraph& a, const LightGraph& b) { return a.id > b.id; });
        }) << std::vector<std::int32_t>{3, 2, 1}
                              << false;
        QTest::newRow("remove if") << ListEdit([](ProjectDocument& d) {
            LightGraphList& lines = d.mutableGraphs();
            lines.erase(std::remove_if(lines.begin(), lines.end(), [](const LightGraph& l) { return l.id == 1; }),
                        lines.end());
        }) << std::vector<std::int32_t>{2, 3}
                                   << false;
        QTest::newRow("replace") << ListEdit([](ProjectDocument& d) { d.mutableGraphs() = {numberedLine(7, 1, 30)}; })
                                 << std::vector<std::int32_t>{7} << true;
        QTest::newRow("clear") << ListEdit([](ProjectDocument& d) { d.mutableGraphs().clear(); })
                               << std::vector<std::int32_t>{} << true;
    }

    void listChangesKeepOtherCopies()
    {
        QFETCH(ListEdit, edit);
        QFETCH(std::vector<std::int32_t>, ids);
        QFETCH(bool, keepsShared);
        const ProjectDocument original = threeLines();
        const std::vector<LightGraph> before = valuesOf(*original.graphs);
        ProjectDocument copy = original;
        edit(copy);
        QCOMPARE(valuesOf(*original.graphs), before);
        QCOMPARE(lineIds(*copy.graphs), ids);
        // The added lines use line ids and lamp ids that the three original lines do not have, so
        // a valid document is expected after each edit.
        QVERIFY(copy.validate().empty());
        if (!keepsShared)
            return;
        // Every line the copy kept is the original's object.
        for (std::size_t i = 0; i < copy.graphs->size(); ++i) {
            for (std::size_t j = 0; j < original.graphs->size(); ++j) {
                if ((*copy.graphs)[i].id == (*original.graphs)[j].id)
                    QVERIFY(copy.graphs->sharesLine(i, *original.graphs, j));
            }
        }
    }

    // With one holder there is nobody to protect, so repeated write access must hand out the same
    // object that was there before the first write.
    void soleHolderWritesInPlace()
    {
        ProjectDocument document = threeLines();
        const void* identity = document.graphs->lineIdentity(1);
        LightGraph* first = &document.mutableGraph(1);
        LightGraph* second = &document.mutableGraph(1);
        QCOMPARE(first, second);
        QCOMPARE(static_cast<const void*>(first), identity);
        QCOMPARE(document.graphs->lineUseCount(1), 1L);
        // Positions run from 0 to 2, so 3 is the first one out of range and must throw.
        QVERIFY_THROWS_EXCEPTION(std::out_of_range, document.mutableGraph(3));
    }

    // A stamp names one unwritten line object: copies of the list share it, every write access
    // (copying or in place) gives the line a new one, and reading keeps it.
    void stampsNameLineContents()
    {
        ProjectDocument document = threeLines();
        // This reference serves only the checks before the document is copied. The write further
        // down may put another list behind document.graphs, so the later checks ask
        // document.graphs anew.
        const LightGraphList& lines = *document.graphs;
        const std::uint64_t first = lines.lineStamp(0);
        // Zero is never expected as the stamp of a line.
        QVERIFY(first != 0);
        QVERIFY(lines.lineStamp(1) != first && lines.lineStamp(2) != lines.lineStamp(1));

        const ProjectDocument copy = document;
        QCOMPARE(copy.graphs->lineStamp(0), first);
        QCOMPARE(copy.graphs->at(0).points.size(), 4u);
        QCOMPARE(copy.graphs->lineStamp(0), first);

        document.mutableGraph(0).points[0].x = 3; // shared: copied
        const std::uint64_t copied = document.graphs->lineStamp(0);
        QVERIFY(copied != first);
        QCOMPARE(copy.graphs->lineStamp(0), first);
        // The write above gave this document its own line, so nothing is copied now. The stamp
        // must change all the same, or a value remembered under it would describe the old content.
        document.mutableGraph(0).points[0].x = 4; // sole holder: in place
        QVERIFY(document.graphs->lineStamp(0) != copied);
        QVERIFY(document.graphs->lineStamp(0) != first);

        LightGraphList rebuilt(std::vector<LightGraph>(copy.graphs->begin(), copy.graphs->end()));
        QVERIFY(rebuilt.lineStamp(0) != first); // equal content, another object
    }

    void equalityComparesContent()
    {
        const ProjectDocument a = threeLines();
        // Built separately and not copied from a, so the two share no line object and equality can
        // only come from the content.
        const ProjectDocument b = threeLines();
        QVERIFY(*a.graphs == *b.graphs);
        ProjectDocument c = a;
        // c still shares the other two lines with a, and one changed coordinate in the first line
        // must be enough to make the lists differ.
        c.mutableGraph(0).points[0].y = 1;
        QVERIFY(!(*a.graphs == *c.graphs));
        QVERIFY(!(*a.graphs == LightGraphList{}));
    }
};

ORVANE_TEST_GUILESS_MAIN(TestLightGraphList)
#include "tst_lightgraphlist.moc"
