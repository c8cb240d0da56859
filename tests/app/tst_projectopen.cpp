// Opening a project in the background: a cancelled open leaves the project as it was, a finished
// one swaps the document in with the session's signals, failures leave the project alone; the
// canvas's scene is built in the same job and shown without a second build; the window makes the
// open's progress dialog ahead while idle.
#include "app/MainWindow.h"
#include "app/canvas/CanvasSceneOffer.h"
#include "app/commands/ProjectOpen.h"
#include "app/workbench/Workbench.h"
#include "i18n/UiLanguage.h"
#include "jobs/ui/JobProgressDialog.h"
#include "support/GlDriverPin.h"
#include "support/MessageBoxAnswers.h"
#include "support/ModalDialogs.h"
#include "session/ProjectSession.h"
#include "storage/ProjectFileFrontEnd.h"
#include "support/ScriptedFileDialogs.h"
#include "support/SessionFixtures.h"
#include "support/SettingsSandbox.h"
#include "support/WorkbenchWindowFixture.h"
#include "tst_canvasfixtures.h"

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>

using namespace orvane;
using testing::ModalDialogDriver;
using testing::SignalLog;
using namespace orvane::canvastest;

namespace {

// A session holding a 3 × 4 grid with unsaved changes.
void buildGrid(ProjectSession& session)
{
    QString error;
    QVERIFY2(session.replaceWithGrid(3, 4, 10.0, 2.0, &error), qPrintable(error));
}

ProjectLoadResult loadedGrid(int rows, int columns)
{
    ProjectSession source;
    QString error;
    if (!source.replaceWithGrid(rows, columns, 10.0, 2.0, &error))
        throw std::runtime_error(error.toStdString());
    ProjectLoadResult result;
    result.document = source.document();
    result.warnings = {QStringLiteral("note")};
    return result;
}

// Shows the session's document on `canvas` now and after each group of changes, as the main
// window does.
void showOn(ProjectSession& session, LightCanvasWidget& canvas)
{
    const auto show = [&session, &canvas] {
        const ProjectDocument document = session.document();
        canvas.setDocument(&document);
    };
    QObject::connect(&session, &ProjectSession::changesNotified, &canvas, show);
    show();
}

// Saves the canvas tests' lines of every kind as a project file at `path` (a file names each layer once).
void saveLinesOfEveryKind(const QString& path)
{
    ProjectDocument document = linesOfEveryKind();
    std::vector<DesignLayer>& layers = document.mutableLayerSettings().layers;
    std::set<std::string> seen;
    layers.erase(std::remove_if(layers.begin(), layers.end(),
                                [&seen](const DesignLayer& layer) { return !seen.insert(layer.id).second; }),
                 layers.end());
    const ProjectSaveResult saved =
        ProjectFileFrontEnd().saveProjectFile(path, document, QJsonObject(), ProgressCallback());
    QVERIFY2(saved.ok, qPrintable(saved.error));
}

// A shown main window whose Open command's file dialog answers with a saved design of lines of
// every kind, its settings those of the test alone.
struct WindowWithDesign {
    WindowWithDesign()
    {
        files.dialogs->answers = {path};
        window->show();
    }

    QTemporaryDir dir;
    // Before the window, which reads the settings as it is made.
    const QString path = [this] {
        testing::useSettingsFolder(dir.filePath(QStringLiteral("settings")));
        const QString saved = dir.filePath(QStringLiteral("kinds.vqx"));
        saveLinesOfEveryKind(saved);
        return saved;
    }();
    testing::ScriptedFileDialogsScope files;
    std::unique_ptr<MainWindow> window = testing::chineseMainWindow();
};

// The difference between what `canvas` shows and a fresh build of `document` in its mode.
QString differenceFromFreshBuild(const LightCanvasWidget& canvas, const ProjectDocument& document)
{
    CanvasScene shown = canvas.scene();
    CanvasScene fresh;
    fresh.rebuild(&document, canvas.displayMode());
    return sceneDifference(shown, fresh, 1);
}

// A session holding the grid of buildGrid, shown on a canvas, its signals logged from here on.
struct ShownGrid {
    ProjectSession session;
    LightCanvasWidget canvas;
    std::uint64_t revision = 0;
    std::optional<SignalLog> log;

    ShownGrid()
    {
        buildGrid(session);
        showOn(session, canvas);
        revision = session.revision();
        log.emplace(session);
    }

    // The session still holds the grid and sent no signal; the canvas shows it and holds no scene
    // for a later document.
    void expectKept()
    {
        QCOMPARE(session.revision(), revision);
        QCOMPARE(session.document().pointCount(), std::uint64_t(12));
        QVERIFY(log->names.isEmpty());
        QVERIFY(!canvas.withdrawOfferedScene());
        QCOMPARE(canvas.scene().lamps().size(), std::size_t(12));
    }
};

// A scene build the test holds until `release`, after saying that it started.
struct HeldBuild {
    std::shared_ptr<std::atomic_bool> started = std::make_shared<std::atomic_bool>(false);
    std::shared_ptr<std::atomic_bool> release = std::make_shared<std::atomic_bool>(false);
    std::shared_ptr<std::atomic_bool> ended = std::make_shared<std::atomic_bool>(false);

    LightCanvasWidget::SceneBuilder around(LightCanvasWidget::SceneBuilder build) const
    {
        return [build, started = started, release = release, ended = ended](const ProjectDocument& document) {
            started->store(true);
            while (!release->load())
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            auto scene = build(document);
            ended->store(true);
            return scene;
        };
    }
};

} // namespace

// Calls `seen` with every event `target` filters, for as long as it lives.
class EventWatch : public QObject {
public:
    EventWatch(QObject* target, std::function<void(QObject*, QEvent*)> seen)
        : m_target(target)
        , m_seen(std::move(seen))
    {
        m_target->installEventFilter(this);
    }
    ~EventWatch() override { m_target->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        m_seen(watched, event);
        return false;
    }

private:
    QObject* m_target;
    std::function<void(QObject*, QEvent*)> m_seen;
};

Q_DECLARE_METATYPE(ProjectFileLoader)

class TestProjectOpen : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cancelledOpenLeavesTheProjectUnchanged_data()
    {
        QTest::addColumn<int>("how");
        QTest::newRow("cancel button") << 0;
        QTest::newRow("escape") << 1;
        QTest::newRow("close button") << 2;
    }

    void cancelledOpenLeavesTheProjectUnchanged()
    {
        QFETCH(int, how);
        ProjectSession session;
        buildGrid(session);
        const std::uint64_t revision = session.revision();
        const std::uint64_t lamps = session.document().pointCount();
        const bool dirty = session.isDirty();
        SignalLog log(session);

        auto release = std::make_shared<std::atomic_bool>(false);
        auto ended = std::make_shared<std::atomic_bool>(false);
        const ProjectFileLoader slowLoader = [release, ended](const QString&) {
            // A reader that cannot stop part-way: it ends only when the test lets it.
            while (!release->load())
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            ProjectLoadResult result = loadedGrid(1, 2);
            ended->store(true);
            return result;
        };
        ModalDialogDriver driver([how](QDialog* dialog) {
            QVERIFY(qobject_cast<JobProgressDialog*>(dialog));
            if (how == 0) {
                dialog->findChild<QPushButton*>()->click();
            } else if (how == 1) {
                QTest::keyClick(dialog, Qt::Key_Escape);
            } else {
                QCloseEvent close;
                QApplication::sendEvent(dialog, &close);
            }
        });
        QString error;
        QList<QString> notes{QStringLiteral("kept")};
        const ProjectOpenOutcome outcome = openProjectWithProgress(session, QStringLiteral("/nowhere/big.vqx"), false,
                                                                   nullptr, &error, &notes, slowLoader);
        QCOMPARE(outcome, ProjectOpenOutcome::Canceled);
        QVERIFY(!ended->load());
        QVERIFY(error.isEmpty());
        QCOMPARE(notes, QList<QString>{QStringLiteral("kept")});

        // The read finishes later; its document never reaches the session.
        release->store(true);
        QTRY_VERIFY(ended->load());
        QTest::qWait(50);
        QCOMPARE(session.revision(), revision);
        QCOMPARE(session.document().pointCount(), lamps);
        QCOMPARE(session.isDirty(), dirty);
        QVERIFY(session.filePath().isEmpty());
        QVERIFY(log.names.isEmpty());
    }

    void finishedOpenSwapsTheDocumentIn_data()
    {
        QTest::addColumn<bool>("asCopy");
        QTest::newRow("own file") << false;
        QTest::newRow("cloud copy") << true;
    }

    void finishedOpenSwapsTheDocumentIn()
    {
        QFETCH(bool, asCopy);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("show.vqx"));
        {
            ProjectSession source;
            buildGrid(source);
            const ProjectSaveResult saved =
                ProjectFileFrontEnd().saveProjectFile(path, source.document(), QJsonObject(), ProgressCallback());
            QVERIFY2(saved.ok, qPrintable(saved.error));
        }
        ProjectSession session;
        SignalLog log(session);
        QString error;
        QList<QString> notes;
        QCOMPARE(openProjectWithProgress(session, path, asCopy, nullptr, &error, &notes), ProjectOpenOutcome::Opened);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(session.document().pointCount(), std::uint64_t(12));
        QCOMPARE(log.names, (QStringList{QStringLiteral("projectReplaced"), QStringLiteral("documentChanged"),
                                         QStringLiteral("stateChanged")}));
        QCOMPARE(session.needsSaveAs(), asCopy);
        QCOMPARE(session.isDirty(), asCopy);
        QCOMPARE(session.savePath(), asCopy ? QString() : path);
        QVERIFY(!QApplication::activeModalWidget());
    }

    // The Open command makes the open's dialog while its file dialog shows; the open shows that one.
    void openShowsTheDialogMadeAhead()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("ahead.vqx"));
        {
            ProjectSession source;
            buildGrid(source);
            const ProjectSaveResult saved =
                ProjectFileFrontEnd().saveProjectFile(path, source.document(), QJsonObject(), ProgressCallback());
            QVERIFY2(saved.ok, qPrintable(saved.error));
        }
        QWidget parent;
        prepareProgressForOpen(&parent, nullptr);
        // Made in a turn of the event loop of its own.
        QVERIFY(parent.findChildren<JobProgressDialog*>().isEmpty());
        QTRY_COMPARE(parent.findChildren<JobProgressDialog*>().size(), 1);
        QPointer<JobProgressDialog> made = parent.findChildren<JobProgressDialog*>().front();
        const JobProgressDialog* madeAt = made.data();
        QVERIFY(!made->isVisible());

        const JobProgressDialog* shown = nullptr;
        int steps = -1;
        testing::ShowWatch<JobProgressDialog> watch([&shown, &steps](JobProgressDialog* dialog) {
            shown = dialog;
            steps = dialog->findChild<QProgressBar*>()->maximum();
        });
        ProjectSession session;
        QString error;
        QList<QString> notes;
        QCOMPARE(openProjectWithProgress(session, path, false, &parent, &error, &notes), ProjectOpenOutcome::Opened);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(session.document().pointCount(), std::uint64_t(12));
        QCOMPARE(watch.count, 1);
        QCOMPARE(shown, madeAt);
        // Counted in steps (here the read alone), never a busy bar, which the style animates.
        QCOMPARE(steps, 1);
        QVERIFY(made.isNull());
    }

    // The window makes the Open command's progress dialog at an idle moment, before any Open; the
    // command's open shows that one, and another is made once the open is done.
    void theWindowMakesTheOpenDialogAheadWhenIdle()
    {
        WindowWithDesign opened;
        MainWindow* window = opened.window.get();
        const auto waiting = [window] {
            const QList<JobProgressDialog*> made = window->findChildren<JobProgressDialog*>(Qt::FindDirectChildrenOnly);
            return made.size() == 1 && !made.front()->isVisible() && !made.front()->attached() ? made.front() : nullptr;
        };
        // Idle moments come a second after the program last ran, which a sanitized build on a busy
        // machine makes late.
        QTRY_VERIFY_WITH_TIMEOUT(waiting() != nullptr, 30000);
        const QPointer<JobProgressDialog> made = waiting();
        const JobProgressDialog* madeAt = made.data();
        QVERIFY(made->testAttribute(Qt::WA_WState_Created));

        const QString madeFor = made->windowTitle() + QLatin1Char('|') + made->statusText();
        const JobProgressDialog* shown = nullptr;
        QString shownFor;
        testing::ShowWatch<JobProgressDialog> watch([&shown, &shownFor](JobProgressDialog* dialog) {
            shown = dialog;
            shownFor = dialog->windowTitle() + QLatin1Char('|') + dialog->statusText();
        });
        testing::MessageBoxAnswers boxes;
        window->findChild<QAction*>(QStringLiteral("actionOpen"))->trigger();
        QCOMPARE(boxes.texts(), QStringList());
        QCOMPARE(window->projectSession().filePath(), opened.path);
        QCOMPARE(watch.count, 1);
        // Gone with its job, the one made ahead is null by now: compared as the pointer it was.
        QVERIFY(shown != nullptr);
        QVERIFY2(shown == madeAt, qPrintable(madeFor + QStringLiteral(" / ") + shownFor));
        QVERIFY(made.isNull());
        QTRY_VERIFY_WITH_TIMEOUT(waiting() != nullptr, 30000);
    }

    void failedOpenLeavesTheProjectUnchanged_data()
    {
        QTest::addColumn<ProjectFileLoader>("loader");
        QTest::addColumn<QString>("error");
        QTest::newRow("reader refuses") << ProjectFileLoader([](const QString&) {
            return ProjectLoadResult::failure(QStringLiteral("不是工程文件"));
        }) << QStringLiteral("不是工程文件");
        QTest::newRow("reader throws") << ProjectFileLoader([](const QString&) -> ProjectLoadResult {
            throw std::runtime_error("read failed");
        }) << QStringLiteral("read failed");
    }

    void failedOpenLeavesTheProjectUnchanged()
    {
        QFETCH(ProjectFileLoader, loader);
        QFETCH(QString, error);
        ProjectSession session;
        buildGrid(session);
        const std::uint64_t revision = session.revision();
        SignalLog log(session);
        QString reason;
        QList<QString> notes;
        QCOMPARE(openProjectWithProgress(session, QStringLiteral("/x/y.vqx"), false, nullptr, &reason, &notes, loader),
                 ProjectOpenOutcome::Failed);
        QCOMPARE(reason, error);
        QCOMPARE(session.revision(), revision);
        QCOMPARE(session.document().pointCount(), std::uint64_t(12));
        QVERIFY(log.names.isEmpty());
    }
    void sceneIsBuiltBeforeTheSwap_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("design") << CanvasDisplayMode::Design;
        QTest::newRow("composite") << CanvasDisplayMode::Composite;
    }

    // The canvas shows what a fresh build shows, without building it on the GUI thread.
    void sceneIsBuiltBeforeTheSwap()
    {
        QFETCH(int, mode);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("kinds.vqx"));
        saveLinesOfEveryKind(path);
        ProjectSession session;
        buildGrid(session);
        LightCanvasWidget canvas;
        canvas.setDisplayMode(mode);
        showOn(session, canvas);

        auto builtOn = std::make_shared<QThread*>(nullptr);
        const LightCanvasWidget::SceneBuilder recordThread = [build = canvas.sceneBuilder(),
                                                              builtOn](const ProjectDocument& document) {
            *builtOn = QThread::currentThread();
            return build(document);
        };
        QString error;
        QList<QString> notes;
        QCOMPARE(openProjectWithProgress(
                     session, path, false, nullptr, &error, &notes,
                     [](const QString& file) { return ProjectFileFrontEnd().loadProjectFile(file); }, &canvas,
                     recordThread),
                 ProjectOpenOutcome::Opened);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY(*builtOn && *builtOn != QThread::currentThread());
        QCOMPARE(canvas.scene().lastUpdate().rebuilt, false);
        QCOMPARE(canvas.scene().lastUpdate().linesWritten, std::size_t(0));
        QVERIFY(!canvas.withdrawOfferedScene());
        const QString difference = differenceFromFreshBuild(canvas, session.document());
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
    }

    // An open begun right after start-up, while the canvas's context is still being made on a
    // worker: the open's warm-up waits for that context and warms it up, once, instead of ending
    // at once and leaving every kind of draw to the opened project's first picture.
    void openBeforeTheCanvasHasOpenGl()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("contexts are made on workers under X11 only");
        qunsetenv("ORVANE_CANVAS_CONTEXT_WORKER");
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("kinds.vqx"));
        saveLinesOfEveryKind(path);
        ProjectSession session;
        LightCanvasWidget canvas;
        canvas.resize(320, 240);
        canvas.prepareFirstPicture();
        showOn(session, canvas);
        canvas.show();
        QVERIFY(!canvas.isValid());
        QSignalSpy ended(&canvas, &LightCanvasWidget::drawingWarmUpEnded);
        QString error;
        QList<QString> notes;
        QCOMPARE(openProjectWithProgress(session, path, false, nullptr, &error, &notes, &canvas),
                 ProjectOpenOutcome::Opened);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 30000);
        QVERIFY(canvas.drawingWarmedUp());
        QVERIFY(canvas.contextMadeAhead());
        QCOMPARE(canvas.scene().lastUpdate().rebuilt, false);
    }

    void openFromTheWindowShowsTheBuiltScene_data()
    {
        QTest::addColumn<int>("workspace");
        QTest::newRow("design") << 0;
        QTest::newRow("composite") << 2;
    }

    // The window's Open command: the canvas takes the scene built in the open's job.
    void openFromTheWindowShowsTheBuiltScene()
    {
        QFETCH(int, workspace);
        WindowWithDesign opened;
        MainWindow* window = opened.window.get();
        const QString& path = opened.path;
        window->workArea()->setWorkspaceMode(workspace);
        auto* canvas = window->findChild<LightCanvasWidget*>(QStringLiteral("canvasWidget"));
        QVERIFY(canvas);

        testing::MessageBoxAnswers boxes;
        window->findChild<QAction*>(QStringLiteral("actionOpen"))->trigger();
        QCOMPARE(boxes.texts(), QStringList());
        QCOMPARE(window->projectSession().filePath(), path);
        // The design's first picture follows in a turn of its own.
        QSignalSpy painted(canvas, &OffscreenGlWidget::frameSwapped);
        QTRY_VERIFY(!painted.isEmpty());
        QVERIFY(canvas->updatesEnabled());
        QCOMPARE(canvas->scene().lastUpdate().rebuilt, false);
        QVERIFY(!canvas->withdrawOfferedScene());
        const QString difference = differenceFromFreshBuild(*canvas, window->projectSession().document());
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
        // The selection calls of the work area reach the new scene at once.
        canvas->setSelection({100, 501}, false);
        QCOMPARE(canvas->selectedIds(), (std::vector<PointId>{100, 501}));
    }

    void cloudCopyIsShownWithTheSceneBuiltForDesign_data()
    {
        QTest::addColumn<int>("workspace");
        QTest::newRow("from the effect view") << 2;
        QTest::newRow("from the animation editor") << 1;
        QTest::newRow("from design") << 0;
    }

    // A cloud copy opens into the design workspace: the job builds its scene in that mode, so the
    // switch after the swap builds nothing on the GUI thread. The bar's text names both steps.
    void cloudCopyIsShownWithTheSceneBuiltForDesign()
    {
        QFETCH(int, workspace);
        QTemporaryDir dir;
        testing::useSettingsFolder(dir.filePath(QStringLiteral("settings")));
        const QString path = dir.filePath(QStringLiteral("kinds.vqx"));
        saveLinesOfEveryKind(path);
        auto window = testing::chineseMainWindow();
        window->show();
        window->workArea()->setWorkspaceMode(workspace);
        auto* canvas = window->findChild<LightCanvasWidget*>(QStringLiteral("canvasWidget"));
        QVERIFY(canvas);

        QStringList labelTexts;
        testing::ShowWatch<JobProgressDialog> shown([&labelTexts](JobProgressDialog* progress) {
            for (const QLabel* label : progress->findChildren<QLabel*>())
                labelTexts << label->text();
        });
        testing::MessageBoxAnswers boxes({}, QMessageBox::Ok);
        QVERIFY(window->workArea()->openProjectFile(path));
        QVERIFY2(labelTexts.contains(QStringLiteral("正在读取工程文件，然后生成画布；取消后当前工程保持不变。")),
                 qPrintable(labelTexts.join(QLatin1Char('|'))));
        QCOMPARE(window->workArea()->workspaceMode(), 0);
        QCOMPARE(canvas->displayMode(), CanvasDisplayMode::Design);
        QCOMPARE(canvas->scene().lastUpdate().rebuilt, false);
        QVERIFY(!canvas->withdrawOfferedScene());
        const QString difference = differenceFromFreshBuild(*canvas, window->projectSession().document());
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
    }

    void swapWaitsForTheDrawingCode_data()
    {
        QTest::addColumn<bool>("shown");
        QTest::newRow("shown canvas") << true;
        QTest::newRow("canvas without OpenGL yet") << false;
    }

    // A file read at once is handed over only when the canvas has made its drawing code, so that the
    // first picture after the swap makes none; a canvas that cannot warm up holds no open back.
    void swapWaitsForTheDrawingCode()
    {
        QFETCH(bool, shown);
        ProjectSession session;
        buildGrid(session);
        LightCanvasWidget canvas;
        canvas.resize(640, 480);
        showOn(session, canvas);
        if (shown) {
            canvas.show();
            QVERIFY(QTest::qWaitForWindowExposed(&canvas));
            QVERIFY(!canvas.grabFramebuffer().isNull());
        }
        QVERIFY(!canvas.drawingWarmedUp());
        std::optional<bool> warmedAtSwap;
        QObject::connect(&session, &ProjectSession::projectReplaced, &canvas,
                         [&] { warmedAtSwap = canvas.drawingWarmedUp(); });
        QString error;
        QList<QString> notes;
        // Read and built at once: the scene goes up in the canvas's buffers at its first paint.
        QCOMPARE(openProjectWithProgress(
                     session, QStringLiteral("/nowhere/small.vqx"), false, nullptr, &error, &notes,
                     [](const QString&) { return loadedGrid(2, 3); }, &canvas,
                     LightCanvasWidget::sceneBuilder(canvas.displayMode())),
                 ProjectOpenOutcome::Opened);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(session.document().pointCount(), std::uint64_t(6));
        QVERIFY(warmedAtSwap.has_value());
        QCOMPARE(*warmedAtSwap, shown);
        QVERIFY(!canvas.warmingUp());
        QCOMPARE(canvas.scene().lamps().size(), std::size_t(6));
    }

    // The canvas's warm-up begins once the progress dialog shows, in a turn of its own rather than in
    // the wait of the file dialog's going and this dialog's coming; the swap still waits for it, and
    // Cancel pressed at once still ends the open.
    void warmUpBeginsOnceTheDialogShows_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::newRow("opened") << false;
        QTest::newRow("cancelled at once") << true;
    }
    void warmUpBeginsOnceTheDialogShows()
    {
        QFETCH(bool, cancel);
        ProjectSession session;
        buildGrid(session);
        const std::uint64_t lamps = session.document().pointCount();
        LightCanvasWidget canvas;
        canvas.resize(640, 480);
        showOn(session, canvas);
        canvas.show();
        QVERIFY(QTest::qWaitForWindowExposed(&canvas));
        QVERIFY(!canvas.grabFramebuffer().isNull());
        std::optional<bool> warmingAtShow;
        EventWatch watch(qApp, [&](QObject* watched, QEvent* event) {
            if (event->type() == QEvent::Show && qobject_cast<JobProgressDialog*>(watched) && !warmingAtShow)
                warmingAtShow = canvas.warmingUp() || canvas.drawingWarmedUp();
        });
        std::optional<bool> warmedAtSwap;
        QObject::connect(&session, &ProjectSession::projectReplaced, &canvas,
                         [&] { warmedAtSwap = canvas.drawingWarmedUp(); });
        std::optional<ModalDialogDriver> driver;
        const auto release = std::make_shared<std::atomic_bool>(!cancel);
        if (cancel) {
            driver.emplace([](QDialog* dialog) { dialog->findChild<QPushButton*>()->click(); });
        }
        QString error;
        QList<QString> notes;
        const ProjectOpenOutcome outcome = openProjectWithProgress(
            session, QStringLiteral("/nowhere/small.vqx"), false, nullptr, &error, &notes,
            [release](const QString&) {
                while (!release->load())
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                return loadedGrid(2, 3);
            },
            &canvas, LightCanvasWidget::sceneBuilder(canvas.displayMode()));
        release->store(true);
        QVERIFY(warmingAtShow.has_value());
        QVERIFY(!*warmingAtShow);
        if (cancel) {
            QCOMPARE(outcome, ProjectOpenOutcome::Canceled);
            QTest::qWait(50);
            QCOMPARE(session.document().pointCount(), lamps);
            QVERIFY(!warmedAtSwap.has_value());
        } else {
            QCOMPARE(outcome, ProjectOpenOutcome::Opened);
            QVERIFY2(error.isEmpty(), qPrintable(error));
            QVERIFY(warmedAtSwap.has_value());
            QVERIFY(*warmedAtSwap);
        }
    }

    // A generated grid and its scene are built in a job; the canvas takes the scene at the swap.
    void gridIsBuiltBeforeTheSwap()
    {
        QTemporaryDir dir;
        testing::useSettingsFolder(dir.filePath(QStringLiteral("settings")));
        auto window = testing::chineseMainWindow();
        window->show();
        auto* canvas = window->findChild<LightCanvasWidget*>(QStringLiteral("canvasWidget"));
        QVERIFY(canvas);
        MainWindow::LampGridSettings grid = window->lampGridSettings();
        grid.rows = 20;
        grid.columns = 30;
        window->setLampGridSettings(grid);

        int jobs = 0;
        testing::ShowWatch<JobProgressDialog> shown([&jobs](JobProgressDialog*) { ++jobs; });
        testing::MessageBoxAnswers boxes;
        window->generateLampGrid();
        QCOMPARE(boxes.texts(), QStringList());
        QCOMPARE(jobs, 1);
        QCOMPARE(window->projectSession().document().pointCount(), std::uint64_t(600));
        QCOMPARE(canvas->scene().lastUpdate().rebuilt, false);
        QCOMPARE(canvas->scene().lastUpdate().linesWritten, std::size_t(0));
        QVERIFY(!canvas->withdrawOfferedScene());
        const QString difference = differenceFromFreshBuild(*canvas, window->projectSession().document());
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
    }

    // A scene built for another mode is taken with its mode only when offered so; a plain offer
    // still has to match the mode shown.
    void offerOfAnotherModeIsTakenOnlyWhenItBringsItsMode_data()
    {
        QTest::addColumn<bool>("bringsItsMode");
        QTest::newRow("brings its mode") << true;
        QTest::newRow("plain offer") << false;
    }

    void offerOfAnotherModeIsTakenOnlyWhenItBringsItsMode()
    {
        QFETCH(bool, bringsItsMode);
        LightCanvasWidget canvas;
        canvas.setDisplayMode(CanvasDisplayMode::Composite);
        const ProjectDocument document = *loadedGrid(2, 5).document;
        canvas.offerScene(LightCanvasWidget::sceneBuilder(CanvasDisplayMode::Design)(document), bringsItsMode);
        canvas.setDocument(&document);
        QVERIFY(!canvas.withdrawOfferedScene());
        QCOMPARE(canvas.displayMode(), bringsItsMode ? CanvasDisplayMode::Design : CanvasDisplayMode::Composite);
        QCOMPARE(canvas.scene().lastUpdate().rebuilt, !bringsItsMode);
        const QString difference = differenceFromFreshBuild(canvas, document);
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
    }

    void peerProjectTakesTheSceneBuiltOnTheWorker_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("modeAtTheSwap");
        QTest::newRow("design") << CanvasDisplayMode::Design << CanvasDisplayMode::Design;
        QTest::newRow("composite") << CanvasDisplayMode::Composite << CanvasDisplayMode::Composite;
        QTest::newRow("mode changed meanwhile") << CanvasDisplayMode::Design << CanvasDisplayMode::Composite;
    }

    // The canvas's scene offer as a peer's project uses it: the scene built on a worker with the
    // check of the project is taken at the swap; one built for a mode no longer shown is dropped
    // and the canvas builds its own. Either way it shows what a fresh build shows.
    void peerProjectTakesTheSceneBuiltOnTheWorker()
    {
        QFETCH(int, mode);
        QFETCH(int, modeAtTheSwap);
        ProjectSession session;
        buildGrid(session);
        LightCanvasWidget canvas;
        canvas.setDisplayMode(mode);
        showOn(session, canvas);

        const SceneOffer hook = canvasSceneOffer(&canvas);
        const PreparedSceneBuild build = hook.build();
        QVERIFY(build);
        const ProjectDocument peer = *loadedGrid(2, 5).document;
        std::optional<ProjectSession::PreparedRemoteProject> prepared;
        std::unique_ptr<PreparedScene> scene;
        std::thread worker([&] {
            prepared = ProjectSession::prepareRemoteProject(peer);
            scene = build(prepared->document);
        });
        worker.join();
        canvas.setDisplayMode(modeAtTheSwap);
        {
            const SceneOfferScope offered(hook, std::move(scene));
            session.adoptPreparedRemoteProject(std::move(*prepared));
        }
        QVERIFY(session.isShowingPeerProject());
        QCOMPARE(canvas.displayMode(), modeAtTheSwap);
        QCOMPARE(canvas.scene().lastUpdate().rebuilt, mode != modeAtTheSwap);
        QVERIFY(!canvas.withdrawOfferedScene());
        const QString difference = differenceFromFreshBuild(canvas, session.document());
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
    }

    // A hook whose canvas has gone builds nothing and takes nothing.
    void sceneOfferOfAClosedCanvasDoesNothing()
    {
        auto canvas = std::make_unique<LightCanvasWidget>();
        const SceneOffer hook = canvasSceneOffer(canvas.get());
        const PreparedSceneBuild build = hook.build();
        canvas.reset();
        QVERIFY(!hook.build());
        const SceneOfferScope offered(hook, build(*loadedGrid(1, 2).document));
    }

    void cancelDuringTheSceneBuildLeavesTheProject()
    {
        ShownGrid shown;

        const HeldBuild held;
        ModalDialogDriver driver([held](QDialog* dialog) {
            // Cancelled once the read is done and the build runs.
            QTRY_VERIFY(held.started->load());
            dialog->findChild<QPushButton*>()->click();
        });
        QString error;
        const ProjectOpenOutcome outcome = openProjectWithProgress(
            shown.session, QStringLiteral("/nowhere/big.vqx"), false, nullptr, &error, nullptr,
            [](const QString&) { return loadedGrid(2, 5); }, &shown.canvas, held.around(shown.canvas.sceneBuilder()));
        QCOMPARE(outcome, ProjectOpenOutcome::Canceled);
        QVERIFY(error.isEmpty());

        // The build ends later; its scene reaches neither the session nor the canvas.
        held.release->store(true);
        QTRY_VERIFY(held.ended->load());
        QTest::qWait(50);
        shown.expectKept();
    }

    void failedSceneBuildLeavesTheProject()
    {
        setUiLanguage(false);
        ShownGrid shown;

        const LightCanvasWidget::SceneBuilder failing = [](const ProjectDocument&) -> std::unique_ptr<CanvasScene> {
            throw std::runtime_error("out of memory");
        };
        QString error;
        QCOMPARE(openProjectWithProgress(
                     shown.session, QStringLiteral("/x/y.vqx"), false, nullptr, &error, nullptr,
                     [](const QString&) { return loadedGrid(2, 5); }, &shown.canvas, failing),
                 ProjectOpenOutcome::Failed);
        QCOMPARE(error, QStringLiteral("工程已读取，但无法在画布上显示：out of memory"));
        shown.expectKept();
    }

    // A peer's project shown while the scene was built: the swap is refused and the built scene
    // never waits for a later document.
    void refusedSwapDropsTheBuiltScene()
    {
        ShownGrid shown;
        ProjectSession& session = shown.session;
        LightCanvasWidget& canvas = shown.canvas;

        const HeldBuild held;
        ModalDialogDriver driver([held, &session](QDialog*) {
            QTRY_VERIFY(held.started->load());
            session.adoptRemoteProject(*loadedGrid(1, 3).document);
            held.release->store(true);
        });
        QString error;
        QCOMPARE(openProjectWithProgress(
                     session, QStringLiteral("/x/y.vqx"), false, nullptr, &error, nullptr,
                     [](const QString&) { return loadedGrid(2, 5); }, &canvas, held.around(canvas.sceneBuilder())),
                 ProjectOpenOutcome::Failed);
        QVERIFY(!error.isEmpty());
        QVERIFY(session.isShowingPeerProject());
        QVERIFY(!canvas.withdrawOfferedScene());
        QCOMPARE(canvas.scene().lamps().size(), std::size_t(3));
        const QString difference = differenceFromFreshBuild(canvas, session.document());
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
    }
};

ORVANE_TEST_MAIN(TestProjectOpen)
#include "tst_projectopen.moc"
