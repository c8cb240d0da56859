// Without a session bus the login is not remembered: a clear text, no file holds the token, and
// not remembering works as without a keyring problem.
#include "support/LoopbackHttpServer.h"
#include "cloud/client/CloudClient.h"
#include "cloud/client/CloudSessionStore.h"

#include <QDirIterator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace orvane;
using namespace orvane::testing;

class TestKeyringUnavailable : public QObject {
    Q_OBJECT
    QTemporaryDir folder;

private Q_SLOTS:
    void initTestCase()
    {
        // Before anything in this process touches the session bus.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent");
    }

    void noBusNoMemory()
    {
        const QRegularExpression failure(QStringLiteral("^无法访问登录钥匙串（\\d+）。$"));
        CloudSessionStore store(folder.path());
        QString error;
        QVERIFY(!store.save(RememberedSession{QStringLiteral("https://x"), QStringLiteral("lonely-token"), 1}, &error));
        QVERIFY2(failure.match(error).hasMatch(), qPrintable(error));
        RememberedSession loaded;
        QVERIFY(!store.load(&loaded, &error));
        QVERIFY2(failure.match(error).hasMatch(), qPrintable(error));
        // Nothing can have been stored where no keyring is reached, so there is nothing to forget.
        error = QStringLiteral("stale");
        QVERIFY(store.clear(&error));
        QVERIFY(error.isEmpty());

        // A sign-in still works; the login is simply not remembered, with the reason to show.
        LoopbackHttpServer server;
        server.route("POST", QStringLiteral("/api/v1/auth/login/"),
                     LoopbackReply::json(200, {{QStringLiteral("access_token"), QStringLiteral("lonely-access")},
                                               {QStringLiteral("refresh_token"), QStringLiteral("lonely-token")},
                                               {QStringLiteral("user"),
                                                QJsonObject{{QStringLiteral("id"), 5},
                                                            {QStringLiteral("username"), QStringLiteral("u")}}}}));
        CloudClient client(server.baseUrl(), std::make_shared<CloudSessionStore>(folder.path()));
        QVERIFY(client.login(QStringLiteral("u"), QStringLiteral("p")).ok());
        QVERIFY(client.isSignedIn());
        QVERIFY(failure.match(client.rememberLoginError()).hasMatch());

        // Signing out forgets nothing and so reports no keyring failure.
        server.route("POST", QStringLiteral("/api/v1/auth/logout/"), LoopbackReply::json(200, QJsonObject{}));
        const CloudResponse signedOut = client.logout();
        QVERIFY2(signedOut.ok() && signedOut.error.isEmpty(), qPrintable(signedOut.error));
        QVERIFY(client.rememberLoginError().isEmpty());

        QDirIterator it(folder.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            QVERIFY(file.open(QIODevice::ReadOnly));
            QVERIFY(!file.readAll().contains("lonely-token"));
        }
    }

    // Not remembering needs no keyring: the choice is stored, and a sign-in then neither stores
    // the token nor reports a keyring failure.
    void rememberingOffWithoutKeyring()
    {
        QTemporaryDir data;
        auto store = std::make_shared<CloudSessionStore>(data.path());
        LoopbackHttpServer server;
        server.route("POST", QStringLiteral("/api/v1/auth/login/"),
                     LoopbackReply::json(200, {{QStringLiteral("access_token"), QStringLiteral("quiet-access")},
                                               {QStringLiteral("refresh_token"), QStringLiteral("quiet-token")},
                                               {QStringLiteral("user"),
                                                QJsonObject{{QStringLiteral("id"), 6},
                                                            {QStringLiteral("username"), QStringLiteral("v")}}}}));
        CloudClient client(server.baseUrl(), store);
        QString error = QStringLiteral("stale");
        QVERIFY2(client.setRememberLogin(false, &error), qPrintable(error));
        QVERIFY(error.isEmpty());
        QVERIFY(!client.rememberLogin());
        QVERIFY(!CloudSessionStore(data.path()).rememberLogin());

        const CloudResponse signedIn = client.login(QStringLiteral("v"), QStringLiteral("p"));
        QVERIFY2(signedIn.ok() && signedIn.error.isEmpty(), qPrintable(signedIn.error));
        QVERIFY(client.isSignedIn());
        QVERIFY(client.rememberLoginError().isEmpty());
    }
};

ORVANE_TEST_GUILESS_MAIN(TestKeyringUnavailable)
#include "tst_keyringunavailable.moc"
