// Running a fixed set of independent tasks side by side on a pool of helper threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace orvane {

// Calls task(index, worker) for every index below `count` on up to `threads` threads, the calling
// thread included (worker 0; helpers are 1, 2, ...), and returns when all are done. Tasks are
// claimed in ascending order; two tasks of one worker never overlap, so a worker's scratch can be
// indexed by `worker`. Helpers come from a pool whose threads, once started, stay for the life of
// the program, so a call costs little more than its tasks; when none is free the calling thread does
// the work alone (calls may nest). The first exception a task throws stops further claims and is rethrown here once every
// helper has finished.
void runParallelTasks(std::size_t count, std::size_t threads,
                      const std::function<void(std::size_t, std::size_t)>& task);

// Starts every helper thread the pool may hold, on the calling thread, and returns once they are
// running (or a second has passed). A pass that needs a helper thread not yet started starts it
// itself, a millisecond or more each: called on a worker ahead of the first wide pass on the GUI
// thread (a window's first picture of a large design), this spares that pass the starts.
void startParallelHelpers();

// Threads worth asking for a pass over `items` small records (the lamps of lines being measured):
// one below a few hundred thousand, where starting helpers costs about what they save.
std::size_t threadsForPass(std::uint64_t items);

} // namespace orvane
