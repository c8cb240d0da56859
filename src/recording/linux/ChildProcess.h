// A child program whose standard output and error are pipes, ended by its own PID from any thread.
#pragma once

#include <QString>
#include <QStringList>

#include <sys/types.h>

namespace orvane {

// Started with posix_spawn, standard input from /dev/null. Unlike QProcess it belongs to no thread, so a
// capture reader can own it, kill it and reap it without an event loop.
class ChildProcess {
public:
    ChildProcess() = default;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    // Kills and reaps a child still running.
    ~ChildProcess();

    // Starts `program`, its output pipe asked to hold `outputBytes` (0: the system's default); "" on success,
    // else the reason.
    QString start(const QString& program, const QStringList& arguments, int outputBytes = 0);
    int outputFd() const { return m_output; }
    int errorFd() const { return m_error; }
    // Kills the child (if started), waits for it and closes the pipes; returns its wait status (-1 if none).
    int killAndReap();

private:
    pid_t m_pid = -1;
    int m_output = -1;
    int m_error = -1;
};

} // namespace orvane
