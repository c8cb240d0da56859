// Document operations: lamp identities, grids, effects and frames within the safety limits.
#include "model/ProjectDocument.h"
#include "support/DocumentBuilders.h"

#include <QtTest>

#include <limits>

using namespace orvane;

namespace {

using testing::numberedLine;
using testing::residentFrame;

// Checks the editing operations of ProjectDocument against their exact results, their refusal
// messages and the state a refusal leaves behind. Most operations return an optional error text,
// so a bare QVERIFY(!...) means success, while text() turns a refusal into something to compare.
// Assigning lamp ids is the exception: it reports exhaustion by throwing. The limits are tried on
// both sides where that is cheap, using frames that merely claim a lamp count so that huge
// timelines need no colour data.
constexpr std::uint64_t MaxU64 = std::numeric_limits<std::uint64_t>::max();

// A source that is never read: operations must count colours without decoding.
class UnreadSource : public FrameSource {
public:
    // Decoding a frame ends in an exception that no test here catches, so an operation that reads
    // colours where it should only count them fails its test.
    ColorRead read(std::uint64_t) const override { throw std::logic_error("frames must not be read"); }
    void visitStoredBytes(const ByteVisitor&) const override {}
    void visitResidentBytes(const ByteVisitor&) const override {}
};

// Differs from the shared builder of the same name in setting the colour: when none is given, the
// point gets a value-initialised Color, whatever the builder chose.
LightPoint lamp(PointId id, std::uint64_t lampId = 0, Color color = {})
{
    LightPoint point = testing::lamp(id, lampId);
    point.color = color;
    return point;
}

// Builds one line whose point ids and lamp ids both run from 1. The first colour component is the
// lamp's index cut to eight bits, so colours tell lamps apart only up to 256 of them: index 256
// gives 0 again.
ProjectDocument documentWithLamps(std::size_t lamps)
{
    ProjectDocument document;
    LightGraph graph;
    graph.layerId = "lamps-default";
    for (std::size_t i = 0; i < lamps; ++i)
        graph.points.push_back(lamp(i + 1, i + 1, Color{std::uint8_t(i), 1, 2, 3, 4}));
    document.mutableGraphs().push_back(std::move(graph));
    return document;
}

// Makes a frame that claims lampCount colours without storing them. The static source is shared by
// all such frames, which keeps a vector of 100,000 of them small.
AnimationFrame sourceFrame(std::uint64_t lampCount, std::uint32_t durationMs = 40)
{
    static const auto source = std::make_shared<UnreadSource>();
    return testing::sourceFrame(source, 0, durationMs, lampCount);
}

std::vector<std::uint64_t> frameIds(const EffectRecord& effect)
{
    std::vector<std::uint64_t> ids;
    for (const AnimationFrame& frame : effect.frames)
        ids.push_back(frame.id);
    return ids;
}

// Success gives an empty string, which can't match an expected message, so an operation that
// wrongly succeeds shows up as a failed comparison.
QString text(const std::optional<std::string>& result)
{
    return result ? QString::fromStdString(*result) : QString();
}

} // namespace

// Each test builds its own documents, so the tests can run in any order or alone.
class TestDocumentOperations : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void persistentLampIdsFillTheGaps()
    {
        ProjectDocument document;
        LightGraph a;
        a.points = {lamp(1, 5), lamp(2, 0)};
        LightGraph b;
        b.points = {lamp(1, 9), lamp(2, 0)};
        document.mutableGraphs() = {a, b};
        document.mutableBackgroundPoints().push_back(lamp(1, 0));
        document.assignPersistentLampIds();
        // New ids continue above the highest one found in any line, in line order. The highest is
        // 9, so the two missing ids become 10 and 11, and the unused 6 to 8 stay unused.
        QCOMPARE((*document.graphs)[0].points[1].lampId, 10u);
        QCOMPARE((*document.graphs)[1].points[1].lampId, 11u);
        QCOMPARE((*document.graphs)[0].points[0].lampId, 5u);
        // Background points take no part in the numbering: the missing id stays 0.
        QCOMPARE((*document.backgroundPoints)[0].lampId, 0u);

        // Nothing missing: the lines stay shared with copies.
        const ProjectDocument copy = document;
        document.assignPersistentLampIds();
        // Comparing the addresses, not the contents, shows that a call with nothing to assign
        // doesn't even ask for write access, which would have split the list from its copy.
        QCOMPARE(document.graphs.get(), copy.graphs.get());

        // A lamp without an id added to a copy's line, after the lines were looked at, gets one.
        ProjectDocument edited = document;
        edited.mutableGraph(1).points.push_back(lamp(3, 0));
        edited.assignPersistentLampIds();
        // The highest id is now the 11 given above, so the added lamp gets 12. An answer
        // remembered from before the edit would miss this lamp.
        QCOMPARE((*edited.graphs)[1].points[2].lampId, 12u);
        QCOMPARE((*document.graphs)[1].points.size(), std::size_t(2));

        // The same in a project large enough for its lines to be remembered between the calls.
        ProjectDocument large;
        // The second line holds 70000 and 70001, so the next id is 70002. Only this short line is
        // edited, while the long one stays as it was measured.
        large.mutableGraphs() = {numberedLine(1, 60000, 1), numberedLine(2, 2, 70000)};
        large.assignPersistentLampIds();
        ProjectDocument largeEdited = large;
        largeEdited.mutableGraph(1).points.push_back(lamp(3, 0));
        largeEdited.assignPersistentLampIds();
        QCOMPARE((*largeEdited.graphs)[1].points[2].lampId, 70002u);
    }

    void persistentLampIdsRefuseToWrap()
    {
        ProjectDocument document;
        LightGraph graph;
        // Just one id is left above MaxU64 - 1, but two lamps need one. Wrapping would hand out 0,
        // the value that marks a lamp without an id.
        graph.points = {lamp(1, MaxU64 - 1), lamp(2, 0), lamp(3, 0)};
        document.mutableGraphs() = {graph};
        const ProjectDocument before = document;
        try {
            document.assignPersistentLampIds();
            QFAIL("expected overflow");
        } catch (const std::overflow_error& error) {
            QCOMPARE(QString::fromUtf8(error.what()), QStringLiteral("Persistent lamp identity range exhausted."));
        }
        // The refusal must come before the first id is written: the lamp that could still have had
        // MaxU64 is left without one too.
        QCOMPARE(*document.graphs, *before.graphs);

        // With one lamp fewer the last id suffices, so MaxU64 itself is a valid id.
        graph.points.pop_back();
        document.mutableGraphs() = {graph};
        document.assignPersistentLampIds();
        QCOMPARE((*document.graphs)[0].points[1].lampId, MaxU64);
    }

    void gridChecks_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("columns");
        QTest::addColumn<double>("spacing");
        QTest::addColumn<double>("radius");
        QTest::addColumn<QString>("error");
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        QTest::newRow("zero rows") << 0 << 5 << 1.0 << 1.0 << "Rows and columns must be greater than zero.";
        QTest::newRow("negative columns") << 5 << -1 << 1.0 << 1.0 << "Rows and columns must be greater than zero.";
        QTest::newRow("zero spacing") << 1 << 1 << 0.0 << 1.0
                                      << "Spacing and radius must be finite and greater than zero.";
        QTest::newRow("nan radius") << 1 << 1 << 1.0 << nan
                                    << "Spacing and radius must be finite and greater than zero.";
        QTest::newRow("infinite spacing")
            << 1 << 1 << inf << 1.0 << "Spacing and radius must be finite and greater than zero.";
        // The product is 2,000,002, the smallest excess two rows can have over the limit.
        QTest::newRow("2 x 1,000,001") << 2 << 1000001 << 1.0 << 1.0
                                       << "Requested grid exceeds the 2,000,000 point safety limit.";
        // The product is 10,000,000,000, which doesn't fit in 32 bits, so this also checks that
        // the count is worked out in a wider type.
        QTest::newRow("huge both") << 100000 << 100000 << 1.0 << 1.0
                                   << "Requested grid exceeds the 2,000,000 point safety limit.";
    }

    void gridChecks()
    {
        QFETCH(int, rows);
        QFETCH(int, columns);
        QFETCH(double, spacing);
        QFETCH(double, radius);
        QFETCH(QString, error);
        ProjectDocument document = documentWithLamps(2);
        QVERIFY(!document.addEffect("keep"));
        // Holding the block keeps it alive, so an equal address afterwards proves that it is the
        // same block and not a new one made in its place.
        const auto graphs = document.graphs;
        QCOMPARE(text(document.replaceWithGrid(rows, columns, spacing, radius)), error);
        QCOMPARE(document.graphs.get(), graphs.get());
        // A refused grid must leave the effects alone, as a successful one clears them.
        QCOMPARE(document.effects.size(), std::size_t(1));
    }

    void gridReplacesTheLayout()
    {
        ProjectDocument document = documentWithLamps(3);
        document.mutableControllers().push_back(ControllerRecord{});
        QVERIFY(!document.addEffect({}));
        document.samplingProfile.enabled = true;
        document.mutableLayerSettings().showImagesInAnimation = true;
        // Kept to show that the new grid leaves the layer settings block untouched, although
        // lines, controllers and effects go.
        const auto layers = document.layerSettings;

        QVERIFY(!document.replaceWithGrid(2, 3, 10, 2.5));
        const auto& points = *document.backgroundPoints;
        QCOMPARE(points.size(), std::size_t(6));
        // Points are numbered row by row: index 4 in three columns is row 1, column 1, so its id
        // is 5 and both coordinates are 1 x 10.
        QCOMPARE(points[4].id, 5u);
        QCOMPARE(points[4].x, 10.0);
        QCOMPARE(points[4].y, 10.0);
        QCOMPARE(points[4].row, 1);
        QCOMPARE(points[4].column, 1);
        QCOMPARE(points[4].radius, 2.5);
        QCOMPARE(points[4].color, (Color{70, 205, 255, 255, 0}));
        QCOMPARE(points[4].lampId, 0u);
        QVERIFY(document.graphs->empty());
        QVERIFY(document.controllers->empty());
        QVERIFY(document.effects.empty());
        // The canvas spans the distance between the outer points: (3 - 1) x 10 wide and (2 - 1) x
        // 10 high. The diameter is twice the radius of 2.5.
        QCOMPARE(document.canvas.width, 20.0);
        QCOMPARE(document.canvas.height, 10.0);
        QCOMPARE(document.canvas.pointDiameter, 5.0);
        QCOMPARE(document.canvas.spacing, 10.0);
        QVERIFY(document.samplingProfile.enabled);
        QCOMPARE(document.layerSettings.get(), layers.get());

        QVERIFY(!document.replaceWithGrid(1, 1, 10, 1));
        QCOMPARE(document.backgroundPoints->size(), std::size_t(1));
        QCOMPARE((*document.backgroundPoints)[0].id, 1u);
        QCOMPARE((*document.backgroundPoints)[0].x, 0.0);
        // A single point spans no distance, so the canvas takes the spacing as its size instead of
        // becoming 0.
        QCOMPARE(document.canvas.width, 10.0);
        QCOMPARE(document.canvas.height, 10.0);
    }

    void gridAcceptsTheLimit()
    {
        ProjectDocument document;
        // Exactly at the limit, which is therefore inclusive.
        QVERIFY(!document.replaceWithGrid(1, 2000000, 1, 0.5));
        QCOMPARE(document.backgroundPoints->size(), std::size_t(2000000));
    }

    void effectsGetNamesAndIds()
    {
        ProjectDocument document;
        QVERIFY(!document.addEffect("a"));
        QVERIFY(!document.addEffect("b"));
        QVERIFY(!document.addEffect("c"));
        QCOMPARE(document.effects[2].id, 3u);
        // An empty name asks for a numbered default, here that of the fourth effect.
        QVERIFY(!document.addEffect({}));
        QCOMPARE(QString::fromStdString(document.effects[3].name), QStringLiteral("Effect 4"));

        ProjectDocument ids;
        for (std::uint64_t id : {7u, 8u, 9u}) {
            EffectRecord effect;
            effect.id = id;
            ids.effects.push_back(effect);
        }
        QVERIFY(!ids.removeEffect(0));
        QCOMPARE(ids.effects[0].id, 8u);
        QCOMPARE(ids.effects[1].id, 9u);
        QVERIFY(!ids.addEffect("next"));
        // The new id is one above the highest present. Neither the removed 7 nor an id taken from
        // the number of effects, which would be 3, is used.
        QCOMPARE(ids.effects.back().id, 10u);
        // Three effects are left, so index 3 is the first one past the end.
        QCOMPARE(text(ids.removeEffect(3)), QStringLiteral("Effect index is out of range."));
    }

    void effectLimits()
    {
        ProjectDocument document;
        for (int i = 0; i < 128; ++i)
            QVERIFY(!document.addEffect({}));
        QCOMPARE(text(document.addEffect("x")), QStringLiteral("Project has reached the 128-effect safety limit."));
        QCOMPARE(document.effects.size(), std::size_t(128));

        ProjectDocument exhausted;
        EffectRecord last;
        // Nothing lies above this id, and the operation refuses instead of looking for a free
        // lower one such as 1.
        last.id = MaxU64;
        exhausted.effects.push_back(last);
        QCOMPARE(text(exhausted.addEffect("x")), QStringLiteral("No effect id is available."));
        QCOMPARE(exhausted.effects.size(), std::size_t(1));
    }

    void insertFramesPlacesCopiesWithNewIds()
    {
        ProjectDocument document = documentWithLamps(2);
        QVERIFY(!document.addEffect("e"));
        const std::vector<AnimationFrame> three{residentFrame(2), residentFrame(2), residentFrame(2)};
        QVERIFY(!document.insertFrames(0, 0, three));
        QCOMPARE(frameIds(document.effects[0]), (std::vector<std::uint64_t>{1, 2, 3}));
        // Inserting copies the frame but shares its colour block, so the same colours aren't
        // stored twice.
        QCOMPARE(document.effects[0].frames[0].colors.resident.get(), three[0].colors.resident.get());

        QVERIFY(!document.insertFrames(0, 0, {residentFrame(2)}));
        // Ids follow the order of insertion, not the position: the frame put in front gets 4, and
        // existing frames keep theirs.
        QCOMPARE(frameIds(document.effects[0]), (std::vector<std::uint64_t>{4, 1, 2, 3}));
        QVERIFY(!document.insertFrames(0, 4, {residentFrame(2)}));
        QCOMPARE(frameIds(document.effects[0]), (std::vector<std::uint64_t>{4, 1, 2, 3, 5}));
        // Five frames allow positions 0 to 5, where 5 appends, so 6 is the first one refused.
        QCOMPARE(text(document.insertFrames(0, 6, {residentFrame(2)})),
                 QStringLiteral("Frame insertion index is out of range."));
    }

    void insertFramesRefusals_data()
    {
        QTest::addColumn<int>("effect");
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("lamps");
        QTest::addColumn<int>("duration");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("error");
        QTest::newRow("effect out of range") << 1 << 0 << 2 << 40 << 1 << "Effect index is out of range.";
        // The document holds one frame, so 0 and 1 are valid positions and 2 is not.
        QTest::newRow("position out of range") << 0 << 2 << 2 << 40 << 1 << "Frame insertion index is out of range.";
        QTest::newRow("no frames") << 0 << 0 << 2 << 40 << 0 << "No frames are available to insert.";
        QTest::newRow("zero duration") << 0 << 0 << 2 << 0 << 1 << "A source frame has an invalid duration.";
        QTest::newRow("too long") << 0 << 0 << 2 << 60001 << 1 << "A source frame has an invalid duration.";
        // Both the duration and the colour count are wrong here, and the message shows which check
        // comes first.
        QTest::newRow("duration checked before colours")
            << 0 << 0 << 3 << 0 << 1 << "A source frame has an invalid duration.";
        // The duration of 60000 passes and the colour count is reported, so 60000 is the longest
        // duration accepted, next to the refused 60001 above.
        QTest::newRow("wrong colour count")
            << 0 << 0 << 3 << 60000 << 1 << "A source frame color count does not match graph point count.";
    }

    void insertFramesRefusals()
    {
        QFETCH(int, effect);
        QFETCH(int, position);
        QFETCH(int, lamps);
        QFETCH(int, duration);
        QFETCH(int, count);
        QFETCH(QString, error);
        ProjectDocument document = documentWithLamps(2);
        QVERIFY(!document.addEffect("e"));
        QVERIFY(!document.insertFrames(0, 0, {residentFrame(2)}));
        const std::vector<AnimationFrame> frames(count, residentFrame(lamps, duration));
        QCOMPARE(text(document.insertFrames(effect, position, frames)), error);
        QCOMPARE(document.effects[0].frames.size(), std::size_t(1));
    }

    void frameLimitPerEffect()
    {
        ProjectDocument document = documentWithLamps(1);
        QVERIFY(!document.addEffect("e"));
        // Leaves room for one frame. Two are refused together, with none of them inserted, and
        // then a single one still reaches exactly 100,000.
        QVERIFY(!document.insertFrames(0, 0, std::vector<AnimationFrame>(99999, residentFrame(1))));
        QCOMPARE(text(document.insertFrames(0, 0, {residentFrame(1), residentFrame(1)})),
                 QStringLiteral("The operation would exceed the 100,000-frame safety limit."));
        QVERIFY(!document.insertFrames(0, 0, {residentFrame(1)}));
        QCOMPARE(document.effects[0].frames.size(), std::size_t(100000));
    }

    void colourSampleBudget()
    {
        // 160,000 lamps x 100,000 frames is exactly the budget.
        ProjectDocument document = documentWithLamps(160000);
        QVERIFY(!document.addEffect("full"));
        QVERIFY(!document.insertFrames(0, 0, std::vector<AnimationFrame>(100000, sourceFrame(160000))));
        QVERIFY(!document.addEffect("more"));
        // The budget covers the whole project and not each effect: the second effect is empty, yet
        // one more frame is too much.
        QCOMPARE(text(document.insertFrames(1, 0, {sourceFrame(160000)})),
                 QStringLiteral("The operation would exceed the timeline color-sample safety limit."));
        QCOMPARE(text(document.addGeneratedEffect("g", {sourceFrame(160000)})),
                 QStringLiteral("Generated effect exceeds timeline capacity or has no graph points."));

        // Frames claiming absurd lamp counts overflow the sum.
        ProjectDocument overflowing = documentWithLamps(1);
        // Written into the effects directly, since insertFrames would refuse frames whose colour
        // count doesn't match the layout.
        EffectRecord broken;
        broken.id = 1;
        // Each count is 2^63, so the sum of the two wraps to exactly 0. An unchecked sum would
        // take this timeline for an empty one.
        broken.frames = {sourceFrame(MaxU64 / 2 + 1), sourceFrame(MaxU64 / 2 + 1)};
        overflowing.effects.push_back(broken);
        QCOMPARE(text(overflowing.insertFrames(0, 0, {residentFrame(1)})),
                 QStringLiteral("Timeline already exceeds the color-sample safety limit."));
        QCOMPARE(text(overflowing.addGeneratedEffect("g", {residentFrame(1)})),
                 QStringLiteral("Generated effect exceeds timeline capacity or has no graph points."));
    }

    void frameIdExhaustion()
    {
        ProjectDocument document = documentWithLamps(1);
        QVERIFY(!document.addEffect("e"));
        QVERIFY(!document.insertFrames(0, 0, {residentFrame(1)}));
        // Set by hand to come near the end of the id range, leaving MaxU64 as the only id above
        // it.
        document.effects[0].frames[0].id = MaxU64 - 1;
        QVERIFY(!document.insertFrames(0, 1, {residentFrame(1)}));
        QCOMPARE(document.effects[0].frames[1].id, MaxU64);
        QCOMPARE(text(document.insertFrames(0, 0, {residentFrame(1)})),
                 QStringLiteral("No contiguous frame id range is available."));
        QCOMPARE(text(document.addGeneratedEffect("g", {residentFrame(1)})),
                 QStringLiteral("Generated effect cannot be assigned unique identifiers."));

        // Both frames now have the id MaxU64 - 1, so one id is free but two are asked for. The
        // whole request is refused, and the effect keeps its two frames.
        document.effects[0].frames[1].id = MaxU64 - 1;
        QCOMPARE(text(document.insertFrames(0, 0, {residentFrame(1), residentFrame(1)})),
                 QStringLiteral("No contiguous frame id range is available."));
        QCOMPARE(document.effects[0].frames.size(), std::size_t(2));
    }

    void duplicateFrameRangeSharesColours()
    {
        ProjectDocument document = documentWithLamps(1);
        QVERIFY(!document.addEffect("e"));
        std::vector<AnimationFrame> ten;
        // Durations of 10 to 19 differ from frame to frame, so a copy in the wrong order would be
        // noticed.
        for (int i = 0; i < 10; ++i)
            ten.push_back(residentFrame(1, 10 + i));
        QVERIFY(!document.insertFrames(0, 0, ten));
        // The range includes both ends: frames 2 to 4 are three frames, and two copies of them add
        // six to the ten.
        QVERIFY(!document.duplicateFrameRange(0, 2, 4, 2));
        const auto& frames = document.effects[0].frames;
        QCOMPARE(frames.size(), std::size_t(16));
        for (int copy = 0; copy < 2; ++copy) {
            for (int i = 0; i < 3; ++i) {
                // Copies go right after the range, one whole copy after the other. For copy 1 and
                // i 2 this is index 5 + 3 + 2 = 10, which repeats frame 4 and has the id 16.
                const AnimationFrame& inserted = frames[5 + copy * 3 + i];
                QCOMPARE(inserted.colors.resident.get(), frames[2 + i].colors.resident.get());
                QCOMPARE(inserted.durationMs, frames[2 + i].durationMs);
                QCOMPARE(inserted.id, std::uint64_t(11 + copy * 3 + i));
            }
        }
        // The frame that followed the range, with id 6, has moved from index 5 to 11 and kept its
        // id.
        QCOMPARE(frames[11].id, 6u);
    }

    void duplicateFrameRangeRefusals_data()
    {
        QTest::addColumn<int>("effect");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("last");
        QTest::addColumn<qulonglong>("copies");
        QTest::addColumn<QString>("error");
        QTest::newRow("effect") << 1 << 0 << 0 << 1ULL << "Effect index is out of range.";
        QTest::newRow("reversed") << 0 << 3 << 2 << 1ULL << "Frame range is invalid.";
        QTest::newRow("past end") << 0 << 0 << 10 << 1ULL << "Frame range is invalid.";
        QTest::newRow("zero copies") << 0 << 0 << 0 << 0ULL << "Duplicate count must be greater than zero.";
        // Ten frames times 10,001 copies is 100,010, which is more than an effect may hold even
        // when empty.
        QTest::newRow("too many copies") << 0 << 0 << 9 << 10001ULL << "The requested duplicate range is too large.";
        // Added to the ten existing frames, this count would wrap to 9 and look small, so it has
        // to be refused before any such sum.
        QTest::newRow("huge copies") << 0 << 0 << 0 << qulonglong(MaxU64)
                                     << "The requested duplicate range is too large.";
        // Ten frames times 10,000 copies is 100,000, which passes the check of the range alone.
        // Only the ten frames already there take it over the limit, hence the other message.
        QTest::newRow("frame limit") << 0 << 0 << 9 << 10000ULL
                                     << "The operation would exceed the 100,000-frame safety limit.";
    }

    void duplicateFrameRangeRefusals()
    {
        QFETCH(int, effect);
        QFETCH(int, first);
        QFETCH(int, last);
        QFETCH(qulonglong, copies);
        QFETCH(QString, error);
        ProjectDocument document = documentWithLamps(1);
        QVERIFY(!document.addEffect("e"));
        QVERIFY(!document.insertFrames(0, 0, std::vector<AnimationFrame>(10, residentFrame(1))));
        QCOMPARE(text(document.duplicateFrameRange(effect, first, last, copies)), error);
        QCOMPARE(document.effects[0].frames.size(), std::size_t(10));
    }

    void captureFrameTakesDesignColours()
    {
        ProjectDocument document = documentWithLamps(3);
        QCOMPARE(text(document.captureFrame(0, 40)), QStringLiteral("Effect index is out of range."));
        QVERIFY(!document.addEffect("e"));
        QCOMPARE(text(document.captureFrame(0, 0)), QStringLiteral("A source frame has an invalid duration."));
        QCOMPARE(text(document.captureFrame(0, -1)), QStringLiteral("A source frame has an invalid duration."));
        QVERIFY(!document.captureFrame(0, 40));
        const AnimationFrame& frame = document.effects[0].frames.at(0);
        QCOMPARE(frame.id, 1u);
        QCOMPARE(frame.durationMs, 40u);
        QVERIFY(frame.colors.isResident());
        // The first component is the lamp's index, so the 2 shows that the colours were taken from
        // the line's points in their order.
        QCOMPARE(frame.colors.colors()->at(2), (Color{2, 1, 2, 3, 4}));

        ProjectDocument empty;
        QVERIFY(!empty.addEffect("e"));
        QCOMPARE(text(empty.captureFrame(0, 40)),
                 QStringLiteral("Cannot capture a frame because the project has no graph points."));
    }

    void noLinePoints()
    {
        // Without line points empty frames may be inserted, but nothing may be generated.
        ProjectDocument document;
        QVERIFY(!document.addEffect("e"));
        // A frame without colours matches a layout of zero lamps, so the colour count check lets
        // it through.
        QVERIFY(!document.insertFrames(0, 0, {AnimationFrame{0, 40, FrameColorRef()}}));
        QCOMPARE(text(document.addGeneratedEffect("g", {AnimationFrame{0, 40, FrameColorRef()}})),
                 QStringLiteral("Generated effect exceeds timeline capacity or has no graph points."));
    }

    void generatedEffects()
    {
        ProjectDocument document = documentWithLamps(2);
        QVERIFY(!document.addEffect("e"));
        QVERIFY(!document.insertFrames(0, 0, {residentFrame(2), residentFrame(2)}));
        // One frame has its colours in memory and the other only claims them. Both are accepted,
        // so generated frames are checked by count without being read.
        QVERIFY(!document.addGeneratedEffect({}, {residentFrame(2), sourceFrame(2)}));
        const EffectRecord& generated = document.effects.back();
        QCOMPARE(generated.id, 2u);
        QCOMPARE(QString::fromStdString(generated.name), QStringLiteral("Generated effect"));
        // Frame ids are unique across the project: the first effect already uses 1 and 2, so these
        // continue with 3 and 4.
        QCOMPARE(frameIds(generated), (std::vector<std::uint64_t>{3, 4}));
        QVERIFY(!generated.animationSource);

        const QString capacity = QStringLiteral("Generated effect is empty or exceeds effect/frame capacity.");
        QCOMPARE(text(document.addGeneratedEffect("g", {})), capacity);
        QCOMPARE(text(document.addGeneratedEffect("g", std::vector<AnimationFrame>(100001, sourceFrame(2)))), capacity);
        const QString invalid = QStringLiteral("Generated frame has invalid colors or duration.");
        // The first frame is valid and the second is not. The effect is refused as a whole, as the
        // unchanged number of effects below confirms.
        QCOMPARE(text(document.addGeneratedEffect("g", {residentFrame(2), residentFrame(3)})), invalid);
        QCOMPARE(text(document.addGeneratedEffect("g", {residentFrame(2, 0)})), invalid);
        QCOMPARE(document.effects.size(), std::size_t(2));

        ProjectDocument full = documentWithLamps(1);
        for (int i = 0; i < 128; ++i)
            QVERIFY(!full.addEffect({}));
        // The limit of 128 effects also holds for generated ones, but is reported with the
        // capacity message instead of the one addEffect gives.
        QCOMPARE(text(full.addGeneratedEffect("g", {residentFrame(1)})), capacity);
    }
};

ORVANE_TEST_GUILESS_MAIN(TestDocumentOperations)
#include "tst_documentoperations.moc"
