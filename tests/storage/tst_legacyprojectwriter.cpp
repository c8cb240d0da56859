// Writing legacy ".vq" records: byte layouts the older generation reads, the
// identity limits of its format, and the merge that keeps what only it knows.
#include "storage/LegacyProjectFile.h"
#include "support/DocumentBuilders.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QtTest>

#include <stdexcept>

using namespace orvane;

namespace {

using testing::documentWithLines;
using testing::lampLine;

// Puts a lamp at y 2 with radius 0.5 and nothing else of note. Tests that change only some members
// still rest on these two: canvas() gets its upper bound 10.5 from x 10 + 0.5, and
// backgroundPoints() expects y 2.
LightPoint point(PointId id, double x, std::uint64_t lampId)
{
    LightPoint p = testing::lamp(id, lampId, x, 2, 0.5);
    // Opaque white with the fifth component, the white channel, at 0, so nothing is added to the
    // other channels when the writer folds white into a packed colour.
    p.color = Color{255, 255, 255, 255, 0};
    return p;
}

// Builds a record whose number of route lists equals its port count. portLampLimits is left unset,
// which controllers() uses to see how the writer fills the limits.
ControllerRecord controller(const std::string& key, std::int32_t ports)
{
    ControllerRecord c;
    c.key = key;
    c.portCount = ports;
    c.maxPixelsPerPort = 100;
    // One empty route list per port. The cast turns a negative count into a huge size, so ports
    // must be zero or more.
    c.portRoutes.resize(static_cast<std::size_t>(ports));
    return c;
}

AnimationFrame frame(std::uint64_t id, std::vector<Color> colors)
{
    return testing::frameOf(std::move(colors), 100, id);
}

// Runs the writer with metadata standing for the JSON of an earlier save, empty by default. The
// path is passed on as text and comes back in the canvas members p_file and p_path, which canvas()
// checks.
QJsonObject write(const ProjectDocument& document, const QJsonObject& metadata = {},
                  const QString& path = QStringLiteral("/tmp/show.vq"))
{
    return legacyProjectToJson(document, path, metadata);
}

// Nodes are written in the order of the line's points, so entry 0 belongs to the first point given
// to lampLine.
QJsonObject firstNode(const QJsonObject& root, int line = 0)
{
    return root["Graphs"].toArray()[line].toObject()["Nodes"].toArray()[0].toObject();
}

// A source whose frames never have the length the document expects.
class ShortSource : public FrameSource {
public:
    // Gives one colour whatever frame is asked for. unreadableFrame() pairs it with a reference
    // that expects two, so the read itself succeeds and only the length is wrong.
    ColorRead read(std::uint64_t) const override { return std::make_shared<const std::vector<Color>>(1); }
    // Neither visitor is called back, since this source keeps no bytes of its own to report.
    void visitStoredBytes(const ByteVisitor&) const override {}
    void visitResidentBytes(const ByteVisitor&) const override {}
};

} // namespace

// Each slot builds a small document, passes it through write() and inspects the returned JSON. The
// class has no members, so no slot depends on another having run. Qt Test pairs a slot with the
// one of the same name ending in _data and runs it once for each row.
class TestLegacyProjectWriter : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void topLevel();
    void colorsAndFrameBuffers();
    void nodeMembers();
    void identityLimits_data();
    void identityLimits();
    void unreadableFrame();
    void canvas();
    void canvasCarriedMembers();
    void backgroundPoints();
    void mergeLinesAndNodes();
    void bezierPath();
    void controllers();
    void nextLampId_data();
    void nextLampId();
    void videoExport();
};

void TestLegacyProjectWriter::topLevel()
{
    ProjectDocument document = documentWithLines({lampLine(0, {point(1, 0, 1)})});
    // The earlier save holds one member of each fate: QtNative is dropped, Foreign is carried over
    // untouched, and SchemaVersion 9 is overwritten with the writer's own 4.
    const QJsonObject metadata{{"QtNative", QJsonObject{{"Version", 1}}}, {"Foreign", "kept"}, {"SchemaVersion", 9}};
    const QJsonObject root = write(document, metadata);
    QVERIFY(!root.contains("QtNative"));
    QCOMPARE(root["Foreign"].toString(), QStringLiteral("kept"));
    QCOMPARE(root["SchemaVersion"].toInt(), 4);
    // The layer id does not come from the metadata, which has no DesignLayers member.
    QCOMPARE(root["DesignLayers"].toObject()["ActiveLampLayerId"].toString(), QStringLiteral("lamps-default"));
    // Lines but no effects: an empty IndexMap.
    QVERIFY(root["IndexMap"].isArray());
    QVERIFY(root["IndexMap"].toArray().isEmpty());
    QCOMPARE(root["Contros"].toArray().size(), 0);
    QCOMPARE(root["BgPoints"].toArray().size(), 0);
}

void TestLegacyProjectWriter::colorsAndFrameBuffers()
{
    LightPoint lamp = point(1, 0, 5);
    // The channels are chosen so that adding the white value 30 stays in range for the first two
    // and overflows for the third.
    lamp.color = Color{10, 20, 250, 255, 30};
    ProjectDocument document = documentWithLines({lampLine(0, {lamp, point(2, 1, 6)})});
    document.mutableGraphs()[0].edges.push_back(LightEdge{1, 2, Color{200, 0, 0, 17, 100}});
    EffectRecord effect;
    effect.id = 9;
    // The fourth component, alpha, differs between these two colours (255 and 0) but must leave no
    // trace in the frame buffer.
    effect.frames.push_back(frame(3, {{255, 128, 0, 255, 16}, {1, 2, 3, 0, 4}}));
    effect.frames.push_back(frame(4, {{0, 0, 0, 0, 0}, {9, 9, 9, 9, 9}}));
    // The same effect is stored twice, with the same id 9. The writer must give two IndexMap
    // entries, since it goes by position and does not merge equal ids.
    document.effects = {effect, effect};

    const QJsonObject root = write(document);
    QCOMPARE(firstNode(root)["Color"].toDouble(), double(0xFF2832FFu));
    const QJsonObject edge = root["Graphs"].toArray()[0].toObject()["Edges"].toArray()[0].toObject();
    // The edge colour follows the same rule: 200 + 100 is capped at 0xFF, 0 + 100 = 0x64 twice,
    // and alpha 17 stays 0x11 because white is not added to it.
    QCOMPARE(edge["Color"].toDouble(), double(0x11FF6464u));
    QCOMPARE(edge["Node1ID"].toInt(), 1);
    QCOMPARE(edge["Node2ID"].toInt(), 2);

    const QJsonArray effects = root["IndexMap"].toArray();
    QCOMPARE(effects.size(), 2);
    const QJsonObject first = effects[0].toObject();
    // Slots follow the order of the points, and the lamp ids are stored as text. The colours in a
    // frame buffer use the same order, so this list tells which lamp each group of four bytes
    // belongs to.
    QCOMPARE(first["LampIdsBySlot"].toArray(), (QJsonArray{"5", "6"}));
    const QJsonArray frames = first["Frames"].toArray();
    QCOMPARE(frames.size(), 2);
    const QJsonObject second = frames[1].toObject();
    // FrameNumber is the position within the effect, counted from 0. It is not the frame's own id,
    // which is 4 here.
    QCOMPARE(second["FrameNumber"].toInt(), 1);
    QCOMPARE(second["Size"].toDouble(), 8.0);
    // Two lamps at four bytes each make 8 bytes a frame, so the second frame starts at 1 * 8.
    QCOMPARE(second["Offset"].toDouble(), 8.0);
    // Each lamp takes four bytes: third, second and first channel, then white. {255, 128, 0, 255,
    // 16} becomes 00 80 FF 10 with alpha left out. White stays a byte of its own here, unlike in
    // the packed node and edge colours. fromHex skips the space in the literal.
    QCOMPARE(QByteArray::fromBase64(frames[0].toObject()["FrameBuffer"].toString().toLatin1()),
             QByteArray::fromHex("0080FF10 03020104"));
    // Comparing the text as well fixes the standard Base64 alphabet, with its slash, and the
    // closing padding sign.
    QCOMPARE(frames[0].toObject()["FrameBuffer"].toString(), QStringLiteral("AID/EAMCAQQ="));
}

void TestLegacyProjectWriter::nodeMembers()
{
    LightPoint lamp = point(7, 1.0, 12);
    // -0.1 has no exact binary form and is negative, so its bit text exercises both the sign and a
    // full mantissa.
    lamp.y = -0.1;
    lamp.radius = 2.5;
    lamp.row = 3;
    lamp.column = 4;
    lamp.label = "灯";
    const QJsonObject node = firstNode(write(documentWithLines({lampLine(0, {lamp})})));
    QCOMPARE(node["NID"].toInt(), 7);
    QCOMPARE(node["X"].toDouble(), 1.0);
    QCOMPARE(node["Y"].toDouble(), -0.1);
    // The Bits members hold the 64 bits of the double as 16 upper-case hex digits, highest first.
    // For 1.0 that is 3FF0000000000000, and the leading B of the value for -0.1 shows the sign bit
    // set.
    QCOMPARE(node["XBits"].toString(), QStringLiteral("3FF0000000000000"));
    QCOMPARE(node["YBits"].toString(), QStringLiteral("BFB999999999999A"));
    QCOMPARE(node["Radius"].toDouble(), 2.5);
    QCOMPARE(node["FRow"].toInt(), 3);
    QCOMPARE(node["FCol"].toInt(), 4);
    QCOMPARE(node["Text"].toString(), QStringLiteral("灯"));
    // Comparing whole JSON values makes the type count: the lamp id must be the text "12", and a
    // number 12 would fail. NID above is read as a number.
    QCOMPARE(node["LampId"], QJsonValue("12"));
}

void TestLegacyProjectWriter::identityLimits_data()
{
    QTest::addColumn<PointId>("pointId");
    QTest::addColumn<std::uint64_t>("lampId");
    QTest::addColumn<PointId>("edgeEnd");
    QTest::addColumn<QString>("error");

    // Two messages tell the refusals apart: one for a point id or lamp id, one for the end of an
    // edge.
    const QString lamp = QStringLiteral("Rarovo VQ cannot store this lamp identity.");
    const QString edge = QStringLiteral("Rarovo VQ cannot store this edge endpoint.");
    // The point id may reach 2^31 - 1. The lamp id stops at 2^63 - 2, one lower than a signed
    // 64-bit integer allows, because NextLampId must be one larger and then comes to exactly 2^63
    // - 1.
    QTest::newRow("largest accepted") << PointId(2147483647) << std::uint64_t(9223372036854775806ULL)
                                      << PointId(2147483647) << QString();
    // The edge of this row starts at the same oversized point id, yet the lamp message is
    // expected: within a line the points are checked before the edges.
    QTest::newRow("point id") << PointId(2147483648) << std::uint64_t(1) << PointId(1) << lamp;
    QTest::newRow("lamp id") << PointId(1) << std::uint64_t(9223372036854775807ULL) << PointId(1) << lamp;
    // Only the far end of the edge is out of range, so the point checks pass and the edge check
    // has to find it.
    QTest::newRow("edge end") << PointId(1) << std::uint64_t(1) << PointId(2147483648) << edge;
}

void TestLegacyProjectWriter::identityLimits()
{
    QFETCH(PointId, pointId);
    QFETCH(std::uint64_t, lampId);
    QFETCH(PointId, edgeEnd);
    QFETCH(QString, error);
    LightGraph line = lampLine(0, {point(pointId, 0, lampId)});
    // pointId is used for both the lamp and the start of the edge, so the start always names a
    // point of the line.
    line.edges.push_back(LightEdge{pointId, edgeEnd, Color{}});
    const ProjectDocument document = documentWithLines({line});
    // An empty error text marks the accepted row. The return is needed, since the code below
    // expects a refusal.
    if (error.isEmpty()) {
        const QJsonObject root = write(document);
        QCOMPARE(root["NextLampId"].toString(), QStringLiteral("9223372036854775807"));
        QCOMPARE(firstNode(root)["NID"].toInt(), 2147483647);
        return;
    }
    try {
        write(document);
        QFAIL("the write should have been refused");
    } catch (const std::invalid_argument& refusal) {
        // The text is compared as well as the type, because both identity refusals are
        // std::invalid_argument and differ only in their message.
        QCOMPARE(QString::fromUtf8(refusal.what()), error);
    }
}

void TestLegacyProjectWriter::unreadableFrame()
{
    // An edge of the first line is checked before the points of the second.
    LightGraph first = lampLine(0, {point(1, 0, 1)});
    first.edges.push_back(LightEdge{1, 2147483648ULL, Color{}});
    // This line has a fault of its own, a point id of 2^31, which would give the lamp message if
    // the writer checked all points before any edge.
    const LightGraph second = lampLine(1, {point(2147483648ULL, 0, 2)});
    // This makes sure that something is thrown. The try block below only looks at the text and
    // would run through quietly if the write succeeded.
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, write(documentWithLines({first, second})));
    try {
        write(documentWithLines({first, second}));
    } catch (const std::invalid_argument& refusal) {
        QCOMPARE(QString::fromUtf8(refusal.what()), QStringLiteral("Rarovo VQ cannot store this edge endpoint."));
    }

    ProjectDocument document = documentWithLines({lampLine(0, {point(1, 0, 1), point(2, 1, 2)})});
    EffectRecord effect;
    effect.id = 1;
    AnimationFrame broken;
    broken.id = 1;
    broken.durationMs = 40;
    // The reference asks the source for frame 0 with two colours, matching the two lamps, but
    // ShortSource hands back one.
    broken.colors = FrameColorRef(std::make_shared<ShortSource>(), 0, 2);
    effect.frames.push_back(broken);
    document.effects.push_back(effect);
    // A frame of the wrong length ends the write with std::runtime_error, not with a buffer that
    // is too short. The type sets it apart from the std::invalid_argument used for identities.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, write(document));
}

void TestLegacyProjectWriter::canvas()
{
    // The two lamps share y 2 but differ in x and radius, so each bound shows whose radius was
    // used. Each has one negative grid index, so the extents show how negative values count.
    LightPoint a = point(1, -4, 1);
    a.row = 6;
    a.column = -3;
    a.radius = 1;
    LightPoint b = point(2, 10, 2);
    b.row = -8;
    b.column = 2;
    ProjectDocument document = documentWithLines({lampLine(0, {a, b})});
    document.canvas.width = 800;
    document.canvas.height = 450;
    document.canvas.pointDiameter = 3;
    document.canvas.spacing = 7;
    document.samplingProfile.enabled = true;
    document.samplingProfile.gridCenter = true;
    document.samplingProfile.left = 5;
    document.samplingProfile.gridStep = 4;

    // The old canvas holds one member that the writer replaces, SamplingProfile, and one that it
    // does not know and must carry over, Extra.
    const QJsonObject metadata{{"Canvas", QJsonObject{{"SamplingProfile", "old"}, {"Extra", 1}}}};
    QJsonObject canvas = write(document, metadata, "/data/shows/night.show.vq")["Canvas"].toObject();
    QCOMPARE(canvas["can_w"].toDouble(), 800.0);
    QCOMPARE(canvas["can_h"].toDouble(), 450.0);
    QCOMPARE(canvas["cir_size"].toDouble(), 3.0);
    QCOMPARE(canvas["Spacing"].toDouble(), 7.0);
    // h is the largest row and w the largest column, with no 1 added: max(6, -8) = 6 and max(-3,
    // 2) = 2. The -8 does not win by its size.
    QCOMPARE(canvas["h"].toInt(), 6);
    QCOMPARE(canvas["w"].toInt(), 2);
    QCOMPARE(canvas["p_file"].toString(), QStringLiteral("/data/shows/night.show.vq"));
    // Only the last suffix is cut, so "night.show.vq" keeps its inner dot and becomes
    // "night.show".
    QCOMPARE(canvas["p_path"].toString(), QStringLiteral("/data/shows/night.show"));
    // Bounds include each lamp's own radius: -4 - 1 = -5 on the left and 10 + 0.5 = 10.5 on the
    // right. Vertically the larger lamp decides both sides, 2 - 1 = 1 and 2 + 1 = 3.
    QCOMPARE(canvas["GlobalMinX"].toDouble(), -5.0);
    QCOMPARE(canvas["GlobalMinY"].toDouble(), 1.0);
    QCOMPARE(canvas["GlobalMaxX"].toDouble(), 10.5);
    QCOMPARE(canvas["GlobalMaxY"].toDouble(), 3.0);
    QCOMPARE(canvas["Extra"].toInt(), 1);
    const QJsonObject profile = canvas["SamplingProfile"].toObject();
    QCOMPARE(profile["Version"].toInt(), 1);
    QCOMPARE(profile["Revision"].toInt(), 1);
    QCOMPARE(profile["Mode"].toInt(), 1);
    QCOMPARE(profile["Left"].toDouble(), 5.0);
    // The test sets no width, so 640 is the default of the sampling profile and shows that unset
    // members are written too.
    QCOMPARE(profile["Width"].toDouble(), 640.0);
    QCOMPARE(profile["GridStep"].toDouble(), 4.0);

    // The same metadata with a document that switches no profile on: the old SamplingProfile is
    // removed rather than carried over. With no lamps the extents and bounds fall back to 0, and a
    // bare file name gets "./" as its folder.
    canvas = write(documentWithLines({}), metadata, "plain.vq")["Canvas"].toObject();
    QVERIFY(!canvas.contains("SamplingProfile"));
    QCOMPARE(canvas["h"].toInt(), 0);
    QCOMPARE(canvas["GlobalMaxX"].toDouble(), 0.0);
    QCOMPARE(canvas["p_path"].toString(), QStringLiteral("./plain"));
}

void TestLegacyProjectWriter::canvasCarriedMembers()
{
    // These canvas members have no value in the document, so they come from the earlier save. The
    // values mix fitting and wrong types to show how each member is brought to the type the format
    // expects.
    const QJsonObject previous{{"device_s", 5.9}, {"portmax", "12"}, {"FScale", 2.5},  {"GlobalScale", true},
                               {"stepX", -3},     {"lock", true},    {"year", "2019"}, {"txt", 4}};
    const QJsonObject canvas = write(documentWithLines({}), {{"Canvas", previous}})["Canvas"].toObject();
    // An integer member loses its fraction by truncation, so 5.9 gives 5 and not 6. FScale below
    // keeps 2.5, so the conversion depends on the member.
    QCOMPARE(canvas["device_s"], QJsonValue(5));
    // Text is not parsed as a number: "12" counts as a wrong type and gives 0, the same as the
    // missing controllerID.
    QCOMPARE(canvas["portmax"], QJsonValue(0));
    QCOMPARE(canvas["controllerID"], QJsonValue(0));
    QCOMPARE(canvas["FScale"], QJsonValue(2.5));
    // The stored value is true and the result must be the number 1, which is also what GlobalScale
    // gets when there is no earlier canvas.
    QCOMPARE(canvas["GlobalScale"], QJsonValue(1));
    QCOMPARE(canvas["stepX"], QJsonValue(-3));
    QCOMPARE(canvas["FMaxY"], QJsonValue(0));
    QCOMPARE(canvas["lock"], QJsonValue(true));
    QCOMPARE(canvas["year"], QJsonValue("2019"));
    // The reverse case: a number where text belongs is not turned into "4" but replaced with an
    // empty string.
    QCOMPARE(canvas["txt"], QJsonValue(""));
    QCOMPARE(canvas["t_name"], QJsonValue(""));

    // With no earlier canvas at all, the members are still written, each with its default.
    const QJsonObject defaults = write(documentWithLines({}))["Canvas"].toObject();
    QCOMPARE(defaults["lock"], QJsonValue(false));
    QCOMPARE(defaults["GlobalScale"], QJsonValue(1));
    QCOMPARE(defaults["pinlvclassnum"], QJsonValue(0));
}

void TestLegacyProjectWriter::backgroundPoints()
{
    ProjectDocument document;
    LightPoint background = point(4, 1.5, 0);
    // The format stores a diameter, so radius 0.75 must come out as Dia 1.5.
    background.radius = 0.75;
    background.row = 2;
    background.column = 3;
    document.mutableBackgroundPoints().push_back(background);
    // The earlier background point must leave nothing behind. These points are written from the
    // document alone, with no merge by position.
    const QJsonObject root = write(document, {{"BgPoints", QJsonArray{QJsonObject{{"Foreign", 1}}}}});
    // Comparing the whole array also proves that no further member is written, such as an id or a
    // lamp id.
    QCOMPARE(root["BgPoints"].toArray(),
             (QJsonArray{QJsonObject{{"x", 1.5}, {"y", 2}, {"Dia", 1.5}, {"row", 2}, {"col", 3}}}));
}

void TestLegacyProjectWriter::mergeLinesAndNodes()
{
    const QString shape = QStringLiteral("{00000000-0000-0000-0000-000000000001}");
    // Lines are matched by grophid and nodes by LampId. The data holds a match, a second entry
    // with the same key and an entry with no partner at both levels, and also a node without any
    // lamp id.
    const QJsonObject previous{
        {"Graphs",
         QJsonArray{
             QJsonObject{{"grophid", 1},
                         {"ShapeId", shape},
                         {"Foreign", "line"},
                         {"Edges", QJsonArray{QJsonObject{{"Extra", 1}}}},
                         {"Nodes", QJsonArray{QJsonObject{{"LampId", "10"}, {"ID", 44}, {"Foreign", "a"}},
                                              QJsonObject{{"LampId", 10}, {"Foreign", "duplicate"}},
                                              QJsonObject{{"LampId", "99"}, {"Foreign", "gone"}},
                                              QJsonObject{{"Foreign", "no lamp id"}}}}},
             QJsonObject{{"grophid", 1}, {"Foreign", "second entry with the same id"}},
             QJsonObject{{"grophid", 2}, {"ShapeId", ""}, {"Foreign", "dropped"}},
         }},
    };
    const ProjectDocument document =
        documentWithLines({lampLine(1, {point(1, 0, 10), point(2, 1, 11)}), lampLine(3, {point(1, 0, 12)})});
    const QJsonArray lines = write(document, previous)["Graphs"].toArray();
    // The result has exactly the document's lines. Old entries only add members to them and never
    // bring a line back.
    QCOMPARE(lines.size(), 2);
    const QJsonObject kept = lines[0].toObject();
    QCOMPARE(kept["ShapeId"].toString(), shape);
    QCOMPARE(kept["Foreign"].toString(), QStringLiteral("line"));
    const QJsonArray nodes = kept["Nodes"].toArray();
    QCOMPARE(nodes.size(), 2);
    // Two old nodes carry lamp id 10, and the members of the first one are used.
    QCOMPARE(nodes[0].toObject()["Foreign"].toString(), QStringLiteral("a"));
    // ID is an old member that the writer leaves at 44, while NID is set from the document's point
    // id, 1. The two must not be mixed up.
    QCOMPARE(nodes[0].toObject()["ID"].toInt(), 44);
    QCOMPARE(nodes[0].toObject()["NID"].toInt(), 1);
    // Lamp 11 sits second, where the old list had the node marked "duplicate". It gets nothing
    // from it, because the match goes by lamp id and not by position.
    QVERIFY(!nodes[1].toObject().contains("Foreign"));
    // Edges are rebuilt from the document alone.
    QCOMPARE(kept["Edges"].toArray(), QJsonArray());

    const QJsonObject added = lines[1].toObject();
    QVERIFY(!added.contains("Foreign"));
    QCOMPARE(added["grophid"].toInt(), 3);
    QCOMPARE(added["LayerId"].toString(), QStringLiteral("lamps-default"));
    QCOMPARE(added["TXT"].toString(), QString());
    // A new line gets a generated ShapeId. Its value cannot be foreseen, so only the form is
    // checked: lower-case hex groups in braces. The kept line above holds on to its old id.
    const QRegularExpression uuid(
        QStringLiteral("^\\{[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\}$"));
    QVERIFY2(uuid.match(added["ShapeId"].toString()).hasMatch(), qPrintable(added["ShapeId"].toString()));
}

void TestLegacyProjectWriter::bezierPath()
{
    BezierPath path;
    // The smallest curve this file uses: two nodes, which must both arrive in the written path.
    path.nodes = {BezierNode{0, 0, 0, 0, 0, 0, 0}, BezierNode{10, 0, 10, 0, 10, 0, 0}};
    path.lampRadius = 0.5;
    path.edgeGap = 1;
    LightGraph curved = lampLine(0, {point(1, 0, 1)});
    curved.bezier = path;
    const LightGraph straight = lampLine(1, {point(1, 0, 2)});
    // The old entry matches the straight line, whose id is 1, and still holds a BezierPath.
    const QJsonObject previous{
        {"Graphs", QJsonArray{QJsonObject{{"grophid", 1}, {"BezierPath", QJsonObject{{"Version", 1}}}}}}};
    const QJsonArray lines = write(documentWithLines({curved, straight}), previous)["Graphs"].toArray();
    const QJsonObject written = lines[0].toObject()["BezierPath"].toObject();
    QCOMPARE(written["Version"].toInt(), 1);
    QCOMPARE(written["Nodes"].toArray().size(), 2);
    // A line without a curve must lose the old BezierPath. Carried over like an unknown member, it
    // would turn the line back into a curve.
    QVERIFY(!lines[1].toObject().contains("BezierPath"));
}

void TestLegacyProjectWriter::controllers()
{
    ProjectDocument document = documentWithLines({lampLine(0, {point(1, 0, 1), point(2, 1, 2)})});
    // Nearly every member gets its own value, so a value written under the wrong name shows up.
    ControllerRecord small = controller("small", 3);
    small.modelId = "m";
    small.modelName = "Box";
    small.profileId = "p";
    small.chipName = "WS2811";
    small.catalogRevision = "r7";
    small.controllerCode = 3;
    small.chipCode = 4;
    small.timingClass = 5;
    small.maxPixelsTotal = 50;
    small.sourceControllerNumber = 2;
    // Port 0 lists lamp 2 before lamp 1. The order is the wiring order and must come out unsorted.
    small.portRoutes = {{2, 1}, {}, {}};
    small.portLampLimits = {0, 10, 20};
    ControllerRecord large = controller("large", 12);
    document.mutableControllers() = {small, large};

    // Controllers are matched by ControllerKey. As with lines, the first of two equal keys is used
    // and an entry whose key is no longer in the document is dropped.
    const QJsonObject previous{
        {"Contros",
         QJsonArray{QJsonObject{{"ControllerKey", "small"}, {"graphid1", 5}, {"port_t", 2.5}, {"Foreign", "kept"}},
                    QJsonObject{{"ControllerKey", "small"}, {"Foreign", "second"}},
                    QJsonObject{{"ControllerKey", "gone"}, {"Foreign", "dropped"}}}}};
    const QJsonArray controllers = write(document, previous)["Contros"].toArray();
    QCOMPARE(controllers.size(), 2);
    const QJsonObject first = controllers[0].toObject();
    QCOMPARE(first["Foreign"].toString(), QStringLiteral("kept"));
    QCOMPARE(first["ControllerKey"].toString(), QStringLiteral("small"));
    QCOMPARE(first["ModelId"].toString(), QStringLiteral("m"));
    QCOMPARE(first["ProfileId"].toString(), QStringLiteral("p"));
    QCOMPARE(first["CatalogRevision"].toString(), QStringLiteral("r7"));
    QCOMPARE(first["LegacyTimingClass"].toInt(), 5);
    QCOMPARE(first["port_n"].toInt(), 3);
    QCOMPARE(first["port_nmax"].toInt(), 100);
    QCOMPARE(first["t_name"].toString(), QStringLiteral("Box"));
    QCOMPARE(first["controllerID"].toInt(), 3);
    QCOMPARE(first["cchip"].toInt(), 4);
    QCOMPARE(first["ic"].toString(), QStringLiteral("WS2811"));
    // Lamp ids in routes are text, and ports without lamps keep an empty list so that the position
    // still tells the port.
    QCOMPARE(first["PortRoutes"].toArray(), (QJsonArray{QJsonArray{"2", "1"}, QJsonArray{}, QJsonArray{}}));
    QCOMPARE(first["portCapacityVersion"].toInt(), 1);
    QCOMPARE(first["portLampLimits"].toArray(), (QJsonArray{0, 10, 20}));
    // A carried integer member is cut to a whole number, 2.5 to 2, and one that the old entry
    // lacks becomes 0, as with the canvas members.
    QCOMPARE(first["port_t"], QJsonValue(2));
    QCOMPARE(first["port_nmax_t"], QJsonValue(0));
    // These two values are set in the record but are not written to the legacy entry under these
    // names.
    QVERIFY(!first.contains("maxPixelsTotal"));
    QVERIFY(!first.contains("sourceControllerNumber"));
    // A controller with three ports still gets eight graphid members, 0 to 7. Only graphid1 had an
    // old value, 5, and the others are filled with -1.
    for (int port = 0; port < 8; ++port)
        QCOMPARE(first[QStringLiteral("graphid%1").arg(port)].toInt(), port == 1 ? 5 : -1);
    QVERIFY(!first.contains("graphid8"));

    const QJsonObject second = controllers[1].toObject();
    QVERIFY(!second.contains("Foreign"));
    // The record sets no limits, so the list is filled with zeros up to the port count of 12.
    QCOMPARE(second["portLampLimits"].toArray().size(), 12);
    QCOMPARE(second["portLampLimits"].toArray()[11].toInt(), 0);
    // Above eight ports the graphid members follow the port count: twelve ports end at graphid11.
    QCOMPARE(second["graphid11"].toInt(), -1);
    QVERIFY(!second.contains("graphid12"));
}

void TestLegacyProjectWriter::nextLampId_data()
{
    QTest::addColumn<QJsonValue>("previous");
    QTest::addColumn<bool>("withLamps");
    QTest::addColumn<QString>("expected");

    // The counter is the larger of the stored value and the highest lamp id plus one, so it never
    // moves back and an id once passed is not given out again.
    QTest::newRow("larger previous") << QJsonValue("99999") << true << "99999";
    QTest::newRow("smaller previous") << QJsonValue("3") << true << "11";
    QTest::newRow("unparsable") << QJsonValue("abc") << true << "11";
    // The stored value counts only as text. The number 99999 is ignored although it is larger, and
    // the result is 10 + 1 = 11.
    QTest::newRow("number, not text") << QJsonValue(99999) << true << "11";
    QTest::newRow("absent") << QJsonValue(QJsonValue::Undefined) << true << "11";
    // With no lamps and no stored value the counter starts at 1.
    QTest::newRow("no lamps") << QJsonValue(QJsonValue::Undefined) << false << "1";
}

void TestLegacyProjectWriter::nextLampId()
{
    QFETCH(QJsonValue, previous);
    QFETCH(bool, withLamps);
    QFETCH(QString, expected);
    QJsonObject metadata;
    // An undefined value stands for a missing member, so nothing is inserted for that row.
    if (!previous.isUndefined())
        metadata.insert("NextLampId", previous);
    // The highest lamp id, 10, is in the first line and the second line ends with 7. The writer
    // therefore has to look at all lines, not just the last lamp.
    const ProjectDocument document =
        withLamps ? documentWithLines({lampLine(0, {point(1, 0, 4), point(2, 0, 10)}), lampLine(1, {point(1, 0, 7)})})
                  : documentWithLines({lampLine(0, {})});
    QCOMPARE(write(document, metadata)["NextLampId"], QJsonValue(expected));
}

void TestLegacyProjectWriter::videoExport()
{
    const QJsonObject custom{{"AudioEnabled", true}, {"Mine", "x"}};
    // An earlier object is returned exactly as it was, with its unknown member and without the
    // missing defaults being filled in.
    QCOMPARE(write(ProjectDocument(), {{"VideoExport", custom}})["VideoExport"].toObject(), custom);

    // A value that is not an object cannot be carried over and is replaced with the full set of
    // defaults.
    const QJsonObject replaced = write(ProjectDocument(), {{"VideoExport", "text"}})["VideoExport"].toObject();
    const QJsonObject expected{
        {"AudioEnabled", false},
        {"AudioFile", ""},
        {"AudioVolume", 1},
        {"AudioStart", 0},
        {"AudioLoop", false},
        {"LogoEnabled", true},
        {"LogoAnchor", 3},
        {"LogoWidth", 0.12},
        {"LogoOpacity", 1},
        {"LogoMargin", 0.02},
        {"LogoX", 0},
        {"LogoY", 0},
        {"Resolution", 0},
        {"HigherQuality", false},
        {"UseSoftwareLogo", true},
    };
    QCOMPARE(replaced, expected);
    // A missing member gives the same defaults as an unusable one.
    QCOMPARE(write(ProjectDocument())["VideoExport"].toObject(), expected);
}

// The test class is declared in a .cpp file, so its generated meta-object code has to be included
// at the end of this file, after the class.
ORVANE_TEST_MAIN(TestLegacyProjectWriter)
#include "tst_legacyprojectwriter.moc"
