// Sign-in, registration, account refresh, logout, restore and the remember-login choice, against
// the loopback double and a private keyring (keyring cases are skipped outside CI without one).
#include "CloudTestFixtures.h"
#include "support/LoopbackHttpServer.h"
#include "support/LoopbackTls.h"
#include "PrivateKeyring.h"
#include "SecretLogGuard.h"
#include "cloud/client/CloudClient.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QMutex>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace orvane;
using namespace orvane::test;
using namespace orvane::testing;

namespace {

// Drives CloudClient through whole sessions against a loopback HTTP server and compares what was
// sent, the state the client ended in and what stayed in the login store. A typical test sets
// routes, calls the client, then reads server->requests() and rememberedToken(). init gives every
// test a new folder and server, and cleanup fails a test when the guard reports a leaked secret.
// Tests that pass nullptr as the store work without a keyring; those that remember a login need
// REQUIRE_KEYRING first.
const QString kLogin = QStringLiteral("/api/v1/auth/login/");
const QString kRefresh = QStringLiteral("/api/v1/auth/refresh/");
const QString kMe = QStringLiteral("/api/v1/auth/me/");
const QString kLogout = QStringLiteral("/api/v1/auth/logout/");
const QString kPresence = QStringLiteral("/api/v1/auth/presence/");

// Two calls with different values of members give permissions that differ in one field, enough for
// accountRefreshSignals to provoke a permission change without changing the account.
QJsonObject teamPermissions(bool members)
{
    return {{QStringLiteral("scope"), QStringLiteral("team")}, {QStringLiteral("members"), members}};
}

} // namespace

// Slots named with _data feed the test of the same base name. Each test builds its own clients, so
// what passes from one client to another goes through the store or the server.
class TestCloudSignIn : public QObject {
    Q_OBJECT
    PrivateKeyring keyring;
    bool keyringReady = false;
    QString keyringReason;
    // Held by pointer so that init can replace both for each test. A new folder path also means a
    // new keyring service name, so a login left by an earlier test is not found and needs no
    // clearing.
    std::unique_ptr<QTemporaryDir> folder;
    std::unique_ptr<LoopbackHttpServer> server;
    SecretLogGuard guard;

// Use it directly in a test function, before the first keyring access: QFAIL and QSKIP return from
// the function that contains them, and a helper would return to a test that then goes on.
#define REQUIRE_KEYRING()                                                                                              \
    do {                                                                                                               \
        if (!keyringReady) {                                                                                           \
            if (PrivateKeyring::required())                                                                            \
                QFAIL(qPrintable(keyringReason));                                                                      \
            QSKIP(qPrintable(QStringLiteral("keyring: ") + keyringReason));                                            \
        }                                                                                                              \
    } while (false)

    // Makes a new store object on each call. What it reads therefore comes from the choice file
    // and the keyring, not from anything a client's own store object holds in memory.
    std::shared_ptr<CloudSessionStore> store() const
    {
        return std::make_shared<CloudSessionStore>(folder->path());
    }

    // Reads the login as a later program start would. An empty string stands both for "nothing
    // remembered" and for a load that failed, since the error text is dropped.
    QString rememberedToken() const
    {
        RememberedSession record;
        QString error;
        return store()->load(&record, &error) ? record.refreshToken : QString();
    }

private Q_SLOTS:
    void initTestCase()
    {
        keyringReady = keyring.start(&keyringReason);
    }

    void init()
    {
        folder = std::make_unique<QTemporaryDir>();
        server = std::make_unique<LoopbackHttpServer>();
        // The tokens and the password that the tests use have to be on this list to be noticed in
        // a leak, so a test with a new secret value must add it here.
        for (const char* secret :
             {"access-1", "refresh-1", "access-2", "refresh-2", "access-3", "refresh-3", "secret password"})
            guard.watch(QString::fromLatin1(secret));
    }

    // The leak check comes last because a failing QVERIFY2 returns at once; the server and folder
    // are already released by then.
    void cleanup()
    {
        server.reset();
        folder.reset();
        const QStringList leaks = guard.takeLeaks();
        QVERIFY2(leaks.isEmpty(), qPrintable(leaks.join(QLatin1Char('\n'))));
    }

    void emptyInputsSendNothing_data()
    {
        QTest::addColumn<QString>("identifier");
        QTest::addColumn<QString>("password");
        // Three spaces count as no identifier, because the client trims it before the check. The
        // password is never trimmed, so its row has to be truly empty.
        QTest::newRow("blank identifier") << QStringLiteral("   ") << QStringLiteral("pw");
        QTest::newRow("empty password") << QStringLiteral("ada") << QString();
    }

    void emptyInputsSendNothing()
    {
        QFETCH(QString, identifier);
        QFETCH(QString, password);
        CloudClient client(server->baseUrl(), nullptr);
        const CloudResponse login = client.login(identifier, password);
        // Status 0 marks an answer the client made up itself, without an HTTP reply. The empty
        // request log confirms that the inputs were checked before anything was sent.
        QCOMPARE(login.status, 0);
        QCOMPARE(login.error, QStringLiteral("请输入账号和密码。"));
        const CloudResponse registration = client.registerAccount(identifier, QStringLiteral("a@b.c"), password, {});
        QCOMPARE(registration.error, QStringLiteral("请填写账号、邮箱和密码。"));
        QVERIFY(server->requests().isEmpty());
    }

    void signInSendsAndRemembers()
    {
        REQUIRE_KEYRING();
        // The spy is attached before the first sign-in, so the count of at least 2 at the end
        // covers both sign-ins.
        CloudClient client(server->baseUrl(), store());
        QSignalSpy changed(&client, &CloudClient::sessionChanged);
        QVERIFY(signIn(client, *server)); // an earlier remembered login would be gone first
        server->route("POST", kLogin,
                      signInReply(QStringLiteral("access-2"), QStringLiteral("refresh-2"),
                                  accountJson(42, QStringLiteral("ada"))));
        const CloudResponse response =
            client.login(QStringLiteral("  ada@example.net \n"), QStringLiteral(" secret password "));
        QVERIFY2(response.ok(), qPrintable(response.error));
        // The first logged request has to be the second login, so this relies on signIn leaving
        // the server's log empty.
        const LoopbackRequest request = server->requests().first();
        // The identifier loses its outer spaces and line break, while the password keeps its
        // spaces, since they may be part of it.
        QCOMPARE(request.json(), (QJsonObject{{QStringLiteral("identifier"), QStringLiteral("ada@example.net")},
                                              {QStringLiteral("password"), QStringLiteral(" secret password ")},
                                              {QStringLiteral("client_name"), QStringLiteral("Orvane")}}));
        // A session was still open when this login started, but its access token must not go along
        // with the new credentials.
        QVERIFY(!request.hasHeader("Authorization"));
        QVERIFY(client.isSignedIn());
        QCOMPARE(client.currentAccountId(), 42);
        QCOMPARE(client.snapshot()->accessToken, QStringLiteral("access-2"));
        // The remembered token has moved on from refresh-1 to refresh-2: the new login replaces
        // the old record.
        QCOMPARE(rememberedToken(), QStringLiteral("refresh-2"));
        QVERIFY(client.rememberLoginError().isEmpty());
        QVERIFY(changed.size() >= 2);
    }

    // Starts from a remembered session to show that a refused login does not fall back to it: the
    // client is signed out and refresh-1 is gone from the store too.
    void rejectedSignInForgets()
    {
        REQUIRE_KEYRING();
        CloudClient client(server->baseUrl(), store());
        QVERIFY(signIn(client, *server));
        QCOMPARE(rememberedToken(), QStringLiteral("refresh-1"));
        server->route("POST", kLogin,
                      LoopbackReply::json(401, {{QStringLiteral("detail"), QStringLiteral("密码错误")}}));
        const CloudResponse response = client.login(QStringLiteral("ada"), QStringLiteral("secret password"));
        QCOMPARE(response.status, 401);
        // The text is the service's own detail followed by the status. Replies without a detail
        // get a general text instead, as restoreOutcomes_data shows.
        QCOMPARE(response.error, QStringLiteral("密码错误（HTTP 401）"));
        QVERIFY(!client.isSignedIn());
        QVERIFY(rememberedToken().isEmpty());
    }

    // The service answers 200 in these rows, but the body cannot make a session. Missing tokens or
    // a user that is not an object give one message; an account with id 0 or no name gives
    // another.
    void unusableSignInReplies_data()
    {
        QTest::addColumn<QJsonObject>("reply");
        QTest::addColumn<QString>("error");
        const QString missing = QStringLiteral("登录响应缺少令牌或账号资料。");
        QJsonObject noRefresh{{QStringLiteral("access_token"), QStringLiteral("access-1")},
                              {QStringLiteral("user"), accountJson(1, QStringLiteral("u"))}};
        QTest::newRow("no refresh token") << noRefresh << missing;
        QJsonObject userNotObject = tokenPair(QStringLiteral("access-1"), QStringLiteral("refresh-1"));
        userNotObject.insert(QStringLiteral("user"), QStringLiteral("ada"));
        QTest::newRow("user not an object") << userNotObject << missing;
        QJsonObject idZero = tokenPair(QStringLiteral("access-1"), QStringLiteral("refresh-1"));
        idZero.insert(QStringLiteral("user"), accountJson(0, QStringLiteral("ada")));
        QTest::newRow("id 0") << idZero << QStringLiteral("登录响应的账号资料无效。");
        QJsonObject noName = tokenPair(QStringLiteral("access-1"), QStringLiteral("refresh-1"));
        noName.insert(QStringLiteral("user"), accountJson(5, QString()));
        QTest::newRow("no user name") << noName << QStringLiteral("登录响应的账号资料无效。");
    }

    void unusableSignInReplies()
    {
        QFETCH(QJsonObject, reply);
        QFETCH(QString, error);
        CloudClient client(server->baseUrl(), nullptr);
        server->route("POST", kLogin, LoopbackReply::json(200, reply));
        const CloudResponse response = client.login(QStringLiteral("ada"), QStringLiteral("secret password"));
        // The 200 is replaced by status 0, so a caller that tests ok() does not take the reply for
        // a sign-in.
        QCOMPARE(response.status, 0);
        QCOMPARE(response.error, error);
        QVERIFY(!client.isSignedIn());
        QCOMPARE(client.currentAccountId(), 0);
    }

    void registration()
    {
        CloudClient client(server->baseUrl(), nullptr);
        server->route("POST", QStringLiteral("/api/v1/auth/register/"), LoopbackReply::json(201, {{"id", 9}}));
        const CloudResponse response = client.registerAccount(QStringLiteral(" ada "), QStringLiteral(" a@b.c "),
                                                              QStringLiteral(" pw "), QString());
        QVERIFY(response.ok());
        // User name and email are trimmed and the password is sent as typed. An empty invitation
        // code is sent as an empty string, not left out.
        QCOMPARE(server->requests().first().json(), (QJsonObject{{QStringLiteral("username"), QStringLiteral("ada")},
                                                                 {QStringLiteral("email"), QStringLiteral("a@b.c")},
                                                                 {QStringLiteral("password"), QStringLiteral(" pw ")},
                                                                 {QStringLiteral("invitation_code"), QString()},
                                                                 {QStringLiteral("accept_management"), true}}));
        // Registering does not open a session; the user still has to sign in.
        QVERIFY(!client.isSignedIn());
    }

    // When the service sends no forum_role, it is derived from role: supervisor becomes moderator
    // and team_leader becomes member, while another value is copied unchanged. The match is
    // case-sensitive, so "Supervisor" stays as it is. A forum_role that was sent wins over the
    // derived one.
    void accountReading_data()
    {
        QTest::addColumn<QJsonObject>("user");
        QTest::addColumn<qint64>("id");
        QTest::addColumn<QString>("forumRole");
        // An id may also arrive as text: "42" has to be read as the number 42. No role is set in
        // this row, and the forum role stays empty.
        QJsonObject text = accountJson(1, QStringLiteral("u"));
        text.insert(QStringLiteral("id"), QStringLiteral("42"));
        QTest::newRow("id as text") << text << qint64(42) << QString();
        QJsonObject supervisor = accountJson(2, QStringLiteral("u"));
        supervisor.insert(QStringLiteral("role"), QStringLiteral("supervisor"));
        QTest::newRow("supervisor") << supervisor << qint64(2) << QStringLiteral("moderator");
        // Copies the supervisor row and overwrites its role, so these rows differ from it in the
        // role fields alone.
        QJsonObject leader = supervisor;
        leader.insert(QStringLiteral("role"), QStringLiteral("team_leader"));
        QTest::newRow("team leader") << leader << qint64(2) << QStringLiteral("member");
        QJsonObject other = supervisor;
        other.insert(QStringLiteral("role"), QStringLiteral("Supervisor"));
        QTest::newRow("other role copied") << other << qint64(2) << QStringLiteral("Supervisor");
        QJsonObject given = supervisor;
        given.insert(QStringLiteral("forum_role"), QStringLiteral("admin"));
        QTest::newRow("forum role given") << given << qint64(2) << QStringLiteral("admin");
    }

    void accountReading()
    {
        QFETCH(QJsonObject, user);
        QFETCH(qint64, id);
        QFETCH(QString, forumRole);
        user.insert(QStringLiteral("can_upload"), true);
        user.insert(QStringLiteral("online_permissions"),
                    QJsonObject{{QStringLiteral("scope"), QStringLiteral("team")}, {QStringLiteral("guests"), true}});
        CloudClient client(server->baseUrl(), nullptr);
        server->route("POST", kLogin, signInReply(QStringLiteral("access-1"), QStringLiteral("refresh-1"), user));
        QVERIFY(client.login(QStringLiteral("u"), QStringLiteral("secret password")).ok());
        const CloudAccount account = client.account();
        QCOMPARE(account.id, id);
        QCOMPARE(account.forumRole, forumRole);
        QVERIFY(account.canUpload);
        QVERIFY(!account.canManageUsers);
        // The service sent guests as true with the team scope, yet the client reports false, so
        // the permissions are adjusted while reading and not copied as they came. The scope itself
        // passes through.
        QCOMPARE(account.onlinePermissions.value(QStringLiteral("guests")), QJsonValue(false));
        QCOMPARE(account.onlinePermissions.value(QStringLiteral("scope")), QJsonValue(QStringLiteral("team")));
    }

    void accountRefreshSignals()
    {
        CloudClient client(server->baseUrl(), nullptr);
        // Without a session the call fails locally, and the empty log below shows that no request
        // was made.
        QCOMPARE(client.fetchAccount().error, QStringLiteral("请先登录。"));
        QVERIFY(server->requests().isEmpty());
        QVERIFY(signIn(client, *server));
        QSignalSpy changed(&client, &CloudClient::sessionChanged);
        QSignalSpy permissions(&client, &CloudClient::onlinePermissionsChanged);
        // Permission changes have a signal of their own, so the same account with other
        // permissions must not look like a new session. The counts run: first fetch 0 and 1, the
        // same reply again 0 and 1, members turned off 0 and 2.
        server->route("GET", kMe,
                      LoopbackReply::json(200, accountJson(42, QStringLiteral("ada"), teamPermissions(true))));
        QVERIFY(client.fetchAccount().ok());
        QCOMPARE(changed.size(), 0);
        QCOMPARE(permissions.size(), 1);
        QVERIFY(client.fetchAccount().ok());
        QCOMPARE(permissions.size(), 1); // the same account twice: no signal
        server->route("GET", kMe,
                      LoopbackReply::json(200, accountJson(42, QStringLiteral("ada"), teamPermissions(false))));
        QVERIFY(client.fetchAccount().ok());
        QCOMPARE(changed.size(), 0);
        QCOMPARE(permissions.size(), 2);
        // Another id with equal permissions is the reverse case: sessionChanged goes from 0 to 1
        // and the permission count stays at 2.
        server->route("GET", kMe,
                      LoopbackReply::json(200, accountJson(43, QStringLiteral("bob"), teamPermissions(false))));
        QVERIFY(client.fetchAccount().ok());
        QCOMPARE(changed.size(), 1);
        QCOMPARE(permissions.size(), 2);
        QCOMPARE(client.account().username, QStringLiteral("bob"));
    }

    // Signing out without a session counts as success, with status 204 and no request.
    // sessionChanged is still sent once, so listeners must cope with it when nothing was open.
    void logoutWhileSignedOut()
    {
        CloudClient client(server->baseUrl(), nullptr);
        QSignalSpy changed(&client, &CloudClient::sessionChanged);
        const CloudResponse response = client.logout();
        QCOMPARE(response.status, 204);
        QVERIFY(response.error.isEmpty());
        QCOMPARE(changed.size(), 1);
        QVERIFY(server->requests().isEmpty());
    }

    void logoutReportsThenEnds()
    {
        REQUIRE_KEYRING();
        CloudClient client(server->baseUrl(), store());
        QVERIFY(signIn(client, *server));
        QCOMPARE(rememberedToken(), QStringLiteral("refresh-1"));
        LoopbackReply slowPresence = LoopbackReply::raw(204, {});
        // The presence reply is held back until releaseStalls, which runs after logout has
        // returned. The client therefore has to stop waiting by itself and go on to the real
        // logout.
        slowPresence.stall = true;
        server->route("POST", kPresence, slowPresence);
        server->route("POST", kLogout, LoopbackReply::raw(204, {}));
        const CloudResponse response = client.logout();
        server->releaseStalls();
        QCOMPARE(response.status, 204);
        QVERIFY(response.error.isEmpty());
        QVERIFY(!client.isSignedIn());
        QVERIFY(rememberedToken().isEmpty());
        // The order matters: the closed state is reported first, while the session still exists,
        // and the logout request then carries the same access token. A size of 2 also rules out a
        // repeat of the stalled report.
        const QList<LoopbackRequest> requests = server->requests();
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests.at(0).path, kPresence);
        QCOMPARE(requests.at(0).json(), (QJsonObject{{QStringLiteral("client"), QStringLiteral("orvane-qt")},
                                                     {QStringLiteral("state"), QStringLiteral("closed")}}));
        QCOMPARE(requests.at(1).path, kLogout);
        QCOMPARE(requests.at(1).header("Authorization"), QByteArray("Bearer access-1"));
    }

    void nextStartRestores()
    {
        REQUIRE_KEYRING();
        {
            // The inner scope destroys the first client, standing for the end of the program.
            // Destruction must not act as a sign-out, or the next start would find nothing.
            CloudClient first(server->baseUrl(), store());
            QVERIFY(signIn(first, *server));
        } // the program ends: the remembered login stays
        QCOMPARE(rememberedToken(), QStringLiteral("refresh-1"));

        CloudClient second(server->baseUrl(), store());
        server->route("POST", kRefresh,
                      LoopbackReply::json(200, tokenPair(QStringLiteral("access-3"), QStringLiteral("refresh-3"))));
        server->route("GET", kMe, LoopbackReply::json(200, accountJson(42, QStringLiteral("ada"))));
        const CloudResponse response = second.restoreSession();
        QVERIFY2(response.ok(), qPrintable(response.error));
        QVERIFY(second.isSignedIn());
        QCOMPARE(second.currentAccountId(), 42);
        // The rotation used up refresh-1, so the new token must replace it in the store; otherwise
        // the start after this one would send a token already used.
        QCOMPARE(rememberedToken(), QStringLiteral("refresh-3"));
        const QList<LoopbackRequest> requests = server->requests();
        QCOMPARE(requests.size(), 2);
        // The remembered token is exchanged first, and the account is then read with the access
        // token from that exchange.
        QCOMPARE(requests.at(0).json().value(QStringLiteral("refresh_token")).toString(), QStringLiteral("refresh-1"));
        QCOMPARE(requests.at(1).header("Authorization"), QByteArray("Bearer access-3"));

        server->clearLog();
        // With a session already open, restoring does nothing and answers 204. A second rotation
        // would use up a token for no gain.
        const CloudResponse again = second.restoreSession();
        QCOMPARE(again.status, 204);
        QVERIFY(server->requests().isEmpty());
    }

    // The kept column says whether a remembered login survives the failed restore. A 500 from
    // either request leaves it for another try; a 401, an unusable account or a lost rotation
    // reply removes it.
    void restoreOutcomes_data()
    {
        QTest::addColumn<LoopbackReply>("refresh");
        QTest::addColumn<LoopbackReply>("account");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("kept");
        const LoopbackReply pair =
            LoopbackReply::json(200, tokenPair(QStringLiteral("access-2"), QStringLiteral("refresh-2")));
        const LoopbackReply user = LoopbackReply::json(200, accountJson(42, QStringLiteral("ada")));
        // Closing after 0 bytes ends the connection before any part of the reply is sent, so the
        // client cannot tell whether the rotation took place.
        LoopbackReply cut = pair;
        cut.closeAfterBytes = 0;
        QTest::newRow("rotation without a reply") << cut << user << QString() << false;
        QTest::newRow("rotation refused")
            << LoopbackReply::json(401, {}) << user << QStringLiteral("服务请求失败（HTTP 401）") << false;
        QTest::newRow("rotation 500") << LoopbackReply::json(500, {}) << user
                                      << QStringLiteral("服务请求失败（HTTP 500）") << true;
        QTest::newRow("account 401") << pair << LoopbackReply::json(401, {})
                                     << QStringLiteral("服务请求失败（HTTP 401）") << false;
        QTest::newRow("account 500") << pair << LoopbackReply::json(500, {})
                                     << QStringLiteral("服务请求失败（HTTP 500）") << true;
        QTest::newRow("account not JSON") << pair << LoopbackReply::raw(200, "<html>") << QString() << false;
        QTest::newRow("account unusable") << pair << LoopbackReply::json(200, accountJson(0, QStringLiteral("ada")))
                                          << QStringLiteral("账号资料无效，请重新登录。") << false;
    }

    void restoreOutcomes()
    {
        REQUIRE_KEYRING();
        QFETCH(LoopbackReply, refresh);
        QFETCH(LoopbackReply, account);
        QFETCH(QString, error);
        QFETCH(bool, kept);
        QString storeError;
        // Writes the login straight into the store, so no sign-in takes part. The address has to
        // be this server's own, or the restore would stop before its first request, as in
        // restoreRefusesAnotherAddress.
        QVERIFY(store()->save(RememberedSession{server->baseUrl(), QStringLiteral("refresh-1"), 42}, &storeError));
        CloudClient client(server->baseUrl(), store());
        server->route("POST", kRefresh, refresh);
        server->route("GET", kMe, account);
        const CloudResponse response = client.restoreSession();
        QVERIFY(!response.ok());
        // An empty error column means that the exact text is not fixed; the next check still
        // demands some text for the user.
        if (!error.isEmpty())
            QCOMPARE(response.error, error);
        QVERIFY(!response.error.isEmpty());
        QVERIFY(!client.isSignedIn());
        // Tests whether a token is there, not which one: after "account 500" the rotation has
        // already succeeded.
        QCOMPARE(rememberedToken().isEmpty(), !kept);
    }

    // The service rotates a refresh token once and refuses it afterwards. Its reply to the
    // rotation is lost: the token goes out once, the running program signs out and says so, and
    // the used-up login is not kept for a next start that the service would refuse.
    void lostRotationReplyForgetsTheRememberedLogin_data()
    {
        QTest::addColumn<bool>("tls");
        QTest::addColumn<bool>("restore");
        // Two loops' worth of choices give four rows: plain and TLS, each once after a sign-in and
        // once as a restore. addRow formats the row name, which newRow does not.
        for (const bool tls : {false, true}) {
            QTest::addRow("after sign-in, %s", tls ? "TLS" : "plain") << tls << false;
            QTest::addRow("start-up restore, %s", tls ? "TLS" : "plain") << tls << true;
        }
    }

    void lostRotationReplyForgetsTheRememberedLogin()
    {
        REQUIRE_KEYRING();
        QFETCH(bool, tls);
        QFETCH(bool, restore);
        // The server has to be swapped before the handlers and clients below are set up, because
        // routes belong to the server object and its address differs.
        if (tls) {
            ORVANE_REQUIRE_TLS();
            server = std::make_unique<LoopbackHttpServer>(*LoopbackTls::installed());
        }
        struct Tokens {
            QMutex mutex;
            QStringList used;
        };
        // The handler stays installed until cleanup releases the server, after this function's
        // locals are gone. Sharing ownership keeps the token list alive for that long, and the
        // mutex guards it against requests handled at the same time.
        auto tokens = std::make_shared<Tokens>();
        server->handle("POST", kRefresh, [tokens](const LoopbackRequest& request) {
            QMutexLocker locker(&tokens->mutex);
            const QString token = request.json().value(QStringLiteral("refresh_token")).toString();
            // A second use of a token would be answered with 401 and not a lost reply, so a client
            // that tried again would show up in the status as well as in the request count.
            if (tokens->used.contains(token))
                return LoopbackReply::json(401, {{QStringLiteral("detail"), QStringLiteral("token used")}});
            tokens->used.append(token);
            return LoopbackReply::dropped(); // rotated, but the reply never arrives
        });
        // Answers 401 each time, which makes a signed-in client try to rotate its tokens.
        server->route("GET", QStringLiteral("/api/v1/test/"), LoopbackReply::json(401, {}));

        CloudResponse response;
        {
            CloudClient client(server->baseUrl(), store());
            QSignalSpy ended(&client, &CloudClient::signInEnded);
            if (restore) {
                QString storeError;
                QVERIFY(
                    store()->save(RememberedSession{server->baseUrl(), QStringLiteral("refresh-1"), 42}, &storeError));
                response = client.restoreSession();
            } else {
                QVERIFY(signIn(client, *server));
                response = client.request("GET", QStringLiteral("/api/v1/test/"));
            }
            QVERIFY(!client.isSignedIn());
            QCOMPARE(ended.size(), restore ? 0 : 1); // a restore at start stays silent
        }
        // Exactly one rotation request: with the reply lost, the client cannot know whether the
        // token is used up, so it must not send it again.
        QCOMPARE(server->requestCount("POST", kRefresh), 1);
        QCOMPARE(response.status, 0);
        QCOMPARE(response.error, QStringLiteral("连接在服务回复前中断，请求可能已生效，请刷新后核对。"));
        // The service has used the token up: it is not kept for a next start that the service would refuse.
        QVERIFY(rememberedToken().isEmpty());
        // A later start finds no login and sends nothing, so the count stays at 1.
        CloudClient next(server->baseUrl(), store());
        next.restoreSession();
        QVERIFY(!next.isSignedIn());
        QCOMPARE(server->requestCount("POST", kRefresh), 1);
    }

    // A remembered token belongs to the address it was saved with. When the client is set up for
    // another one, the token must not be sent there: no request goes out, the user is asked to
    // sign in again and the record is deleted.
    void restoreRefusesAnotherAddress()
    {
        REQUIRE_KEYRING();
        QString storeError;
        QVERIFY(store()->save(
            RememberedSession{QStringLiteral("https://elsewhere.example"), QStringLiteral("refresh-1"), 42},
            &storeError));
        CloudClient client(server->baseUrl(), store());
        const CloudResponse response = client.restoreSession();
        QCOMPARE(response.status, 0);
        QCOMPARE(response.error, QStringLiteral("登录记忆的服务地址已改变，请重新登录。"));
        QVERIFY(server->requests().isEmpty());
        QVERIFY(rememberedToken().isEmpty());
    }

    void restoreWithNothingToDo()
    {
        CloudClient withoutStore(server->baseUrl(), nullptr);
        // Stands before REQUIRE_KEYRING so that this half also runs on machines without a keyring.
        QCOMPARE(withoutStore.restoreSession().status, 204);
        REQUIRE_KEYRING();
        CloudClient nothingRemembered(server->baseUrl(), store());
        const CloudResponse response = nothingRemembered.restoreSession();
        QCOMPARE(response.status, 204);
        QVERIFY(response.error.isEmpty());
        // An empty keyring is a normal state; storeFailed must stay false so that it is not shown
        // as a keyring problem.
        QVERIFY(!response.storeFailed);
        QVERIFY(server->requests().isEmpty());
    }

    // The choice steers the store while a session runs. Off: signing in saves nothing. On again:
    // the open session's refresh-1 is saved without a new sign-in. Off once more: it is deleted,
    // though the session goes on.
    void rememberChoice()
    {
        REQUIRE_KEYRING();
        CloudClient client(server->baseUrl(), store());
        QVERIFY(client.rememberLogin());
        QString error;
        QVERIFY(client.setRememberLogin(false, &error));
        QVERIFY(!client.rememberLogin());
        QVERIFY(signIn(client, *server));
        QVERIFY(rememberedToken().isEmpty()); // not remembered while the choice is off
        QVERIFY(client.setRememberLogin(true, &error));
        QCOMPARE(rememberedToken(), QStringLiteral("refresh-1")); // saved at once
        QVERIFY(client.setRememberLogin(false, &error));
        QVERIFY(rememberedToken().isEmpty());
        QVERIFY(!CloudClient(server->baseUrl(), store()).rememberLogin()); // the choice persists
    }

    // However a running session ends on its own, the remembered login follows the service's
    // answer and the user hears once that the sign-in ended.
    void rotationOutcomesAndTheRememberedLogin_data()
    {
        // A timeout and a lost connection are treated differently: the stalled rotation keeps the
        // login, the dropped one removes it. In the other rows the service did answer, and a
        // refusal or a reply without tokens removes it as well.
        QTest::addColumn<LoopbackReply>("refresh");
        QTest::addColumn<bool>("kept");
        LoopbackReply stalled = LoopbackReply::json(200, tokenPair(QStringLiteral("a"), QStringLiteral("b")));
        stalled.stall = true;
        QTest::newRow("rotation times out") << stalled << true;
        QTest::newRow("rotation reply lost") << LoopbackReply::dropped() << false;
        QTest::newRow("rotation refused") << LoopbackReply::json(401, {}) << false;
        QTest::newRow("rotation without tokens") << LoopbackReply::json(200, {}) << false;
        // The rotation succeeds here, but the test route refuses the new access token too. That
        // second 401 ends the session instead of starting another rotation.
        QTest::newRow("second 401") << LoopbackReply::json(
                                           200, tokenPair(QStringLiteral("access-2"), QStringLiteral("refresh-2")))
                                    << false;
    }

    void rotationOutcomesAndTheRememberedLogin()
    {
        REQUIRE_KEYRING();
        QFETCH(LoopbackReply, refresh);
        QFETCH(bool, kept);
        CloudClient client(server->baseUrl(), store());
        QVERIFY(signIn(client, *server));
        // Attached after the sign-in, so it counts just what the failing request causes: one
        // signal, however the rotation went.
        QSignalSpy ended(&client, &CloudClient::signInEnded);
        server->route("GET", QStringLiteral("/api/v1/test/"), LoopbackReply::json(401, {}));
        server->route("POST", kRefresh, refresh);
        // The limit of 1000 lets the stalled row run into its timeout quickly; releaseStalls then
        // frees the held reply.
        const CloudResponse response = client.request("GET", QStringLiteral("/api/v1/test/"), {}, 1000);
        server->releaseStalls();
        QVERIFY(!response.ok());
        QVERIFY(!client.isSignedIn());
        QCOMPARE(rememberedToken().isEmpty(), !kept);
        QCOMPARE(ended.size(), 1);
    }

    // Signing out, signing in and the start-up restore end sessions on purpose: no news.
    void endsOnPurposeAreNoNews()
    {
        REQUIRE_KEYRING();
        CloudClient client(server->baseUrl(), store());
        QVERIFY(signIn(client, *server));
        QSignalSpy ended(&client, &CloudClient::signInEnded);
        // Signing in again over an open session replaces it, and the replaced session must not be
        // reported as ended.
        QVERIFY(signIn(client, *server, QStringLiteral("access-2"), QStringLiteral("refresh-2")));
        // The sign-out's presence report is refused and so is its token rotation.
        server->route("POST", kPresence, LoopbackReply::json(401, {}));
        server->route("POST", kRefresh, LoopbackReply::json(401, {}));
        server->route("POST", kLogout, LoopbackReply::raw(204, {}));
        // The refused presence report leads to a rotation that is refused as well. In a running
        // session that would send signInEnded; during a sign-out it must stay silent.
        client.logout();
        QVERIFY(!client.isSignedIn());

        QString storeError;
        // Saved after the logout, which would have deleted it. The rotation then succeeds and the
        // account request fails with 401, so the restore drops a session it had just begun, again
        // without a signal.
        QVERIFY(store()->save(RememberedSession{server->baseUrl(), QStringLiteral("refresh-3"), 42}, &storeError));
        server->route("POST", kRefresh,
                      LoopbackReply::json(200, tokenPair(QStringLiteral("access-3"), QStringLiteral("refresh-3"))));
        server->route("GET", kMe, LoopbackReply::json(401, {}));
        QCOMPARE(client.restoreSession().status, 401);
        QVERIFY(!client.isSignedIn());
        // The single count at the end covers the second sign-in, the logout and the failed
        // restore.
        QCOMPARE(ended.size(), 0);
    }

    void versionQuery()
    {
        // The space has to become %20 and the plus %2B, because a bare plus in a query is commonly
        // read as a space. The application version is process-wide, so it stays set after this
        // test.
        QCoreApplication::setApplicationVersion(QStringLiteral("6.1 beta+1"));
        QCOMPARE(clientVersionQuery(), QStringLiteral("client=orvane-qt&version=6.1%20beta%2B1"));
    }
};

// The setup creates the QCoreApplication first and then installs the loopback TLS support, before
// any test runs. The moc output is included after the class, as Q_OBJECT in a .cpp file requires.
ORVANE_TEST_WITH_SETUP(TestCloudSignIn, QTEST_QAPP_SETUP(QCoreApplication) LoopbackTls::install();)
#include "tst_cloudsignin.moc"
