// Without a session bus the login is not remembered: a clear text, and no file holds the token.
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
        QVERIFY(!store.clear(&error));
        QVERIFY2(failure.match(error).hasMatch(), qPrintable(error));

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

        QDirIterator it(folder.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            QVERIFY(file.open(QIODevice::ReadOnly));
            QVERIFY(!file.readAll().contains("lonely-token"));
        }
    }
};

ORVANE_TEST_GUILESS_MAIN(TestKeyringUnavailable)
#include "tst_keyringunavailable.moc"
