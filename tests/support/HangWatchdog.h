// Ends a test process that hangs, with the stack of every thread, long before the test runner's own
// time-out would kill it without a word.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace orvane::testing {

// Unless it is destroyed within `seconds`, prints what hung and the stack of each thread of the process
// (the GUI thread first) to standard error, ends the processes it started and ends itself with exit code 3:
// a hang then fails its test with the place it is stuck at, and never holds up the rest of the run.
class HangWatchdog {
public:
    HangWatchdog(int seconds, std::string what);
    ~HangWatchdog();
    HangWatchdog(const HangWatchdog&) = delete;
    HangWatchdog& operator=(const HangWatchdog&) = delete;

    // Ends (SIGKILL) every process whose parent is this one: daemons a test started (a private bus and
    // keyring, say) would otherwise outlive a test process that crashed or hung. Also runs when a
    // sanitizer ends the process.
    static void endChildProcesses();

    // The limit from the environment variable `name` (whole seconds) when set, otherwise `fallback`.
    static int secondsFromEnvironment(const char* name, int fallback);

private:
    void watch(int seconds);

    std::string m_what;
    std::mutex m_mutex;
    std::condition_variable m_woken;
    bool m_disarmed = false;
    std::thread m_thread;
};

} // namespace orvane::testing
