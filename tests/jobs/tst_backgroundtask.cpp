// Background tasks: typed results on the receiver's thread, escaping exceptions, ordered reports,
// cancel, abandon, a receiver that goes first, waiting with or without delivery, and work a window
// waits for below the window's priority.
#include "jobs/BackgroundTask.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTest>
#include <QThread>
#include <QScopeGuard>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace orvane;

namespace {

using IntWork = std::function<int(TaskContext&)>;

// Waits on the worker until the test lets it go.
struct Gate {
    std::atomic_bool open{false};
    void wait() const
    {
        while (!open.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
};

// The calling thread's own nice value (Linux keeps one per thread).
int niceOfThisThread()
{
    return getpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)));
}

// Starts a task whose work keeps its context past its end, in the returned holder, and sets
// `delivered` when its result arrives.
std::shared_ptr<std::optional<TaskContext>> startKeepingContext(QObject& receiver, bool& delivered,
                                                                QThreadPool* pool = nullptr)
{
    auto kept = std::make_shared<std::optional<TaskContext>>();
    startTask<int>(
        &receiver,
        [kept](TaskContext& context) {
            kept->emplace(context);
            return 1;
        },
        [&delivered](TaskResult<int>) { delivered = true; }, pool);
    return kept;
}

} // namespace

Q_DECLARE_METATYPE(IntWork)

class TestBackgroundTask : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void resultArrivesOnTheReceiversThread_data()
    {
        QTest::addColumn<IntWork>("work");
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("error");
        QTest::newRow("value") << IntWork([](TaskContext&) { return 42; }) << 42 << QString();
        QTest::newRow("standard exception")
            << IntWork([](TaskContext&) -> int { throw std::runtime_error("磁盘已满: disk full"); }) << 0
            << QStringLiteral("磁盘已满: disk full");
        QTest::newRow("exception of another kind")
            << IntWork([](TaskContext&) -> int { throw 7; }) << 0 << QStringLiteral("后台任务发生未知异常。");
        QTest::newRow("no work") << IntWork() << 0 << QStringLiteral("bad_function_call");
    }

    void resultArrivesOnTheReceiversThread()
    {
        QFETCH(IntWork, work);
        QFETCH(int, value);
        QFETCH(QString, error);
        QObject receiver;
        std::optional<TaskResult<int>> delivered;
        QThread* deliveredOn = nullptr;
        QThread* workedOn = nullptr;
        startTask<int>(
            &receiver,
            [work, &workedOn](TaskContext& context) {
                workedOn = QThread::currentThread();
                return work(context);
            },
            [&](TaskResult<int> result) {
                deliveredOn = QThread::currentThread();
                delivered = std::move(result);
            });
        QVERIFY(!delivered); // never before the receiver's thread runs its events
        QTRY_VERIFY(delivered.has_value());
        QCOMPARE(delivered->value, value);
        QVERIFY2(delivered->error.contains(error), qPrintable(delivered->error));
        QCOMPARE(delivered->error.isEmpty(), error.isEmpty());
        QVERIFY(!delivered->canceled);
        QCOMPARE(deliveredOn, QThread::currentThread());
        QVERIFY(workedOn != QThread::currentThread());
    }

    void reportsRunInOrderBeforeTheResult()
    {
        QObject receiver;
        std::vector<int> seen;
        bool done = false;
        startTask<int>(
            &receiver,
            [&seen](TaskContext& context) {
                for (int i = 1; i <= 50; ++i)
                    context.post([&seen, i] { seen.push_back(i); });
                return 50;
            },
            [&](TaskResult<int> result) {
                QCOMPARE(int(seen.size()), result.value);
                done = true;
            });
        QTRY_VERIFY(done);
        for (int i = 0; i < 50; ++i)
            QCOMPARE(seen[std::size_t(i)], i + 1);
    }

    void cancelIsSeenByTheWorkAndTheResult()
    {
        QObject receiver;
        std::optional<TaskResult<int>> delivered;
        const TaskHandle task = startTask<int>(
            &receiver,
            [](TaskContext& context) {
                int steps = 0;
                while (!context.isCanceled()) {
                    context.control().completed.store(++steps);
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                return steps;
            },
            [&](TaskResult<int> result) { delivered = std::move(result); });
        QTRY_VERIFY(task.control()->completed.load() > 0);
        QVERIFY(task.isRunning());
        task.cancel();
        QTRY_VERIFY(delivered.has_value());
        QVERIFY(delivered->canceled);
        QVERIFY(delivered->value > 0); // the work's own partial value still arrives
        QVERIFY(!task.isRunning());
    }

    void abandonDeliversAtOnceAndDropsTheLateResult()
    {
        QObject receiver;
        Gate gate;
        int deliveries = 0;
        std::optional<TaskResult<int>> delivered;
        const TaskHandle task = startTask<int>(
            &receiver,
            [&gate](TaskContext& context) {
                gate.wait();
                context.post([] { QFAIL("a report of an abandoned task ran"); });
                return 5;
            },
            [&](TaskResult<int> result) {
                ++deliveries;
                delivered = std::move(result);
            });
        task.abandon();
        QCOMPARE(deliveries, 1);
        QVERIFY(delivered->canceled);
        QCOMPARE(delivered->value, 0);
        QVERIFY(task.control()->canceled.load());
        gate.open = true;
        task.waitForFinished();
        QTest::qWait(20);
        QCoreApplication::processEvents();
        QCOMPARE(deliveries, 1);
    }

    void receiverThatGoesFirstHearsNothing()
    {
        Gate gate;
        bool delivered = false;
        TaskHandle task;
        {
            QObject receiver;
            task = startTask<int>(
                &receiver,
                [&gate](TaskContext& context) {
                    gate.wait();
                    context.post([] { QFAIL("a report reached a receiver that has gone"); });
                    return 1;
                },
                [&delivered](TaskResult<int>) { delivered = true; });
        }
        gate.open = true;
        task.waitForFinished();
        QTest::qWait(20);
        QVERIFY(!delivered);
    }

    void contextKeptPastTheEndPostsNothing()
    {
        QObject receiver;
        bool delivered = false;
        const auto kept = startKeepingContext(receiver, delivered);
        QTRY_VERIFY(delivered);
        bool reported = false;
        (*kept)->post([&reported] { reported = true; });
        QTest::qWait(20);
        QVERIFY(!reported);
    }

    // The last holder of a task may let go on another thread after the delivery (here a context
    // the work kept): what carried the task's reports goes with it at once, not in a later turn of
    // the receiver's thread, which a program ending meanwhile never has.
    void lettingGoElsewhereLeavesNothingBehind()
    {
        QThreadPool pool;
        QObject receiver;
        const int before = detail::TaskState::liveRelays();
        bool delivered = false;
        auto kept = startKeepingContext(receiver, delivered, &pool);
        QTRY_VERIFY(delivered);
        pool.waitForDone();
        QCOMPARE(detail::TaskState::liveRelays(), before + 1);
        std::thread([kept = std::move(kept)]() mutable { kept.reset(); }).join();
        QCOMPARE(detail::TaskState::liveRelays(), before);
    }

    void waitingDeliversOnlyWhenAsked()
    {
        QObject receiver;
        int deliveries = 0;
        const auto work = [](TaskContext&) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            return 3;
        };
        const TaskHandle waited = startTask<int>(&receiver, work, [&](TaskResult<int>) { ++deliveries; });
        waited.waitForFinished();
        QVERIFY(!waited.isRunning());
        QCOMPARE(deliveries, 0);
        QTRY_COMPARE(deliveries, 1);

        int value = 0;
        const TaskHandle finished = startTask<int>(&receiver, work, [&](TaskResult<int> result) {
            ++deliveries;
            value = result.value;
        });
        finished.finishNow();
        QCOMPARE(deliveries, 2);
        QCOMPARE(value, 3);
        QTest::qWait(20);
        QCOMPARE(deliveries, 2); // the queued delivery does not run a second time
    }

    void aDeliveredTaskIsNoLongerRunning()
    {
        // One processor for this thread and the pool's: the worker's delivery wakes this thread,
        // which then often runs before the worker has left the task. Whatever the order, the
        // completion must not find its own task still running (a caller waiting for the end would
        // wait for an end it has already been told of).
        cpu_set_t kept;
        QVERIFY(sched_getaffinity(0, sizeof kept, &kept) == 0);
        int first = 0;
        while (first < CPU_SETSIZE && !CPU_ISSET(first, &kept))
            ++first;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(first, &one);
        QVERIFY(sched_setaffinity(0, sizeof one, &one) == 0);
        const auto restore = qScopeGuard([&kept] { sched_setaffinity(0, sizeof kept, &kept); });
        QThreadPool pool; // its thread, made from here, shares this thread's processor
        pool.setMaxThreadCount(1);
        QObject receiver;
        int runningAtDelivery = 0;
        constexpr int Tasks = 200;
        for (int i = 0; i < Tasks; ++i) {
            // Waiting in the event loop, as a window does: the delivery wakes it.
            QEventLoop loop;
            TaskHandle task;
            bool delivered = false;
            task = startTask<int>(
                &receiver, [i](TaskContext&) { return i; },
                [&](TaskResult<int>) {
                    runningAtDelivery += task.isRunning() ? 1 : 0;
                    delivered = true;
                    loop.quit();
                },
                &pool);
            QTimer::singleShot(5000, &loop, &QEventLoop::quit);
            loop.exec();
            QVERIFY(delivered);
        }
        QCOMPARE(runningAtDelivery, 0);
        pool.waitForDone();
    }

    void runInLoopKeepsEventsFlowingAndReturnsTheResult()
    {
        bool timerFired = false;
        QTimer::singleShot(0, [&timerFired] { timerFired = true; });
        const TaskResult<QString> result = runTaskInLoop<QString>([](TaskContext&) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            return QStringLiteral("ok");
        });
        QVERIFY(timerFired);
        QCOMPARE(result.value, QStringLiteral("ok"));
        QVERIFY(result.error.isEmpty());

        // A task abandoned from the hook ends the wait at once.
        Gate gate;
        TaskHandle held;
        const TaskResult<QString> abandoned = runTaskInLoop<QString>(
            [&gate](TaskContext&) {
                gate.wait();
                return QStringLiteral("late");
            },
            [&held](const TaskHandle& task) {
                held = task;
                QTimer::singleShot(10, [task] { task.abandon(); });
            });
        QVERIFY(abandoned.canceled);
        QVERIFY(abandoned.value.isEmpty());
        gate.open = true;
        held.waitForFinished();
    }

    // Asked to, work a window waits for runs below the window's thread, and so do threads it starts;
    // the global pool's threads, which go on to run work nobody waits for, keep their priority (an
    // unprivileged thread could never raise it again).
    void waitedWorkRunsBelowTheWindow()
    {
        qputenv("ORVANE_WAITED_WORK_NICE", "5");
        const auto unset = qScopeGuard([] { qunsetenv("ORVANE_WAITED_WORK_NICE"); });
        const int window = niceOfThisThread();
        const TaskResult<std::pair<int, int>> waited = runTaskInLoop<std::pair<int, int>>([](TaskContext&) {
            int started = 0;
            std::thread helper([&started] { started = niceOfThisThread(); });
            helper.join();
            return std::make_pair(niceOfThisThread(), started);
        });
        QVERIFY(waited.error.isEmpty());
        const auto [worker, helper] = waited.value;
        QVERIFY2(worker > window || window >= 19,
                 qPrintable(QStringLiteral("worker at nice %1, the window at %2").arg(worker).arg(window)));
        QCOMPARE(helper, worker);

        QEventLoop loop;
        int global = -100;
        startTask<int>(
            &loop, [](TaskContext&) { return niceOfThisThread(); },
            [&](TaskResult<int> result) {
                global = result.value;
                loop.quit();
            });
        loop.exec();
        QCOMPARE(global, window);
    }
};

ORVANE_TEST_GUILESS_MAIN(TestBackgroundTask)
#include "tst_backgroundtask.moc"
