// Counts one running playback load in a frame read cache for as long as the guard lives.
#pragma once

#include "model/FrameReadCache.h"

#include <memory>
#include <utility>

namespace orvane {

class ActiveReaderGuard {
public:
    ActiveReaderGuard() = default;
    explicit ActiveReaderGuard(std::shared_ptr<FrameReadCache> cache)
        : m_cache(std::move(cache))
    {
        if (m_cache)
            m_cache->activeReaders.fetch_add(1, std::memory_order_acq_rel);
    }
    ActiveReaderGuard(ActiveReaderGuard&& other) noexcept
        : m_cache(std::move(other.m_cache))
    {}
    ActiveReaderGuard& operator=(ActiveReaderGuard&& other) noexcept
    {
        if (this != &other) {
            release();
            m_cache = std::move(other.m_cache);
        }
        return *this;
    }
    ActiveReaderGuard(const ActiveReaderGuard&) = delete;
    ActiveReaderGuard& operator=(const ActiveReaderGuard&) = delete;
    ~ActiveReaderGuard() { release(); }

    // Ends the count early; later calls do nothing.
    void release() noexcept
    {
        if (m_cache) {
            m_cache->activeReaders.fetch_sub(1, std::memory_order_acq_rel);
            m_cache.reset();
        }
    }
    bool isActive() const { return m_cache != nullptr; }
    const std::shared_ptr<FrameReadCache>& cache() const { return m_cache; }

private:
    std::shared_ptr<FrameReadCache> m_cache;
};

} // namespace orvane
