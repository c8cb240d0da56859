// Running one piece of work on a worker thread and handing its typed result back to the thread
// of the object that asked for it.
#pragma once

#include "jobs/FrameJobFailure.h"
#include "jobs/GenerationControl.h"
#include "jobs/WaitedWorkPool.h"

#include <QEventLoop>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace orvane {

// What a task ends with. Read in this order: `canceled` (cancellation had been asked for before the
// result was delivered, or the task was abandoned: `value` may be incomplete or default), `error` (the
// message of an exception that escaped the work; `value` is then default), otherwise `value`.
template<typename T>
struct TaskResult {
    T value{};
    QString error;
    bool canceled = false;
};

namespace detail {

// State one task shares between its worker, its handle and its queued reports.
class TaskState {
public:
    explicit TaskState(QObject* receiver);
    virtual ~TaskState();
    TaskState(const TaskState&) = delete;
    TaskState& operator=(const TaskState&) = delete;

    // Worker side: queues `report` to run on the receiver's thread while the task is undelivered.
    void post(std::function<void()> report, const std::shared_ptr<TaskState>& self);
    // Worker side: the work has returned; queues the delivery of its result.
    void finished(const std::shared_ptr<TaskState>& self);
    // Any thread: whether the work has returned. Known before the delivery can run, which the
    // future's own end is not: the pool marks it finished only after the delivery is queued.
    bool hasReturned() const { return m_returned.load(); }

    // The relays of task states not yet gone, in the whole program (for tests).
    static int liveRelays();

    // Receiver side: runs the completion once, unless the receiver is gone.
    void deliver();
    // Receiver side: asks the work to stop and runs the completion at once with a canceled,
    // empty result; the work's own result is dropped when it comes.
    void abandon();

    GenerationControl control;
    QFuture<void> future;

protected:
    bool isDelivered() const { return m_delivered.load(); }
    virtual void complete(bool abandoned) = 0;

private:
    QPointer<QObject> m_receiver; // read on the receiver's thread only
    QObject* m_relay;             // lives on the receiver's thread; the worker's reports and result arrive through it
    std::atomic_bool m_delivered{false}; // set on the receiver's thread only
    std::atomic_bool m_returned{false};  // set on the worker
};

template<typename T>
class TypedTaskState final : public TaskState {
public:
    TypedTaskState(QObject* receiver, std::function<void(TaskResult<T>)> done)
        : TaskState(receiver)
        , m_done(std::move(done))
    {}

    void setResult(TaskResult<T> result)
    {
        // An abandoned task's result goes here, on the worker, not on the receiver's thread.
        if (isDelivered())
            return;
        QMutexLocker lock(&m_mutex);
        m_result = std::move(result);
    }

protected:
    void complete(bool abandoned) override
    {
        TaskResult<T> result;
        if (abandoned) {
            result.canceled = true;
        } else {
            QMutexLocker lock(&m_mutex);
            if (m_result)
                result = std::move(*m_result);
            m_result.reset();
            result.canceled = result.canceled || control.canceled.load();
        }
        // The completion's captures go with its one call.
        auto done = std::move(m_done);
        m_done = nullptr;
        if (done)
            done(std::move(result));
    }

private:
    std::function<void(TaskResult<T>)> m_done;
    QMutex m_mutex;
    std::optional<TaskResult<T>> m_result;
};

} // namespace detail

// What the work sees on its worker thread.
class TaskContext {
public:
    explicit TaskContext(std::shared_ptr<detail::TaskState> state)
        : m_state(std::move(state))
    {}

    // Cancellation flag and step counters, shared with whoever shows the progress.
    GenerationControl& control() const { return m_state->control; }
    bool isCanceled() const { return m_state->control.canceled.load(); }
    // Runs `report` later on the receiver's thread, in the order posted and before the result;
    // dropped once the result has been delivered or the receiver is gone.
    void post(std::function<void()> report) const { m_state->post(std::move(report), m_state); }

private:
    std::shared_ptr<detail::TaskState> m_state;
};

// The caller's side of one task. Copies share the task; an empty handle does nothing.
class TaskHandle {
public:
    TaskHandle() = default;
    explicit TaskHandle(std::shared_ptr<detail::TaskState> state)
        : m_state(std::move(state))
    {}

    bool isValid() const { return m_state != nullptr; }
    // True while the work has not returned (false once its result is queued for delivery).
    bool isRunning() const { return m_state && !m_state->hasReturned() && m_state->future.isRunning(); }
    // Asks the work to stop; it decides when, and its result is still delivered.
    void cancel() const;
    // Asks the work to stop and delivers a canceled result now, on the receiver's thread; whatever
    // the work returns later is dropped. For work that cannot stop early.
    void abandon() const;
    // Blocks until the work has returned; the result is delivered later as usual.
    void waitForFinished() const;
    // Blocks until the work has returned and delivers its result now, unless already delivered.
    // Call on the receiver's thread.
    void finishNow() const;
    GenerationControl* control() const { return m_state ? &m_state->control : nullptr; }

private:
    std::shared_ptr<detail::TaskState> m_state;
};

// Starts `work` on `pool` (the global pool when null). `done` runs once on `receiver`'s thread with
// the result, unless `receiver` is gone by then. An exception escaping the work becomes the
// result's error (the unknown-error text for exceptions that carry none). Call on the receiver's
// thread.
template<typename T>
TaskHandle startTask(QObject* receiver, std::function<T(TaskContext&)> work, std::function<void(TaskResult<T>)> done,
                     QThreadPool* pool = nullptr)
{
    auto state = std::make_shared<detail::TypedTaskState<T>>(receiver, std::move(done));
    auto run = [state, work = std::move(work)]() mutable {
        TaskResult<T> result;
        {
            TaskContext context(state);
            try {
                result.value = work(context);
            } catch (const std::exception& error) {
                result.value = T{};
                result.error = QString::fromUtf8(error.what());
            } catch (...) {
                result.value = T{};
                result.error = unknownFrameJobErrorText();
            }
        }
        // The work's captures go here, on the worker, before the result is handed over.
        work = nullptr;
        result.canceled = state->control.canceled.load();
        state->setResult(std::move(result));
        state->finished(state);
    };
    state->future = QtConcurrent::run(pool ? pool : QThreadPool::globalInstance(), std::move(run));
    return TaskHandle(state);
}

// Starts `work` and waits for its result in a local event loop, so the windows keep painting.
// `started` (when given) receives the handle first: the caller connects its dialog's cancel
// there. Returns the delivered result (a canceled, empty one when the task was abandoned).
// Without a `pool` the work runs on WaitedWorkPool's threads.
template<typename T>
TaskResult<T> runTaskInLoop(std::function<T(TaskContext&)> work,
                            const std::function<void(const TaskHandle&)>& started = {}, QThreadPool* pool = nullptr)
{
    if (!pool) {
        pool = WaitedWorkPool::instance();
        work = [work = std::move(work)](TaskContext& context) {
            WaitedWorkPool::lowerThisThread();
            return work(context);
        };
    }
    QEventLoop loop;
    std::optional<TaskResult<T>> outcome;
    const TaskHandle handle = startTask<T>(
        &loop, std::move(work),
        [&outcome, &loop](TaskResult<T> result) {
            outcome = std::move(result);
            loop.quit();
        },
        pool);
    if (started)
        started(handle);
    if (!outcome)
        loop.exec(QEventLoop::AllEvents);
    return std::move(*outcome);
}

} // namespace orvane
