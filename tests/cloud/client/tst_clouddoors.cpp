// Presence views, the interconnect door and announcements against the loopback double.
#include "CloudTestFixtures.h"
#include "support/LoopbackCloudFixture.h"
#include "support/LoopbackHttpServer.h"
#include "cloud/client/CloudClient.h"

#include <QJsonArray>
#include <QTest>

using namespace orvane;
using namespace orvane::test;
using namespace orvane::testing;

namespace {

// Tests three doors of the client against a loopback server: interconnect requests, presence views
// and announcements. Each test starts with a fresh server and a signed-out client, sets the
// replies it needs, signs in where a token matters, then compares both the client's answer and the
// requests the server logged. Signing in leaves the log empty, so later counts and positions start
// from there. This constant is the permission set used both for the account and inside the
// presence replies.
const QJsonObject kTeam{{QStringLiteral("scope"), QStringLiteral("team")}, {QStringLiteral("members"), true}};

// Holds more than a view may show. Under kTeam the expected result keeps online, while pc_online
// and private have to disappear.
QJsonObject presenceBody()
{
    return {{QStringLiteral("permissions"), kTeam},
            {QStringLiteral("online"), 3},
            {QStringLiteral("pc_online"), 1},
            {QStringLiteral("private"), QStringLiteral("x")}};
}

} // namespace

// QObject has to stay the first base, as moc requires with multiple inheritance. The fixture
// supplies the client and server members the tests use.
class TestCloudDoors : public QObject, public testing::LoopbackCloudFixture {
    Q_OBJECT

private Q_SLOTS:
    // Runs before each test and each data row. The server comes first because the client is
    // connected to it, and a failed start leaves init before the client is made.
    void init()
    {
        QVERIFY(startServer());
        connectClient();
    }

    void cleanup() { stopCloud(); }

    // Each row breaks one rule of the door. A malformed method or path gives status 0, while a
    // well-formed POST that names no account gives 401.
    void interopRefusals_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<qint64>("accountId");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        const QString invalid = QStringLiteral("互连接口无效。");
        QTest::newRow("put") << QByteArray("PUT") << QStringLiteral("/api/v1/interop/capabilities/") << qint64(0) << 0
                             << invalid;
        // Methods are compared with case: the same path is accepted with GET in interopTokens.
        QTest::newRow("lower-case get") << QByteArray("get") << QStringLiteral("/api/v1/interop/capabilities/")
                                        << qint64(0) << 0 << invalid;
        QTest::newRow("no final slash") << QByteArray("GET") << QStringLiteral("/api/v1/interop") << qint64(0) << 0
                                        << invalid;
        // Starts with the interop prefix but resolves to /api/v1/auth/me/, so a check of the
        // prefix alone would let it through.
        QTest::newRow("climbs") << QByteArray("GET") << QStringLiteral("/api/v1/interop/../auth/me/") << qint64(1) << 0
                                << invalid;
        QTest::newRow("post without account") << QByteArray("POST") << QStringLiteral("/api/v1/interop/connections/")
                                              << qint64(0) << 401 << QStringLiteral("请先登录。");
    }

    void interopRefusals()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(qint64, accountId);
        QFETCH(int, status);
        QFETCH(QString, error);
        const CloudResponse response = client->interopRequest(method, path, {}, accountId, 0, 10000);
        QCOMPARE(response.status, status);
        QCOMPARE(response.error, error);
        // An empty log shows that the client made up the answer itself, the 401 included.
        QVERIFY(server->requests().isEmpty());
    }

    // The account id decides whether a token is sent. With id 0 the GET goes out without one even
    // though the client is signed in; the POST names the account and session and carries the
    // bearer token.
    void interopTokens()
    {
        QVERIFY(signIn(*client, *server));
        const auto session = client->snapshot();
        server->route("GET", QStringLiteral("/api/v1/interop/capabilities/"), LoopbackReply::json(200, {{"v", 1}}));
        server->route("POST", QStringLiteral("/api/v1/interop/connections/"), LoopbackReply::json(201, {{"id", 2}}));
        QVERIFY(client->interopRequest("GET", QStringLiteral("/api/v1/interop/capabilities/"), {}, 0, 0, 10000).ok());
        QVERIFY(client
                    ->interopRequest("POST", QStringLiteral("/api/v1/interop/connections/"), {{"a", 1}},
                                     session->account.id, session->sessionSerial, 10000)
                    .ok());
        const QList<LoopbackRequest> requests = server->requests();
        QCOMPARE(requests.size(), 2);
        QVERIFY(!requests.at(0).hasHeader("Authorization"));
        QCOMPARE(requests.at(1).header("Authorization"), QByteArray("Bearer access-1"));
        // The extra parentheses keep the macro from splitting the braced object at its comma.
        QCOMPARE(requests.at(1).json(), (QJsonObject{{"a", 1}}));
        // The account still matches, but a serial one ahead of the snapshot belongs to a different
        // session, which is answered with 409.
        const CloudResponse stale = client->interopRequest("POST", QStringLiteral("/api/v1/interop/connections/"), {},
                                                           session->account.id, session->sessionSerial + 1, 10000);
        QCOMPARE(stale.status, 409);
    }

    void presenceViews_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QJsonObject>("reply");
        QTest::addColumn<QJsonObject>("expected");
        // The reply's permissions name only scope and members. The view fills in the other five
        // flags as false, so a caller always finds all seven.
        const QJsonObject effective{{QStringLiteral("scope"), QStringLiteral("team")},
                                    {QStringLiteral("members"), true},
                                    {QStringLiteral("guests"), false},
                                    {QStringLiteral("pc"), false},
                                    {QStringLiteral("mobile"), false},
                                    {QStringLiteral("geo"), false},
                                    {QStringLiteral("sessions"), false}};
        const QJsonObject reduced{{QStringLiteral("permissions"), effective}, {QStringLiteral("online"), 3}};
        QTest::newRow("dashboard") << QStringLiteral("/api/v1/dashboard/presence/") << presenceBody() << reduced;
        QTest::newRow("own") << QStringLiteral("/api/v1/auth/presence/") << presenceBody() << reduced;
        QTest::newRow("members") << QStringLiteral("/api/v1/team/presence/?ids=1,2") << presenceBody() << reduced;
        // The card carries a permissions object of its own: its fields stay, only its presence is cut down.
        const QJsonObject card{{QStringLiteral("display_name"), QStringLiteral("Ada L.")},
                               {QStringLiteral("role"), QStringLiteral("member")},
                               {QStringLiteral("level"), 3},
                               {QStringLiteral("permissions"), kTeam},
                               {QStringLiteral("registration"), QStringLiteral("x")}};
        QJsonObject cardWithPresence = card;
        cardWithPresence.insert(QStringLiteral("presence"), presenceBody());
        // Only registration goes and presence is swapped for its reduced form. The card's own
        // permissions stay as sent, without the added false flags.
        QJsonObject shownCard = cardWithPresence;
        shownCard.remove(QStringLiteral("registration"));
        shownCard.insert(QStringLiteral("presence"), reduced);
        QTest::newRow("profile card") << QStringLiteral("/api/v1/auth/profile-card/") << cardWithPresence << shownCard;
    }

    void presenceViews()
    {
        QFETCH(QString, path);
        QFETCH(QJsonObject, reply);
        QFETCH(QJsonObject, expected);
        // Asked before signing in, the view is refused with 401.
        QCOMPARE(client->fetchPresence(path, 10000).status, 401);
        QVERIFY(signIn(*client, *server));
        server->route("GET", QStringLiteral("/api/v1/auth/me/"),
                      LoopbackReply::json(200, accountJson(42, QStringLiteral("ada"), kTeam)));
        // Routes are keyed by path alone, so ?ids=1,2 is cut off here while the client still gets
        // it.
        server->route("GET", QUrl(path).path(), LoopbackReply::json(200, reply));
        const CloudResponse response = client->fetchPresence(path, 10000);
        QVERIFY2(response.ok(), qPrintable(response.error));
        QCOMPARE(response.body, expected);
        const QList<LoopbackRequest> requests = server->requests();
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests.at(0).path, QStringLiteral("/api/v1/auth/me/")); // the account is refreshed first
        // The team view is accepted above with ids in its query; without them the same path is
        // refused.
        QCOMPARE(client->fetchPresence(QStringLiteral("/api/v1/team/presence/"), 10000).error,
                 QStringLiteral("不支持的后台状态接口。"));
    }

    void announcements()
    {
        // The service replies with a bare array, but a response body is an object, so the client
        // wraps it: [1,{"t":"x"}] becomes {"results":[1,{"t":"x"}]}, elements unchanged.
        server->route("GET", QStringLiteral("/api/v1/announcements/"), LoopbackReply::raw(200, "[1,{\"t\":\"x\"}]"));
        const CloudResponse signedOut = client->fetchAnnouncements();
        QVERIFY(signedOut.ok());
        QCOMPARE(signedOut.body, (QJsonObject{{"results", QJsonArray{1, QJsonObject{{"t", "x"}}}}}));
        QVERIFY(signIn(*client, *server));
        QVERIFY(client->fetchAnnouncements().ok());
        const QList<LoopbackRequest> requests = server->requests();
        // Only the signed-in fetch is counted, and unlike the earlier one it carries the token.
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.first().header("Authorization"), QByteArray("Bearer access-1"));
    }
};

ORVANE_TEST_GUILESS_MAIN(TestCloudDoors)
#include "tst_clouddoors.moc"
