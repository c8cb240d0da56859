// The threads that run work a window waits for, and their priority.
#pragma once

class QThreadPool;

namespace orvane {

// Work behind a progress dialog (an open's read and scene build, a save, an export) fills every core
// it is given, and a window waiting for it then waits for the processor too. This pool's threads may
// run at a lower priority (a higher nice value, on Linux per thread) than the thread that started
// them: ORVANE_WAITED_WORK_NICE sets how many steps below (none by default: measured, it made the
// window wait longer, see niceStep()), for the bench that compares them.
//
// The threads are this pool's own: an unprivileged thread may lower its priority but never raise it
// again, so threads of the global pool, which later run work nobody waits for, are left alone.
class WaitedWorkPool {
public:
    static QThreadPool* instance();
    // Puts the calling thread at the pool's priority, unless it is there or lower already.
    static void lowerThisThread();
    // How far below the starting thread the pool's threads run (in nice steps; read at each task).
    static int niceStep();
};

} // namespace orvane
