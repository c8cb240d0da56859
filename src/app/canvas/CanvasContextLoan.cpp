// The worker a context is lent to: it takes the context once its thread is known, draws and gives it back.
#include "app/canvas/CanvasContextLoan.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions_3_3_Core>
#include <QThread>
#include <QThreadPool>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace orvane {

namespace {

// How often a worker waiting for the context looks whether it is still wanted.
constexpr std::chrono::milliseconds WaitStep{5};

// The loans' own worker: a loan waits for no other work to make room for it in the shared pool (an
// open's reader there may itself wait for the loan to end).
QThreadPool& loanPool()
{
    static QThreadPool pool;
    pool.setMaxThreadCount(1);
    return pool;
}

} // namespace

// The context passes from the owner's thread to the worker's only once both agree, under the lock:
// a worker that gives up waiting never finds it handed over afterwards.
struct CanvasContextLoan::Handover {
    enum class State { Waiting, Given, Refused };
    std::mutex mutex;
    std::condition_variable changed;
    State state = State::Waiting;
};

CanvasContextLoan::~CanvasContextLoan()
{
    reclaim();
}

bool CanvasContextLoan::start(QObject* receiver, QOpenGLContext* context, QOffscreenSurface* surface, Draw draw,
                              std::function<void(bool drawn)> returned)
{
    if (m_task.isValid() || !context || !surface || context->thread() != QThread::currentThread())
        return false;
    auto handover = std::make_shared<Handover>();
    m_handover = handover;
    QThread* owner = QThread::currentThread();
    m_task = startTask<bool>(
        receiver,
        [handover, context, surface, owner, draw = std::move(draw)](TaskContext& task) {
            {
                // Taken back before this worker began: the context stays where it is.
                const std::lock_guard lock(handover->mutex);
                if (handover->state != Handover::State::Waiting)
                    return false;
            }
            // Asked for on the owner's thread, which alone can push the context to this one.
            QThread* worker = QThread::currentThread();
            task.post([handover, context, worker] {
                const std::lock_guard lock(handover->mutex);
                if (handover->state != Handover::State::Waiting)
                    return;
                if (QOpenGLContext::currentContext() == context)
                    context->doneCurrent();
                context->moveToThread(worker);
                handover->state = Handover::State::Given;
                handover->changed.notify_all();
            });
            {
                std::unique_lock lock(handover->mutex);
                while (handover->state == Handover::State::Waiting) {
                    if (task.isCanceled()) {
                        handover->state = Handover::State::Refused;
                        return false;
                    }
                    handover->changed.wait_for(lock, WaitStep);
                }
                if (handover->state != Handover::State::Given)
                    return false;
            }
            bool drawn = false;
            if (context->makeCurrent(surface)) {
                QOpenGLFunctions_3_3_Core gl;
                if (gl.initializeOpenGLFunctions())
                    drawn = draw(gl, [&task] { return task.isCanceled(); });
                context->doneCurrent();
            }
            context->moveToThread(owner);
            return drawn;
        },
        [this, returned = std::move(returned)](TaskResult<bool> result) {
            m_task = {};
            m_handover.reset();
            if (returned)
                returned(result.error.isEmpty() && !result.canceled && result.value);
        },
        &loanPool());
    return true;
}

void CanvasContextLoan::reclaim()
{
    if (!m_task.isValid())
        return;
    const TaskHandle task = m_task;
    bool given = false;
    if (m_handover) {
        // The owner's thread alone hands the context over: no hand-over can come between this and
        // the wait below.
        const std::lock_guard lock(m_handover->mutex);
        if (m_handover->state == Handover::State::Waiting)
            m_handover->state = Handover::State::Refused;
        given = m_handover->state == Handover::State::Given;
    }
    if (given) {
        task.cancel();
        task.finishNow();
    } else {
        // Not begun, or not given the context yet: nothing to wait for.
        task.abandon();
    }
    // Delivered now (or the receiver is gone): the loan is over either way.
    m_task = {};
}

} // namespace orvane
