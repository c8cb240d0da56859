// Starting and ending the private bus and keyring daemon.
#include "PrivateKeyring.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QThread>

#include "cloud/client/LoginKeyring.h"

namespace orvane::test {

namespace {

void stop(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.kill();
    process.waitForFinished(5000);
}

} // namespace

PrivateKeyring::~PrivateKeyring()
{
    stop(m_daemon);
    stop(m_bus);
}

bool PrivateKeyring::start(QString* reason)
{
    const QString busDaemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    const QString keyringDaemon = QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon"));
    if (busDaemon.isEmpty() || keyringDaemon.isEmpty()) {
        *reason = QStringLiteral("dbus-daemon or gnome-keyring-daemon is not installed");
        return false;
    }
    if (!m_home.isValid()) {
        *reason = QStringLiteral("no temporary folder");
        return false;
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString home = m_home.path();
    for (const char* folder : {"data", "config", "cache", "runtime"})
        QDir(home).mkpath(QLatin1String(folder));
    QFile::setPermissions(home + QStringLiteral("/runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/runtime"));
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));

    m_bus.setProcessEnvironment(environment);
    m_bus.start(busDaemon,
                {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    if (!m_bus.waitForStarted(5000)) {
        *reason = QStringLiteral("dbus-daemon did not start");
        return false;
    }
    QDeadlineTimer deadline(5000);
    while (!m_bus.canReadLine() && !deadline.hasExpired())
        m_bus.waitForReadyRead(100);
    m_address = QString::fromUtf8(m_bus.readLine()).trimmed();
    if (m_address.isEmpty()) {
        *reason = QStringLiteral("dbus-daemon gave no address");
        return false;
    }
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8());

    // Run in the foreground so this object owns its process id; the password unlocks a new login
    // keyring (an empty one would ask through a prompt).
    m_daemon.setProcessEnvironment(environment);
    m_daemon.start(keyringDaemon, {QStringLiteral("--foreground"), QStringLiteral("--unlock"),
                                   QStringLiteral("--components=secrets")});
    if (!m_daemon.waitForStarted(5000)) {
        *reason = QStringLiteral("gnome-keyring-daemon did not start");
        return false;
    }
    m_daemon.write("orvane-test-keyring");
    m_daemon.waitForBytesWritten(5000);
    m_daemon.closeWriteChannel();

    // Ready once the unlocked login keyring takes an item (it is made after the password arrives).
    deadline = QDeadlineTimer(30000);
    int lastCode = 0;
    const QString probe = QStringLiteral("orvane-keyring-probe");
    while (!deadline.hasExpired()) {
        const auto probed = LoginKeyring::store(probe, probe, probe, "probe");
        lastCode = probed.code;
        if (probed.status == LoginKeyring::Status::Ok) {
            LoginKeyring::remove(probe, probe);
            return true;
        }
        QThread::msleep(50);
    }
    *reason = QStringLiteral("the keyring daemon did not answer (%1)").arg(lastCode);
    return false;
}

} // namespace orvane::test
