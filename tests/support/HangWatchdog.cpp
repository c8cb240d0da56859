// The hang watchdog: a thread that waits out the limit, then has each thread print its own stack from a
// signal handler (the sanitizers' symbolized printer where the build has one, glibc's otherwise).
#include "support/HangWatchdog.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <execinfo.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

// Present in builds with AddressSanitizer or UndefinedBehaviorSanitizer; null otherwise.
extern "C" void __sanitizer_print_stack_trace() __attribute__((weak));
extern "C" void __sanitizer_set_death_callback(void (*callback)()) __attribute__((weak));

namespace orvane::testing {

namespace {

// Shared by the handler and printStackOf, which clears it before each signal and then polls it, so
// stacks are requested one thread at a time.
std::atomic<bool> g_printed{false};

// Runs on the thread that received the signal, so the stack it walks is that thread's own.
void printOwnStack(int)
{
    // The interrupted code may be about to read errno, so the handler puts back the value it
    // found.
    const int saved = errno;
    if (__sanitizer_print_stack_trace) {
        __sanitizer_print_stack_trace();
    } else {
        void* frames[128];
        const int count = backtrace(frames, 128);
        // Writes straight to the descriptor without allocating, since the stuck thread may hold
        // the heap's lock.
        backtrace_symbols_fd(frames, count, STDERR_FILENO);
    }
    g_printed.store(true);
    errno = saved;
}

int stackSignal()
{
    // SIGRTMIN is a run-time value in glibc, hence a function rather than a constant.
    return SIGRTMIN + 7;
}

std::string threadName(long tid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%ld/comm", tid);
    std::string name;
    if (FILE* file = std::fopen(path, "r")) {
        char buffer[64] = {};
        if (std::fgets(buffer, sizeof buffer, file))
            name = buffer;
        std::fclose(file);
    }
    // The kernel ends the name with a newline, which would split the heading printed around it.
    while (!name.empty() && (name.back() == '\n' || name.back() == '\r'))
        name.pop_back();
    return name;
}

std::vector<long> threadIds()
{
    std::vector<long> ids;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(dir)) {
            if (entry->d_name[0] != '.')
                ids.push_back(std::strtol(entry->d_name, nullptr, 10));
        }
        closedir(dir);
    }
    return ids;
}

// Has thread `tid` print its stack and waits (a little) until it did.
void printStackOf(long tid)
{
    g_printed.store(false);
    // tgkill aims at one thread. It fails if that thread has ended since it was listed, and then
    // there is nothing to wait for.
    if (syscall(SYS_tgkill, getpid(), tid, stackSignal()) != 0)
        return;
    // A thread that blocks the signal never sets the flag, so the wait is bounded and the
    // remaining threads still get their turn.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!g_printed.load() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!g_printed.load())
        std::fprintf(stderr, "(thread %ld did not print its stack within 5 s)\n", tid);
}

} // namespace

HangWatchdog::HangWatchdog(int seconds, std::string what)
    : m_what(std::move(what))
{
    struct sigaction action = {};
    action.sa_handler = printOwnStack;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    // A signal's action applies to the whole process, so this one call also covers threads started
    // later.
    sigaction(stackSignal(), &action, nullptr);
    if (__sanitizer_set_death_callback)
        __sanitizer_set_death_callback(endChildProcesses);
    // Started last, once the handler is installed and every member is constructed.
    m_thread = std::thread([this, seconds] { watch(seconds); });
}

HangWatchdog::~HangWatchdog()
{
    {
        // Setting the flag under the mutex keeps the watcher from missing the wake-up between
        // testing it and going to sleep.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_disarmed = true;
    }
    m_woken.notify_all();
    m_thread.join();
}

void HangWatchdog::endChildProcesses()
{
    const pid_t self = getpid();
    DIR* dir = opendir("/proc");
    if (!dir)
        return;
    while (dirent* entry = readdir(dir)) {
        // Names that are not numbers, such as "meminfo", give 0 and are skipped.
        const long pid = std::strtol(entry->d_name, nullptr, 10);
        if (pid <= 0)
            continue;
        char path[64];
        std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
        const int file = open(path, O_RDONLY);
        if (file < 0)
            continue;
        char stat[512] = {};
        const ssize_t read = ::read(file, stat, sizeof stat - 1);
        close(file);
        // "pid (name) state ppid ...": the name may hold spaces and parentheses, the last ")" ends it.
        const char* end = read > 0 ? std::strrchr(stat, ')') : nullptr;
        char state = 0;
        long parent = 0;
        // For "42 (a) b) S 17" the scan starts after the last parenthesis and reads state S and
        // parent 17. Only direct children match.
        if (end && std::sscanf(end + 1, " %c %ld", &state, &parent) == 2 && parent == self)
            kill(pid_t(pid), SIGKILL);
    }
    closedir(dir);
}

int HangWatchdog::secondsFromEnvironment(const char* name, int fallback)
{
    const char* value = std::getenv(name);
    // "90" gives 90, while "abc", "0" and "-5" all end in the fallback.
    const int seconds = value ? std::atoi(value) : 0;
    return seconds > 0 ? seconds : fallback;
}

void HangWatchdog::watch(int seconds)
{
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // True means disarmed, even if that happened before the wait began; false means the limit
        // passed.
        if (m_woken.wait_for(lock, std::chrono::seconds(seconds), [this] { return m_disarmed; }))
            return;
    }
    const long self = syscall(SYS_gettid);
    // On Linux the main thread's id equals the process id.
    const long gui = getpid();
    std::fprintf(stderr,
                 "FAIL! HANG: %s did not end within %d s. The stack of each thread follows, the GUI thread first.\n",
                 m_what.c_str(), seconds);
    std::fflush(stderr);
    std::vector<long> ids = threadIds();
    std::fprintf(stderr, "---- thread %ld (%s), the GUI thread ----\n", gui, threadName(gui).c_str());
    printStackOf(gui);
    for (long tid : ids) {
        if (tid == gui || tid == self)
            continue;
        std::fprintf(stderr, "---- thread %ld (%s) ----\n", tid, threadName(tid).c_str());
        printStackOf(tid);
    }
    // Must precede the exit, after which the children would have another parent and no longer
    // match.
    endChildProcesses();
    std::fprintf(stderr, "FAIL! HANG: %s: ended by the watchdog.\n", m_what.c_str());
    std::fflush(stderr);
    // Skips destructors and exit handlers, which could block on the hung threads.
    _exit(3);
}

} // namespace orvane::testing
