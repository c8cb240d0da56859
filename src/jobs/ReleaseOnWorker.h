// Letting go of a large value on a worker thread: freeing the blocks of a project of a million
// lamps takes a thread tens of milliseconds, which the GUI thread should not spend.
#pragma once

#include "jobs/BackgroundTask.h"

#include <utility>

namespace orvane {

// Drops `value` on a worker of the global pool. What it shares with values held elsewhere stays
// with them; only what `value` alone still held is freed there. `receiver` is any object of the
// calling thread (the work reports nothing back).
template<typename T>
void releaseOnWorker(QObject* receiver, T value)
{
    // The work's captures are destroyed on the worker, as it returns.
    startTask<bool>(receiver, [held = std::move(value)](TaskContext&) { return true; }, {});
}

} // namespace orvane
