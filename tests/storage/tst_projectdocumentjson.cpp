// Native project JSON: whole-document round trip, older schemas with their defaults, and every refusal.
#include "storage/ProjectDocumentJson.h"

#include "storage/ProjectJsonCommon.h"

#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

#include <limits>

using namespace orvane;

namespace {

// The smallest whole number that a double cannot hold. Stored as a JSON number it would come back
// as 9007199254740992, so an id that took this way fails the comparison.
constexpr std::uint64_t above53Bits = 9007199254740993ULL; // 2^53 + 1

const QString signature = QString(64, QLatin1Char('a'));

// Fills the members with values that mostly differ from the defaults, so one that is not written
// or not read shows up in the round trip. The label mixes a non-ASCII character with the id to
// test the UTF-8 path.
LightPoint point(std::uint64_t id, double x, double y, std::uint64_t lampId)
{
    LightPoint p;
    p.id = id;
    p.x = x;
    p.y = y;
    p.radius = 0.75;
    p.row = int(id % 3);
    p.column = -2;
    p.color = Color{10, 20, 30, 200, 7};
    p.label = "灯 " + std::to_string(id);
    p.lampId = lampId;
    return p;
}

// Makes a list that depends on both position and seed: with seed 1 it starts {1, 255, 0, 255, 1},
// {2, 254, 7, 255, 1}. Swapped frames or swapped lamps therefore compare unequal. The casts let
// larger values wrap within a byte.
std::shared_ptr<const std::vector<Color>> colors(std::size_t count, std::uint8_t seed)
{
    auto list = std::make_shared<std::vector<Color>>();
    for (std::size_t i = 0; i < count; ++i)
        list->push_back(Color{std::uint8_t(seed + i), std::uint8_t(255 - i), std::uint8_t(i * 7), 255, seed});
    return list;
}

AnimationFrame frame(std::uint64_t id, std::uint32_t durationMs, std::shared_ptr<const std::vector<Color>> list)
{
    AnimationFrame f;
    f.id = id;
    f.durationMs = durationMs;
    f.colors = FrameColorRef(std::move(list));
    return f;
}

// Encodes a real image. wholeDocument() repeats the same size in the layer's pixelWidth and
// pixelHeight, so the two have to be changed together.
QByteArray pngBytes(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(QColor(10, 200, 30, 128));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "png");
    return bytes;
}

// Lamps, lines with a Bezier curve, layers with an image, a controller, effects with frames,
// animation data and a sampling profile with a template mapping.
ProjectDocument wholeDocument()
{
    ProjectDocument document;
    document.canvas = CanvasSettings{1920, 1080, 3, 4.5, 25, false, true, true};

    AnimationAuthoring& authoring = document.mutableAnimationAuthoring();
    AnimationAsset asset;
    asset.id = "clip-1";
    asset.name = "Clip";
    asset.path = "/media/clip.mp4";
    asset.kind = AnimationLayerKind::Video;
    asset.width = 320;
    asset.height = 240;
    asset.durationUs = 5000000;
    asset.sourceBytes = 123456;
    asset.sourceModifiedMs = 1700000000000;
    authoring.assets.push_back(asset);
    AnimationComposition composition;
    composition.id = "comp-1";
    composition.name = "Show";
    composition.revision = 3;
    composition.durationUs = 4000000;
    composition.fps = 30;
    authoring.compositions.push_back(composition);

    // Background points carry lamp id 0, which stands for none, while their own ids still need the
    // full 64-bit range.
    document.mutableBackgroundPoints() = {point(1, -5, -5, 0), point(above53Bits, 5, 5, 0)};

    LightGraph first;
    first.id = 4;
    first.controllerIndex = 1;
    first.portIndex = 2;
    first.name = "线 A";
    first.layerId = "lamps-default";
    // The first lamp pairs a point id above 2^53 with the largest 64-bit lamp id. Routes and the
    // template mapping below refer to that lamp id again.
    first.points = {point(above53Bits, 0, 0, std::numeric_limits<std::uint64_t>::max()), point(2, 10, 0, 11),
                    point(3, 20, 0, 12)};
    // The second edge has the default edge colour. designTextMatchesTheObjectWriter() relies on
    // this to see the colour left out.
    first.edges = {LightEdge{above53Bits, 2, Color{1, 2, 3, 4, 5}}, LightEdge{2, 3, Color{96, 116, 140, 255, 0}}};
    LightGraph curve;
    curve.id = 9;
    curve.name = "curve";
    curve.layerId = "lamps-b";
    curve.points = {point(1, 0, 30, 13), point(2, 40, 30, 14)};
    BezierPath path;
    path.closed = false;
    path.lampRadius = 1.25;
    path.edgeGap = 0.5;
    path.fixedLampCount = 2;
    path.nodes = {BezierNode{0, 30, -5, 30, 5, 30, 0}, BezierNode{40, 30, 35, 25, 45, 35, 1}};
    curve.bezier = path;
    document.mutableGraphs() = {first, curve};

    // The settings start with the layer "lamps-default", which the first line names. The two
    // layers added below come after it, and "lamps-b" must exist because the curve and the active
    // layer refer to it.
    LayerSettings& layers = document.mutableLayerSettings();
    DesignLayer second = LayerSettings::defaultLampLayer();
    second.id = "lamps-b";
    second.name = "第二层";
    second.locked = true;
    DesignLayer image;
    image.id = "ref";
    image.name = "底图";
    image.kind = DesignLayer::ReferenceImageKind;
    image.locked = true;
    image.imageFormat = ".png";
    image.imageData = std::make_shared<const QByteArray>(pngBytes(8, 6));
    image.pixelWidth = 8;
    image.pixelHeight = 6;
    image.x = -100;
    image.y = 50.5;
    image.scale = 2;
    image.rotation = 90;
    image.opacity = 0.4;
    layers.layers.push_back(second);
    layers.layers.push_back(image);
    layers.activeLampLayerId = "lamps-b";
    layers.showImagesInAnimation = true;

    ControllerRecord controller;
    controller.key = "ctrl-1";
    controller.modelId = "m-1";
    controller.modelName = "Model";
    controller.profileId = "p";
    controller.chipName = "WS2811";
    controller.catalogRevision = "2024.1";
    controller.controllerCode = 17;
    controller.chipCode = 3;
    controller.timingClass = 1;
    controller.portCount = 2;
    controller.maxPixelsPerPort = 1024;
    controller.maxPixelsTotal = 2048;
    controller.sourceControllerNumber = 5;
    // Routes hold lamp ids, not point ids: 11 and 13 are lamps of the two lines above. Two ports
    // need two route lists and two limits.
    controller.portRoutes = {{std::numeric_limits<std::uint64_t>::max(), 11}, {13}};
    controller.portLampLimits = {0, 100};
    document.mutableControllers() = {controller};

    auto mapping = std::make_shared<TemplateMapping>();
    mapping->version = 2;
    mapping->pixelWidth = 64;
    mapping->pixelHeight = 32;
    // Positions are keyed by lamp id as well, again with the largest value to test that it
    // survives.
    mapping->positions = {{std::numeric_limits<std::uint64_t>::max(), 0, 0, 1.5, 2}, {11, 10, 0, 11, 2}};
    document.samplingProfile = SamplingProfile{true, true, -10, -20, 300, 200, 1, 2, 5, mapping};

    // Three lamps in the first line and two on the curve. Every frame needs one colour for each of
    // them, so this number has to follow the lines above.
    const std::size_t lamps = 5;
    EffectRecord captured;
    captured.id = 1ULL << 60;
    captured.name = "捕获";
    // The capture source names the composition "comp-1" created above, so that id must stay the
    // same in both places.
    captured.animationSource = AnimationCaptureSource{"comp-1", signature.toStdString(), 3, 0, 1000000, 30, true};
    captured.frames = {frame(above53Bits, 40, colors(lamps, 1)), frame(7, 60000, colors(lamps, 2))};
    EffectRecord plain;
    plain.id = 2;
    plain.name = "plain";
    plain.frames = {frame(8, 1, colors(lamps, 3))};
    document.effects = {captured, plain};
    return document;
}

// Writes the object as text and parses it again, so that a test sees the values as a stored
// project would give them and not as they were held in memory.
QJsonObject throughText(const QJsonObject& object)
{
    return QJsonDocument::fromJson(QJsonDocument(object).toJson(QJsonDocument::Indented)).object();
}

// Compares effects member by member, because a frame only refers to its colours and the lists
// themselves have to be compared. A failing QCOMPARE leaves just this helper, so it is called last
// in its test.
void compareEffects(const std::vector<EffectRecord>& actual, const std::vector<EffectRecord>& expected)
{
    QCOMPARE(actual.size(), expected.size());
    for (std::size_t e = 0; e < actual.size(); ++e) {
        QCOMPARE(actual[e].id, expected[e].id);
        QCOMPARE(actual[e].name, expected[e].name);
        QCOMPARE(actual[e].animationSource, expected[e].animationSource);
        QCOMPARE(actual[e].frames.size(), expected[e].frames.size());
        for (std::size_t f = 0; f < actual[e].frames.size(); ++f) {
            const AnimationFrame& a = actual[e].frames[f];
            const AnimationFrame& b = expected[e].frames[f];
            QCOMPARE(a.id, b.id);
            QCOMPARE(a.durationMs, b.durationMs);
            QVERIFY(a.colors.isResident());
            // Frames read from JSON own their colours in memory, so the index and lamp count used
            // with a frame source stay 0.
            QCOMPARE(a.colors.frameIndex, std::uint64_t(0));
            QCOMPARE(a.colors.lampCount, std::uint64_t(0));
            QCOMPARE(*a.colors.colors(), *b.colors.colors());
        }
    }
}

QJsonObject authoringObject(int version)
{
    return QJsonObject{{"version", version}, {"assets", QJsonArray{}}, {"compositions", QJsonArray{}}};
}

// The smallest object each schema version accepts.
QJsonObject minimal(int version)
{
    QJsonObject object{{"format", "orvane-project"}, {"schemaVersion", version}};
    // From schema 8 on the animation data is required, and its version depends on the schema: 2 is
    // accepted for 8 and 9, while 10 needs 3.
    if (version >= 8)
        object.insert("animationAuthoring", authoringObject(version == 10 ? 3 : 2));
    // Design layers are required from schema 4 on, so older objects are left without them.
    if (version >= 4)
        object.insert("designLayers", designLayersToJson(LayerSettings{}));
    return object;
}

// Has no lampId on purpose, so the reader has to assign one. The id is written as text, one of the
// two forms the reader takes.
QJsonObject lamp(int id)
{
    return QJsonObject{{"id", QString::number(id)}, {"x", id}, {"y", 0}, {"radius", 1}};
}

QJsonObject line(const QJsonArray& points)
{
    return QJsonObject{{"points", points}};
}

QJsonObject frameObject(int id, const QString& encoding, const QByteArray& payload)
{
    return QJsonObject{{"id", id},
                       {"durationMs", 40},
                       {"colorEncoding", encoding},
                       {"colors", QString::fromLatin1(payload.toBase64())}};
}

// Works on its own copy of the object. The graphs are set together with the frames because the
// lamp count decides how long a payload must be: without lines it is 0 bytes.
QJsonObject withTimeline(QJsonObject object, const QJsonArray& frames, const QJsonArray& graphs = {})
{
    object.insert("graphs", graphs);
    object.insert("timeline",
                  QJsonObject{{"effects", QJsonArray{QJsonObject{{"id", 1}, {"name", "e"}, {"frames", frames}}}}});
    return object;
}

} // namespace

// The tests go in three steps: writing and reading back a full document, reading small hand-made
// objects of each schema, and refusing faulty ones. Each slot builds its own input and the class
// keeps no state between them.
class TestProjectDocumentJson : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void wholeDocumentRoundTrips()
    {
        const ProjectDocument document = wholeDocument();
        // The document is validated before it is written, so a later failure points at the writer
        // or the reader and not at the test data.
        QVERIFY2(document.validate().empty(), qPrintable(summarizeValidationErrors(document.validate())));

        // The second argument decides whether the frames are included.
        // withoutFramesTheTimelineIsEmpty() covers the other case.
        const QJsonObject written = projectDocumentToJson(document, true);
        QCOMPARE(written.value("format").toString(), QStringLiteral("orvane-project"));
        QCOMPARE(written.value("schemaVersion").toInt(), 10);
        QCOMPARE(written.value("generator").toString(), QStringLiteral("Orvane Qt"));

        const ProjectLoadResult result = projectDocumentFromJson(throughText(written));
        QVERIFY2(result.document.has_value(), qPrintable(result.error));
        QVERIFY(result.error.isEmpty());
        QVERIFY(result.warnings.isEmpty());
        QVERIFY(!result.legacyImport);
        QVERIFY(result.metadata.isEmpty());

        const ProjectDocument& read = *result.document;
        // These members are held through pointers. They are dereferenced so that the contents are
        // compared and not the addresses.
        QCOMPARE(*read.animationAuthoring, *document.animationAuthoring);
        QCOMPARE(read.canvas, document.canvas);
        QCOMPARE(read.samplingProfile, document.samplingProfile);
        QCOMPARE(*read.backgroundPoints, *document.backgroundPoints);
        QCOMPARE(*read.graphs, *document.graphs);
        QCOMPARE(*read.controllers, *document.controllers);
        QCOMPARE(*read.layerSettings, *document.layerSettings);
        compareEffects(read.effects, document.effects);
    }

    // The container writes the design as text directly: it reads back as the same object the
    // object writer gives, and default values stay out of both.
    void designTextMatchesTheObjectWriter()
    {
        ProjectDocument document = wholeDocument();
        LightGraph& line = document.mutableGraphs().front();
        // -0.0 compares equal to 0, so a plain comparison with the default would drop it and lose
        // the sign.
        line.points[1].x = -0.0;
        // 1e21 and 0.1 + 0.2 are hard cases for number text: one is very large, and the other
        // needs 17 digits (0.30000000000000004) to come back unchanged.
        line.points[1].y = 1e21;
        line.points[1].radius = 0.1 + 0.2;
        line.points[1].row = -3;
        line.points[1].column = 7;
        line.points[1].color = Color{1, 2, 3, 4, 5};
        // The quotes, line break, tab and control character 1 all have to be escaped in JSON,
        // while the Chinese text may stay as it is.
        line.points[1].label = "\"quoted\"\n\t\x01 标签";
        // Brings this point to the defaults. Its row is already 0 because of 3 % 3, and its y is
        // 0, so just id, lampId and x should be written.
        line.points[2].radius = 0.5;
        line.points[2].column = 0;
        line.points[2].color = Color{255, 255, 255, 255, 0};
        line.points[2].label.clear();
        document.mutableControllers().front().portRoutes.front() = {std::numeric_limits<std::uint64_t>::max(), 11, 12};
        // The text writer gets the animation data as a finished object. The extra member
        // "portable" shows that it is put in unchanged.
        const QJsonObject authoring{{QStringLiteral("version"), 3}, {QStringLiteral("portable"), true}};

        QByteArray text;
        appendProjectDesignText(text, document, authoring);
        QJsonParseError error{};
        const QJsonObject fromText = QJsonDocument::fromJson(text, &error).object();
        QCOMPARE(error.error, QJsonParseError::NoError);
        QJsonObject fromObject = projectDocumentToJson(document, false);
        // The object writer makes its own animation data, so it is overwritten with the same
        // object before the two results are compared.
        fromObject.insert(QStringLiteral("animationAuthoring"), authoring);
        QCOMPARE(fromText, throughText(fromObject));

        const QJsonArray points = fromText.value("graphs").toArray().at(0).toObject().value("points").toArray();
        QCOMPARE(points.at(2).toObject().keys(), (QStringList{"id", "lampId", "x"})); // y 0, radius 0.5, white
        QVERIFY(points.at(1).toObject().contains("x"));                               // -0 is not the default 0
        const QJsonArray edges = fromText.value("graphs").toArray().at(0).toObject().value("edges").toArray();
        QCOMPARE(edges.at(1).toObject().keys(), (QStringList{"from", "to"})); // the edge colour is the default

        // The object used above has no assets or compositions, which the reader needs. It is
        // replaced with the complete data so that the text can be read back as a project.
        QJsonObject readable = fromText;
        readable.insert(QStringLiteral("animationAuthoring"),
                        projectDocumentToJson(document, false).value("animationAuthoring"));
        const ProjectLoadResult read = projectDocumentFromJson(readable);
        QVERIFY2(read.document, qPrintable(read.error));
        QCOMPARE(*read.document->graphs, *document.graphs);
        QCOMPARE(*read.document->backgroundPoints, *document.backgroundPoints);
        QCOMPARE(*read.document->controllers, *document.controllers);
    }

    void largeIdentifiersAreWrittenAsText()
    {
        const QJsonObject written = projectDocumentToJson(wholeDocument(), true);
        const QJsonObject firstLine = written.value("graphs").toArray().at(0).toObject();
        const QJsonObject edge = firstLine.value("edges").toArray().at(0).toObject();
        // An id too large for a double is written as text, and a smaller one as a number. The
        // reader has to accept both forms.
        QCOMPARE(edge.value("from"), QJsonValue(QString::number(above53Bits)));
        QCOMPARE(edge.value("to"), QJsonValue(2)); // small ids keep the number form
        const QJsonObject effect = written.value("timeline").toObject().value("effects").toArray().at(0).toObject();
        // 2^60 would fit a double exactly, being a power of two, but is still written as text: the
        // size of the id decides, not whether it would survive as a number.
        QCOMPARE(effect.value("id"), QJsonValue(QString::number(1ULL << 60)));
        const QJsonArray frames = effect.value("frames").toArray();
        QCOMPARE(frames.at(0).toObject().value("id"), QJsonValue(QString::number(above53Bits)));
        QCOMPARE(frames.at(1).toObject().value("id"), QJsonValue(7));
        QCOMPARE(firstLine.value("points").toArray().at(0).toObject().value("lampId"),
                 QJsonValue(QStringLiteral("18446744073709551615")));
    }

    void colourPayloadIsByteExact()
    {
        ProjectDocument document;
        LightGraph graph;
        graph.layerId = "lamps-default";
        graph.points = {point(1, 0, 0, 1)};
        document.mutableGraphs() = {graph};
        EffectRecord effect;
        effect.id = 1;
        // The list constructor takes a count and a value, so this is a single colour for the
        // single lamp.
        effect.frames = {frame(1, 40, std::make_shared<const std::vector<Color>>(1, Color{255, 128, 0, 255, 16}))};
        document.effects = {effect};
        const QJsonObject frameJson = projectDocumentToJson(document, true)
                                          .value("timeline")
                                          .toObject()
                                          .value("effects")
                                          .toArray()
                                          .at(0)
                                          .toObject()
                                          .value("frames")
                                          .toArray()
                                          .at(0)
                                          .toObject();
        QCOMPARE(frameJson.value("colorEncoding").toString(), QStringLiteral("rgbaw8-base64"));
        // The native payload has five bytes per lamp in the order of the Color members, alpha
        // included: {255, 128, 0, 255, 16} gives ff 80 00 ff 10.
        QCOMPARE(QByteArray::fromBase64(frameJson.value("colors").toString().toLatin1()),
                 QByteArray::fromHex("ff8000ff10"));
        QCOMPARE(frameJson.value("durationMs"), QJsonValue(40));
    }

    void withoutFramesTheTimelineIsEmpty()
    {
        const QJsonObject written = projectDocumentToJson(wholeDocument(), false);
        // Leaving the frames out also leaves out the effects, but the timeline member itself
        // stays, with an empty list.
        QCOMPARE(written.value("timeline").toObject(), (QJsonObject{{"effects", QJsonArray{}}}));
        const ProjectLoadResult result = projectDocumentFromJson(written);
        QVERIFY2(result.document.has_value(), qPrintable(result.error));
        QVERIFY(result.document->effects.empty());
        QCOMPARE(*result.document->graphs, *wholeDocument().graphs);
    }

    void defaultsOfASchema2Object()
    {
        // Just the schema number is given, not even "format", and this is enough for the reader to
        // build a complete document from defaults.
        const ProjectLoadResult result = projectDocumentFromJson(QJsonObject{{"schemaVersion", 2}});
        QVERIFY2(result.document.has_value(), qPrintable(result.error));
        const ProjectDocument& document = *result.document;
        QCOMPARE(document.canvas, CanvasSettings{});
        // The numbers are compared on their own as well, since the line above would still pass if
        // the default canvas changed.
        QCOMPARE(document.canvas.width, 600.0);
        QCOMPARE(document.canvas.height, 500.0);
        QCOMPARE(document.samplingProfile, SamplingProfile{});
        QCOMPARE(*document.layerSettings, LayerSettings{});
        QCOMPARE(*document.animationAuthoring, AnimationAuthoring{});
        QVERIFY(document.effects.empty());
        QVERIFY(document.graphs->empty());
    }

    void olderSchemas()
    {
        // Version 1: the timeline is not read, and a warning says the upgrade is in memory only.
        QJsonObject v1 = withTimeline(minimal(1), QJsonArray{frameObject(1, "rgbaw8-base64", {})});
        ProjectLoadResult result = projectDocumentFromJson(v1);
        QVERIFY2(result.document.has_value(), qPrintable(result.error));
        QVERIFY(result.document->effects.empty());
        QCOMPARE(result.warnings,
                 QList<QString>{QStringLiteral("Orvane schema 1 was migrated in memory to schema 2; save the "
                                               "project to persist the upgrade.")});

        // Version 3 ignores design layers, even broken ones.
        QJsonObject v3 = minimal(3);
        v3.insert("designLayers", QJsonObject{{"Version", 7}});
        result = projectDocumentFromJson(v3);
        QVERIFY2(result.document.has_value(), qPrintable(result.error));
        // Instead of the broken data the document gets the default settings, with their single
        // lamp layer.
        QCOMPARE(result.document->layerSettings->layers.size(), std::size_t(1));
        QCOMPARE(result.document->layerSettings->layers[0].id, std::string("lamps-default"));

        // Version 7 ignores the animation data.
        QJsonObject v7 = minimal(7);
        v7.insert("animationAuthoring", QJsonObject{{"version", 99}});
        result = projectDocumentFromJson(v7);
        QVERIFY2(result.document.has_value(), qPrintable(result.error));

        // Version 8 and 9 take authoring data of version 1 or 2.
        for (const int schema : {8, 9}) {
            for (const int authoring : {1, 2}) {
                QJsonObject object = minimal(schema);
                // Replaces the version 2 data that minimal() puts in, so both accepted versions
                // are tried with both schemas.
                object.insert("animationAuthoring", authoringObject(authoring));
                result = projectDocumentFromJson(object);
                QVERIFY2(result.document.has_value(), qPrintable(result.error));
                QVERIFY(result.warnings.isEmpty());
            }
        }
        result = projectDocumentFromJson(minimal(10));
        QVERIFY2(result.document.has_value(), qPrintable(result.error));
    }

    void memberDefaults()
    {
        QJsonObject object = minimal(10);
        // The entry 5 is not an object and is skipped without an error. The id is given as text
        // and must be read as the number 1.
        object.insert("backgroundPoints", QJsonArray{QJsonObject{{"id", "1"}, {"x", 1}}, 5});
        // Again one entry that is not an object, then three lines: one without an id, one with an
        // id above the 32-bit signed range, and one with a usable id.
        object.insert("graphs",
                      QJsonArray{7,
                                 QJsonObject{{"points", QJsonArray{lamp(1), lamp(2)}},
                                             {"edges", QJsonArray{QJsonObject{{"from", 1}, {"to", "2"}}, "x"}}},
                                 QJsonObject{{"id", 3000000000.0}, {"points", QJsonArray{lamp(1)}}},
                                 QJsonObject{{"id", 77}}});
        // The document has 2 + 1 + 0 = 3 lamps, so an "rgba8-base64" frame needs 3 * 4 = 12 bytes.
        // The first frame has no duration and the second one too large to accept.
        object.insert(
            "timeline",
            QJsonObject{
                {"effects",
                 QJsonArray{QJsonObject{
                     {"id", 1},
                     {"frames",
                      QJsonArray{QJsonObject{
                                     {"id", 1},
                                     {"colorEncoding", "rgba8-base64"},
                                     {"colors",
                                      QString::fromLatin1(QByteArray::fromHex("0102030405060708090a0b0c").toBase64())}},
                                 QJsonObject{{"id", 2},
                                             {"durationMs", 3000000000.0},
                                             {"colorEncoding", "rgba8-base64"},
                                             {"colors", QString::fromLatin1(QByteArray(12, '\0').toBase64())}}}}}}}});
        const ProjectLoadResult result = projectDocumentFromJson(object);
        QVERIFY2(result.document.has_value(), qPrintable(result.error));
        const ProjectDocument& document = *result.document;

        QCOMPARE(document.backgroundPoints->size(), std::size_t(1));
        const LightPoint& background = document.backgroundPoints->front();
        QCOMPARE(background.radius, 0.5);
        QCOMPARE(background.color, (Color{255, 255, 255, 255, 0}));
        QCOMPARE(background.lampId, std::uint64_t(0)); // background points get no lamp ids

        const auto& graphs = *document.graphs;
        QCOMPARE(graphs.size(), std::size_t(3));
        // The fallback id is the position among the lines that were read. The skipped 7 does not
        // count, so the first line gets 0 and the second gets 1, not 1 and 2.
        QCOMPARE(graphs[0].id, 0);
        QCOMPARE(graphs[1].id, 1); // out of the 32-bit range: the position
        QCOMPARE(graphs[2].id, 77);
        QCOMPARE(graphs[0].layerId, std::string("lamps-default"));
        QVERIFY(!graphs[0].bezier.has_value());
        QCOMPARE(graphs[0].edges.size(), std::size_t(1));
        // An edge end may be a number or text, and an edge without a colour gets the default edge
        // colour.
        QCOMPARE(graphs[0].edges[0], (LightEdge{1, 2, Color{96, 116, 140, 255, 0}}));
        // Missing persistent lamp ids are given after reading, line by line.
        QCOMPARE(graphs[0].points[0].lampId, std::uint64_t(1));
        QCOMPARE(graphs[0].points[1].lampId, std::uint64_t(2));
        QCOMPARE(graphs[1].points[0].lampId, std::uint64_t(3));

        const auto& frames = document.effects.at(0).frames;
        QCOMPARE(frames.size(), std::size_t(2));
        QCOMPARE(frames[0].durationMs, 40u);
        // 3,000,000,000 would fit the unsigned 32-bit field, yet it is replaced with the default
        // of 40, as a missing value is.
        QCOMPARE(frames[1].durationMs, 40u);
        // Four-byte colours have no white channel, so the fifth component is set to 0.
        QCOMPARE(*frames[0].colors.colors(),
                 (std::vector<Color>{{1, 2, 3, 4, 0}, {5, 6, 7, 8, 0}, {9, 10, 11, 12, 0}}));
    }

    // Long lines are read in parts on several threads: order and values must be those of the file,
    // with entries that are not objects skipped wherever a part boundary falls.
    void longLinesKeepTheirOrder()
    {
        constexpr int entries = 150001;
        QJsonArray points;
        QJsonArray background;
        int expectedLampCount = 0;
        for (int i = 0; i < entries; ++i) {
            // Every 997th entry, starting with the first, is a bare number. Of 150,001 entries 151
            // are skipped and 149,850 remain.
            if (i % 997 == 0) {
                points.append(i);
                continue;
            }
            // The id, x and y all follow from the index i, so each point read later tells which
            // entry it came from.
            QJsonObject entry{{"id", QString::number(i + 1)}, {"x", i % 1000}, {"y", i / 1000}, {"radius", 1}};
            points.append(entry);
            ++expectedLampCount;
        }
        for (int i = 0; i < 70000; ++i)
            background.append(
                QJsonObject{{"id", QString::number(entries + 1 + i)}, {"x", i % 700}, {"y", -1 - i / 700}});
        QJsonObject object = minimal(10);
        // The ids stay apart: the long line uses 1 to 150,001, the background points 150,002 to
        // 220,001, and the single lamp 350,001. No id turns up twice.
        object.insert("graphs", QJsonArray{line(QJsonArray{lamp(entries + 200000)}), line(points)});
        object.insert("backgroundPoints", background);

        const ProjectLoadResult result = projectDocumentFromJson(object);
        QVERIFY2(result.document.has_value(), qPrintable(result.error));
        const auto& read = (*result.document->graphs)[1].points;
        QCOMPARE(int(read.size()), expectedLampCount);
        int next = 0;
        for (const LightPoint& p : read) {
            // next follows the index in the source array and steps over the bare numbers. One step
            // is enough, because two multiples of 997 are never neighbours.
            if (next % 997 == 0)
                ++next;
            QCOMPARE(p.id, std::uint64_t(next + 1));
            QCOMPARE(p.x, double(next % 1000));
            QCOMPARE(p.y, double(next / 1000));
            ++next;
        }
        const auto& backgroundRead = *result.document->backgroundPoints;
        QCOMPARE(backgroundRead.size(), std::size_t(70000));
        QCOMPARE(backgroundRead.back().id, std::uint64_t(entries + 70000));
        // The division is done in whole numbers: 69999 / 700 = 99, so the last row is at -100.
        QCOMPARE(backgroundRead.back().y, -1.0 - 69999 / 700);
    }

    void emptyFrameWithoutLines()
    {
        const ProjectLoadResult result =
            projectDocumentFromJson(withTimeline(minimal(10), QJsonArray{frameObject(1, "rgbaw8-base64", {})}));
        QVERIFY2(result.document.has_value(), qPrintable(result.error));
        // Without lamps a frame needs 0 * 5 bytes, so an empty payload is complete. The colour
        // list must exist and be empty.
        QVERIFY(result.document->effects.at(0).frames.at(0).colors.colors()->empty());
    }

    void samplingProfiles()
    {
        // A disabled profile is not checked; enabled, the same profile is refused.
        QJsonObject object = minimal(10);
        object.insert("samplingProfile", QJsonObject{{"width", 0}});
        ProjectLoadResult result = projectDocumentFromJson(object);
        QVERIFY2(result.document.has_value(), qPrintable(result.error));
        // The given width of 0 is kept as it is, and the missing height gets its default of 480.
        QCOMPARE(result.document->samplingProfile.width, 0.0);
        QCOMPARE(result.document->samplingProfile.height, 480.0);

        object.insert("samplingProfile", QJsonObject{{"width", 0}, {"enabled", true}});
        QCOMPARE(projectDocumentFromJson(object).error, QStringLiteral("Invalid sampling profile."));

        // An empty object keeps the default profile.
        object.insert("samplingProfile", QJsonObject{});
        result = projectDocumentFromJson(object);
        QVERIFY(result.document.has_value());
        QCOMPARE(result.document->samplingProfile, SamplingProfile{});
    }

    void refusals_data()
    {
        QTest::addColumn<QJsonObject>("object");
        QTest::addColumn<QString>("error");
        // Both helpers change a copy and return it, so every row starts from a fresh minimal
        // object with one fault in it.
        auto without = [](QJsonObject object, const char* key) {
            object.remove(key);
            return object;
        };
        auto with = [](QJsonObject object, const char* key, const QJsonValue& value) {
            object.insert(key, value);
            return object;
        };
        // Two lamps set the payload lengths in the rows below: 2 * 5 = 10 bytes with white and 2 *
        // 4 = 8 without.
        const QJsonArray twoLamps{line(QJsonArray{lamp(1), lamp(2)})};

        // A missing, fractional or textual version is reported as -1, while a whole number outside
        // the supported range is reported as itself.
        QTest::newRow("no schema") << without(minimal(10), "schemaVersion") << "Unsupported Orvane schema version: -1";
        QTest::newRow("schema 10.5") << with(minimal(10), "schemaVersion", 10.5)
                                     << "Unsupported Orvane schema version: -1";
        QTest::newRow("schema text") << with(minimal(10), "schemaVersion", "10")
                                     << "Unsupported Orvane schema version: -1";
        QTest::newRow("schema 0") << with(minimal(10), "schemaVersion", 0) << "Unsupported Orvane schema version: 0";
        QTest::newRow("schema 11") << with(minimal(10), "schemaVersion", 11) << "Unsupported Orvane schema version: 11";
        QTest::newRow("schema 8 without authoring")
            << without(minimal(8), "animationAuthoring") << "动画作者工程数据缺失。";
        QTest::newRow("authoring not object")
            << with(minimal(10), "animationAuthoring", QJsonArray{}) << "动画作者工程数据缺失。";
        QTest::newRow("schema 9, authoring 3") << with(minimal(9), "animationAuthoring", authoringObject(3))
                                               << "Project schema and animation authoring version are incompatible.";
        QTest::newRow("schema 10, authoring 2") << with(minimal(10), "animationAuthoring", authoringObject(2))
                                                << "Project schema and animation authoring version are incompatible.";
        QTest::newRow("schema 10, no authoring version")
            << with(minimal(10), "animationAuthoring", QJsonObject{{"assets", QJsonArray{}}})
            << "Project schema and animation authoring version are incompatible.";
        // The message names schema 4, where the layers came in, whatever newer version the object
        // has. The null row shows that the member has to be an object, not merely present.
        QTest::newRow("schema 5 without layers")
            << without(minimal(5), "designLayers") << "Orvane schema 4 缺少设计图层数据。";
        QTest::newRow("schema 10 layers null")
            << with(minimal(10), "designLayers", QJsonValue::Null) << "Orvane schema 4 缺少设计图层数据。";
        QTest::newRow("template mapping refused")
            << with(minimal(10), "samplingProfile", QJsonObject{{"templateMapping", QJsonObject{}}})
            << "底图映射数据无效。";
        QTest::newRow("enabled profile refused")
            << with(minimal(10), "samplingProfile", QJsonObject{{"enabled", true}, {"gridStep", 0}})
            << "Invalid sampling profile.";
        QTest::newRow("unknown encoding")
            << withTimeline(minimal(10), {frameObject(1, "rgb8-base64", {})})
            << "Invalid native timeline frame: Unsupported timeline color encoding: rgb8-base64";
        // Encoding names are matched with their case, and the message repeats the name as it was
        // given.
        QTest::newRow("encoding case")
            << withTimeline(minimal(10), {frameObject(1, "RGBAW8-BASE64", {})})
            << "Invalid native timeline frame: Unsupported timeline color encoding: RGBAW8-BASE64";
        QTest::newRow("no encoding") << withTimeline(minimal(10), {QJsonObject{{"id", 1}}})
                                     << "Invalid native timeline frame: Unsupported timeline color encoding: ";
        QTest::newRow("short payload")
            << withTimeline(minimal(10), {frameObject(1, "rgbaw8-base64", QByteArray(9, 'x'))}, twoLamps)
            << "Invalid native timeline frame: Timeline frame has 9 decoded color bytes; expected 10.";
        // The same 10 bytes would be right with white, so the expected length must come from the
        // encoding that the frame names.
        QTest::newRow("rgba payload of rgbaw length")
            << withTimeline(minimal(10), {frameObject(1, "rgba8-base64", QByteArray(10, 'x'))}, twoLamps)
            << "Invalid native timeline frame: Timeline frame has 10 decoded color bytes; expected 8.";
        // One character outside the Base64 alphabet makes the whole payload count as 0 bytes. Qt's
        // default decoding would skip the character and return the rest.
        QTest::newRow("outside the alphabet")
            << withTimeline(minimal(10), {QJsonObject{{"colorEncoding", "rgbaw8-base64"}, {"colors", "AAAA*AAAAAAA"}}},
                            twoLamps)
            << "Invalid native timeline frame: Timeline frame has 0 decoded color bytes; expected 10.";
        // An entry that is not an object ends the read here, whereas in the lists of lines, points
        // and edges it is skipped.
        QTest::newRow("controllers refused") << with(minimal(10), "controllers", QJsonArray{1}) << "控制器记录无效。";
        // With no lamps the empty payload has the right length, so the frame is decoded and its id
        // 0 is found only when the finished document is validated.
        QTest::newRow("validation") << withTimeline(minimal(10), {frameObject(0, "rgbaw8-base64", {})})
                                    << "Project validation failed:\nTimeline contains a zero or duplicate frame id.";
    }
    void refusals()
    {
        QFETCH(QJsonObject, object);
        QFETCH(QString, error);
        const ProjectLoadResult result = projectDocumentFromJson(object);
        QVERIFY(!result.document.has_value());
        QCOMPARE(result.error, error);
        // A refused project returns nothing but the error: no document, no warnings and no
        // metadata that a caller might go on to use.
        QVERIFY(result.warnings.isEmpty());
        QVERIFY(!result.legacyImport);
        QVERIFY(result.metadata.isEmpty());
    }

    // Faults found by the sub-readers end the read by exception; the try form reports their text.
    void subReaderExceptions_data()
    {
        QTest::addColumn<QJsonObject>("object");
        QTest::addColumn<QString>("error");
        QJsonObject layers = minimal(10);
        layers.insert("designLayers", QJsonObject{{"Version", 1}, {"Layers", QJsonArray{}}});
        QJsonObject bezier = minimal(10);
        bezier.insert("graphs", QJsonArray{QJsonObject{{"bezier", QJsonObject{{"Version", 2}}}}});
        QJsonObject authoring = minimal(10);
        // Version 3 fits schema 10 and passes the version check, so the missing lists are found
        // later, by the reader of the animation data.
        authoring.insert("animationAuthoring", QJsonObject{{"version", 3}});
        QJsonObject source = withTimeline(minimal(10), {});
        // toObject() returns a copy, so the changed timeline has to be put back into the object.
        QJsonObject timeline = source.value("timeline").toObject();
        timeline.insert("effects", QJsonArray{QJsonObject{{"id", 1}, {"animationSource", 5}}});
        source.insert("timeline", timeline);
        QTest::newRow("design layers") << layers << "设计图层数量无效。";
        QTest::newRow("bezier") << bezier << "不支持的贝塞尔路径版本或节点数据。";
        QTest::newRow("authoring") << authoring << "Invalid Orvane animation authoring data.";
        QTest::newRow("capture source") << source << "Invalid Orvane animation authoring data.";
    }
    void subReaderExceptions()
    {
        QFETCH(QJsonObject, object);
        QFETCH(QString, error);
        // The plain form lets the exception through, and the try form turns it into an ordinary
        // failed result. Both are called with the same object to show the difference.
        QVERIFY_THROWS_EXCEPTION(std::exception, projectDocumentFromJson(object));
        const ProjectLoadResult result = tryProjectDocumentFromJson(object);
        QVERIFY(!result.document.has_value());
        QCOMPARE(result.error, error);
        QVERIFY(result.warnings.isEmpty());
    }

    void validationSummaryIsCapped()
    {
        QJsonArray frames;
        // Each of the ten frames has id 0 and adds one error. The summary prints eight and counts
        // the other two.
        for (int i = 0; i < 10; ++i)
            frames.append(QJsonObject{{"id", 0}, {"colorEncoding", "rgbaw8-base64"}, {"colors", ""}});
        const QString error = projectDocumentFromJson(withTimeline(minimal(10), frames)).error;
        QVERIFY(error.startsWith(QStringLiteral("Project validation failed:\n")));
        QVERIFY(error.endsWith(QStringLiteral("\n... and 2 more error(s)")));
        // One line break follows the heading, seven separate the eight errors, and one comes
        // before the closing count: nine in all.
        QCOMPARE(error.count(QLatin1Char('\n')), 1 + 8);
    }

    // 1,000 lamps and 50,000 frames over two effects hold exactly 50,000,000 colour samples; one
    // frame more is refused before it is decoded.
    void sampleCeiling()
    {
        const int lamps = 1000;
        QJsonArray points;
        for (int i = 1; i <= lamps; ++i)
            points.append(lamp(i));
        // The frames are all added from this one object, whose payload of 5,000 bytes fits 1,000
        // lamps.
        const QJsonObject oneFrame = frameObject(1, "rgbaw8-base64", QByteArray(lamps * 5, '\x11'));
        QJsonArray half;
        for (int i = 0; i < 25000; ++i)
            half.append(oneFrame);
        QJsonObject object = minimal(10);
        object.insert("graphs", QJsonArray{line(points)});
        // The first effect always holds 25,000 frames and only the second varies, so the limit has
        // to be counted over all effects together.
        auto effects = [&](const QJsonArray& second) {
            return QJsonObject{{"effects", QJsonArray{QJsonObject{{"id", 1}, {"frames", half}},
                                                      QJsonObject{{"id", 2}, {"frames", second}}}}};
        };
        object.insert("timeline", effects(half));
        // Every frame repeats id 1, so validation refuses; the ceiling is not reached.
        QVERIFY(projectDocumentFromJson(object).error.startsWith(QStringLiteral("Project validation failed:")));

        // The extra frame brings the total to 50,001,000 samples. The different message shows that
        // the limit is checked before validation could complain about the repeated ids.
        QJsonArray oneMore = half;
        oneMore.append(oneFrame);
        object.insert("timeline", effects(oneMore));
        QCOMPARE(projectDocumentFromJson(object).error,
                 QStringLiteral("旧版工程的内存帧数据超过 5,000 万颜色样本限制。"));
    }
};

ORVANE_TEST_GUILESS_MAIN(TestProjectDocumentJson)
#include "tst_projectdocumentjson.moc"
