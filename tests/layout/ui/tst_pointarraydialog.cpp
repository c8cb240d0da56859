// The point array dialog: its fields per kind, the path lines it offers, the preview with its
// capacity checks and thinning, and the parameters it hands back.
#include "layout/ui/PointArrayDialog.h"

#include "controllers/ControllerFixtures.h"
#include "i18n/UiLanguage.h"
#include "layout/ui/PointArrayPreview.h"
#include "support/DocumentBuilders.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include <memory>

using namespace orvane;

namespace {

// Expected in two places when no line can serve as a path: as the summary under the preview and as
// the message that parameters() refuses with.
const QString offerMissingText = QStringLiteral("请先绘制另一条路径，再选择节点执行路径阵列。");

// A controller of 8 ports with 1024 lamps each, 8192 in all. Each dialog here takes it as its last
// argument, apart from the controllers the document itself may hold.
ControllerRecord wiringTemplate()
{
    return fixtures::controller(8, 1024);
}

// Keeps wiring out of the way, so that in tests using it the create button depends on the array
// alone. The wiring plan has its own test at the end.
CopiedWiringOptions noWiring()
{
    return fixtures::optionsFor(CopiedWiringOptions::NoWiring, -1, 0);
}

// Line 1: `count` lamps with lamp ids 1..count, 10 apart along x at y 0, radius 1.
ProjectDocument documentOfLamps(std::uint64_t count)
{
    std::vector<LightPoint> points;
    points.reserve(count);
    // Indices start at 0 but ids at 1, so lamp id n sits at x 10 * (n - 1): id 3 is at x 20.
    for (std::uint64_t i = 0; i < count; ++i)
        points.push_back(testing::lamp(i + 1, i + 1, 10.0 * double(i), 0, 1));
    ProjectDocument document = testing::documentWithLines({testing::lampLine(1, std::move(points))});
    document.mutableGraphs().front().name = "源";
    return document;
}

// Selects the whole of documentOfLamps(count), whose lamp ids run 1..count without gaps.
std::vector<std::uint64_t> idsUpTo(std::uint64_t count)
{
    return fixtures::idsFrom(1, count);
}

} // namespace

// Each dialog test builds a document, opens a dialog on it without showing it, and reaches the
// widgets by object name, so renaming a widget in the dialog breaks the lookups here. What the
// constructor computes is compared directly; the effect of a later field edit is mostly awaited
// with the QTRY macros, because the dialog waits for the fields to rest before it refreshes. The
// document is declared before the dialog and so outlives it, which matters because the dialog
// reads it again later.
class TestPointArrayDialog : public QObject {
    Q_OBJECT

    template<typename T>
    static T* named(QWidget* dialog, const char* name)
    {
        // Searches all descendants, and matches on type as well as name: a widget that changes
        // from QSpinBox to QDoubleSpinBox is no longer found under its old type.
        T* widget = dialog->findChild<T*>(QLatin1String(name));
        // Callers use the result at once, so the name is logged here before a null pointer is
        // returned.
        if (!widget)
            qWarning("missing %s", name);
        return widget;
    }

    // The summary label carries either the counts or the reason for a refusal, so comparing its
    // text checks both outcomes.
    static QString summaryOf(QWidget* dialog) { return named<QLabel>(dialog, "ArraySummary")->text(); }
    static bool createEnabled(QWidget* dialog) { return named<QPushButton>(dialog, "ArrayCreate")->isEnabled(); }

    // The form caption of a field.
    static QString captionOf(QWidget* dialog, QWidget* field)
    {
        // A label names its field through the buddy link, so the caption is found without relying
        // on the layout or on a name for the label.
        for (QLabel* label : dialog->findChildren<QLabel*>()) {
            if (label->buddy() == field)
                return label->text();
        }
        // A field without a label gives an empty text, which fails the comparison in the caller
        // instead of stopping the run.
        return {};
    }

private Q_SLOTS:
    // Qt Test runs this before each test function, so the Chinese texts expected below do not
    // depend on a language chosen earlier.
    void init() { setUiLanguage(0); }

    // One row per kind, numbered as PointArrayKind counts them: 0 rectangular, 1 path, 2 polar.
    // "shown" lists the fields that must be visible; any other name in the test's full list must
    // be absent or hidden.
    void dialogShowsTheFieldsOfItsKind_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QString>("title");
        QTest::newRow("rectangular") << 0
                                     << QStringList{"ArrayRows", "ArrayColumns", "ArrayColumnSpacing",
                                                    "ArrayRowSpacing", "ArrayAxisAngle"}
                                     << QStringLiteral("矩形阵列");
        QTest::newRow("path") << 1
                              << QStringList{"ArrayPath",       "ArrayPathMethod", "ArrayItems", "ArrayPathSpacing",
                                             "ArrayPathClosed", "ArrayBaseX",      "ArrayBaseY", "ArrayRotateItems"}
                              << QStringLiteral("路径阵列");
        QTest::newRow("polar") << 2 << QStringList{"ArrayCenterX", "ArrayCenterY", "ArrayItems",      "ArrayFillAngle",
                                                   "ArrayBaseX",   "ArrayBaseY",   "ArrayRotateItems"}
                               << QStringLiteral("环形阵列");
    }

    void dialogShowsTheFieldsOfItsKind()
    {
        QFETCH(int, kind);
        QFETCH(QStringList, shown);
        QFETCH(QString, title);
        // Three lamps at x 0, 10, 20 (radius 1): the selection box spans -1..21 by -1..1.
        const ProjectDocument document = documentOfLamps(3);
        // The row holds the kind as an int, since that needs no metatype registration, and it is
        // cast back here.
        PointArrayDialog dialog(document, idsUpTo(3), PointArrayKind(kind), nullptr, noWiring(), wiringTemplate());
        QCOMPARE(dialog.objectName(), QStringLiteral("PointArrayDialog"));
        QCOMPARE(dialog.windowTitle(), title);
        QCOMPARE(dialog.size(), QSize(850, 720));
        QCOMPARE(dialog.minimumSize(), QSize(780, 650));
        QVERIFY(dialog.findChild<QLabel*>() != nullptr);
        // The heading is looked for by its full text among all labels, for example "矩形阵列 ·
        // 已选择3个节点", so the test does not depend on where it stands.
        bool headingFound = false;
        for (QLabel* label : dialog.findChildren<QLabel*>())
            headingFound = headingFound || label->text() == title + QStringLiteral(" · 已选择3个节点");
        QVERIFY(headingFound);

        // The union of the three rows above, 16 names. A field added to a row but not here would
        // go unchecked.
        const QStringList all = {"ArrayRows",       "ArrayColumns", "ArrayColumnSpacing", "ArrayRowSpacing",
                                 "ArrayAxisAngle",  "ArrayCenterX", "ArrayCenterY",       "ArrayPath",
                                 "ArrayPathMethod", "ArrayItems",   "ArrayFillAngle",     "ArrayPathSpacing",
                                 "ArrayPathClosed", "ArrayBaseX",   "ArrayBaseY",         "ArrayRotateItems"};
        for (const QString& name : all) {
            QWidget* field = dialog.findChild<QWidget*>(name);
            const bool expected = shown.contains(name);
            // isHidden() is used rather than isVisible(), because the dialog is never shown: its
            // children are all invisible then, but only those hidden explicitly report isHidden().
            // A field that was not created at all counts as not shown.
            QVERIFY2((field && !field->isHidden()) == expected, qPrintable(name));
        }
        QCOMPARE(dialog.findChild<QPushButton*>(QStringLiteral("ArrayCreate"))->text(), QStringLiteral("生成阵列"));
        QCOMPARE(dialog.preview()->objectName(), QStringLiteral("ArrayPreview"));

        // Defaults from the selection box.
        if (kind == 0) {
            // The spacings are the size of the selection box, so neighbouring copies touch without
            // overlapping: 21 - (-1) = 22 across and 1 - (-1) = 2 down.
            QCOMPARE(named<QDoubleSpinBox>(&dialog, "ArrayColumnSpacing")->value(), 22.0);
            QCOMPARE(named<QDoubleSpinBox>(&dialog, "ArrayRowSpacing")->value(), 2.0);
            // One original plus 300000 copies: with a single lamp selected that is exactly the
            // largest number of new lamps allowed.
            QCOMPARE(named<QSpinBox>(&dialog, "ArrayRows")->maximum(), 300001);
        } else {
            // The base point starts at the middle of the box: (-1 + 21) / 2 = 10 and (-1 + 1) / 2
            // = 0.
            QCOMPARE(named<QDoubleSpinBox>(&dialog, "ArrayBaseX")->value(), 10.0);
            QCOMPARE(named<QDoubleSpinBox>(&dialog, "ArrayBaseY")->value(), 0.0);
            QCOMPARE(named<QSpinBox>(&dialog, "ArrayItems")->value(), 6);
            QCOMPARE(named<QSpinBox>(&dialog, "ArrayItems")->minimum(), 2);
            const QString rotate =
                kind == 2 ? QStringLiteral("随环形阵列旋转节点组") : QStringLiteral("沿路径方向旋转节点组");
            QCOMPARE(named<QCheckBox>(&dialog, "ArrayRotateItems")->text(), rotate);
        }
        if (kind == 2) {
            // The centre starts one box width to the left of the middle of the box: 10 - 22 = -12.
            QCOMPARE(named<QDoubleSpinBox>(&dialog, "ArrayCenterX")->value(), 10.0 - 22.0);
            QCOMPARE(named<QDoubleSpinBox>(&dialog, "ArrayFillAngle")->value(), 360.0);
            QCOMPARE(captionOf(&dialog, named<QDoubleSpinBox>(&dialog, "ArrayFillAngle")), QStringLiteral("填充角度"));
        }
        if (kind == 1)
            QCOMPARE(named<QDoubleSpinBox>(&dialog, "ArrayPathSpacing")->value(), 22.0);
    }

    void rectangularArrayIsSummed()
    {
        const ProjectDocument document = documentOfLamps(3);
        PointArrayDialog dialog(document, idsUpTo(3), PointArrayKind::Rectangular, nullptr,
                                fixtures::optionsFor(CopiedWiringOptions::NewController, -1, 0), wiringTemplate());
        // Read without waiting, as the constructor has already filled the summary. The default 2
        // rows by 2 columns make 4 copies, the original among them: 4 × 3 = 12 lamps, of which 12
        // - 3 = 9 are new.
        QCOMPARE(summaryOf(&dialog),
                 QStringLiteral("4份 × 3节点 = 12节点；新增9节点。预览不写入工程，生成后可整体撤销。"));
        QVERIFY(createEnabled(&dialog));
        // Twelve points are far below the thinning limit, so each lamp of each copy is drawn, the
        // originals included.
        QCOMPARE(dialog.preview()->points().size(), std::size_t(12));
        QVERIFY(!dialog.preview()->showsCenter());

        const PointArrayParameters parameters = dialog.parameters();
        QCOMPARE(parameters.rows, 2);
        QCOMPARE(parameters.columns, 2);
        QCOMPARE(parameters.columnSpacing, 22.0);
        QCOMPARE(dialog.wiringOptions().mode, CopiedWiringOptions::NewController);

        // A change is shown once the fields have rested.
        named<QSpinBox>(&dialog, "ArrayRows")->setValue(3);
        // Polls until the delayed refresh has run: 3 rows by 2 columns give 6 copies, 18 lamps and
        // 15 new ones.
        QTRY_COMPARE(summaryOf(&dialog),
                     QStringLiteral("6份 × 3节点 = 18节点；新增15节点。预览不写入工程，生成后可整体撤销。"));
    }

    // The rows come in pairs around three limits, the last value that fits and the first that does
    // not. An empty refusal means the array is accepted.
    void previewRefusesWhatTheProjectCannotHold_data()
    {
        QTest::addColumn<std::uint64_t>("selected");
        QTest::addColumn<std::uint64_t>("background");
        QTest::addColumn<int>("frames");
        QTest::addColumn<int>("columns");
        QTest::addColumn<QString>("refusal");
        const QString tooMany = QStringLiteral("新增节点超过300000，请减少阵列份数。");
        const QString lamps = QStringLiteral("阵列将超过工程灯数容量。");
        const QString colours = QStringLiteral("阵列将超过动画颜色容量。");
        // 301 copies of 1000 add 300 × 1000 = 300000 lamps, exactly the limit; 302 copies add
        // 301000.
        QTest::newRow("301 copies of 1000") << std::uint64_t(1000) << std::uint64_t(0) << 0 << 301 << QString();
        QTest::newRow("302 copies of 1000") << std::uint64_t(1000) << std::uint64_t(0) << 0 << 302 << tooMany;
        // The document holds 1999989 background lamps and the selected one, 1999990 in all. Eleven
        // copies add 10 and reach 2000000, which still fits.
        QTest::newRow("10 more at 1999990") << std::uint64_t(1) << std::uint64_t(1999989) << 0 << 11 << QString();
        // Twelve copies add 11 and reach 2000001. That is far below the limit on new lamps, so it
        // is the project's lamp capacity that refuses.
        QTest::newRow("11 more at 1999990") << std::uint64_t(1) << std::uint64_t(1999989) << 0 << 12 << lamps;
        // 53156 frames of 301000 lamps fit in 16e9 colours, 53157 do not.
        QTest::newRow("colours fit") << std::uint64_t(1000) << std::uint64_t(0) << 53156 << 301 << QString();
        // 53156 × 301000 = 15999956000 colours stay under 16000000000, while one frame more makes
        // 16000257000. The lamp count is the one after the array is made, originals included.
        QTest::newRow("colours overflow") << std::uint64_t(1000) << std::uint64_t(0) << 53157 << 301 << colours;
    }

    void previewRefusesWhatTheProjectCannotHold()
    {
        QFETCH(std::uint64_t, selected);
        QFETCH(std::uint64_t, background);
        QFETCH(int, frames);
        QFETCH(int, columns);
        QFETCH(QString, refusal);
        ProjectDocument document = documentOfLamps(selected);
        // Only the number of background points matters here, so they are all default points.
        if (background > 0)
            document.backgroundPoints = std::make_shared<const std::vector<LightPoint>>(background, LightPoint{});
        // The frames are built from an empty list: the expected result follows from frames times
        // lamps, so no colours need to be filled in for billions of them.
        if (frames > 0) {
            EffectRecord effect;
            effect.frames.assign(std::size_t(frames), testing::frameOf({}));
            document.effects.push_back(std::move(effect));
        }
        PointArrayDialog dialog(document, idsUpTo(selected), PointArrayKind::Rectangular, nullptr, noWiring(),
                                wiringTemplate());
        // With a single row the number of columns is the number of copies.
        named<QSpinBox>(&dialog, "ArrayRows")->setValue(1);
        named<QSpinBox>(&dialog, "ArrayColumns")->setValue(columns);
        const QString fitting = QStringLiteral("%1份 × %2节点 = %3节点；新增%4节点。预览不写入工程，生成后可整体撤销。")
                                    .arg(columns)
                                    .arg(selected)
                                    .arg(std::uint64_t(columns) * selected)
                                    .arg(std::uint64_t(columns - 1) * selected);
        // At first the summary shows the default 2 by 2 array, which fits in every row of the
        // table, so the expected text can only appear after the refresh.
        QTRY_COMPARE(summaryOf(&dialog), refusal.isEmpty() ? fitting : refusal);
        // The button and the preview are checked without polling, so they have to be up to date by
        // the time the summary is. A refused array leaves no points behind in the preview.
        QCOMPARE(createEnabled(&dialog), refusal.isEmpty());
        QCOMPARE(dialog.preview()->points().empty(), !refusal.isEmpty());
    }

    void previewIsThinnedToSixThousandPoints()
    {
        const ProjectDocument document = documentOfLamps(1000);
        PointArrayDialog dialog(document, idsUpTo(1000), PointArrayKind::Rectangular, nullptr, noWiring(),
                                wiringTemplate());
        named<QSpinBox>(&dialog, "ArrayRows")->setValue(1);
        named<QSpinBox>(&dialog, "ArrayColumns")->setValue(12);
        // 12 × 1000 = 12000 points are twice the limit, so a step of 2 leaves exactly 6000.
        QTRY_COMPARE(dialog.preview()->points().size(), std::size_t(6000));
        // Every second node: the first of the copies, then the third lamp, ...
        QCOMPARE(dialog.preview()->points()[0], QPointF(0, 0));
        QCOMPARE(dialog.preview()->points()[1], QPointF(20, 0));
    }

    // Lines offered as paths: not holding a selected lamp, at least two lamps, on a layer that
    // exists and is shown (a locked one counts).
    void pathOffersOtherVisibleLines()
    {
        ProjectDocument document = documentOfLamps(3);
        fixtures::addLampLayer(document, "hidden", false, false);
        fixtures::addLampLayer(document, "locked", true, true);
        auto& lines = document.mutableGraphs();
        // A single lamp gives no direction to follow, so this line must be left out.
        lines.push_back(fixtures::line(2, 1, 100, "单灯"));
        lines.push_back(fixtures::line(3, 4, 200, "隐藏", "hidden"));
        lines.push_back(fixtures::line(4, 5, 300, "锁定", "locked"));
        // No layer "gone" is ever added to the document, so this line must be left out too.
        lines.push_back(fixtures::line(5, 6, 400, "无层", "gone"));
        lines.push_back(fixtures::line(6, 7, 500, "路径"));
        PointArrayDialog dialog(document, {2}, PointArrayKind::Path, nullptr, noWiring(), wiringTemplate());
        auto* paths = named<QComboBox>(&dialog, "ArrayPath");
        // Of the six lines only 4 and 6 pass, and they are listed in the order of the document.
        QCOMPARE(paths->count(), 2);
        QCOMPARE(paths->itemText(0), QStringLiteral("G4 · 锁定 · 5节点"));
        // The item carries the line's id, not its position: the first item holds 4.
        QCOMPARE(paths->itemData(0).toInt(), 4);
        QCOMPARE(paths->itemText(1), QStringLiteral("G6 · 路径 · 7节点"));

        const PointArrayParameters parameters = dialog.parameters();
        QCOMPARE(parameters.kind, PointArrayKind::Path);
        QCOMPARE(parameters.path.size(), std::size_t(5));
        QCOMPARE(parameters.path[4], QPointF(4, 0));
        QVERIFY(!parameters.closedPath);
        QVERIFY(createEnabled(&dialog));
    }

    // The document's only line holds the selected lamps, so the list of paths stays empty. The
    // dialog still opens, but explains why and refuses to hand back parameters.
    void withoutAPathTheArrayCannotBeMade()
    {
        const ProjectDocument document = documentOfLamps(3);
        PointArrayDialog dialog(document, idsUpTo(3), PointArrayKind::Path, nullptr, noWiring(), wiringTemplate());
        QCOMPARE(named<QComboBox>(&dialog, "ArrayPath")->count(), 0);
        QCOMPARE(summaryOf(&dialog), offerMissingText);
        QVERIFY(!createEnabled(&dialog));
        // parameters() has to refuse by itself as well, without relying on the disabled button.
        QCOMPARE(fixtures::refusalOf([&] { dialog.parameters(); }), offerMissingText);
    }

    void pathLineGoneAfterOpeningIsRefused()
    {
        ProjectDocument document = documentOfLamps(3);
        document.mutableGraphs().push_back(fixtures::line(6, 7, 500, "路径"));
        PointArrayDialog dialog(document, {1}, PointArrayKind::Path, nullptr, noWiring(), wiringTemplate());
        QVERIFY(createEnabled(&dialog));
        document.mutableGraphs().pop_back();
        QCOMPARE(fixtures::refusalOf([&] { dialog.parameters(); }), QStringLiteral("所选路径已不存在。"));
    }

    // Method 0 spreads a given number of items, method 1 keeps a given spacing. The field that
    // does not apply is disabled, so that only one of the two can be edited.
    void distributionSwitchesCountAndSpacing()
    {
        ProjectDocument document = documentOfLamps(3);
        document.mutableGraphs().push_back(fixtures::line(6, 7, 500, "路径"));
        PointArrayDialog dialog(document, {1}, PointArrayKind::Path, nullptr, noWiring(), wiringTemplate());
        auto* items = named<QSpinBox>(&dialog, "ArrayItems");
        auto* spacing = named<QDoubleSpinBox>(&dialog, "ArrayPathSpacing");
        QVERIFY(items->isEnabled());
        QVERIFY(!spacing->isEnabled());
        // A disabled spin box still takes a value from code.
        spacing->setValue(2);
        named<QComboBox>(&dialog, "ArrayPathMethod")->setCurrentIndex(1); // "定距"
        // The fields switch with the delayed refresh, so the first check polls; the second needs
        // no wait, as both change together.
        QTRY_VERIFY(!items->isEnabled());
        QVERIFY(spacing->isEnabled());
        QCOMPARE(dialog.parameters().pathMethod, 1);
        named<QComboBox>(&dialog, "ArrayPathMethod")->setCurrentIndex(0);
        QTRY_VERIFY(items->isEnabled());
        QVERIFY(!spacing->isEnabled());
    }

    void closedPathIsPreviewedClosed()
    {
        ProjectDocument document = documentOfLamps(3);
        document.mutableGraphs().push_back(fixtures::line(6, 4, 500, "路径"));
        PointArrayDialog dialog(document, {1}, PointArrayKind::Path, nullptr, noWiring(), wiringTemplate());
        // Open, the path has one point for each of the line's 4 lamps.
        QCOMPARE(dialog.preview()->path().size(), std::size_t(4));
        named<QCheckBox>(&dialog, "ArrayPathClosed")->setChecked(true);
        // Closing repeats the first point at the end, 4 + 1 = 5, so that the preview draws the
        // last side too.
        QTRY_COMPARE(dialog.preview()->path().size(), std::size_t(5));
        QCOMPARE(dialog.preview()->path().back(), dialog.preview()->path().front());
        QVERIFY(!dialog.preview()->showsCenter());
        QVERIFY(dialog.parameters().closedPath);
    }

    void curvePathIsFlattened()
    {
        // The line has both 4 lamps and a curve. The curve must win, since the lamps only give a
        // coarse polygon.
        ProjectDocument document = documentOfLamps(3);
        LightGraph curve = fixtures::line(6, 4, 500, "曲线");
        BezierPath path;
        path.nodes = {BezierNode{0, 50, 0, 50, 30, 0, 0}, BezierNode{90, 50, 60, 0, 90, 50, 0}};
        path.lampRadius = 0.5;
        curve.bezier = path;
        document.mutableGraphs().push_back(curve);
        PointArrayDialog dialog(document, {1}, PointArrayKind::Path, nullptr, noWiring(), wiringTemplate());
        const PointArrayParameters parameters = dialog.parameters();
        // The tolerance is 0.02 of the lamp radius, here 0.01. Both sides flatten the same curve
        // with it, so the points can be compared exactly.
        QCOMPARE(parameters.path, path.flatten(0.02 * 0.5));
        // More points than the line has lamps proves that the lamps were not used as the path.
        QVERIFY(parameters.path.size() > 4);
    }

    void polarPreviewShowsItsCentre()
    {
        const ProjectDocument document = documentOfLamps(3);
        PointArrayDialog dialog(document, idsUpTo(3), PointArrayKind::Polar, nullptr, noWiring(), wiringTemplate());
        QVERIFY(dialog.preview()->showsCenter());
        QCOMPARE(dialog.preview()->center(), QPointF(-12, 0));
        // 6 items of 3 lamps each, with the originals counted as one of the items.
        QCOMPARE(dialog.preview()->points().size(), std::size_t(18));
        const PointArrayParameters parameters = dialog.parameters();
        QCOMPARE(parameters.kind, PointArrayKind::Polar);
        QCOMPARE(parameters.fillAngle, 360.0);
        QCOMPARE(parameters.itemCount, 6);
    }

    // The id 99 belongs to no lamp. The dialog counts the lamps it finds rather than the ids it is
    // given, so this equals an empty selection.
    void withoutSelectedLampsNothingIsPreviewed()
    {
        const ProjectDocument document = documentOfLamps(3);
        PointArrayDialog dialog(document, {99}, PointArrayKind::Rectangular, nullptr, noWiring(), wiringTemplate());
        QCOMPARE(dialog.selectedLampCount(), std::size_t(0));
        QCOMPARE(summaryOf(&dialog), QStringLiteral("请先选择要阵列的节点。"));
        QVERIFY(!createEnabled(&dialog));
    }

    void previewPaintsPointsPathAndCentre_data()
    {
        QTest::addColumn<bool>("showCenter");
        QTest::newRow("with centre") << true;
        QTest::newRow("without centre") << false;
    }

    // Tests the preview widget alone, without a dialog. In the row without a centre the same
    // position is passed, so the scale stays the same and only the cross may differ.
    void previewPaintsPointsPathAndCentre()
    {
        QFETCH(bool, showCenter);
        PointArrayPreview preview;
        preview.resize(240, 240);
        // Each call renders the widget anew, which works without showing it, so a pixel always
        // reflects the latest setPreview() or clear().
        const auto pixel = [&](int x, int y) { return preview.grab().toImage().pixelColor(x, y).name(); };
        QCOMPARE(pixel(120, 120), QStringLiteral("#252d38"));
        // Points at x 0 and 200 and the centre at x 100 span the widget less 20 on each side.
        preview.setPreview({QPointF(0, 0), QPointF(200, 0)}, {QPointF(0, 0), QPointF(200, 0)}, QPointF(100, 0),
                           showCenter);
        // 240 - 2 × 20 = 200 pixels for 200 units give a scale of 1: x 0 lands on pixel 20 and x
        // 200 on pixel 220. All points have y 0, so they lie on the middle row, 120.
        QCOMPARE(pixel(20, 120), QStringLiteral("#91c9ed"));
        QCOMPARE(pixel(220, 120), QStringLiteral("#91c9ed"));
        QCOMPARE(pixel(5, 5), QStringLiteral("#252d38"));
        // The cross is antialiased: its pixels lean towards its warm colour.
        QCOMPARE(QColor(pixel(120, 125)).red() > 150, showCenter);
        preview.clear();
        QCOMPARE(pixel(20, 120), QStringLiteral("#252d38"));
    }

    void wiringPlanDecidesTheCreateButton()
    {
        // One controller of one port that holds 4 lamps: continuing it cannot take 9 more.
        ProjectDocument document = documentOfLamps(3);
        // The lamp limit of this controller is what must block the button: the 9 new lamps are
        // well within the project's own capacity.
        document.mutableControllers() = {fixtures::controller(1, 4)};
        PointArrayDialog dialog(document, idsUpTo(3), PointArrayKind::Rectangular, nullptr,
                                fixtures::optionsFor(CopiedWiringOptions::NextFreePort, 0, 0), wiringTemplate());
        QVERIFY(!createEnabled(&dialog));
        // Without wiring the same array is acceptable, which shows that the button needs both a
        // valid array and a wiring plan that fits.
        named<QCheckBox>(&dialog, "CopiedWiringEnabled")->setChecked(false); // refreshed at once
        QVERIFY(createEnabled(&dialog));
    }
};

// Supplies the program's main. The .moc include after it is needed because the Q_OBJECT class is
// defined in this source file and not in a header.
ORVANE_TEST_MAIN(TestPointArrayDialog)
#include "tst_pointarraydialog.moc"
