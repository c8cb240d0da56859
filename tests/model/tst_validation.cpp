// Document validation: exact texts, their order and multiplicity, and the limits at their edges.
#include "model/AnimationAuthoring.h"
#include "model/DocumentProblemCheck.h"
#include "model/ProjectDocument.h"
#include "model/ProjectDocumentValidation.h"

#include "support/DocumentBuilders.h"

#include <QtTest>

#include <functional>
#include <limits>
#include <numeric>

using namespace orvane;
using testing::lamp;
using testing::lampLine;
using testing::numberedLine;

using Mutation = std::function<void(ProjectDocument&)>;
using Errors = std::vector<std::string>;
// Lets both types travel through the QVariant cells of the data tables to QFETCH. The macro has to
// stand at global scope.
Q_DECLARE_METATYPE(Mutation)
Q_DECLARE_METATYPE(Errors)

namespace {

// Ports of 100 lamps, so the capacity cases stay small.
ControllerRecord controller(std::string key, std::vector<std::vector<std::uint64_t>> routes)
{
    return testing::routedController(std::move(key), std::move(routes), 100);
}

// Two ports of 100 (no own limit) and 300 lamps, fully routed with lamps 1..400: total 400.
ControllerRecord portLimitedController()
{
    std::vector<std::uint64_t> first(100), second(300);
    // The first route takes lamps 1 to 100 and the second 101 to 400, so no lamp is on two ports.
    std::iota(first.begin(), first.end(), 1);
    std::iota(second.begin(), second.end(), 101);
    ControllerRecord record = controller("c", {first, second});
    // A limit of 0 falls back to the controller's 100 lamps per port, which the first route fills
    // exactly. The second port's own limit of 300 lies above that default and is filled exactly
    // too.
    record.portLampLimits = {0, 300};
    return record;
}

// A reference image layer that passes the image checks as it stands, so that a case can break one
// field and expect one message. The three bytes of data are no real picture: validation accepts
// them without decoding. It counts 100 * 100 = 10,000 pixels.
DesignLayer imageLayer(std::string id)
{
    DesignLayer layer;
    layer.id = std::move(id);
    layer.name = "Reference";
    layer.kind = DesignLayer::ReferenceImageKind;
    layer.imageFormat = ".png";
    layer.imageData = std::make_shared<const QByteArray>("PNG");
    layer.pixelWidth = 100;
    layer.pixelHeight = 100;
    return layer;
}

// With a lamp count of 0 the colours stay unset, for callers that attach a buffer or source of
// their own. Otherwise the frame gets one default colour per lamp, a number that must match the
// lamps of the document's lines.
AnimationFrame frame(std::uint64_t id, std::uint64_t lampCount, std::uint32_t durationMs = 40)
{
    AnimationFrame f;
    f.id = id;
    f.durationMs = durationMs;
    if (lampCount > 0)
        f.colors = FrameColorRef(std::make_shared<const std::vector<Color>>(lampCount));
    return f;
}

// The id is taken as given, zero and duplicates included, because some cases need an invalid one.
EffectRecord effect(std::uint64_t id, std::vector<AnimationFrame> frames = {})
{
    EffectRecord record;
    record.id = id;
    record.name = "Effect";
    record.frames = std::move(frames);
    return record;
}

// A valid source of one second at 25 frames per second with a signature of 64 characters. The
// capture cases start from it and change one field each.
AnimationCaptureSource captureSource()
{
    AnimationCaptureSource source;
    source.compositionId = "comp";
    source.mappingSignature = std::string(64, 'a');
    source.revision = 1;
    source.firstUs = 0;
    source.endUs = 1000000;
    source.fps = 25;
    return source;
}

// A frame source that reports fixed resident bytes under its own address.
class ResidentReportingSource : public FrameSource {
public:
    // The byte count is a mere claim and nothing of that size is allocated, so limits of hundreds
    // of megabytes can be tested cheaply.
    explicit ResidentReportingSource(std::uint64_t bytes)
        : m_bytes(bytes)
    {}
    ColorRead read(std::uint64_t) const override { return std::make_shared<const std::vector<Color>>(1); }
    void visitStoredBytes(const ByteVisitor&) const override {}
    // The source passes its own address as the key of the bytes. Two frames that refer to the same
    // source therefore report the same key, which is what lets the check count them once.
    void visitResidentBytes(const ByteVisitor& visitor) const override { visitor(this, m_bytes); }

private:
    std::uint64_t m_bytes;
};

// Ids run from firstId to firstId + count - 1 and the duration is the smallest whole one above
// zero. The frames have no colours, so they fit a document without lamps as they are.
std::vector<AnimationFrame> emptyFrames(std::uint64_t firstId, std::uint64_t count)
{
    std::vector<AnimationFrame> frames(count);
    for (std::uint64_t i = 0; i < count; ++i) {
        frames[i].id = firstId + i;
        frames[i].durationMs = 1;
    }
    return frames;
}

// A valid document of two wired lines and one frame, the base of the edit cases.
ProjectDocument editBase()
{
    ProjectDocument base;
    // The lines hold lamps 1 to 3 and 4 to 6, the same six that the two routes below name once
    // each.
    base.mutableGraphs() = {numberedLine(1, 3, 1), numberedLine(2, 3, 4)};
    // The argument is the position in the list, so this is the second line. The edges name point
    // ids within that line, not lamp identities.
    base.mutableGraph(1).edges = {LightEdge{1, 2, {}}, LightEdge{2, 3, {}}};
    base.mutableControllers() = {controller("a", {{1, 2, 3}, {4, 5, 6}})};
    EffectRecord effect;
    effect.id = 1;
    effect.frames = emptyFrames(1, 1);
    // Six colours for the six lamps of both lines; removing a line makes this frame wrong as well
    // as the routes.
    effect.frames[0].colors = FrameColorRef(std::make_shared<const std::vector<Color>>(6));
    base.effects = {effect};
    return base;
}

// Looks for one complete message, for cases in which other messages may stand beside the one being
// tested.
bool contains(const Errors& errors, const std::string& text)
{
    return std::find(errors.begin(), errors.end(), text) != errors.end();
}

} // namespace

// Most cases compare the complete list of messages, so a message that is missing, repeated or out
// of place fails them just like a wrong text.
class TestValidation : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Both a new document and one emptied by clear() have to pass, since clearing must leave the
    // default lamp layer in place.
    void defaultDocumentIsValid()
    {
        QCOMPARE(ProjectDocument().validate(), Errors{});
        ProjectDocument cleared;
        cleared.mutableGraphs().push_back(numberedLine(1, 3));
        cleared.clear();
        QCOMPARE(cleared.validate(), Errors{});
    }

    // Each row changes a default document, which is valid, so the expected messages come from the
    // row's change alone.
    void reportsEveryProblemInOrder_data()
    {
        QTest::addColumn<Mutation>("mutation");
        QTest::addColumn<Errors>("expected");

        QTest::newRow("animation data first, canvas after")
            << Mutation([](ProjectDocument& d) {
                   // The space makes the id invalid. The canvas is broken in the same row to pin
                   // down that animation messages come before canvas messages.
                   AnimationComposition composition;
                   composition.id = "bad id";
                   composition.name = "c";
                   d.mutableAnimationAuthoring().compositions.push_back(composition);
                   d.canvas.width = 0;
               })
            << Errors{"Invalid animation composition duration, FPS, identity or layer count.",
                      "Canvas width and height must be finite and positive."};
        // Infinity is positive but not finite, a spacing of -1 is finite but not positive, and
        // 0.0000009 lies just under the smallest grid spacing of 0.000001. Each of the three fails
        // its own check.
        QTest::newRow("canvas sizes and grid") << Mutation([](ProjectDocument& d) {
            d.canvas.height = std::numeric_limits<double>::infinity();
            d.canvas.spacing = -1;
            d.canvas.gridSpacing = 0.0000009;
        })
                                               << Errors{"Canvas width and height must be finite and positive.",
                                                         "Point diameter and spacing must be finite and positive.",
                                                         "Grid spacing must be finite and at least 0.000001."};
        // The same width of -5 is ignored here and reported in the next row; the enabled flag is
        // the sole difference.
        QTest::newRow("disabled sampling profile is not checked")
            << Mutation([](ProjectDocument& d) { d.samplingProfile.width = -5; }) << Errors{};
        QTest::newRow("enabled sampling profile is checked") << Mutation([](ProjectDocument& d) {
            d.samplingProfile.enabled = true;
            d.samplingProfile.width = -5;
        }) << Errors{"Sampling profile is invalid."};

        // One change breaks three rules: a count of 0 is outside 1 to 256, the default layer is
        // gone, and the active id no longer names a layer.
        QTest::newRow("no layers") << Mutation([](ProjectDocument& d) { d.mutableLayerSettings().layers.clear(); })
                                   << Errors{"Design layer count must be between 1 and 256.",
                                             "Default lamp layer is missing.",
                                             "Active design layer must be a lamp layer."};
        // The single layer has the reserved default id but holds an image. The count is fine,
        // while the default layer and the active layer are both refused for not being lamp layers.
        QTest::newRow("default id on an image layer")
            << Mutation([](ProjectDocument& d) { d.mutableLayerSettings().layers = {imageLayer("lamps-default")}; })
            << Errors{"Default layer must contain lamps.", "Default lamp layer is missing.",
                      "Active design layer must be a lamp layer."};
        // The real default layer comes first and an image layer repeats its id. The repeat counts
        // as an invalid identity, and the default layer is reported missing because the later
        // layer decides. Unlike the row before, the active layer is not reported.
        QTest::newRow("last default layer decides")
            << Mutation([](ProjectDocument& d) {
                   LayerSettings& s = d.mutableLayerSettings();
                   s.layers.push_back(imageLayer("lamps-default"));
               })
            << Errors{"Design layer identity or name is invalid.", "Default layer must contain lamps.",
                      "Default lamp layer is missing."};
        QTest::newRow("layer identity, kind and image checks")
            << Mutation([](ProjectDocument& d) {
                   LayerSettings& s = d.mutableLayerSettings();
                   DesignLayer unnamed = LayerSettings::defaultLampLayer();
                   unnamed.id = "second";
                   unnamed.name = std::string(1025, 'n');
                   s.layers.push_back(unnamed);
                   // Copied from the layer with the overlong name, then given a short name and an
                   // id of its own, so that its unknown kind is the one thing wrong with it.
                   DesignLayer odd = unnamed;
                   odd.id = "odd";
                   odd.name = "Odd";
                   odd.kind = 2;
                   s.layers.push_back(odd);
                   DesignLayer image = imageLayer("img");
                   // Two faults in one layer give two messages: the format is refused in upper
                   // case although ".png" passes, and a rotation of 360 is refused by the separate
                   // transform check.
                   image.imageFormat = ".PNG";
                   image.rotation = 360;
                   s.layers.push_back(image);
               })
            << Errors{"Design layer identity or name is invalid.", "Unknown design layer kind.",
                      "Reference image payload or dimensions are invalid.",
                      "Reference image transform or opacity is invalid."};
        // Every image stays below the limit of 64 million pixels by itself; it is the sum that
        // breaks it, and the message comes once for the project.
        QTest::newRow("project image pixels") << Mutation([](ProjectDocument& d) {
            LayerSettings& s = d.mutableLayerSettings();
            for (const char* id : {"a", "b", "c"}) {
                DesignLayer image = imageLayer(id);
                image.pixelWidth = 16000;
                image.pixelHeight = 1500; // 24,000,000 each, 72,000,000 together
                s.layers.push_back(image);
            }
        }) << Errors{"Project reference images exceed 64 million pixels."};
        // 16384 * 16384 = 268,435,456 pixels. The layer is refused for its dimensions and still
        // adds them to the project total, so both messages appear.
        QTest::newRow("invalid image still counts its pixels")
            << Mutation([](ProjectDocument& d) {
                   DesignLayer image = imageLayer("huge");
                   image.pixelWidth = 16384;
                   image.pixelHeight = 16384;
                   d.mutableLayerSettings().layers.push_back(image);
               })
            << Errors{"Reference image payload or dimensions are invalid.",
                      "Project reference images exceed 64 million pixels."};
        // The default lamp layer is still there, so just the dangling active id is reported.
        QTest::newRow("active layer missing")
            << Mutation([](ProjectDocument& d) { d.mutableLayerSettings().activeLampLayerId = "elsewhere"; })
            << Errors{"Active design layer must be a lamp layer."};

        QTest::newRow("point checks with labels")
            << Mutation([](ProjectDocument& d) {
                   // The third point repeats id 4 and also has invalid geometry, which gives two
                   // messages for one point. Lamp identity 0 stands on all three background points
                   // without being reported as a duplicate.
                   d.mutableBackgroundPoints() = {lamp(0, 0), lamp(4, 0), lamp(4, 0, 0, 0, 0)};
                   // The message names the line by its id, -7, and not by its position. The x of
                   // its lamp is not a number.
                   d.mutableGraphs().push_back(lampLine(-7, {lamp(1, 0, std::nan(""), 0)}));
               })
            << Errors{"Background grid contains point id 0.", "Background grid contains duplicate point ids.",
                      "Background grid contains a point with invalid geometry.",
                      "Graph -7 contains a point with invalid geometry."};
        QTest::newRow("line layer, Bezier, lamp ids, edges in that order")
            << Mutation([](ProjectDocument& d) {
                   LightGraph graph = lampLine(3, {lamp(1, 9), lamp(2, 9)});
                   graph.layerId = "missing";
                   // A path without nodes is below the minimum of 2.
                   graph.bezier = BezierPath{};
                   // The first edge joins two existing points. The other two each name a missing
                   // point, 5 and 6, once as the second end and once as the first, and each gives
                   // its own message.
                   graph.edges = {LightEdge{1, 2, {}}, LightEdge{1, 5, {}}, LightEdge{6, 1, {}}};
                   d.mutableGraphs().push_back(graph);
                   d.mutableGraphs().push_back(lampLine(4, {lamp(1, 9)}));
               })
            << Errors{"Graph refers to a missing or non-lamp design layer.",
                      "连续贝塞尔须包含2到2048个节点。",
                      "Project contains duplicate persistent lamp identities.",
                      "Graph 3 contains an orphan edge.",
                      "Graph 3 contains an orphan edge.",
                      "Project contains duplicate persistent lamp identities."};
        // Point id 0 is invalid but does exist in the line, so the edge that names it has both its
        // ends. Reporting the edge too would count one fault twice.
        QTest::newRow("edge to point id 0 of the same line is not orphan") << Mutation([](ProjectDocument& d) {
            LightGraph graph = lampLine(1, {lamp(0, 1), lamp(2, 2)});
            graph.edges = {LightEdge{0, 2, {}}};
            d.mutableGraphs().push_back(graph);
        }) << Errors{"Graph 1 contains point id 0."};

        // Each entry is reported as unknown, and the second one also as a repeat. An unknown lamp
        // is thus still remembered as routed.
        QTest::newRow("route lamp id 0 twice") << Mutation([](ProjectDocument& d) {
            d.mutableGraphs().push_back(numberedLine(1, 2));
            d.mutableControllers().push_back(controller("c1", {{0, 0}}));
        })
                                               << Errors{"Controller route contains an unknown lamp identity.",
                                                         "Controller route contains an unknown lamp identity.",
                                                         "Lamp assigned to more than one physical port."};
        // The background point carries lamp identity 50, but the lamps that a route may name come
        // from the lines alone.
        QTest::newRow("background lamp id is unknown to routes") << Mutation([](ProjectDocument& d) {
            d.mutableBackgroundPoints() = {lamp(1, 50)};
            d.mutableControllers().push_back(controller("c1", {{50}}));
        }) << Errors{"Controller route contains an unknown lamp identity."};
        // Lamp 1 is first on c1 and then second on c2. The record of routed lamps has to span the
        // controllers, or this repeat would go unnoticed.
        QTest::newRow("lamp routed by two controllers") << Mutation([](ProjectDocument& d) {
            d.mutableGraphs().push_back(numberedLine(1, 2));
            d.mutableControllers().push_back(controller("c1", {{1}}));
            d.mutableControllers().push_back(controller("c2", {{2, 1}}));
        }) << Errors{"Lamp assigned to more than one physical port."};
        // Lamp identities are kept in a bitmap over the lines' range; routes reaching outside that
        // range, and projects whose identities are too sparse for a bitmap, take another path.
        QTest::newRow("unknown lamps beside the range routed twice") << Mutation([](ProjectDocument& d) {
            // The line holds lamps 10 to 12, with 9 and 13 just outside. The first route gives two
            // unknown messages; in the second, 13 and then 9 each give an unknown and a repeat
            // message, while 12 passes.
            d.mutableGraphs().push_back(numberedLine(1, 3, 10));
            d.mutableControllers().push_back(controller("c1", {{9, 13}, {13, 9, 12}}));
        }) << Errors{"Controller route contains an unknown lamp identity.",
                     "Controller route contains an unknown lamp identity.",
                     "Controller route contains an unknown lamp identity.",
                     "Lamp assigned to more than one physical port.",
                     "Controller route contains an unknown lamp identity.",
                     "Lamp assigned to more than one physical port."};
        QTest::newRow("sparse lamp identities") << Mutation([](ProjectDocument& d) {
            // With identities 1, 2^63 and the largest 64-bit value, the range is nearly all of 64
            // bits, far too wide for one bit per identity.
            constexpr std::uint64_t Far = std::uint64_t(1) << 63;
            d.mutableGraphs().push_back(lampLine(1, {lamp(1, 1), lamp(2, Far), lamp(3, UINT64_MAX)}));
            d.mutableGraphs().push_back(lampLine(2, {lamp(1, Far)}));
            // Entry by entry: the largest identity is known, 2 is unknown, 1 is known, and the
            // largest one again is a repeat.
            d.mutableControllers().push_back(controller("c1", {{UINT64_MAX, 2}, {1, UINT64_MAX}}));
        })
                                                << Errors{"Project contains duplicate persistent lamp identities.",
                                                          "Controller route contains an unknown lamp identity.",
                                                          "Lamp assigned to more than one physical port."};
        QTest::newRow("lamp identities at both ends of the range")
            << Mutation([](ProjectDocument& d) {
                   // The range runs from 64 to 128, with 127 and 128 on either side of a multiple
                   // of 64. The routes name all three lamps and also 63 and 129, one step beyond
                   // each end, which are the two unknown ones.
                   d.mutableGraphs().push_back(lampLine(1, {lamp(1, 64), lamp(2, 127), lamp(3, 128)}));
                   d.mutableControllers().push_back(controller("c1", {{64, 128}, {127, 63, 129}}));
               })
            << Errors{"Controller route contains an unknown lamp identity.",
                      "Controller route contains an unknown lamp identity."};
        QTest::newRow("controller identity, shape and protocol bytes") << Mutation([](ProjectDocument& d) {
            ControllerRecord first = controller("same", {{}});
            first.sourceControllerNumber = 3;
            // The second controller repeats both the number 3 and the key of the first. Its two
            // protocol values lie outside a byte on either side, 256 above and -1 below, and each
            // gives a message of its own.
            ControllerRecord second = controller("same", {{}});
            second.sourceControllerNumber = 3;
            second.chipCode = 256;
            second.timingClass = -1;
            // A number of -1 and an empty key are refused just as duplicates are, with the same
            // messages. The negative total and the single limit for two ports share one capacity
            // message.
            ControllerRecord third = controller("", {{}, {}});
            third.sourceControllerNumber = -1;
            third.maxPixelsTotal = -1;
            third.portLampLimits = {1};
            d.mutableControllers() = {first, second, third};
        }) << Errors{"Source controller number is invalid or duplicated.",
                     "Controller key is missing or duplicated.",
                     "Controller protocol snapshot byte is invalid.",
                     "Controller protocol snapshot byte is invalid.",
                     "Source controller number is invalid or duplicated.",
                     "Controller key is missing or duplicated.",
                     "Controller port capacity or route count is invalid."};
        QTest::newRow("route longer than its port, extra route")
            << Mutation([](ProjectDocument& d) {
                   d.mutableGraphs().push_back(numberedLine(1, 3));
                   // With one port of one lamp, the second route has no port to belong to. The
                   // first route is too long with 2 lamps against 1, the extra route exceeds its
                   // port although it holds a single lamp, and the 3 routed lamps exceed the total
                   // of 1.
                   ControllerRecord record = controller("c", {{1, 2}, {3}});
                   record.portCount = 1;
                   record.maxPixelsPerPort = 1;
                   d.mutableControllers().push_back(record);
               })
            << Errors{"Controller port capacity or route count is invalid.", "Controller route exceeds port capacity.",
                      "Controller route exceeds port capacity.", "Controller routes exceed total lamp capacity."};
        // The ports' limits add up to 100 + 300 = 400, exactly the number of lamps routed, so a
        // full controller is still valid.
        QTest::newRow("port limits make the total 400") << Mutation([](ProjectDocument& d) {
            d.mutableGraphs().push_back(numberedLine(1, 400));
            d.mutableControllers().push_back(portLimitedController());
        }) << Errors{};
        QTest::newRow("explicit total below the routes") << Mutation([](ProjectDocument& d) {
            d.mutableGraphs().push_back(numberedLine(1, 400));
            ControllerRecord record = portLimitedController();
            // An explicit total takes precedence over the sum of the port limits: 400 routed lamps
            // against 399.
            record.maxPixelsTotal = 399;
            d.mutableControllers().push_back(record);
        }) << Errors{"Controller routes exceed total lamp capacity."};

        QTest::newRow("timeline ids, durations and colour counts")
            << Mutation([](ProjectDocument& d) {
                   d.mutableGraphs().push_back(numberedLine(1, 2));
                   // With two lamps, frame 1 fails on its duration of 0. The next frame repeats id
                   // 1, lasts 60001 ms and has three colours, so it gives three messages. In the
                   // second effect, both ids of 0 are refused, while the duration of 60000 ms is
                   // still allowed.
                   d.effects = {effect(0, {frame(1, 2, 0), frame(1, 3, 60001)}), effect(0, {frame(0, 2, 60000)})};
               })
            << Errors{"Timeline contains a zero or duplicate effect id.",
                      "Timeline contains a frame with an invalid duration.",
                      "Timeline contains a zero or duplicate frame id.",
                      "Timeline contains a frame with an invalid duration.",
                      "Timeline frame color count does not match graph point count.",
                      "Timeline contains a zero or duplicate effect id.",
                      "Timeline contains a zero or duplicate frame id."};
        // An empty range is refused: the end has to lie after the start.
        QTest::newRow("capture source range end equals start") << Mutation([](ProjectDocument& d) {
            EffectRecord e = effect(1);
            e.animationSource = captureSource();
            e.animationSource->endUs = e.animationSource->firstUs;
            d.effects = {e};
        }) << Errors{"Invalid animation capture source metadata."};
        // 3,600,000,000 microseconds are 3,600 seconds. An end at exactly one hour is still
        // accepted.
        QTest::newRow("capture source ending at one hour") << Mutation([](ProjectDocument& d) {
            EffectRecord e = effect(1);
            e.animationSource = captureSource();
            e.animationSource->endUs = 3600000000LL;
            d.effects = {e};
        }) << Errors{};
        // Dropping one character leaves 63 of the 64 that a signature must have.
        QTest::newRow("capture source signature length") << Mutation([](ProjectDocument& d) {
            EffectRecord e = effect(1);
            e.animationSource = captureSource();
            e.animationSource->mappingSignature.pop_back();
            d.effects = {e};
        }) << Errors{"Invalid animation capture source metadata."};
    }

    void reportsEveryProblemInOrder()
    {
        QFETCH(Mutation, mutation);
        QFETCH(Errors, expected);
        ProjectDocument document;
        mutation(document);
        QCOMPARE(document.validate(), expected);
    }

    // Checking an edit against the valid document it came from finds exactly what a whole check
    // finds, whether the edit wrote a few lines or changed what other lines depend on.
    void editCheckMatchesTheWholeCheck_data()
    {
        // Besides the change, each row says whether the document is still valid after it. Two
        // further tests reuse this table, so a new row must work on the document of editBase() and
        // is run by all three.
        QTest::addColumn<Mutation>("mutation");
        QTest::addColumn<bool>("valid");

        QTest::newRow("lamp moved") << Mutation([](ProjectDocument& d) { d.mutableGraph(0).points[1].x = 7; }) << true;
        QTest::newRow("lamp moved to infinity") << Mutation([](ProjectDocument& d) {
            d.mutableGraph(1).points[2].y = std::numeric_limits<double>::infinity();
        }) << false;
        QTest::newRow("orphan edge") << Mutation([](ProjectDocument& d) {
            d.mutableGraph(1).edges.push_back(LightEdge{1, 99, {}});
        }) << false;
        QTest::newRow("duplicate point id")
            << Mutation([](ProjectDocument& d) { d.mutableGraph(0).points[1].id = 1; }) << false;
        QTest::newRow("one-node curve") << Mutation([](ProjectDocument& d) {
            d.mutableGraph(0).bezier = BezierPath{{BezierNode{}}, false, 1, 0, 0};
        }) << false;
        // Lamp 4 belongs to the second line, which the edit leaves alone. Checking the written
        // line by itself would miss the clash.
        QTest::newRow("lamp id of another line")
            << Mutation([](ProjectDocument& d) { d.mutableGraph(0).points[0].lampId = 4; }) << false;
        QTest::newRow("line on a missing layer")
            << Mutation([](ProjectDocument& d) { d.mutableGraph(1).layerId = "nowhere"; }) << false;
        QTest::newRow("canvas and a lamp") << Mutation([](ProjectDocument& d) {
            d.canvas.width = 0;
            d.mutableGraph(0).points[0].radius = -1;
        }) << false;
        // Five colours for six lamps. No line is written here, so the fault lies purely in the
        // effects.
        QTest::newRow("frame of the wrong size") << Mutation([](ProjectDocument& d) {
            d.effects[0].frames[0].colors = FrameColorRef(std::make_shared<const std::vector<Color>>(5));
        }) << false;
        // No remaining line is changed, yet the second route now names lamps 4 to 6 that are gone,
        // and the frame has six colours for three lamps.
        QTest::newRow("line removed") << Mutation([](ProjectDocument& d) { d.mutableGraphs().pop_back(); }) << false;
        // A lamp without a port is no fault, so emptying a route keeps the document valid.
        QTest::newRow("controller unwired")
            << Mutation([](ProjectDocument& d) { d.mutableControllers()[0].portRoutes[0].clear(); }) << true;
    }

    void editCheckMatchesTheWholeCheck()
    {
        QFETCH(Mutation, mutation);
        QFETCH(bool, valid);
        const ProjectDocument base = editBase();
        // The edit check relies on a base that has no problems, so this is established before the
        // base is used.
        QCOMPARE(base.validate(), Errors{});

        // The copy shares its blocks with the base until the mutation writes to some of them, just
        // as an edited document does.
        ProjectDocument edited = base;
        mutation(edited);
        const Errors whole = edited.validate();
        // Guards the table itself: if a row that should break the document broke nothing, the
        // comparison below could pass with two empty lists and prove little.
        QCOMPARE(whole.empty(), valid);
        QCOMPARE(validateEdit(edited, base), whole);
    }

    // The overview's check, given the documents a session shows one after another, reports each
    // as the whole check does: also the next edit of a faulty document, whose unwritten lines
    // still hold the fault, and the valid document an undo brings back.
    void problemCheckFollowsEveryDocument_data() { editCheckMatchesTheWholeCheck_data(); }

    void problemCheckFollowsEveryDocument()
    {
        QFETCH(Mutation, mutation);
        QFETCH(bool, valid);
        const ProjectDocument base = editBase();
        DocumentProblemCheck check;
        // One check object is used for the whole sequence, so what it keeps from each document is
        // carried into the next call.
        QCOMPARE(check.problemsOf(base), Errors{});

        ProjectDocument edited = base;
        mutation(edited);
        QCOMPARE(check.problemsOf(edited), edited.validate());

        // A later edit that writes only a line of its own.
        ProjectDocument next = edited;
        // Shifting one lamp of the first line by 0.5 neither causes nor mends a fault, so the
        // row's expected validity holds for this document as well.
        next.mutableGraph(0).points[0].x += 0.5;
        const Errors whole = next.validate();
        QCOMPARE(whole.empty(), valid);
        QCOMPARE(check.problemsOf(next), whole);

        // After two documents that may be faulty, the base must come out without problems again;
        // messages kept from them would show up here.
        QCOMPARE(check.problemsOf(base), Errors{});
    }

    // A base taken as checked (an opened project) serves the next checks as a checked one does:
    // the unchanged document passes and every edit of it is reported as the whole check does.
    void problemCheckFromAnAcceptedBase_data() { editCheckMatchesTheWholeCheck_data(); }

    void problemCheckFromAnAcceptedBase()
    {
        QFETCH(Mutation, mutation);
        const ProjectDocument base = editBase();
        DocumentProblemCheck check;
        // The caller vouches for the base, and no earlier call has checked it. That holds here,
        // because the document of editBase() is valid.
        check.acceptCheckedValid(base);
        QCOMPARE(check.problemsOf(base), Errors{});

        ProjectDocument edited = base;
        mutation(edited);
        QCOMPARE(check.problemsOf(edited), edited.validate());
        // Returning to the base after an edit must give an empty list, even though the last
        // document seen may have had faults.
        QCOMPARE(check.problemsOf(base), Errors{});
    }

    void countLimitsAtTheirEdges()
    {
        ProjectDocument document;
        // The reference stays usable throughout, because this document is not copied and its block
        // therefore never detaches.
        std::vector<DesignLayer>& layers = document.mutableLayerSettings().layers;
        // The default layer is already there, so 255 more make exactly 256.
        for (int i = 1; i < 256; ++i) {
            DesignLayer layer = LayerSettings::defaultLampLayer();
            layer.id = "layer-" + std::to_string(i);
            layers.push_back(layer);
        }
        QCOMPARE(document.validate(), Errors{});
        layers.push_back(LayerSettings::defaultLampLayer());
        // A new id keeps the added layer valid in itself, so that the count of 257 is the one
        // fault.
        layers.back().id = "one-too-many";
        QCOMPARE(document.validate(), Errors{"Design layer count must be between 1 and 256."});

        ProjectDocument effects;
        for (std::uint64_t id = 1; id <= 128; ++id)
            effects.effects.push_back(effect(id));
        QCOMPARE(effects.validate(), Errors{});
        // Effect ids 1 to 128 pass, and the 129th effect exceeds the count.
        effects.effects.push_back(effect(129));
        QCOMPARE(effects.validate(), Errors{"Project exceeds the supported effect-count safety limit."});
    }

    // One million background points and one million lamps pass together; a single further
    // background point is refused.
    void pointLimit()
    {
        ProjectDocument document;
        std::vector<LightPoint>& background = document.mutableBackgroundPoints();
        // Room for the last point is reserved up front, so adding it does not move a million
        // points.
        background.reserve(1000001);
        for (std::uint64_t i = 1; i <= 1000000; ++i)
            background.push_back(lamp(i, 0));
        document.mutableGraphs().push_back(numberedLine(1, 1000000));
        QCOMPARE(document.validate(), Errors{});
        background.push_back(lamp(1000001, 0));
        QCOMPARE(document.validate(), Errors{"Project exceeds the supported point-count safety limit."});
    }

    void frameLimits()
    {
        ProjectDocument document;
        // Ids continue from one effect to the next, so no frame id occurs twice and the counts are
        // the one thing tested.
        std::uint64_t nextId = 1;
        for (std::uint64_t e = 1; e <= 10; ++e) {
            document.effects.push_back(effect(e, emptyFrames(nextId, 100000)));
            nextId += 100000;
        }
        // 10 effects of 100,000 frames make exactly 1,000,000, with each effect also at its own
        // limit.
        QCOMPARE(document.validate(), Errors{});

        document.effects.push_back(effect(11, emptyFrames(nextId, 1)));
        QCOMPARE(document.validate(), Errors{"Timeline exceeds 1,000,000 logical frames."});

        // With one effect left the total is far below its limit, and the added frame takes that
        // effect to 100,001, which isolates the limit per effect. The id is free, as no earlier
        // effect reached it.
        document.effects.resize(1);
        document.effects[0].frames.push_back(emptyFrames(nextId, 1).front());
        QCOMPARE(document.validate(), Errors{"An effect exceeds the supported frame-count safety limit."});
    }

    void residentColoursCountEachBufferOnce()
    {
        ProjectDocument document;
        document.mutableGraphs().push_back(numberedLine(1, 1));
        // One colour, 130 MB allocated: counted once however many frames share it.
        auto shared = std::make_shared<std::vector<Color>>(1);
        // Reserving enlarges the allocation but not the size, so the single colour still matches
        // the single lamp. The check has to measure the allocated capacity for this buffer to
        // matter.
        shared->reserve(26000000);
        std::vector<AnimationFrame> frames;
        for (std::uint64_t id = 1; id <= 1000; ++id) {
            AnimationFrame f = frame(id, 0);
            f.colors = FrameColorRef(std::shared_ptr<const std::vector<Color>>(shared));
            frames.push_back(f);
        }
        document.effects = {effect(1, frames), effect(2, {})};
        // The same buffer is also used from a second effect, so counting it once has to work
        // across effects and not just within one.
        document.effects[1].frames.push_back(frames.front());
        document.effects[1].frames.back().id = 1001;
        QCOMPARE(document.validate(), Errors{});

        auto second = std::make_shared<std::vector<Color>>(1);
        second->reserve(26000000);
        // One frame now holds a second buffer of the same size, and 130 MB + 130 MB = 260 MB is
        // over the budget.
        document.effects[1].frames.back().colors = FrameColorRef(std::shared_ptr<const std::vector<Color>>(second));
        QCOMPARE(document.validate(), Errors{"Resident frame colors exceed 250 MB; use disk frame storage."});
    }

    // The limit is decimal: 250 MB here means 250,000,000 bytes and is itself allowed.
    void residentBudgetBoundary_data()
    {
        QTest::addColumn<quint64>("bytes");
        QTest::addColumn<bool>("valid");
        QTest::newRow("exactly 250,000,000") << quint64(250000000) << true;
        QTest::newRow("one byte more") << quint64(250000001) << false;
    }

    void residentBudgetBoundary()
    {
        QFETCH(quint64, bytes);
        QFETCH(bool, valid);
        ProjectDocument document;
        document.mutableGraphs().push_back(numberedLine(1, 1));
        // Both frames name the same source; it is counted once.
        auto source = std::make_shared<ResidentReportingSource>(bytes);
        AnimationFrame a = frame(1, 0);
        a.colors = FrameColorRef(source, 0, 1);
        AnimationFrame b = a;
        b.id = 2;
        // A different frame index makes the two references unequal while the source stays the
        // same, so the bytes must be counted by source and not by reference.
        b.colors.frameIndex = 1;
        document.effects = {effect(1, {a, b})};
        QCOMPARE(document.validate().empty(), valid);
    }

    // Counts one colour sample per lamp and frame. The source claims 0 resident bytes, which keeps
    // the memory budget out of these cases.
    void colourSamplesSaturate()
    {
        const std::string limit = "Timeline exceeds the supported color-sample safety limit.";
        auto framesOf = [](std::uint64_t lampCount, int count) {
            std::vector<AnimationFrame> frames;
            auto source = std::make_shared<ResidentReportingSource>(0);
            for (int i = 0; i < count; ++i) {
                AnimationFrame f = frame(std::uint64_t(i) + 1, 0);
                f.colors = FrameColorRef(source, std::uint64_t(i), lampCount);
                frames.push_back(f);
            }
            return frames;
        };
        ProjectDocument document;
        // 2 * 8,000,000,000 = 16,000,000,000 samples are still allowed; one lamp more per frame
        // gives 16,000,000,002 and is refused. The document has no lamps, so the test looks for
        // the one message and not for a complete list.
        document.effects = {effect(1, framesOf(8000000000ULL, 2))};
        QVERIFY(!contains(document.validate(), limit));
        document.effects = {effect(1, framesOf(8000000001ULL, 2))};
        QVERIFY(contains(document.validate(), limit));
        // Three times the largest 64-bit value does not fit in 64 bits, so the sum has to stop at
        // the top. The limit must still be reported, as the last message.
        document.effects = {effect(1, framesOf(UINT64_MAX, 3))};
        QCOMPARE(document.validate().back(), limit);
    }
};

ORVANE_TEST_GUILESS_MAIN(TestValidation)
#include "tst_validation.moc"
