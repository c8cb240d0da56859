// Newest-request-wins frame reads with a bounded read-ahead.
#include "media/AsyncFrameLoader.h"

#include <exception>
#include <stdexcept>

namespace orvane {

namespace {
constexpr std::size_t MaxPrefetch = 2;
}

AsyncFrameLoader::AsyncFrameLoader(QObject* parent)
    : QObject(parent)
{
    // Registered so that the type can travel as a signal argument through queued connections.
    qRegisterMetaType<orvane::ColorRead>("orvane::ColorRead");
    // With one thread, reads run one after another, and waitForDone in the destructor waits for at
    // most the one in progress.
    pool.setMaxThreadCount(1);
}

AsyncFrameLoader::~AsyncFrameLoader()
{
    cancel();
    // No result is delivered to a loader that has gone.
    pool.waitForDone();
    // The running read (if any) has ended; its count is released with runningReader.
    runningReader.release();
    prefetchQueue.clear();
    pending.reset();
}

void AsyncFrameLoader::request(int frame, FrameColorRef colorRef, std::vector<FrameColorRef> prefetch,
                               const std::shared_ptr<FrameReadCache>& cache)
{
    if (!cache)
        throw std::invalid_argument("Missing playback cache");
    // Raising the generation makes the result of a read already running stale: handleFinished will
    // compare the numbers and not report it.
    ++generation;
    // Replacing the pending request releases its count; the new one is counted at once.
    pendingReader = ActiveReaderGuard(cache);
    pending = Request{generation, frame, std::move(colorRef), cache, true};
    prefetchQueue.clear();
    for (FrameColorRef& ref : prefetch) {
        if (prefetchQueue.size() >= MaxPrefetch)
            break;
        prefetchQueue.push_back(Request{generation, -1, std::move(ref), cache, false});
    }
    // Does nothing while a read is running; handleFinished calls it again and then picks up the
    // request stored here.
    startNext();
}

void AsyncFrameLoader::cancel()
{
    ++generation;
    if (pending) {
        pendingReader.release();
        pending.reset();
    }
    prefetchQueue.clear();
}

void AsyncFrameLoader::startNext()
{
    if (running)
        return;
    // The foreground request goes before any prefetch. Its reader guard moves along with it, while
    // a prefetch is not counted as an active reader.
    if (pending) {
        Request next = std::move(*pending);
        pending.reset();
        runningReader = std::move(pendingReader);
        start(std::move(next));
    } else if (!prefetchQueue.empty()) {
        Request next = std::move(prefetchQueue.front());
        prefetchQueue.pop_front();
        start(std::move(next));
    }
}

void AsyncFrameLoader::start(Request request)
{
    running = true;
    // The worker captures the request but not the loader, so it touches none of the loader's
    // members. The captured request also holds the cache's shared pointer, keeping the cache alive
    // during the read.
    startTask<Result>(
        this,
        [request = std::move(request)](TaskContext&) {
            Result result;
            // Copies the generation, frame and foreground flag into the result, from which
            // handleFinished decides whether to report it.
            static_cast<Request&>(result) = request;
            try {
                result.colors = request.colorRef.colors();
            } catch (const std::exception& error) {
                result.colors.reset();
                result.error = QString::fromUtf8(error.what());
            } catch (...) {
                result.colors.reset();
                result.error = QStringLiteral("Frame colours could not be read.");
            }
            return result;
        },
        [this](TaskResult<Result> finished) { handleFinished(std::move(finished.value)); }, &pool);
}

void AsyncFrameLoader::handleFinished(Result result)
{
    // Cleared first, because startNext returns at once while it is set. A slot connected to the
    // signals below may also call request, which can then start its read directly.
    running = false;
    if (result.foreground) {
        // Released before the signals: a slot that calls request may put a new read's guard into
        // runningReader, and a later release would drop that one instead.
        runningReader.release();
        if (result.generation == generation) {
            // Only foreground results get here, so a failed prefetch stays silent; its error would
            // show when that frame is requested itself.
            if (!result.error.isEmpty())
                Q_EMIT frameFailed(result.error);
            else
                Q_EMIT frameReady(result.frame, result.colors);
        }
    }
    // If a slot has already started a read, this call finds running set and changes nothing.
    startNext();
}

} // namespace orvane
