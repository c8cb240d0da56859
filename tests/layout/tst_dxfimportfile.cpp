// The DXF entry and geometry sampling: file and option checks, the group format, the sampled
// lines of each entity type, the lamp budget, and a drawing imported through the session.
#include "DxfTestDrawings.h"

#include "layout/DxfImportFile.h"
#include "layout/DxfMessages.h"
#include "session/ProjectSession.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <limits>

using namespace orvane;
using namespace orvane::fixtures;

namespace {

using Warnings = std::vector<std::string>;

// Options for geometry sampling with a spacing of 10, from which the lamp counts in these tests
// follow. The default budget of 2000000 is also the largest value the importer accepts.
DxfImportOptions sampling(double spacing = 10, std::uint64_t maxPoints = 2000000, bool flipY = false)
{
    DxfImportOptions options;
    options.spacing = spacing;
    options.pointRadius = 0.5;
    options.flipY = flipY;
    options.maxPoints = maxPoints;
    options.mode = DxfImportMode::GeometrySampling;
    return options;
}

// Writes `text` to a file of the test's own folder and imports it.
class DxfFiles : public DxfFolder {
public:
    // Goes through a real file, so each test covers reading as well as parsing and sampling.
    DxfImportResult import(const std::string& text, const DxfImportOptions& options = sampling())
    {
        return importDxfFile(write(text), options);
    }
};

// Reduces a line to its lamp coordinates. Comparing the resulting pairs is exact, without the
// tolerance QCOMPARE gives to single doubles.
std::vector<std::pair<double, double>> positions(const LightGraph& line)
{
    std::vector<std::pair<double, double>> result;
    for (const LightPoint& point : line.points)
        result.emplace_back(point.x, point.y);
    return result;
}

// Lamp ids count from 1, so edge i has to join lamps i + 1 and i + 2. Edges beyond the chain are
// not looked at, which lets a closed ring pass; its closing edge is checked separately. A line
// with a single lamp needs no edge and counts as a chain.
bool isChain(const LightGraph& line)
{
    for (std::size_t i = 0; i + 1 < line.points.size(); ++i) {
        if (line.edges.size() <= i || line.edges[i].from != i + 1 || line.edges[i].to != i + 2)
            return false;
    }
    return true;
}

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

} // namespace

// Most tests write a small drawing, import it and look at the result: error text, sampled lines,
// counters and warnings. An entity that cannot be used costs a warning and the import goes on,
// whereas a format error, bad options or a passed budget set the error and leave no lines. The
// number parsers are also tested on their own, and the last test goes through the session.
class TestDxfImportFile : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void lineIsSampledAtTheSpacing()
    {
        DxfFiles files;
        // Groups 10 and 20 hold the start of a LINE, 11 and 21 its end. A length of 100 at spacing
        // 10 makes 10 steps and therefore 11 lamps, both ends included.
        const DxfImportResult result =
            files.import(DxfDrawing().entity("LINE", {{10, "0"}, {20, "0"}, {11, "100"}, {21, "0"}}).file());
        QCOMPARE(result.error, std::string());
        QCOMPARE(result.graphs.size(), 1u);
        const LightGraph& line = result.graphs.front();
        QCOMPARE(line.id, 0);
        QCOMPARE(line.controllerIndex, 0);
        QCOMPARE(line.portIndex, 0);
        // No layer group is given, so the entity type serves as the name of the line and the label
        // of its lamps.
        QCOMPARE(line.name, std::string("LINE"));
        QCOMPARE(line.layerId, std::string("lamps-default"));
        QCOMPARE(line.points.size(), 11u);
        for (std::size_t i = 0; i < 11; ++i) {
            const LightPoint& lamp = line.points[i];
            // Lamp ids start at 1 within the line, while the line's own id starts at 0. The edges
            // refer to these lamp ids.
            QCOMPARE(lamp.id, i + 1);
            QCOMPARE(lamp.x, 10.0 * double(i));
            QCOMPARE(lamp.y, 0.0);
            QCOMPARE(lamp.radius, 0.5);
            QCOMPARE(lamp.row, 0);
            QCOMPARE(lamp.column, 0);
            QCOMPARE(lamp.color, (Color{70, 205, 255, 255, 0}));
            QCOMPARE(lamp.label, std::string("LINE"));
            QCOMPARE(lamp.lampId, 0u);
        }
        QCOMPARE(line.edges.size(), 10u);
        QVERIFY(isChain(line));
        QCOMPARE(line.edges.front().color, (Color{82, 116, 142, 255, 0}));
        QCOMPARE(result.entityCount, 1u);
        QCOMPARE(result.importedEntityCount, 1u);
        QCOMPARE(result.skippedEntityCount, 0u);
        QCOMPARE(result.pointCount, 11u);
        QVERIFY(result.warnings.empty());
    }

    // The layer name from group 8 replaces the entity type, both in the line's name and in the
    // label of its lamps down to the last.
    void namesComeFromTheLastNamedLayer()
    {
        DxfFiles files;
        const DxfImportResult result = files.import(
            DxfDrawing().entity("LINE", {{8, "Wall"}, {10, "0"}, {20, "0"}, {11, "10"}, {21, "0"}, {8, ""}}).file());
        QCOMPARE(result.graphs.front().name, std::string("Wall"));
        QCOMPARE(result.graphs.front().points.back().label, std::string("Wall"));
    }

    void entitiesAreSampled_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("lamps");
        QTest::addColumn<int>("edges");

        const auto file = [](const DxfDrawing& drawing) { return QString::fromStdString(drawing.file()); };
        // A line without length still gets one step, hence two lamps on the same spot and an edge
        // between them.
        QTest::newRow("zero-length line") << file(DxfDrawing().line(5, 5, 5, 5)) << 2 << 1;
        // The spacing is an upper bound: 25 / 10 is rounded up to 3 steps, which are then made
        // equal, so both ends of the line carry a lamp.
        QTest::newRow("25 long, lamps every 8 1/3") << file(DxfDrawing().line(0, 0, 25, 0)) << 4 << 3;
        // The circumference of 62.8 would need 7 steps of at most 10, but the ring gets 8, so
        // small circles have a lower bound on their lamps. A ring has as many edges as lamps
        // because the last edge leads back to the start.
        QTest::newRow("circle of radius 10") << file(DxfDrawing().circle(0, 0, 10)) << 8 << 8;
        // Above that bound the spacing decides: 628.3 / 10 rounds up to 63.
        QTest::newRow("circle of radius 100") << file(DxfDrawing().circle(0, 0, 100)) << 63 << 63;
        // Four sides of 10 steps each share their corners, which makes 40 lamps and 40 edges. The
        // open square below lacks the fourth side: 3 * 10 steps plus the final lamp make 31,
        // joined by 30 edges.
        QTest::newRow("closed square") << file(DxfDrawing().polyline({{0, 0}, {100, 0}, {100, 100}, {0, 100}}, true))
                                       << 40 << 40;
        QTest::newRow("open square") << file(DxfDrawing().polyline({{0, 0}, {100, 0}, {100, 100}, {0, 100}}, false))
                                     << 31 << 30;
        // A repeated group 70 replaces the earlier one. The lowest bit means closed, and 129 = 128
        // + 1 has it set, so the polyline built as open is closed.
        QTest::newRow("closed by the last flags")
            << file(DxfDrawing().polyline({{0, 0}, {100, 0}, {100, 100}, {0, 100}}, false).raw("70\n129\n")) << 40
            << 40;
        // The last flags win even when they cannot be read: the earlier closed flag is not fallen
        // back on.
        QTest::newRow("unreadable flags mean open")
            << file(DxfDrawing().polyline({{0, 0}, {100, 0}, {100, 100}, {0, 100}}, true).raw("70\nx\n")) << 31 << 30;
        QTest::newRow("point") << file(DxfDrawing().entity("POINT", {{10, "1"}, {20, "2"}})) << 1 << 0;
    }

    void entitiesAreSampled()
    {
        QFETCH(QString, text);
        QFETCH(int, lamps);
        QFETCH(int, edges);
        DxfFiles files;
        const DxfImportResult result = files.import(text.toStdString());
        QCOMPARE(result.error, std::string());
        QCOMPARE(int(result.graphs.front().points.size()), lamps);
        QCOMPARE(int(result.graphs.front().edges.size()), edges);
        // The drawing holds a single entity, so the total of the import has to equal the lamps of
        // its one line.
        QCOMPARE(int(result.pointCount), lamps);
        QVERIFY(result.warnings.empty());
    }

    // The ring starts at angle 0 and closes from its last lamp back to the first.
    void circleIsAClosedRing()
    {
        DxfFiles files;
        const DxfImportResult result = files.import(DxfDrawing().circle(3, 4, 10).file(), sampling(10, 2000000, true));
        const LightGraph& ring = result.graphs.front();
        QCOMPARE(ring.name, std::string("lamps")); // its layer name
        // Flipping negates y after the geometry is worked out: the first lamp, at angle 0, lies at
        // (3 + 10, 4) and is stored as (13, -4).
        QCOMPARE(ring.points.front().x, 13.0);
        QCOMPARE(ring.points.front().y, -4.0);
        // With 8 lamps the third stands at 90 degrees, at (3, 14) before the flip. The tolerance
        // is needed because the cosine of a quarter turn does not come out as exactly 0.
        QVERIFY(std::abs(ring.points[2].x - 3) < 1e-12 && std::abs(ring.points[2].y + 14) < 1e-12);
        QVERIFY(isChain(ring));
        QCOMPARE(ring.edges.back().from, 8u);
        QCOMPARE(ring.edges.back().to, 1u);
    }

    // Bulges are read as straight chords, without a remark; a closed polyline ends with an edge
    // back to its first lamp.
    void polylineChordsAndClosing()
    {
        DxfFiles files;
        const DxfImportResult result = files.import(DxfDrawing()
                                                        .entity("LWPOLYLINE", {{8, "Rail"},
                                                                               {70, "1"},
                                                                               {10, "0"},
                                                                               {20, "0"},
                                                                               {42, "1"},
                                                                               {10, "20"},
                                                                               {20, "0"},
                                                                               {42, "-0.5"},
                                                                               {10, "20"},
                                                                               {20, "10"}})
                                                        .file());
        QCOMPARE(result.error, std::string());
        QVERIFY(result.warnings.empty());
        const LightGraph& line = result.graphs.front();
        QCOMPARE(line.name, std::string("Rail"));
        // The chord of 20 takes 2 steps, the one of 10 takes 1, and the closing chord of about
        // 22.4 takes 3, which makes 6 lamps. Were the bulge of 1 read as a half circle, the first
        // side would be 31.4 long and get more lamps.
        QCOMPARE(positions(line).size(), 6u);
        QCOMPARE(positions(line)[2], std::make_pair(20.0, 0.0));
        QCOMPARE(positions(line)[3], std::make_pair(20.0, 10.0));
        QCOMPARE(line.edges.size(), 6u);
        QCOMPARE(line.edges.back().from, 6u);
        QCOMPARE(line.edges.back().to, 1u);
    }

    void pointIsFlipped()
    {
        DxfFiles files;
        const DxfImportResult result =
            files.import(DxfDrawing().entity("POINT", {{10, "5"}, {20, "7"}}).file(), sampling(10, 2000000, true));
        // With flipping on, the y of a POINT changes sign as it does for the other types.
        QCOMPARE(positions(result.graphs.front()), (std::vector<std::pair<double, double>>{{5, -7}}));
        QCOMPARE(result.graphs.front().name, std::string("POINT"));
    }

    void lineIdsFollowTheSampledLines()
    {
        DxfFiles files;
        const DxfImportResult result = files.import(DxfDrawing()
                                                        .line(0, 0, 1, 0)
                                                        .entity("ARC")
                                                        .entity("LINE")
                                                        .circle(0, 0, 1)
                                                        .entity("POINT", {{10, "1"}, {20, "1"}})
                                                        .file());
        QCOMPARE(result.graphs.size(), 3u);
        // Ids number the lines that were made, not the entities read: the ARC and the incomplete
        // LINE between the first and second result leave no gap.
        QCOMPARE(result.graphs[0].id, 0);
        QCOMPARE(result.graphs[1].id, 1);
        QCOMPARE(result.graphs[2].id, 2);
        QCOMPARE(result.graphs[1].name, std::string("lamps"));
        QCOMPARE(result.entityCount, 5u);
        QCOMPARE(result.skippedEntityCount, 2u);
        // The ARC comes first in the drawing but is reported last, because remarks about
        // unsupported types are added after the walk, once their counts are known.
        QCOMPARE(result.warnings,
                 (Warnings{"Skipped LINE with incomplete coordinates.", "Skipped unsupported DXF entity ARC (1)."}));
    }

    void unusableEntitiesAreSkipped_data()
    {
        QTest::addColumn<QString>("entity");
        QTest::addColumn<QString>("warning");

        // Takes the bare entity without sections or end marker, since the test embeds it in a
        // drawing of its own.
        const auto body = [](const DxfDrawing& drawing) { return QString::fromStdString(drawing.body()); };
        const QString line = "Skipped LINE with incomplete coordinates.";
        const QString circle = "Skipped CIRCLE with invalid center or radius.";
        QTest::newRow("line without end y")
            << body(DxfDrawing().entity("LINE", {{10, "0"}, {20, "0"}, {11, "1"}})) << line;
        // A comma ends no valid number, so the coordinate counts as missing; it is not cut down to
        // 12.
        QTest::newRow("decimal comma") << body(DxfDrawing().entity("LINE",
                                                                   {{10, "12,5"}, {20, "0"}, {11, "1"}, {21, "0"}}))
                                       << line;
        // The last group of a code decides, even if it is unreadable. The good end y before it
        // does not rescue the line.
        QTest::newRow("last group unreadable")
            << body(DxfDrawing().entity("LINE", {{10, "0"}, {20, "0"}, {11, "1"}, {21, "0"}, {21, "x"}})) << line;
        QTest::newRow("infinite coordinate")
            << body(DxfDrawing().entity("LINE", {{10, "inf"}, {20, "0"}, {11, "1"}, {21, "0"}})) << line;
        // 1e400 does not fit a double. It is treated like a missing coordinate and not carried on
        // as infinity.
        QTest::newRow("overflowing coordinate")
            << body(DxfDrawing().entity("LINE", {{10, "1e400"}, {20, "0"}, {11, "1"}, {21, "0"}})) << line;
        QTest::newRow("radius 0") << body(DxfDrawing().circle(0, 0, 0)) << circle;
        QTest::newRow("negative radius") << body(DxfDrawing().circle(0, 0, -1)) << circle;
        QTest::newRow("circle without centre") << body(DxfDrawing().entity("CIRCLE", {{10, "0"}, {40, "1"}})) << circle;
        QTest::newRow("one vertex") << body(DxfDrawing().polyline({{0, 0}}, false))
                                    << "Skipped LWPOLYLINE with fewer than two vertices.";
        // A vertex is opened by group 10. The second group 20 has no x of its own, so the polyline
        // still has one vertex and is skipped.
        QTest::newRow("y without x") << body(DxfDrawing().entity("LWPOLYLINE", {{10, "0"}, {20, "0"}, {20, "5"}}))
                                     << "Skipped LWPOLYLINE with fewer than two vertices.";
        QTest::newRow("point without y") << body(DxfDrawing().entity("POINT", {{10, "5"}}))
                                         << "Skipped POINT with incomplete coordinates.";
    }

    void unusableEntitiesAreSkipped()
    {
        QFETCH(QString, entity);
        QFETCH(QString, warning);
        DxfFiles files;
        // A good line follows the bad entity, which shows that skipping does not stop the walk.
        // That line gets id 0, as if the skipped entity had not been there.
        const DxfImportResult result = files.import(DxfDrawing().raw(entity.toStdString()).line(0, 0, 10, 0).file());
        QCOMPARE(result.error, std::string());
        QCOMPARE(result.warnings, Warnings{warning.toStdString()});
        QCOMPARE(result.skippedEntityCount, 1u);
        QCOMPARE(result.graphs.size(), 1u);
        QCOMPARE(result.graphs.front().id, 0);
    }

    // Three ARCs and a SPLINE are reported after the per-entity remarks, in the order their types
    // first appeared; entities of other sections are not counted.
    void unsupportedTypesAreCounted()
    {
        // Written out by hand because the drawing helper supplies the ENTITIES section. The CIRCLE
        // in the block is complete and would be sampled if the walk entered BLOCKS.
        const std::string blocks =
            "0\nSECTION\n2\nBLOCKS\n0\nBLOCK\n0\nARC\n0\nCIRCLE\n10\n0\n20\n0\n40\n1\n0\nENDBLK\n0\nENDSEC\n";
        DxfDrawing drawing;
        // Type names are matched with their case, so "line" is an unsupported type and not a LINE.
        // The POINT is supported but has no coordinates, which puts it among the per-entity
        // remarks.
        drawing.entity("ARC").entity("SPLINE").entity("ARC").entity("line").entity("POINT").entity("ARC").entity("");
        drawing.line(0, 0, 10, 0);
        DxfFiles files;
        const DxfImportResult result = files.import(blocks + drawing.file());
        QCOMPARE(result.error, std::string());
        QCOMPARE(result.warnings,
                 (Warnings{"Skipped POINT with incomplete coordinates.", "Skipped unsupported DXF entity ARC (3).",
                           "Skipped unsupported DXF entity SPLINE (1).", "Skipped unsupported DXF entity line (1).",
                           "Skipped unsupported DXF entity UNKNOWN (1)."}));
        // Skipped are three ARCs, a SPLINE, the lower-case line, the POINT and the unnamed entity,
        // 7 in all; the good line makes the entity count 8.
        QCOMPARE(result.skippedEntityCount, 7u);
        QCOMPARE(result.entityCount, 8u);
    }

    void onlyUnsupportedEntities()
    {
        DxfFiles files;
        const DxfImportResult result = files.import(DxfDrawing().entity("ARC").entity("ARC").entity("SPLINE").file());
        // A drawing that yields no line at all is an error, and its text names the types found so
        // that the user can see why. The warnings and the skipped count are still filled in beside
        // it.
        QCOMPARE(result.error, std::string("DXF contains no supported LINE, CIRCLE, LWPOLYLINE or POINT entities. "
                                           "Unsupported entities found: ARC (2), SPLINE (1)."));
        QCOMPARE(result.warnings,
                 (Warnings{"Skipped unsupported DXF entity ARC (2).", "Skipped unsupported DXF entity SPLINE (1)."}));
        QCOMPARE(result.skippedEntityCount, 3u);
        QVERIFY(result.graphs.empty());
    }

    // Skipped entities are reported once per kind, with their count when more than one; the order
    // is that in which the kinds first appeared.
    void skippedEntitiesAreGroupedByKind()
    {
        DxfDrawing drawing;
        // The two kinds alternate, so grouping has to work across the whole drawing and not merely
        // over neighbours.
        for (int i = 0; i < 4; ++i)
            drawing.entity("POINT", {{10, "1"}}).entity("LINE", {{10, "0"}});
        drawing.circle(0, 0, 0).line(0, 0, 10, 0);
        DxfFiles files;
        const DxfImportResult result = files.import(drawing.file());
        QCOMPARE(result.error, std::string());
        // A kind seen once carries no number, unlike the remarks on unsupported types, which show
        // "(1)". The skipped count still covers every entity: 4 + 4 + 1 = 9.
        QCOMPARE(result.warnings, (Warnings{"Skipped POINT with incomplete coordinates (4).",
                                            "Skipped LINE with incomplete coordinates (4).",
                                            "Skipped CIRCLE with invalid center or radius."}));
        QCOMPARE(result.skippedEntityCount, 9u);
    }

    // Groups the sampler does not read are passed over, however many: a LINE buried in a million
    // extra groups is sampled from its last coordinates.
    void unreadGroupsAreIgnored()
    {
        // Group 999 is a comment in DXF. The million of them stand between the start and the end
        // of the same LINE, so the importer has to keep the entity open across them and still join
        // both halves.
        std::string groups;
        for (int i = 0; i < 1000000; ++i)
            groups += "999\nx\n";
        const std::string text =
            "0\nSECTION\n2\nENTITIES\n0\nLINE\n10\n5\n20\n0\n" + groups + "11\n25\n21\n0\n0\nENDSEC\n0\nEOF\n";
        DxfFiles files;
        const DxfImportResult result = files.import(text);
        QCOMPARE(result.error, std::string());
        QCOMPARE(positions(result.graphs.front()).back(), (std::pair<double, double>{25, 0}));
    }

    // Every lamp of a line shares the one label text, however long it is and however many lamps.
    void labelsAreSharedByTheLamps_data()
    {
        QTest::addColumn<QByteArray>("text");
        // A long name makes copies costly: the line below has 10001 lamps, and a label of 1000
        // characters for each would take about 10 MB.
        const std::string name(1000, 'n');
        QTest::newRow("line") << QByteArray::fromStdString(
            DxfDrawing().entity("LINE", {{8, name}, {10, "0"}, {20, "0"}, {11, "1e5"}, {21, "0"}}).file());
        QTest::newRow("circle") << QByteArray::fromStdString(
            DxfDrawing().entity("CIRCLE", {{8, name}, {10, "0"}, {20, "0"}, {40, "1e4"}}).file());
        // The two sides of 10000 each take 1000 steps, giving 2001 lamps; the line and the circle
        // have more. All three rows thus pass the test's minimum of 1000 lamps.
        QTest::newRow("polyline") << QByteArray::fromStdString(
            DxfDrawing()
                .entity("LWPOLYLINE",
                        {{8, name}, {10, "0"}, {20, "0"}, {10, "1e4"}, {20, "0"}, {10, "1e4"}, {20, "1e4"}})
                .file());
    }

    void labelsAreSharedByTheLamps()
    {
        QFETCH(QByteArray, text);
        DxfFiles files;
        const DxfImportResult result = files.import(text.toStdString());
        QCOMPARE(result.error, std::string());
        const std::vector<LightPoint>& lamps = result.graphs.front().points;
        QVERIFY(lamps.size() > 1000);
        QCOMPARE(lamps.front().label.str(), std::string(1000, 'n'));
        // Compares addresses, not contents: equal texts in separate strings would fail. Labels
        // have to keep referring to one common string.
        for (const LightPoint& lamp : lamps)
            QCOMPARE(&lamp.label.str(), &lamps.front().label.str());
    }

    // What follows the EOF group is not part of the drawing, whatever it holds.
    void dataAfterEndOfFileIsIgnored_data()
    {
        QTest::addColumn<QByteArray>("tail");
        QTest::newRow("text") << QByteArray("some trailing bytes\n");
        // A group code without its value is a format error inside a drawing; after the EOF group
        // it must not be looked at.
        QTest::newRow("odd line count") << QByteArray("0\n");
        QTest::newRow("one more, empty, line") << QByteArray("\n");
        // The length is given because the bytes include a zero, at which a plain C string would
        // end.
        QTest::newRow("binary") << QByteArray("\x1a\0\xff\xfe", 4);
        // A complete LINE, so reading on would show up as a second line in the result.
        QTest::newRow("another entity") << QByteArray::fromStdString(DxfDrawing().line(0, 0, 50, 0).body());
    }

    void dataAfterEndOfFileIsIgnored()
    {
        QFETCH(QByteArray, tail);
        DxfFiles files;
        const DxfImportResult result = files.import(DxfDrawing().line(0, 0, 10, 0).file() + tail.toStdString());
        QCOMPARE(result.error, std::string());
        QCOMPARE(result.graphs.size(), 1u);
    }

    // Both modes run the same check, so a binary file gets this answer before either importer
    // tries to make sense of its bytes.
    void binaryDxfIsRefused_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("lamps") << int(DxfImportMode::Lamps);
        QTest::newRow("geometry sampling") << int(DxfImportMode::GeometrySampling);
    }

    void binaryDxfIsRefused()
    {
        QFETCH(int, mode);
        DxfImportOptions options = sampling();
        options.mode = DxfImportMode(mode);
        DxfFiles files;
        // The text holds zero bytes, so its full length of 31 is passed along; without it the
        // string would end at the first of them.
        const DxfImportResult result =
            files.import(std::string("AutoCAD Binary DXF\r\n\x1a\0\0\0SECTION", 31), options);
        QCOMPARE(result.error, std::string("Binary DXF is not supported."));
        // The message for the user is looked up from the importer's English text. Changing that
        // text means changing the translation with it.
        QCOMPARE(translateDxfMessage(result.error, false, false),
                 QString::fromUtf8("不支持二进制 DXF，请在 CAD 中另存为 ASCII DXF 后导入。"));
    }

    // Entities after EOF, and groups outside ENTITIES, are not read.
    void walkStopsAtEndOfFile()
    {
        DxfFiles files;
        // The ENTITIES section is left open before EOF, so nothing but the EOF group itself can
        // keep the second LINE out.
        const std::string text = "0\nSECTION\n2\nENTITIES\n" + DxfDrawing().line(0, 0, 10, 0).body() + "0\nEOF\n" +
                                 DxfDrawing().line(0, 0, 50, 0).body();
        const DxfImportResult result = files.import(text);
        QCOMPARE(result.graphs.size(), 1u);
        QCOMPARE(result.entityCount, 1u);
    }

    void groupFormatRefusals_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("error");

        const std::string good = DxfDrawing().line(0, 0, 10, 0).file();
        QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF") + QByteArray::fromStdString(good)
                                         << "Invalid DXF group code at line 1.";
        QTest::newRow("decimal code line")
            << QByteArray("0\nSECTION\n2\nENTITIES\n10.0\n5\n") << "Invalid DXF group code at line 5.";
        QTest::newRow("code line with a letter")
            << QByteArray("0\nSECTION\n2\nENTITIES\n10a\n5\n") << "Invalid DXF group code at line 5.";
        // One more than the largest 32-bit integer, so it must be refused and not wrapped round to
        // a negative code.
        QTest::newRow("code out of range")
            << QByteArray("0\nSECTION\n2147483648\nENTITIES\n") << "Invalid DXF group code at line 3.";
        QTest::newRow("empty line after the last value")
            << QByteArray::fromStdString("0\nSECTION\n2\nENTITIES\n" + DxfDrawing().line(0, 0, 10, 0).body() + "\n")
            << "DXF ended without a value for group code at line 21.";
        QTest::newRow("code without value")
            << QByteArray("0\nSECTION\n2") << "DXF ended without a value for group code at line 3.";
        // An R12 drawing (POLYLINE and VERTEX) is refused with what it holds; many types are named
        // by their first eight, the others counted. Distinct types are many thousands in a hostile file.
        const QString none = "DXF contains no supported LINE, CIRCLE, LWPOLYLINE or POINT entities.";
        DxfDrawing r12;
        r12.entity("POLYLINE").entity("VERTEX").entity("VERTEX").entity("VERTEX").entity("SEQEND");
        QTest::newRow("R12 polyline") << QByteArray::fromStdString(r12.file())
                                      << none + " Unsupported entities found: POLYLINE (1), VERTEX (3), SEQEND (1).";
        DxfDrawing many;
        // The names T0 to T19999 are all different. Eight are listed and 20000 - 8 = 19992 are
        // counted, which keeps the message short however many types a file brings.
        for (int i = 0; i < 20000; ++i)
            many.entity("T" + std::to_string(i));
        QTest::newRow("twenty thousand types")
            << QByteArray::fromStdString(many.file())
            << none + " Unsupported entities found: T0 (1), T1 (1), T2 (1), T3 (1), T4 (1), T5 (1), T6 (1), T7 (1) "
                      "and 19992 more types.";
        // An empty file breaks no format rule; it fails for having nothing to import, and with no
        // types to list the message ends early.
        QTest::newRow("empty file") << QByteArray()
                                    << "DXF contains no supported LINE, CIRCLE, LWPOLYLINE or POINT entities.";
    }

    void groupFormatRefusals()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, error);
        DxfFiles files;
        const DxfImportResult result = files.import(text.toStdString());
        QCOMPARE(QString::fromStdString(result.error), error);
        QVERIFY(result.graphs.empty());
    }

    // Carriage returns, blanks around codes and a missing final line feed read fine.
    void lenientLines()
    {
        std::string text;
        for (const char c : DxfDrawing().line(0, 0, 10, 0).file())
            text += c == '\n' ? std::string("\r\n") : std::string(1, c);
        // Puts blanks before the first code and cuts the last carriage return and line feed, so
        // the value of the EOF group ends with the file.
        text = "  " + text.substr(0, text.size() - 2);
        DxfFiles files;
        const DxfImportResult result = files.import(text);
        QCOMPARE(result.error, std::string());
        QCOMPARE(result.pointCount, 2u);
    }

    // Each text goes to both parsers. The integer parser is used for whole 32-bit numbers, the
    // double parser for finite numbers; a text may suit one and not the other. The 0.0 in refused
    // rows is a filler that is not compared.
    void numberParsers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("isInt");
        QTest::addColumn<bool>("isDouble");
        QTest::addColumn<double>("value");

        QTest::newRow("plain") << "42" << true << true << 42.0;
        QTest::newRow("blanks") << " \t-7\r" << true << true << -7.0;
        QTest::newRow("plus") << "+5" << true << true << 5.0;
        // One leading plus is accepted, but it must not hide a second sign behind it.
        QTest::newRow("plus minus") << "+-5" << false << false << 0.0;
        QTest::newRow("int32 max") << "2147483647" << true << true << 2147483647.0;
        QTest::newRow("int32 min") << "-2147483648" << true << true << -2147483648.0;
        // One past the 32-bit range the integer is refused, while the same digits remain a valid
        // double.
        QTest::newRow("past int32") << "2147483648" << false << true << 2147483648.0;
        // A fraction is not cut down to an integer: 12.5 has no integer reading at all.
        QTest::newRow("decimal") << "12.5" << false << true << 12.5;
        QTest::newRow("exponent") << "1.5e3" << false << true << 1500.0;
        QTest::newRow("decimal comma") << "12,5" << false << false << 0.0;
        QTest::newRow("trailing letter") << "10a" << false << false << 0.0;
        QTest::newRow("empty") << "" << false << false << 0.0;
        QTest::newRow("blank") << "  " << false << false << 0.0;
        // Common number readers accept "inf" and "nan" as words. They are refused here so that
        // later geometry can count on finite coordinates.
        QTest::newRow("inf") << "inf" << false << false << 0.0;
        QTest::newRow("nan") << "nan" << false << false << 0.0;
        QTest::newRow("overflow") << "1e309" << false << false << 0.0;
        // Blanks, tabs and carriage returns around a number are dropped; other white space such as
        // a form feed makes it unreadable.
        QTest::newRow("form feed is not trimmed") << "\f5" << false << false << 0.0;
    }

    void numberParsers()
    {
        QFETCH(QString, text);
        QFETCH(bool, isInt);
        QFETCH(bool, isDouble);
        QFETCH(double, value);
        const std::optional<std::int32_t> integer = parseDxfInt(text.toStdString());
        const std::optional<double> number = parseDxfDouble(text.toStdString());
        QCOMPARE(integer.has_value(), isInt);
        QCOMPARE(number.has_value(), isDouble);
        // The result may be read just where a value is expected, since a refused text leaves the
        // optional empty.
        if (isInt)
            QCOMPARE(double(*integer), value);
        if (isDouble)
            QCOMPARE(*number, value);
    }

    // The budget holds the lamps a drawing makes: the entity that would pass it ends the import
    // and earlier lines are dropped.
    void lampBudget_data()
    {
        QTest::addColumn<QString>("entity");
        QTest::addColumn<int>("maxPoints");
        QTest::addColumn<bool>("fits");

        const auto body = [](const DxfDrawing& drawing) { return QString::fromStdString(drawing.body()); };
        // An 11-lamp LINE comes first in every row.
        QTest::newRow("line just fits") << body(DxfDrawing().line(0, 0, 100, 0)) << 22 << true;
        // Two lines of 11 lamps make 22, one more than this budget. A budget equal to the total is
        // still enough, as the row before shows.
        QTest::newRow("line one over") << body(DxfDrawing().line(0, 0, 100, 0)) << 21 << false;
        // The ring adds 63 lamps to the first 11, giving 74. Its closing edge needs no lamp of its
        // own.
        QTest::newRow("circle just fits") << body(DxfDrawing().circle(0, 0, 100)) << 74 << true;
        QTest::newRow("circle one over") << body(DxfDrawing().circle(0, 0, 100)) << 73 << false;
        // The closed square adds 40 lamps to the first 11, giving 51.
        QTest::newRow("closed polyline just fits")
            << body(DxfDrawing().polyline({{0, 0}, {100, 0}, {100, 100}, {0, 100}}, true)) << 51 << true;
        QTest::newRow("closed polyline one over")
            << body(DxfDrawing().polyline({{0, 0}, {100, 0}, {100, 100}, {0, 100}}, true)) << 50 << false;
        QTest::newRow("point just fits") << body(DxfDrawing().entity("POINT", {{10, "0"}, {20, "0"}})) << 12 << true;
        QTest::newRow("point one over") << body(DxfDrawing().entity("POINT", {{10, "0"}, {20, "0"}})) << 11 << false;
        // The line would need 100000000 steps. It must be refused from its length, before lamps
        // are made for it, even under the largest budget allowed.
        QTest::newRow("line past 2 000 000 steps") << body(DxfDrawing().line(0, 0, 1e9, 0)) << 2000000 << false;
    }

    void lampBudget()
    {
        QFETCH(QString, entity);
        QFETCH(int, maxPoints);
        QFETCH(bool, fits);
        DxfFiles files;
        // The ARC between the two entities shows in the refused rows that the skipped count
        // survives, while the remark about its type does not appear.
        const std::string text = DxfDrawing().line(0, 0, 100, 0).entity("ARC").raw(entity.toStdString()).file();
        const DxfImportResult result = files.import(text, sampling(10, std::uint64_t(maxPoints)));
        if (fits) {
            QCOMPARE(result.error, std::string());
            // The fitting rows are chosen to fill the budget exactly, so the budget doubles as the
            // expected lamp count.
            QCOMPARE(result.pointCount, std::uint64_t(maxPoints));
        } else {
            QCOMPARE(result.error, std::string("DXF import exceeds the configured point-count safety limit."));
            QVERIFY(result.graphs.empty());
            QCOMPARE(result.pointCount, 11u); // counters are kept
            QCOMPARE(result.skippedEntityCount, 1u);
            QVERIFY(result.warnings.empty()); // the type remarks come only after a finished walk
        }
    }

    void optionChecks_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<double>("spacing");
        QTest::addColumn<double>("radius");
        // The column type has to match the ull literals in the rows exactly, because QTest does
        // not convert between integer types.
        QTest::addColumn<qulonglong>("maxPoints");
        QTest::addColumn<QString>("error");

        const QString positive = "DXF spacing and point radius must be finite and positive.";
        const QString range = "DXF maximum point count is outside the supported safety range.";
        QTest::newRow("spacing 0") << 1 << 0.0 << 1.0 << 100ull << positive;
        QTest::newRow("negative spacing") << 1 << -1.0 << 1.0 << 100ull << positive;
        // NaN compares false with everything, so a check written as "not above zero" and one
        // written as "zero or below" differ for it. This row holds the importer to refusing it.
        QTest::newRow("spacing NaN") << 1 << NaN << 1.0 << 100ull << positive;
        QTest::newRow("spacing infinite") << 1 << Inf << 1.0 << 100ull << positive;
        QTest::newRow("radius 0") << 1 << 1.0 << 0.0 << 100ull << positive;
        // Both values are wrong here, and the message shows which check comes first: spacing and
        // radius before the point count.
        QTest::newRow("checked before the point count") << 1 << 1.0 << NaN << 0ull << positive;
        QTest::newRow("point count 0") << 1 << 1.0 << 1.0 << 0ull << range;
        QTest::newRow("point count 2000001") << 1 << 1.0 << 1.0 << 2000001ull << range;
        // In lamp mode neither the NaN spacing nor the zero radius is complained about; the point
        // count is checked in both modes.
        QTest::newRow("lamp drawings ignore spacing") << 0 << NaN << 0.0 << 0ull << range;
        QTest::newRow("unknown mode") << 7 << 1.0 << 1.0 << 100ull << "Unsupported DXF import mode.";
        // The mode is judged after the point count, so an unknown mode is reported once the count
        // is in range.
        QTest::newRow("unknown mode, point count first") << 7 << 1.0 << 1.0 << 0ull << range;
        // The smallest positive spacing is accepted; the line then needs too many lamps.
        QTest::newRow("subnormal spacing")
            << 1 << 5e-324 << 5e-324 << 100ull << "DXF import exceeds the configured point-count safety limit.";
    }

    // In the last row 10 / 5e-324 is too large for a double and becomes infinite, so the budget
    // check has to hold before any step count is turned into an integer.
    void optionChecks()
    {
        QFETCH(int, mode);
        QFETCH(double, spacing);
        QFETCH(double, radius);
        QFETCH(qulonglong, maxPoints);
        QFETCH(QString, error);
        DxfImportOptions options;
        // The cast lets a row pass a number that names no mode, such as 7.
        options.mode = DxfImportMode(mode);
        options.spacing = spacing;
        options.pointRadius = radius;
        options.maxPoints = maxPoints;
        DxfFiles files;
        QCOMPARE(QString::fromStdString(files.import(DxfDrawing().line(0, 0, 10, 0).file(), options).error), error);
    }

    void missingFileIsNamed()
    {
        DxfFiles files;
        const QString path = files.path("absent.dxf");
        const QString error = QString::fromStdString(importDxfFile(path, sampling()).error);
        // The fixed parts "Cannot open " and ": " have 14 characters, so a longer message proves
        // that a reason follows the path. The reason itself comes from the system and is not
        // compared.
        QVERIFY2(error.startsWith("Cannot open " + path + ": ") && error.size() > path.size() + 14, qPrintable(error));
    }

    // Exactly 128 MiB is read (here refused later for its content); one byte more is refused
    // before reading.
    void fileSizeLimit_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("refused");
        // 128 * 1024 * 1024 = 134217728, which is the largest size still read.
        QTest::newRow("128 MiB") << qint64(134217728) << false;
        QTest::newRow("128 MiB and a byte") << qint64(134217729) << true;
    }

    void fileSizeLimit()
    {
        QFETCH(qint64, size);
        QFETCH(bool, refused);
        DxfFiles files;
        const QString path = files.write("0\nSECTION\n2\nENTITIES\n");
        QFile file(path);
        QVERIFY(file.resize(size)); // the rest reads as zero bytes
        const std::string error = importDxfFile(path, sampling()).error;
        // Only the size message is compared, as a yes or no: the file at the limit also fails, but
        // for another reason, which the next check requires to be present.
        QCOMPARE(error == "DXF exceeds the 128 MiB file-size safety limit.", refused);
        QVERIFY(!error.empty());
    }

    void lampDrawingsGoToTheLampImporter()
    {
        DxfFiles files;
        // The NaN spacing would be refused in sampling mode, so success shows that the lamp
        // importer took over and does not use it.
        DxfImportOptions options = sampling(NaN);
        options.mode = DxfImportMode::Lamps;
        options.flipY = true;
        const DxfImportResult result = files.import(
            DxfDrawing().text(0, 0, "C2-P3").line(0, 0, 0, 10).circle(0, 0, 1, 1).circle(0, 10, 1, 1).file(), options);
        QCOMPARE(result.error, std::string());
        // The controller number comes from the text "C2-P3" in the drawing; a sampled line would
        // have 0 here.
        QCOMPARE(result.graphs.front().controllerIndex, 2);
        // The flipped lamps have y 10 and then 0, with no negative value, whereas geometry
        // sampling negates y.
        QCOMPARE(positions(result.graphs.front()), (std::vector<std::pair<double, double>>{{0, 10}, {0, 0}}));
    }

    // Progress counts the file's bytes once for the read and once for each pass over the text, never
    // goes back, and ends at the whole; a callback that says stop, during the read or in the middle
    // of a pass, ends the import at once, canceled and holding nothing.
    void progressCountsBytesAndStops_data()
    {
        // The number of passes over the text depends on the mode and enters the total: a sampled
        // file counts twice its size, a lamp drawing three times.
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("passes");
        QTest::newRow("geometry") << int(DxfImportMode::GeometrySampling) << 1;
        QTest::newRow("lamps") << int(DxfImportMode::Lamps) << 2;
    }
    void progressCountsBytesAndStops()
    {
        QFETCH(int, mode);
        QFETCH(int, passes);
        DxfDrawing drawing;
        drawing.text(0, 0, "C1-P1");
        // The drawing has to be large enough for the callback to come often, since the checks
        // below need more than ten reports and a stop in mid-pass.
        for (int i = 0; i < 5000; ++i)
            drawing.line(0, i, 0, i + 1).circle(0, i, 0.25, 1);
        DxfFiles files;
        const std::string text = drawing.file();
        const QString path = files.write(text);
        DxfImportOptions options = sampling();
        options.mode = DxfImportMode(mode);

        std::vector<std::pair<std::uint64_t, std::uint64_t>> seen;
        const DxfImportResult whole = importDxfFile(path, options, [&](std::uint64_t done, std::uint64_t total) {
            seen.emplace_back(done, total);
            return true;
        });
        QCOMPARE(whole.error, std::string());
        QVERIFY(!whole.canceled);
        // Watching the import must not change it, so the same file is imported again without a
        // callback.
        QCOMPARE(whole.pointCount, importDxfFile(path, options).pointCount);
        QVERIFY(seen.size() > 10);
        const std::uint64_t total = text.size() * std::uint64_t(1 + passes);
        // The total has to be the same in every report, or a progress bar would jump. Equal values
        // in a row are allowed, going back is not.
        for (std::size_t i = 0; i < seen.size(); ++i) {
            QCOMPARE(seen[i].second, total);
            QVERIFY(seen[i].first <= total);
            QVERIFY(i == 0 || seen[i].first >= seen[i - 1].first);
        }
        QCOMPARE(seen.back().first, total);

        // The first stop falls at the first report of any bytes, during the read. Three quarters
        // of the total fall inside a pass: 1.5 file sizes when sampling, where the pass starts at
        // 1, and 2.25 for lamps, where the second pass starts at 2.
        for (const std::uint64_t stopAt : {std::uint64_t(1), total / 4 * 3}) {
            int callsAfterStop = 0;
            bool stopped = false;
            const DxfImportResult result = importDxfFile(path, options, [&](std::uint64_t done, std::uint64_t) {
                // Counted before the flag is updated, so the call that asks for the stop is not
                // taken for a call after it.
                callsAfterStop += stopped ? 1 : 0;
                stopped = stopped || done >= stopAt;
                return !stopped;
            });
            QVERIFY(stopped);
            QCOMPARE(callsAfterStop, 0);
            QVERIFY(result.canceled);
            // A canceled import also carries an error text, so a caller has to look at the
            // canceled flag to tell a stop from a failure.
            QVERIFY(!result.error.empty());
            QVERIFY(result.graphs.empty());
            // Unlike an import that passes its budget, a canceled one does not keep its counters.
            QCOMPARE(result.pointCount, 0u);
        }
    }

    // The session imports through the real importer and shows its remarks in the user's words.
    void sessionImportsThroughTheServices()
    {
        DxfFiles files;
        const QString path =
            files.write(DxfDrawing().line(0, 0, 100, 0).circle(0, 0, 10).entity("ARC").entity("ARC").file());
        ProjectSession session;
        // The session reaches the importer through these services, so they have to be set before
        // importDxf is called.
        session.setDxfImportServices(dxfImportServices());
        QList<QString> report;
        QString error;
        QVERIFY2(session.importDxf(path, 10, 0.5, &error, &report, DxfImportMode::GeometrySampling, true, nullptr),
                 qPrintable(error));
        // The line gives 11 lamps and the circle 8, together 19. The importer's remark about the
        // two ARCs arrives reworded, so the report is compared as the user would read it.
        QCOMPARE(report, (QList<QString>{"DXF imported: 2 entities, 19 sampled lights.",
                                         "Skipped 2 unsupported ARC entities."}));
        QCOMPARE(session.document().graphs->size(), 2u);
        QCOMPARE(session.document().graphs->front().points.back().y, -0.0); // y is negated

        // The same session is used again, now with a path that does not exist. The error keeps the
        // path, but the importer's "Cannot open" text is replaced by the user's wording.
        QVERIFY(!session.importDxf(files.path("absent.dxf"), 10, 0.5, &error, &report, DxfImportMode::GeometrySampling,
                                   false, nullptr));
        QCOMPARE(error, "无法读取文件：" + files.path("absent.dxf") + "。请检查文件是否存在及访问权限。");
    }
};

ORVANE_TEST_GUILESS_MAIN(TestDxfImportFile)
#include "tst_dxfimportfile.moc"
