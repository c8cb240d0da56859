// Animation canvas mapping: effective region, pixel size, the byte-exact signature, and the
// capture status texts.
#include "model/AnimationAuthoring.h"
#include "model/AnimationCanvasMapping.h"
#include "model/ProjectDocument.h"

#include "support/DocumentBuilders.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QRegularExpression>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <functional>

using namespace orvane;
using testing::lampLine;

using Mutation = std::function<void(ProjectDocument&)>;
// QTest::addColumn and QFETCH carry row values through QVariant, so the std::function type has to
// be registered as a metatype. The macro specialises a template and must stay at global scope,
// outside any namespace.
Q_DECLARE_METATYPE(Mutation)

namespace {

// A line lamp whose point id equals its lamp id.
LightPoint lamp(std::uint64_t lampId, double x, double y, double radius)
{
    // The qualified call picks the five-argument builder; an unqualified call would find this
    // four-argument function instead.
    return testing::lamp(lampId, lampId, x, y, radius);
}

// An enabled profile holding a template mapping of the given size with one position.
void useTemplate(ProjectDocument& document, std::int32_t width, std::int32_t height)
{
    // No limit is applied to the size here, so rows can pass 4096 x 4097 or 8000 x 8000 and leave
    // the refusal to the mapping. Enabling the profile is part of the job; a row that wants it
    // disabled must switch it off afterwards.
    auto mapping = std::make_shared<TemplateMapping>();
    mapping->pixelWidth = width;
    mapping->pixelHeight = height;
    mapping->positions = {{1, 0, 0, 0, 0}};
    document.samplingProfile.enabled = true;
    document.samplingProfile.templateMapping = mapping;
}

// With radii counted, the three lamps span x from -2 to 22 and y from -2 to 7, a region of 24 x 9.
// The background point at 500, 500 lies far outside, so counting it would visibly change the
// bounds.
ProjectDocument twoLines()
{
    ProjectDocument document;
    document.mutableGraphs() = {lampLine(1, {lamp(1, 0, 0, 2), lamp(2, 10, 0, 2)}), lampLine(2, {lamp(3, 20, 5, 2)})};
    document.mutableBackgroundPoints() = {lamp(9, 500, 500, 3)};
    return document;
}

// The signature of a document without a sampling region, computed here from the bytes it
// stands for, independently of anything the program may remember of earlier documents.
QByteArray referenceSignature(const ProjectDocument& document)
{
    // value() throws when there are no bounds, and the scale below divides by the longer side, so
    // callers must pass a document with at least one lamp and a region that is not a single point.
    const DesignBounds bounds = lampBounds(document).value();
    const double width = bounds.maxX - bounds.minX;
    const double height = bounds.maxY - bounds.minY;
    // The longer side becomes 2048 pixels and the other follows in proportion. For twoLines the
    // scale is 2048 / 24, so 24 x 9 becomes 2048 x 768.
    const double scale = 2048 / std::max(width, height);
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    // The header takes 40 bytes: two 32-bit integers for the size, then four 8-byte doubles. Field
    // order and types are part of the signature; streaming an int where a double is expected would
    // change the digest.
    stream << QSize(std::max(1, int(std::round(width * scale))), std::max(1, int(std::round(height * scale))))
           << bounds.minX << bounds.minY << width << height;
    // Each lamp adds 32 bytes, with no line id, line length or separator between lines. Two
    // documents that list the same lamps in the same order therefore hash alike even when the
    // lamps are split into lines differently.
    for (const LightGraph& graph : *document.graphs) {
        for (const LightPoint& p : graph.points)
            stream << quint64(p.lampId) << p.x << p.y << p.radius;
    }
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// twoLines with an effect captured from a composition for its present layout.
ProjectDocument capturedTwoLines()
{
    // The signature is taken after the lamps are in place and comes from referenceSignature, so
    // building this document does not call the mapping under test. The composition keeps its
    // default revision, which the tests expect to agree with the captured revision 1.
    ProjectDocument document = twoLines();
    AnimationComposition composition;
    composition.id = "comp";
    composition.name = "Comp";
    document.mutableAnimationAuthoring().compositions = {composition};
    AnimationCaptureSource source;
    source.compositionId = "comp";
    source.revision = 1;
    source.mappingSignature = referenceSignature(document).toStdString();
    EffectRecord effect;
    effect.id = 1;
    effect.animationSource = source;
    document.effects = {effect};
    return document;
}

// Turns a refusal into its message and success into an empty string, so one comparison covers both
// outcomes. Exceptions not derived from std::runtime_error pass through and fail the test.
QString runtimeError(const ProjectDocument& document)
{
    try {
        computeAnimationCanvasMapping(document);
    } catch (const std::runtime_error& error) {
        return QString::fromUtf8(error.what());
    }
    return {};
}

} // namespace

// Checks the mapping from fixed digests outward: first exact bytes, then sizes and refusals, then
// what the signature covers, then remembered layouts, and last the status texts. Slots ending in
// _data fill a table, and QtTest runs the matching slot once per row. Remembered layouts and the
// hash counter outlive a single test, so tests compare against referenceSignature or measure
// differences in the counter instead of assuming a fresh start.
class TestAnimationCanvasMapping : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Expected digests computed outside the program (sha256sum over the bytes listed).
    void defaultDocumentSignatureIsByteExact()
    {
        // With no lamps and the sampling profile disabled, the region falls back to the 600 x 500
        // canvas. The height is 500 * 2048 / 600 = 1706.67, rounded to 1707. The returned profile
        // is marked enabled although the document's own is not.
        const AnimationCanvasMapping mapping = computeAnimationCanvasMapping(ProjectDocument());
        QVERIFY(mapping.profile.enabled);
        QCOMPARE(mapping.profile.left, 0.0);
        QCOMPARE(mapping.profile.top, 0.0);
        QCOMPARE(mapping.profile.width, 600.0);
        QCOMPARE(mapping.profile.height, 500.0);
        QCOMPARE(mapping.profile.gridStep, 20.0);
        QCOMPARE(mapping.pixelSize, QSize(2048, 1707));
        // 00000800 000006ab, then the doubles 0, 0, 600, 500 big-endian (40 bytes).
        QCOMPARE(QString::fromStdString(mapping.signature),
                 QStringLiteral("62d24c166eaedfa584e13746a16cb06bd0d53e0ade11990fd5a8bb79f0e0fe04"));
    }

    void oneLampSignatureIsByteExact()
    {
        // A lamp takes precedence over the canvas, and its radius counts: 100 - 10 = 90 on the
        // left, 50 - 10 = 40 at the top, and twice the radius for each side. A square region gives
        // 2048 on both sides.
        ProjectDocument document;
        document.mutableGraphs() = {lampLine(1, {lamp(1, 100, 50, 10)})};
        const AnimationCanvasMapping mapping = computeAnimationCanvasMapping(document);
        QCOMPARE(mapping.profile.left, 90.0);
        QCOMPARE(mapping.profile.top, 40.0);
        QCOMPARE(mapping.profile.width, 20.0);
        QCOMPARE(mapping.profile.height, 20.0);
        QCOMPARE(mapping.pixelSize, QSize(2048, 2048));
        // 2048, 2048, 90, 40, 20, 20, then lamp id 1 and 100, 50, 10 (72 bytes).
        QCOMPARE(QString::fromStdString(mapping.signature),
                 QStringLiteral("c8e0939a28bd63e67153c4538b7e1c143ad5321e3d26ff159c3d7b18009a3f6c"));
    }

    // The template part checked against the data stream's own encoding of the same values.
    void templatePositionsAreHashedAfterTheLamps()
    {
        // Positions are listed with lamp 3 before lamp 1, so the digest matches only if they are
        // hashed in stored order and not sorted by lamp id.
        ProjectDocument document = twoLines();
        auto mapping = std::make_shared<TemplateMapping>();
        mapping->pixelWidth = 300;
        mapping->pixelHeight = 200;
        mapping->positions = {{3, 1, 2, 10.5, 20}, {1, 3, 4, 0, 199}};
        document.samplingProfile.enabled = true;
        document.samplingProfile.templateMapping = mapping;

        QByteArray bytes;
        QDataStream stream(&bytes, QIODevice::WriteOnly);
        // With a template, the pixel size is the template's own and is not derived from the
        // region. The region is that of the enabled profile, 0, 0, 640, 480, and not the lamp
        // bounds.
        stream << QSize(300, 200) << 0.0 << 0.0 << 640.0 << 480.0;
        for (const LightGraph& graph : *document.graphs) {
            for (const LightPoint& p : graph.points)
                stream << quint64(p.lampId) << p.x << p.y << p.radius;
        }
        // Three of a position's five values enter the hash: the lamp id and the two pixel
        // coordinates, 24 bytes in all.
        for (const TemplateMapping::Position& position : mapping->positions)
            stream << quint64(position.lampId) << position.pixelX << position.pixelY;
        // 40 + 96 + 48 = 184 bytes. Checking the length first separates a changed stream encoding,
        // such as single-precision floats, from a real difference in the mapping.
        QCOMPARE(bytes.size(), 40 + 3 * 32 + 2 * 24);

        const AnimationCanvasMapping result = computeAnimationCanvasMapping(document);
        QCOMPARE(result.pixelSize, QSize(300, 200));
        // Compares addresses: the result must share the document's template object, not hold an
        // equal copy.
        QCOMPARE(result.profile.templateMapping.get(), mapping.get());
        QCOMPARE(QByteArray::fromStdString(result.signature),
                 QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    }

    void pixelSizeAndRefusals_data()
    {
        // An empty error means the row must succeed and its pixel size is checked. In refusal rows
        // the size is a placeholder that is not looked at.
        QTest::addColumn<Mutation>("mutation");
        QTest::addColumn<QSize>("pixelSize");
        QTest::addColumn<QString>("error");

        // The profile's default region is 640 x 480, so the height is 480 * 2048 / 640 = 1536.
        QTest::newRow("enabled 640 x 480")
            << Mutation([](ProjectDocument& d) { d.samplingProfile.enabled = true; }) << QSize(2048, 1536) << QString();
        // Here the height is the longer side: the scale is 2048 / 400 = 5.12, which makes the
        // width 100 * 5.12 = 512.
        QTest::newRow("tall canvas") << Mutation([](ProjectDocument& d) {
            d.canvas.width = 100;
            d.canvas.height = 400;
        }) << QSize(512, 2048) << QString();
        // The height scales to about 0.002 pixels and would round to 0; the lower limit of one
        // pixel keeps the size usable.
        QTest::newRow("thin profile rounds up to one pixel") << Mutation([](ProjectDocument& d) {
            d.samplingProfile.enabled = true;
            d.samplingProfile.width = 1e6;
            d.samplingProfile.height = 1;
        }) << QSize(2048, 1) << QString();
        // The scale is 0.5, so the height of 3 lands on the tie; truncation would give 1 instead
        // of 2.
        QTest::newRow("half pixel rounds away from zero") << Mutation([](ProjectDocument& d) {
            d.samplingProfile.enabled = true;
            d.samplingProfile.width = 4096;
            d.samplingProfile.height = 3; // 1.5 pixels
        }) << QSize(2048, 2) << QString();
        // The only lamp is a point without extent, so the bounds have zero width and height and no
        // scale can be formed. Since the document does have a lamp, the canvas is not used as a
        // fallback.
        QTest::newRow("lamp of radius 0")
            << Mutation([](ProjectDocument& d) { d.mutableGraphs() = {lampLine(1, {lamp(1, 5, 5, 0)})}; }) << QSize()
            << QStringLiteral("Invalid animation canvas mapping.");
        // The region itself is still a valid 640 x 480; the grid step alone makes the profile
        // invalid, although it is not part of the signature.
        QTest::newRow("invalid enabled profile") << Mutation([](ProjectDocument& d) {
            d.samplingProfile.enabled = true;
            d.samplingProfile.gridStep = 0;
        }) << QSize() << QStringLiteral("Invalid animation canvas mapping.");
        QTest::newRow("template 4096 x 4096")
            << Mutation([](ProjectDocument& d) { useTemplate(d, 4096, 4096); }) << QSize(4096, 4096) << QString();
        // Together with the row before, this pins the limit as inclusive: 4096 x 4096 is accepted
        // and a single further pixel row is refused.
        QTest::newRow("template 4096 x 4097")
            << Mutation([](ProjectDocument& d) { useTemplate(d, 4096, 4097); }) << QSize()
            << QStringLiteral("Animation canvas exceeds supported pixel dimensions.");
        // useTemplate enables the profile, so it must be disabled after the call. At 8000 x 8000
        // the template would be refused if it were read; instead the canvas gives the default 2048
        // x 1707.
        QTest::newRow("template of a disabled profile is ignored") << Mutation([](ProjectDocument& d) {
            useTemplate(d, 8000, 8000);
            d.samplingProfile.enabled = false;
        }) << QSize(2048, 1707) << QString();
    }

    void pixelSizeAndRefusals()
    {
        QFETCH(Mutation, mutation);
        QFETCH(QSize, pixelSize);
        QFETCH(QString, error);
        ProjectDocument document;
        mutation(document);
        // On an unexpected refusal QCOMPARE leaves the function here, so the second call below
        // does not throw out of the test.
        QCOMPARE(runtimeError(document), error);
        if (error.isEmpty())
            QCOMPARE(computeAnimationCanvasMapping(document).pixelSize, pixelSize);
    }

    void signatureCoverage_data()
    {
        QTest::addColumn<Mutation>("mutation");
        QTest::addColumn<bool>("changes");

        // The lamp goes from x 10 to 10.5 and reaches 12.5, well inside the right edge at 22. The
        // bounds stay the same, so the change must come from the lamp's own bytes.
        QTest::newRow("move a line lamp")
            << Mutation([](ProjectDocument& d) { d.mutableGraphs()[0].points[1].x += 0.5; }) << true;
        QTest::newRow("change a radius") << Mutation([](ProjectDocument& d) {
            d.mutableGraphs()[1].points[0].radius = 3;
        }) << true;
        QTest::newRow("change a lamp id")
            << Mutation([](ProjectDocument& d) { d.mutableGraphs()[0].points[0].lampId = 7; }) << true;
        // Bounds and lamps are unchanged; only their order differs, 3, 1, 2 instead of 1, 2, 3.
        QTest::newRow("reorder lines") << Mutation([](ProjectDocument& d) {
            std::swap(d.mutableGraphs()[0], d.mutableGraphs()[1]);
        }) << true;
        QTest::newRow("reorder points") << Mutation([](ProjectDocument& d) {
            std::swap(d.mutableGraphs()[0].points[0], d.mutableGraphs()[0].points[1]);
        }) << true;
        // The region switches from the lamp bounds -2, -2, 24, 9 to the profile's 0, 0, 640, 480,
        // while the lamp bytes stay.
        QTest::newRow("enable a profile region")
            << Mutation([](ProjectDocument& d) { d.samplingProfile.enabled = true; }) << true;
        QTest::newRow("move a background point")
            << Mutation([](ProjectDocument& d) { d.mutableBackgroundPoints()[0].x = -40; }) << false;
        QTest::newRow("recolour and relabel a lamp") << Mutation([](ProjectDocument& d) {
            d.mutableGraphs()[0].points[0].color = Color{1, 2, 3, 4, 5};
            d.mutableGraphs()[0].points[0].label = "x";
        }) << false;
        // The canvas size matters just when there are neither lamps nor an enabled profile to give
        // the region.
        QTest::newRow("canvas size with lamps present")
            << Mutation([](ProjectDocument& d) { d.canvas.width = 900; }) << false;
    }

    void signatureCoverage()
    {
        QFETCH(Mutation, mutation);
        QFETCH(bool, changes);
        const ProjectDocument before = twoLines();
        ProjectDocument after = before;
        mutation(after);
        // Taken after the mutation on purpose: if editing the copy also altered the lines it
        // shares with the original, both signatures would agree and the rows expecting a change
        // would fail.
        const std::string signature = computeAnimationCanvasMapping(before).signature;
        QCOMPARE(computeAnimationCanvasMapping(after).signature != signature, changes);
        QVERIFY(QRegularExpression("^[0-9a-f]{64}$").match(QString::fromStdString(signature)).hasMatch());
    }

    // Layouts seen before are remembered to answer later questions by comparing only the lines
    // that differ; each answer must still be the one a full hash of the bytes gives. "in place"
    // rows write a document that alone owns its lines after its mapping was asked for.
    void rememberedLayoutsGiveTheFullAnswer_data()
    {
        QTest::addColumn<Mutation>("mutation");
        QTest::addColumn<bool>("inPlace");
        QTest::addColumn<QString>("status");
        const QString matches = QStringLiteral("Capture matches source");
        const QString changed = QStringLiteral("Layout or bounds changed - recapture required");
        // Returns a mutation that shifts lamp 2 by dx. Steps of 0.5 are exact in binary, so moving
        // there and back restores the very same bytes.
        const auto move = [](double dx) { return [dx](ProjectDocument& d) { d.mutableGraph(0).points[1].x += dx; }; };
        // Asks for the mapping and the status while the lamp is away, so the moved layout has been
        // seen too. Moving back must then not be answered from that intermediate layout.
        const Mutation moveAndBack = [move](ProjectDocument& d) {
            move(0.5)(d);
            computeAnimationCanvasMapping(d);
            animationCaptureStatus(d, d.effects[0], true);
            move(-0.5)(d);
        };
        for (const bool inPlace : {false, true}) {
            const char* how = inPlace ? "in place" : "in a copy";
            QTest::addRow("nothing, %s", how) << Mutation([](ProjectDocument&) {}) << inPlace << matches;
            QTest::addRow("lamp moved inside the bounds, %s", how) << Mutation(move(0.5)) << inPlace << changed;
            QTest::addRow("lamp moved and back, %s", how) << moveAndBack << inPlace << matches;
            // A name is not hashed, yet writing it goes through mutableGraph, so a line can have
            // been written while its signed bytes are the same.
            QTest::addRow("line renamed, %s", how)
                << Mutation([](ProjectDocument& d) { d.mutableGraph(1).name = "renamed"; }) << inPlace << matches;
            // Radius 4 pushes the right edge from 22 to 24 and the bottom from 7 to 9, so both
            // bounds and lamp bytes change.
            QTest::addRow("radius grown, %s", how)
                << Mutation([](ProjectDocument& d) { d.mutableGraph(1).points[0].radius = 4; }) << inPlace << changed;
            QTest::addRow("lamp id changed, %s", how)
                << Mutation([](ProjectDocument& d) { d.mutableGraph(0).points[0].lampId = 7; }) << inPlace << changed;
            // Lamp 2 leaves the end of the first line and enters the front of the second, so the
            // overall order is still 1, 2, 3. Both lines differ from the captured ones, but the
            // bytes do not, and the capture must still match. The lamp is copied before pop_back
            // destroys it.
            QTest::addRow("lamp moved to the other line, %s", how) << Mutation([](ProjectDocument& d) {
                LightGraph& first = d.mutableGraph(0);
                const LightPoint moved = first.points.back();
                first.points.pop_back();
                auto& second = d.mutableGraph(1).points;
                second.insert(second.begin(), moved);
            }) << inPlace << matches;
            // The new lamp spans 0 to 2 both ways, inside the existing bounds; the longer lamp
            // list alone makes the layout differ.
            QTest::addRow("line added, %s", how)
                << Mutation([](ProjectDocument& d) { d.mutableGraphs().push_back(lampLine(4, {lamp(4, 1, 1, 1)})); })
                << inPlace << changed;
        }
    }

    void rememberedLayoutsGiveTheFullAnswer()
    {
        QFETCH(Mutation, mutation);
        QFETCH(bool, inPlace);
        QFETCH(QString, status);
        const ProjectDocument captured = capturedTwoLines();
        // Asked once, as the work area does right after a capture.
        QCOMPARE(QString::fromStdString(animationCaptureStatus(captured, captured.effects[0], true)),
                 QStringLiteral("Capture matches source"));
        // The copy starts out with the captured document's lines, so in the "in a copy" rows the
        // mutation must not disturb the captured layout.
        ProjectDocument document = captured;
        if (inPlace) {
            // Lines of its own, and an empty one more: the same bytes in another line structure,
            // so its mapping is computed afresh and remembered with these very lines.
            std::vector<LightGraph> lines(captured.graphs->begin(), captured.graphs->end());
            lines.push_back(lampLine(3, {}));
            // Replacing the list gives this document lines it does not share with the captured
            // one. The mutation can then write them directly, which is the case where a remembered
            // layout could change underneath.
            document.graphs = std::make_shared<LightGraphList>(std::move(lines));
            QCOMPARE(QByteArray::fromStdString(computeAnimationCanvasMapping(document).signature),
                     referenceSignature(document));
        }
        mutation(document);
        // The status is asked before the mapping of the edited layout has been computed, and again
        // below once it has. Both routes must agree.
        QCOMPARE(QString::fromStdString(animationCaptureStatus(document, document.effects[0], true)), status);
        QCOMPARE(QByteArray::fromStdString(computeAnimationCanvasMapping(document).signature),
                 referenceSignature(document));
        QCOMPARE(QString::fromStdString(animationCaptureStatus(document, document.effects[0], true)), status);
    }

    // After an edit the work area asks for the canvas geometry and the capture's status; other
    // views compute the mapping of the edited layout. None of that may hash the captured layout
    // again, however many edits follow: the memo of the capture's layout must stay.
    void editsAfterACaptureHashEachLayoutOnce()
    {
        ProjectDocument document = capturedTwoLines();
        QCOMPARE(QString::fromStdString(animationCaptureStatus(document, document.effects[0], true)),
                 QStringLiteral("Capture matches source"));
        // The counter also includes hashes from earlier tests, so just the difference from this
        // point is meaningful. The status call above has already dealt with the captured layout.
        const std::uint64_t before = animationSignatureHashCount();
        for (int edit = 1; edit <= 8; ++edit) {
            document.mutableGraph(0).points[1].x += 0.25;
            // The geometry call gives region and pixel size but leaves the signature empty, so it
            // costs no hash.
            const AnimationCanvasMapping geometry = computeAnimationCanvasGeometry(document);
            QVERIFY(geometry.signature.empty());
            QVERIFY(geometry.pixelSize.isValid());
            // Must be answered by comparing layouts: a hash made here would push the count past
            // the edit number checked at the end of the loop.
            QCOMPARE(QString::fromStdString(animationCaptureStatus(document, document.effects[0], true)),
                     QStringLiteral("Layout or bounds changed - recapture required"));
            computeAnimationCanvasMapping(document); // a new layout: hashed once
            QCOMPARE(QString::fromStdString(animationCaptureStatus(document, document.effects[0], true)),
                     QStringLiteral("Layout or bounds changed - recapture required"));
            // Exactly one hash per edit, for example 3 after the third. Two geometry and status
            // calls that hashed anything, or a rehash of the captured layout, would show up here.
            QCOMPARE(animationSignatureHashCount() - before, std::uint64_t(edit));
        }
        // Eight steps of 0.25 moved the lamp from 10 to 12, and each value is exact in binary, so
        // subtracting 2 restores the captured position bit for bit.
        document.mutableGraph(0).points[1].x -= 2.0; // back where it was captured
        QCOMPARE(QString::fromStdString(animationCaptureStatus(document, document.effects[0], true)),
                 QStringLiteral("Capture matches source"));
        // No ninth hash: the captured layout must still be remembered after eight other layouts
        // have been hashed.
        QCOMPARE(animationSignatureHashCount() - before, std::uint64_t(8));
    }

    // The geometry asked after each edit measures again only the lines the edit wrote; it must
    // equal the geometry of the same lines measured afresh.
    void geometryFollowsEachEdit_data()
    {
        QTest::addColumn<Mutation>("mutation");
        // The right edge moves from 22 to 92, so the width grows from 24 to 94.
        QTest::newRow("lamp moved outward") << Mutation([](ProjectDocument& d) { d.mutableGraph(1).points[0].x = 90; });
        // Lamp 2 still reaches y -2 and lamp 1 still reaches x -2, so the overall bounds stay 24 x
        // 9 although the line has been written.
        QTest::newRow("lamp moved inward") << Mutation([](ProjectDocument& d) { d.mutableGraph(0).points[0].y = 3; });
        // The lamp now spans x 11 to 29 and y -4 to 14, which moves the top, right and bottom
        // edges at once.
        QTest::newRow("radius grown") << Mutation([](ProjectDocument& d) { d.mutableGraph(1).points[0].radius = 9; });
        // An empty line must contribute nothing. The lamps left span x -2 to 12 and y -2 to 2, the
        // same 14 x 4 region as when the line is removed in the next row.
        QTest::newRow("line emptied") << Mutation([](ProjectDocument& d) { d.mutableGraph(1).points.clear(); });
        QTest::newRow("line removed") << Mutation([](ProjectDocument& d) { d.mutableGraphs().pop_back(); });
        // Extends the region to the left and upwards: left becomes -41 and top -8, giving 63 x 15.
        QTest::newRow("line added") << Mutation(
            [](ProjectDocument& d) { d.mutableGraphs().push_back(lampLine(4, {lamp(4, -40, -7, 1)})); });
    }

    void geometryFollowsEachEdit()
    {
        QFETCH(Mutation, mutation);
        const ProjectDocument base = twoLines();
        // Measures the base lines first so that the edited copy has earlier measurements to reuse;
        // without this call the test would just exercise a first measurement.
        computeAnimationCanvasGeometry(base);
        ProjectDocument edited = base;
        mutation(edited);
        const AnimationCanvasMapping geometry = computeAnimationCanvasGeometry(edited);

        // The lamp bounds read from every lamp, as the signature's reference reads them.
        const DesignBounds bounds = lampBounds(edited).value();
        QCOMPARE(geometry.profile.left, bounds.minX);
        QCOMPARE(geometry.profile.top, bounds.minY);
        QCOMPARE(geometry.profile.width, bounds.maxX - bounds.minX);
        QCOMPARE(geometry.profile.height, bounds.maxY - bounds.minY);
        // And the base, asked again, is as it was.
        const DesignBounds baseBounds = lampBounds(base).value();
        // Guards the other direction: measuring the edited lines must not replace what is known of
        // the base.
        QCOMPARE(computeAnimationCanvasGeometry(base).profile.width, baseBounds.maxX - baseBounds.minX);
    }

    void geometryEqualsTheMapping()
    {
        const ProjectDocument document = twoLines();
        const AnimationCanvasMapping mapping = computeAnimationCanvasMapping(document);
        // The signature is left out of the comparison because the geometry call does not fill it.
        const AnimationCanvasMapping geometry = computeAnimationCanvasGeometry(document);
        QCOMPARE(geometry.pixelSize, mapping.pixelSize);
        QCOMPARE(geometry.profile.left, mapping.profile.left);
        QCOMPARE(geometry.profile.width, mapping.profile.width);
        QCOMPARE(geometry.profile.height, mapping.profile.height);
    }

    void gridStepOfAnEnabledProfileIsNotSigned()
    {
        // The profile is enabled before the first signature, so the later comparisons isolate the
        // grid fields from the region. Moving top from 0 to 1 at the end shows that the region is
        // signed.
        ProjectDocument document = twoLines();
        document.samplingProfile.enabled = true;
        const std::string signature = computeAnimationCanvasMapping(document).signature;
        document.samplingProfile.gridStep = 5;
        document.samplingProfile.gridOriginX = 3;
        QCOMPARE(computeAnimationCanvasMapping(document).signature, signature);
        document.samplingProfile.top = 1;
        QVERIFY(computeAnimationCanvasMapping(document).signature != signature);
    }

    void captureStatus_data()
    {
        QTest::addColumn<Mutation>("mutation");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("chinese");

        QTest::newRow("right after the capture") << Mutation([](ProjectDocument&) {}) << "Capture matches source"
                                                 << "采集结果与来源一致";
        // A flag on the effect's capture source decides this status; the layout and the
        // composition are untouched.
        QTest::newRow("manually edited") << Mutation([](ProjectDocument& d) {
            d.effects[0].animationSource->manuallyEdited = true;
        }) << "Manually edited"
                                         << "已手工编辑";
        // The capture was made at revision 1 and the composition is now at 2, while the layout
        // still matches.
        QTest::newRow("composition edited")
            << Mutation([](ProjectDocument& d) { d.mutableAnimationAuthoring().compositions[0].revision = 2; })
            << "Source changed - recapture required"
            << "来源已修改 · 需重新采集";
        // Both the layout and the composition's revision differ from the capture; the layout
        // message takes precedence.
        QTest::newRow("lamp moved") << Mutation([](ProjectDocument& d) {
            d.mutableGraphs()[0].points[0].y = 1;
            d.mutableAnimationAuthoring().compositions[0].revision = 5;
        }) << "Layout or bounds changed - recapture required"
                                    << "灯位或边界已修改 · 需重新采集";
        // With all radii and y values at 0, the region is 20 wide but has no height. One flat side
        // is enough to make the mapping invalid, and this is reported as a status instead of an
        // exception.
        QTest::newRow("invalid mapping") << Mutation([](ProjectDocument& d) {
            d.mutableGraphs()[0].points[0].radius = 0;
            d.mutableGraphs()[0].points[1].radius = 0;
            d.mutableGraphs()[1].points[0].radius = 0;
            d.mutableGraphs()[1].points[0].y = 0;
        }) << "Invalid mapping - recapture required"
                                         << "映射无效 · 需重新采集";
        // Two compositions share the id "comp", so both are renamed; otherwise the second would
        // still be found. The moved lamp shows that a deleted source outranks a changed layout.
        QTest::newRow("composition deleted and layout changed") << Mutation([](ProjectDocument& d) {
            for (AnimationComposition& composition : d.mutableAnimationAuthoring().compositions)
                composition.id = "other";
            d.mutableGraphs()[0].points[0].y = 1;
        }) << "Source deleted"
                                                                << "来源已删除";
        QTest::newRow("not captured") << Mutation([](ProjectDocument& d) { d.effects[0].animationSource.reset(); })
                                      << ""
                                      << "";
    }

    void captureStatus()
    {
        QFETCH(Mutation, mutation);
        QFETCH(QString, english);
        QFETCH(QString, chinese);
        ProjectDocument document = twoLines();
        AnimationComposition composition;
        composition.id = "comp";
        composition.name = "Comp";
        document.mutableAnimationAuthoring().compositions = {composition, composition};
        document.mutableAnimationAuthoring().compositions[1].revision = 9; // only the first with the id counts
        AnimationCaptureSource source;
        source.compositionId = "comp";
        source.revision = 1;
        // The signature comes from the mapping itself here, since this test is about choosing the
        // text and not about the bytes. It must be taken before the mutation runs, or later layout
        // edits would go unnoticed.
        source.mappingSignature = computeAnimationCanvasMapping(document).signature;
        EffectRecord effect;
        effect.id = 1;
        effect.animationSource = source;
        document.effects = {effect};

        mutation(document);
        // The last argument chooses the language: true gives English, false Chinese. Both are
        // asked of the same state, so the two texts must stand for the same case.
        QCOMPARE(QString::fromStdString(animationCaptureStatus(document, document.effects[0], true)), english);
        QCOMPARE(QString::fromStdString(animationCaptureStatus(document, document.effects[0], false)), chinese);
    }
};

// The moc include that follows is needed because the Q_OBJECT class is defined in this source file
// and not in a header.
ORVANE_TEST_GUILESS_MAIN(TestAnimationCanvasMapping)
#include "tst_animationcanvasmapping.moc"
