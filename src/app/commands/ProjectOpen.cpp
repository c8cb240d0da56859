// Project open: background read and scene build behind the job dialog, then the swap on the GUI thread.
#include "app/commands/ProjectOpen.h"

#include "app/HeapPrefault.h"
#include "app/canvas/SoftwareDriverTuning.h"

#include "i18n/UiText.h"
#include "jobs/BackgroundTask.h"
#include "jobs/ui/ProgressJob.h"
#include "platform/IdleDeletion.h"
#include "platform/LargePageHeap.h"
#include "session/ProjectSession.h"
#include "session/SessionErrors.h"
#include "storage/ProjectFileFrontEnd.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>

namespace orvane {

namespace {

struct LoadedProject {
    ProjectLoadResult result;
    qint64 parseMs = 0;
    std::unique_ptr<CanvasScene> scene; // built from result.document for the canvas, when asked for
};

// What the swap and the first picture of a project take on the GUI thread grows with the design,
// and so does its file: a quarter of the file's size, within bounds. The least is for designs of a
// hundred thousand lamps and more; a smaller design takes far less than that, and what is touched
// ahead and not used stays with the program for good (30 MB more after opening a thousand lamps),
// so a small file's bound is four times its size.
std::size_t prefaultBytes(const QString& path)
{
    constexpr qint64 Least = qint64(32) << 20;
    constexpr qint64 Most = qint64(64) << 20;
    const qint64 size = QFileInfo(path).size();
    return std::size_t(std::clamp<qint64>(size / 4, std::min(Least, 4 * size), Most));
}

// Opened on the GUI thread once the canvas's drawing code is ready for the first picture (or cannot
// be made), awaited by the open's worker before it hands the project over: a small file is read long
// before a software driver has made that code, and the first picture would otherwise make the rest
// on the GUI thread, a wait of hundreds of milliseconds after the progress dialog went. Waiting
// here keeps that inside the dialog, one kind of draw per turn of the event loop.
class DrawingReadyGate {
public:
    void open()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_open = true;
        }
        m_opened.notify_all();
    }

    // Until the gate opens, the job is cancelled or `bound` has passed: a driver that takes longer
    // makes the rest of its code at the first picture, as without the wait.
    void await(const GenerationControl& control, std::chrono::milliseconds bound)
    {
        const auto until = std::chrono::steady_clock::now() + bound;
        std::unique_lock lock(m_mutex);
        while (!m_open && !control.canceled.load() && std::chrono::steady_clock::now() < until)
            m_opened.wait_for(lock, std::chrono::milliseconds(20));
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_opened;
    bool m_open = false;
};

// A warm-up is eight turns of the event loop of tens of milliseconds each with an empty cache: this is
// ten times that, for a loaded machine.
constexpr std::chrono::milliseconds DrawingReadyBound{3000};

// A project of this many lamps or more leaves enough freed memory behind (tens of megabytes with its
// canvas scene) to give back to the system once it is gone.
constexpr std::uint64_t TrimAfterLamps = 50'000;
// After a swap the first pictures of the new project come within a second even with a software
// driver; the memory is given back after them.
constexpr std::chrono::milliseconds TrimDelay{2000};

// Steps of the job as its progress bar counts them, once the read is done.
constexpr int ReadStep = 1;
constexpr int SceneStep = 2;

} // namespace

namespace {

// The most memory made resident ahead of one picture: below the allocator's mapping threshold
// (reserveLargePageHeap()), so that a block of it comes from the heap, where the picture comes from.
constexpr std::size_t LargestPictureAhead = std::size_t(30) << 20;

// Makes the canvas's next missing picture, and the one after in a turn of its own: each is a clear
// of tens of megabytes by a software driver. That clear, on the GUI thread, first faulted in every
// page of the picture (huge pages each cleared by the kernel: 60 ms for a multisampled picture of a
// 1600 × 900 window), wherever the memory touched ahead lay. The heap hands the picture the block
// that a block of its size gets now: a worker makes that memory resident first, and the picture
// is made once it has.
void makePicturesOnePerTurn(LightCanvasWidget* canvas)
{
    const std::size_t bytes =
        SoftwareDriverTuning::neededWithoutWaiting() ? std::min(canvas->missingPictureBytes(), LargestPictureAhead) : 0;
    void* at = bytes > 0 ? std::malloc(bytes) : nullptr;
    if (at == nullptr) {
        if (canvas->makeNextPictureAhead())
            QTimer::singleShot(0, canvas, [canvas] { makePicturesOnePerTurn(canvas); });
        return;
    }
    // Given back at once: only where it lies is wanted, kept as an address and never read through.
    // The worker's touch writes nothing, so the heap may hand the memory out meanwhile.
    const auto where = reinterpret_cast<std::uintptr_t>(at);
    std::free(at);
    startTask<bool>(
        canvas, [where, bytes](TaskContext&) { return makePagesResident(reinterpret_cast<const void*>(where), bytes); },
        [canvas](TaskResult<bool>) {
            if (canvas->makeNextPictureAhead())
                QTimer::singleShot(0, canvas, [canvas] { makePicturesOnePerTurn(canvas); });
        });
}

// The open's progress dialog: its title, and its text, which tells whether a scene is built too.
QString openTitle()
{
    return uiText("打开Orvane工程");
}

ProgressJobOptions openProgressOptions(bool buildsScene)
{
    ProgressJobOptions options;
    options.statusText = buildsScene ? uiText("正在读取工程文件，然后生成画布；取消后当前工程保持不变。")
                                     : uiText("正在读取工程文件；取消后当前工程保持不变。");
    // Counted in steps from the start (the read, then the build), not a busy bar: the style animates
    // that, and each of its many pictures had the GUI thread wait for the display server and for
    // drawing threads, milliseconds each on a busy machine, all through the open.
    options.maximum = buildsScene ? SceneStep : ReadStep;
    // Neither the readers nor a scene build can stop part-way: Cancel drops the work instead of
    // waiting for it.
    options.abandonOnCancel = true;
    return options;
}

} // namespace

void prepareProgressForOpen(QWidget* parent, LightCanvasWidget* canvas)
{
    if (!parent)
        return;
    const bool buildsScene = canvas != nullptr;
    QTimer::singleShot(
        0, parent, [parent, buildsScene] { prepareJobDialog(parent, openTitle(), openProgressOptions(buildsScene)); });
}

void prepareProgressForOpenWhenIdle(QWidget* parent, LightCanvasWidget* canvas)
{
    if (!parent)
        return;
    const bool buildsScene = canvas != nullptr;
    runWhenIdle(parent,
                [parent, buildsScene] { prepareJobDialog(parent, openTitle(), openProgressOptions(buildsScene)); });
}

void preparePicturesForOpen(LightCanvasWidget* canvas)
{
    if (!canvas)
        return;
    // In a turn of its own while the file dialog shows, not as the chosen file's open begins.
    QTimer::singleShot(0, canvas, [canvas] { canvas->prepareVertexUploader(); });
    // Not run once the canvas is gone; the memory goes back to the heap all the same.
    HeapPrefault::touchAhead(canvas->missingPictureBytes(), canvas, [canvas] { makePicturesOnePerTurn(canvas); });
}

ProjectOpenOutcome openProjectWithProgress(ProjectSession& session, const QString& path, bool asCopy, QWidget* parent,
                                           QString* error, QList<QString>* notes, LightCanvasWidget* canvas,
                                           int sceneMode)
{
    return openProjectWithProgress(
        session, path, asCopy, parent, error, notes,
        [](const QString& file) { return ProjectFileFrontEnd().loadProjectFile(file); }, canvas, {}, sceneMode);
}

ProjectOpenOutcome openProjectWithProgress(ProjectSession& session, const QString& path, bool asCopy, QWidget* parent,
                                           QString* error, QList<QString>* notes, const ProjectFileLoader& loader,
                                           LightCanvasWidget* canvas, LightCanvasWidget::SceneBuilder buildScene,
                                           int sceneMode)
{
    // Refused before anything is read; the session checks again when the document comes in.
    if (session.isShowingPeerProject()) {
        sessionerrors::fail(error, sessionerrors::peerProjectShown());
        return ProjectOpenOutcome::Failed;
    }
    if (!canvas)
        buildScene = nullptr;
    else if (!buildScene)
        buildScene = sceneMode == ShownSceneMode ? canvas->sceneBuilder() : LightCanvasWidget::sceneBuilder(sceneMode);

    // While the file is read, the canvas makes its drawing code ready for the first picture of it,
    // and a worker touches memory for the swap and that picture. Both begin once the progress dialog
    // shows, in a turn of the event loop of their own: the file dialog that has just gone, this
    // dialog's showing and their first turns (taking the memory, making the pictures) were one wait
    // for input otherwise.
    // Taking that memory begins in a turn of its own again, and goes on a few milliseconds a turn.
    std::optional<HeapPrefault> prefault;
    const auto drawingReady = std::make_shared<DrawingReadyGate>();
    QMetaObject::Connection warmUpEnded;
    QTimer beginWarmUp; // gone with the open: never begins after it
    QTimer takeMemory;
    if (canvas) {
        beginWarmUp.setSingleShot(true);
        takeMemory.setSingleShot(true);
        QObject::connect(&beginWarmUp, &QTimer::timeout, canvas, [&] {
            warmUpEnded = QObject::connect(canvas, &LightCanvasWidget::drawingWarmUpEnded, canvas,
                                           [drawingReady] { drawingReady->open(); });
            canvas->warmUpDrawing();
            if (!canvas->warmingUp())
                drawingReady->open();
            takeMemory.start(0);
        });
        QObject::connect(&takeMemory, &QTimer::timeout, canvas,
                         [&] { prefault.emplace(prefaultBytes(path), canvas, HeapPrefault::TakenInTurns{}); });
        // A canvas gone before it begins holds nothing back.
        QObject::connect(canvas, &QObject::destroyed, &beginWarmUp, [drawingReady] { drawingReady->open(); });
        beginWarmUp.start(0);
    } else {
        drawingReady->open();
    }
    // Texts are looked up here: the catalogue belongs to the GUI thread.
    const QString sceneFailure = uiText("工程已读取，但无法在画布上显示：%1");
    TaskResult<LoadedProject> loaded = runProgressJob<LoadedProject>(
        parent, openTitle(), openProgressOptions(bool(buildScene)),
        [loader, path, buildScene, sceneFailure, drawingReady](GenerationControl& control) {
            QElapsedTimer timer;
            timer.start();
            LoadedProject project;
            project.result = loader(path);
            project.parseMs = timer.elapsed();
            if (!buildScene || !project.result.document || control.canceled.load())
                return project;
            // The read is done; the bar shows the build as the second half.
            control.total.store(SceneStep);
            control.completed.store(ReadStep);
            try {
                project.scene = buildScene(*project.result.document);
            } catch (const std::exception& failure) {
                throw std::runtime_error(sceneFailure.arg(QString::fromUtf8(failure.what())).toStdString());
            }
            control.completed.store(SceneStep);
            drawingReady->await(control, DrawingReadyBound);
            return project;
        });
    QObject::disconnect(warmUpEnded);
    prefault.reset();
    if (loaded.canceled)
        return ProjectOpenOutcome::Canceled;
    if (!loaded.error.isEmpty()) {
        sessionerrors::fail(error, loaded.error);
        return ProjectOpenOutcome::Failed;
    }
    const bool opened = showOpenedProject(session, path, std::move(loaded.value.result), loaded.value.parseMs, asCopy,
                                          error, notes, canvas, std::move(loaded.value.scene), sceneMode,
                                          parent ? static_cast<QObject*>(parent) : &session);
    return opened ? ProjectOpenOutcome::Opened : ProjectOpenOutcome::Failed;
}

bool showOpenedProject(ProjectSession& session, const QString& path, ProjectLoadResult loaded, qint64 parseMs,
                       bool asCopy, QString* error, QList<QString>* notes, LightCanvasWidget* canvas,
                       std::unique_ptr<CanvasScene> scene, int sceneMode, QObject* owner)
{
    // Offered just before the swap: the canvas takes it when the session's change reaches it.
    if (canvas && scene)
        canvas->offerScene(std::move(scene), sceneMode != ShownSceneMode);
    // The new project's first picture comes in a turn of the event loop of its own: the swap and that
    // picture in one turn kept input waiting for both together, the longest wait of an open after its
    // dialog went. A timer, not a queued call: timers and input that waited through the swap (and the
    // other views' pictures of it) are served first, and a queued call would bring the picture at once.
    if (canvas && canvas->updatesEnabled()) {
        canvas->setUpdatesEnabled(false);
        QTimer::singleShot(std::chrono::milliseconds(1), Qt::PreciseTimer, canvas,
                           [canvas] { canvas->setUpdatesEnabled(true); });
    }
    // Held through the swap, in which every view lets go of it.
    ProjectDocument replaced = session.document();
    const bool opened = session.openLoadedProject(path, std::move(loaded), parseMs, error, notes, asCopy);
    // A refused swap never reached the canvas; its scene must not wait for a later document.
    if (canvas)
        canvas->withdrawOfferedScene();
    releaseReplacedProject(owner, std::move(replaced));
    return opened;
}

void releaseReplacedProject(QObject* owner, ProjectDocument replaced)
{
    // The allocator keeps what is freed: after a project of a million lamps the program held a few
    // hundred megabytes more for good. Once a large project is gone, its pages go back to the system,
    // but only after the new project's first pictures: giving back every free page drops the memory
    // touched ahead of them too (and the touched heap that later gestures reuse), so that they fault
    // it in again on the GUI thread. A small project frees too little to be worth that.
    auto held = std::make_shared<std::optional<ProjectDocument>>(std::move(replaced));
    // Neither the completion nor the timer runs once `owner` is gone.
    startTask<bool>(
        owner,
        [held](TaskContext&) {
            const bool large = (*held)->pointCount() >= TrimAfterLamps;
            held->reset();
            return large;
        },
        [owner](TaskResult<bool> freed) {
            if (!freed.value)
                return;
            QTimer::singleShot(TrimDelay, owner, [owner] {
                startTask<bool>(owner,
                                [](TaskContext&) {
                                    returnFreedHeapMemory();
                                    return true;
                                },
                                {});
            });
        });
}

} // namespace orvane
