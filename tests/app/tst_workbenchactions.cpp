// The action dispatcher driven by action codes, checked through the work area's widgets by
// object name; warning boxes are answered from a timer and their texts recorded.
#include "support/GlDriverPin.h"
#include "tst_sharedwindow_support.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QAbstractButton>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTabWidget>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <memory>

using namespace orvane;
using testing::BoxAnswerer;

namespace {

// Sends numbered commands to work().execute and reads the outcome from the session's document,
// revision and undo stack, from the canvas and widgets, and from the boxes that BoxAnswerer
// records. One window serves the whole class: initTestCase opens it, init calls freshProject
// before a test function or data row, and cleanupTestCase closes it. Tests that need lamps call
// buildWiredProject first. Tests that count clicks or triggers call isolate before they attach a
// spy. A BoxAnswerer has to exist before a command that warns, since a modal box waits for an
// answer.
const QString notPorted = QStringLiteral("此功能尚未完成迁移。");
// Shown in the status line, without a box, when a command is refused because a peer's project is
// on display.
const QString peerText = QStringLiteral("正在接收对方作品；设计和动画由对方编辑。");

// One line of six lamps (persistent ids 1 to 6, 10 units apart, radius 2) wired in order to
// port 0 of controller "c1", whose port 1 stays empty.
std::optional<std::string> addWiredLine(ProjectDocument& document)
{
    // Has the form of an editDocument callback: it changes the document in place and returns an
    // empty optional when there is no error to report.
    LightGraph line;
    line.id = 1;
    line.name = "L1";
    line.layerId = "lamps-default";
    ControllerRecord controller;
    controller.key = "c1";
    controller.portCount = 2;
    // The routes are sized to match portCount, so that port 1 exists without lamps. The locateLamp
    // rows need that case apart from port 2, which does not exist.
    controller.portRoutes.resize(2);
    for (int i = 0; i < 6; ++i) {
        LightPoint point;
        // Ids start at 1 because the locateLamp rows use id 0 for "nothing selected". The lamp
        // with id i + 1 sits at x = 10 * i, so ids 1 to 6 span x 0 to 50.
        point.id = PointId(i + 1);
        point.lampId = PointId(i + 1);
        point.x = 10.0 * i;
        point.y = 5.0;
        point.radius = 2.0;
        line.points.push_back(point);
        controller.portRoutes[0].mutableIds().push_back(PointId(i + 1));
    }
    document.mutableGraphs().push_back(line);
    document.mutableControllers().push_back(controller);
    return std::nullopt;
}

} // namespace

// The helpers stand before the private slots section, so Qt Test does not run them as tests. They
// look widgets up afresh on a call instead of keeping pointers, as the window may be replaced
// between test functions.
class TestWorkbenchActions : public QObject, testing::SharedWorkbenchWindow {
    Q_OBJECT

    QTabWidget* inspector() { return named<QTabWidget>(QStringLiteral("WorkbenchInspector")); }
    // Accepts both layouts: the toolbar may be the page stack itself or may contain it. In the
    // second case the first stack found below it is returned.
    QStackedWidget* toolbarPages()
    {
        auto* toolbar = named<QWidget>(QStringLiteral("WorkbenchToolbar"));
        if (auto* stack = qobject_cast<QStackedWidget*>(toolbar))
            return stack;
        return toolbar->findChild<QStackedWidget*>();
    }
    // The sidebar's page stack: the one holding the inspector.
    QStackedWidget* sidebarPages()
    {
        // Climbs from the inspector's parent and returns the nearest stack around it. Searching
        // downwards would not do, because a QTabWidget holds a QStackedWidget of its own for its
        // pages.
        for (QWidget* parent = inspector()->parentWidget(); parent; parent = parent->parentWidget()) {
            if (auto* stack = qobject_cast<QStackedWidget*>(parent))
                return stack;
        }
        return nullptr;
    }

    // Adds the wired line through the session, not directly, so it counts as an ordinary edit with
    // its own undo step. undoAndRedoRunThroughTheSession depends on that.
    void buildWiredProject()
    {
        QString error;
        QVERIFY2(session().editDocument(QStringLiteral("line"), addWiredLine, &error), qPrintable(error));
    }

    // Keeps the button from reaching the main window, so that only the dispatcher's click counts;
    // the next test function gets a window whose buttons are all connected.
    void isolate(QObject* object)
    {
        // With three null arguments this cuts all connections from the object's signals, spies
        // included. A QSignalSpy therefore has to be created after this call, or it would count
        // nothing.
        QObject::disconnect(object, nullptr, nullptr, nullptr);
        windowChanged();
    }

private Q_SLOTS:
    void initTestCase() { openSharedWindow(); }
    void init() { freshProject(); }
    void cleanupTestCase() { closeWindow(); }

    void peerProjectRefusesAllButSaveAndModes()
    {
        auto* save = named<QAction>(QStringLiteral("actionSave"));
        isolate(save);
        QSignalSpy saves(save, &QAction::triggered);
        buildWiredProject();
        // The session's own document serves as the peer's project, so the six lamps are still
        // there and can be counted after the refused commands.
        session().adoptRemoteProject(session().document());
        QVERIFY(session().isShowingPeerProject());
        // Taken after the adoption, so that a later difference could come from the commands alone.
        const std::uint64_t revision = session().revision();

        BoxAnswerer boxes;
        // One command each of editing, tool choice and family change. Without a peer project,
        // Delete with no selection would open a warning box, so the empty box list below shows
        // that the refusal comes before the command's own checks.
        work().execute(ActionCode::Delete);
        work().execute(ActionCode::Select);
        work().execute(ActionCode::CalibrationFamily);
        QCOMPARE(statusText(), peerText);
        QCOMPARE(work().currentFamily(), 0);
        QVERIFY(boxes.texts().isEmpty());
        QCOMPARE(session().revision(), revision);
        QCOMPARE(session().document().graphs->front().points.size(), std::size_t(6));

        // Saving and changing the mode remain possible for a peer's project: the save action fires
        // once and the animation mode gives workspace mode 1.
        work().execute(ActionCode::Save);
        QCOMPARE(saves.count(), 1);
        work().execute(ActionCode::AnimationMode);
        QCOMPARE(work().workspaceMode(), 1);
        QVERIFY(boxes.texts().isEmpty());
    }

    void stopClicksOnlyARunningPlayer_data()
    {
        QTest::addColumn<bool>("playing");
        QTest::newRow("stopped") << false;
        QTest::newRow("playing") << true;
    }

    void stopClicksOnlyARunningPlayer()
    {
        QFETCH(bool, playing);
        auto* play = named<QPushButton>(QStringLiteral("playPauseButton"));
        isolate(play);
        // click() does nothing on a disabled button, so without this line the count could be 0 for
        // the wrong reason.
        play->setEnabled(true);
        play->setChecked(playing);
        QSignalSpy clicks(play, &QAbstractButton::clicked);
        work().execute(ActionCode::Stop);
        // The button toggles between play and pause, so a click on a stopped player would start
        // it. When playing, the one click also unchecks the button; when stopped, it was unchecked
        // from the start. Both rows end unchecked.
        QCOMPARE(clicks.count(), playing ? 1 : 0);
        QVERIFY(!play->isChecked());
    }

    // Pairs the raw code numbers with the object names of the buttons, so a renumbered code or a
    // renamed button fails in its own row.
    void timelineCodesClickTheirFormButtons_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("button");
        QTest::newRow("43 play") << 43 << "playPauseButton";
        QTest::newRow("45 previous") << 45 << "previousFrameButton";
        QTest::newRow("46 next") << 46 << "nextFrameButton";
        QTest::newRow("47 add effect") << 47 << "addEffectButton";
        QTest::newRow("48 remove effect") << 48 << "removeEffectButton";
        QTest::newRow("52 delete frames") << 52 << "deleteFramesButton";
        QTest::newRow("53 duplicate frames") << 53 << "duplicateFramesButton";
        QTest::newRow("55 first") << 55 << "firstFrameButton";
        QTest::newRow("56 last") << 56 << "lastFrameButton";
    }

    void timelineCodesClickTheirFormButtons()
    {
        QFETCH(int, code);
        QFETCH(QString, button);
        auto* target = named<QPushButton>(button);
        isolate(target);
        // Enabled by hand because the fresh project need not offer the command, and a disabled
        // button would swallow the click.
        target->setEnabled(true);
        QSignalSpy clicks(target, &QAbstractButton::clicked);
        work().execute(ActionCode(code));
        QCOMPARE(clicks.count(), 1);
    }

    void projectCodesTriggerFormActions_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("action");
        QTest::newRow("1 open") << 1 << "actionOpen";
        QTest::newRow("2 save") << 2 << "actionSave";
        QTest::newRow("3 import DXF") << 3 << "actionImportDxf";
        QTest::newRow("6 new") << 6 << "actionNew";
    }

    // With the connections cut, the trigger has no handler to run, so no file dialog opens and the
    // project stays as it is while the spy counts.
    void projectCodesTriggerFormActions()
    {
        QFETCH(int, code);
        QFETCH(QString, action);
        auto* target = named<QAction>(action);
        isolate(target);
        QSignalSpy runs(target, &QAction::triggered);
        work().execute(ActionCode(code));
        QCOMPARE(runs.count(), 1);
    }

    void generationCodesTriggerTheMenuActions_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("action");
        // The column holds plain integers, so the enumerators are turned into numbers here and
        // cast back to ActionCode in the test.
        QTest::newRow("40 video capture") << codeNumber(ActionCode::VideoCapture) << "actionGenerateMedia";
        QTest::newRow("41 text") << codeNumber(ActionCode::TextPattern) << "actionGenerateText";
        QTest::newRow("42 effects") << codeNumber(ActionCode::DirectionalEffect) << "actionGenerateDirectional";
        QTest::newRow("60 protocol files") << codeNumber(ActionCode::ExportControllerFiles) << "actionExportController";
    }

    // The generation and output codes run the window's menu actions of the same commands.
    void generationCodesTriggerTheMenuActions()
    {
        QFETCH(int, code);
        QFETCH(QString, action);
        auto* target = window->findChild<QAction*>(action);
        QVERIFY(target);
        isolate(target); // only the trigger counts, not the dialog behind it
        QSignalSpy runs(target, &QAction::triggered);
        BoxAnswerer boxes;
        work().execute(ActionCode(code));
        QCOMPARE(runs.count(), 1);
        // An empty list shows that the code reached its menu action and did not end in the "not
        // migrated" warning that warningsOfCodes expects for unlisted codes.
        QVERIFY(boxes.texts().isEmpty());
    }

    void locateLamp_data()
    {
        QTest::addColumn<QString>("controller");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("warning");
        QTest::addColumn<PointId>("selected");
        const QString mustStartAtOne = QStringLiteral("灯序须从 1 开始，且不能超出当前端口范围。");
        const QString outside = QStringLiteral("灯序超出当前端口范围。");
        // Positions are counted from 1 along the port's route. Port 0 is wired 1 to 6 in order, so
        // typing 3 selects the lamp with id 3.
        QTest::newRow("third lamp") << "c1" << 0 << "3" << QString() << PointId(3);
        QTest::newRow("last lamp, blanks") << "c1" << 0 << " 6 " << QString() << PointId(6);
        QTest::newRow("zero") << "c1" << 0 << "0" << mustStartAtOne << PointId(0);
        QTest::newRow("negative") << "c1" << 0 << "-2" << mustStartAtOne << PointId(0);
        QTest::newRow("no number") << "c1" << 0 << "abc" << mustStartAtOne << PointId(0);
        // An empty or unknown controller key gives the same text as a bad number, even though the
        // typed 1 is valid. A known controller with a missing port gives the other text.
        QTest::newRow("no controller chosen") << "" << 0 << "1" << mustStartAtOne << PointId(0);
        QTest::newRow("unknown controller") << "gone" << 0 << "1" << mustStartAtOne << PointId(0);
        QTest::newRow("beyond the port") << "c1" << 0 << "7" << outside << PointId(0);
        // Port 1 has no lamps, so even position 1 is out of range, just as 7 is on port 0 with its
        // six lamps.
        QTest::newRow("empty port") << "c1" << 1 << "1" << outside << PointId(0);
        QTest::newRow("missing port") << "c1" << 2 << "1" << outside << PointId(0);
    }

    void locateLamp()
    {
        QFETCH(QString, controller);
        QFETCH(int, port);
        QFETCH(QString, typed);
        QFETCH(QString, warning);
        QFETCH(PointId, selected);
        buildWiredProject();
        work().setCurrentController(controller, port);
        named<QLineEdit>(QStringLiteral("WorkbenchLampSequence"))->setText(typed);
        const std::uint64_t revision = session().revision();

        BoxAnswerer boxes;
        work().execute(ActionCode::LocateLamp);
        // Exactly one box for a bad input and none for a good one; a second box would fail the
        // comparison as well.
        QCOMPARE(boxes.texts(), warning.isEmpty() ? QStringList() : QStringList{warning});
        if (selected)
            QCOMPARE(canvas()->selectedIds(), std::vector<PointId>{selected});
        else
            QVERIFY(canvas()->selectedIds().empty());
        // Locating a lamp changes the selection and not the document, so the revision stays the
        // same in the good rows too.
        QCOMPARE(session().revision(), revision);
    }

    void samplingFieldsAreParsedInOrder_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("badField");
        QTest::addColumn<QString>("badText");
        // The field number is the suffix of the ViewSamplingEdits object name: 0 left, 1 top, 2
        // width, 3 height, 4 grid step, 5 and 6 grid origin x and y.
        QTest::newRow("50 left") << 50 << 0 << "x";
        QTest::newRow("50 origin y") << 50 << 6 << "";
        QTest::newRow("51 height still parsed") << 51 << 3 << "1.2.3";
        // From here on the texts are readable numbers that are out of range: a width has to be
        // above zero, 1e-7 is positive but too small for a grid step, and "inf" has to be refused
        // because number parsing accepts it.
        QTest::newRow("50 zero width") << 50 << 2 << "0";
        QTest::newRow("50 grid step too small") << 50 << 4 << "1e-7";
        QTest::newRow("50 infinite top") << 50 << 1 << "inf";
    }

    void samplingFieldsAreParsedInOrder()
    {
        QFETCH(int, code);
        QFETCH(int, badField);
        QFETCH(QString, badText);
        buildWiredProject();
        auto* edit = named<QLineEdit>(QStringLiteral("ViewSamplingEdits%1").arg(badField));
        // The window serves the next cases: they find the field as it was.
        const auto restore = qScopeGuard([edit, text = edit->text()] { edit->setText(text); });
        edit->setText(badText);
        const std::uint64_t revision = session().revision();
        BoxAnswerer boxes;
        work().execute(ActionCode(code));
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("采样参数无效。")});
        QCOMPARE(boxes.titles(), QStringList{QStringLiteral("Orvane")});
        QCOMPARE(statusText(), QStringLiteral("采样参数无效。"));
        // The input is refused before the document is touched, so no edit is recorded.
        QCOMPARE(session().revision(), revision);
    }

    void fitToLampsWithoutLamps()
    {
        // Compared again after the command: a refused fit must neither add an undo step nor enable
        // the sampling profile.
        const std::size_t undoDepth = session().undoStack().size();
        BoxAnswerer boxes;
        work().execute(ActionCode::FitMappingToLamps);
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("工程没有灯。")});
        QCOMPARE(session().undoStack().size(), undoDepth);
        QVERIFY(!session().document().samplingProfile.enabled);
    }

    void fitToLampsUsesTheBoundsOnly()
    {
        buildWiredProject();
        named<QComboBox>(QStringLiteral("ViewSamplingMode"))->setCurrentIndex(1);
        // The first four values differ from the lamp bounds on purpose and have to be replaced by
        // them. The last three, grid step 5 and origin 6 and 7, have to be taken over as typed.
        const QStringList typed{"1", "2", "3", "4", "5", "6", "7"};
        for (int i = 0; i < typed.size(); ++i)
            named<QLineEdit>(QStringLiteral("ViewSamplingEdits%1").arg(i))->setText(typed[i]);
        work().execute(ActionCode::FitMappingToLamps);
        const SamplingProfile& profile = session().document().samplingProfile;
        QVERIFY(profile.enabled);
        QVERIFY(profile.gridCenter);
        // Lamps at x 0..50, y 5, radius 2.
        QCOMPARE(profile.left, -2.0);
        // The bounds include the lamp radius. Top is 5 - 2 = 3 and height is 2 * 2 = 4; left is 0
        // - 2 = -2 and width is 52 - (-2) = 54.
        QCOMPARE(profile.top, 3.0);
        QCOMPARE(profile.width, 54.0);
        QCOMPARE(profile.height, 4.0);
        QCOMPARE(profile.gridStep, 5.0);
        QCOMPARE(profile.gridOriginX, 6.0);
        QCOMPARE(profile.gridOriginY, 7.0);
        // The dispatcher writes nothing back; the fields show the stored profile because the
        // panels follow every edit of an enabled profile.
        QCOMPARE(named<QLineEdit>(QStringLiteral("ViewSamplingEdits0"))->text(), QStringLiteral("-2"));
        QCOMPARE(named<QLineEdit>(QStringLiteral("ViewSamplingEdits4"))->text(), QStringLiteral("5"));
        // Fitting is stored under the same undo label as saving the mapping.
        QCOMPARE(session().undoStack().back().label, QStringLiteral("保存映射"));
    }

    void saveMappingDropsATemplateMapping()
    {
        buildWiredProject();
        QString error;
        // Puts a template mapping into the enabled profile first, so that the save below has one
        // to drop.
        const bool stored = session().editDocument(
            QStringLiteral("template"),
            [](ProjectDocument& document) -> std::optional<std::string> {
                auto mapping = std::make_shared<TemplateMapping>();
                mapping->pixelWidth = 100;
                mapping->pixelHeight = 100;
                mapping->positions.push_back({1, 0.0, 5.0, 10.0, 10.0});
                document.samplingProfile.enabled = true;
                document.samplingProfile.templateMapping = mapping;
                return std::nullopt;
            },
            &error);
        QVERIFY2(stored, qPrintable(error));
        // Makes sure the mapping was really stored; without this, finding none after the save
        // would prove nothing.
        QVERIFY(session().document().samplingProfile.templateMapping);

        // Entry 0 of the combo box samples at the lamp centres and gives gridCenter false; entry
        // 1, used in the fit test, gives true.
        named<QComboBox>(QStringLiteral("ViewSamplingMode"))->setCurrentIndex(0);
        // Left and top may be negative, unlike the width, for which samplingFieldsAreParsedInOrder
        // shows that even zero is refused.
        const QStringList typed{"-10", "-20", "300", "200", "12.5", "1", "2"};
        for (int i = 0; i < typed.size(); ++i)
            named<QLineEdit>(QStringLiteral("ViewSamplingEdits%1").arg(i))->setText(typed[i]);
        BoxAnswerer boxes;
        work().execute(ActionCode::SaveMapping);
        QVERIFY(boxes.texts().isEmpty());
        const SamplingProfile& profile = session().document().samplingProfile;
        QVERIFY(!profile.templateMapping);
        QVERIFY(profile.enabled);
        QVERIFY(!profile.gridCenter);
        QCOMPARE(profile.left, -10.0);
        QCOMPARE(profile.top, -20.0);
        QCOMPARE(profile.width, 300.0);
        QCOMPARE(profile.height, 200.0);
        QCOMPARE(profile.gridStep, 12.5);
        QCOMPARE(profile.gridOriginX, 1.0);
        QCOMPARE(profile.gridOriginY, 2.0);
    }

    // The label is chosen when the undo entry is made. The same command is run once in each
    // language, and the newest entry is read after each run.
    void undoLabelFollowsTheLanguageOfTheMoment()
    {
        buildWiredProject();
        work().setInterfaceLanguage(true);
        work().execute(ActionCode::SaveMapping);
        QCOMPARE(session().undoStack().back().label, QStringLiteral("Save mapping"));
        work().setInterfaceLanguage(false);
        work().execute(ActionCode::SaveMapping);
        QCOMPARE(session().undoStack().back().label, QStringLiteral("保存映射"));
    }

    void warningsOfCodes_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("warning");
        QTest::newRow("7 unlisted") << 7 << notPorted;
        QTest::newRow("25 unlisted") << 25 << notPorted;
        QTest::newRow("149 multi-track") << 149 << notPorted;
        // Zero, 183 and -4 are cast to ActionCode although they name no usable command, so the
        // dispatcher has to answer such values with the warning too.
        QTest::newRow("0 no action") << 0 << notPorted;
        QTest::newRow("183 beyond the table") << 183 << notPorted;
        QTest::newRow("-4") << -4 << notPorted;
        // The last three rows depend on the fresh project made by init: no lamp is selected and
        // there is nothing to undo or redo.
        QTest::newRow("17 delete without a selection") << 17 << QStringLiteral("请先选择灯点。");
        QTest::newRow("4 nothing to undo") << 4 << QStringLiteral("没有可撤销的操作。");
        QTest::newRow("5 nothing to redo") << 5 << QStringLiteral("没有可重做的操作。");
    }

    void warningsOfCodes()
    {
        QFETCH(int, code);
        QFETCH(QString, warning);
        BoxAnswerer boxes;
        work().execute(ActionCode(code));
        QCOMPARE(boxes.texts(), QStringList{warning});
        QCOMPARE(boxes.titles(), QStringList{QStringLiteral("Orvane")});
        // The same text goes to both the box and the status line, so both are compared.
        QCOMPARE(statusText(), warning);
    }

    void warningIsShownInTheCurrentLanguage()
    {
        work().setInterfaceLanguage(true);
        BoxAnswerer boxes;
        work().execute(ActionCode(7));
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("This feature has not been migrated yet.")});
        QCOMPARE(statusText(), QStringLiteral("This feature has not been migrated yet."));
        // No command runs after this switch, so the status line has to translate the text it
        // already shows. The box is closed by then and keeps the English text it was recorded
        // with.
        work().setInterfaceLanguage(false);
        QCOMPARE(statusText(), notPorted); // bound to the source text
    }

    void exportVideoReportsTheEncoderProbe()
    {
        BoxAnswerer boxes;
        work().execute(ActionCode::ExportVideo); // a project without effects gets no dialog
        // Whether an encoder is available depends on the machine, so the expected text is worked
        // out at run time. An encoder error takes precedence over the warning about the empty
        // project.
        const QString expected = work().encoderError().isEmpty()
                                     ? QStringLiteral("工程没有花样，请先采集或生成动画帧。")
                                     : work().encoderError();
        QCOMPARE(boxes.texts(), QStringList{expected});
    }

    void undoAndRedoRunThroughTheSession()
    {
        buildWiredProject();
        BoxAnswerer boxes;
        work().execute(ActionCode::Undo);
        // The whole line was added in one edit, so a single undo empties the graph list and a
        // single redo brings the line back.
        QVERIFY(session().document().graphs->empty());
        work().execute(ActionCode::Redo);
        QCOMPARE(session().document().graphs->size(), std::size_t(1));
        QVERIFY(boxes.texts().isEmpty());
    }

    void familyTabs_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("tab");
        QTest::newRow("130 leaves the inspector") << 130 << 3;
        QTest::newRow("131 leaves the inspector") << 131 << 3;
        QTest::newRow("132 leaves the inspector") << 132 << 3;
        QTest::newRow("133 sampling") << 133 << 2;
        QTest::newRow("134 controller") << 134 << 1;
        QTest::newRow("135 layers") << 135 << 5;
    }

    void familyTabs()
    {
        QFETCH(int, code);
        QFETCH(int, tab);
        // Starts on tab 3, which no row expects to be switched to. Where 3 is expected afterwards,
        // the command left the inspector alone.
        inspector()->setCurrentIndex(3);
        work().execute(ActionCode(code));
        // Families are numbered from 0 and their codes from 130, so code 133 gives family 3 and
        // toolbar page 3.
        QCOMPARE(work().currentFamily(), code - 130);
        QCOMPARE(toolbarPages()->currentIndex(), code - 130);
        QCOMPARE(inspector()->currentIndex(), tab);
        // Goes through all six buttons, because the previously checked one has to be released as
        // well.
        for (int family = 130; family <= 135; ++family) {
            auto* button = named<QToolButton>(QStringLiteral("WorkbenchAction%1").arg(family));
            QCOMPARE(button->isChecked(), family == code);
        }
    }

    void sidebarAndInspectorCodes_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("warning");
        // Codes 120 to 123 open the inspector tab with the number code - 120. A tab of 4 in the
        // later rows is the starting tab, left as it was.
        QTest::newRow("120") << 120 << 1 << 0 << QString();
        QTest::newRow("121") << 121 << 1 << 1 << QString();
        QTest::newRow("122") << 122 << 1 << 2 << QString();
        QTest::newRow("123") << 123 << 1 << 3 << QString();
        QTest::newRow("124 explorer") << 124 << 0 << 4 << QString();
        QTest::newRow("125 properties") << 125 << 1 << 4 << QString();
        QTest::newRow("61 check project") << 61 << 1 << 4 << QString();
        // The two drawing tools bring up the inspector's first tab, so the sidebar page changes
        // from 0 to 1 and the tab from 4 to 0.
        QTest::newRow("111 line") << 111 << 1 << 0 << QString();
        QTest::newRow("115 Bezier") << 115 << 1 << 0 << QString();
    }

    void sidebarAndInspectorCodes()
    {
        QFETCH(int, code);
        QFETCH(int, page);
        QFETCH(int, tab);
        QFETCH(QString, warning);
        sidebarPages()->setCurrentIndex(0);
        inspector()->setCurrentIndex(4);
        BoxAnswerer boxes;
        work().execute(ActionCode(code));
        QCOMPARE(sidebarPages()->currentIndex(), page);
        QCOMPARE(inspector()->currentIndex(), tab);
        QCOMPARE(boxes.texts(), warning.isEmpty() ? QStringList() : QStringList{warning});
    }

    // A shape tool button arms drawing and is the one checked tool.
    void shapeToolButtonArmsDrawing()
    {
        auto* line = named<QToolButton>(QStringLiteral("WorkbenchAction111"));
        QVERIFY(line->isCheckable());
        BoxAnswerer boxes;
        // Clicks the real button with its connections in place, so this also covers the way from
        // the button to the dispatcher, which the tests with isolate leave out.
        line->click();
        QVERIFY(boxes.texts().isEmpty());
        QVERIFY(line->isChecked());
        QCOMPARE(work().activeTool(), 111);
        QVERIFY(work().drawingToolActive());
        QVERIFY(canvas()->drawingInput());
        // Several buttons share the name WorkbenchAction10, so all of them are looked up and none
        // may stay checked beside the line tool.
        for (QToolButton* select : window->findChildren<QToolButton*>(QStringLiteral("WorkbenchAction10")))
            QVERIFY(!select->isChecked());
    }

    void arrayPopupEntriesNeedASelection()
    {
        auto* popup = named<QMenu>(QStringLiteral("WorkbenchArrayPopup"));
        QVERIFY(popup);
        QCOMPARE(popup->actions().size(), 3);
        for (QAction* action : popup->actions()) {
            // A new recorder for each entry, so the list compared below holds that entry's box
            // alone.
            BoxAnswerer boxes;
            action->trigger();
            QCOMPARE(boxes.texts(), QStringList{QStringLiteral("请先选择要阵列的灯点。")});
        }
    }

    void layerManagerShowsFamilyFive()
    {
        // Starts on the explorer page, so that the change to page 1 can be seen. Unlike the family
        // code 135 in familyTabs, this test also checks the sidebar page.
        sidebarPages()->setCurrentIndex(0);
        work().execute(ActionCode::LayerManager);
        QCOMPARE(work().currentFamily(), 5);
        QCOMPARE(toolbarPages()->currentIndex(), 5);
        QCOMPARE(sidebarPages()->currentIndex(), 1);
        QCOMPARE(inspector()->currentIndex(), 5);
        QVERIFY(named<QToolButton>(QStringLiteral("WorkbenchAction135"))->isChecked());
    }

    void selectToolEndsDrawing()
    {
        // Sets up the opposite of what the select command has to leave behind: drawing input on,
        // another canvas tool, a draft path and unchecked select buttons.
        canvas()->setDrawingInput(true);
        canvas()->setTool(LightCanvasWidget::Tool::Pan);
        canvas()->setDraftPathNodes({QPointF(0, 0), QPointF(10, 10)});
        const QList<QToolButton*> selectButtons =
            window->findChildren<QToolButton*>(QStringLiteral("WorkbenchAction10"));
        // At least two buttons carry this name. A smaller number would mean that the checks below
        // no longer cover all places where the tool is offered.
        QVERIFY(selectButtons.size() >= 2);
        for (QToolButton* button : selectButtons)
            button->setChecked(false);
        work().execute(ActionCode::Select);
        QCOMPARE(work().activeTool(), 10);
        QVERIFY(!work().drawingToolActive());
        // -1 means that no curve line is being edited.
        QCOMPARE(work().editedCurveLineId(), -1);
        QVERIFY(!canvas()->drawingInput());
        QCOMPARE(canvas()->tool(), LightCanvasWidget::Tool::Select);
        for (QToolButton* button : selectButtons)
            QVERIFY(button->isChecked());
        QVERIFY(!named<QToolButton>(QStringLiteral("WorkbenchAction11"))->isChecked());
    }

    void modesAndFitRunWithoutWarnings()
    {
        BoxAnswerer boxes;
        work().execute(ActionCode::CompositeMode);
        QCOMPARE(work().workspaceMode(), 2);
        // Brings the checked states up to date before they are read.
        work().syncToolButtons();
        // Codes 100 to 102 are the buttons of the three modes. Composite mode is workspace mode 2,
        // so 102 has to be checked and the other two not.
        for (int code = 100; code <= 102; ++code)
            QCOMPARE(named<QToolButton>(QStringLiteral("WorkbenchAction%1").arg(code))->isChecked(), code == 102);
        work().execute(ActionCode::DesignMode);
        QCOMPARE(work().workspaceMode(), 0);
        work().execute(ActionCode::FitToCanvas);
        QVERIFY(boxes.texts().isEmpty());
    }

    void currentControllerIndexFollowsTheKey()
    {
        // -1 stands for "no controller", here because the fresh project has none selected.
        QCOMPARE(work().currentControllerIndex(), -1);
        buildWiredProject();
        work().setCurrentController(QStringLiteral("c1"), 0);
        QCOMPARE(work().currentControllerIndex(), 0);
        // An unknown key replaces the current one and gives -1; the index does not stay on "c1".
        work().setCurrentController(QStringLiteral("c2"), 0);
        QCOMPARE(work().currentControllerIndex(), -1);
    }
};

ORVANE_TEST_MAIN(TestWorkbenchActions)
#include "tst_workbenchactions.moc"
