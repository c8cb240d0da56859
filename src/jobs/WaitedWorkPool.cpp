// The threads that run work a window waits for, and their priority.
#include "jobs/WaitedWorkPool.h"

#include <QThread>
#include <QThreadPool>

#include <algorithm>

#ifdef Q_OS_LINUX
#include <cerrno>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace orvane {

namespace {

int startingNice = 0; // of the thread that first asked for the pool

} // namespace

int WaitedWorkPool::niceStep()
{
    // None unless asked for. Measured with bench/app/guiwaits.sh (two cores, 3 opens each of 1,000
    // and 100,000 lamps, the machine's load 20-45), five steps below made the median longest wait in
    // the open's progress dialog longer, not shorter: on quiet cores 295 and 803 ms against 48 and
    // 168 ms at the same priority, on busy cores 583 and 210 against 111 and 248 ms. Measured again on
    // busy cores (four processes beside, 3 opens each, alternated), ten steps below was worse still:
    // 354 and 384 ms against 101 and 154 ms for work at the same priority kept to one thread.
    bool ok = false;
    const int asked = qEnvironmentVariableIntValue("ORVANE_WAITED_WORK_NICE", &ok);
    return ok ? std::clamp(asked, 0, 19) : 0;
}

QThreadPool* WaitedWorkPool::instance()
{
    static QThreadPool* pool = [] {
#ifdef Q_OS_LINUX
        errno = 0;
        const int nice = getpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)));
        startingNice = errno == 0 ? nice : 0;
#endif
        // Never deleted: its threads may still be finishing work abandoned when the program quits.
        // The work's passes (runParallelTasks) use every core too. Kept to one thread fewer than the
        // cores (the work's own thread alone on two), an open took longer and more of the window's
        // own steps fell within its progress dialog: on two cores with four busy processes beside,
        // 3 opens each of 1,000 and 100,000 lamps alternated, the dialog's longest wait was 216 and
        // 212 ms against 90 and 90 ms with passes on both cores.
        auto* made = new QThreadPool;
        made->setMaxThreadCount(std::max(QThread::idealThreadCount(), 2));
        return made;
    }();
    return pool;
}

void WaitedWorkPool::lowerThisThread()
{
#ifdef Q_OS_LINUX
    const int step = niceStep();
    if (step == 0)
        return;
    const auto thread = id_t(syscall(SYS_gettid));
    errno = 0;
    const int current = getpriority(PRIO_PROCESS, thread);
    const int wanted = std::min(startingNice + step, 19);
    if (errno == 0 && current < wanted)
        setpriority(PRIO_PROCESS, thread, wanted);
#endif
}

} // namespace orvane
