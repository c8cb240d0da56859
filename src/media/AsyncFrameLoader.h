// Reads timeline frame colours in the background for preview and playback.
#pragma once

#include "jobs/BackgroundTask.h"
#include "model/ActiveReaderGuard.h"
#include "model/FrameColorRef.h"
#include "model/FrameReadCache.h"

#include <QObject>
#include <QString>
#include <QThreadPool>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

namespace orvane {

// One read at a time on a private one-thread pool; the newest request wins and at most two
// following frames are read ahead to warm the cache. Results are reported on the loader's
// thread and only for the newest foreground request.
class AsyncFrameLoader : public QObject {
    Q_OBJECT
public:
    struct Request {
        std::uint64_t generation = 0;
        int frame = -1; // timeline frame to report; -1 for a prefetch
        FrameColorRef colorRef;
        std::shared_ptr<FrameReadCache> cache;
        bool foreground = false;
    };
    struct Result : Request {
        ColorRead colors;
        QString error;
    };

    explicit AsyncFrameLoader(QObject* parent = nullptr);
    ~AsyncFrameLoader() override;

    // Replaces everything not yet started by a read of `frame` plus up to two prefetches.
    // Throws std::invalid_argument "Missing playback cache" for an empty cache, before any change.
    void request(int frame, FrameColorRef colorRef, std::vector<FrameColorRef> prefetch,
                 const std::shared_ptr<FrameReadCache>& cache);
    // Drops everything not yet started; the running read's result will be ignored.
    void cancel();

Q_SIGNALS:
    void frameReady(int frame, orvane::ColorRead colors);
    void frameFailed(QString error);

private:
    void start(Request request);
    void startNext();
    void handleFinished(Result result);

    QThreadPool pool;
    std::optional<Request> pending;
    // Keeps the pending foreground request counted in its cache's active readers.
    ActiveReaderGuard pendingReader;
    // Counts the running foreground read until its result has been handled.
    ActiveReaderGuard runningReader;
    std::deque<Request> prefetchQueue;
    std::uint64_t generation = 0;
    bool running = false;
};

} // namespace orvane
