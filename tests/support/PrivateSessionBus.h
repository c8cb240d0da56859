// A session bus of a test's own, which starts no service on demand and never outlives the test process.
#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

namespace orvane::testing {

// Before `process` starts: it runs in a process group of its own (ending the group ends whatever it
// starts) and the kernel kills it when the calling thread ends, however that thread's process ends (a
// crash, a sanitizer's exit, a SIGKILL at the test runner's time-out). Call it from the main thread.
void tieToCallingThread(QProcess& process);

// Ends a process tied by tieToCallingThread, and whatever it started, and reaps it.
void endProcessGroup(QProcess& process);

// A dbus-daemon with the session bus's rules but without its service folders: a call to a name nobody
// owns fails at once instead of starting a desktop's program for it (a file manager, a keyring daemon),
// which would serve the test in place of its own double, race it for the name and outlive the test. The
// daemon runs tied to the thread that calls start() (see tieToCallingThread) and ends with this object.
class PrivateSessionBus {
public:
    PrivateSessionBus() = default;
    ~PrivateSessionBus() { end(); }
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    // Starts the daemon with `environment` (the process's own when empty) and points this process's
    // DBUS_SESSION_BUS_ADDRESS at it: call it before anything in the process uses the session bus. False
    // with the reason when dbus-daemon is missing or does not start.
    bool start(QString* reason, const QProcessEnvironment& environment = {});
    void end() { endProcessGroup(m_daemon); }

    QString address() const { return m_address; }
    qint64 processId() const { return m_daemon.processId(); }

private:
    QTemporaryDir m_folder; // the configuration and the socket
    QProcess m_daemon;
    QString m_address;
};

} // namespace orvane::testing
