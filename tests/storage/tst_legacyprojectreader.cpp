// Reading the legacy ".vq" records: canvas, lamps, lines, frame buffers with their
// slot table, controllers, and the warnings that tell the user what was lost.
#include "storage/LegacyProjectFile.h"

#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using namespace orvane;

// The Color column in nodes_data() travels through QVariant, so the meta-type system has to know
// the type. The macro must stand at global scope, which is why it names the namespace in full.
Q_DECLARE_METATYPE(orvane::Color)

namespace {

// Undefined, unlike null, marks a lamp id that is to be left out of the object. Tests that want
// the reader to hand out lamp ids rely on the key being absent.
QJsonObject node(qint64 id, double x, const QJsonValue& lampId = QJsonValue(QJsonValue::Undefined))
{
    QJsonObject object{{"NID", id}, {"X", x}, {"Y", 0.0}};
    if (!lampId.isUndefined())
        object.insert("LampId", lampId);
    return object;
}

// Edges default to an empty array, so the key is present even for lines without edges. Tests
// needing a missing member build their object by hand.
QJsonObject line(int id, const QJsonArray& nodes, const QJsonArray& edges = {})
{
    return QJsonObject{{"grophid", id}, {"Nodes", nodes}, {"Edges", edges}};
}

// A line of `count` nodes with point ids and lamp ids firstLampId, firstLampId + 1, ...
QJsonObject simpleLine(int id, int count, int firstLampId = 1)
{
    // The point id goes in as a number and the lamp id as decimal text. simpleLine(1, 2, 2), for
    // instance, gives points 2 and 3 at x 0 and 1 with lamp ids "2" and "3".
    QJsonArray nodes;
    for (int i = 0; i < count; ++i)
        nodes.append(node(firstLampId + i, i, QString::number(firstLampId + i)));
    return line(id, nodes);
}

// The bytes are raw slot data, four to a lamp in the order blue, green, red, white, as the
// expected colours in framesInProjectOrder() show. Base64 makes them fit a JSON string.
QJsonObject frameEntry(const QByteArray& bytes)
{
    return QJsonObject{{"FrameBuffer", QString::fromLatin1(bytes.toBase64())}};
}

// Without a second argument the slot table is written as an empty array, which the reader takes as
// "slots follow the project lamp order" and not as a table without lamps.
QJsonObject effectEntry(const QJsonArray& frames, const QJsonArray& lampIdsBySlot = {})
{
    return QJsonObject{{"Frames", frames}, {"LampIdsBySlot", lampIdsBySlot}};
}

QJsonObject legacyFile(const QJsonArray& graphs, const QJsonArray& indexMap = {})
{
    return QJsonObject{{"Graphs", graphs}, {"IndexMap", indexMap}};
}

// A failed read ends the whole test run through qFatal, because a helper that returns a value
// cannot use QVERIFY, which returns without one. Call it only where success is expected; failing
// cases must look at the result directly.
ProjectDocument documentOf(const ProjectLoadResult& result)
{
    if (!result.document)
        qFatal("legacy read failed: %s", qPrintable(result.error));
    return *result.document;
}

// Returns a copy, so the colours compare as a plain vector and outlive the frame. The pointer is
// dereferenced unchecked, so the frame must hold its colours in memory.
std::vector<Color> colorsOf(const AnimationFrame& frame)
{
    return *frame.colors.colors();
}

// This message closes the warning list in the successful reads compared in full below. The reads
// that fail carry no warnings, so it is missing there too.
const QString kClosing = QStringLiteral("已导入 Rarovo 工程；请另存为新的 .vq 文件，原文件不会自动覆盖。");
// Given once for each affected line and not once per file, which lineLayers() checks by counting
// it.
const QString kLayerWarning = QStringLiteral("已将无效的 Rarovo 图层引用改为默认布灯层。");
// Expected only when at least one frame was imported: the runs below that report 0 frames do not
// have it.
const QString kDurations =
    QStringLiteral("Rarovo frame durations are not stored; imported frames use 40 ms (25 FPS) until edited.");

} // namespace

// Each test builds a record in memory with the helpers above, passes it to legacyProjectFromJson()
// and checks the document, the error or the warnings. No files are read and no state is shared, so
// the order of the tests does not matter. Many inputs are malformed on purpose, to fix which
// damage falls back to a default, which drops one entry with or without a warning, which refuses
// the whole project and which throws.
class TestLegacyProjectReader : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test pairs a function with the one of the same name plus _data and runs it once for each
    // row. Renaming one of the two breaks the pair.
    void canvas_data();
    void canvas();
    void backgroundRadius_data();
    void backgroundRadius();
    void backgroundPoints();
    void samplingProfile_data();
    void samplingProfile();
    void lineLayers_data();
    void lineLayers();
    void nodes_data();
    void nodes();
    void lineDefaultsAndEdges();
    void framesInProjectOrder();
    void framesBySlotTable();
    void badSlotTable_data();
    void badSlotTable();
    void wrongFrameLength();
    void lineBrokenBase64();
    void skippedFrames();
    void effectLimitAndPositions();
    void noEffectsNoSummary();
    void validationFailure();
    void controllers();
    void controllerFailure();
    void subReaderExceptionsPass();
};

// Members fall back one at a time: a value that is missing, not a number, zero or negative takes
// its default, while valid neighbours are kept.
void TestLegacyProjectReader::canvas_data()
{
    QTest::addColumn<QJsonValue>("canvas");
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("height");
    QTest::addColumn<double>("pointDiameter");
    QTest::addColumn<double>("spacing");

    QTest::newRow("absent") << QJsonValue(QJsonValue::Undefined) << 600.0 << 500.0 << 1.0 << 1.0;
    QTest::newRow("not an object") << QJsonValue(7) << 600.0 << 500.0 << 1.0 << 1.0;
    // Only the width is replaced here; the height of 300 next to it must survive.
    QTest::newRow("zero width") << QJsonValue(QJsonObject{{"can_w", 0}, {"can_h", 300}}) << 600.0 << 300.0 << 1.0
                                << 1.0;
    QTest::newRow("negative diameter") << QJsonValue(QJsonObject{{"cir_size", -3}, {"can_h", -1}}) << 600.0 << 500.0
                                       << 1.0 << 1.0;
    QTest::newRow("spacing 4") << QJsonValue(QJsonObject{{"Spacing", 4}, {"cir_size", 2.5}}) << 600.0 << 500.0 << 2.5
                               << 4.0;
    // Numbers written as text are not parsed for the canvas, whereas node ids and lamp ids accept
    // them.
    QTest::newRow("text values") << QJsonValue(QJsonObject{{"can_w", "800"}, {"Spacing", "3"}}) << 600.0 << 500.0 << 1.0
                                 << 1.0;
}

void TestLegacyProjectReader::canvas()
{
    QFETCH(QJsonValue, canvas);
    QFETCH(double, width);
    QFETCH(double, height);
    QFETCH(double, pointDiameter);
    QFETCH(double, spacing);
    QJsonObject root{{"Graphs", QJsonArray()}};
    // Undefined stands for the "absent" row, where the root has no Canvas key at all.
    if (!canvas.isUndefined())
        root.insert("Canvas", canvas);
    const ProjectDocument document = documentOf(legacyProjectFromJson(root));
    QCOMPARE(document.canvas.width, width);
    QCOMPARE(document.canvas.height, height);
    QCOMPARE(document.canvas.pointDiameter, pointDiameter);
    QCOMPARE(document.canvas.spacing, spacing);
    // The legacy record has a single spacing value, and it feeds both the lamp spacing and the
    // grid spacing.
    QCOMPARE(document.canvas.gridSpacing, spacing);
    // No row supplies these three switches, so the checks pin the values an import starts with.
    QVERIFY(document.canvas.showGrid);
    QVERIFY(!document.canvas.snapToGrid);
    QVERIFY(!document.canvas.orthogonal);
}

// A Dia of at least 0.1 gives a radius of Dia / 2. Anything else falls back to half the canvas
// lamp diameter, which in turn has a floor of about 0.05.
void TestLegacyProjectReader::backgroundRadius_data()
{
    QTest::addColumn<QJsonObject>("canvas");
    QTest::addColumn<QJsonObject>("point");
    QTest::addColumn<double>("radius");

    QTest::newRow("Dia 0.1") << QJsonObject() << QJsonObject{{"Dia", 0.1}} << 0.05;
    // Just below the limit, so Dia is ignored and the default lamp diameter of 1 gives 0.5 instead
    // of 0.045.
    QTest::newRow("Dia 0.09") << QJsonObject() << QJsonObject{{"Dia", 0.09}} << 0.5;
    QTest::newRow("no Dia") << QJsonObject() << QJsonObject() << 0.5;
    QTest::newRow("Dia text") << QJsonObject() << QJsonObject{{"Dia", "4"}} << 0.5;
    QTest::newRow("Dia 6") << QJsonObject() << QJsonObject{{"Dia", 6}} << 3.0;
    // Half of 0.01 would be 0.005, so the floor applies. QCOMPARE compares doubles with a
    // tolerance, so the last digits of the expected value do not decide the result.
    QTest::newRow("tiny lamps") << QJsonObject{{"cir_size", 0.01}} << QJsonObject() << 0.049999999999999996;
    // Dia 0.01 is too small to count, and 8 / 2 gives 4.
    QTest::newRow("large lamps") << QJsonObject{{"cir_size", 8}} << QJsonObject{{"Dia", 0.01}} << 4.0;
}

void TestLegacyProjectReader::backgroundRadius()
{
    QFETCH(QJsonObject, canvas);
    QFETCH(QJsonObject, point);
    QFETCH(double, radius);
    const QJsonObject root{{"Canvas", canvas}, {"BgPoints", QJsonArray{point}}};
    const ProjectDocument document = documentOf(legacyProjectFromJson(root));
    QCOMPARE(document.backgroundPoints->size(), std::size_t(1));
    QCOMPARE(document.backgroundPoints->front().radius, radius);
}

void TestLegacyProjectReader::backgroundPoints()
{
    // The middle entry is not an object and is dropped. The last one is kept although x is text
    // and row does not fit an int: both become 0, as a bad member does not cost the point.
    const QJsonObject root{{"BgPoints", QJsonArray{QJsonObject{{"x", 3}, {"y", 4}, {"row", 2}, {"col", 5}, {"Dia", 2}},
                                                   17, QJsonObject{{"x", "bad"}, {"row", 3e10}}}}};
    const ProjectDocument document = documentOf(legacyProjectFromJson(root));
    const auto& points = *document.backgroundPoints;
    QCOMPARE(points.size(), std::size_t(2));
    QCOMPARE(points[0].id, PointId(1));
    // Ids are numbered over the points that were kept, so the third array entry gets id 2 and
    // leaves no gap for the dropped one.
    QCOMPARE(points[1].id, PointId(2));
    QCOMPARE(points[0].x, 3.0);
    QCOMPARE(points[0].y, 4.0);
    QCOMPARE(points[0].row, 2);
    QCOMPARE(points[0].column, 5);
    QCOMPARE(points[0].radius, 1.0);
    QCOMPARE(points[1].x, 0.0);
    QCOMPARE(points[1].row, 0);
    for (const LightPoint& point : points) {
        // The input has no colour, label or lamp id for these points; they get one fixed colour,
        // no text and lamp id 0.
        QCOMPARE(point.color, (Color{75, 86, 102, 255, 0}));
        QVERIFY(point.label.empty());
        QCOMPARE(point.lampId, std::uint64_t(0));
    }
}

void TestLegacyProjectReader::samplingProfile_data()
{
    QTest::addColumn<QJsonObject>("root");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("gridCenter");

    // A complete profile that the reader accepts. The rows change one member each, so a refusal
    // can be traced to that member.
    const QJsonObject geometry{{"Version", 1},  {"Mode", 0},        {"Left", 10},       {"Top", 20},    {"Width", 300},
                               {"Height", 200}, {"GridOriginX", 1}, {"GridOriginY", 2}, {"GridStep", 5}};
    // Copies the base profile, applies the changes and wraps the result in a Canvas. An Undefined
    // value removes the member, which is how the rows for missing members are made.
    auto with = [&](std::initializer_list<std::pair<QString, QJsonValue>> changes) {
        QJsonObject profile = geometry;
        for (const auto& [key, value] : changes) {
            if (value.isUndefined())
                profile.remove(key);
            else
                profile.insert(key, value);
        }
        return QJsonObject{{"Canvas", QJsonObject{{"SamplingProfile", profile}}}};
    };
    const QJsonValue absent(QJsonValue::Undefined);

    QTest::newRow("valid") << with({}) << true << true << false;
    QTest::newRow("grid centre") << with({{"Mode", 1}}) << true << true << true;
    // The fraction is cut off, giving mode 1. Rounding up would give mode 2, which is refused
    // below.
    QTest::newRow("mode 1.5") << with({{"Mode", 1.5}}) << true << true << true;
    // An empty object counts as no profile at all and leaves sampling off without an error. Once
    // there are members, a missing Mode or Width is an error.
    QTest::newRow("empty object") << QJsonObject{{"Canvas", QJsonObject{{"SamplingProfile", QJsonObject()}}}} << true
                                  << false << false;
    // The profile is looked up inside Canvas only; the same data at the top level has no effect.
    QTest::newRow("top level") << QJsonObject{{"Canvas", QJsonObject()}, {"SamplingProfile", geometry}} << true << false
                               << false;
    QTest::newRow("no mode") << with({{"Mode", absent}}) << false << false << false;
    QTest::newRow("mode 2") << with({{"Mode", 2}}) << false << false << false;
    QTest::newRow("version 2") << with({{"Version", 2}}) << false << false << false;
    QTest::newRow("no width") << with({{"Width", absent}}) << false << false << false;
    QTest::newRow("tiny grid step") << with({{"GridStep", 1e-7}}) << false << false << false;
}

void TestLegacyProjectReader::samplingProfile()
{
    QFETCH(QJsonObject, root);
    QFETCH(bool, ok);
    QFETCH(bool, enabled);
    QFETCH(bool, gridCenter);
    const ProjectLoadResult result = legacyProjectFromJson(root);
    // A bad profile refuses the whole project instead of being dropped with a warning.
    // legacyImport stays true, so the caller can still tell which reader failed. The early return
    // keeps documentOf() from aborting the run.
    if (!ok) {
        QVERIFY(!result.document);
        QCOMPARE(result.error, QStringLiteral("Rarovo采样配置无效或版本不支持。"));
        QVERIFY(result.warnings.isEmpty());
        QVERIFY(result.legacyImport);
        return;
    }
    const ProjectDocument document = documentOf(result);
    QCOMPARE(document.samplingProfile.enabled, enabled);
    QCOMPARE(document.samplingProfile.gridCenter, gridCenter);
    QVERIFY(!document.samplingProfile.templateMapping);
    if (enabled) {
        QCOMPARE(document.samplingProfile.left, 10.0);
        QCOMPARE(document.samplingProfile.top, 20.0);
        QCOMPARE(document.samplingProfile.width, 300.0);
        QCOMPARE(document.samplingProfile.height, 200.0);
        QCOMPARE(document.samplingProfile.gridOriginX, 1.0);
        QCOMPARE(document.samplingProfile.gridOriginY, 2.0);
        QCOMPARE(document.samplingProfile.gridStep, 5.0);
    } else {
        // With sampling off, the geometry keeps its default, of which the width is checked as a
        // sample.
        QCOMPARE(document.samplingProfile.width, 640.0);
    }
}

// layerWarnings is the number expected for each line, not for the whole file. The target must be
// an existing lamp layer; otherwise the line moves to the default one.
void TestLegacyProjectReader::lineLayers_data()
{
    QTest::addColumn<QJsonValue>("layerId");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("layerWarnings");

    QTest::newRow("absent") << QJsonValue(QJsonValue::Undefined) << "lamps-default" << 0;
    QTest::newRow("second lamp layer") << QJsonValue("lamps-2") << "lamps-2" << 0;
    // Being hidden or locked does not make a lamp layer an invalid target.
    QTest::newRow("hidden locked lamp layer") << QJsonValue("lamps-hidden") << "lamps-hidden" << 0;
    QTest::newRow("reference layer") << QJsonValue("photo") << "lamps-default" << 1;
    // Empty text is a reference that matches no layer and so brings a warning, while a number, in
    // the last row, is treated like an absent member and passes silently.
    QTest::newRow("empty text") << QJsonValue("") << "lamps-default" << 1;
    QTest::newRow("unknown") << QJsonValue("gone") << "lamps-default" << 1;
    QTest::newRow("number") << QJsonValue(3) << "lamps-default" << 0;
}

void TestLegacyProjectReader::lineLayers()
{
    QFETCH(QJsonValue, layerId);
    QFETCH(QString, expected);
    QFETCH(int, layerWarnings);

    // A reference layer needs a real image; a 1 x 1 PNG is the smallest.
    QImage pixel(1, 1, QImage::Format_ARGB32);
    // A new QImage of a given size has uninitialised pixels, so it is filled before it is encoded.
    pixel.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    pixel.save(&buffer, "PNG");

    const QJsonObject layers{
        {"Version", 1},
        {"ActiveLampLayerId", "lamps-default"},
        {"Layers",
         QJsonArray{
             QJsonObject{{"Id", "lamps-default"}, {"Name", "A"}, {"Kind", "lamps"}},
             QJsonObject{{"Id", "lamps-2"}, {"Name", "B"}, {"Kind", "lamps"}},
             QJsonObject{
                 {"Id", "lamps-hidden"}, {"Name", "C"}, {"Kind", "lamps"}, {"Visible", false}, {"Locked", true}},
             QJsonObject{{"Id", "photo"},
                         {"Name", "D"},
                         {"Kind", "reference"},
                         {"ImageFormat", ".png"},
                         {"ImageData", QString::fromLatin1(png.toBase64())},
                         {"PixelWidth", 1},
                         {"PixelHeight", 1}},
         }},
    };
    // Two lines with the same layer reference show that the warning is repeated for each line.
    // Their lamp ids, 1 and 2, differ so that they cannot clash.
    QJsonObject first = simpleLine(0, 1, 1);
    QJsonObject second = simpleLine(1, 1, 2);
    // The list holds pointers because a list of objects would hold copies, and the inserted
    // LayerId would be lost.
    for (QJsonObject* entry : {&first, &second}) {
        if (!layerId.isUndefined())
            entry->insert("LayerId", layerId);
    }
    const ProjectLoadResult result =
        legacyProjectFromJson(QJsonObject{{"DesignLayers", layers}, {"Graphs", QJsonArray{first, second}}});
    const ProjectDocument document = documentOf(result);
    for (const LightGraph& graph : *document.graphs)
        QCOMPARE(QString::fromStdString(graph.layerId), expected);
    // With layerWarnings 1 the two lines give two identical messages; with 0 there must be none.
    QCOMPARE(result.warnings.count(kLayerWarning), 2 * layerWarnings);
    // The fallback changes the line's reference only, so all four layers remain, including the
    // reference layer that was refused as a target.
    QCOMPARE(document.layerSettings->layers.size(), std::size_t(4));
}

// Each row holds only the members under test; nodes() adds the rest. A row with only an id expects
// opaque white and a radius of 0.5.
void TestLegacyProjectReader::nodes_data()
{
    QTest::addColumn<QJsonObject>("node");
    QTest::addColumn<PointId>("id");
    QTest::addColumn<Color>("color");
    QTest::addColumn<double>("radius");

    const Color white{255, 255, 255, 255, 0};
    QTest::newRow("NID text") << QJsonObject{{"NID", "12"}} << PointId(12) << white << 0.5;
    QTest::newRow("ID only") << QJsonObject{{"ID", 12}} << PointId(12) << white << 0.5;
    // A boolean is neither a number nor text, so NID counts as unusable and ID is read instead.
    QTest::newRow("NID true reads ID") << QJsonObject{{"NID", true}, {"ID", 13}} << PointId(13) << white << 0.5;
    QTest::newRow("NID wins over ID") << QJsonObject{{"NID", 4}, {"ID", 13}} << PointId(4) << white << 0.5;
    QTest::newRow("colour all bits") << QJsonObject{{"NID", 1}, {"Color", 4294967295.0}} << PointId(1)
                                     << Color{255, 255, 255, 255, 0} << 0.5;
    // Packed colours hold alpha, red, green and blue from the high byte down: 0x80102030 gives red
    // 0x10, green 0x20, blue 0x30 and alpha 0x80, with white 0. The value is cast to double
    // because QJsonValue has no unsigned constructor.
    QTest::newRow("colour packed") << QJsonObject{{"NID", 1}, {"Color", double(0x80102030u)}} << PointId(1)
                                   << Color{0x10, 0x20, 0x30, 0x80, 0} << 0.5;
    // A negative number does not fall back to white: all channels become 0, alpha included.
    QTest::newRow("colour negative") << QJsonObject{{"NID", 1}, {"Color", -5}} << PointId(1) << Color{0, 0, 0, 0, 0}
                                     << 0.5;
    // In the object form, 300 is limited to 255. Missing green, blue and alpha count as 255, but a
    // missing white channel counts as 0.
    QTest::newRow("colour object") << QJsonObject{{"NID", 1}, {"Color", QJsonObject{{"red", 300}}}} << PointId(1)
                                   << Color{255, 255, 255, 255, 0} << 0.5;
    QTest::newRow("colour object white") << QJsonObject{{"NID", 1}, {"Color", QJsonObject{{"red", 1}, {"white", 9}}}}
                                         << PointId(1) << Color{1, 255, 255, 255, 9} << 0.5;
    QTest::newRow("radius 2") << QJsonObject{{"NID", 1}, {"Radius", 2}} << PointId(1) << white << 2.0;
    // A radius must be above zero to be used; 0 and -1 both take the default.
    QTest::newRow("radius 0") << QJsonObject{{"NID", 1}, {"Radius", 0}} << PointId(1) << white << 0.5;
    QTest::newRow("radius negative") << QJsonObject{{"NID", 1}, {"Radius", -1}} << PointId(1) << white << 0.5;
}

void TestLegacyProjectReader::nodes()
{
    // From here on, node is the object of the current row and hides the helper function of the
    // same name.
    QFETCH(QJsonObject, node);
    QFETCH(PointId, id);
    QFETCH(Color, color);
    QFETCH(double, radius);
    node.insert("X", 1.5);
    node.insert("Y", -2);
    node.insert("FRow", 3);
    node.insert("FCol", 4);
    node.insert("Text", "hello");
    // An explicit lamp id must be kept as it is; lamps without one are given ids by the reader.
    node.insert("LampId", "77");
    const ProjectDocument document = documentOf(legacyProjectFromJson(legacyFile({line(0, {node})})));
    const LightPoint& point = document.graphs->front().points.front();
    QCOMPARE(point.id, id);
    QCOMPARE(point.color, color);
    QCOMPARE(point.radius, radius);
    QCOMPARE(point.x, 1.5);
    QCOMPARE(point.y, -2.0);
    QCOMPARE(point.row, 3);
    QCOMPARE(point.column, 4);
    QCOMPARE(point.label, std::string("hello"));
    QCOMPARE(point.lampId, std::uint64_t(77));
}

void TestLegacyProjectReader::lineDefaultsAndEdges()
{
    // "junk" among the nodes and 5 among the edges must vanish without harming their neighbours.
    // The first edge names its ends once as a number and once as text, and both forms must be
    // understood.
    const QJsonObject withMembers{
        {"grophid", 9},
        {"C", 2},
        {"P", 3},
        {"TXT", "主线"},
        {"Nodes", QJsonArray{node(1, 0), "junk", node(2, 1)}},
        {"Edges", QJsonArray{QJsonObject{{"Node1ID", 1}, {"Node2ID", "2"}}, 5,
                             QJsonObject{{"Node1ID", 2}, {"Node2ID", 1}, {"Color", double(0xFF010203u)}}}},
    };
    // Point id 1 also occurs in the other line. That is valid, since point ids need to be distinct
    // only within a line.
    const QJsonObject withoutId{{"Nodes", QJsonArray{node(1, 5)}}};
    const ProjectLoadResult result = legacyProjectFromJson(legacyFile({withMembers, 3, withoutId}));
    const ProjectDocument document = documentOf(result);
    const auto& graphs = *document.graphs;
    QCOMPARE(graphs.size(), std::size_t(2));
    QCOMPARE(graphs[0].id, 9);
    QCOMPARE(graphs[0].controllerIndex, 2);
    QCOMPARE(graphs[0].portIndex, 3);
    QCOMPARE(graphs[0].name, std::string("主线"));
    QCOMPARE(graphs[0].points.size(), std::size_t(2));
    QCOMPARE(graphs[0].edges.size(), std::size_t(2));
    QCOMPARE(graphs[0].edges[0].from, PointId(1));
    QCOMPARE(graphs[0].edges[0].to, PointId(2));
    // The first edge has no Color and gets the default edge colour; the second unpacks 0xFF010203
    // in the same way as a node colour.
    QCOMPARE(graphs[0].edges[0].color, (Color{96, 116, 140, 255, 0}));
    QCOMPARE(graphs[0].edges[1].color, (Color{1, 2, 3, 255, 0}));
    QVERIFY(!graphs[0].bezier);
    // The default id is the entry's position among the line objects.
    QCOMPARE(graphs[1].id, 1);
    QCOMPARE(graphs[1].controllerIndex, 0);
    // Lamps without ids get them, line by line.
    QCOMPARE(graphs[0].points[0].lampId, std::uint64_t(1));
    // Numbering runs on across lines: the first line's two lamps take 1 and 2, so the lamp of the
    // second line gets 3.
    QCOMPARE(graphs[0].points[1].lampId, std::uint64_t(2));
    QCOMPARE(graphs[1].points[0].lampId, std::uint64_t(3));
    // Dropped lines, nodes and edges are not reported; only the closing message remains.
    QCOMPARE(result.warnings, QList<QString>{kClosing});
}

// With no slot table, a frame needs four bytes for each lamp, here 3 x 4 = 12. The first line
// takes slot 0 and the second line slots 1 and 2.
void TestLegacyProjectReader::framesInProjectOrder()
{
    // Two lines of one and two lamps; slots follow the project lamp order.
    const QByteArray bytes = QByteArray::fromHex("00 80 FF 10  01 02 03 04  0A 0B 0C 0D");
    const QJsonObject root =
        legacyFile({simpleLine(0, 1, 1), simpleLine(1, 2, 2)}, {effectEntry({frameEntry(bytes), frameEntry(bytes)})});
    const ProjectLoadResult result = legacyProjectFromJson(root);
    const ProjectDocument document = documentOf(result);
    QCOMPARE(document.effects.size(), std::size_t(1));
    const EffectRecord& effect = document.effects.front();
    QCOMPARE(effect.id, std::uint64_t(1));
    QCOMPARE(effect.name, std::string("Effect 1"));
    QVERIFY(!effect.animationSource);
    QCOMPARE(effect.frames.size(), std::size_t(2));
    QCOMPARE(effect.frames[0].id, std::uint64_t(1));
    QCOMPARE(effect.frames[1].id, std::uint64_t(2));
    QCOMPARE(effect.frames[0].durationMs, std::uint32_t(40));
    QVERIFY(effect.frames[0].colors.isResident());
    // Slot 0 holds 00 80 FF 10, that is blue 0, green 128, red 255 and white 16. Alpha is not
    // stored and is set to 255.
    const std::vector<Color> expected{{255, 128, 0, 255, 16}, {3, 2, 1, 255, 4}, {12, 11, 10, 255, 13}};
    QCOMPARE(colorsOf(effect.frames[0]), expected);
    // The order of the messages is part of the check: first the summary, then the note on
    // durations, then the closing text.
    QCOMPARE(result.warnings, (QList<QString>{QStringLiteral("Imported 1 Rarovo effect track(s) and 2 frame(s)."),
                                              kDurations, kClosing}));
}

// The table assigns slot 0 to lamp 5, which the project does not have, so its bytes are ignored.
// Slot 1 belongs to lamp 7, which therefore gets 0A 0B 0C 0D. Lamp 9 has no slot and becomes
// opaque black. Colours come out in project order, whatever the order of the table, and its ids
// may be text or numbers.
void TestLegacyProjectReader::framesBySlotTable()
{
    const QJsonObject root =
        legacyFile({line(0, {node(1, 0, "7"), node(2, 1, "9")})},
                   {effectEntry({frameEntry(QByteArray::fromHex("01020304 0A0B0C0D"))}, QJsonArray{"5", 7})});
    const ProjectDocument document = documentOf(legacyProjectFromJson(root));
    const std::vector<Color> colors = colorsOf(document.effects.front().frames.front());
    QCOMPARE(colors, (std::vector<Color>{{12, 11, 10, 255, 13}, {0, 0, 0, 255, 0}}));
}

void TestLegacyProjectReader::badSlotTable_data()
{
    QTest::addColumn<QJsonArray>("slotTable");
    QTest::addColumn<QString>("error");

    const QString invalid = QStringLiteral("Rarovo帧布局包含无效或重复LampId。");
    QTest::newRow("zero") << QJsonArray{1, 0} << invalid;
    QTest::newRow("zero text") << QJsonArray{"0"} << invalid;
    QTest::newRow("unparsable") << QJsonArray{"abc"} << invalid;
    QTest::newRow("fraction") << QJsonArray{1.5} << invalid;
    // Text and number are compared by value, so "4" and 4 are the same lamp.
    QTest::newRow("repeat") << QJsonArray{"4", 4} << invalid;
    // The ids 1 to 2000001 are all valid and distinct, so only the length of the table can be the
    // reason for the refusal.
    QJsonArray tooMany;
    for (int i = 0; i < 2000001; ++i)
        tooMany.append(i + 1);
    QTest::newRow("too many") << tooMany << QStringLiteral("Rarovo帧布局超过灯数容量。");
}

// A bad slot table refuses the whole project, whereas a bad frame is only skipped. The effect has
// no frames at all, so the table is checked even when nothing would use it.
void TestLegacyProjectReader::badSlotTable()
{
    QFETCH(QJsonArray, slotTable);
    QFETCH(QString, error);
    const ProjectLoadResult result =
        legacyProjectFromJson(legacyFile({simpleLine(0, 1)}, {effectEntry({}, slotTable)}));
    QVERIFY(!result.document);
    QCOMPARE(result.error, error);
    QVERIFY(result.warnings.isEmpty());
    QVERIFY(result.legacyImport);
    QVERIFY(result.metadata.isEmpty());
}

// Three lamps need 3 x 4 = 12 bytes and the frame has 8. It is neither padded nor cut but skipped,
// and the effect stays with an empty frame list. The damage is reported twice, once with its
// position and once in the total.
void TestLegacyProjectReader::wrongFrameLength()
{
    const QJsonObject root = legacyFile({simpleLine(0, 3)}, {effectEntry({frameEntry(QByteArray(8, '\1'))})});
    const ProjectLoadResult result = legacyProjectFromJson(root);
    const ProjectDocument document = documentOf(result);
    QCOMPARE(document.effects.size(), std::size_t(1));
    QVERIFY(document.effects.front().frames.empty());
    QCOMPARE(result.warnings,
             (QList<QString>{
                 QStringLiteral("Skipped Rarovo effect 1 frame 1: Rarovo frame has 8 decoded bytes; expected 12."),
                 QStringLiteral("Imported 1 Rarovo effect track(s) and 0 frame(s)."),
                 QStringLiteral("Skipped 1 invalid or incompatible Rarovo timeline frame(s)."), kClosing}));
}

void TestLegacyProjectReader::lineBrokenBase64()
{
    // Lamp i gets the bytes i, i + 1, i + 2 and i + 3, so a shift by even one byte would show in
    // the colours. The 400 bytes encode to 536 characters, which make eight lines of at most 76.
    QByteArray bytes;
    for (int i = 0; i < 100; ++i)
        bytes.append(char(i)).append(char(i + 1)).append(char(i + 2)).append(char(i + 3));
    const QByteArray encoded = bytes.toBase64();
    QByteArray broken;
    for (qsizetype i = 0; i < encoded.size(); i += 76)
        broken += encoded.mid(i, 76) + "\r\n";
    const QJsonObject root =
        legacyFile({simpleLine(0, 100)},
                   {effectEntry({QJsonObject{{"FrameBuffer", QString::fromLatin1(broken)}},
                                 QJsonObject{{"FrameBuffer", QString(QString::fromLatin1(encoded) + "*")}}})});
    const ProjectLoadResult result = legacyProjectFromJson(root);
    const ProjectDocument document = documentOf(result);
    QCOMPARE(document.effects.front().frames.size(), std::size_t(1));
    const std::vector<Color> colors = colorsOf(document.effects.front().frames.front());
    // Lamp 99 holds 99, 100, 101, 102 as blue, green, red and white, so red is 101. Checking the
    // last lamp proves that the line breaks did not shift the data.
    QCOMPARE(colors[99], (Color{101, 100, 99, 255, 102}));
    // A character outside the alphabet decodes to nothing.
    QVERIFY(result.warnings.contains(
        QStringLiteral("Skipped Rarovo effect 1 frame 2: Rarovo frame has 0 decoded bytes; expected 400.")));
}

void TestLegacyProjectReader::skippedFrames()
{
    // Four bytes, the right length for the project's single lamp.
    const QByteArray one = QByteArray(4, '\0');
    // Not an object, no buffer, buffer not a string: skipped without a message.
    const QJsonArray frames{7, QJsonObject{{"FrameNumber", 1}}, QJsonObject{{"FrameBuffer", 12}}, frameEntry(one)};
    const ProjectLoadResult result = legacyProjectFromJson(legacyFile({simpleLine(0, 1)}, {effectEntry(frames)}));
    const ProjectDocument document = documentOf(result);
    QCOMPARE(document.effects.front().frames.size(), std::size_t(1));
    // Frame ids count the frames that were kept, so the fourth entry gets id 1. Effect ids differ:
    // they follow the position in the file.
    QCOMPARE(document.effects.front().frames.front().id, std::uint64_t(1));
    QCOMPARE(result.warnings,
             (QList<QString>{QStringLiteral("Imported 1 Rarovo effect track(s) and 1 frame(s)."), kDurations,
                             QStringLiteral("Skipped 3 invalid or incompatible Rarovo timeline frame(s)."), kClosing}));

    // Without line points every frame is skipped.
    const ProjectLoadResult empty =
        legacyProjectFromJson(legacyFile({}, {effectEntry({frameEntry(one), frameEntry(QByteArray())})}));
    // The effect itself is kept. The empty buffer is skipped as well, although its 0 bytes would
    // match 0 lamps.
    QCOMPARE(documentOf(empty).effects.size(), std::size_t(1));
    QVERIFY(empty.warnings.contains(QStringLiteral("Skipped 2 invalid or incompatible Rarovo timeline frame(s).")));
}

void TestLegacyProjectReader::effectLimitAndPositions()
{
    // One number and 129 objects make 130 entries, two more than the limit.
    QJsonArray indexMap{42};
    for (int i = 1; i < 130; ++i)
        indexMap.append(effectEntry({}));
    const ProjectLoadResult result = legacyProjectFromJson(legacyFile({simpleLine(0, 1)}, indexMap));
    const ProjectDocument document = documentOf(result);
    // The first entry is no object: 127 effects from the first 128 entries.
    QCOMPARE(document.effects.size(), std::size_t(127));
    // Id and name come from the position in the file, so the dropped first entry leaves a gap and
    // numbering starts at 2.
    QCOMPARE(document.effects.front().id, std::uint64_t(2));
    QCOMPARE(document.effects.front().name, std::string("Effect 2"));
    QCOMPARE(document.effects.back().id, std::uint64_t(128));
    QCOMPARE(result.warnings,
             (QList<QString>{QStringLiteral("Rarovo effects beyond the 128-effect safety limit were skipped."),
                             QStringLiteral("Imported 127 Rarovo effect track(s) and 0 frame(s)."), kClosing}));

    // With objects only, the full 128 effects are reached, which shows that the limit counts
    // entries looked at and not effects kept.
    QJsonArray objects;
    for (int i = 0; i < 130; ++i)
        objects.append(effectEntry({}));
    QCOMPARE(documentOf(legacyProjectFromJson(legacyFile({}, objects))).effects.size(), std::size_t(128));
}

// The import summary depends on there being an effect: effects without frames still bring one, as
// in effectLimitAndPositions(), but an empty IndexMap does not.
void TestLegacyProjectReader::noEffectsNoSummary()
{
    const ProjectLoadResult result = legacyProjectFromJson(legacyFile({simpleLine(0, 2)}));
    QVERIFY(result.document);
    QVERIFY(result.error.isEmpty());
    QVERIFY(result.legacyImport);
    QVERIFY(result.metadata.isEmpty());
    QCOMPARE(result.warnings, QList<QString>{kClosing});
}

void TestLegacyProjectReader::validationFailure()
{
    // Nine lines whose only node lacks an id: nine errors, eight listed.
    QJsonArray graphs;
    // Each node has only an X, so its point id reads as 0, which validation refuses. The reader
    // itself accepts such a node.
    for (int i = 0; i < 9; ++i)
        graphs.append(line(i, {QJsonObject{{"X", 1}}}));
    const ProjectLoadResult result = legacyProjectFromJson(legacyFile(graphs));
    QVERIFY(!result.document);
    QVERIFY(result.legacyImport);
    QVERIFY(result.warnings.isEmpty());
    const QStringList lines = result.error.split('\n');
    // One heading, eight listed errors and the line with the remainder make ten.
    QCOMPARE(lines.size(), 10);
    QCOMPARE(lines[0], QStringLiteral("Legacy project validation failed:"));
    QCOMPARE(lines[1], QStringLiteral("Graph 0 contains point id 0."));
    QCOMPARE(lines[9], QStringLiteral("... and 1 more error(s)"));
}

void TestLegacyProjectReader::controllers()
{
    // Routes list lamp ids by port. The order 2, 1 is the wiring order and must not be sorted, and
    // the empty second route must stay so that both ports are present.
    const QJsonObject withRoutes{
        {"ControllerKey", "c1"},
        {"port_n", 2},
        {"port_nmax", 100},
        {"t_name", "Box"},
        {"PortRoutes", QJsonArray{QJsonArray{"2", "1"}, QJsonArray{}}},
    };
    // Here the route is given by line: graphid0 names the line with grophid 5 for port 0, so the
    // port takes that line's lamps, 3 and 4, in their order.
    const QJsonObject byLine{{"ControllerKey", "c2"}, {"port_n", 1}, {"port_nmax", 100}, {"graphid0", 5}};
    // Without port_nmax the record is skipped and the ones after it are still read. The warning
    // gives its position counted from 1, hence "record 2".
    const QJsonObject incomplete{{"ControllerKey", "c3"}, {"port_n", 1}};
    QJsonObject root = legacyFile({simpleLine(0, 2, 1), simpleLine(5, 2, 3)});
    root.insert("Contros", QJsonArray{withRoutes, incomplete, byLine});
    const ProjectLoadResult result = legacyProjectFromJson(root);
    const ProjectDocument document = documentOf(result);
    const auto& controllers = *document.controllers;
    QCOMPARE(controllers.size(), std::size_t(2));
    QCOMPARE(controllers[0].key, std::string("c1"));
    QCOMPARE(controllers[0].modelName, std::string("Box"));
    QCOMPARE(controllers[0].portRoutes, (std::vector<PortRoute>{{2, 1}, {}}));
    QCOMPARE(controllers[1].portRoutes, (std::vector<PortRoute>{{3, 4}}));
    QCOMPARE(result.warnings,
             (QList<QString>{QStringLiteral("Skipped incomplete Rarovo controller record 2; port capacity is missing."),
                             kClosing}));
}

// A port count that is present but 0 refuses the project, unlike a missing capacity, which only
// skips the record. In the second part the inner route is wrapped in QJsonValue so that the braces
// give an array within an array and not a copy of the inner one.
void TestLegacyProjectReader::controllerFailure()
{
    QJsonObject root = legacyFile({simpleLine(0, 1)});
    root.insert("Contros", QJsonArray{QJsonObject{{"ControllerKey", "c"}, {"port_n", 0}, {"port_nmax", 10}}});
    ProjectLoadResult result = legacyProjectFromJson(root);
    QVERIFY(!result.document);
    QCOMPARE(result.error, QStringLiteral("控制器端口数量或容量无效。"));
    QVERIFY(result.warnings.isEmpty());

    // Accepted by the reader, refused by validation: the report stands alone.
    root.insert("Contros", QJsonArray{QJsonObject{{"ControllerKey", "c"},
                                                  {"port_n", 1},
                                                  {"port_nmax", 10},
                                                  {"PortRoutes", QJsonArray{QJsonValue(QJsonArray{"99"})}}}});
    // The only lamp has id 1, so the route to 99 points nowhere.
    result = legacyProjectFromJson(root);
    QVERIFY(!result.document);
    QCOMPARE(result.error, QStringLiteral("Controller route contains an unknown lamp identity."));
}

// These failures leave legacyProjectFromJson() as exceptions and are not turned into result.error,
// so a caller has to handle both ways of failing.
void TestLegacyProjectReader::subReaderExceptionsPass()
{
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, legacyProjectFromJson(QJsonObject{{"DesignLayers", QJsonArray()},
                                                                                      {"Graphs", QJsonArray()}}));
    // The line is valid apart from its curve data, whose version is not accepted, so the exception
    // can only come from there.
    QJsonObject bezierLine = simpleLine(0, 1);
    bezierLine.insert("BezierPath", QJsonObject{{"Version", 2}, {"Nodes", QJsonArray()}});
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, legacyProjectFromJson(legacyFile({bezierLine})));
    // Lamp ids beyond the range cannot be given to the lamps without one.
    const QJsonObject full = line(0, {node(1, 0, "18446744073709551615"), node(2, 1)});
    QVERIFY_THROWS_EXCEPTION(std::overflow_error, legacyProjectFromJson(legacyFile({full})));
}

// The test class is declared in this source file and not in a header, so the generated moc code
// has to be included below it, where the class is already known.
ORVANE_TEST_MAIN(TestLegacyProjectReader)
#include "tst_legacyprojectreader.moc"
