// The preview controller: a single pending slot, a worker thread that owns the renderer, and the rules
// that decide which finished pictures are still worth showing.
#include "media/AnimationPreviewController.h"

#include "jobs/GenerationControl.h"
#include "media/AnimationRenderer.h"

#include <QThread>

#include <exception>
#include <mutex>
#include <optional>

namespace orvane {

namespace {

// Renders preview pictures on a private thread and passes back those that still fit the current
// request. A request replaces whatever waits in the single slot, and a worker job empties that
// slot until nothing is left. The slot and its flags are shared under a mutex, the renderer is
// touched only on the worker thread, and the generation counters only on the controller's own
// thread. Results return as queued calls, where composition, version and generation decide whether
// they are shown.
constexpr int PreviewSide = 960;

struct PreviewRequest {
    ProjectDocument document;
    std::string compositionId;
    std::int64_t timeUs = 0;
    std::int64_t documentVersion = 0;
    std::uint64_t generation = 0;
    bool deliverIntermediate = false;
};

} // namespace

// The mutex guards pending, jobScheduled, stopping and renderStartHook. The renderer fields need
// no lock because only code running on the worker thread uses them.
struct PreviewWorkerState {
    QThread thread;
    QObject* worker = nullptr; // lives on the thread; deleted when the thread finishes
    std::mutex mutex;
    std::optional<PreviewRequest> pending;
    // True while a drain job is queued or running, so a new request then only fills the slot.
    bool jobScheduled = false;
    bool stopping = false;
    GenerationControl renderControl; // only the destructor cancels it
    std::function<void()> renderStartHook;
    // Worker-thread data.
    std::unique_ptr<AnimationRenderer> renderer;
    std::string rendererCompositionId;
    std::int64_t rendererDocumentVersion = -1;
};

struct AnimationPreviewController::Result {
    std::uint64_t generation = 0;
    std::string compositionId;
    std::int64_t documentVersion = 0;
    bool deliverIntermediate = false;
    QImage image;
    QString error;
};

AnimationPreviewController::AnimationPreviewController(QObject* parent)
    : QObject(parent)
    , m_state(std::make_unique<PreviewWorkerState>())
{
    // Created without a parent because Qt does not move an object with a parent to another thread.
    m_state->worker = new QObject;
    m_state->worker->moveToThread(&m_state->thread);
    connect(&m_state->thread, &QThread::finished, m_state->worker, &QObject::deleteLater);
    m_state->thread.start(QThread::InheritPriority);
}

AnimationPreviewController::~AnimationPreviewController()
{
    PreviewWorkerState& state = *m_state;
    {
        // Stopping is set before the render is cancelled, so the drain loop cannot pick up another
        // request once the current one returns.
        const std::lock_guard lock(state.mutex);
        state.stopping = true;
        state.pending.reset();
    }
    state.renderControl.canceled.store(true);
    // Waits until the drain job and any queued cache release have run, then frees the renderer on
    // the thread that used it. It needs the worker's event loop, so it must come before quit().
    QMetaObject::invokeMethod(
        state.worker, [&state] { state.renderer.reset(); }, Qt::BlockingQueuedConnection);
    state.thread.quit();
    // The thread must have ended before its QThread object is destroyed along with the state.
    state.thread.wait();
}

void AnimationPreviewController::requestFrame(ProjectDocument document, std::string compositionId, std::int64_t timeUs,
                                              std::int64_t documentVersion, bool deliverIntermediate)
{
    // Copied before the id is moved into the request below.
    m_currentCompositionId = compositionId;
    m_currentDocumentVersion = documentVersion;
    ++m_generation;
    bool schedule = false;
    {
        const std::lock_guard lock(m_state->mutex);
        m_state->pending = PreviewRequest{std::move(document), std::move(compositionId), timeUs, documentVersion,
                                          m_generation,        deliverIntermediate};
        // Read and set under the same lock in which the worker clears it after finding the slot
        // empty, so a request is either seen by the running job or starts a new one.
        schedule = !m_state->jobScheduled;
        m_state->jobScheduled = true;
    }
    if (schedule)
        scheduleWorker();
}

// The worker job drains the slot: every request that arrives while it renders is taken next.
void AnimationPreviewController::scheduleWorker()
{
    PreviewWorkerState* state = m_state.get();
    QMetaObject::invokeMethod(state->worker, [state, this] {
        for (;;) {
            std::optional<PreviewRequest> request;
            std::function<void()> renderStartHook;
            {
                const std::lock_guard lock(state->mutex);
                if (state->stopping || !state->pending) {
                    state->jobScheduled = false;
                    return;
                }
                request.swap(state->pending);
                // Copied out so that the hook runs without the lock; otherwise a hook that blocks
                // would also block requestFrame.
                renderStartHook = state->renderStartHook;
            }
            if (renderStartHook)
                renderStartHook();
            Result result{request->generation,
                          request->compositionId,
                          request->documentVersion,
                          request->deliverIntermediate,
                          {},
                          {}};
            try {
                // The same composition and version reuse the renderer untouched, a new version
                // hands it the new document, and another composition gets a new renderer.
                if (state->renderer && state->rendererCompositionId == request->compositionId) {
                    if (state->rendererDocumentVersion != request->documentVersion) {
                        state->renderer->setDocument(std::move(request->document));
                        state->rendererDocumentVersion = request->documentVersion;
                    }
                } else {
                    auto renderer = std::make_unique<AnimationRenderer>(std::move(request->document),
                                                                        request->compositionId, PreviewSide);
                    state->renderer = std::move(renderer);
                    state->rendererCompositionId = request->compositionId;
                    state->rendererDocumentVersion = request->documentVersion;
                }
                result.image = state->renderer->renderFrame(request->timeUs, state->renderControl);
            } catch (const std::exception& error) {
                result.image = QImage();
                result.error = QString::fromUtf8(error.what());
                // After a failure the renderer is dropped, so the next request builds one from its
                // own document instead of using a half-updated one.
                state->renderer.reset();
                state->rendererCompositionId.clear();
                state->rendererDocumentVersion = -1;
            }
            QMetaObject::invokeMethod(
                this, [this, result = std::move(result)] { deliver(result); }, Qt::QueuedConnection);
        }
    });
}

void AnimationPreviewController::deliver(const Result& result)
{
    // If request 5 is already waiting when the picture of request 4 arrives, it is shown only when
    // 4 asked for intermediate delivery. Composition and version must match in either case, and a
    // generation is never shown twice or after a newer one.
    if (result.generation <= m_lastDeliveredGeneration || result.compositionId != m_currentCompositionId ||
        result.documentVersion != m_currentDocumentVersion ||
        (result.generation != m_generation && !result.deliverIntermediate))
        return;
    m_lastDeliveredGeneration = result.generation;
    Q_EMIT frameReady(result.image, result.error);
}

void AnimationPreviewController::releaseCache()
{
    // With the id cleared, a result still on its way no longer matches the current composition.
    m_currentCompositionId.clear();
    ++m_generation;
    {
        const std::lock_guard lock(m_state->mutex);
        m_state->pending.reset();
    }
    PreviewWorkerState* state = m_state.get();
    // Runs after a drain job already in progress, so the renderer is never freed in the middle of
    // a render. The signal is then queued back to the controller's thread.
    QMetaObject::invokeMethod(state->worker, [state, this] {
        state->renderer.reset();
        state->rendererCompositionId.clear();
        state->rendererDocumentVersion = -1;
        QMetaObject::invokeMethod(
            this, [this] { Q_EMIT cacheCleared(); }, Qt::QueuedConnection);
    });
}

void AnimationPreviewController::cancelPendingFrame()
{
    m_currentCompositionId.clear();
    ++m_generation;
    const std::lock_guard lock(m_state->mutex);
    // A render already running is not interrupted; its result is sorted out in deliver. A drain
    // job that finds the slot empty simply ends.
    m_state->pending.reset();
}

void AnimationPreviewController::setRenderStartHookForTest(std::function<void()> hook)
{
    const std::lock_guard lock(m_state->mutex);
    m_state->renderStartHook = std::move(hook);
}

} // namespace orvane
