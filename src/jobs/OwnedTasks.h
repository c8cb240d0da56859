// The background tasks one object has started, ended when that object goes.
#pragma once

#include "jobs/BackgroundTask.h"

#include <QList>

namespace orvane {

// A member of the object that receives the tasks' results (a window, a controller). When it is
// destroyed every task it still holds is asked to stop and its work is waited for, so no work
// outlives what it was started for and quitting leaves nothing running; the results themselves
// never reach a receiver that is gone (see startTask). Work started here must stop soon once
// canceled: cloud requests do when they run under a CloudRequestCancelScope.
class OwnedTasks {
public:
    OwnedTasks() = default;
    ~OwnedTasks();
    OwnedTasks(const OwnedTasks&) = delete;
    OwnedTasks& operator=(const OwnedTasks&) = delete;

    // Keeps `handle`; handles whose work has returned are let go meanwhile.
    void add(const TaskHandle& handle);
    // Asks every task to stop and blocks until the work of each has returned. Their results are
    // delivered later as usual (canceled), unless the receiver is gone by then.
    void endAll();
    // Whether the work of any task has not returned yet.
    bool isRunning() const;

private:
    QList<TaskHandle> m_tasks;
};

} // namespace orvane
