// Makes a file being written durable piece by piece on a thread of its own, so that the sync
// before a save's commit has only the last part left to wait for. The writer never waits for it
// except when it stops it; a failed sync is kept and reported then, never lost.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace orvane::containersave {

class BackgroundDataSync {
public:
    // `sync` makes the descriptor's written data durable, returning 0 or an errno value.
    BackgroundDataSync(int descriptor, std::uint64_t stepBytes, std::function<int(int)> sync);
    ~BackgroundDataSync();
    BackgroundDataSync(const BackgroundDataSync&) = delete;
    BackgroundDataSync& operator=(const BackgroundDataSync&) = delete;

    // Everything up to `bytes` has been handed to the disk: synced once `stepBytes` more than
    // the last sync covered are waiting. Starts the thread on first need; if it cannot start,
    // nothing is synced early.
    void handedOver(std::uint64_t bytes);
    // Lets a sync under way end and stops the thread; returns the errno of the first failed
    // sync, or 0.
    int stop();

private:
    void run();

    const int m_descriptor;
    const std::uint64_t m_stepBytes;
    const std::function<int(int)> m_sync;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::uint64_t m_handed = 0;
    std::uint64_t m_synced = 0;
    int m_error = 0;
    bool m_stopping = false;
    bool m_unavailable = false;
    std::thread m_thread;
};

} // namespace orvane::containersave
