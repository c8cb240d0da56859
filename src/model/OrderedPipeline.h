// Results of a known sequence of jobs, computed ahead on worker threads within a byte window
// and handed over strictly in order. Given a project's cache, workers start no new job while it
// counts running playback loads, so work ahead never competes with playback for the disk.
#pragma once

#include "model/FrameReadCache.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace orvane {

template<typename Result>
class OrderedPipeline {
public:
    using Compute = std::function<Result(std::size_t)>;
    using Cost = std::function<std::uint64_t(std::size_t)>;

    // `workers` 0 computes each result on the calling thread when it is taken. Without a cache
    // nothing waits for playback.
    OrderedPipeline(std::size_t jobs, int workers, std::uint64_t windowBytes, Cost cost, Compute compute,
                    const FrameReadCache* cache)
        : m_jobs(jobs)
        , m_windowBytes(windowBytes)
        , m_cost(std::move(cost))
        , m_compute(std::move(compute))
        , m_cache(cache)
    {
        if (workers <= 0 || jobs == 0)
            return;
        m_ring.resize(std::min<std::size_t>(kRingSlots, jobs));
        for (int i = 0; i < workers; ++i)
            m_workers.emplace_back([this] { work(); });
    }

    ~OrderedPipeline()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_workAvailable.notify_all();
        for (std::thread& t : m_workers)
            t.join();
    }

    OrderedPipeline(const OrderedPipeline&) = delete;
    OrderedPipeline& operator=(const OrderedPipeline&) = delete;

    // The result of job `index` (taken in order, each once); rethrows its failure.
    // `whileReadersActive` runs about every 2 ms while playback loads hold the wait up.
    Result take(std::size_t index, const std::function<void()>& whileReadersActive)
    {
        if (index >= m_jobs)
            throw std::logic_error("Ordered job taken out of range");
        if (m_workers.empty()) {
            while (readersActive()) {
                whileReadersActive();
                std::this_thread::sleep_for(kPoll);
            }
            return m_compute(index);
        }
        std::unique_lock<std::mutex> lock(m_mutex);
        Slot& slot = m_ring[index % m_ring.size()];
        while (!slot.ready) {
            if (m_slotReady.wait_for(lock, kPoll) == std::cv_status::timeout && readersActive()) {
                lock.unlock();
                whileReadersActive();
                lock.lock();
            }
        }
        Slot taken = std::move(slot);
        slot = Slot{};
        m_consumed = index + 1;
        m_bytesOut -= m_cost(index);
        lock.unlock();
        m_workAvailable.notify_all();
        if (taken.error)
            std::rethrow_exception(taken.error);
        return std::move(taken.result);
    }

private:
    static constexpr std::size_t kRingSlots = 8192;
    static constexpr std::chrono::milliseconds kPoll{2};

    struct Slot {
        Result result{};
        std::exception_ptr error;
        bool ready = false;
    };

    bool readersActive() const { return m_cache && m_cache->activeReaders.load(std::memory_order_acquire) > 0; }

    bool claimable() const
    {
        return m_nextClaim < m_jobs && m_nextClaim < m_consumed + m_ring.size() &&
               (m_bytesOut == 0 || m_bytesOut + m_cost(m_nextClaim) <= m_windowBytes);
    }

    void work()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            while (!m_stop && m_nextClaim < m_jobs && (!claimable() || readersActive()))
                m_workAvailable.wait_for(lock, kPoll);
            if (m_stop || m_nextClaim >= m_jobs)
                return;
            const std::size_t job = m_nextClaim++;
            m_bytesOut += m_cost(job);
            lock.unlock();
            Slot done;
            try {
                done.result = m_compute(job);
            } catch (...) {
                done.error = std::current_exception();
            }
            done.ready = true;
            lock.lock();
            m_ring[job % m_ring.size()] = std::move(done);
            m_slotReady.notify_all();
        }
    }

    const std::size_t m_jobs;
    const std::uint64_t m_windowBytes;
    const Cost m_cost;
    const Compute m_compute;
    const FrameReadCache* const m_cache;
    std::mutex m_mutex;
    std::condition_variable m_workAvailable;
    std::condition_variable m_slotReady;
    std::vector<Slot> m_ring;
    std::size_t m_nextClaim = 0;
    std::size_t m_consumed = 0;
    std::uint64_t m_bytesOut = 0;
    bool m_stop = false;
    std::vector<std::thread> m_workers; // last: joined before the rest goes
};

} // namespace orvane
