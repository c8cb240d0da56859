// Ending an owner's background tasks with it.
#include "jobs/OwnedTasks.h"

namespace orvane {

OwnedTasks::~OwnedTasks()
{
    endAll();
}

void OwnedTasks::add(const TaskHandle& handle)
{
    m_tasks.removeIf([](const TaskHandle& task) { return !task.isRunning(); });
    if (handle.isValid())
        m_tasks.append(handle);
}

void OwnedTasks::endAll()
{
    // Every task hears the cancel before the first wait, so they all stop at the same time.
    const QList<TaskHandle> tasks = std::exchange(m_tasks, {});
    for (const TaskHandle& task : tasks)
        task.cancel();
    for (const TaskHandle& task : tasks)
        task.waitForFinished();
}

bool OwnedTasks::isRunning() const
{
    return std::any_of(m_tasks.cbegin(), m_tasks.cend(), [](const TaskHandle& task) { return task.isRunning(); });
}

} // namespace orvane
