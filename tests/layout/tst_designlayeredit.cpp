// Edits of the design-layer set on documents: the layer limit, reordering refusals, whole lines
// moving between layers, deletion keeping lamps, which properties reach a locked layer, and the
// calibration edit of a reference image.
#include "layout/DesignLayerEdit.h"
#include "support/DocumentBuilders.h"

#include <QTest>

using namespace orvane;
using namespace orvane::testing;

// Lets test rows carry lists of lamp ids: QTest stores a column's values by meta-type, so the
// vector has to be declared here, at global scope and ahead of the addColumn and QFETCH calls that
// name it.
Q_DECLARE_METATYPE(std::vector<std::uint64_t>)

namespace {

// Builds a layer whose name equals its id. The property test relies on this: a layer that refuses
// the new name still reads "image" afterwards.
DesignLayer layer(const std::string& id, bool visible = true, bool locked = false,
                  std::uint32_t kind = DesignLayer::LampKind)
{
    DesignLayer result;
    result.id = id;
    result.name = id;
    result.visible = visible;
    result.locked = locked;
    result.kind = kind;
    // The pixel size matters to two tests: a width of 10 units over 4 pixels must give scale 2.5,
    // and a calibration point at x 9 must lie outside the picture.
    if (kind == DesignLayer::ReferenceImageKind) {
        result.pixelWidth = 4;
        result.pixelHeight = 2;
    }
    return result;
}

// Puts a line of two lamps on the given layer. Lamp ids run on from firstLampId, so lineOn(3, 5,
// "locked") holds lamps 5 and 6.
LightGraph lineOn(std::int32_t id, std::uint64_t firstLampId, const std::string& layerId)
{
    LightGraph line = numberedLine(id, 2, firstLampId);
    line.layerId = layerId;
    return line;
}

// Layers: default, "open", "locked" (locked), "hidden" (hidden), "image"; lines 1-4 with lamps
// 1-2, 3-4, 5-6, 7-8 on default, open, locked and hidden.
ProjectDocument layeredDocument()
{
    // Lines and layers stand in a fixed order that the tests index directly: graphs entry 1 is the
    // line on "open", and layers entry 4 is the image. Inserting a layer before the end shifts
    // those indexes and the rows of the reordering test.
    ProjectDocument document = documentWithLines(
        {lineOn(1, 1, "lamps-default"), lineOn(2, 3, "open"), lineOn(3, 5, "locked"), lineOn(4, 7, "hidden")});
    // The assignment replaces the whole list, so the default lamp layer has to be listed again. It
    // stays the active layer, which the tests expect wherever an edit is refused.
    document.mutableLayerSettings().layers = {LayerSettings::defaultLampLayer(), layer("open"),
                                              layer("locked", true, true), layer("hidden", false),
                                              layer("image", true, false, DesignLayer::ReferenceImageKind)};
    return document;
}

std::vector<std::string> layerIds(const ProjectDocument& document)
{
    std::vector<std::string> ids;
    for (const DesignLayer& each : document.layerSettings->layers)
        ids.push_back(each.id);
    return ids;
}

// Gives the layer id of each line in document order, so one comparison shows both which lines
// moved and which stayed.
std::vector<std::string> lineLayers(const ProjectDocument& document)
{
    std::vector<std::string> ids;
    for (const LightGraph& line : *document.graphs)
        ids.push_back(line.layerId);
    return ids;
}

} // namespace

// The edits return an optional message: no value means the edit was done, a value is the refusal
// text for the user. That is why success is written as QVERIFY(!edit(...)), with the edit itself
// running inside the macro. Each test builds its own document, so no row depends on an earlier
// one.
class TestDesignLayerEdit : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Stored rotations lie from 0 up to, but not including, 360. Whole turns are added or removed
    // until that holds: -725 + 3 * 360 = 355, and 720 - 2 * 360 = 0.
    void rotationIsTurnedIntoOneTurn_data()
    {
        QTest::addColumn<double>("degrees");
        QTest::addColumn<double>("stored");
        QTest::newRow("-30") << -30.0 << 330.0;
        QTest::newRow("720") << 720.0 << 0.0;
        QTest::newRow("359.5") << 359.5 << 359.5;
        QTest::newRow("-360") << -360.0 << 0.0;
        QTest::newRow("-725") << -725.0 << 355.0;
        // Rounds to a whole turn, which no layer may hold.
        QTest::newRow("a hair below zero") << -1e-20 << 0.0;
    }

    void rotationIsTurnedIntoOneTurn()
    {
        QFETCH(double, degrees);
        QFETCH(double, stored);
        // QCOMPARE allows doubles a small relative difference, but against an expected 0 that
        // leaves no room: a result of 360, or one just above 0, fails.
        QCOMPARE(normalizedRotation(degrees), stored);
    }

    void layersStopAt256()
    {
        ProjectDocument document;
        // Counts from 1 because a new document already has one layer; 255 additions bring it to
        // 256.
        for (int i = 1; i < 256; ++i)
            QVERIFY(!appendLampLayer(document, layer("lamp-" + std::to_string(i))));
        QCOMPARE(document.layerSettings->layers.size(), std::size_t(256));
        // Appending a lamp layer also makes it the active one, so after the loop the last addition
        // is active.
        QCOMPARE(document.layerSettings->activeLampLayerId, std::string("lamp-255"));
        // Lamp layers and image layers share the one limit and the one message, and a refused
        // addition must leave the count at 256.
        QCOMPARE(appendLampLayer(document, layer("one-too-many")),
                 std::optional<std::string>("设计图层数量已达上限。"));
        QCOMPARE(insertReferenceLayer(document, layer("image", true, true, DesignLayer::ReferenceImageKind)),
                 std::optional<std::string>("设计图层数量已达上限。"));
        QCOMPARE(document.layerSettings->layers.size(), std::size_t(256));
    }

    void imagesGoInFrontAndKeepTheActiveLayer()
    {
        ProjectDocument document = layeredDocument();
        // The new image must land at index 0, the front of the list. The active layer is where
        // lamps go, and an image cannot take that role, so inserting one leaves the choice alone.
        QVERIFY(!insertReferenceLayer(document, layer("front", true, true, DesignLayer::ReferenceImageKind)));
        QCOMPARE(layerIds(document).front(), std::string("front"));
        QCOMPARE(document.layerSettings->activeLampLayerId, std::string("lamps-default"));
    }

    void onlyEditableLampLayersBecomeActive_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("open") << "open" << true;
        QTest::newRow("locked") << "locked" << false;
        QTest::newRow("hidden") << "hidden" << false;
        QTest::newRow("image") << "image" << false;
        QTest::newRow("unknown") << "gone" << false;
    }

    void onlyEditableLampLayersBecomeActive()
    {
        QFETCH(QString, id);
        QFETCH(bool, accepted);
        ProjectDocument document = layeredDocument();
        const auto refusal = setActiveLampLayer(document, id.toStdString());
        QCOMPARE(!refusal, accepted);
        // A refusal must leave the active layer as it was, which in this fixture is the default
        // one.
        QCOMPARE(document.layerSettings->activeLampLayerId, accepted ? id.toStdString() : "lamps-default");
        if (!accepted)
            QCOMPARE(*refusal, std::string("请选择可编辑的布灯层。"));
    }

    void wholeLinesMoveBetweenEditableLayers_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<std::vector<std::uint64_t>>("lamps");
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<QStringList>("layers");
        const QStringList before{"lamps-default", "open", "locked", "hidden"};
        QTest::newRow("one lamp moves its line")
            << "open" << std::vector<std::uint64_t>{2} << "" << QStringList{"open", "open", "locked", "hidden"};
        QTest::newRow("locked and hidden lines stay")
            << "lamps-default" << std::vector<std::uint64_t>{4, 5, 8} << ""
            << QStringList{"lamps-default", "lamps-default", "locked", "hidden"};
        // When no selected lamp leads to a movable line, the edit is refused instead of succeeding
        // with no effect. Unknown lamp ids get the same answer.
        QTest::newRow("only lamps of a locked layer")
            << "open" << std::vector<std::uint64_t>{5, 6} << "所选灯不在可编辑的图层中。" << before;
        QTest::newRow("unknown lamps") << "open" << std::vector<std::uint64_t>{99} << "所选灯不在可编辑的图层中。"
                                       << before;
        QTest::newRow("hidden target") << "hidden" << std::vector<std::uint64_t>{1} << "目标布灯层已隐藏或锁定。"
                                       << before;
        QTest::newRow("image target") << "image" << std::vector<std::uint64_t>{1} << "目标布灯层已隐藏或锁定。"
                                      << before;
        QTest::newRow("no target") << "" << std::vector<std::uint64_t>{1} << "目标布灯层已隐藏或锁定。" << before;
    }

    void wholeLinesMoveBetweenEditableLayers()
    {
        QFETCH(QString, target);
        QFETCH(std::vector<std::uint64_t>, lamps);
        QFETCH(QString, refusal);
        QFETCH(QStringList, layers);
        ProjectDocument document = layeredDocument();
        const auto result = moveLinesToLayer(document, target.toStdString(), lamps);
        // The empty text stands for success, so a single comparison covers moved and refused rows
        // alike.
        QCOMPARE(QString::fromStdString(result.value_or("")), refusal);
        QStringList shown;
        for (const std::string& id : lineLayers(document))
            shown << QString::fromStdString(id);
        QCOMPARE(shown, layers);
    }

    // The caller passes the layer's id together with the row where it last saw it. If that row now
    // holds another layer, the list has changed in between and the step is refused; "open" at row
    // 2 is such a case, since it stands at row 1.
    void reorderingChecksTheLayerStillThere_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("delta");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("down") << "open" << 1 << 1 << true;
        QTest::newRow("up") << "image" << 4 << -1 << true;
        QTest::newRow("first up") << "lamps-default" << 0 << -1 << false;
        QTest::newRow("last down") << "image" << 4 << 1 << false;
        QTest::newRow("moved meanwhile") << "open" << 2 << 1 << false;
        // Here id and row do agree; the refusal comes from the lock, though with the same message
        // as a stale row.
        QTest::newRow("locked") << "locked" << 2 << -1 << false;
        QTest::newRow("negative row") << "open" << -1 << 1 << false;
    }

    void reorderingChecksTheLayerStillThere()
    {
        QFETCH(QString, id);
        QFETCH(int, row);
        QFETCH(int, delta);
        QFETCH(bool, accepted);
        ProjectDocument document = layeredDocument();
        const std::vector<std::string> before = layerIds(document);
        const auto refusal = reorderLayer(document, id.toStdString(), row, delta);
        QCOMPARE(!refusal, accepted);
        // Returning here also keeps the index arithmetic below within the list: "first up" would
        // otherwise look up row 0 - 1.
        if (!accepted) {
            QCOMPARE(*refusal, std::string("设计图层顺序已改变。"));
            QCOMPARE(layerIds(document), before);
            return;
        }
        // A step swaps two neighbours. Moving "open" down from row 1 puts it at row 2 and brings
        // "locked" up to row 1, so a locked layer can still be displaced by its neighbour.
        QCOMPARE(layerIds(document)[std::size_t(row + delta)], id.toStdString());
        QCOMPARE(layerIds(document)[std::size_t(row)], before[std::size_t(row + delta)]);
    }

    void deletingKeepsTheLamps()
    {
        ProjectDocument document = layeredDocument();
        // The layer is made active first so that deleting it also has to hand the active role on,
        // here to the default layer.
        QVERIFY(!setActiveLampLayer(document, "open"));
        QVERIFY(!deleteLayerKeepingLamps(document, "open"));
        QCOMPARE(lineLayers(document),
                 (std::vector<std::string>{"lamps-default", "lamps-default", "locked", "hidden"}));
        QCOMPARE(document.layerSettings->activeLampLayerId, std::string("lamps-default"));
        QCOMPARE(layerIds(document), (std::vector<std::string>{"lamps-default", "locked", "hidden", "image"}));
        // Entry 1 is the line that was on the deleted layer; both its lamps must survive the move
        // to the default layer.
        QCOMPARE(document.graphs->at(1).points.size(), std::size_t(2));
        // Without the fixture's image (it carries no picture) the result is a valid project.
        document.mutableLayerSettings().layers.pop_back();
        QVERIFY(document.validate().empty());
    }

    void lockedLayersTakeOnlyTheirFlags_data()
    {
        QTest::addColumn<bool>("locked");
        QTest::newRow("unlocked") << false;
        QTest::newRow("locked") << true;
    }

    void lockedLayersTakeOnlyTheirFlags()
    {
        QFETCH(bool, locked);
        ProjectDocument document = layeredDocument();
        document.mutableLayerSettings().layers[4].locked = locked;
        LayerProperties properties;
        properties.name = "Renamed";
        properties.x = 3;
        properties.y = -4;
        properties.width = 10; // 4 pixels wide: scale 2.5
        properties.rotation = -90;
        properties.opacityPercent = 25;
        properties.visible = false;
        // The lock is flipped in the same call that changes everything else. What counts is the
        // lock before the edit: a locked image gets unlocked here, yet its name, place, scale,
        // rotation and opacity stay as they were.
        properties.locked = !locked;
        properties.showImagesInAnimation = true;
        properties.includeImagesInVideo = true;
        QVERIFY(!applyLayerProperties(document, "image", properties));
        // For the locked row the expected values are those of a fresh layer: origin 0, scale 1,
        // rotation 0, opacity 1. In the unlocked row -90 degrees is stored as 270 and 25 percent
        // as 0.25.
        const DesignLayer& image = document.layerSettings->layers[4];
        QCOMPARE(image.name, locked ? std::string("image") : std::string("Renamed"));
        QCOMPARE(image.x, locked ? 0.0 : 3.0);
        QCOMPARE(image.y, locked ? 0.0 : -4.0);
        QCOMPARE(image.scale, locked ? 1.0 : 2.5);
        QCOMPARE(image.rotation, locked ? 0.0 : 270.0);
        QCOMPARE(image.opacity, locked ? 1.0 : 0.25);
        QCOMPARE(image.visible, false);
        QCOMPARE(image.locked, !locked);
        // The two image switches belong to the layer settings as a whole, not to the layer, so its
        // lock does not hold them back.
        QVERIFY(document.layerSettings->showImagesInAnimation);
        QVERIFY(document.layerSettings->includeImagesInVideo);

        // A switch without a value means "leave as it is": the video switch stays on from the
        // first call, while the animation switch, given as false, is turned off.
        properties.includeImagesInVideo.reset();
        properties.showImagesInAnimation = false;
        QVERIFY(!applyLayerProperties(document, "image", properties));
        QVERIFY(document.layerSettings->includeImagesInVideo);
        QVERIFY(!document.layerSettings->showImagesInAnimation);
        QCOMPARE(applyLayerProperties(document, "gone", properties), std::optional<std::string>("设计图层已不存在。"));
    }

    // The image layer is 4 x 2 pixels at the origin, one unit a pixel.
    void calibrationNeedsAnEditableImage_data()
    {
        QTest::addColumn<QString>("layerId");
        QTest::addColumn<bool>("locked");
        QTest::addColumn<bool>("visible");
        QTest::addColumn<double>("secondX");
        QTest::addColumn<QString>("refusal");
        const QString gone = QStringLiteral("标定底图已不存在或不可编辑。");
        QTest::newRow("calibrated") << "image" << false << true << 2.5 << QString();
        QTest::newRow("removed meanwhile") << "gone" << false << true << 2.5 << gone;
        QTest::newRow("locked meanwhile") << "image" << true << true << 2.5 << gone;
        QTest::newRow("hidden meanwhile") << "image" << false << false << 2.5 << gone;
        // The image is 4 units wide, so a second point at x 9 lies outside it. This refusal has
        // its own text, unlike the ones for a missing, locked or hidden image.
        QTest::newRow("refused by the calibration")
            << "image" << false << true << 9.0 << QStringLiteral("两个标定点必须在底图范围内。");
    }

    void calibrationNeedsAnEditableImage()
    {
        QFETCH(QString, layerId);
        QFETCH(bool, locked);
        QFETCH(bool, visible);
        QFETCH(double, secondX);
        QFETCH(QString, refusal);
        ProjectDocument document = layeredDocument();
        DesignLayer& image = document.mutableLayerSettings().layers[4];
        image.locked = locked;
        image.visible = visible;
        // Copied after the flags are set, so that the comparison in the refused rows covers the
        // whole layer, flags included.
        const DesignLayer before = image;
        const std::optional<std::string> result =
            calibrateImageLayer(document, layerId.toStdString(), 0.5, 0.5, secondX, 0.5, 4);
        const DesignLayer& after = document.layerSettings->layers[4];
        // A null string marks the row that must succeed. An empty but non-null text would count as
        // an expected refusal, so use QString() for new successful rows.
        if (!refusal.isNull()) {
            QCOMPARE(result, std::optional<std::string>(refusal.toStdString()));
            QVERIFY(after == before);
            return;
        }
        QVERIFY(!result);
        // The points are 2.5 - 0.5 = 2 units apart and are declared to be 4, so the scale doubles.
        // The pixel at 0.5 must stay at 0.5: x + 0.5 * 2 = 0.5 gives x = -0.5, and likewise for y.
        QCOMPARE(after.scale, 2.0); // 2 units picked, 4 known
        QCOMPARE(after.x, -0.5);    // the pixel under the first point stays
        QCOMPARE(after.y, -0.5);
    }
};

ORVANE_TEST_MAIN(TestDesignLayerEdit)
#include "tst_designlayeredit.moc"
