// Shared by the recording tests that change or stop a sound server: a PulseAudio server of the test's own.
#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>

namespace orvane::recordingtest {

// A private PulseAudio server in a temporary runtime folder, started and stopped by the test (by its PID),
// so the test can add and remove inputs or take the server away without touching anyone else's. Its
// address stays the same across restarts. Should the test die, the server ends itself 10 s after its last
// client.
class TestSoundServer {
public:
    TestSoundServer() = default;
    TestSoundServer(const TestSoundServer&) = delete;
    TestSoundServer& operator=(const TestSoundServer&) = delete;
    ~TestSoundServer() { stop(); }

    // Points this process's sound clients at the server (PULSE_SERVER), before Qt's audio back end first
    // connects: Qt keeps the first address and connects there again once the server runs anew. False when
    // pulseaudio or pactl is not installed.
    bool serveThisProcess() const
    {
        if (QStandardPaths::findExecutable(QStringLiteral("pulseaudio")).isEmpty() ||
            QStandardPaths::findExecutable(QStringLiteral("pactl")).isEmpty())
            return false;
        qputenv("PULSE_SERVER", address());
        return true;
    }

    // For PULSE_SERVER.
    QByteArray address() const { return "unix:" + m_folder.filePath(QStringLiteral("pulse/native")).toLocal8Bit(); }

    // Starts the server with the native protocol and then `modules` ("module-name argument=value ...").
    bool start(const QStringList& modules = {})
    {
        if (!m_folder.isValid() || m_pid > 0)
            return false;
        QStringList arguments{"-D", "-n", "--exit-idle-time=10", "--load=module-native-protocol-unix"};
        for (const QString& module : modules)
            arguments << QStringLiteral("--load=") + module;
        QProcess daemon;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_folder.path());
        environment.remove(QStringLiteral("PULSE_SERVER"));
        daemon.setProcessEnvironment(environment);
        daemon.start(QStringLiteral("pulseaudio"), arguments);
        if (!daemon.waitForFinished(20000) || daemon.exitStatus() != QProcess::NormalExit || daemon.exitCode() != 0)
            return false;
        QFile pid(m_folder.filePath(QStringLiteral("pulse/pid")));
        m_pid = pid.open(QIODevice::ReadOnly) ? pid.readAll().trimmed().toLongLong() : 0;
        return m_pid > 0;
    }

    // Stops the server and waits until it is gone; true when none runs afterwards.
    bool stop()
    {
        if (m_pid <= 0)
            return true;
        ::kill(pid_t(m_pid), SIGTERM);
        QDeadlineTimer deadline(10000);
        while (::kill(pid_t(m_pid), 0) == 0) {
            if (deadline.hasExpired())
                return false;
            QThread::msleep(20);
        }
        m_pid = 0;
        return true;
    }

    // Runs pactl against this server; its standard output, or a null array when it failed.
    QByteArray pactl(const QStringList& arguments) const
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PULSE_SERVER"), QString::fromLocal8Bit(address()));
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral("pactl"), arguments);
        if (!process.waitForFinished(20000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
            return {};
        QByteArray output = process.readAllStandardOutput();
        return output.isNull() ? QByteArray("") : output;
    }

    // The folder the server keeps its runtime files in (a pipe source's file can go there too).
    QString filePath(const QString& name) const { return m_folder.filePath(name); }

private:
    QTemporaryDir m_folder;
    qint64 m_pid = 0;
};

} // namespace orvane::recordingtest
