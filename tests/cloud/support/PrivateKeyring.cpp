// Starting and ending the private bus and keyring daemon, and locking its login keyring.
// libsecret's headers use the word `signals`, which Qt defines as a macro: include them first.
// The unstable part gives the session's secret encoding that the daemon's unlock call takes.
#define SECRET_API_SUBJECT_TO_CHANGE
#include <libsecret/secret.h>

#include "PrivateKeyring.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QThread>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

#include "cloud/client/LoginKeyring.h"

namespace orvane::test {

namespace {

const char kPassword[] = "orvane-test-keyring";
const char kSecretService[] = "org.freedesktop.secrets";

// Puts the started process in a process group of its own (ending the group ends whatever it starts)
// and has the kernel kill it when the thread that starts it ends, so no daemon outlives a test
// process that crashed or was killed.
void tieToThisThread(QProcess& process)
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

void stop(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    // Until it is reaped the process id is its group's, and names no one else's.
    if (process.processId() > 0)
        ::kill(-pid_t(process.processId()), SIGKILL);
    process.waitForFinished(5000);
}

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

// The session bus's own rules without its service folders: a call to a name nobody owns fails at once
// instead of starting the desktop's daemon for it, which would race the daemon started here for the
// secret service's name (and outlive the test). The socket lies in `socketFolder`.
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

// The process id of the connection that owns `name` on `bus`, or 0 while none does. The bus answers
// this itself: asking never starts a service.
quint32 ownerProcess(GDBusConnection* bus, const char* name)
{
    GVariant* answer = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetConnectionUnixProcessID",
        g_variant_new("(s)", name), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, nullptr, nullptr);
    if (!answer)
        return 0;
    guint32 process = 0;
    g_variant_get(answer, "(u)", &process);
    g_variant_unref(answer);
    return process;
}

// GLib's shared session connection raises SIGTERM in its process when its bus goes away; this bus ends
// with the keyring, and the test process goes on. libsecret's cached secret service holds that
// connection from the first call on, so the setting stays with it.
void keepProcessWhenBusEnds()
{
    if (GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
        g_dbus_connection_set_exit_on_close(session, false);
        g_object_unref(session);
    }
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

    if (!startBus(busDaemon, environment, reason))
        return false;
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8());

    // Run in the foreground so this object owns its process id; the password unlocks a new login
    // keyring (an empty one would ask through a prompt).
    m_daemon.setProcessEnvironment(environment);
    tieToThisThread(m_daemon);
    m_daemon.start(keyringDaemon, {QStringLiteral("--foreground"), QStringLiteral("--unlock"),
                                   QStringLiteral("--components=secrets")});
    if (!m_daemon.waitForStarted(5000)) {
        *reason = QStringLiteral("gnome-keyring-daemon did not start");
        return false;
    }
    m_daemon.write(kPassword);
    m_daemon.waitForBytesWritten(5000);
    m_daemon.closeWriteChannel();
    return waitUntilServing(reason);
}

bool PrivateKeyring::startBus(const QString& program, const QProcessEnvironment& environment, QString* reason)
{
    const QString configuration = m_home.filePath(QStringLiteral("bus.conf"));
    QFile file(configuration);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(busConfiguration(m_home.filePath(QStringLiteral("runtime")))) < 0 || !file.flush()) {
        *reason = QStringLiteral("the bus configuration could not be written: ") + file.errorString();
        return false;
    }
    file.close();
    m_bus.setProcessEnvironment(environment);
    tieToThisThread(m_bus);
    m_bus.start(program, {QStringLiteral("--config-file=") + configuration, QStringLiteral("--nofork"),
                          QStringLiteral("--print-address=1")});
    if (!m_bus.waitForStarted(5000)) {
        *reason = QStringLiteral("dbus-daemon did not start");
        return false;
    }
    QDeadlineTimer deadline(5000);
    while (!m_bus.canReadLine() && !deadline.hasExpired())
        m_bus.waitForReadyRead(100);
    m_address = QString::fromUtf8(m_bus.readLine()).trimmed();
    if (m_address.isEmpty()) {
        *reason = QStringLiteral("dbus-daemon gave no address: ") +
                  QString::fromUtf8(m_bus.readAllStandardError()).simplified().left(400);
        return false;
    }
    return true;
}

bool PrivateKeyring::waitUntilServing(QString* reason)
{
    // First the daemon takes the secret service's name, asked of the bus on a connection of its own.
    QDeadlineTimer deadline(30000);
    GError* error = nullptr;
    GDBusConnection* bus =
        g_dbus_connection_new_for_address_sync(m_address.toUtf8().constData(),
                                               GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                    G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                               nullptr, nullptr, &error);
    if (!bus) {
        *reason = QStringLiteral("the private bus took no connection: ") + QString::fromUtf8(error->message);
        g_error_free(error);
        return false;
    }
    quint32 owner = 0;
    while (!deadline.hasExpired() && !m_daemon.waitForFinished(20)) {
        owner = ownerProcess(bus, kSecretService);
        if (owner != 0)
            break;
    }
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);

    // Then its unlocked login keyring takes an item (it is made after the password arrives).
    int lastCode = 0;
    bool reached = false; // the secret service answered the last probe (with a failure)
    const QString probe = QStringLiteral("orvane-keyring-probe");
    while (owner == m_daemon.processId() && !deadline.hasExpired()) {
        const auto probed = LoginKeyring::store(probe, probe, probe, "probe");
        lastCode = probed.code;
        reached = probed.status != LoginKeyring::Status::Unavailable;
        if (probed.status == LoginKeyring::Status::Ok) {
            LoginKeyring::remove(probe, probe);
            keepProcessWhenBusEnds();
            return true;
        }
        QThread::msleep(50);
    }
    // What the daemon said, for a failure that shows only now and then.
    const bool running = m_daemon.state() == QProcess::Running;
    if (running)
        m_daemon.waitForReadyRead(200); // takes in what it wrote to either channel meanwhile
    const QString said = QString::fromUtf8(m_daemon.readAllStandardError()).simplified().left(400);
    const QString state = running ? QStringLiteral("running") : QStringLiteral("exited");
    if (owner == 0)
        *reason = QStringLiteral("the keyring daemon took no name on the bus (%1)").arg(state);
    else if (owner != m_daemon.processId())
        *reason =
            QStringLiteral("process %1 owns the secret service, not the keyring daemon (%2)").arg(owner).arg(state);
    else
        *reason = QStringLiteral("the keyring daemon did not answer (%1, %2; %3)")
                      .arg(lastCode)
                      .arg(reached ? QStringLiteral("service answered") : QStringLiteral("no service"))
                      .arg(state);
    if (!said.isEmpty())
        *reason += QStringLiteral(": ") + said;
    return false;
}

namespace {

// The process's secret service and its default collection, or false with the reason.
bool openDefaultCollection(SecretService** service, SecretCollection** collection, QString* reason)
{
    GError* error = nullptr;
    *collection = nullptr;
    *service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    if (*service)
        *collection = secret_collection_for_alias_sync(*service, "default", SECRET_COLLECTION_NONE, nullptr, &error);
    if (*collection)
        return true;
    *reason = QString::fromUtf8(error ? error->message : "no default collection");
    if (error)
        g_error_free(error);
    if (*service)
        g_object_unref(*service);
    *service = nullptr;
    return false;
}

bool finish(SecretService* service, SecretCollection* collection, GError* error, QString* reason)
{
    const bool ok = !error;
    if (error) {
        *reason = QString::fromUtf8(error->message);
        g_error_free(error);
    }
    g_object_unref(collection);
    g_object_unref(service);
    return ok;
}

} // namespace

bool PrivateKeyring::lock(QString* reason)
{
    SecretService* service = nullptr;
    SecretCollection* collection = nullptr;
    if (!openDefaultCollection(&service, &collection, reason))
        return false;
    GList objects = {collection, nullptr, nullptr};
    GError* error = nullptr;
    secret_service_lock_sync(service, &objects, nullptr, nullptr, &error);
    return finish(service, collection, error, reason);
}

bool PrivateKeyring::unlock(QString* reason)
{
    SecretService* service = nullptr;
    SecretCollection* collection = nullptr;
    if (!openDefaultCollection(&service, &collection, reason))
        return false;
    SecretValue* password = secret_value_new(kPassword, -1, "text/plain");
    GVariant* secret = secret_service_encode_dbus_secret(service, password);
    secret_value_unref(password);
    GError* error = nullptr;
    GVariant* answer = g_dbus_connection_call_sync(
        g_dbus_proxy_get_connection(G_DBUS_PROXY(service)), "org.freedesktop.secrets", "/org/freedesktop/secrets",
        "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface", "UnlockWithMasterPassword",
        g_variant_new("(o@(oayays))", g_dbus_proxy_get_object_path(G_DBUS_PROXY(collection)), secret), nullptr,
        G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
    if (answer)
        g_variant_unref(answer);
    return finish(service, collection, error, reason);
}

} // namespace orvane::test
