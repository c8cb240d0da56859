// The main window by object name: its form, the refresh functions following the session,
// the frame-control enablement table, preview by workspace mode, the close prompt, the teardown
// order and the buffer of a larger window made with the resize.
#include "app/MainWindow.h"
#include "app/canvas/LightCanvasWidget.h"
#include "jobs/ui/FrameJob.h"
#include "app/workbench/Workbench.h"
#include "support/EventCounter.h"
#include "support/GlDriverPin.h"
#include "support/MessageBoxAnswers.h"
#include "support/StatusLineText.h"
#include "support/WorkbenchWindowFixture.h"
#include "i18n/UiLanguage.h"
#include "storage/ProjectFileFrontEnd.h"
#include "tst_framecommands_support.h"
#include "tst_projectcommands_support.h"

#include <QAction>
#include <QBackingStore>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QStatusBar>
#include <QToolBar>
#include <QDockWidget>
#include <QTimer>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>

using namespace orvane;

namespace {

// Frame data that can no longer be read, as after a damaged project file.
class DamagedSource : public FrameSource {
public:
    ColorRead read(std::uint64_t) const override { throw std::runtime_error("帧数据长度与灯点布局不一致。"); }
    void visitStoredBytes(const ByteVisitor&) const override {}
    void visitResidentBytes(const ByteVisitor&) const override {}
};

// A dialog of the kind the work area opens: it keeps the session and reads it when it goes.
class SessionDialog : public QDialog {
public:
    SessionDialog(ProjectSession* session, QWidget* parent)
        : QDialog(parent)
        , session(session)
    {}
    ~SessionDialog() override { revisionAtClose = session->revision(); }
    ProjectSession* session;
    static inline std::uint64_t revisionAtClose = 0;
};

} // namespace

class TestMainWindow : public QObject, testing::MainWindowFixture {
    Q_OBJECT

    // Enabled states in the order of the enablement table.
    QList<bool> frameControlStates()
    {
        QList<bool> states;
        for (const char* name : {"addEffectButton", "removeEffectButton", "captureFrameButton", "copyFramesButton",
                                 "duplicateFramesButton", "deleteFramesButton", "pasteFramesButton", "firstFrameButton",
                                 "lastFrameButton", "playPauseButton", "previousFrameButton", "nextFrameButton"})
            states << named<QWidget>(window.get(), name)->isEnabled();
        states << named<QSpinBox>(window.get(), "frameDurationSpinBox")->isEnabled();
        return states;
    }

private Q_SLOTS:
    void initTestCase() { openSharedWindow(); }
    void init() { freshProject(); }

    void formActions_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("shortcut");
        QTest::addColumn<bool>("checkable");
        QTest::newRow("new") << "actionNew"
                             << "新建"
                             << "Ctrl+N" << false;
        QTest::newRow("open") << "actionOpen"
                              << "打开"
                              << "Ctrl+O" << false;
        QTest::newRow("dxf") << "actionImportDxf"
                             << "导入DXF"
                             << "Ctrl+I" << false;
        QTest::newRow("save") << "actionSave"
                              << "保存"
                              << "Ctrl+S" << false;
        QTest::newRow("save as") << "actionSaveAs"
                                 << "另存为"
                                 << "Ctrl+Shift+S" << false;
        QTest::newRow("exit") << "actionExit"
                              << "退出"
                              << "Ctrl+Q" << false;
        QTest::newRow("select") << "actionSelect"
                                << "选择"
                                << "V" << true;
        QTest::newRow("pan") << "actionPan"
                             << "平移"
                             << "H" << true;
        QTest::newRow("box") << "actionBoxSelect"
                             << "框选"
                             << "B" << true;
        QTest::newRow("fit") << "actionFit"
                             << "适合画布"
                             << "F" << false;
        QTest::newRow("clear") << "actionClearSelection"
                               << "清除选择"
                               << "Esc" << false;
    }

    void formActions()
    {
        QFETCH(QString, name);
        QFETCH(QString, caption);
        QFETCH(QString, shortcut);
        QFETCH(bool, checkable);
        auto* action = window->findChild<QAction*>(name);
        QVERIFY(action);
        QCOMPARE(action->text(), caption);
        QCOMPARE(action->shortcut(), QKeySequence(shortcut));
        QCOMPARE(action->isCheckable(), checkable);
    }

    void formWidgets()
    {
        for (const char* name : {"canvasWidget",
                                 "effectComboBox",
                                 "addEffectButton",
                                 "removeEffectButton",
                                 "frameCountLabel",
                                 "frameListWidget",
                                 "firstFrameButton",
                                 "previousFrameButton",
                                 "playPauseButton",
                                 "nextFrameButton",
                                 "lastFrameButton",
                                 "captureFrameButton",
                                 "copyFramesButton",
                                 "pasteFramesButton",
                                 "duplicateFramesButton",
                                 "deleteFramesButton",
                                 "frameDurationSpinBox",
                                 "menuBar",
                                 "fileMenu",
                                 "toolMenu",
                                 "viewMenu"})
            QVERIFY2(window->findChild<QWidget*>(QString::fromLatin1(name)), name);
        QCOMPARE(window->objectName(), QStringLiteral("MainWindow"));
        // The work area holds the canvas in its canvas column.
        QVERIFY(window->centralWidget()->isAncestorOf(named<LightCanvasWidget>(window.get(), "canvasWidget")));
        for (const char* name :
             {"actionGenerateText", "actionGenerateMedia", "actionGenerateDirectional", "actionExportController"})
            QVERIFY2(window->findChild<QAction*>(QString::fromLatin1(name)), name);
        const QList<QAction*> fileEntries = named<QMenu>(window.get(), "fileMenu")->actions();
        QCOMPARE(fileEntries.last()->text(), QStringLiteral("导出 Rarovo 兼容工程 (.vq)…"));
        QCOMPARE(window->lampGridSettings().rows, 60);
        QCOMPARE(window->lampGridSettings().columns, 44);
        // The main window builds only what the work area shows: no docks, tool bars or status bar.
        QVERIFY(window->findChildren<QDockWidget*>().isEmpty());
        QVERIFY(window->findChildren<QToolBar*>().isEmpty());
        QVERIFY(window->findChildren<QStatusBar*>().isEmpty());
        QCOMPARE(named<QSpinBox>(window.get(), "frameDurationSpinBox")->suffix(), QStringLiteral(" ms"));
        QVERIFY(named<QPushButton>(window.get(), "playPauseButton")->isCheckable());
        QVERIFY(window->findChild<QAction*>(QStringLiteral("actionSelect"))->isChecked());
    }

    void startsAsAnEmptyUnsavedProject()
    {
        QVERIFY(startFromNewWindow());
        QCOMPARE(window->windowTitle(), QStringLiteral("[*]"));
        QVERIFY(!window->isWindowModified());
        QVERIFY(window->windowFilePath().isEmpty());
        QCOMPARE(window->projectLabel(), QStringLiteral("未保存"));
        QCOMPARE(session().document().pointCount(), std::uint64_t(0));
        QCOMPARE(named<QLabel>(window.get(), "frameCountLabel")->text(), QStringLiteral("0 帧"));
        QCOMPARE(effectBox()->count(), 0);
        // Only "add effect" is available without effects.
        QList<bool> expected(13, false);
        expected[0] = true;
        QCOMPARE(frameControlStates(), expected);
        QVERIFY(window->workArea());
        QVERIFY(window->workArea()->cloudClient());
        // The build places ffmpeg, which has H.264, beside every executable.
        QCOMPARE(window->workArea()->encoderError(), QString());
    }

    void refreshFollowsTheSession()
    {
        QVERIFY(testing::buildProject(session(), 9));
        QVERIFY(window->isWindowModified());
        QCOMPARE(session().document().pointCount(), std::uint64_t(6));
        QCOMPARE(effectBox()->count(), 2);
        QCOMPARE(effectBox()->itemText(0), QStringLiteral("Wave"));

        window->refreshEffects(99, 0);
        QCOMPARE(effectBox()->currentIndex(), 1);
        QCOMPARE(named<QLabel>(window.get(), "frameCountLabel")->text(), QStringLiteral("0 帧"));
        QCOMPARE(frameList()->count(), 0);

        window->refreshEffects(-4, 99);
        QCOMPARE(effectBox()->currentIndex(), 0);
        QCOMPARE(frameList()->count(), 9);
        QCOMPARE(frameList()->currentRow(), 8);
        QVERIFY(frameList()->item(8)->isSelected());
        QCOMPARE(frameList()->item(0)->text(), QStringLiteral("0\n40 ms"));
        QCOMPARE(frameList()->item(8)->text(), QStringLiteral("8\n48 ms"));
        QCOMPARE(named<QLabel>(window.get(), "frameCountLabel")->text(), QStringLiteral("9 帧"));
        QCOMPARE(named<QSpinBox>(window.get(), "frameDurationSpinBox")->value(), 48);

        // Choosing another effect in the box refills the list from its first frame.
        effectBox()->setCurrentIndex(1);
        QCOMPARE(frameList()->count(), 0);
        effectBox()->setCurrentIndex(0);
        QCOMPARE(frameList()->currentRow(), 0);

        // Undo all the way back: the lists and labels follow.
        QString error;
        while (session().canUndo())
            QVERIFY(session().undo(&error));
        QCOMPARE(effectBox()->count(), 0);
        QCOMPARE(session().document().pointCount(), std::uint64_t(0));
    }

    // An edit, its undo and a state change each announce several session signals; the window
    // refreshes what they announced once per change.
    void oneRefreshPerChange()
    {
        QVERIFY(testing::buildProject(session(), 3));
        auto* canvas = named<LightCanvasWidget>(window.get(), "canvasWidget");
        QSignalSpy canvasRefreshes(canvas, &LightCanvasWidget::selectionChanged);
        QSignalSpy frameListFills(frameList()->model(), &QAbstractItemModel::modelReset);
        QString error;
        QVERIFY(session().editDocument(
            QStringLiteral("move"),
            [](ProjectDocument& document) -> std::optional<std::string> {
                document.mutableGraph(0).points[0].x += 5;
                return std::nullopt;
            },
            &error));
        QCOMPARE(canvasRefreshes.count(), 1);
        QCOMPARE(frameListFills.count(), 1);
        QVERIFY(!canvas->scene().lastUpdate().rebuilt); // the one line written again
        QCOMPARE(canvas->scene().lastUpdate().linesWritten, std::size_t(1));

        QVERIFY(session().undo(&error));
        QCOMPARE(canvasRefreshes.count(), 2);
        QCOMPARE(frameListFills.count(), 2);
        QVERIFY(window->isWindowModified());

        session().clearCloudBinding(); // the state alone: neither the canvas nor the lists refill
        QCOMPARE(canvasRefreshes.count(), 2);
        QCOMPARE(frameListFills.count(), 2);
    }

    // The modified mark goes to the window's title on the screen when it changes: the first edit
    // after a save sets it, the edits after it leave the title as it is, an undo to the saved
    // state is still an edit.
    void modifiedMarkOncePerChange()
    {
        QVERIFY(!window->isWindowModified());
        testing::EventCounter markChanges(QEvent::ModifiedChange);
        window->installEventFilter(&markChanges);
        const auto moveFirstLamp = [this] {
            QString error;
            return session().editDocument(
                QStringLiteral("move"),
                [](ProjectDocument& document) -> std::optional<std::string> {
                    document.mutableGraph(0).points[0].x += 5;
                    return std::nullopt;
                },
                &error);
        };
        QVERIFY(testing::buildProject(session(), 1));
        QVERIFY(window->isWindowModified());
        QCOMPARE(markChanges.count, 1);
        QVERIFY(moveFirstLamp());
        QVERIFY(moveFirstLamp());
        QVERIFY(window->isWindowModified());
        QCOMPARE(markChanges.count, 1);
        QString error;
        QVERIFY(session().undo(&error));
        QVERIFY(window->isWindowModified());
        QCOMPARE(markChanges.count, 1);
        window->removeEventFilter(&markChanges);
    }

    // The project label and the modified mark follow the session's paths and cloud binding.
    void projectLabel()
    {
        QTemporaryDir dir;
        QVERIFY(testing::buildProject(session(), 1));
        QVERIFY(window->isWindowModified());

        const QString path = dir.filePath(QStringLiteral("hall.vqx"));
        const ProjectSaveSnapshot snapshot = session().saveSnapshot();
        const ProjectSaveResult saved =
            ProjectFileFrontEnd().saveProjectFile(path, snapshot.document, snapshot.metadata, {});
        QVERIFY2(saved.ok, qPrintable(saved.error));
        QVERIFY(session().markSavedLocally(path, saved, snapshot.revision));
        QCOMPARE(window->projectLabel(), QStringLiteral("hall.vqx"));
        QVERIFY(!window->isWindowModified());
        QCOMPARE(window->windowTitle(), QStringLiteral("[*]"));
        QVERIFY(window->windowFilePath().isEmpty());

        // Opened as a copy: no file path, the name stays and a new name is required.
        QString error;
        QVERIFY2(session().openProject(path, &error, nullptr, true), qPrintable(error));
        QCOMPARE(window->projectLabel(), QStringLiteral("hall.vqx（需另存为 VQ）"));
        QVERIFY(window->isWindowModified());

        // Bound to a cloud project without a local file: its title with the cloud mark.
        const CloudBinding binding{QStringLiteral("https://cloud.example#7"),
                                   QStringLiteral("123e4567-e89b-12d3-a456-426614174000"), QStringLiteral("大厅")};
        QVERIFY(session().markSavedToCloud(binding, session().revision()));
        QCOMPARE(window->projectLabel(), QStringLiteral("大厅（云端）"));
        QVERIFY(!window->isWindowModified());

        session().newProject();
        QCOMPARE(window->projectLabel(), QStringLiteral("未保存"));
    }

    void enablementTable()
    {
        QVERIFY(testing::buildProject(session(), 9));
        window->refreshEffects(0, 0);
        // effect valid, lamps present, row 0 selected: no previous frame, clipboard empty.
        QCOMPARE(frameControlStates(),
                 (QList<bool>{true, true, true, true, true, true, false, true, true, true, false, true, true}));
        window->refreshEffects(0, 8);
        QCOMPARE(frameControlStates(),
                 (QList<bool>{true, true, true, true, true, true, false, true, true, true, true, false, true}));
        QString error;
        QVERIFY(session().copyFrames(0, 1, 2, &error));
        window->updateFrameControls();
        QVERIFY(named<QPushButton>(window.get(), "pasteFramesButton")->isEnabled());
        // An effect without frames.
        window->refreshEffects(1, 0);
        QCOMPARE(frameControlStates(),
                 (QList<bool>{true, true, true, false, false, false, true, false, false, false, false, false, false}));
    }

    void selectedRanges_data()
    {
        QTest::addColumn<QList<int>>("selected");
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("last");
        QTest::newRow("gap") << QList<int>{2, 3, 5} << 5 << -1 << -1;
        QTest::newRow("contiguous") << QList<int>{4, 2, 3} << 4 << 2 << 4;
        QTest::newRow("nothing selected, current row") << QList<int>{} << 7 << 7 << 7;
        QTest::newRow("single") << QList<int>{6} << 6 << 6 << 6;
    }

    void selectedRanges()
    {
        QFETCH(QList<int>, selected);
        QFETCH(int, current);
        QFETCH(int, first);
        QFETCH(int, last);
        QVERIFY(testing::buildProject(session(), 9));
        window->refreshEffects(0, 0);
        frameList()->setCurrentRow(current, QItemSelectionModel::NoUpdate);
        frameList()->clearSelection();
        for (int row : selected)
            frameList()->item(row)->setSelected(true);
        const auto range = window->selectedFrameRange();
        QCOMPARE(range.has_value(), first >= 0);
        if (range) {
            QCOMPARE(range->first, first);
            QCOMPARE(range->second, last);
        }
        for (const char* name : {"copyFramesButton", "duplicateFramesButton", "deleteFramesButton"})
            QCOMPARE(named<QPushButton>(window.get(), name)->isEnabled(), first >= 0);
    }

    void navigation()
    {
        QVERIFY(testing::buildProject(session(), 5));
        window->refreshEffects(0, 2);
        auto click = [this](const char* name) { named<QPushButton>(window.get(), name)->click(); };
        click("nextFrameButton");
        QCOMPARE(frameList()->currentRow(), 3);
        click("lastFrameButton");
        QCOMPARE(frameList()->currentRow(), 4);
        QVERIFY(!named<QPushButton>(window.get(), "nextFrameButton")->isEnabled());
        click("previousFrameButton");
        QCOMPARE(frameList()->currentRow(), 3);
        click("firstFrameButton");
        QCOMPARE(frameList()->currentRow(), 0);
        QCOMPARE(named<QSpinBox>(window.get(), "frameDurationSpinBox")->value(), 40);
    }

    // Frame colours reach the canvas only in the composite workspace mode.
    void previewByWorkspaceMode()
    {
        QVERIFY(testing::buildProject(session(), 3));
        auto* canvas = named<LightCanvasWidget>(window.get(), "canvasWidget");
        window->refreshEffects(0, 1);
        QTest::qWait(50);
        QVERIFY(canvas->frameColors().empty());

        window->workArea()->setWorkspaceMode(2);
        QTRY_COMPARE(canvas->frameColors().size(), std::size_t(6));
        window->workArea()->setWorkspaceMode(0);
        QVERIFY(canvas->frameColors().empty());

        // A colour list of the wrong length is never shown.
        canvas->setFrameColors(std::vector<Color>(5));
        QVERIFY(canvas->frameColors().empty());
    }

    // A frame that cannot be read: the message goes to the status line as a failure, playback stops and the
    // canvas keeps the design colours.
    void previewFailure()
    {
        QVERIFY(testing::buildProject(session(), 2));
        QString error;
        const bool edited = session().editDocument(
            QStringLiteral("damage"),
            [](ProjectDocument& document) -> std::optional<std::string> {
                document.effects[0].frames[1].colors = FrameColorRef(std::make_shared<DamagedSource>(), 0, 6);
                return std::nullopt;
            },
            &error);
        QVERIFY2(edited, qPrintable(error));
        window->workArea()->setWorkspaceMode(2);
        window->refreshEffects(0, 0);
        auto* canvas = named<LightCanvasWidget>(window.get(), "canvasWidget");
        QTRY_COMPARE(canvas->frameColors().size(), std::size_t(6));
        auto* play = named<QPushButton>(window.get(), "playPauseButton");
        play->setChecked(true);
        QTRY_COMPARE(testing::visibleStatusText(window.get()), QStringLiteral("帧数据长度与灯点布局不一致。"));
        QCOMPARE(testing::statusKind(window.get()), QStringLiteral("warning"));
        QVERIFY(!play->isChecked());
        QVERIFY(canvas->frameColors().empty());
    }

    void playbackAdvancesAndStops()
    {
        QVERIFY(testing::buildProject(session(), 3));
        window->workArea()->setWorkspaceMode(2);
        window->refreshEffects(0, 0);
        auto* play = named<QPushButton>(window.get(), "playPauseButton");
        play->setChecked(true);
        QCOMPARE(play->text(), QStringLiteral("暂停"));
        QTRY_COMPARE(frameList()->currentRow(), 2);
        QTRY_COMPARE(frameList()->currentRow(), 0);
        play->setChecked(false);
        QCOMPARE(play->text(), QStringLiteral("播放"));
        // A document change stops playback.
        play->setChecked(true);
        QString error;
        QVERIFY(session().addEffect(QStringLiteral("Third"), &error));
        QVERIFY(!play->isChecked());
    }

    void closePrompt_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("closes");
        QTest::newRow("cancel keeps the window") << int(QMessageBox::Cancel) << false;
        QTest::newRow("discard closes") << int(QMessageBox::Discard) << true;
        QTest::newRow("save that fails keeps the window") << int(QMessageBox::Save) << false;
    }

    void closePrompt()
    {
        QFETCH(int, answer);
        QFETCH(bool, closes);
        QVERIFY(testing::buildProject(session(), 1));
        const std::uint64_t revision = session().revision();
        // The prompt, then (after a Save) the box saying the save failed.
        testing::MessageBoxAnswers boxes({QMessageBox::StandardButton(answer), QMessageBox::Ok});
        // Save asks for a file; one in a folder that does not exist makes the save fail.
        testing::ScriptedFileDialogsScope fileDialogs;
        fileDialogs.dialogs->answers = {QStringLiteral("/nonexistent-orvane-folder/show.vqx")};
        const bool closed = window->close();
        const QStringList titles = boxes.titles();
        QCOMPARE(closed, closes);
        QCOMPARE(window->isVisible(), !closes);
        QCOMPARE(titles.value(0), QStringLiteral("工程尚未保存"));
        if (answer == QMessageBox::Save)
            QCOMPARE(titles.size(), 2); // the failed save said so
        QCOMPARE(session().revision(), revision);
        QVERIFY(session().isDirty());
    }

    // Messages made at run time follow the interface language.
    void promptFollowsTheLanguage()
    {
        QVERIFY(testing::buildProject(session(), 1));
        setUiLanguage(true);
        testing::MessageBoxAnswers boxes({QMessageBox::Cancel});
        QVERIFY(!window->maybeSave());
        const QStringList titles = boxes.titles();
        window->refreshEffects(0, 0);
        window->refreshProjectState();
        const QString frames = named<QLabel>(window.get(), "frameCountLabel")->text();
        const QString unsaved = window->projectLabel();
        setUiLanguage(false);
        QCOMPARE(titles, QStringList{QStringLiteral("The project has not been saved")});
        QCOMPARE(frames, QStringLiteral("1 frames"));
        QCOMPARE(unsaved, QStringLiteral("Unsaved"));
    }

    void grownWindowMakesItsBufferAtOnce()
    {
        if (!startFromNewWindow())
            return;
        windowChanged();
        // Made with the resize, touched before the window paints there, not with that first paint.
        const QSize larger = window->size() + QSize(160, 120);
        window->resize(larger);
        QCOMPARE(window->backingStore()->size(), larger);
        QVERIFY(!window->updatesEnabled());
        QTRY_VERIFY(window->updatesEnabled());
    }

    void cleanProjectClosesWithoutPrompt()
    {
        QVERIFY(window->close());
        QVERIFY(!QApplication::activeModalWidget());
    }

    void exitActionPassesThePrompt()
    {
        QVERIFY(testing::buildProject(session(), 1));
        testing::MessageBoxAnswers boxes({QMessageBox::Cancel});
        window->findChild<QAction*>(QStringLiteral("actionExit"))->trigger();
        QVERIFY(window->isVisible());
    }

    // Closing a window with open dialogs that hold the session and a frame job still running
    // must end cleanly: the dialogs go before the session does.
    void teardownWithOpenDialogsAndARunningJob()
    {
        QVERIFY(testing::buildProject(session(), 2));
        const std::uint64_t revision = session().revision();
        auto* dialog = new SessionDialog(&session(), window.get());
        dialog->show();
        QPointer<MainWindow> guard = window.release();
        // While the job runs, the window is closed (the prompt answered with Discard) and
        // deleted, taking the job's dialog and the session dialog with it.
        testing::MessageBoxAnswers boxes({QMessageBox::Discard});
        QTimer::singleShot(200, guard.data(), [guard] {
            guard->close();
            guard->deleteLater();
        });
        const auto result = runFrameJob(guard.data(), QStringLiteral("Job"), 0, [](GenerationControl& control) {
            while (!control.canceled.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            GeneratedFrames frames;
            frames.canceled = true;
            return frames;
        });
        QTRY_VERIFY(guard.isNull());
        QVERIFY(result && result->canceled);
        QCOMPARE(SessionDialog::revisionAtClose, revision);
    }
};

ORVANE_TEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
