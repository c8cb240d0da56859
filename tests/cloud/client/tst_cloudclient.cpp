// The cloud client's base address rules, a new client's signed-out state, the end of a session
// with the client, and identifier checks.
#include "support/LoopbackHttpServer.h"
#include "cloud/client/CloudClient.h"

#include <QDir>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

using namespace orvane;
using namespace orvane::testing;

// Checks the client from the outside, mostly without a network. Data tables feed base addresses to
// the constructor and strings to isUuidString, while the signed-out test sends one real request to
// a loopback server and reads what arrived there. Each test that needs a client builds its own, so
// the only thing shared is the process-wide path mode set before the first test runs.
class TestCloudClient : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs this once, before the first test. Test mode sends QStandardPaths to separate
    // test locations, so folders resolved through it stay apart from the user's real data.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // https is accepted for a remote host and plain http only for this machine. A path, query,
    // fragment or user info makes the client drop the whole address for its default, not just trim
    // that part.
    void baseAddress_data()
    {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("used");
        const QString fallback = CloudClient::defaultBaseUrl();
        QTest::newRow("blanks and slashes")
            << QStringLiteral("  https://api.example.net// ") << QStringLiteral("https://api.example.net");
        QTest::newRow("port kept") << QStringLiteral("https://api.example.net:8443")
                                   << QStringLiteral("https://api.example.net:8443");
        // The host comes back in lower case and the port is kept.
        QTest::newRow("http localhost") << QStringLiteral("http://LocalHost:8000")
                                        << QStringLiteral("http://localhost:8000");
        QTest::newRow("http loopback") << QStringLiteral("http://127.0.0.1:9") << QStringLiteral("http://127.0.0.1:9");
        QTest::newRow("http elsewhere") << QStringLiteral("http://api.example.net") << fallback;
        QTest::newRow("other scheme") << QStringLiteral("ftp://api.example.net") << fallback;
        QTest::newRow("path") << QStringLiteral("https://api.example.net/v1") << fallback;
        QTest::newRow("query") << QStringLiteral("https://api.example.net?x=1") << fallback;
        QTest::newRow("fragment") << QStringLiteral("https://api.example.net#top") << fallback;
        QTest::newRow("user info") << QStringLiteral("https://me:pw@api.example.net") << fallback;
        QTest::newRow("empty") << QString() << fallback;
    }

    void baseAddress()
    {
        QFETCH(QString, given);
        QFETCH(QString, used);
        CloudClient client(given, nullptr);
        QCOMPARE(client.baseUrl().toString(), used);
    }

    // A new client is signed out; its requests carry no token and a refusal is reported plainly.
    void startsSignedOut()
    {
        auto store = std::make_shared<CloudSessionStore>();
        QVERIFY(store->folder().endsWith(QStringLiteral("/cloud-session")));
        QVERIFY(QDir::isAbsolutePath(store->folder()));
        LoopbackHttpServer server;
        // The service's detail becomes the error text with the status appended: 未登录 turns into
        // 未登录（HTTP 401）.
        server.route("GET", QStringLiteral("/api/v1/auth/me/"),
                     LoopbackReply::json(401, {{QStringLiteral("detail"), QStringLiteral("未登录")}}));
        CloudClient client(server.baseUrl(), store);
        QVERIFY(!client.isSignedIn());
        QVERIFY(!client.snapshot());
        QCOMPARE(client.account().id, 0);
        QVERIFY(!client.account().isUsable());
        QCOMPARE(client.currentAccountId(), 0);

        const CloudResponse response = client.request("GET", QStringLiteral("/api/v1/auth/me/"));
        QCOMPARE(response.status, 401);
        QCOMPARE(response.error, QStringLiteral("未登录（HTTP 401）"));
        QVERIFY(!response.ok());
        // Exactly one request means the 401 led to no retry and no token refresh.
        QCOMPARE(server.requests().size(), 1);
        QVERIFY(!server.requests().first().hasHeader("Authorization"));

        QList<CloudUploadStage> stages;
        const CloudResponse upload =
            client.uploadFile(QStringLiteral("/tmp/x.vqx"), {}, {}, {},
                              [&](CloudUploadStage stage, qint64, qint64) { stages << stage; }, {});
        QCOMPARE(upload.status, 0);
        QCOMPARE(upload.error, QStringLiteral("请先登录。"));
        QVERIFY(stages.isEmpty()); // refused before the account check starts
    }

    void destroyingEndsTheSession()
    {
        auto client = std::make_unique<CloudClient>(CloudClient::defaultBaseUrl(), nullptr);
        QSignalSpy changed(client.get(), &CloudClient::sessionChanged);
        // The signal has to be sent while the client is being destroyed. The spy keeps its own
        // list, so it can still be read once the sender is gone.
        client.reset();
        QCOMPARE(changed.size(), 1);
    }

    void uuidText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("uuid");
        QTest::newRow("lower") << QStringLiteral("123e4567-e89b-12d3-a456-426614174000") << true;
        QTest::newRow("upper") << QStringLiteral("123E4567-E89B-12D3-A456-426614174000") << true;
        QTest::newRow("braces") << QStringLiteral("{123e4567-e89b-12d3-a456-426614174000}") << false;
        QTest::newRow("short group") << QStringLiteral("123e4567-e89b-12d3-a456-42661417400") << false;
        QTest::newRow("not hex") << QStringLiteral("123e4567-e89b-12d3-a456-42661417400g") << false;
        // A pattern ending in $ would accept this, as $ also matches just before a final newline.
        // The whole string has to match.
        QTest::newRow("trailing newline") << QStringLiteral("123e4567-e89b-12d3-a456-426614174000\n") << false;
        QTest::newRow("empty") << QString() << false;
    }

    void uuidText()
    {
        QFETCH(QString, text);
        QFETCH(bool, uuid);
        QCOMPARE(isUuidString(text), uuid);
    }
};

ORVANE_TEST_GUILESS_MAIN(TestCloudClient)
#include "tst_cloudclient.moc"
