// Fork-join over a dedicated thread pool: helpers that have not started when the work runs out
// are taken back, so a busy pool never holds up the caller.
#include "model/ParallelTasks.h"

#include <QRunnable>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

namespace orvane {

namespace {

// How long starting the helpers ahead waits for a busy pool.
constexpr int HelperStartPatienceMs = 1000;

// Apart from the application's global pool, whose long jobs (exports, saves) would otherwise
// keep short, latency-bound work such as a canvas rebuild waiting. Its threads never expire: one
// started again after a pause would cost the next pass (on the GUI thread, a picture) its start.
QThreadPool& helperPool()
{
    static QThreadPool pool;
    static const bool configured = [] {
        pool.setExpiryTimeout(-1);
        pool.setMaxThreadCount(std::max(1, QThread::idealThreadCount() - 1));
        return true;
    }();
    (void)configured;
    return pool;
}

struct Claims {
    Claims(const std::function<void(std::size_t, std::size_t)>& work, std::size_t tasks)
        : task(work)
        , count(tasks)
    {}

    const std::function<void(std::size_t, std::size_t)>& task;
    std::size_t count;
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::mutex errorMutex;
    std::exception_ptr error;

    void work(std::size_t worker)
    {
        for (std::size_t i = next++; i < count && !failed.load(std::memory_order_relaxed); i = next++) {
            try {
                task(i, worker);
            } catch (...) {
                const std::lock_guard<std::mutex> lock(errorMutex);
                if (!error)
                    error = std::current_exception();
                failed = true;
            }
        }
    }
};

class Helper : public QRunnable {
public:
    Helper(Claims& claims, std::size_t worker, QSemaphore& finished)
        : m_claims(claims)
        , m_worker(worker)
        , m_finished(finished)
    {
        setAutoDelete(false);
    }

    void run() override
    {
        m_claims.work(m_worker);
        m_finished.release();
    }

private:
    Claims& m_claims;
    std::size_t m_worker;
    QSemaphore& m_finished;
};

} // namespace

void runParallelTasks(std::size_t count, std::size_t threads, const std::function<void(std::size_t, std::size_t)>& task)
{
    Claims claims(task, count);
    const std::size_t helpers = count == 0 ? 0 : std::min(count, std::max<std::size_t>(threads, 1)) - 1;
    QSemaphore finished;
    std::vector<std::unique_ptr<Helper>> started;
    try {
        started.reserve(helpers);
        for (std::size_t worker = 1; worker <= helpers; ++worker) {
            auto helper = std::make_unique<Helper>(claims, worker, finished);
            helperPool().start(helper.get());
            started.push_back(std::move(helper));
        }
    } catch (...) {
        // Fewer helpers only take longer: the calling thread does what is left.
    }
    claims.work(0);
    int running = 0;
    for (const std::unique_ptr<Helper>& helper : started) {
        if (!helperPool().tryTake(helper.get()))
            ++running;
    }
    finished.acquire(running);
    if (claims.error)
        std::rethrow_exception(claims.error);
}

void startParallelHelpers()
{
    // Each helper holds its thread until all have begun: one that finished at once would be handed
    // the next start instead of a thread of its own. A pool busy with other passes lets some begin
    // only later; they are let go after a while all the same.
    struct Gate {
        QSemaphore begun;
        QSemaphore go;
    };
    auto gate = std::make_shared<Gate>();
    QThreadPool& pool = helperPool();
    const int helpers = pool.maxThreadCount();
    for (int i = 0; i < helpers; ++i) {
        pool.start([gate] {
            gate->begun.release();
            gate->go.tryAcquire(1, HelperStartPatienceMs);
        });
    }
    gate->begun.tryAcquire(helpers, HelperStartPatienceMs);
    gate->go.release(helpers);
}

std::size_t threadsForPass(std::uint64_t items)
{
    return items >= 262144 ? 4 : 1;
}

} // namespace orvane
