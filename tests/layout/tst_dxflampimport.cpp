// Lamp drawings: reading refusals and limits, skipped entities, labels, and the wiring of circles
// into lamp lines from their C/P labels, on small DXF texts written by the tests.
#include "DxfTestDrawings.h"

#include "layout/DxfLampImport.h"

#include <QtTest>

using namespace orvane;
using namespace orvane::fixtures;

// Color is a column type in circleColours_data, and QTest::addColumn stores its values through the
// meta-type system, so the type is declared here before its first use.
Q_DECLARE_METATYPE(orvane::Color)

namespace {

using Warnings = std::vector<std::string>;

// The mode is fixed to Lamps, so every import in these tests takes the lamp path. The default
// budget of 2000000 points is far above what the ordinary drawings hold; only the size limit tests
// pass their own value.
DxfImportResult import(const std::string& text, bool flipY = false, std::uint64_t maxPoints = 2000000)
{
    DxfImportOptions options;
    options.flipY = flipY;
    options.maxPoints = maxPoints;
    options.mode = DxfImportMode::Lamps;
    return importLampModeDxf(text.data(), text.size(), options);
}

// The wording must match the importer's warning character for character, since whole warning lists
// are compared. The count covers the circles of the drawing, also those no port takes:
// labelTolerance expects 2 even when one lamp stays unassigned.
const std::string LegacyPalette(std::uint64_t count)
{
    return "Used Rarovo legacy palette for " + std::to_string(count) +
           " circles with missing/inherited/non-basic ACI or true color. This is not full CAD color resolution.";
}

// Label C1-P1 at the origin wired through three circles of radius 1 at x = 0, 10, 20.
DxfDrawing threeLampLine()
{
    // Six entities result: one text, two lines and three circles. The circles are given no colour,
    // so an import of this drawing is expected to warn with LegacyPalette(3).
    DxfDrawing drawing;
    drawing.text(0, 0, "C1-P1").line(0, 0, 10, 0).line(10, 0, 20, 0).circle(0, 0, 1).circle(10, 0, 1).circle(20, 0, 1);
    return drawing;
}

// The error of a refused import, after checking that it holds no lines and no used lamps.
QString refusal(const DxfImportResult& result)
{
    // A marker comes back instead of the error text, so the caller's QCOMPARE fails and shows the
    // reason. entityCount and the warnings are left out on purpose: a refusal may keep them, as
    // refusalKeepsEarlierWarnings shows.
    if (!result.graphs.empty() || result.pointCount != 0 || result.importedEntityCount != 0)
        return QStringLiteral("<refusal kept lines or counts>");
    return QString::fromStdString(result.error);
}

std::vector<double> xsOf(const LightGraph& graph)
{
    // Points stand in wiring order, so comparing this list checks both which lamps were taken and
    // in which order. Lamps that differ only in y look the same here and need a check of their
    // own.
    std::vector<double> xs;
    for (const LightPoint& point : graph.points)
        xs.push_back(point.x);
    return xs;
}

} // namespace

// Qt Test runs each private slot as a test and calls the slot of the same name with _data first to
// fill its rows. Most tests build a DxfDrawing, import its text and compare graphs, counts,
// warnings or the error. They share no state, so their order does not matter.
class TestDxfLampImport : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // What follows the EOF group is not part of the drawing: a drawing with trailing bytes reads.
    void dataAfterEndOfFileIsIgnored_data()
    {
        // Two of the tails would be refused if they were still read: "0\n" is a group code without
        // a value, and "x" is no integer code.
        QTest::addColumn<QByteArray>("tail");
        QTest::newRow("text") << QByteArray("trailing bytes\n");
        QTest::newRow("odd line count") << QByteArray("0\n");
        QTest::newRow("bad group code") << QByteArray("x\ny\n");
    }

    void dataAfterEndOfFileIsIgnored()
    {
        QFETCH(QByteArray, tail);
        const DxfImportResult result = import(threeLampLine().file() + tail.toStdString());
        QCOMPARE(result.error, std::string());
        QCOMPARE(result.graphs.size(), 1u);
    }

    // A port's lamps share its label text rather than holding a copy each.
    void lampsShareTheirPortLabel()
    {
        const DxfImportResult result = import(threeLampLine().file());
        QCOMPARE(result.error, std::string());
        const std::vector<LightPoint>& lamps = result.graphs.front().points;
        QCOMPARE(lamps.size(), 3u);
        // The addresses are compared, not the texts: separate strings with equal content would
        // pass a comparison by value but not this one.
        for (const LightPoint& lamp : lamps)
            QCOMPARE(&lamp.label.str(), &lamps.front().label.str());
    }

    void threeLampLineIsWiredInOrder()
    {
        const DxfImportResult result = import(threeLampLine().file());
        QCOMPARE(result.error, std::string());
        QCOMPARE(result.graphs.size(), 1u);
        const LightGraph& graph = result.graphs.front();
        // Graph ids count from 0, while the point ids checked below count from 1.
        QCOMPARE(graph.id, 0);
        QCOMPARE(graph.controllerIndex, 1);
        QCOMPARE(graph.portIndex, 1);
        QCOMPARE(graph.name, std::string("C1-P1"));
        QCOMPARE(graph.layerId, std::string("lamps-default"));
        QVERIFY(!graph.bezier);
        QCOMPARE(graph.points.size(), 3u);
        for (std::size_t i = 0; i < 3; ++i) {
            const LightPoint& point = graph.points[i];
            // Edges refer to these ids and not to positions in the vector, so the last of three
            // lamps is 3 in an edge.
            QCOMPARE(point.id, i + 1);
            QCOMPARE(point.x, 10.0 * double(i));
            QCOMPARE(point.y, 0.0);
            QCOMPARE(point.radius, 1.0);
            QCOMPARE(point.row, 1);
            // The spacing is 10, so the offsets 0, 10 and 20 are 0, 1 and 2 steps, and columns
            // count from 1. All lamps share one y and therefore row 1.
            QCOMPARE(point.column, int(i) + 1);
            // The expected colour for a circle that carries no colour index, the same as in the
            // "none" row of circleColours_data.
            QCOMPARE(point.color, (Color{216, 186, 146, 255, 0}));
            QCOMPARE(point.label, std::string("C1-P1"));
            QCOMPARE(point.lampId, 0u);
        }
        const Color blue{0, 0, 255, 255, 0};
        // The edges are blue whatever the lamps' own colours are. Three lamps in a line give two
        // edges, each from the earlier lamp to the later one.
        QCOMPARE(graph.edges, (std::vector<LightEdge>{{1, 2, blue}, {2, 3, blue}}));
        // entityCount takes in the text and the lines as well, 1 + 2 + 3 = 6, while
        // importedEntityCount counts only the circles that became lamps.
        QCOMPARE(result.entityCount, 6u);
        QCOMPARE(result.importedEntityCount, 3u);
        QCOMPARE(result.skippedEntityCount, 0u);
        QCOMPARE(result.pointCount, 3u);
        QCOMPARE(result.warnings, Warnings{LegacyPalette(3)});
    }

    // Mirrored y runs down from the drawing's largest y; rows still count from its smallest y.
    void mirroredDrawingKeepsRowsFromTheBottom()
    {
        // The drawing starts at (5, 5) rather than the origin, so the test also shows that
        // positions are moved to start at the smallest x and y.
        DxfDrawing drawing;
        drawing.text(5, 5, "C1-P1").line(5, 5, 5, 15).line(5, 15, 5, 25);
        drawing.circle(5, 5, 1).circle(5, 15, 1).circle(5, 25, 1);
        for (const bool flip : {false, true}) {
            const DxfImportResult result = import(drawing.file(), flip);
            QCOMPARE(result.error, std::string());
            const std::vector<LightPoint>& points = result.graphs.front().points;
            QCOMPARE(points.size(), 3u);
            for (std::size_t i = 0; i < 3; ++i) {
                QCOMPARE(points[i].x, 0.0);
                // Source y values 5, 15 and 25 become 0, 10 and 20 when measured from the
                // smallest, and 20, 10 and 0 when measured down from the largest. The wiring order
                // stays the same, so the rows are 1, 2, 3 both times.
                QCOMPARE(points[i].y, flip ? 20.0 - 10.0 * double(i) : 10.0 * double(i));
                QCOMPARE(points[i].row, int(i) + 1);
                QCOMPARE(points[i].column, 1);
            }
        }
    }

    void readsCrLfAndByteOrderMarkLikePlainText()
    {
        std::string text = threeLampLine().file();
        // These three bytes are the UTF-8 byte order mark. They stand directly before the first
        // group code, which would not parse as an integer if they were kept.
        std::string windows = "\xEF\xBB\xBF";
        for (const char c : text)
            windows += c == '\n' ? std::string("\r\n") : std::string(1, c);
        // The unchanged text is the reference: graphs and warnings of the converted text must
        // equal it in full, so a stray carriage return left in a label or name would show up.
        const DxfImportResult plain = import(text);
        const DxfImportResult converted = import(windows);
        QCOMPARE(converted.error, std::string());
        QCOMPARE(converted.graphs, plain.graphs);
        QCOMPARE(converted.warnings, plain.warnings);
        // Blank lines after the last pair end the text quietly.
        QCOMPARE(import(text + "\n \n\t\n").graphs, plain.graphs);
    }

    void labelsAreFoundAnywhereInTheText_data()
    {
        QTest::addColumn<QString>("entity");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("controller");
        QTest::addColumn<int>("port");

        QTest::newRow("lower case") << "TEXT"
                                    << "c3-p12" << 3 << 12;
        QTest::newRow("inside words") << "TEXT"
                                      << "Lamps C3-P12 start" << 3 << 12;
        // "C-P1" has no digits after the C and is passed over, "C7-P2" is the first full label and
        // wins, and "C8-P9" after it is not looked at.
        QTest::newRow("first of two") << "TEXT"
                                      << "C-P1 C7-P2 C8-P9" << 7 << 2;
        // Zeros in front do not change the number: C007 is 7 and P010 is 10. The name keeps the
        // spelling of the drawing.
        QTest::newRow("leading zeros") << "TEXT"
                                       << "C007-P010" << 7 << 10;
        // 2147483647 is the largest 32-bit int. One more is refused, see the "port 2147483648" row
        // in refusals_data.
        QTest::newRow("largest numbers") << "TEXT"
                                         << "C2147483647-P2147483647" << 2147483647 << 2147483647;
        QTest::newRow("mtext") << "MTEXT"
                               << "C4-P5" << 4 << 5;
    }

    void labelsAreFoundAnywhereInTheText()
    {
        QFETCH(QString, entity);
        QFETCH(QString, text);
        QFETCH(int, controller);
        QFETCH(int, port);
        DxfDrawing drawing;
        // Blanks are put around the text here but not in the expected name, so the test also
        // requires the importer to trim it.
        drawing.entity(entity.toStdString(), {{10, "0"}, {20, "0"}, {1, "  " + text.toStdString() + " "}});
        // No circle lies at the label itself. The only lamp is the one at the far end of the line,
        // so front() of the points is that lamp.
        drawing.line(0, 0, 10, 0).circle(10, 0, 1);
        const DxfImportResult result = import(drawing.file());
        QCOMPARE(result.error, std::string());
        QCOMPARE(result.graphs.front().controllerIndex, controller);
        QCOMPARE(result.graphs.front().portIndex, port);
        QCOMPARE(QString::fromStdString(result.graphs.front().name), text);
        // Name and lamp label keep the whole text, such as "Lamps C3-P12 start", and not just the
        // part that was recognised as the label.
        QCOMPARE(QString::fromStdString(result.graphs.front().points.front().label), text);
    }

    // A multi-line text joins its parts (codes 3, then 1) in their order before looking for a label.
    void mtextJoinsItsParts()
    {
        DxfDrawing drawing;
        // The label is split across the two parts, so neither holds one alone. They must be joined
        // without a separator: "Feed C2" and "-P6 main" give "Feed C2-P6 main".
        drawing.entity("MTEXT", {{10, "0"}, {20, "0"}, {3, "Feed C2"}, {1, "-P6 main"}});
        drawing.line(0, 0, 10, 0).circle(10, 0, 1);
        const DxfImportResult result = import(drawing.file());
        QCOMPARE(result.error, std::string());
        QCOMPARE(result.graphs.front().controllerIndex, 2);
        QCOMPARE(result.graphs.front().portIndex, 6);
        QCOMPARE(result.graphs.front().name, std::string("Feed C2-P6 main"));
    }

    void skippedEntitiesAreReportedInNameOrder()
    {
        DxfDrawing drawing = threeLampLine();
        // Entity names are case-sensitive: "line" is not read as a LINE but skipped, and it is
        // listed after SPLINE because capitals sort before small letters.
        drawing.entity("SPLINE").entity("line").entity("POINT", {{10, "1"}, {20, "1"}}).entity("INSERT");
        drawing.text(50, 50, "Entrance").entity("ARC");
        // Four vertices make three segments. They lie far from the label's wiring, so they come
        // back as the three unreachable segments in the last warning.
        drawing.polyline({{100, 100}, {110, 100}, {110, 110}, {100, 110}}, true);
        const DxfImportResult result = import(drawing.file());
        QCOMPARE(result.error, std::string());
        QCOMPARE(result.warnings, (Warnings{"Skipped ARC (1).", "Skipped INSERT (1).",
                                            "Skipped LWPOLYLINE implicit closing segment (Rarovo compatibility) (1).",
                                            "Skipped POINT (1).", "Skipped SPLINE (1).", "Skipped line (1).",
                                            "Skipped non-port TEXT/MTEXT (1).", LegacyPalette(3),
                                            "Unreachable LINE/polyline segments: 3."}));
        QCOMPARE(result.skippedEntityCount, 6u); // the closing segment is no entity
        // Six from threeLampLine and seven added here: SPLINE, line, POINT, INSERT, the text
        // "Entrance", ARC and the polyline. A polyline counts as one entity however many segments
        // it has.
        QCOMPARE(result.entityCount, 13u);
    }

    // Entities outside ENTITIES are not read at all.
    void otherSectionsAreIgnored()
    {
        // The block holds a complete circle at (5, 5). If it were read, entityCount would be 7
        // instead of 6.
        const std::string text =
            "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1015\n0\nENDSEC\n"
            "0\nSECTION\n2\nBLOCKS\n0\nBLOCK\n0\nCIRCLE\n10\n5\n20\n5\n40\n1\n0\nENDBLK\n0\nENDSEC\n" +
            threeLampLine().file();
        const DxfImportResult result = import(text);
        QCOMPARE(result.error, std::string());
        QCOMPARE(result.entityCount, 6u);
        QCOMPARE(result.pointCount, 3u);
    }

    void closedPolylineWiresThreeSegments()
    {
        DxfDrawing drawing;
        drawing.text(0, 0, "C1-P1").polyline({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, true);
        // Colour 1 belongs to the basic colours, which keeps the palette warning away and leaves
        // the closing segment as the only one.
        drawing.circle(0, 0, 1, 1).circle(10, 0, 1, 1).circle(10, 10, 1, 1).circle(0, 10, 1, 1);
        const DxfImportResult result = import(drawing.file());
        QCOMPARE(result.error, std::string());
        const LightGraph& graph = result.graphs.front();
        // The lamps follow the vertices around the square: (0, 0), (10, 0), (10, 10), (0, 10).
        // With x alone the last two steps cannot be told from a repeated corner, hence the y check
        // below.
        QCOMPARE(xsOf(graph), (std::vector<double>{0, 10, 10, 0}));
        QCOMPARE(graph.points[2].y, 10.0);
        // The side from (0, 10) back to (0, 0) is implied by the closed flag only. It is not
        // wired, so there are three edges and not four.
        QCOMPARE(graph.edges.size(), 3u);
        QCOMPARE(result.warnings, Warnings{"Skipped LWPOLYLINE implicit closing segment (Rarovo compatibility) (1)."});
    }

    void refusals_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("error");

        const auto file = [](const DxfDrawing& drawing) { return QString::fromStdString(drawing.file()); };
        // The drawing under test is taken by value and gets a complete, wired lamp after its own
        // content. The refusal then comes from what the row put in and not from missing lamps or
        // labels.
        const auto withLamps = [](DxfDrawing drawing) {
            return drawing.text(0, 0, "C1-P1").line(0, 0, 1, 0).circle(1, 0, 0.5);
        };
        const QString incomplete = "Incomplete ASCII DXF: expected ENTITIES, ENDSEC and EOF.";
        // Only the beginning of the message; each row adds its group number and the full stop.
        const QString flat = "Lamp DXF supports only 2D XY geometry with default extrusion; found group ";
        const QString range = "Lamp coordinates/radii must be within +/-1,000,000 DXF units for the legacy "
                              "Single-precision spatial index.";

        QTest::newRow("empty file") << "" << incomplete;
        QTest::newRow("blank file") << "\n\n  \n" << incomplete;
        // The header section is closed and EOF is there, so only the ENTITIES section is missing.
        // That alone makes the drawing incomplete.
        QTest::newRow("header only") << "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1015\n0\nENDSEC\n0\nEOF\n"
                                     << incomplete;
        QTest::newRow("no EOF") << "0\nSECTION\n2\nENTITIES\n0\nENDSEC\n" << incomplete;
        QTest::newRow("no EOF, section open") << "0\nSECTION\n2\nENTITIES\n" << incomplete;
        // An EOF group inside a section has its own message. The row before has no EOF group at
        // all and counts as incomplete.
        QTest::newRow("EOF in an open section") << "0\nSECTION\n2\nENTITIES\n0\nEOF\n"
                                                << "DXF EOF before ENDSEC.";
        QTest::newRow("section in a section") << "0\nSECTION\n2\nENTITIES\n0\nSECTION\n2\nBLOCKS\n"
                                              << "Malformed DXF SECTION.";
        QTest::newRow("section without a name") << "0\nSECTION\n0\nENDSEC\n0\nEOF\n"
                                                << "Malformed DXF SECTION.";
        // The pair after SECTION must have code 2. The right name under code 8 is not accepted.
        QTest::newRow("section named by another code") << "0\nSECTION\n8\nENTITIES\n0\nENDSEC\n0\nEOF\n"
                                                       << "Malformed DXF SECTION.";
        QTest::newRow("missing value at line 7") << "0\nSECTION\n2\nENTITIES\n0\nENDSEC\n0"
                                                 << "DXF missing group value at line 7.";
        QTest::newRow("code line with letters") << "0\nSECTION\n1x\nENTITIES\n"
                                                << "Invalid DXF integer at line 3.";
        QTest::newRow("decimal code line") << "0\nSECTION\n2.0\nENTITIES\n"
                                           << "Invalid DXF integer at line 3.";
        QTest::newRow("empty code line before content") << "0\nSECTION\n\n\n2\nENTITIES\n"
                                                        << "Invalid DXF integer at line 3.";
        QTest::newRow("decimal comma") << file(DxfDrawing().raw("0\nCIRCLE\n10\n0\n20\n0\n40\n1,5\n"))
                                       << "Invalid or non-finite DXF number at line 11.";
        QTest::newRow("infinite number") << file(DxfDrawing().raw("0\nCIRCLE\n10\ninf\n20\n0\n40\n1\n"))
                                         << "Invalid or non-finite DXF number at line 7.";
        QTest::newRow("number with a group separator") << file(DxfDrawing().raw("0\nCIRCLE\n10\n1,000\n20\n0\n40\n1\n"))
                                                       << "Invalid or non-finite DXF number at line 7.";
        QTest::newRow("circle without radius") << file(DxfDrawing().entity("CIRCLE", {{10, "0"}, {20, "0"}}))
                                               << "Incomplete CIRCLE: missing DXF group 40.";
        QTest::newRow("line without its last y") << file(DxfDrawing().entity("LINE", {{10, "0"}, {20, "0"}, {11, "1"}}))
                                                 << "Incomplete LINE: missing DXF group 21.";
        // The text is a valid label, yet without a position it cannot be joined to a line, so it
        // is refused rather than skipped.
        QTest::newRow("text without position")
            << file(DxfDrawing().entity("TEXT", {{1, "C1-P1"}})) << "Incomplete TEXT: missing DXF group 10.";
        QTest::newRow("thickness 5") << file(
                                            DxfDrawing().entity("CIRCLE", {{10, "0"}, {20, "0"}, {40, "1"}, {39, "5"}}))
                                     << flat + "39.";
        // raw() adds its pair behind the last entity, so group 31, the z of the end point, belongs
        // to the line.
        QTest::newRow("line in z") << file(DxfDrawing().line(0, 0, 1, 0).raw("31\n2\n")) << flat + "31.";
        // This line has no coordinates either. The row expects the group 210 message, so the check
        // for flat geometry has to come before the one for missing groups.
        QTest::newRow("extrusion x") << file(DxfDrawing().entity("LINE", {{210, "0.5"}})) << flat + "210.";
        QTest::newRow("elevation, last one counts")
            << file(DxfDrawing().entity("LWPOLYLINE", {{38, "0"}, {38, "3"}})) << flat + "38.";
        // Group 230 is the z part of the extrusion direction, 1 by default. A value of -1 turns
        // the entity's own coordinate system over, and it has a message of its own instead of the
        // group list.
        QTest::newRow("extrusion -1") << file(DxfDrawing().entity("CIRCLE",
                                                                  {{10, "0"}, {20, "0"}, {40, "1"}, {230, "-1"}}))
                                      << "Lamp DXF does not support non-default extrusion/OCS.";
        QTest::newRow("radius 0") << file(DxfDrawing().circle(0, 0, 0)) << "CIRCLE radius must be positive.";
        QTest::newRow("negative radius") << file(DxfDrawing().circle(0, 0, -2)) << "CIRCLE radius must be positive.";
        // Half a unit beyond the limit. coordinateLimitIsInclusive covers the other side with
        // exactly 1000000.
        QTest::newRow("centre x 1000000.5") << file(DxfDrawing().circle(1000000.5, 0, 1)) << range;
        QTest::newRow("radius above the range") << file(DxfDrawing().circle(0, 0, 1000001)) << range;
        QTest::newRow("label position out of range") << file(DxfDrawing().text(0, -2e6, "C1-P1")) << range;
        QTest::newRow("colour 257") << file(DxfDrawing().circle(0, 0, 1, 257))
                                    << "CIRCLE ACI color is outside -256..256.";
        QTest::newRow("colour -257") << file(DxfDrawing().circle(0, 0, 1, -257))
                                     << "CIRCLE ACI color is outside -256..256.";
        // The second group 10 arrives while the first x still waits for its y. Without this
        // refusal the coordinates of two vertices could be mixed.
        QTest::newRow("vertex missing y") << file(DxfDrawing().entity("LWPOLYLINE", {{10, "0"}, {10, "1"}, {20, "1"}}))
                                          << "LWPOLYLINE vertex missing Y coordinate.";
        QTest::newRow("vertex missing x")
            << file(DxfDrawing().entity("LWPOLYLINE", {{20, "1"}})) << "LWPOLYLINE vertex missing X coordinate.";
        QTest::newRow("bulge") << file(DxfDrawing().entity("LWPOLYLINE",
                                                           {{10, "0"}, {20, "0"}, {42, "0.5"}, {10, "1"}, {20, "0"}}))
                               << "Curved/bulged LWPOLYLINE is not supported in lamp mode.";
        QTest::newRow("polyline out of range") << file(DxfDrawing().polyline({{0, 0}, {1000000.5, 0}}, false))
                                               << "LWPOLYLINE exceeds the lamp coordinate safety range.";
        QTest::newRow("one vertex") << file(DxfDrawing().polyline({{0, 0}}, false))
                                    << "LWPOLYLINE needs at least two complete vertices.";
        // Two vertices are complete here, but the last x has no y. The leftover alone is enough
        // for a refusal, with the same message as for a single vertex.
        QTest::newRow("x left waiting") << file(DxfDrawing().entity(
                                               "LWPOLYLINE", {{10, "0"}, {20, "0"}, {10, "1"}, {20, "1"}, {10, "2"}}))
                                        << "LWPOLYLINE needs at least two complete vertices.";
        // "C0-P1" has the form of a label, so it is refused for its number and not skipped as
        // ordinary text. withLamps adds a valid port, which does not rescue the drawing.
        QTest::newRow("C0-P1") << file(withLamps(DxfDrawing().text(5, 5, "C0-P1")))
                               << "Port label needs positive, representable C/P numbers: C0-P1";
        QTest::newRow("C99999999999-P1") << file(withLamps(DxfDrawing().text(5, 5, "C99999999999-P1")))
                                         << "Port label needs positive, representable C/P numbers: C99999999999-P1";
        QTest::newRow("port 2147483648") << file(withLamps(DxfDrawing().text(5, 5, " C1-P2147483648")))
                                         << "Port label needs positive, representable C/P numbers: C1-P2147483648";
        QTest::newRow("no labels")
            << file(DxfDrawing().line(0, 0, 1, 0).circle(0, 0, 1))
            << "No Cn-Pn port labels found. Lamp mode requires connected port TEXT/MTEXT; select "
               "Geometry Sampling explicitly for ordinary CAD contours.";
        QTest::newRow("no circles") << file(DxfDrawing().text(0, 0, "C1-P1").line(0, 0, 1, 0))
                                    << "Lamp DXF contains no CIRCLE entities.";
        QTest::newRow("duplicate label") << file(withLamps(DxfDrawing().text(9, 9, "C1-P1")))
                                         << "Duplicate controller/port label: C1-P1.";
        // Labels are the same when their numbers are: "c01-p1" and "C1-P1" both mean controller 1,
        // port 1.
        QTest::newRow("duplicate label, other spelling")
            << file(withLamps(DxfDrawing().text(9, 9, "c01-p1"))) << "Duplicate controller/port label: C1-P1.";
        // The line starts 0.2 from the label, outside the tolerance of 0.1. With no other port the
        // drawing is refused; labelTolerance shows that the same gap is only a warning when
        // another port is connected.
        QTest::newRow("unconnected label")
            << file(DxfDrawing().text(0, 0, "C1-P1").line(0.2, 0, 10, 0).circle(10, 0, 1))
            << "No lamp circles connected to port labels. Check line endpoints and the "
               "0.1-unit tolerance.";
    }

    void refusals()
    {
        QFETCH(QString, text);
        QFETCH(QString, error);
        QCOMPARE(refusal(import(text.toStdString())), error);
    }

    // The centre may lie exactly on the range limit.
    void coordinateLimitIsInclusive()
    {
        DxfDrawing drawing;
        // Label, line start and circle centre all lie on the limit in both axes.
        drawing.text(1000000, -1000000, "C1-P1").line(1000000, -1000000, 999990, -1000000);
        drawing.circle(1000000, -1000000, 1).circle(999990, -1000000, 1);
        const DxfImportResult result = import(drawing.file());
        QCOMPARE(result.error, std::string());
        // Positions count from the smallest x, 999990, so the first lamp of the wire is at 10 and
        // the second at 0.
        QCOMPARE(xsOf(result.graphs.front()), (std::vector<double>{10, 0}));
    }

    // A refusal keeps the warnings made before it and the counts of what was read.
    void refusalKeepsEarlierWarnings()
    {
        DxfDrawing drawing;
        drawing.text(0, 0, "C1-P1").entity("ARC").entity("ARC").line(0, 0, 1, 0);
        const DxfImportResult result = import(drawing.file());
        QCOMPARE(result.error, std::string("Lamp DXF contains no CIRCLE entities."));
        QCOMPARE(result.warnings, Warnings{"Skipped ARC (2)."});
        // One text, two arcs and one line were read before the refusal, and the two arcs are the
        // skipped ones.
        QCOMPARE(result.entityCount, 4u);
        QCOMPARE(result.skippedEntityCount, 2u);

        // Wiring warnings stay too when no label reaches a circle.
        DxfDrawing unreachable;
        // There is no line at all, so the port cannot reach the circle. Colour 3 is a basic colour
        // and keeps the palette warning out of the expected list.
        unreachable.text(0, 0, "C1-P1").circle(10, 0, 1, 3);
        const DxfImportResult wiring = import(unreachable.file());
        QCOMPARE(wiring.warnings,
                 (Warnings{"Port C1-P1 has no reachable unused circles; check gaps/shared wiring.",
                           "Unassigned/isolated CIRCLE entities: 1. They were not silently added to a port."}));
        QVERIFY(!wiring.error.empty());
    }

    void sizeLimits_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("error");
        // kind selects the case in sizeLimits, which builds the drawing there. The large texts
        // thus exist only while their own row runs, not as stored test data.
        QTest::newRow("circles over the point budget")
            << 0 << "DXF CIRCLE count exceeds the configured point-count safety limit.";
        QTest::newRow("4097 labels") << 1 << "DXF exceeds the 4096 port-label safety limit.";
        QTest::newRow("1000001 entities") << 2 << "DXF exceeds the entity-count safety limit.";
        QTest::newRow("1000001 segments") << 3 << "DXF exceeds the expanded geometry safety limit.";
        QTest::newRow("4000001 pairs") << 4 << "DXF exceeds the group-pair safety limit.";
    }

    void sizeLimits()
    {
        QFETCH(int, kind);
        QFETCH(QString, error);
        DxfDrawing drawing;
        std::uint64_t maxPoints = 2000000;
        std::string text;
        switch (kind) {
        case 0:
            drawing = threeLampLine();
            // Three circles against a budget of two: the limit counts circles, and going over it
            // by one is a refusal, not a shortened result.
            maxPoints = 2;
            break;
        case 1:
            for (int port = 1; port <= 4097; ++port)
                drawing.text(port, 0, "C1-P" + std::to_string(port));
            break;
        case 2:
            // The bound is inclusive, so 1000001 arcs are written. Arcs are not imported, but they
            // still count as entities.
            for (int i = 0; i <= 1000000; ++i)
                drawing.raw("0\nARC\n");
            break;
        case 3: {
            std::string vertices;
            // An open polyline has one segment fewer than vertices: 1000002 vertices give 1000001
            // segments. The remainder keeps x between 0 and 999, so the coordinate range is not
            // what fails.
            for (int i = 0; i <= 1000001; ++i)
                vertices += "10\n" + std::to_string(i % 1000) + "\n20\n0\n";
            drawing.entity("LWPOLYLINE").raw(vertices);
            break;
        }
        case 4:
            // Written without file(), whose section pairs would add to the count: 4000000 pairs
            // here and the EOF pair make exactly 4000001.
            for (int i = 0; i < 4000000; ++i)
                text += "999\nx\n";
            text += "0\nEOF\n";
            break;
        }
        // Only case 4 has filled the text itself; the other cases have built a drawing that still
        // has to be written out.
        if (text.empty())
            text = drawing.file();
        QCOMPARE(refusal(import(text, false, maxPoints)), error);
    }

    // Just below each limit the drawing is read (and refused only later for its content).
    void sizeLimitsAreInclusive()
    {
        DxfDrawing labels;
        for (int port = 1; port <= 4096; ++port)
            labels.text(port * 10, 100, "C1-P" + std::to_string(port));
        // One wired circle is enough to avoid a refusal. Ports without lamps keep their graph,
        // which is why 4096 graphs are expected.
        labels.line(10, 100, 20, 100).circle(20, 100, 1);
        const DxfImportResult result = import(labels.file());
        QCOMPARE(result.error, std::string());
        QCOMPARE(result.graphs.size(), 4096u);

        // Three circles with a budget of exactly three are accepted; case 0 of sizeLimits refuses
        // the same drawing with two.
        QCOMPARE(import(threeLampLine().file(), false, 3).error, std::string());
    }

    void segmentDirectionDecidesTheOrder()
    {
        DxfDrawing drawing;
        // The label touches the last point of the line, which is drawn from x = 10 to x = 0. The
        // lamp at the drawn start still comes first, so the order follows the segment and not the
        // distance from the label.
        drawing.text(0, 0, "C1-P1").line(10, 0, 0, 0).circle(0, 0, 1).circle(10, 0, 1);
        const DxfImportResult result = import(drawing.file());
        QCOMPARE(xsOf(result.graphs.front()), (std::vector<double>{10, 0}));
    }

    void labelTolerance_data()
    {
        QTest::addColumn<double>("offset");
        QTest::addColumn<bool>("connected");
        QTest::newRow("0.05 away") << 0.05 << true;
        // A distance of exactly 0.1 still connects, so the tolerance includes its limit.
        QTest::newRow("0.1 away") << 0.1 << true;
        QTest::newRow("0.2 away") << 0.2 << false;
    }

    void labelTolerance()
    {
        QFETCH(double, offset);
        QFETCH(bool, connected);
        DxfDrawing drawing;
        drawing.text(0, 0, "C1-P1").line(offset, 0, 10, 0).circle(10, 0, 1);
        // A second port that is connected in every row. Without it the 0.2 row would be refused as
        // a whole, and its warnings and empty graph could not be checked together with an empty
        // error.
        drawing.text(0, 50, "C1-P2").line(0, 50, 10, 50).circle(10, 50, 1);
        const DxfImportResult result = import(drawing.file());
        QCOMPARE(result.error, std::string());
        QCOMPARE(result.graphs.size(), 2u);
        // A port that reaches nothing keeps its graph, with no points, and so its place in the
        // list.
        QCOMPARE(result.graphs[0].points.size(), connected ? 1u : 0u);
        Warnings expected;
        if (!connected) {
            expected = {"Port C1-P1 has no reachable unused circles; check gaps/shared wiring.",
                        "Unassigned/isolated CIRCLE entities: 1. They were not silently added to a port.",
                        "Unreachable LINE/polyline segments: 1."};
        }
        // The palette warning comes first in all rows and counts both circles, assigned or not.
        expected.insert(expected.begin(), LegacyPalette(2));
        QCOMPARE(result.warnings, expected);
        QCOMPARE(result.pointCount, connected ? 2u : 1u);
    }

    void endPointMustLieInsideTheCircle_data()
    {
        QTest::addColumn<double>("end");
        QTest::addColumn<bool>("matches");
        // The circle at x = 10 has radius 1, so an end at 9 lies exactly one radius from the
        // centre and does not match. At 9.02 the distance is 0.98 and it does.
        QTest::newRow("on the circumference") << 9.0 << false;
        QTest::newRow("0.02 inside") << 9.02 << true;
        QTest::newRow("at the centre") << 10.0 << true;
    }

    void endPointMustLieInsideTheCircle()
    {
        QFETCH(double, end);
        QFETCH(bool, matches);
        DxfDrawing drawing;
        drawing.text(0, 0, "C1-P1").line(0, 0, end, 0).circle(0, 0, 1).circle(10, 0, 1);
        const DxfImportResult result = import(drawing.file());
        // The circle at the label is taken in every row because the line starts at its centre;
        // only the second one depends on the end point.
        const std::vector<double> expected = matches ? std::vector<double>{0, 10} : std::vector<double>{0};
        QCOMPARE(xsOf(result.graphs.front()), expected);
    }

    // The port with the smaller C, then P, keeps a circle that two ports reach.
    void earlierPortKeepsASharedCircle()
    {
        DxfDrawing drawing;
        // The two wires end inside the shared circle but too far apart to join each other.
        drawing.text(20, 0, "C2-P1").line(20, 0, 10.5, 0).circle(20, 0, 1, 5);
        // The ends at 10.5 and 9.5 are each 0.5 from the centre of the shared circle, but 1 apart
        // from each other, well over the tolerance of 0.1. The wires therefore meet only through
        // the circle.
        drawing.text(0, 0, "C1-P3").line(0, 0, 9.5, 0).circle(0, 0, 1, 5);
        drawing.circle(10, 0, 1, 5);
        const DxfImportResult result = import(drawing.file());
        QCOMPARE(result.error, std::string());
        QCOMPARE(result.graphs.size(), 2u);
        // C1-P3 comes first although it stands later in the drawing and has the larger P: C is
        // compared before P, and the order in the text does not count. Graph ids follow this
        // sorted order.
        QCOMPARE(result.graphs[0].name, std::string("C1-P3"));
        QCOMPARE(result.graphs[0].id, 0);
        QCOMPARE(xsOf(result.graphs[0]), (std::vector<double>{0, 10}));
        QCOMPARE(result.graphs[1].name, std::string("C2-P1"));
        QCOMPARE(result.graphs[1].id, 1);
        QCOMPARE(xsOf(result.graphs[1]), (std::vector<double>{20}));
        QCOMPARE(result.warnings,
                 Warnings{"Circles reachable by multiple ports: 1. Earlier C/P keeps ownership, matching Rarovo."});
    }

    void identicalCirclesAreBothTaken()
    {
        DxfDrawing drawing;
        // The last two circles are equal in every value. The line's end matches both, and both are
        // put on the wire one after the other, giving three lamps and two edges.
        drawing.text(0, 0, "C1-P1").line(0, 0, 10, 0).circle(0, 0, 1, 2).circle(10, 0, 1, 2).circle(10, 0, 1, 2);
        const DxfImportResult result = import(drawing.file());
        QCOMPARE(xsOf(result.graphs.front()), (std::vector<double>{0, 10, 10}));
        QCOMPARE(result.graphs.front().edges.size(), 2u);
        QCOMPARE(result.warnings,
                 (Warnings{
                     "Duplicate circles retained in Rarovo candidate order (1). Review before device output.",
                     "Ambiguous endpoints matching multiple unused circles: 1. Rarovo candidate order was retained."}));
    }

    // Circles nobody reaches, segments nobody walks, shared circles and crowded end points are
    // reported in this order.
    void closingWarningsComeInOrder()
    {
        DxfDrawing drawing;
        // The first port takes all three circles, including both copies at x = 10.
        drawing.text(0, 0, "C1-P1").line(0, 0, 10, 0).circle(0, 0, 1, 1).circle(10, 0, 1, 1).circle(10, 0, 1, 1);
        // This wire ends inside both copies at x = 10, which C1-P1 already owns. That makes two
        // shared circles, and C1-P2 keeps only its own lamp at x = 20.
        drawing.text(20, 0, "C1-P2").line(20, 0, 10.5, 0).circle(20, 0, 1, 1);
        // Neither line touches a labelled wire, so both segments stay unreachable. The circle at
        // (50, 50) has a line but no label and counts as isolated, just like the bare one at (90,
        // 90).
        drawing.line(50, 50, 60, 50).line(70, 70, 80, 80).circle(50, 50, 1, 1).circle(90, 90, 1, 1);
        const DxfImportResult result = import(drawing.file());
        QCOMPARE(result.error, std::string());
        QCOMPARE(result.warnings,
                 (Warnings{
                     "Duplicate circles retained in Rarovo candidate order (1). Review before device output.",
                     "Unassigned/isolated CIRCLE entities: 2. They were not silently added to a port.",
                     "Unreachable LINE/polyline segments: 2.",
                     "Circles reachable by multiple ports: 2. Earlier C/P keeps ownership, matching Rarovo.",
                     "Ambiguous endpoints matching multiple unused circles: 1. Rarovo candidate order was retained."}));
        // Of six circles three go to the first port and one to the second; the two isolated ones
        // are not counted.
        QCOMPARE(result.importedEntityCount, 4u);
        QCOMPARE(result.pointCount, 4u);
    }

    void circleColours_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("trueColor");
        QTest::addColumn<Color>("color");
        // Tells whether the circle is counted in the palette warning. Among these rows only the
        // plain indices 1 to 7 are free of it.
        QTest::addColumn<bool>("legacy");

        // -1000 stands for a circle without a colour group. Written out as a value it would be
        // refused, since indices below -256 are.
        QTest::newRow("none") << -1000 << false << Color{216, 186, 146, 255, 0} << true;
        QTest::newRow("-1") << -1 << false << Color{216, 186, 146, 255, 0} << true;
        QTest::newRow("0") << 0 << false << Color{0, 0, 0, 255, 0} << true;
        QTest::newRow("1") << 1 << false << Color{255, 0, 0, 255, 0} << false;
        // The true colour added below is 16711680, or 0xFF0000, the same red as index 1. The
        // difference from the row before is the warning, which the mere presence of a true colour
        // brings.
        QTest::newRow("1 with a true colour") << 1 << true << Color{255, 0, 0, 255, 0} << true;
        QTest::newRow("2") << 2 << false << Color{255, 255, 0, 255, 0} << false;
        QTest::newRow("3") << 3 << false << Color{0, 255, 0, 255, 0} << false;
        QTest::newRow("4") << 4 << false << Color{0, 255, 255, 255, 0} << false;
        QTest::newRow("5") << 5 << false << Color{0, 0, 255, 255, 0} << false;
        QTest::newRow("6") << 6 << false << Color{255, 0, 255, 255, 0} << false;
        QTest::newRow("7") << 7 << false << Color{255, 255, 255, 255, 0} << false;
        QTest::newRow("9") << 9 << false << Color{104, 118, 222, 255, 0} << true;
        QTest::newRow("-7") << -7 << false << Color{232, 22, 254, 255, 0} << true;
        QTest::newRow("256") << 256 << false << Color{0, 0, 0, 255, 0} << true;
    }

    void circleColours()
    {
        QFETCH(int, index);
        QFETCH(bool, trueColor);
        QFETCH(Color, color);
        QFETCH(bool, legacy);
        DxfDrawing drawing;
        drawing.text(0, 0, "C1-P1").line(0, 0, 5, 0).circle(5, 0, 1, index);
        // Group 420 must follow circle() directly, because raw() adds to the entity written last.
        if (trueColor)
            drawing.raw("420\n16711680\n");
        const DxfImportResult result = import(drawing.file());
        QCOMPARE(result.graphs.front().points.front().color, color);
        QCOMPARE(result.warnings, legacy ? Warnings{LegacyPalette(1)} : Warnings{});
    }

    // Grid positions round halves to the even neighbour: with spacing 3 the offsets 1.5 and 7.5
    // give 0 and 2 steps.
    void gridPositionsRoundHalvesToEven()
    {
        DxfDrawing drawing;
        // The gaps between the lamps are 1.5, 3 and 3, whose median gives the spacing of 3.
        drawing.text(0, 0, "C1-P1").line(0, 0, 1.5, 0).line(1.5, 0, 4.5, 0).line(4.5, 0, 7.5, 0);
        drawing.circle(0, 0, 0.5).circle(1.5, 0, 0.5).circle(4.5, 0, 0.5).circle(7.5, 0, 0.5);
        const DxfImportResult result = import(drawing.file());
        std::vector<int> columns;
        for (const LightPoint& point : result.graphs.front().points)
            columns.push_back(point.column);
        // Offsets 0, 1.5, 4.5 and 7.5 divided by 3 are 0, 0.5, 1.5 and 2.5 steps. Halves go to the
        // even neighbour, so these become 0, 0, 2 and 2, and counting from 1 gives the columns.
        // Rounding halves up would give 1, 2, 3, 4.
        QCOMPARE(columns, (std::vector<int>{1, 1, 3, 3}));
    }

    void typicalSpacing_data()
    {
        QTest::addColumn<std::vector<float>>("values");
        QTest::addColumn<double>("spacing");
        QTest::newRow("none") << std::vector<float>{} << 1.0;
        QTest::newRow("one") << std::vector<float>{5} << 1.0;
        // Equal values leave no usable gap, so the result falls back to 1, as it does for no value
        // or one.
        QTest::newRow("repeated") << std::vector<float>{2, 2, 2} << 1.0;
        QTest::newRow("gaps too small") << std::vector<float>{0, 0.0005f, 0.001f} << 1.0;
        // The values come unsorted and with a repeat. In order they are 0, 10, 10, 20, and the
        // gaps that count are both 10.
        QTest::newRow("even grid") << std::vector<float>{20, 0, 10, 10} << 10.0;
        // The gaps 1, 4 and 1 sort to 1, 1, 4, and the middle one is 1. A mean would give 2.
        QTest::newRow("median of three") << std::vector<float>{0, 1, 5, 6} << 1.0;
        // With an even number of gaps, here 2 and 3, the larger of the middle two is taken and not
        // their average of 2.5.
        QTest::newRow("upper of two") << std::vector<float>{0, 2, 5} << 3.0;
    }

    void typicalSpacing()
    {
        QFETCH(std::vector<float>, values);
        QFETCH(double, spacing);
        QCOMPARE(typicalGridSpacing(values), spacing);
    }

    // Copies of one segment stacked on each other make every step hold every copy; the walk ends
    // with the work-limit text instead of running long or holding memory for every copy.
    void stackedSegmentsEndWithTheWorkLimit_data()
    {
        QTest::addColumn<int>("copies");
        QTest::newRow("10000 copies") << 10000;
        // Every open step would hold 200 000 candidates until the allowance of 1.6e9 units ran out,
        // many gigabytes; the walk stops once it holds 16 Mi of them.
        QTest::newRow("200000 copies") << 200000;
    }

    void stackedSegmentsEndWithTheWorkLimit()
    {
        QFETCH(int, copies);
        DxfDrawing drawing;
        drawing.text(0, 0, "C1-P1").circle(0, 0, 1).circle(10, 0, 1);
        for (int i = 0; i < copies; ++i)
            drawing.line(0, 0, 10, 0);
        const DxfImportResult result = import(drawing.file());
        // The two circles count as objects together with the copies of the line; the label does
        // not.
        const std::uint64_t objects = std::uint64_t(copies) + 2;
        // The allowance is 8000 units per object but at least 100000000. With 10000 copies 8000 *
        // 10002 is 80016000, so the minimum applies; with 200000 copies 8000 * 200002 gives
        // 1600016000.
        QCOMPARE(result.error, "Lamp DXF exceeds the traversal work limit (" +
                                   std::to_string(std::max<std::uint64_t>(8000 * objects, 100000000)) + " units for " +
                                   std::to_string(objects) +
                                   " LINE/CIRCLE objects). This guards against repeated overlapping wiring; check for "
                                   "duplicated LINE segments at the same position.");
        QVERIFY(result.graphs.empty());
    }

    // A few copies cost little: the line is wired and the copies are walked once each.
    void fewStackedSegmentsAreWired()
    {
        DxfDrawing drawing;
        drawing.text(0, 0, "C1-P1").circle(0, 0, 1).circle(10, 0, 1);
        for (int i = 0; i < 50; ++i)
            drawing.line(0, 0, 10, 0);
        const DxfImportResult result = import(drawing.file());
        QCOMPARE(result.error, std::string());
        // Fifty lines end in the same two circles, yet each lamp appears once: a circle that has
        // been taken is not added again by the next copy.
        QCOMPARE(xsOf(result.graphs.front()), (std::vector<double>{0, 10}));
    }
};

// The test class is defined in a .cpp, so its moc output has to be included here, after the class,
// for the slots to be found and the program to link.
ORVANE_TEST_GUILESS_MAIN(TestDxfLampImport)
#include "tst_dxflampimport.moc"
