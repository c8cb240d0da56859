// The private keyring the keyring tests run on: its bus starts no service on demand, so the secret
// service on it is the daemon it started, and its daemons end with it or with the test process,
// however that ends.
#include <gio/gio.h>

#include "PrivateKeyring.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

using namespace orvane::test;

namespace {

// Set in a test process that only holds a keyring.
const char* const HoldKeyring = "ORVANE_TEST_HOLD_KEYRING";

// The state letter of process `id` ('Z' for one that ended and is not yet reaped), 0 when there is none.
char processState(qint64 id, qint64* parent = nullptr)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(id));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    // "id (name) state parent ...": the name may hold spaces and parentheses, the last ")" ends it.
    const QByteArray stat = file.readAll();
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 1).simplified().split(' ');
    if (fields.size() < 2 || fields[0].isEmpty())
        return 0;
    if (parent)
        *parent = fields[1].toLongLong();
    return fields[0][0];
}

bool alive(qint64 id)
{
    const char state = processState(id);
    return state != 0 && state != 'Z';
}

QList<qint64> childrenOf(qint64 parent)
{
    QList<qint64> children;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 id = entry.toLongLong(&number);
        qint64 itsParent = 0;
        if (number && processState(id, &itsParent) != 0 && itsParent == parent && alive(id))
            children << id;
    }
    return children;
}

// The test process that holds a keyring: says "started" once it runs, then waits for the line "end" on its
// standard input (or to be killed), ends the keyring and says "ended", and after a while of its event loop
// "lived on".
[[noreturn]] void holdKeyring()
{
    auto keyring = std::make_unique<PrivateKeyring>();
    QString reason;
    if (!keyring->start(&reason)) {
        std::printf("failed: %s\n", qPrintable(reason));
        std::fflush(stdout);
        std::_Exit(1);
    }
    std::printf("started\n");
    std::fflush(stdout);
    char line[16] = {};
    if (!std::fgets(line, sizeof line, stdin) || qstrcmp(line, "end\n") != 0)
        std::_Exit(2);
    keyring.reset();
    std::printf("ended\n");
    std::fflush(stdout);
    QTest::qWait(2000);
    std::printf("lived on\n");
    std::fflush(stdout);
    std::_Exit(0);
}

// Waits for the line `wanted` from `process`; false with what it said otherwise.
bool waitForLine(QProcess& process, const QByteArray& wanted, QByteArray* said)
{
    QDeadlineTimer deadline(60000);
    while (!deadline.hasExpired()) {
        while (process.canReadLine()) {
            const QByteArray line = process.readLine().trimmed();
            *said += line + ' ';
            if (line == wanted)
                return true;
            if (line.startsWith("failed: "))
                return false;
        }
        if (!process.waitForReadyRead(100) && process.state() == QProcess::NotRunning)
            return false;
    }
    return false;
}

} // namespace

class TestPrivateKeyring : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (qEnvironmentVariableIsSet(HoldKeyring))
            holdKeyring();
    }

    // Nothing on the bus is started on demand (a call to the secret service before the daemon owns its name
    // would start the desktop's daemon, which then races this one for the name), and the name's owner is
    // the daemon this process started.
    void theSecretServiceIsTheKeyringsOwnDaemon()
    {
        PrivateKeyring keyring;
        ORVANE_REQUIRE_KEYRING(keyring);
        GError* error = nullptr;
        GDBusConnection* bus =
            g_dbus_connection_new_for_address_sync(keyring.busAddress().toUtf8().constData(),
                                                   GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                                   nullptr, nullptr, &error);
        QVERIFY2(bus, error ? error->message : "no connection");
        const auto closeBus = qScopeGuard([bus] {
            g_dbus_connection_close_sync(bus, nullptr, nullptr);
            g_object_unref(bus);
        });
        const auto ask = [bus](const char* method, GVariant* arguments, const char* answerType) {
            return g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                               "org.freedesktop.DBus", method, arguments, G_VARIANT_TYPE(answerType),
                                               G_DBUS_CALL_FLAGS_NO_AUTO_START, 10000, nullptr, nullptr);
        };

        GVariant* names = ask("ListActivatableNames", nullptr, "(as)");
        QVERIFY(names);
        QStringList activatable;
        GVariantIter* iterator = nullptr;
        const gchar* name = nullptr;
        g_variant_get(names, "(as)", &iterator);
        while (g_variant_iter_next(iterator, "&s", &name))
            activatable << QString::fromUtf8(name);
        g_variant_iter_free(iterator);
        g_variant_unref(names);
        QCOMPARE(activatable, QStringList{QStringLiteral("org.freedesktop.DBus")});

        GVariant* owner = ask("GetConnectionUnixProcessID", g_variant_new("(s)", "org.freedesktop.secrets"), "(u)");
        QVERIFY(owner);
        guint32 ownerId = 0;
        g_variant_get(owner, "(u)", &ownerId);
        g_variant_unref(owner);
        QVERIFY2(childrenOf(QCoreApplication::applicationPid()).contains(qint64(ownerId)),
                 qPrintable(QStringLiteral("process %1 owns the secret service").arg(ownerId)));
    }

    // The bus and the daemon end when the keyring ends, and the test process goes on without them; they
    // also end when the test process is killed before it could end them.
    void theDaemonsEndWithTheirHolder_data()
    {
        QTest::addColumn<bool>("killed"); // the test process is killed instead of ending the keyring
        QTest::newRow("the keyring ends") << false;
        QTest::newRow("the test process is killed") << true;
    }
    void theDaemonsEndWithTheirHolder()
    {
        QFETCH(bool, killed);
        // The holder's folders (the keyring's home, the bus's) go in one of this test's: a killed
        // holder cannot remove its own. A short name keeps the bus's socket path within its limit.
        QTemporaryDir holderFolders(QDir::tempPath() + QStringLiteral("/kh-XXXXXX"));
        QVERIFY(holderFolders.isValid());
        QProcess holder;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(HoldKeyring), QStringLiteral("1"));
        environment.insert(QStringLiteral("TMPDIR"), holderFolders.path());
        holder.setProcessEnvironment(environment);
        holder.start(QCoreApplication::applicationFilePath(),
                     orvane::testing::rerunArguments({QStringLiteral("theDaemonsEndWithTheirHolder")}));
        QByteArray said;
        if (!waitForLine(holder, "started", &said)) {
            if (said.startsWith("failed: ") && !PrivateKeyring::required())
                QSKIP(said.constData());
            QFAIL(said.constData());
        }
        const QList<qint64> daemons = childrenOf(holder.processId());
        // What this test failed to end is not left running.
        const auto endSurvivors = qScopeGuard([&daemons] {
            for (const qint64 daemon : daemons) {
                if (alive(daemon))
                    ::kill(pid_t(daemon), SIGKILL);
            }
        });
        QCOMPARE(daemons.size(), 2); // the bus and the keyring daemon

        QVERIFY(holder.processId() > 0);
        if (killed) {
            ::kill(pid_t(holder.processId()), SIGKILL);
            holder.waitForFinished(10000);
        } else {
            holder.write("end\n");
            QVERIFY2(waitForLine(holder, "ended", &said), said.constData());
        }
        QTRY_VERIFY_WITH_TIMEOUT(!alive(daemons[0]) && !alive(daemons[1]), 10000);
        if (!killed) {
            QVERIFY2(waitForLine(holder, "lived on", &said), said.constData());
            QVERIFY(holder.waitForFinished(30000));
            QCOMPARE(holder.exitStatus(), QProcess::NormalExit);
            QCOMPARE(holder.exitCode(), 0);
        }
    }
};

ORVANE_TEST_GUILESS_MAIN(TestPrivateKeyring)
#include "tst_privatekeyring.moc"
