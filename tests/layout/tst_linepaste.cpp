// Pasting clipboard lines: refusals, new identities, layers, wiring and frames.
#include "layout/LinePaste.h"

#include "support/DocumentBuilders.h"
#include "layout/LayoutRules.h"
#include "model/ProjectDocument.h"

#include <QTest>

#include <limits>
#include <set>

using namespace orvane;
using namespace orvane::testing;

// Pastes clipboard lines into small documents and checks either the refusal text or the document
// that results. Row data carries whole documents and clipboards, and one helper turns the optional
// error into a string that is empty on success. The successful cases follow a pasted line through
// its new line and lamp ids, its name, its layer, its cut controller link and its place in the
// animation frames. The limit cases count the clipboard together with the line lamps already
// present, while background lamps are left to the project's own validation.
Q_DECLARE_METATYPE(orvane::ProjectDocument)
Q_DECLARE_METATYPE(std::vector<orvane::LightGraph>)

namespace {

using Lines = std::vector<LightGraph>;

const Color Black{0, 0, 0, 255, 0};

// A clipboard line of two lamps with point ids 1, 2, lamp ids 1, 2, a chain edge and the name "造型".
LightGraph copiedLine(std::int32_t id, const std::string& layerId = "lamps-default")
{
    LightGraph line = lampLine(id, {lamp(1, 1, 5, 5), lamp(2, 2, 15, 5)});
    line.name = "造型";
    line.layerId = layerId;
    // Set to real positions so that the reset to -1 by the paste can be seen.
    line.controllerIndex = 2;
    line.portIndex = 3;
    line.edges = chainEdges(line.points);
    return line;
}

ProjectDocument documentWithLineIds(std::vector<std::int32_t> ids)
{
    ProjectDocument document;
    std::uint64_t lampId = 100;
    // Lamp ids count up from 101, clear of the ids 1 and 2 used on the clipboard. The point id is
    // 1 in every line.
    for (const std::int32_t id : ids)
        document.mutableGraphs().push_back(lampLine(id, {lamp(1, ++lampId, 0, 0)}));
    return document;
}

void addLayer(ProjectDocument& document, const std::string& id, std::uint32_t kind, bool visible, bool locked)
{
    // Starts from the default lamp layer so that fields not set below hold ordinary values, and
    // only the given properties can decide the outcome.
    DesignLayer layer = LayerSettings::defaultLampLayer();
    layer.id = id;
    layer.kind = kind;
    layer.visible = visible;
    layer.locked = locked;
    document.mutableLayerSettings().layers.push_back(layer);
}

// An empty string means the paste succeeded. The document is changed in place, so the tests look
// at it afterwards.
QString paste(ProjectDocument& document, const Lines& clipboard)
{
    const std::optional<std::string> error = pasteCopiedLines(document, clipboard);
    return error ? QString::fromStdString(*error) : QString();
}

} // namespace

class TestLinePaste : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void refusals_data();
    void refusals();
    void pastedLinesTakeNextIds_data();
    void pastedLinesTakeNextIds();
    void pastedLinesAreNewUnwiredCopies();
    void nameSuffixRepeats();
    void layerOfPastedLine_data();
    void layerOfPastedLine();
    void refusesBeyondLineLampLimit();
    void pastedLampsReadBlack();
    void backgroundLampsAreLeftToValidation();
};

void TestLinePaste::refusals_data()
{
    QTest::addColumn<ProjectDocument>("document");
    QTest::addColumn<Lines>("clipboard");
    QTest::addColumn<QString>("error");

    const ProjectDocument plain = documentWithLineIds({1});
    QTest::newRow("empty clipboard") << plain << Lines{} << QStringLiteral("线路剪贴板为空。");
    // One line without points refuses the whole paste, even between valid lines.
    QTest::newRow("an empty line among valid ones")
        << plain << Lines{copiedLine(1), lampLine(2, {}), copiedLine(3)} << QStringLiteral("剪贴板包含空线路。");
    QTest::newRow("colour capacity") <<
        [] {
            // 100 001 line lamps after the paste leave room for 159 998 frames.
            ProjectDocument document = documentWithLineIds({1});
            EffectRecord effect;
            // 100 001 * 159 999 is 16 000 059 999, just above the limit of 16 000 000 000. The 100
            // 000 pasted lamps alone would need 15 999 900 000 and fit, so the row also proves
            // that the lamp already present is counted. The frames hold no colours, as the count
            // alone decides.
            effect.frames.resize(159999, AnimationFrame{1, 40, FrameColorRef()});
            document.effects.push_back(std::move(effect));
            return document;
        }() << Lines{numberedLine(1, 100000)}
                                     << QStringLiteral("粘贴将超过动画颜色容量。");
    // The largest line id is 2147483646, which leaves a single higher 32-bit number. Two lines
    // need two, while the next row shows that one line may still take the last.
    QTest::newRow("line ids run out") << documentWithLineIds({2147483646}) << Lines{copiedLine(1), copiedLine(2)}
                                      << QStringLiteral("线路身份已耗尽。");
    QTest::newRow("last line id left") << documentWithLineIds({2147483646}) << Lines{copiedLine(1)} << QString();
    // The copied line has two lamps and 300 001 higher numbers remain, yet the paste is refused:
    // it stops well before the 64-bit range is used up.
    QTest::newRow("lamp ids run out") << [] {
        ProjectDocument document;
        document.mutableGraphs() = {lampLine(1, {lamp(1, std::numeric_limits<std::uint64_t>::max() - 300001)})};
        return document;
    }() << Lines{copiedLine(1)} << QStringLiteral("灯身份编号已耗尽。");
    // The first clipboard line could be pasted, but the second belongs to a hidden layer. One such
    // line refuses the whole paste.
    QTest::newRow("hidden own layer") <<
        [] {
            ProjectDocument document = documentWithLineIds({1});
            addLayer(document, "hidden", DesignLayer::LampKind, false, false);
            return document;
        }() << Lines{copiedLine(1), copiedLine(2, "hidden")}
                                      << QStringLiteral("粘贴目标图层隐藏或锁定。");
    // The layer is visible and unlocked but not of the lamp kind, so it cannot take lines. The
    // refusal text is the one used for hidden or locked layers.
    QTest::newRow("own layer is a reference image") << [] {
        ProjectDocument document = documentWithLineIds({1});
        addLayer(document, "image", DesignLayer::ReferenceImageKind, true, false);
        return document;
    }() << Lines{copiedLine(1, "image")} << QStringLiteral("粘贴目标图层隐藏或锁定。");
    // No layer has the id "deleted", so the line falls back to the active lamp layer. The fallback
    // must obey the same rule, and here it is locked.
    QTest::newRow("locked active layer") <<
        [] {
            ProjectDocument document = documentWithLineIds({1});
            addLayer(document, "locked", DesignLayer::LampKind, true, true);
            document.mutableLayerSettings().activeLampLayerId = "locked";
            return document;
        }() << Lines{copiedLine(1, "deleted")}
                                         << QStringLiteral("粘贴目标图层隐藏或锁定。");
}

void TestLinePaste::refusals()
{
    QFETCH(ProjectDocument, document);
    QFETCH(Lines, clipboard);
    QFETCH(QString, error);

    QCOMPARE(paste(document, clipboard), error);
}

void TestLinePaste::pastedLinesTakeNextIds_data()
{
    QTest::addColumn<QList<int>>("lineIds");
    QTest::addColumn<QList<int>>("pastedIds");

    QTest::newRow("largest line id 7") << QList<int>{3, 7} << QList<int>{8, 9};
    // An empty document starts at 1 here, although nextLineId gives 0 when there are no lines.
    // Code that shares one numbering between the two would change this result.
    QTest::newRow("no lines") << QList<int>{} << QList<int>{1, 2};
}

void TestLinePaste::pastedLinesTakeNextIds()
{
    QFETCH(QList<int>, lineIds);
    QFETCH(QList<int>, pastedIds);

    ProjectDocument document = documentWithLineIds(std::vector<std::int32_t>(lineIds.begin(), lineIds.end()));
    // The clipboard ids 1 and 30 must not matter: the pasted lines take the numbers after the
    // document's largest line id, in clipboard order.
    QCOMPARE(paste(document, Lines{copiedLine(1), copiedLine(30)}), QString());

    const LightGraphList& graphs = *document.graphs;
    QCOMPARE(graphs.size(), std::size_t(lineIds.size() + 2));
    QCOMPARE(graphs[graphs.size() - 2].id, pastedIds[0]);
    QCOMPARE(graphs.back().id, pastedIds[1]);
}

void TestLinePaste::pastedLinesAreNewUnwiredCopies()
{
    // Pasting the document's own lines back: only the lamp ids change.
    ProjectDocument document;
    LightGraph line = copiedLine(1);
    BezierPath curve;
    curve.nodes = {BezierNode{5, 5, 4, 5, 6, 5, 0}, BezierNode{15, 5, 14, 5, 16, 5, 0}};
    curve.lampRadius = 1;
    line.bezier = curve;
    line.points[1].label = "尾";
    document.mutableGraphs() = {line};
    ControllerRecord controller;
    controller.key = "c";
    controller.portRoutes = {{1, 2}};
    document.mutableControllers() = {controller};
    // The largest identity is now the id of this background point, so the pasted lamps must be
    // numbered 21 and 22. Counting from the line lamps alone would give 3 and 4.
    document.mutableBackgroundPoints() = {lamp(20, 0)};

    // The lines are copied into a separate clipboard first, because the paste adds to the very
    // list they come from.
    QCOMPARE(paste(document, Lines(document.graphs->begin(), document.graphs->end())), QString());

    const LightGraph& pasted = document.graphs->back();
    QCOMPARE(pasted.id, 2);
    QCOMPARE(pasted.controllerIndex, -1);
    QCOMPARE(pasted.portIndex, -1);
    QCOMPARE(pasted.points[0].lampId, std::uint64_t(21));
    QCOMPARE(pasted.points[1].lampId, std::uint64_t(22));
    // Starting from the whole source line means that the curve, point label, edges and layer have
    // to be carried over too. The point ids stay 1 and 2, which lets the edges keep naming the
    // right points.
    LightGraph expected = line;
    expected.id = 2;
    expected.controllerIndex = -1;
    expected.portIndex = -1;
    expected.name = "造型 · 副本";
    expected.points[0].lampId = 21;
    expected.points[1].lampId = 22;
    QCOMPARE(pasted, expected);
    QCOMPARE(document.graphs->front(), line);
    // The controller's routes must be left as they were; the copy does not join any port.
    QCOMPARE(document.controllers->front().portRoutes, controller.portRoutes);
    const std::vector<std::uint64_t> lampIds = collectLampIds(document);
    // A set drops repeated values, so equal sizes prove that no lamp id occurs twice across the
    // original and the copy.
    QCOMPARE(std::set<std::uint64_t>(lampIds.begin(), lampIds.end()).size(), lampIds.size());
}

void TestLinePaste::nameSuffixRepeats()
{
    ProjectDocument document;
    QCOMPARE(paste(document, Lines{copiedLine(1)}), QString());
    // The second paste copies a line that already carries the suffix. It is added once more,
    // neither recognised nor replaced by a number.
    QCOMPARE(paste(document, Lines{document.graphs->back()}), QString());
    QCOMPARE(document.graphs->back().name, std::string("造型 · 副本 · 副本"));
}

void TestLinePaste::layerOfPastedLine_data()
{
    QTest::addColumn<QString>("ownLayer");
    QTest::addColumn<QString>("expected");

    // An existing own layer wins over the active one; the active layer is used only when the
    // line's layer is gone. Both layers are visible and unlocked, so neither row can be refused
    // for that.
    QTest::newRow("own layer exists") << "upper"
                                      << "upper";
    QTest::newRow("own layer deleted") << "gone"
                                       << "active";
}

void TestLinePaste::layerOfPastedLine()
{
    QFETCH(QString, ownLayer);
    QFETCH(QString, expected);

    ProjectDocument document;
    addLayer(document, "upper", DesignLayer::LampKind, true, false);
    addLayer(document, "active", DesignLayer::LampKind, true, false);
    document.mutableLayerSettings().activeLampLayerId = "active";

    QCOMPARE(paste(document, Lines{copiedLine(1, ownLayer.toStdString())}), QString());
    QCOMPARE(QString::fromStdString(document.graphs->back().layerId), expected);
}

void TestLinePaste::refusesBeyondLineLampLimit()
{
    // Two million pasted lamps fit the clipboard's own count but not beside one line lamp; with one
    // more clipboard line they pass the clipboard's count already.
    ProjectDocument document = documentWithLineIds({1});
    Lines clipboard(1, lampLine(2, {}));
    // The points need no ids of their own, because the count alone refuses the paste: 2 000 000
    // plus the existing lamp is one too many.
    clipboard[0].points.resize(2000000);
    QCOMPARE(paste(document, clipboard), QStringLiteral("粘贴将超过工程灯数上限。"));

    // The clipboard now holds 2 + 2 000 000 lamps, so it is refused even for a document without
    // lines.
    clipboard.insert(clipboard.begin(), copiedLine(1));
    ProjectDocument empty;
    QCOMPARE(paste(empty, clipboard), QStringLiteral("粘贴将超过工程灯数上限。"));
}

void TestLinePaste::pastedLampsReadBlack()
{
    ProjectDocument document = documentWithLineIds({1, 2});
    EffectRecord effect;
    const Color red{255, 0, 0, 255, 0};
    const Color green{0, 255, 0, 255, 0};
    effect.frames.push_back(
        AnimationFrame{1, 40, FrameColorRef(std::make_shared<const std::vector<Color>>(std::vector{red, green}))});
    document.effects.push_back(std::move(effect));

    QCOMPARE(paste(document, Lines{copiedLine(1)}), QString());

    const ColorRead colors = document.effects[0].frames[0].colors.colors();
    // The pasted line goes to the end of the list, so the existing slots 0 and 1 keep red and
    // green. The two new lamps get slots 2 and 3 and, with no earlier colour, read black.
    QCOMPARE(*colors, (std::vector<Color>{red, green, Black, Black}));
}

void TestLinePaste::backgroundLampsAreLeftToValidation()
{
    // 1 999 999 background lamps and one line lamp: the paste of one lamp passes its own limit of line
    // lamps, and the project validation then refuses the 2 000 001 lamps in all.
    ProjectDocument document = documentWithLineIds({1});
    std::vector<LightPoint>& background = document.mutableBackgroundPoints();
    background.resize(1999999);
    // Numbering the points from 1 keeps them from all sharing one id, so repeated ids among them
    // cannot be the first problem reported.
    for (std::size_t i = 0; i < background.size(); ++i)
        background[i].id = i + 1;

    // Only two line lamps exist after the paste, far below its limit. The total of 1 999 999 + 1 +
    // 1 is checked by validate, which must list the point count first.
    QCOMPARE(paste(document, Lines{lampLine(1, {lamp(1, 1)})}), QString());
    const std::vector<std::string> problems = document.validate();
    QVERIFY(!problems.empty());
    QCOMPARE(problems.front(), std::string("Project exceeds the supported point-count safety limit."));
}

ORVANE_TEST_GUILESS_MAIN(TestLinePaste)
#include "tst_linepaste.moc"
