// Starting and ending a test's private session bus.
#include "PrivateSessionBus.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QStandardPaths>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace orvane::testing {

namespace {

// `text` as a value in a D-Bus address, where only a few bytes stand for themselves.
QByteArray addressValue(const QString& text)
{
    QByteArray value;
    for (const char byte : text.toUtf8()) {
        const bool plain = (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z') ||
                           (byte >= 'A' && byte <= 'Z') || QByteArray("-_/.\\*").contains(byte);
        if (plain)
            value += byte;
        else
            value += QByteArray("%") + QByteArray::number(uchar(byte), 16).rightJustified(2, '0');
    }
    return value;
}

// The session bus's own rules without its service folders; the socket lies in `socketFolder`.
QByteArray busConfiguration(const QString& socketFolder)
{
    return "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig>\n"
           "  <type>session</type>\n"
           "  <listen>unix:dir=" +
           addressValue(socketFolder) +
           "</listen>\n"
           "  <auth>EXTERNAL</auth>\n"
           "  <policy context=\"default\">\n"
           "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
           "    <allow eavesdrop=\"true\"/>\n"
           "    <allow own=\"*\"/>\n"
           "  </policy>\n"
           "</busconfig>\n";
}

} // namespace

void tieToCallingThread(QProcess& process)
{
    const pid_t parent = getpid();
    process.setChildProcessModifier([parent] {
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // A parent that died before the line above sends no signal any more.
        if (getppid() != parent)
            _exit(127);
    });
}

void endProcessGroup(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    // Until it is reaped the process id is its group's, and names no one else's.
    if (process.processId() > 0)
        ::kill(-pid_t(process.processId()), SIGKILL);
    process.waitForFinished(5000);
}

bool PrivateSessionBus::start(QString* reason, const QProcessEnvironment& environment)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (program.isEmpty()) {
        *reason = QStringLiteral("dbus-daemon is not installed");
        return false;
    }
    if (!m_folder.isValid()) {
        *reason = QStringLiteral("no temporary folder");
        return false;
    }
    const QString configuration = m_folder.filePath(QStringLiteral("bus.conf"));
    QFile file(configuration);
    if (!file.open(QIODevice::WriteOnly) || file.write(busConfiguration(m_folder.path())) < 0 || !file.flush()) {
        *reason = QStringLiteral("the bus configuration could not be written: ") + file.errorString();
        return false;
    }
    file.close();
    QProcessEnvironment own = environment.isEmpty() ? QProcessEnvironment::systemEnvironment() : environment;
    own.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    m_daemon.setProcessEnvironment(own);
    tieToCallingThread(m_daemon);
    m_daemon.start(program, {QStringLiteral("--config-file=") + configuration, QStringLiteral("--nofork"),
                             QStringLiteral("--print-address=1")});
    if (!m_daemon.waitForStarted(5000)) {
        *reason = QStringLiteral("dbus-daemon did not start");
        return false;
    }
    // The daemon prints its address once it listens.
    QDeadlineTimer deadline(30000);
    while (!m_daemon.canReadLine() && !deadline.hasExpired() && m_daemon.state() == QProcess::Running)
        m_daemon.waitForReadyRead(100);
    m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    if (m_address.isEmpty()) {
        *reason = QStringLiteral("dbus-daemon gave no address: ") +
                  QString::fromUtf8(m_daemon.readAllStandardError()).simplified().left(400);
        end();
        return false;
    }
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8());
    return true;
}

} // namespace orvane::testing
