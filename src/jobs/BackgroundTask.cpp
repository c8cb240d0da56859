// The shared state of background tasks: queued reports and one delivery on the receiver's thread.
#include "jobs/BackgroundTask.h"

#include <QThread>

#include <atomic>

namespace orvane::detail {

namespace {

std::atomic_int liveRelayCount{0};

// Counts itself, so that tests can tell when relays go.
class TaskRelay final : public QObject {
public:
    TaskRelay() { ++liveRelayCount; }
    ~TaskRelay() override { --liveRelayCount; }
};

} // namespace

TaskState::TaskState(QObject* receiver)
    : m_receiver(receiver)
    , m_relay(new TaskRelay)
{
    m_relay->moveToThread(receiver->thread());
}

TaskState::~TaskState()
{
    // Deleted here, on whichever thread lets go last, and not later on its own thread: that turn may
    // never come (a worker that lets go while the program ends would leave the relay behind). It is
    // safe because the relay is not handling an event now: every event it is sent holds this state,
    // which is going, so none is queued and none is being delivered.
    delete m_relay;
}

int TaskState::liveRelays()
{
    return liveRelayCount.load();
}

void TaskState::post(std::function<void()> report, const std::shared_ptr<TaskState>& self)
{
    QMetaObject::invokeMethod(
        m_relay,
        [self, report = std::move(report)] {
            if (!self->m_delivered && self->m_receiver)
                report();
        },
        Qt::QueuedConnection);
}

void TaskState::finished(const std::shared_ptr<TaskState>& self)
{
    m_returned = true;
    QMetaObject::invokeMethod(
        m_relay, [self] { self->deliver(); }, Qt::QueuedConnection);
}

void TaskState::deliver()
{
    if (m_delivered)
        return;
    m_delivered = true;
    if (m_receiver)
        complete(false);
}

void TaskState::abandon()
{
    control.canceled.store(true);
    if (m_delivered)
        return;
    m_delivered = true;
    if (m_receiver)
        complete(true);
}

} // namespace orvane::detail

namespace orvane {

void TaskHandle::cancel() const
{
    if (m_state)
        m_state->control.canceled.store(true);
}

void TaskHandle::abandon() const
{
    if (m_state)
        m_state->abandon();
}

void TaskHandle::waitForFinished() const
{
    if (m_state)
        m_state->future.waitForFinished();
}

void TaskHandle::finishNow() const
{
    if (!m_state)
        return;
    // Once the work has returned its result is set: the pool's own end (the captures let go, the
    // thread handed back) is not waited for. A worker at a lower priority than this thread may be
    // kept from that end for as long as the processor is busy.
    if (!m_state->hasReturned())
        m_state->future.waitForFinished();
    m_state->deliver();
}

} // namespace orvane
