// Running independent tasks side by side: every task once, worker numbers in range, failures
// reported to the caller after all threads have stopped, helpers started ahead of a pass.
#include "model/ParallelTasks.h"

#include <QDir>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace orvane;

class TestParallelTasks : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // First: the pool has no helper thread yet.
    void helpersStartedAheadServeAPass();
    void everyTaskRunsOnce_data();
    void everyTaskRunsOnce();
    void firstFailureReachesTheCaller();
    void nestedCallsFinish();
};

// Helpers started on a worker ahead of a pass spare that pass their starts: it starts no thread.
void TestParallelTasks::helpersStartedAheadServeAPass()
{
#ifndef Q_OS_LINUX
    QSKIP("The process's threads are counted in /proc.");
#endif
    const auto threads = [] {
        return QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
    };
    std::thread([] { startParallelHelpers(); }).join();
    const qsizetype before = threads();
    // A task each for the calling thread and every helper the pool may hold, long enough that each
    // helper takes one.
    const std::size_t wide = std::size_t(std::max(1, QThread::idealThreadCount() - 1)) + 1;
    std::vector<std::atomic<int>> runs(wide);
    runParallelTasks(wide, wide, [&](std::size_t index, std::size_t) {
        ++runs[index];
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    });
    QCOMPARE(threads(), before);
    for (const std::atomic<int>& run : runs)
        QCOMPARE(run.load(), 1);
}

void TestParallelTasks::everyTaskRunsOnce_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("threads");
    QTest::newRow("no tasks") << 0 << 4;
    QTest::newRow("one thread") << 50 << 1;
    QTest::newRow("more threads than tasks") << 3 << 8;
    QTest::newRow("many tasks") << 1000 << 4;
}

void TestParallelTasks::everyTaskRunsOnce()
{
    QFETCH(int, count);
    QFETCH(int, threads);
    std::vector<std::atomic<int>> runs(static_cast<std::size_t>(count));
    std::atomic<std::size_t> highestWorker{0};
    runParallelTasks(std::size_t(count), std::size_t(threads), [&](std::size_t index, std::size_t worker) {
        ++runs[index];
        std::size_t seen = highestWorker.load();
        while (worker > seen && !highestWorker.compare_exchange_weak(seen, worker)) {}
    });
    for (int i = 0; i < count; ++i)
        QCOMPARE(runs[std::size_t(i)].load(), 1);
    QVERIFY(highestWorker.load() < std::size_t(std::max(threads, 1)));
}

void TestParallelTasks::firstFailureReachesTheCaller()
{
    std::atomic<int> started{0};
    bool caught = false;
    try {
        runParallelTasks(200, 4, [&](std::size_t index, std::size_t) {
            ++started;
            if (index == 3)
                throw std::runtime_error("task 3 failed");
        });
    } catch (const std::runtime_error& error) {
        caught = QByteArray(error.what()) == "task 3 failed";
    }
    QVERIFY(caught);
    QVERIFY(started.load() >= 4);
}

// Tasks that fan out again share the helper pool with their caller; whatever the pool is busy
// with, every inner task runs and every call returns.
void TestParallelTasks::nestedCallsFinish()
{
    std::atomic<int> inner{0};
    runParallelTasks(16, 16, [&](std::size_t, std::size_t) {
        runParallelTasks(16, 16, [&](std::size_t, std::size_t) {
            runParallelTasks(4, 4, [&](std::size_t, std::size_t) { ++inner; });
        });
    });
    QCOMPARE(inner.load(), 16 * 16 * 4);
}

ORVANE_TEST_GUILESS_MAIN(TestParallelTasks)
#include "tst_paralleltasks.moc"
