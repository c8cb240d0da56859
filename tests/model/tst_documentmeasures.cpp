// What is remembered of a document's lines and shared blocks: it names the lines by their stamps and
// the blocks by themselves and never holds one, so no write copies a line or a block because of it,
// and replacing the project lets go of everything.
#include "model/AnimationCanvasMapping.h"
#include "model/BlockMeasureMemo.h"
#include "model/DocumentMeasures.h"
#include "model/LineLampIdRanges.h"
#include "model/LineMeasures.h"
#include "model/ProjectDocument.h"
#include "support/DocumentBuilders.h"

#include <QtTest>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

using namespace orvane;
using namespace orvane::testing;

namespace {

constexpr std::uint64_t PerLine = 30000; // two lines of it are enough lamps to be remembered

ProjectDocument largeDocument()
{
    return documentWithLines({numberedLine(1, PerLine, 1), numberedLine(2, PerLine, PerLine + 1)});
}

// An effect captured from a composition on the document's present layout.
void capture(ProjectDocument& document)
{
    AnimationComposition composition;
    composition.id = "comp";
    composition.name = "Comp";
    document.mutableAnimationAuthoring().compositions = {composition};
    AnimationCaptureSource source;
    source.compositionId = "comp";
    source.revision = composition.revision;
    source.mappingSignature = computeAnimationCanvasMapping(document).signature;
    EffectRecord effect;
    effect.id = 1;
    effect.animationSource = source;
    document.effects = {effect};
}

using Question = std::function<void(const ProjectDocument&)>;

// A change of a list of lines.
struct MemoEdit {
    std::function<void(LightGraphList&)> apply;
};

// A change of a document's background points or controller list.
struct BlockEdit {
    std::function<void(ProjectDocument&)> apply;
};

// Counts the blocks a memo measures.
struct CountingBlockMeasure {
    int* count;
    template<typename Block>
    std::uint64_t operator()(const Block& block) const
    {
        ++*count;
        return block.size();
    }
};

// Counts the lines a memo measures.
struct CountingMeasure {
    std::atomic<int>* count;
    std::size_t operator()(const LightGraph& line) const
    {
        count->fetch_add(1);
        return line.points.size();
    }
};

} // namespace

Q_DECLARE_METATYPE(Question)
Q_DECLARE_METATYPE(MemoEdit)
Q_DECLARE_METATYPE(BlockEdit)

class TestDocumentMeasures : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Every question that remembers what it measured of the lines.
    void measuresHoldNoLine_data()
    {
        QTest::addColumn<Question>("ask");
        QTest::newRow("lamp id ranges") << Question([](const ProjectDocument& d) { lineLampIdRanges(d); });
        QTest::newRow("lamp ids assigned") << Question([](const ProjectDocument& d) {
            ProjectDocument copy = d;
            copy.assignPersistentLampIds();
        });
        QTest::newRow("canvas geometry") << Question(
            [](const ProjectDocument& d) { computeAnimationCanvasGeometry(d); });
        QTest::newRow("canvas signature")
            << Question([](const ProjectDocument& d) { computeAnimationCanvasMapping(d); });
        QTest::newRow("capture status") << Question(
            [](const ProjectDocument& d) { animationCaptureStatus(d, d.effects.front(), true); });
    }

    void measuresHoldNoLine()
    {
        QFETCH(Question, ask);
        ProjectDocument document = largeDocument();
        capture(document);
        ask(document);
        // Nothing but the document holds its lines...
        for (std::size_t i = 0; i < document.graphs->size(); ++i)
            QCOMPARE(document.graphs->lineUseCount(i), 1L);
        // ...so a write changes the line in place instead of copying it.
        const void* written = document.graphs->lineIdentity(1);
        document.mutableGraph(1).points[0].x += 0.5;
        QCOMPARE(document.graphs->lineIdentity(1), written);
        ask(document);

        // Replacing the project lets go of its lines and of all that was measured of them.
        const LightGraphList lines = *document.graphs;
        const std::weak_ptr<DocumentMeasures> measures = document.measures;
        document = largeDocument();
        capture(document);
        ask(document);
        QVERIFY(measures.expired());
        for (std::size_t i = 0; i < lines.size(); ++i)
            QCOMPARE(lines.lineUseCount(i), 1L);
    }

    // Lamps without ids get theirs in the lines that hold them, as an import's drawing does.
    void idsAreAssignedInPlace()
    {
        ProjectDocument document = documentWithLines({numberedLine(1, PerLine, 0), numberedLine(2, PerLine, 0)});
        for (LightGraph& line : document.mutableGraphs()) {
            for (LightPoint& point : line.points)
                point.lampId = 0;
        }
        const void* first = document.graphs->lineIdentity(0);
        const void* second = document.graphs->lineIdentity(1);
        document.assignPersistentLampIds();
        QCOMPARE(document.graphs->lineIdentity(0), first);
        QCOMPARE(document.graphs->lineIdentity(1), second);
        QCOMPARE(document.graphs->back().points.back().lampId, 2 * PerLine);
        QCOMPARE(document.graphs->lineUseCount(0), 1L);
    }

    // A remembered list is measured again only where its lines changed: by a copy's write, a
    // write in place, or lines added; a list of few lamps a line is not remembered at all.
    void onlyChangedLinesAreMeasured_data()
    {
        using Edit = MemoEdit;
        QTest::addColumn<Edit>("edit");
        QTest::addColumn<bool>("inPlace");
        QTest::addColumn<int>("measured");
        for (const bool inPlace : {false, true}) {
            const char* how = inPlace ? "in place" : "in a copy";
            QTest::addRow("nothing, %s", how) << Edit{[](LightGraphList&) {}} << inPlace << 0;
            QTest::addRow("a lamp moved, %s", how)
                << Edit{[](LightGraphList& l) { l[1].points[3].x = 9; }} << inPlace << 1;
            QTest::addRow("read through write access, %s", how)
                << Edit{[](LightGraphList& l) { QVERIFY(!l[2].points.empty()); }} << inPlace << 1;
            QTest::addRow("a line appended, %s", how)
                << Edit{[](LightGraphList& l) { l.push_back(numberedLine(4, 100, 90000)); }} << inPlace << 1;
            QTest::addRow("the first line removed, %s", how)
                << Edit{[](LightGraphList& l) { l.erase(l.begin()); }} << inPlace << 2;
        }
    }

    void onlyChangedLinesAreMeasured()
    {
        QFETCH(MemoEdit, edit);
        QFETCH(bool, inPlace);
        QFETCH(int, measured);
        rememberLineMeasures(true);
        LineMeasureMemo<std::size_t> memo;
        std::atomic<int> count{0};
        LightGraphList base{numberedLine(1, 20000, 1), numberedLine(2, 20000, 20001), numberedLine(3, 20000, 40001)};
        QCOMPARE(memo.values(base, CountingMeasure{&count}), (std::vector<std::size_t>{20000, 20000, 20000}));
        QCOMPARE(count.load(), 3);
        QCOMPARE(memo.size(), std::size_t(3));

        LightGraphList copy = base;
        LightGraphList& edited = inPlace ? base : copy;
        if (inPlace)
            copy = LightGraphList(); // the list alone holds its lines: written in place
        count = 0;
        edit.apply(edited);
        const std::vector<std::size_t> values = memo.values(edited, CountingMeasure{&count});
        QCOMPARE(count.load(), measured);
        QCOMPARE(values.size(), edited.size());
        for (std::size_t i = 0; i < edited.size(); ++i)
            QCOMPARE(values[i], edited[i].points.size());
    }

    void smallListsAreNotRemembered_data()
    {
        QTest::addColumn<int>("lines");
        QTest::addColumn<int>("lampsPerLine");
        QTest::addColumn<bool>("remembered");
        QTest::newRow("few lamps") << 3 << 1000 << false;
        QTest::newRow("many lamps in long lines") << 3 << 20000 << true;
        QTest::newRow("many lamps, few in each line") << 20000 << 3 << false;
    }

    void smallListsAreNotRemembered()
    {
        QFETCH(int, lines);
        QFETCH(int, lampsPerLine);
        QFETCH(bool, remembered);
        rememberLineMeasures(true);
        LightGraphList list;
        for (int i = 0; i < lines; ++i)
            list.push_back(numberedLine(i + 1, std::uint64_t(lampsPerLine), std::uint64_t(i * lampsPerLine + 1)));
        LineMeasureMemo<std::size_t> memo;
        std::atomic<int> count{0};
        memo.values(list, CountingMeasure{&count});
        QCOMPARE(memo.size(), remembered ? list.size() : std::size_t(0));
        memo.values(list, CountingMeasure{&count});
        QCOMPARE(count.load(), remembered ? lines : 2 * lines);
        // Turned off for a comparison, nothing is remembered.
        rememberLineMeasures(false);
        memo.values(list, CountingMeasure{&count});
        QCOMPARE(memo.size(), std::size_t(0));
        rememberLineMeasures(true);
    }

    // What is remembered of the background points and the controller list follows their blocks: an
    // edit that leaves a block shared measures it no more, a copy written gets a count of its own
    // while the version it came from keeps its count (an undo finds it), and a block written in
    // place (its sole holder's) is measured again.
    void blockMeasuresFollowTheBlocks_data()
    {
        QTest::addColumn<BlockEdit>("edit");
        QTest::addColumn<bool>("inPlace");
        QTest::addColumn<int>("backgroundMeasured");
        QTest::addColumn<int>("controllersMeasured");
        for (const bool inPlace : {false, true}) {
            const char* how = inPlace ? "in place" : "in a copy";
            QTest::addRow("nothing, %s", how) << BlockEdit{[](ProjectDocument&) {}} << inPlace << 0 << 0;
            QTest::addRow("a line edited, %s", how)
                << BlockEdit{[](ProjectDocument& d) { d.mutableGraph(0).points[0].x += 1; }} << inPlace << 0 << 0;
            QTest::addRow("a background point added, %s", how)
                << BlockEdit{[](ProjectDocument& d) { d.mutableBackgroundPoints().push_back(lamp(90, 0)); }} << inPlace
                << 1 << 0;
            QTest::addRow("background read through write access, %s", how)
                << BlockEdit{[](ProjectDocument& d) { QVERIFY(!d.mutableBackgroundPoints().empty()); }} << inPlace << 1
                << 0;
            QTest::addRow("a controller added, %s", how)
                << BlockEdit{[](ProjectDocument& d) { d.mutableControllers().push_back(ControllerRecord{}); }}
                << inPlace << 0 << 1;
            QTest::addRow("a controller removed, %s", how)
                << BlockEdit{[](ProjectDocument& d) { d.mutableControllers().pop_back(); }} << inPlace << 0 << 1;
            QTest::addRow("both replaced whole, %s", how) << BlockEdit{[](ProjectDocument& d) {
                d.backgroundPoints = std::make_shared<std::vector<LightPoint>>(*d.backgroundPoints);
                d.controllers = std::make_shared<std::vector<ControllerRecord>>(*d.controllers);
            }} << inPlace << 1 << 1;
        }
    }

    void blockMeasuresFollowTheBlocks()
    {
        QFETCH(BlockEdit, edit);
        QFETCH(bool, inPlace);
        QFETCH(int, backgroundMeasured);
        QFETCH(int, controllersMeasured);
        ProjectDocument base = documentWithLines({numberedLine(1, 3, 1)});
        base.mutableBackgroundPoints() = {lamp(80, 0), lamp(81, 0)};
        base.mutableControllers() = {ControllerRecord{}, ControllerRecord{}, ControllerRecord{}};
        int background = 0;
        int controllers = 0;
        const auto ask = [&](const ProjectDocument& d) {
            return std::pair(measuredBlock(d, &DocumentMeasures::backgroundTextBytes, d.backgroundPoints,
                                           CountingBlockMeasure{&background}),
                             measuredBlock(d, &DocumentMeasures::controllerTextBytes, d.controllers,
                                           CountingBlockMeasure{&controllers}));
        };
        QCOMPARE(ask(base), std::pair(std::uint64_t(2), std::uint64_t(3)));
        QCOMPARE(ask(base), std::pair(std::uint64_t(2), std::uint64_t(3)));
        QCOMPARE(background, 1);
        QCOMPARE(controllers, 1);
        // The memo holds neither block: the document alone does.
        QCOMPARE(base.backgroundPoints.use_count(), 1L);
        QCOMPARE(base.controllers.use_count(), 1L);

        std::optional<ProjectDocument> kept;
        if (!inPlace)
            kept = base;
        ProjectDocument& edited = base;
        background = controllers = 0;
        edit.apply(edited);
        QCOMPARE(ask(edited),
                 std::pair(std::uint64_t(edited.backgroundPoints->size()), std::uint64_t(edited.controllers->size())));
        QCOMPARE(background, backgroundMeasured);
        QCOMPARE(controllers, controllersMeasured);
        if (kept) {
            // The version the copy came from, as an undo brings it back: counted before.
            background = controllers = 0;
            QCOMPARE(ask(*kept), std::pair(std::uint64_t(2), std::uint64_t(3)));
            QCOMPARE(background + controllers, 0);
        }
    }

    // A block is known by itself, not by where it lies: another block at the address of one that
    // was measured (as one made where a freed one lay would be) is measured on its own.
    void blockMeasuresKnowTheBlockNotItsAddress()
    {
        BlockMeasureMemo<std::uint64_t> memo;
        int count = 0;
        auto measured = std::make_shared<const std::vector<LightPoint>>(3);
        QCOMPARE(memo.value(measured, CountingBlockMeasure{&count}), std::uint64_t(3));
        const std::shared_ptr<const std::vector<LightPoint>> sameAddress(std::make_shared<int>(0), measured.get());
        QCOMPARE(memo.value(sameAddress, [](const std::vector<LightPoint>&) { return std::uint64_t(7); }),
                 std::uint64_t(7));
        QCOMPARE(memo.value(measured, CountingBlockMeasure{&count}), std::uint64_t(3));
        QCOMPARE(count, 1);
        QCOMPARE(memo.size(), std::size_t(2));

        // Blocks gone are let go of when the next value is learnt.
        measured.reset();
        const auto other = std::make_shared<const std::vector<LightPoint>>(1);
        QCOMPARE(memo.value(other, CountingBlockMeasure{&count}), std::uint64_t(1));
        QCOMPARE(memo.size(), std::size_t(2));
    }
};

ORVANE_TEST_GUILESS_MAIN(TestDocumentMeasures)
#include "tst_documentmeasures.moc"
