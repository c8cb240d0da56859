// Renders the animation editor's preview pictures on a worker thread of its own.
#pragma once

#include "model/ProjectDocument.h"

#include <QImage>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace orvane {

struct PreviewWorkerState;

// One pending request, newest wins: however fast requests come, at most one render runs and one waits.
// The renderer and its caches survive from request to request on the worker thread. Results that no
// longer match the latest request are dropped. Every public function is called on the GUI thread.
class AnimationPreviewController : public QObject {
    Q_OBJECT

public:
    explicit AnimationPreviewController(QObject* parent = nullptr);
    // Cancels a render in progress, frees the renderer on the worker thread and ends the thread; no
    // signal follows.
    ~AnimationPreviewController() override;

    // Queues a render of the composition at `timeUs`; returns at once. `documentVersion` names the
    // document: an unchanged version renders without looking at the document passed. With
    // `deliverIntermediate` a result is shown even when newer requests are already waiting.
    void requestFrame(ProjectDocument document, std::string compositionId, std::int64_t timeUs,
                      std::int64_t documentVersion, bool deliverIntermediate);
    // Forgets the current request and frees the renderer with its caches; cacheCleared follows.
    void releaseCache();
    // Forgets the current request and leaves the renderer as it is.
    void cancelPendingFrame();

    // Test seam: `hook` runs on the worker thread as each render starts, before the renderer is
    // touched, so a test may hold the worker there until it has queued what it needs. Set it before
    // the first request; a held worker must be let go before the controller is destroyed.
    void setRenderStartHookForTest(std::function<void()> hook);

Q_SIGNALS:
    // A picture for the latest request, or a null picture with the error text.
    void frameReady(QImage image, QString error);
    // The renderer and its caches are gone.
    void cacheCleared();

private:
    struct Result;
    void deliver(const Result& result);
    void scheduleWorker();

    std::uint64_t m_generation = 0;
    std::uint64_t m_lastDeliveredGeneration = 0;
    std::int64_t m_currentDocumentVersion = 0;
    std::string m_currentCompositionId;
    std::unique_ptr<PreviewWorkerState> m_state;
};

} // namespace orvane
