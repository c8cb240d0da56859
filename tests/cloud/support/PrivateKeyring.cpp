// Starting and ending the keyring daemon on its private bus, and locking its login keyring.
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

#include "cloud/client/LoginKeyring.h"

namespace orvane::test {

namespace {

const char kPassword[] = "orvane-test-keyring";
const char kSecretService[] = "org.freedesktop.secrets";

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
    testing::endProcessGroup(m_daemon);
    m_bus.end();
}

bool PrivateKeyring::start(QString* reason)
{
    const QString keyringDaemon = QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon"));
    if (keyringDaemon.isEmpty()) {
        *reason = QStringLiteral("gnome-keyring-daemon is not installed");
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

    if (!m_bus.start(reason, environment))
        return false;
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus.address());

    // Run in the foreground so this object owns its process id; the password unlocks a new login
    // keyring (an empty one would ask through a prompt).
    m_daemon.setProcessEnvironment(environment);
    testing::tieToCallingThread(m_daemon);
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

bool PrivateKeyring::waitUntilServing(QString* reason)
{
    // First the daemon takes the secret service's name, asked of the bus on a connection of its own.
    QDeadlineTimer deadline(30000);
    GError* error = nullptr;
    GDBusConnection* bus =
        g_dbus_connection_new_for_address_sync(m_bus.address().toUtf8().constData(),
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
