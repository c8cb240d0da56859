// Frame payloads for the container writer, produced ahead of it on worker threads within a
// byte window and handed over strictly in order.
#pragma once

#include "model/FrameColorRef.h"
#include "model/FrameReadCache.h"

#include <QByteArray>

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace orvane {

struct FramePayload {
    QByteArray bytes;
    std::uint32_t points = 0;
    std::uint32_t channels = 0;
    std::uint32_t crc32 = 0;
};

// The payload of one frame: a frame of a frame file store exactly as stored (its shape checked
// against the reference), any other frame packed from its colours.
FramePayload makeFramePayload(const FrameColorRef& ref);

class FramePayloadPipeline {
public:
    // `workers` 0 computes each payload on the calling thread when it is taken. Workers start no
    // new frame read while the cache counts running playback loads.
    FramePayloadPipeline(const std::vector<const FrameColorRef*>& jobs, int workers, std::uint64_t windowBytes,
                         const FrameReadCache& cache);
    ~FramePayloadPipeline();
    FramePayloadPipeline(const FramePayloadPipeline&) = delete;
    FramePayloadPipeline& operator=(const FramePayloadPipeline&) = delete;

    // The payload of job `index` (jobs are taken in order, each once); rethrows its failure.
    // `whileReadersActive` runs about every 2 ms while the wait is held up by playback loads.
    FramePayload take(std::size_t index, const std::function<void()>& whileReadersActive);

private:
    struct Slot {
        FramePayload payload;
        std::exception_ptr error;
        bool ready = false;
    };
    void work();
    std::uint64_t cost(std::size_t job) const;
    bool readersActive() const;

    const std::vector<const FrameColorRef*>& m_jobs;
    const std::uint64_t m_windowBytes;
    const FrameReadCache& m_cache;
    std::mutex m_mutex;
    std::condition_variable m_workAvailable;
    std::condition_variable m_slotReady;
    std::vector<Slot> m_ring;
    std::size_t m_nextClaim = 0;
    std::size_t m_consumed = 0;
    std::uint64_t m_bytesOut = 0;
    bool m_stop = false;
    std::vector<std::thread> m_workers;
};

} // namespace orvane
