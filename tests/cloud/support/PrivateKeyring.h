// A private session bus with an unlocked keyring daemon in temporary folders, for keyring tests.
#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include "support/PrivateSessionBus.h"

namespace orvane::test {

// No developer keyring is touched: the bus and the daemon run with HOME and the XDG folders in
// a temporary folder. The bus is a testing::PrivateSessionBus, which starts no service on demand, so
// the only secret service on it is the daemon this object starts. Both daemons end when this object
// goes, and die with the thread that called start() however that thread's process ends: call it
// from the main thread. start() points this process's DBUS_SESSION_BUS_ADDRESS at the private
// bus; call it before anything in the process uses the session bus.
class PrivateKeyring {
public:
    PrivateKeyring() = default;
    ~PrivateKeyring();
    PrivateKeyring(const PrivateKeyring&) = delete;
    PrivateKeyring& operator=(const PrivateKeyring&) = delete;

    // False with the reason when dbus-daemon or gnome-keyring-daemon is missing or does not start.
    bool start(QString* reason);
    QString busAddress() const { return m_bus.address(); }

    // Locks the default collection, as a desktop does when the screen locks, so its items can be
    // found but neither read nor deleted; unlock() opens it again with the daemon's password
    // through gnome-keyring's own unlock call, which needs no prompt. Both return false with the
    // reason on failure.
    bool lock(QString* reason);
    bool unlock(QString* reason);

    // CI always provides the keyring; elsewhere tests that need it are skipped.
    static bool required() { return qEnvironmentVariableIsSet("CI"); }

private:
    bool waitUntilServing(QString* reason);

    QTemporaryDir m_home;
    testing::PrivateSessionBus m_bus;
    QProcess m_daemon;
};

} // namespace orvane::test

// Starts the keyring or skips the test (fails it under CI).
#define ORVANE_REQUIRE_KEYRING(keyring)                                                                                \
    do {                                                                                                               \
        QString keyringReason;                                                                                         \
        if (!(keyring).start(&keyringReason)) {                                                                        \
            if (orvane::test::PrivateKeyring::required())                                                              \
                QFAIL(qPrintable(keyringReason));                                                                      \
            QSKIP(qPrintable(QStringLiteral("keyring: ") + keyringReason));                                            \
        }                                                                                                              \
    } while (false)
