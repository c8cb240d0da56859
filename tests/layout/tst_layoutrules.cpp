// Shared rules of the layout edits: number checks, selections, identities, capacity and frame re-mapping.
#include "layout/LayoutRules.h"

#include "support/DocumentBuilders.h"
#include "LayoutTestFrames.h"
#include "model/ProjectDocument.h"

#include <QTest>

#include <cmath>
#include <limits>
#include <stdexcept>

using namespace orvane;
using namespace orvane::testing;

// Builds small documents in memory, runs the free layout functions on them and compares the result
// or the refusal text. Table-driven tests pair a row function with a check, and rows on both sides
// of a limit pin down where it lies. The remap tests depend on an order of calls: frames are made
// for the starting lines, the lamp ids are read in slot order, the lines change, and only then are
// the frames re-mapped from the old ids. Once the lines have changed, the document itself no
// longer tells which colour slot belonged to which lamp; some tests write the old ids by hand to
// reach odd cases.
Q_DECLARE_METATYPE(std::vector<std::uint64_t>)
Q_DECLARE_METATYPE(std::vector<orvane::LightPoint>)

namespace {

using Ids = std::vector<std::uint64_t>;

// Expected colour of a lamp that had no slot in the old layout. It is opaque black, with 255 as
// the fourth value, so a colour of all zeros would not compare equal.
const Color Black{0, 0, 0, 255, 0};

// Two lines (lamp ids 1, 2 and 3) and a background point with lamp id 4.
ProjectDocument twoLineDocument()
{
    ProjectDocument document;
    // Point id 1 occurs in both lines while the lamp ids differ throughout, so code that confuses
    // the two kinds of id gives a wrong result here.
    document.mutableGraphs() = {lampLine(1, {lamp(1, 1), lamp(2, 2)}), lampLine(2, {lamp(1, 3)})};
    document.mutableBackgroundPoints() = {lamp(5, 4)};
    return document;
}

} // namespace

// Qt Test calls a slot ending in _data first and then runs the slot of the same name once per row.
// The names in QFETCH must match those in addColumn, and the values streamed into a row must have
// the columns' types and order.
class TestLayoutRules : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void coordinateChecks_data();
    void coordinateChecks();
    void selectedLampIds_data();
    void selectedLampIds();
    void colorCapacity_data();
    void colorCapacity();
    void remapRefusesFramesBeyondColorCapacity_data();
    void remapRefusesFramesBeyondColorCapacity();
    void identityBase_data();
    void identityBase();
    void nextLineId_data();
    void nextLineId();
    void collectLampIdsFollowsLineAndPointOrder();
    void chainEdgesJoinNeighbours();
    void remapKeepsColoursByIdentity();
    void remapWithoutLineLampsLeavesEmptyFrames();
    void remapAfterEmptyingGivesNewLampsBlack();
    void remapOfUnchangedLayoutKeepsFrameData();
    void remapTakesFirstSlotOfRepeatedOldId();
    void remapRefusesMapBeyondShortFrame();
};

void TestLayoutRules::coordinateChecks_data()
{
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("y");
    QTest::addColumn<bool>("accepted");

    // 1 plus epsilon is the next double after 1, so the product lies about 2.2e-7 above 1e9. That
    // is enough to be a different double at this size, which makes the limit itself inclusive and
    // anything past it refused.
    const double justAbove = 1e9 * (1 + std::numeric_limits<double>::epsilon());
    const double inf = std::numeric_limits<double>::infinity();
    QTest::newRow("origin") << 0.0 << 0.0 << true;
    QTest::newRow("plus 1e9") << 1e9 << 1e9 << true;
    QTest::newRow("minus 1e9") << -1e9 << -1e9 << true;
    QTest::newRow("x one step above 1e9") << justAbove << 0.0 << false;
    QTest::newRow("y one step below -1e9") << 0.0 << -justAbove << false;
    QTest::newRow("infinity") << inf << 0.0 << false;
    QTest::newRow("minus infinity") << 0.0 << -inf << false;
    // NaN needs its own row because comparisons with it are false: a test written only as
    // "absolute value greater than 1e9" would let it through.
    QTest::newRow("NaN") << std::nan("") << 0.0 << false;
}

void TestLayoutRules::coordinateChecks()
{
    QFETCH(double, x);
    QFETCH(double, y);
    QFETCH(bool, accepted);

    // Both checkers and the predicate must agree on the same rows. They differ only in their
    // refusal text, and callers show that text, so it is compared word for word.
    QCOMPARE(refusal([&] { checkArrayCoordinates(x, y); }),
             accepted ? QString() : QStringLiteral("阵列坐标或参数须为有限数，绝对值不超过1e9。"));
    QCOMPARE(refusal([&] { checkLayoutCoordinates(x, y); }),
             accepted ? QString() : QStringLiteral("坐标或参数必须是有限数值，绝对值不超过 1e9。"));
    // The bad rows spoil x in some cases and y in others, so the two results are joined here to
    // match the single verdict of the checkers.
    QCOMPARE(isLayoutNumber(x) && isLayoutNumber(y), accepted);
}

void TestLayoutRules::selectedLampIds_data()
{
    QTest::addColumn<Ids>("selection");
    QTest::addColumn<QString>("error");

    const QString unknown = QStringLiteral("选中灯身份不存在或重复。");
    // An empty selection has its own text, which asks for a selection first; the other refusals
    // share one text for unknown and repeated ids.
    QTest::newRow("empty") << Ids{} << QStringLiteral("请先选择灯点。");
    QTest::newRow("one lamp") << Ids{2} << QString();
    QTest::newRow("lamps of two lines") << Ids{3, 1, 2} << QString();
    QTest::newRow("listed twice") << Ids{1, 3, 1} << unknown;
    // Lamp 4 exists in the document but only as a background point, and lamp 1 beside it is valid.
    // One id that belongs to no line refuses the whole selection.
    QTest::newRow("background point only") << Ids{1, 4} << unknown;
    QTest::newRow("no such lamp") << Ids{99} << unknown;
    QTest::newRow("zero") << Ids{0} << unknown;
}

void TestLayoutRules::selectedLampIds()
{
    QFETCH(Ids, selection);
    QFETCH(QString, error);

    const ProjectDocument document = twoLineDocument();
    std::unordered_set<std::uint64_t> result;
    QCOMPARE(refusal([&] { result = validateSelectedLampIds(document, selection); }), error);
    // After a refusal the result was never assigned, so there is nothing to compare. The
    // comparison is between sets, which is why the row 3, 1, 2 passes whatever order it was given
    // in.
    if (error.isEmpty())
        QCOMPARE(result, (std::unordered_set<std::uint64_t>(selection.begin(), selection.end())));
}

void TestLayoutRules::colorCapacity_data()
{
    QTest::addColumn<quint64>("lamps");
    QTest::addColumn<quint64>("frames");
    QTest::addColumn<bool>("exceeds");

    // The capacity is lamps times frames, at most 16 000 000 000 colours, with the limit itself
    // allowed: 16 000 * 1 000 000 reaches it exactly.
    QTest::newRow("16 000 lamps, 1 000 000 frames") << quint64(16000) << quint64(1000000) << false;
    QTest::newRow("16 001 lamps, 1 000 000 frames") << quint64(16001) << quint64(1000000) << true;
    // 16 001 * 999 937 is 15 999 991 937 and fits; one more frame would add 16 001 and give 16 000
    // 007 938. The row catches a check that rounds the quotient the wrong way.
    QTest::newRow("16 001 lamps, 999 937 frames") << quint64(16001) << quint64(999937) << false;
    // Without lamps no colours are needed, so even the largest frame count is accepted. A check
    // that divides by the lamp count has to treat zero separately.
    QTest::newRow("no lamps, any frames") << quint64(0) << std::numeric_limits<quint64>::max() << false;
    QTest::newRow("one lamp, sixteen billion frames") << quint64(1) << quint64(16000000000ULL) << false;
    QTest::newRow("one lamp, one frame more") << quint64(1) << quint64(16000000001ULL) << true;
}

void TestLayoutRules::colorCapacity()
{
    QFETCH(quint64, lamps);
    QFETCH(quint64, frames);
    QFETCH(bool, exceeds);

    QCOMPARE(exceedsColorCapacity(lamps, frames), exceeds);
}

void TestLayoutRules::remapRefusesFramesBeyondColorCapacity_data()
{
    QTest::addColumn<quint64>("lamps");
    QTest::addColumn<bool>("refused");

    QTest::newRow("16 000 lamps fit") << quint64(16000) << false;
    QTest::newRow("16 001 lamps do not") << quint64(16001) << true;
}

void TestLayoutRules::remapRefusesFramesBeyondColorCapacity()
{
    QFETCH(quint64, lamps);
    QFETCH(bool, refused);

    // A million frames sharing one colour list, as after a long capture.
    ProjectDocument document;
    document.mutableGraphs() = {numberedLine(1, lamps)};
    // The frames below share this one list through its pointer, so a million frames of 16 000
    // lamps do not need sixteen billion stored colours. The capacity rule counts lamps times
    // frames all the same.
    const auto colors = std::make_shared<const std::vector<Color>>(lamps, shade(7));
    EffectRecord effect;
    effect.frames.resize(1000000, AnimationFrame{1, 40, FrameColorRef(colors)});
    document.effects.push_back(std::move(effect));

    // The ids are those of the current lines, so nothing has to move. The refusal for 16 001 lamps
    // therefore shows that capacity is checked even when the layout is unchanged.
    const Ids oldIds = collectLampIds(document);
    QCOMPARE(refusal([&] { remapEffectFramesToLayout(document, oldIds); }),
             refused ? QStringLiteral("新造型将超过动画颜色容量，请减少灯数或帧数。") : QString());
    // Compares pointers, not colours. The last frame must still hold the original list, both after
    // a refusal and after a remap that had nothing to do.
    QCOMPARE(document.effects[0].frames.back().colors.resident, colors);
}

void TestLayoutRules::identityBase_data()
{
    QTest::addColumn<std::vector<LightPoint>>("linePoints");
    QTest::addColumn<std::vector<LightPoint>>("background");
    QTest::addColumn<quint64>("base");

    // The base is the largest number among the line points' ids, their lamp ids and the background
    // points' ids, or 0 without points. New identities can then be counted upwards from it without
    // a clash.
    QTest::newRow("no points") << std::vector<LightPoint>{} << std::vector<LightPoint>{} << quint64(0);
    QTest::newRow("point id 7, lamp id 3")
        << std::vector<LightPoint>{lamp(7, 3)} << std::vector<LightPoint>{} << quint64(7);
    QTest::newRow("lamp id above point ids")
        << std::vector<LightPoint>{lamp(1, 40), lamp(2, 41)} << std::vector<LightPoint>{} << quint64(41);
    QTest::newRow("background point id counts")
        << std::vector<LightPoint>{lamp(1, 2)} << std::vector<LightPoint>{lamp(90, 0)} << quint64(90);
    // Lamp id 500 sits on a background point and is ignored, so the base is that point's own id,
    // 3, which is above the line's 1 and 2.
    QTest::newRow("background lamp id does not")
        << std::vector<LightPoint>{lamp(1, 2)} << std::vector<LightPoint>{lamp(3, 500)} << quint64(3);
}

void TestLayoutRules::identityBase()
{
    QFETCH(std::vector<LightPoint>, linePoints);
    QFETCH(std::vector<LightPoint>, background);
    QFETCH(quint64, base);

    ProjectDocument document;
    if (!linePoints.empty())
        document.mutableGraphs() = {lampLine(1, linePoints)};
    document.mutableBackgroundPoints() = background;
    // The namespace is needed because the test slot has the same name: inside the class an
    // unqualified call would find the slot and not the function under test.
    QCOMPARE(quint64(orvane::identityBase(document)), base);
}

void TestLayoutRules::nextLineId_data()
{
    QTest::addColumn<QList<int>>("lineIds");
    QTest::addColumn<int>("next");
    QTest::addColumn<QString>("error");

    // The next id is the largest one plus 1, wherever it stands in the list, and 0 for a document
    // without lines. Negative ids follow the same sum: -4 gives -3.
    QTest::newRow("no lines") << QList<int>{} << 0 << QString();
    QTest::newRow("largest 7") << QList<int>{3, 7, 5} << 8 << QString();
    QTest::newRow("negative ids") << QList<int>{-9, -4} << -3 << QString();
    QTest::newRow("one below the end") << QList<int>{2147483646} << 2147483647 << QString();
    // 2147483647 is the largest 32-bit signed value, so adding 1 would overflow. The function has
    // to refuse before it adds.
    QTest::newRow("at the end") << QList<int>{1, 2147483647} << 0 << QStringLiteral("造型编号已耗尽。");
}

void TestLayoutRules::nextLineId()
{
    QFETCH(QList<int>, lineIds);
    QFETCH(int, next);
    QFETCH(QString, error);

    ProjectDocument document;
    for (const int id : lineIds)
        document.mutableGraphs().push_back(lampLine(id, {}));
    std::int32_t result = 0;
    bool overflow = false;
    // Only std::overflow_error counts as the expected refusal. An exception of another type leaves
    // the slot and fails the test, even if its text were right.
    try {
        result = orvane::nextLineId(document);
    } catch (const std::overflow_error& exhausted) {
        overflow = true;
        QCOMPARE(QString::fromUtf8(exhausted.what()), error);
    }
    QCOMPARE(overflow, !error.isEmpty());
    if (!overflow)
        QCOMPARE(result, next);
}

void TestLayoutRules::collectLampIdsFollowsLineAndPointOrder()
{
    ProjectDocument document = twoLineDocument();
    // Lamp 20 now stands before lamp 10, so sorted output would fail. The position in the returned
    // list is the lamp's colour slot in the frames, and background lamp 4 has none.
    document.mutableGraphs()[0].points = {lamp(1, 20), lamp(2, 10)};
    QCOMPARE(collectLampIds(document), (Ids{20, 10, 3}));
    const auto& graphs = *document.graphs;
    // The range overload takes part of the lines: from the second line on it yields only lamp 3,
    // and an empty range yields no ids.
    QCOMPARE(collectLampIds(graphs.begin() + 1, graphs.end()), Ids{3});
    QCOMPARE(collectLampIds(graphs.begin(), graphs.begin()), Ids{});
}

void TestLayoutRules::chainEdgesJoinNeighbours()
{
    // Edges name points by point id, not lamp id, and follow list order: points 4, 9, 2 give 4-9
    // and 9-2. Fewer than two points give no edge, and the chain is not closed back to its start.
    const Color chain{96, 116, 140, 255, 0};
    QVERIFY(chainEdges({}).empty());
    QVERIFY(chainEdges({lamp(4, 1)}).empty());
    const std::vector<LightEdge> edges = chainEdges({lamp(4, 1), lamp(9, 2), lamp(2, 3)});
    QCOMPARE(edges, (std::vector<LightEdge>{LightEdge{4, 9, chain}, LightEdge{9, 2, chain}}));
}

void TestLayoutRules::remapKeepsColoursByIdentity()
{
    // Lamps 1, 2, 3 become 3, new 9, 1: lamp 2's colours go, lamp 9 reads black.
    ProjectDocument document;
    document.mutableGraphs() = {numberedLine(1, 3)};
    addFrames(document, 2);
    const Ids oldIds = collectLampIds(document);
    document.mutableGraphs()[0].points = {lamp(3, 3), lamp(4, 9), lamp(1, 1)};

    remapEffectFramesToLayout(document, oldIds);

    for (std::size_t f = 0; f < 2; ++f) {
        const auto frame = std::uint8_t(10 * f);
        // Slot s of frame f was filled with shade(10 * f + s). Lamp 3 came from slot 2 and lamp 1
        // from slot 0, so frame 1 must read shade 12, black, shade 10.
        QCOMPARE(frameColors(document, f), (std::vector<Color>{shade(frame + 2), Black, shade(frame)}));
        // The frame refers to its old colours instead of holding a copy of them.
        QVERIFY(document.effects[0].frames[f].colors.isSourceBacked());
    }
}

void TestLayoutRules::remapWithoutLineLampsLeavesEmptyFrames()
{
    ProjectDocument document = twoLineDocument();
    addFrames(document, 3);
    const Ids oldIds = collectLampIds(document);
    // Background lamp 4 stays in the document, yet the frames must end up with no colours: only
    // line lamps take up slots.
    document.mutableGraphs().clear();

    remapEffectFramesToLayout(document, oldIds);

    for (std::size_t f = 0; f < 3; ++f) {
        QCOMPARE(quint64(document.effects[0].frames[f].colors.colorCount()), quint64(0));
        QVERIFY(frameColors(document, f).empty());
    }
}

void TestLayoutRules::remapAfterEmptyingGivesNewLampsBlack()
{
    ProjectDocument document = twoLineDocument();
    addFrames(document, 2);
    Ids oldIds = collectLampIds(document);
    document.mutableGraphs().clear();
    remapEffectFramesToLayout(document, oldIds);

    // The ids are read again while the document has no lines, so this list is empty and no new
    // lamp can find an old slot. Reusing the first list would describe slots that the emptied
    // frames no longer have.
    oldIds = collectLampIds(document);
    document.mutableGraphs() = {lampLine(5, {lamp(1, 7), lamp(2, 8)})};
    remapEffectFramesToLayout(document, oldIds);

    for (std::size_t f = 0; f < 2; ++f)
        QCOMPARE(frameColors(document, f), (std::vector<Color>{Black, Black}));
}

void TestLayoutRules::remapOfUnchangedLayoutKeepsFrameData()
{
    ProjectDocument document = twoLineDocument();
    addFrames(document, 2);
    const auto before = document.effects[0].frames[1].colors.resident;

    remapEffectFramesToLayout(document, collectLampIds(document));

    // The same pointer must survive: an unchanged layout neither copies the colours nor wraps them
    // in a mapping to a source.
    QCOMPARE(document.effects[0].frames[1].colors.resident, before);
    QVERIFY(!document.effects[0].frames[1].colors.isSourceBacked());
}

void TestLayoutRules::remapTakesFirstSlotOfRepeatedOldId()
{
    ProjectDocument document;
    document.mutableGraphs() = {lampLine(1, {lamp(1, 5), lamp(2, 6)})};
    addFrames(document, 1);

    // Id 6 claims slots 0 and 1, and the first one wins, so lamp 6 reads shade 0 and not shade 1.
    // Lamp 5 is missing from the old ids and turns black.
    remapEffectFramesToLayout(document, Ids{6, 6});

    QCOMPARE(frameColors(document, 0), (std::vector<Color>{Black, shade(0)}));
}

void TestLayoutRules::remapRefusesMapBeyondShortFrame()
{
    // A frame holding fewer colours than the old layout claims cannot supply the slots it lacks.
    ProjectDocument document;
    document.mutableGraphs() = {numberedLine(1, 1)};
    addFrames(document, 1);
    document.mutableGraphs() = {numberedLine(1, 2)};
    // The frame holds one colour, while these ids put lamp 1 in slot 1. Reading that slot would
    // run past the end of the colours, so the remap must refuse instead of filling in black.
    const Ids oldIds{2, 1};

    QCOMPARE(refusal([&] { remapEffectFramesToLayout(document, oldIds); }),
             QStringLiteral("Lamp slot mapping exceeds source frame"));
}

ORVANE_TEST_GUILESS_MAIN(TestLayoutRules)
#include "tst_layoutrules.moc"
