// Workspace modes over the real main window: what each mode shows and enables, clamping,
// playback across switches, the frame preview on entering composite mode, the drawing reset on
// every switch, and the texts the language switch renders itself.
#include "app/MainWindow.h"
#include "app/canvas/CanvasScene.h"
#include "app/canvas/LightCanvasWidget.h"
#include "app/workbench/Workbench.h"
#include "support/GlDriverPin.h"
#include "support/WorkbenchWindowFixture.h"
#include "tst_canvasfixtures.h"
#include "animation/AnimationEditorWidget.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QSplitter>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <memory>

using namespace orvane;

namespace {

// The whole placeholder is compared, so the full-width separators count as much as the command
// names.
const QString drawingHint = QStringLiteral("L、C、PL、COPY x y、AR、ARRAYPATH、ARRAYPOLAR");
const QString frameHint = QStringLiteral("DEL 全部帧、del x1 x2、copy x1 x2、paste x（帧从0编号）");
const QString englishFrameHint = QStringLiteral("DEL all frames, del x1 x2, copy x1 x2, paste x (frames start at 0)");

// One row of 4 lamps, effect "Wave" with `frames` frames, then an empty effect.
void buildProject(ProjectSession& session, int frames)
{
    // Receives the reason when a session call fails; the checks below print it with the failure.
    QString error;
    const bool edited = session.editDocument(
        QStringLiteral("line"),
        [](ProjectDocument& document) -> std::optional<std::string> {
            // The lamp count of 4 matters to the tests: frameColoursOnlyInComposite expects one
            // colour for each lamp of this row.
            document.mutableGraphs().push_back(canvastest::line(1, 4, 0, 0, 10, 0, "lamps-default", {}, 2));
            // An empty optional means the edit succeeded; a string here would be the error that
            // makes the edit fail.
            return std::nullopt;
        },
        &error);
    // By default a failed check returns from this helper alone, so the calling test runs on after
    // the failure is recorded.
    QVERIFY2(edited, qPrintable(error));
    QVERIFY2(session.addEffect(QStringLiteral("Wave"), &error), qPrintable(error));
    // With `frames` at 0 the loop is skipped and "Wave" stays without frames, which
    // canvasDraftsGoWithTheSwitch uses.
    for (int i = 0; i < frames; ++i)
        QVERIFY2(session.captureFrame(0, 40, &error), qPrintable(error));
    // Added after the captures, so that the frames go to "Wave" at index 0 and "Empty" at index 1
    // has none.
    QVERIFY2(session.addEffect(QStringLiteral("Empty"), &error), qPrintable(error));
}

} // namespace

// Each test gets a window of its own: init() builds it and cleanup() destroys it, so no mode, tool
// or language carries over. The accessors look their widget up on every call and hand out pointers
// that the window owns; none may be kept past cleanup().
class TestWorkspaceModes : public QObject {
    Q_OBJECT
    std::unique_ptr<MainWindow> window;

    Workbench* work() { return window->workArea(); }
    template<typename T>
    T* find(const QString& name)
    {
        // Searches the whole widget tree below the window. A miss is logged by name, and the null
        // goes on to the caller, which has to check it where it can occur.
        T* object = window->findChild<T*>(name);
        if (!object)
            qWarning("missing object %s", qPrintable(name));
        return object;
    }
    QWidget* widget(const char* name) { return find<QWidget>(QLatin1String(name)); }
    // The unnamed rows and stacks, found through named neighbours.
    QWidget* familyTabs() { return widget("WorkbenchAction130")->parentWidget(); }
    // The bar has no name of its own; it is the direct parent of the command input, so wrapping
    // the input in another widget would change what the tests look at.
    QWidget* commandBar() { return commandInput()->parentWidget(); }
    QStackedWidget* toolbarPages()
    {
        // Direct children only: a recursive search could return a stack nested inside one of the
        // pages.
        return widget("WorkbenchToolbar")->findChild<QStackedWidget*>(QString(), Qt::FindDirectChildrenOnly);
    }
    QStackedWidget* sidebarStack()
    {
        // Limited to direct children for the same reason as the toolbar pages.
        return widget("WorkbenchSidebar")->findChild<QStackedWidget*>(QString(), Qt::FindDirectChildrenOnly);
    }
    QTabWidget* inspector() { return find<QTabWidget>(QStringLiteral("WorkbenchInspector")); }
    QPushButton* playButton() { return find<QPushButton>(QStringLiteral("playPauseButton")); }
    QLineEdit* commandInput() { return find<QLineEdit>(QStringLiteral("WorkbenchCommandInput")); }
    // Found by type, which relies on the main window holding a single canvas of this class.
    LightCanvasWidget* canvas() { return window->findChild<LightCanvasWidget*>(); }

private Q_SLOTS:
    // Test mode moves the standard paths to separate test locations, so the tests neither read nor
    // change the settings of the person running them.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // The expected texts below are Chinese, so the window has to start in that language whatever
    // the system's is.
    void init() { window = testing::chineseMainWindow(); }

    // Destroys the window before the next init(), so two main windows do not exist side by side.
    void cleanup() { window.reset(); }

    void modeTable_data()
    {
        // `requested` goes into setWorkspaceMode, while `mode` is the value expected back after
        // clamping to 0..2. The remaining columns follow from the clamped mode.
        QTest::addColumn<int>("requested");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("toolbarPage");
        QTest::addColumn<int>("sidebarPage");
        QTest::addColumn<int>("inspectorTab");
        QTest::addColumn<int>("displayMode");
        QTest::addColumn<QString>("placeholder");
        // Toolbar page 0 holds because a new window starts with family 0;
        // designShowsTheCurrentFamily covers another family.
        QTest::newRow("design") << 0 << 0 << 0 << 1 << 0 << CanvasDisplayMode::Design << drawingHint;
        // Animation has a toolbar page of its own, 6, although the toolbar is hidden in that mode;
        // the placeholder stays the drawing one.
        QTest::newRow("animation") << 1 << 1 << 6 << 1 << 4 << CanvasDisplayMode::Design << drawingHint;
        QTest::newRow("composite") << 2 << 2 << 7 << 0 << 2 << CanvasDisplayMode::Composite << frameHint;
        // Above the range: 5 is clamped to 2, so every other column equals the composite row.
        QTest::newRow("5 counts as composite") << 5 << 2 << 7 << 0 << 2 << CanvasDisplayMode::Composite << frameHint;
        // Below the range: -3 is clamped to 0, so every other column equals the design row.
        QTest::newRow("-3 counts as design") << -3 << 0 << 0 << 1 << 0 << CanvasDisplayMode::Design << drawingHint;
    }

    void modeTable()
    {
        QFETCH(int, requested);
        QFETCH(int, mode);
        // Start from another mode so that every element has to change.
        work()->setWorkspaceMode(mode == 2 ? 1 : 2);
        // For the row with 5, `mode` is 2, so the window first goes to 1 and this call has to land
        // on 2. For -3 it starts from 2 and lands on 0.
        work()->setWorkspaceMode(requested);
        QCOMPARE(work()->workspaceMode(), mode);

        // Taken from the clamped mode, so the out-of-range rows are held to the same table as the
        // regular ones.
        const bool design = mode == 0, animation = mode == 1, composite = mode == 2;
        // One entry for each element whose visibility depends on the mode; `name` becomes the
        // failure message, as the loop would otherwise not tell which element failed.
        const struct {
            const char* name;
            QWidget* element;
            bool shown;
        } visibility[] = {
            {"family tabs", familyTabs(), design},
            {"splitter", widget("WorkbenchSplit"), !animation},
            {"toolbar", widget("WorkbenchToolbar"), !animation},
            {"command bar", commandBar(), !animation},
            {"timeline", widget("WorkbenchTimeline"), composite},
            {"capture bar", widget("CompositeCaptureBar"), composite},
            {"project tree", widget("WorkbenchControllerTree"), !composite},
            {"effect tree", widget("WorkbenchEffectTree"), composite},
            {"add effect", widget("addEffectButton"), composite},
            {"remove effect", widget("removeEffectButton"), composite},
        };
        for (const auto& entry : visibility) {
            // The lookups can return null, so this has to come before the element is used in the
            // next check.
            QVERIFY2(entry.element, entry.name);
            // isHidden() reads the widget's own flag and works while the window is not on screen,
            // where isVisible() would be false for all of them. The two flags must differ: hidden
            // true goes with shown false.
            QVERIFY2(entry.element->isHidden() != entry.shown, entry.name);
        }
        // The animation editor exists once its workspace was shown (the first switch here, or the
        // one before it); it is hidden in the other workspaces.
        auto* editor = window->findChild<AnimationEditorWidget*>();
        // The design rows arrive from mode 2 and never pass through 1, so no editor may exist. The
        // composite rows come from 1, and the animation row ends there.
        QCOMPARE(editor != nullptr, mode != 0);
        if (editor)
            QCOMPARE(editor->isHidden(), !animation);

        QTEST(toolbarPages()->currentIndex(), "toolbarPage");
        QTEST(sidebarStack()->currentIndex(), "sidebarPage");
        QTEST(inspector()->currentIndex(), "inspectorTab");
        // Tabs 0 and 1 can be used in design only; in the other modes they are disabled, not
        // removed, so the tab indexes in the table stay valid.
        QCOMPARE(inspector()->isTabEnabled(0), design);
        QCOMPARE(inspector()->isTabEnabled(1), design);
        QTEST(canvas()->displayMode(), "displayMode");
        QTEST(commandInput()->placeholderText(), "placeholder");
    }

    void designShowsTheCurrentFamily()
    {
        // Picks a family other than the initial one, since page 0 after the return could also be a
        // plain reset.
        work()->execute(ActionCode::CalibrationFamily);
        work()->setWorkspaceMode(1);
        QStackedWidget* pages = toolbarPages();
        QCOMPARE(pages->currentIndex(), 6);
        work()->setWorkspaceMode(0);
        // The toolbar goes 3, 6, 3: the animation page covers the family's page for a while, and
        // the switch back brings it up again.
        QCOMPARE(pages->currentIndex(), 3);
        // The mode switches leave the chosen family itself untouched.
        QCOMPARE(work()->currentFamily(), 3);
    }

    void animationModeLocksGeometryAndController()
    {
        // The clicks below need a window on screen with its tab bar laid out, as tabRect()
        // supplies their positions.
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        work()->setWorkspaceMode(1);
        QCOMPARE(inspector()->currentIndex(), 4);
        // Neither a click on their tabs nor the keyboard brings tabs 0 and 1 forward.
        QTabBar* bar = inspector()->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(0).center());
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
        // Both clicks hit disabled tabs, so the tab chosen by the switch is still current.
        QCOMPARE(inspector()->currentIndex(), 4);
        work()->setWorkspaceMode(0);
        // Going back to design brings tab 0 forward by itself and enables it again.
        QCOMPARE(inspector()->currentIndex(), 0);
        QVERIFY(inspector()->isTabEnabled(0));
    }

    void playbackAcrossSwitches_data()
    {
        QTest::addColumn<int>("target");
        QTest::addColumn<bool>("stillPlaying");
        // Every row starts while playing in composite mode; only the row that stays in composite
        // expects playback to survive.
        QTest::newRow("composite to design stops") << 0 << false;
        QTest::newRow("composite to animation stops") << 1 << false;
        QTest::newRow("composite to composite keeps playing") << 2 << true;
    }

    void playbackAcrossSwitches()
    {
        QFETCH(int, target);
        // The five frames give the player something to run through; the default window has no
        // project content from this test.
        buildProject(window->projectSession(), 5);
        work()->setWorkspaceMode(2);
        playButton()->click();
        // Makes sure that playback really began, as the rows expecting a stop would otherwise pass
        // without testing anything.
        QVERIFY(playButton()->isChecked());
        work()->setWorkspaceMode(target);
        QTEST(playButton()->isChecked(), "stillPlaying");
        // A stopped player stays stopped.
        work()->setWorkspaceMode(0);
        // By now the design mode is already shown, so this covers a repeated switch, which must
        // not start playback again. In the composite row the call before it is the one that stops
        // the player.
        work()->setWorkspaceMode(0);
        QVERIFY(!playButton()->isChecked());
    }

    // The animation editor plays only while its workspace is shown.
    void animationPlaybackAcrossSwitches_data()
    {
        QTest::addColumn<int>("target");
        QTest::addColumn<bool>("stillPlaying");
        // Mirrors the table above for the editor's own player: both ways out of animation pause
        // it, a repeated switch to 1 does not.
        QTest::newRow("animation to design pauses") << 0 << false;
        QTest::newRow("animation to composite pauses") << 2 << false;
        QTest::newRow("animation to animation keeps playing") << 1 << true;
    }

    void animationPlaybackAcrossSwitches()
    {
        QFETCH(int, target);
        QString error;
        // The composition is put into the document before the first switch to animation, so the
        // editor built by that switch finds it there.
        QVERIFY2(window->projectSession().editDocument(
                     QStringLiteral("animation"),
                     [](ProjectDocument& document) -> std::optional<std::string> {
                         AnimationComposition composition;
                         composition.id = "comp";
                         composition.name = "Composition";
                         composition.durationUs = 10'000'000;
                         document.mutableAnimationAuthoring().compositions.push_back(std::move(composition));
                         return std::nullopt;
                     },
                     &error),
                 qPrintable(error));
        work()->setWorkspaceMode(1);
        auto* editor = window->findChild<AnimationEditorWidget*>();
        // The editor is built by the switch just made; without it the calls below would go through
        // a null pointer.
        QVERIFY(editor);
        editor->play();
        // Confirms the starting state, so that a false afterwards can only come from the switch.
        QVERIFY(editor->isPlaying());
        work()->setWorkspaceMode(target);
        QTEST(editor->isPlaying(), "stillPlaying");
        // isVisibleTo() asks whether the editor would show if the window did, so the result does
        // not depend on the window being on screen.
        QCOMPARE(editor->isVisibleTo(window.get()), target == 1);
    }

    // The window starts without the animation editor and its recording panel; the first switch to
    // the animation workspace builds the editor in the language chosen before, in its place below
    // the splitter, and later switches show that same editor.
    void animationEditorBuiltOnFirstNeed()
    {
        QVERIFY(window->findChildren<AnimationEditorWidget*>().isEmpty());
        QVERIFY(!window->findChild<QWidget*>(QStringLiteral("ScreenRecordingPanel")));
        // Neither the language switch nor the other workspaces build it.
        work()->setInterfaceLanguage(true);
        // Composite and design are the two modes that do without the editor; passing through both
        // must leave the tree free of it.
        work()->setWorkspaceMode(2);
        work()->setWorkspaceMode(0);
        QVERIFY(window->findChildren<AnimationEditorWidget*>().isEmpty());

        work()->setWorkspaceMode(1);
        // Kept as a list, so that the comparison at the end checks the very same object and not
        // just the count.
        const QList<AnimationEditorWidget*> built = window->findChildren<AnimationEditorWidget*>();
        QCOMPARE(built.size(), 1);
        AnimationEditorWidget* editor = built.front();
        QVERIFY(!editor->isHidden());
        // The language was switched while no editor existed, so the editor must pick up the
        // current language when it is built.
        QVERIFY(editor->isEnglish());
        QCOMPARE(find<QComboBox>(QStringLiteral("AnimationFps"))->currentText(), QStringLiteral("25 FPS"));
        // The position and stretch checks need a box layout; any other layout type makes the cast
        // null and stops the test at the next line.
        auto* column = qobject_cast<QBoxLayout*>(editor->parentWidget()->layout());
        QVERIFY(column);
        const int place = column->indexOf(editor);
        // The order is fixed: with the splitter at index n, the editor has to be at n + 1 and the
        // command bar at n + 2.
        QCOMPARE(place, column->indexOf(widget("WorkbenchSplit")) + 1);
        QCOMPARE(column->indexOf(commandBar()), place + 1);
        // The stretch lets the editor take the free height of the column once the splitter is
        // hidden.
        QCOMPARE(column->stretch(place), 1);

        work()->setWorkspaceMode(0);
        QVERIFY(editor->isHidden());
        work()->setWorkspaceMode(1);
        // Comparing the lists compares pointers: a second editor, or a new one in place of the
        // first, would fail here.
        QCOMPARE(window->findChildren<AnimationEditorWidget*>(), built);
        QVERIFY(!editor->isHidden());
    }

    void frameColoursOnlyInComposite()
    {
        buildProject(window->projectSession(), 3);
        // Selects "Wave" explicitly, because "Empty" was added last and has no frame to show.
        find<QComboBox>(QStringLiteral("effectComboBox"))->setCurrentIndex(0);
        find<QListWidget>(QStringLiteral("frameListWidget"))->setCurrentRow(1);
        work()->setWorkspaceMode(2);
        // Retries while the event loop runs, as the colours may arrive after the switch returns.
        // Four lamps give four colours.
        QTRY_COMPARE(canvas()->frameColors().size(), std::size_t(4));
        work()->setWorkspaceMode(2);
        // Compared at once, without retrying: a repeated switch must not leave the canvas without
        // colours even for a moment.
        QCOMPARE(canvas()->frameColors().size(), std::size_t(4));
        work()->setWorkspaceMode(0);
        // Leaving composite clears the colours within the call, so the lamps in design do not keep
        // those of the frame.
        QVERIFY(canvas()->frameColors().empty());
    }

    void framePreviewOnEnteringComposite_data()
    {
        // A `frames` of -1 means that no project is built at all, unlike 0, which would build
        // effects without frames. `effect` and `row` use -1 for no selection, and `emitted` lists
        // the requests of one switch to composite.
        QTest::addColumn<int>("frames");
        QTest::addColumn<int>("effect");
        QTest::addColumn<int>("row");
        QTest::addColumn<QList<int>>("emitted");
        QTest::newRow("frame 3 of the first effect") << 5 << 0 << 3 << QList<int>{3};
        QTest::newRow("first frame") << 5 << 0 << 0 << QList<int>{0};
        QTest::newRow("effect without frames") << 5 << 1 << -1 << QList<int>{};
        QTest::newRow("no effects") << -1 << -1 << -1 << QList<int>{};
    }

    void framePreviewOnEnteringComposite()
    {
        QFETCH(int, frames);
        QFETCH(int, effect);
        QFETCH(int, row);
        QFETCH(QList<int>, emitted);
        if (frames >= 0)
            buildProject(window->projectSession(), frames);
        auto* effects = find<QComboBox>(QStringLiteral("effectComboBox"));
        auto* frameList = find<QListWidget>(QStringLiteral("frameListWidget"));
        // The effect comes first, because the frame list shows the frames of the current effect
        // and the row has to exist in it.
        effects->setCurrentIndex(effect);
        frameList->setCurrentRow(row);
        // Checks that the selection took hold; with a row out of range the expectations below
        // would be about another state.
        QCOMPARE(frameList->currentRow(), row);

        // Created after the selections, so requests made while setting up are not counted.
        QSignalSpy spy(work(), &Workbench::framePreviewRequested);
        work()->setWorkspaceMode(2);
        // The mode already shown runs every step again, the preview request included.
        work()->setWorkspaceMode(2);
        // Design and animation never ask for a frame.
        work()->setWorkspaceMode(0);
        work()->setWorkspaceMode(1);
        QList<int> requested;
        for (const QList<QVariant>& arguments : spy)
            requested << arguments.at(0).toInt();
        // Composite is entered twice, so the list is doubled: {3} becomes {3, 3}, and an empty
        // list stays empty.
        QList<int> expected = emitted + emitted;
        QCOMPARE(requested, expected);
    }

    void drawingDiscardedByEverySwitch_data()
    {
        QTest::addColumn<int>("mode");
        // A new window is already in design, so this row shows that the reset does not depend on
        // the mode changing.
        QTest::newRow("to the design mode already shown") << 0;
        QTest::newRow("to animation") << 1;
        QTest::newRow("to composite") << 2;
    }

    void drawingDiscardedByEverySwitch()
    {
        QFETCH(int, mode);
        LightCanvasWidget* view = canvas();
        view->setDrawingInput(true);
        // Three nodes put a half-drawn path on the canvas, so the switch has something to discard.
        view->setDraftPathNodes({QPointF(0, 0), QPointF(10, 0), QPointF(20, 5)});
        work()->setWorkspaceMode(mode);
        QVERIFY(!view->drawingInput());
        // 10 is the code of the select tool, the same number as in the button name
        // WorkbenchAction10.
        QCOMPARE(work()->activeTool(), 10);
        // The select tool's button is the checked one again.
        QVERIFY(find<QToolButton>(QStringLiteral("WorkbenchAction10"))->isChecked());
        // The mode buttons are numbered from 100, so mode 2 is checked on WorkbenchAction102.
        QVERIFY(find<QToolButton>(QStringLiteral("WorkbenchAction%1").arg(100 + mode))->isChecked());
    }

    void canvasDraftsGoWithTheSwitch()
    {
        // Without frames the picture holds the lamps alone, and playback or frame colours cannot
        // change it between the grabs.
        buildProject(window->projectSession(), 0);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        LightCanvasWidget* view = canvas();
        // The reference picture, taken before any draft is set and with the window exposed, so
        // that the canvas can render.
        const QImage clean = view->grabFramebuffer();
        // A path being drawn, a Bezier draft and a lamp preview, all near the lamps in view.
        view->setDraftPathNodes({QPointF(0, 3), QPointF(15, 6), QPointF(30, 3)});
        BezierPath curve;
        curve.nodes.push_back(BezierNode{0, -3, 0, -3, 10, -6, 0});
        curve.nodes.push_back(BezierNode{30, -3, 20, -6, 30, -3, 0});
        view->setBezierDraft(curve);
        view->setDraftPreview({QPointF(5, 1), QPointF(15, 1)}, {QPointF(0, 1), QPointF(30, 1)}, 1.0);
        // Proves that the drafts show up in the picture at all; without this the equality at the
        // end could hold for drafts drawn out of view.
        QVERIFY(view->grabFramebuffer() != clean);
        // The window is already in design: the drafts have to go even when the mode stays the
        // same.
        work()->setWorkspaceMode(0);
        // Compares every pixel, so a leftover of any of the three drafts fails the test.
        QCOMPARE(view->grabFramebuffer(), clean);
    }

    void englishRendersWhatBindingsMiss()
    {
        // The buttons are fetched once and kept through both language switches, so the texts must
        // change on the same objects.
        auto* geometry = find<QToolButton>(QStringLiteral("WorkbenchAction130"));
        auto* choose = find<QToolButton>(QStringLiteral("WorkbenchAction10"));
        auto* designMode = find<QToolButton>(QStringLiteral("WorkbenchAction100"));
        // Text written over a caption is bound again by the switch.
        choose->setText(QStringLiteral("x"));
        work()->setInterfaceLanguage(true);
        QVERIFY(work()->uiLanguage());
        QCOMPARE(geometry->text(), QStringLiteral("Geometry"));
        QCOMPARE(choose->text(), QStringLiteral("Choose"));
        QCOMPARE(designMode->text(), QStringLiteral("Design"));
        auto* tree = find<QTreeWidget>(QStringLiteral("WorkbenchControllerTree"));
        // The tree header is an item and not a widget, so its text is checked apart from the
        // button captions.
        QCOMPARE(tree->headerItem()->text(0), QStringLiteral("Lamp order"));
        // The drawing commands keep their names; only the separators change.
        QCOMPARE(commandInput()->placeholderText(), QStringLiteral("L, C, PL, COPY x y, AR, ARRAYPATH, ARRAYPOLAR"));
        // The animation editor, built now, in English; the switch back below reaches it.
        work()->setWorkspaceMode(1);
        work()->setWorkspaceMode(2);
        // The placeholder depends on mode and language together: entering composite while in
        // English must pick the English frame text.
        QCOMPARE(commandInput()->placeholderText(), englishFrameHint);

        // Back to Chinese, also the placeholder of the mode now shown.
        work()->setInterfaceLanguage(false);
        QVERIFY(!work()->uiLanguage());
        QCOMPARE(geometry->text(), QStringLiteral("布灯与几何"));
        QCOMPARE(choose->text(), QStringLiteral("选择"));
        QCOMPARE(tree->headerItem()->text(0), QStringLiteral("灯序"));
        // Composite is still shown, so the language switch itself has to replace the placeholder
        // without a mode switch.
        QCOMPARE(commandInput()->placeholderText(), frameHint);
        // The editor is hidden in composite, yet it exists since the visit to mode 1 and has to
        // follow the language all the same.
        QVERIFY(!window->findChild<AnimationEditorWidget*>()->isEnglish());
    }
};

ORVANE_TEST_MAIN(TestWorkspaceModes)
#include "tst_workspacemodes.moc"
