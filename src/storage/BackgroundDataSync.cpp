// The thread sleeps until enough new data waits, syncs without holding the lock, and stops
// syncing after the first failure: the error stays with the file, and the save reports it.
#include "storage/BackgroundDataSync.h"

#include <system_error>
#include <utility>

namespace orvane::containersave {

BackgroundDataSync::BackgroundDataSync(int descriptor, std::uint64_t stepBytes, std::function<int(int)> sync)
    : m_descriptor(descriptor)
    , m_stepBytes(stepBytes)
    , m_sync(std::move(sync))
{}

BackgroundDataSync::~BackgroundDataSync()
{
    stop();
}

void BackgroundDataSync::handedOver(std::uint64_t bytes)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_handed = bytes;
        if (m_stopping || m_unavailable || m_error != 0 || m_handed - m_synced < m_stepBytes)
            return;
        if (!m_thread.joinable()) {
            try {
                m_thread = std::thread([this] { run(); });
            } catch (const std::system_error&) {
                m_unavailable = true; // the commit's own sync still makes everything durable
            }
            return;
        }
    }
    m_wake.notify_one();
}

int BackgroundDataSync::stop()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    if (m_thread.joinable())
        m_thread.join();
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_error;
}

void BackgroundDataSync::run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || m_handed - m_synced >= m_stepBytes; });
        if (m_stopping)
            return;
        const std::uint64_t covered = m_handed;
        lock.unlock();
        const int error = m_sync(m_descriptor);
        lock.lock();
        m_synced = covered;
        if (error != 0) {
            m_error = error;
            return;
        }
    }
}

} // namespace orvane::containersave
