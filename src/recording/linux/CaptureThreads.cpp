// The reader threads of the capture sources: started detached, counted so a caller can wait them out.
#include "recording/linux/CaptureThreads.h"
#include "recording/CaptureReaders.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace orvane {

namespace {

std::mutex& countMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::condition_variable& countChanged()
{
    static std::condition_variable changed;
    return changed;
}

int& count()
{
    static int running = 0;
    return running;
}

} // namespace

void CaptureThreads::launch(std::function<void()> work)
{
    {
        std::lock_guard lock(countMutex());
        ++count();
    }
    std::thread([work = std::move(work)]() mutable {
        work();
        // The work and what it captured end before the thread is counted out.
        work = nullptr;
        std::lock_guard lock(countMutex());
        --count();
        countChanged().notify_all();
    }).detach();
}

int CaptureThreads::running()
{
    std::lock_guard lock(countMutex());
    return count();
}

bool CaptureThreads::waitIdle(int timeoutMs)
{
    std::unique_lock lock(countMutex());
    return countChanged().wait_for(lock, std::chrono::milliseconds(timeoutMs), [] { return count() == 0; });
}

bool waitForCaptureReaders(int timeoutMs)
{
    return CaptureThreads::waitIdle(timeoutMs);
}

} // namespace orvane
