// The request engine against the loopback double: paths, methods, replies, token rotation and
// retry, account-bound requests, waiting, managers per thread and the trace line.
#include "CloudTestFixtures.h"
#include "support/LoopbackCloudFixture.h"
#include "support/LoopbackHttpServer.h"
#include "SecretLogGuard.h"
#include "cloud/client/CloudClient.h"
#include "cloud/client/CloudExchange.h"
#include "cloud/client/CloudRequestCancelScope.h"
#include "i18n/UiLanguage.h"
#include "i18n/UiText.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QSemaphore>
#include <QTest>
#include <QThread>

#include <atomic>

using namespace orvane;
using namespace orvane::test;
using namespace orvane::testing;

namespace {

// Starts with the lower-case "/api/v1/" prefix, so it passes the path check that
// refusedBeforeSending exercises. Tests that are not about the path itself share it.
const QString kTestPath = QStringLiteral("/api/v1/test/");

// Runs `work` on a thread of its own and waits for it while this thread's events keep flowing.
template<typename Work>
void runOnWorker(Work work)
{
    // The QTRY macro below spins this thread's event loop between checks, which a plain
    // QThread::wait() would not do. The thread is deleted only once it has finished, because
    // destroying a running QThread aborts the program.
    QThread* thread = QThread::create(std::move(work));
    thread->start();
    QTRY_VERIFY_WITH_TIMEOUT(thread->isFinished(), 60000);
    delete thread;
}

// Builds a valid JSON object of exactly `size` bytes, to probe the reply cap from both sides.
// `size` must be at least 8, the length of the fixed parts alone.
QByteArray jsonOfSize(qint64 size)
{
    QByteArray bytes = "{\"a\":\"";
    // The opening part is 6 bytes and the closing part 2, so the filler takes the rest. For size
    // 10 that is 10 - 6 - 2 = 2 letters, giving {"a":"xx"}.
    bytes += QByteArray(size - bytes.size() - 2, 'x');
    bytes += "\"}";
    return bytes;
}

} // namespace

// Each test scripts replies on the loopback server, sends a request through `client`, then
// compares the CloudResponse with what it expects and often the server's log with what should have
// gone out. `server` and `client` come from the fixture base and are set up by init() and shut
// down by cleanup(), which Qt Test runs around each data row, so no session or route is meant to
// carry over. The Chinese literals are the error texts as the client returns them. `guard` looks
// for secrets in the log output throughout.
class TestCloudRequests : public QObject, public testing::LoopbackCloudFixture {
    Q_OBJECT
    SecretLogGuard guard;

private Q_SLOTS:
    void init()
    {
        // The closing-down flag is set outside the client and outlives a test. A wait test that
        // fails halfway returns before its own reset, so it is cleared here, or later requests
        // would end at once.
        setApplicationClosingDown(false);
        // A failed check in init() keeps the test function from running, so the tests can use
        // `server` without checking it.
        QVERIFY(startServer());
        connectClient();
        // These are the token pairs and the password that the tests sign in with. A test that
        // brings in another secret has to add it here, or a leak of it goes unnoticed.
        for (const char* secret : {"access-1", "refresh-1", "access-2", "refresh-2", "secret password"})
            guard.watch(QString::fromLatin1(secret));
    }

    void cleanup()
    {
        // The cloud is stopped before the leaks are collected, so lines logged during the shutdown
        // are checked as well.
        stopCloud();
        const QStringList leaks = guard.takeLeaks();
        QVERIFY2(leaks.isEmpty(), qPrintable(leaks.join(QLatin1Char('\n'))));
    }

    // The rows pair a method and a path with the exact error. They keep three refusals apart: a
    // path of the wrong form, a path that makes no valid address, and a method that is not
    // supported.
    void refusedBeforeSending_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("error");
        const QString badPath = QStringLiteral("无效的云端接口路径。");
        QTest::newRow("climbs") << QByteArray("GET") << QStringLiteral("/api/v1/../admin/") << badPath;
        QTest::newRow("fragment") << QByteArray("GET") << QStringLiteral("/api/v1/x/#y") << badPath;
        QTest::newRow("scheme inside") << QByteArray("GET") << QStringLiteral("/api/v1/http://x/") << badPath;
        QTest::newRow("other version") << QByteArray("GET") << QStringLiteral("/api/v2/x/") << badPath;
        QTest::newRow("upper-case prefix") << QByteArray("GET") << QStringLiteral("/API/v1/x/") << badPath;
        // This path has the right prefix and none of the forbidden parts, so it gets past the path
        // check. It fails later because %zz is not a valid percent escape, hence the different
        // error text.
        QTest::newRow("invalid address") << QByteArray("GET") << QStringLiteral("/api/v1/%zz/")
                                         << QStringLiteral("无效的云端接口地址。");
        // Both methods are real HTTP methods but are refused. The lower-case "options" row shows
        // that the spelling makes no difference to the refusal.
        QTest::newRow("head") << QByteArray("HEAD") << kTestPath << QStringLiteral("不支持的请求方法。");
        QTest::newRow("options") << QByteArray("options") << kTestPath << QStringLiteral("不支持的请求方法。");
    }

    void refusedBeforeSending()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QString, error);
        const CloudResponse response = client->request(method, path, {});
        // Status 0 means that no HTTP answer was involved. Together with the empty server log it
        // shows that the refusal was made locally, before a connection was used.
        QCOMPARE(response.status, 0);
        QCOMPARE(response.error, error);
        QVERIFY(server->requests().isEmpty());
    }

    // `method` is what the caller passes and `sent` what must arrive on the wire, so the
    // lower-case rows prove the conversion to upper case. The signed-out rows check that a request
    // also works without a session.
    void methodsAndHeaders_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("withBody");
        QTest::newRow("lower-case get signed out") << QByteArray("get") << QByteArray("GET") << false << false;
        QTest::newRow("get signed in") << QByteArray("GET") << QByteArray("GET") << true << false;
        QTest::newRow("patch") << QByteArray("patch") << QByteArray("PATCH") << true << true;
        QTest::newRow("post") << QByteArray("POST") << QByteArray("POST") << true << true;
        QTest::newRow("put") << QByteArray("PUT") << QByteArray("PUT") << false << true;
        QTest::newRow("delete carries the body") << QByteArray("DELETE") << QByteArray("DELETE") << true << true;
    }

    void methodsAndHeaders()
    {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, sent);
        QFETCH(bool, signedIn);
        QFETCH(bool, withBody);
        if (signedIn)
            QVERIFY(signIn(*client, *server));
        // The route is registered under the upper-case method. A request sent as "get" or "patch"
        // would not be the one scripted here.
        server->route(sent, kTestPath, LoopbackReply::json(200, {{QStringLiteral("ok"), true}}));
        // The non-ASCII value makes the body comparison cover the UTF-8 encoding too. QJsonObject
        // keeps its keys sorted, so "n" comes before "name" in the compact text.
        const QJsonObject body{{QStringLiteral("name"), QStringLiteral("灯")}, {QStringLiteral("n"), 2}};
        // The body is passed in the GET rows as well. The check for an empty request body further
        // down therefore proves that it is dropped for GET, not merely that there was none.
        const CloudResponse response = client->request(method, kTestPath, body);
        QVERIFY2(response.ok(), qPrintable(response.error));
        QCOMPARE(response.body.value(QStringLiteral("ok")), QJsonValue(true));
        const QList<LoopbackRequest> requests = server->requests();
        // One entry also in the signed-in rows: signIn leaves nothing in the server's log, and the
        // request counts in the other tests rely on that.
        QCOMPARE(requests.size(), 1);
        const LoopbackRequest& request = requests.first();
        QCOMPARE(request.method, sent);
        QCOMPARE(request.header("Accept"), QByteArray("application/json"));
        // Signed out, the header has to be missing or empty. Signed in, it carries the access
        // token that signIn set by default.
        QCOMPARE(request.header("Authorization"), signedIn ? QByteArray("Bearer access-1") : QByteArray());
        QVERIFY(!request.hasHeader("Cookie"));
        if (withBody) {
            QCOMPARE(request.header("Content-Type"), QByteArray("application/json; charset=utf-8"));
            QCOMPARE(request.body, QJsonDocument(body).toJson(QJsonDocument::Compact));
        } else {
            QVERIFY(request.body.isEmpty());
        }
    }

    // `error` is the text the client returns and `english` its translation. `status` stays the
    // server's own even when the body cannot be used, so a 200 with broken JSON is a failure that
    // still reports 200.
    void replies_data()
    {
        QTest::addColumn<LoopbackReply>("reply");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("english"); // the error as the English interface shows it
        QTest::addColumn<QJsonObject>("body");
        // An empty body is a success with an empty object, not a JSON error. The next row extends
        // this to a body of nothing but white space.
        QTest::newRow("204") << LoopbackReply::raw(204, {}) << 204 << QString() << QString() << QJsonObject();
        QTest::newRow("white space") << LoopbackReply::raw(200, " \r\n\t ") << 200 << QString() << QString()
                                     << QJsonObject();
        // The general call filters "results" like any presence list: elements that are not objects
        // become {} (the engine's own answer is {"results": [1, 2]}, checked in arrayReply).
        QTest::newRow("array") << LoopbackReply::raw(200, "[1,2]") << 200 << QString() << QString()
                               << QJsonObject{{QStringLiteral("results"), QJsonArray{QJsonObject(), QJsonObject()}}};
        // The parser's problem is named in the interface's own words, so the line follows the language.
        QTest::newRow("not JSON") << LoopbackReply::raw(200, "hello") << 200
                                  << QStringLiteral("服务返回无效 JSON：非法值")
                                  << QStringLiteral("The service returned invalid JSON: illegal value")
                                  << QJsonObject();
        // A complete object followed by more text is refused as a whole, so the body is empty
        // although "{}" on its own would have parsed.
        QTest::newRow("more after the object")
            << LoopbackReply::raw(200, "{} x") << 200 << QStringLiteral("服务返回无效 JSON：文档末尾有多余内容")
            << QStringLiteral("The service returned invalid JSON: extra content at the end of the document")
            << QJsonObject();
        // The strings inside an error body are collected depth first and joined with spaces.
        // QJsonObject sorts its keys, so "alpha" is walked before "zeta" despite the order in the
        // text: "first", then 3 is skipped because it is no string, then "third" from the nested
        // object, then "second".
        const QByteArray nested = R"({"zeta":"second","alpha":["first",3,{"x":"third"}]})";
        QTest::newRow("400 with nested strings")
            << LoopbackReply::raw(400, nested) << 400 << QStringLiteral("first third second（HTTP 400）")
            << QStringLiteral("first third second (HTTP 400)") << QJsonDocument::fromJson(nested).object();
        // With an error status, an unreadable body does not lead to the invalid-JSON message. The
        // generic text with the status is used, and the HTML is not shown to the user.
        QTest::newRow("HTML 502") << LoopbackReply::raw(502, "<html>Bad gateway</html>", "text/html") << 502
                                  << QStringLiteral("服务请求失败（HTTP 502）")
                                  << QStringLiteral("Service request failed (HTTP 502)") << QJsonObject();
        QTest::newRow("empty 503") << LoopbackReply::raw(503, {}, "text/plain") << 503
                                   << QStringLiteral("服务请求失败（HTTP 503）")
                                   << QStringLiteral("Service request failed (HTTP 503)") << QJsonObject();
        // Only the text for the user is cut: 1000 of the 1200 letters remain and the status is
        // added after the cut, so it is not lost. The body in the response keeps all 1200.
        QTest::newRow("long detail cut") << LoopbackReply::json(
                                                400, {{QStringLiteral("detail"), QString(1200, QLatin1Char('d'))}})
                                         << 400 << QString(1000, QLatin1Char('d')) + QStringLiteral("（HTTP 400）")
                                         << QString(1000, QLatin1Char('d')) + QStringLiteral(" (HTTP 400)")
                                         << QJsonObject{{QStringLiteral("detail"), QString(1200, QLatin1Char('d'))}};
        // The cap is inclusive: a body of exactly cloudReplyCap bytes is still parsed and
        // returned.
        QTest::newRow("exactly 16 MiB") << LoopbackReply::raw(200, jsonOfSize(cloudReplyCap)) << 200 << QString()
                                        << QString() << QJsonDocument::fromJson(jsonOfSize(cloudReplyCap)).object();
        // One byte over the cap drops the whole reply. The body stays empty rather than holding a
        // part, and the error is the same whatever the status says.
        QTest::newRow("one byte more") << LoopbackReply::raw(200, jsonOfSize(cloudReplyCap + 1)) << 200
                                       << QStringLiteral("服务响应超过大小限制。")
                                       << QStringLiteral("The service response exceeds the size limit.")
                                       << QJsonObject();
    }

    // Runs each scripted reply through a signed-out GET and checks the text, its translation, the
    // body and the status. An English text that differs from its row points to a message part that
    // translateUiText does not know.
    void replies()
    {
        QFETCH(LoopbackReply, reply);
        QFETCH(int, status);
        QFETCH(QString, error);
        QFETCH(QString, english);
        QFETCH(QJsonObject, body);
        server->route("GET", kTestPath, reply);
        const CloudResponse response = client->request("GET", kTestPath, {});
        QCOMPARE(response.error, error);
        // The line reads in one language: no Chinese left in the English of a failure.
        QCOMPARE(translateUiText(response.error, true), english);
        QCOMPARE(response.body, body);
        // An aborted oversized reply may or may not have its status line yet.
        if (error != QStringLiteral("服务响应超过大小限制。"))
            QCOMPARE(response.status, status);
        // Success follows the error text, not the status: the 200 with invalid JSON must not be
        // ok(), while the 204 with no body must be.
        QCOMPARE(response.ok(), error.isEmpty());
    }

    // `error` is what request() returns under the given interface language. `retryLine` is that
    // text after it was put into a longer line and translated as a whole.
    void serviceWordsTakeTheBracketsOfTheLanguage_data()
    {
        QTest::addColumn<bool>("english");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("retryLine"); // the error inside a longer line, as the interface shows it
        // The service's own words are English in both rows. Only the brackets and the sentence
        // added around them differ, which is what the test is about.
        QTest::newRow("Chinese") << false << QStringLiteral("Probe fault 503.（HTTP 503）")
                                 << QStringLiteral("Probe fault 503.（HTTP 503） 稍后自动重试。");
        QTest::newRow("English") << true << QStringLiteral("Probe fault 503. (HTTP 503)")
                                 << QStringLiteral("Probe fault 503. (HTTP 503) Retrying shortly.");
    }

    // The service's words are shown as they came, also inside a longer line whose own words are
    // translated: the status they are told with is set in the brackets of the interface's language.
    void serviceWordsTakeTheBracketsOfTheLanguage()
    {
        QFETCH(bool, english);
        QFETCH(QString, error);
        QFETCH(QString, retryLine);
        // The language has to be set before the request, because the brackets are already in the
        // returned error and are not left to a later translation.
        setUiLanguage(english);
        server->route("GET", kTestPath, LoopbackReply::json(503, {{"detail", "Probe fault 503."}}));
        const CloudResponse response = client->request("GET", kTestPath, {});
        // Restored before the first comparison: a failing QCOMPARE returns from the function and
        // would otherwise leave English on for the tests that follow.
        setUiLanguage(false);
        QCOMPARE(response.error, error);
        // The language is passed explicitly here, since the global setting is back to Chinese by
        // now.
        QCOMPARE(translateUiText(QStringLiteral("%1 稍后自动重试。").arg(response.error), english), retryLine);
    }

    // Calls makeCloudResponse directly with a status, the raw bytes and a transport error, without
    // a server. It shows how a top-level array is wrapped under "results" before the client's
    // general call filters the elements.
    void arrayReply()
    {
        const CloudResponse response = makeCloudResponse(CloudReplyData{200, "[1,2]", {}});
        QVERIFY(response.ok());
        QCOMPARE(response.body, (QJsonObject{{QStringLiteral("results"), QJsonArray{1, 2}}}));
        // An error that is already present wins over the content: although the status is 200 and
        // the bytes are valid JSON, the error is passed on and the body stays empty.
        const CloudResponse failed = makeCloudResponse(CloudReplyData{200, "[1,2]", QStringLiteral("x")});
        QCOMPARE(failed.error, QStringLiteral("x"));
        QVERIFY(failed.body.isEmpty());
    }

    // A second server stands for the redirect's target. The client is signed in, so following the
    // redirect could carry the bearer token to another address.
    void redirectsAreNotFollowed()
    {
        LoopbackHttpServer elsewhere;
        elsewhere.route("GET", kTestPath, LoopbackReply::json(200, {}));
        QVERIFY(signIn(*client, *server));
        server->route("GET", kTestPath, LoopbackReply::redirect(elsewhere.baseUrl() + kTestPath));
        const CloudResponse response = client->request("GET", kTestPath, {});
        // The 302 is handed back like a failed status, with the generic error text. Only the empty
        // log of the second server proves that the target was not contacted.
        QCOMPARE(response.status, 302);
        QCOMPARE(response.error, QStringLiteral("服务请求失败（HTTP 302）"));
        QVERIFY(elsewhere.requests().isEmpty());
    }

    void oneRotationAndRetry_data()
    {
        QTest::addColumn<QByteArray>("method");
        // A state-changing request goes out once per attempt, and the retry after the rotation is an attempt.
        for (const char* method : {"GET", "POST", "PATCH", "DELETE"})
            QTest::newRow(method) << QByteArray(method);
    }

    // Follows one expired access token through its whole course: the request answered with 401,
    // the refresh, and the same request again with the new token. The caller sees only the final
    // reply.
    void oneRotationAndRetry()
    {
        QFETCH(QByteArray, method);
        QVERIFY(signIn(*client, *server));
        // The snapshot and the signal spy are taken before the request, so that the checks at the
        // end can tell a rotation from a new sign-in.
        const auto before = client->snapshot();
        QSignalSpy changed(client.get(), &CloudClient::sessionChanged);
        // A list of replies is served in turn: the first attempt gets the 401, the retry gets the
        // 200.
        server->route(method, kTestPath, {LoopbackReply::json(401, {}), LoopbackReply::json(200, {{"n", 2}})});
        server->route("POST", QStringLiteral("/api/v1/auth/refresh/"),
                      LoopbackReply::json(200, tokenPair(QStringLiteral("access-2"), QStringLiteral("refresh-2"))));
        const QJsonObject body = method == "GET" ? QJsonObject() : QJsonObject{{"x", 1}};
        const CloudResponse response = client->request(method, kTestPath, body);
        QVERIFY2(response.ok(), qPrintable(response.error));
        QCOMPARE(response.body.value(QStringLiteral("n")).toInt(), 2);

        const QList<LoopbackRequest> requests = server->requests();
        // The three are the first attempt, the refresh and the retry, in this order. The indexes
        // below depend on it.
        QCOMPARE(requests.size(), 3);
        QCOMPARE(requests.at(0).header("Authorization"), QByteArray("Bearer access-1"));
        QCOMPARE(requests.at(1).path, QStringLiteral("/api/v1/auth/refresh/"));
        // The refresh identifies itself by the refresh token in its body. It must not carry the
        // access token that has just been rejected.
        QVERIFY(!requests.at(1).hasHeader("Authorization"));
        QCOMPARE(requests.at(1).json().value(QStringLiteral("refresh_token")).toString(), QStringLiteral("refresh-1"));
        QCOMPARE(requests.at(2).header("Authorization"), QByteArray("Bearer access-2"));
        QCOMPARE(requests.at(2).method, method);
        // The retry repeats the body byte for byte, so a POST or PATCH asks for the same change as
        // in the first attempt.
        QCOMPARE(requests.at(2).body, requests.at(0).body);

        const auto after = client->snapshot();
        // A rotation publishes a new snapshot, and the one taken earlier stays readable, as the
        // serial read from it below shows.
        QVERIFY(after && after != before);
        QCOMPARE(after->accessToken, QStringLiteral("access-2"));
        // The serial identifies the session, not the token. It stays the same over a rotation and
        // sessionChanged is not emitted, so work bound to this serial goes on undisturbed.
        QCOMPARE(after->sessionSerial, before->sessionSerial);
        QCOMPARE(changed.size(), 0);
    }

    // `replies` answers the request itself and `refresh` the rotation. `sent` counts what reaches
    // the server, including the refresh, and so tells how far the client went before it gave up.
    void rejectedSessionsSignOut_data()
    {
        QTest::addColumn<QList<LoopbackReply>>("replies");
        QTest::addColumn<LoopbackReply>("refresh");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<int>("sent");
        const LoopbackReply pair =
            LoopbackReply::json(200, tokenPair(QStringLiteral("access-2"), QStringLiteral("refresh-2")));
        const LoopbackReply unauthorised = LoopbackReply::json(401, {{QStringLiteral("detail"), QStringLiteral("no")}});
        const LoopbackReply forbidden = LoopbackReply::json(403, {{QStringLiteral("detail"), QStringLiteral("no")}});
        // The single 401 in the list also answers the retry. That makes 3 requests: the attempt, a
        // successful refresh and the retry, after which there is no second rotation and the
        // session ends.
        QTest::newRow("401 twice") << QList<LoopbackReply>{unauthorised} << pair << kTestPath << 401 << false << 3;
        // When the refresh itself is refused there is no retry, so 2 requests go out. The status
        // reported is that of the refresh, which the next row makes visible with 403 in place of
        // 401.
        QTest::newRow("rotation refused")
            << QList<LoopbackReply>{unauthorised} << unauthorised << kTestPath << 401 << false << 2;
        QTest::newRow("rotation forbidden")
            << QList<LoopbackReply>{unauthorised} << forbidden << kTestPath << 403 << false << 2;
        // The refresh answers 200 but lacks the refresh token. The incomplete pair is not used:
        // the session ends and the status is 0, since no server status describes this failure.
        QTest::newRow("rotation without a token")
            << QList<LoopbackReply>{unauthorised}
            << LoopbackReply::json(200, {{QStringLiteral("access_token"), QStringLiteral("access-2")}}) << kTestPath
            << 0 << false << 2;
        // A 403 does not start a rotation, so just 1 request goes out. On the account's own path
        // it ends the session, while on another path, as in the next row, it is an ordinary error
        // and the user stays signed in.
        QTest::newRow("403 on the account")
            << QList<LoopbackReply>{forbidden} << pair << QStringLiteral("/api/v1/auth/me/") << 403 << false << 1;
        QTest::newRow("403 elsewhere") << QList<LoopbackReply>{forbidden} << pair << kTestPath << 403 << true << 1;
    }

    void rejectedSessionsSignOut()
    {
        QFETCH(QList<LoopbackReply>, replies);
        QFETCH(LoopbackReply, refresh);
        QFETCH(QString, path);
        QFETCH(int, status);
        QFETCH(bool, signedIn);
        QFETCH(int, sent);
        QVERIFY(signIn(*client, *server));
        // Taken after signing in, so that a later rise can only come from the request under test.
        const std::uint64_t serial = client->sessionSerial();
        server->route("GET", path, replies);
        server->route("POST", QStringLiteral("/api/v1/auth/refresh/"), refresh);
        const CloudResponse response = client->request("GET", path, {});
        QVERIFY(!response.ok());
        QCOMPARE(response.status, status);
        QCOMPARE(client->isSignedIn(), signedIn);
        // The serial has to rise in exactly the rows that sign out. In the "403 elsewhere" row it
        // must not.
        QCOMPARE(client->sessionSerial() > serial, !signedIn);
        QCOMPARE(server->requests().size(), sent);
        if (status == 0)
            QCOMPARE(response.error, QStringLiteral("服务未返回完整的轮换令牌。"));
    }

    // The request gets a 401, and the refresh it triggers is then held back until the 800 ms
    // deadline passes. Without the reply the client cannot know whether the server has already
    // replaced the refresh token, and the session is ended.
    void rotationTimeOutSignsOut()
    {
        QVERIFY(signIn(*client, *server));
        server->route("GET", kTestPath, LoopbackReply::json(401, {}));
        LoopbackReply stalled = LoopbackReply::json(200, tokenPair(QStringLiteral("a"), QStringLiteral("b")));
        stalled.stall = true;
        server->route("POST", QStringLiteral("/api/v1/auth/refresh/"), stalled);
        const CloudResponse response = client->request("GET", kTestPath, {}, 800);
        // Lets go of the held reply before the checks, so a failing one does not return with the
        // server still holding it.
        server->releaseStalls();
        QCOMPARE(response.status, 0);
        QCOMPARE(response.error, QStringLiteral("服务请求超时。"));
        QVERIFY(!client->isSignedIn());
    }

    // A bound request names the account and the session serial it was prepared for, and goes out
    // only if both still match. The second sign-in replaces account 42 with 43, which makes the
    // first snapshot out of date.
    void accountBoundRefusesAChangedSession()
    {
        server->route("GET", kTestPath, LoopbackReply::json(200, {}));
        QVERIFY(signIn(*client, *server));
        const auto session = client->snapshot();
        QVERIFY(signIn(*client, *server, QStringLiteral("access-2"), QStringLiteral("refresh-2"), 43));
        // The three pairs are: both values old, the new account with the old serial, and the old
        // account with the new serial. The last two show that one matching value is not enough.
        for (const auto& [accountId, serial] : {std::pair{session->account.id, session->sessionSerial},
                                                std::pair{std::int64_t(43), session->sessionSerial},
                                                std::pair{std::int64_t(42), client->sessionSerial()}}) {
            const CloudResponse response =
                client->accountBoundRequest("GET", kTestPath, {}, accountId, serial, 5000, true, false);
            QCOMPARE(response.status, 409);
            QCOMPARE(response.error, QStringLiteral("账号会话已改变。"));
        }
        // The server had a 200 ready for this path, so the 409 is the client's own answer, given
        // without sending.
        QVERIFY(server->requests().isEmpty());

        const auto current = client->snapshot();
        const CloudResponse bound = client->accountBoundRequest("GET", kTestPath, {}, current->account.id,
                                                                current->sessionSerial, 5000, true, false);
        QVERIFY(bound.ok());
        // With account 0, serial 0 and the last flag set, the request goes out without a token
        // although a user is signed in, as the missing header on the second logged request shows.
        const CloudResponse anonymous = client->accountBoundRequest("GET", kTestPath, {}, 0, 0, 5000, true, true);
        QVERIFY(anonymous.ok());
        const QList<LoopbackRequest> requests = server->requests();
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests.at(0).header("Authorization"), QByteArray("Bearer access-2"));
        QCOMPARE(requests.at(0).header("Cache-Control"), QByteArray("no-cache"));
        QVERIFY(!requests.at(1).hasHeader("Authorization"));
    }

    // The same rotation and retry as for general requests, but under the binding. It works because
    // a rotation keeps the session serial, so the pair taken before the 401 still matches for the
    // retry.
    void accountBoundRotatesOnce()
    {
        QVERIFY(signIn(*client, *server));
        const auto session = client->snapshot();
        server->route("POST", kTestPath, {LoopbackReply::json(401, {}), LoopbackReply::json(201, {{"id", 1}})});
        server->route("POST", QStringLiteral("/api/v1/auth/refresh/"),
                      LoopbackReply::json(200, tokenPair(QStringLiteral("access-2"), QStringLiteral("refresh-2"))));
        const CloudResponse response = client->accountBoundRequest("POST", kTestPath, {{"x", 1}}, session->account.id,
                                                                   session->sessionSerial, 5000, true, false);
        QVERIFY2(response.ok(), qPrintable(response.error));
        const QList<LoopbackRequest> requests = server->requests();
        // As before: the attempt, the refresh and the retry. The retry has to carry the new token
        // and the original body.
        QCOMPARE(requests.size(), 3);
        QCOMPARE(requests.at(2).header("Authorization"), QByteArray("Bearer access-2"));
        QCOMPARE(requests.at(2).json(), (QJsonObject{{"x", 1}}));
        QVERIFY(client->isSignedIn());

        // Without a retry allowed, a 401 simply stands and the session stays.
        server->route("GET", kTestPath, LoopbackReply::json(401, {}));
        const auto now = client->snapshot();
        const CloudResponse unauthorised =
            client->accountBoundRequest("GET", kTestPath, {}, now->account.id, now->sessionSerial, 5000, false, false);
        QCOMPARE(unauthorised.status, 401);
        QVERIFY(client->isSignedIn());
    }

    // The caller's deadline is held between a floor and a ceiling, tried here with 0 and 60000 ms.
    // Account 0 and serial 0 are accepted because nobody is signed in.
    void accountBoundDeadlineIsClamped()
    {
        server->route("GET", kTestPath, LoopbackReply::json(200, {}));
        // A deadline of 0 still allows the 100 ms floor, enough for a loopback answer.
        QVERIFY(client->accountBoundRequest("GET", kTestPath, {}, 0, 0, 0, false, false).ok());
        LoopbackReply stalled = LoopbackReply::json(200, {});
        stalled.stall = true;
        // Routing the same path again replaces the quick 200 above, so the second request finds
        // only the held reply and has to run into its deadline.
        server->route("GET", kTestPath, stalled);
        QElapsedTimer clock;
        clock.start();
        const CloudResponse response = client->accountBoundRequest("GET", kTestPath, {}, 0, 0, 60000, false, false);
        QCOMPARE(response.error, QStringLiteral("服务请求超时。"));
        // The ceiling is 10 s; the bound only tells 60 s from 10 s apart, with room for a loaded machine.
        QVERIFY(clock.elapsed() < 55000);
        server->releaseStalls();
    }

    // While one thread is inside a request, another must be able to read the session at once.
    // Otherwise an interface that asks for the account would freeze for as long as the network
    // takes.
    void readersNeverWaitForARequest()
    {
        QVERIFY(signIn(*client, *server));
        LoopbackReply stalled = LoopbackReply::json(200, {});
        stalled.stall = true;
        server->route("GET", kTestPath, stalled);
        // Written by the worker and read here only after the worker has finished, so it needs no
        // lock.
        CloudResponse response;
        // The request stalls until released (or its own two-minute limit): a reader that waited for it would
        // return only after the worker ended.
        QThread* worker = QThread::create([&] { response = client->request("GET", kTestPath, {}, 120000); });
        worker->start();
        // Waits until the request has reached the server. Before that point the readers might
        // return quickly simply because the request had not begun.
        QTRY_COMPARE_WITH_TIMEOUT(server->requests().size(), 1, 60000);
        QVERIFY(client->isSignedIn());
        QCOMPARE(client->account().id, 42);
        QCOMPARE(client->currentAccountId(), 42);
        QVERIFY(client->snapshot());
        QVERIFY(client->sessionSerial() > 0);
        // This is the actual proof: the readers above have returned while the request is still
        // under way.
        QVERIFY(!worker->isFinished());
        server->releaseStalls();
        QTRY_VERIFY_WITH_TIMEOUT(worker->isFinished(), 60000);
        delete worker;
        QVERIFY(response.ok());
    }

    // A wait ends long before its own 20 s, while the double still holds the answer.
    void aWaitEndsAtOnce_data()
    {
        // `ender` selects what ends the wait. The two canceled rows share one error text, so the
        // caller cannot tell which of the nested tasks was canceled.
        QTest::addColumn<QString>("ender");
        QTest::addColumn<QString>("error");
        QTest::newRow("closing down") << "closing" << QStringLiteral("软件正在退出，云端请求已结束。");
        QTest::newRow("its task canceled") << "inner" << QStringLiteral("已取消");
        QTest::newRow("an enclosing task canceled") << "outer" << QStringLiteral("已取消");
    }

    void aWaitEndsAtOnce()
    {
        QFETCH(QString, ender);
        QFETCH(QString, error);
        LoopbackReply stalled = LoopbackReply::json(200, {});
        stalled.stall = true;
        server->route("GET", kTestPath, stalled);
        CloudResponse response;
        std::atomic_bool outer{false};
        std::atomic_bool inner{false};
        // The scopes are created on the worker because they apply to requests of the thread they
        // are made on. They are nested, and the "outer" row shows that the inner one does not hide
        // the flag of the one around it.
        QThread* worker = QThread::create([&] {
            const CloudRequestCancelScope outerScope(outer);
            const CloudRequestCancelScope innerScope(inner);
            response = client->request("GET", kTestPath, {}, 20000);
        });
        worker->start();
        // The request has to be at the server before it is ended, so that the test covers a
        // running wait and not a refusal up front.
        QTRY_COMPARE(server->requests().size(), 1);
        if (ender == QLatin1String("closing"))
            setApplicationClosingDown(true);
        else if (ender == QLatin1String("outer"))
            outer.store(true);
        else
            inner.store(true);
        // The default limit of this macro is 5 s, well below the request's own 20 s, so a request
        // that merely timed out would fail here.
        QTRY_VERIFY(worker->isFinished());
        // Reset right after the wait, so the flag does not reach the next test if a comparison
        // below fails.
        setApplicationClosingDown(false);
        delete worker;
        // The server still holds the reply, so neither an answer nor a closed stall can have ended
        // the wait.
        QCOMPARE(server->heldRequests().size(), 1);
        QCOMPARE(response.status, 0);
        QCOMPARE(response.error, error);
        server->releaseStalls();
    }

    // The flag of a task that has ended on this thread reaches none of the thread's later requests.
    void anEndedScopeLeavesLaterRequestsAlone()
    {
        server->route("GET", kTestPath, LoopbackReply::json(200, {{"ok", true}}));
        CloudResponse response;
        runOnWorker([&] {
            // The flag is true from the start and outlives the scope. Only the end of the scope
            // can therefore keep the request below from being canceled.
            const std::atomic_bool canceled{true};
            {
                const CloudRequestCancelScope scope(canceled);
            }
            response = client->request("GET", kTestPath, {});
        });
        QVERIFY2(response.ok(), qPrintable(response.error));
        QCOMPARE(response.body.value("ok"), QJsonValue(true));
    }

    // An operation queued behind the one holding the session ends as its own exchange would, at once,
    // while the holder is still busy; it sends nothing and changes nothing.
    void aWaitForTheSessionEndsAtOnce_data()
    {
        // `holder` says what occupies the session, `operation` what queues up behind it, and
        // `ender` what must end the queued one.
        QTest::addColumn<QString>("holder");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("ender");
        QTest::addColumn<QString>("error");
        const QString canceled = QStringLiteral("已取消");
        const QString closing = QStringLiteral("软件正在退出，云端请求已结束。");
        QTest::newRow("request behind a held reply, task canceled") << "reply"
                                                                    << "request"
                                                                    << "cancel" << canceled;
        QTest::newRow("account fetch behind a held reply, task canceled") << "reply"
                                                                          << "account"
                                                                          << "cancel" << canceled;
        QTest::newRow("sign-in behind a held reply, task canceled") << "reply"
                                                                    << "sign-in"
                                                                    << "cancel" << canceled;
        QTest::newRow("request behind a busy holder, task canceled") << "busy"
                                                                     << "request"
                                                                     << "cancel" << canceled;
        // Closing down is paired only with the busy holder. It would also end a held request, as
        // aWaitEndsAtOnce shows, and then the holder would no longer be busy when the queued
        // operation ends.
        QTest::newRow("request behind a busy holder, closing down") << "busy"
                                                                    << "request"
                                                                    << "closing" << closing;
        QTest::newRow("sign-in behind a busy holder, closing down") << "busy"
                                                                    << "sign-in"
                                                                    << "closing" << closing;
    }

    // Runs two threads against one session: `first` occupies it and `second` queues behind it. The
    // outcome is recorded first and both threads are finished and deleted before the checks on it,
    // because a failing check returns and would leave them using local variables that are gone.
    void aWaitForTheSessionEndsAtOnce()
    {
        QFETCH(QString, holder);
        QFETCH(QString, operation);
        QFETCH(QString, ender);
        QFETCH(QString, error);
        QVERIFY(signIn(*client, *server));
        LoopbackReply stalled = LoopbackReply::json(200, {});
        stalled.stall = true;
        server->route("GET", kTestPath, stalled);
        // Serves both the busy holder's sign-in and the queued one. A queued sign-in that did get
        // through would put access-2 into the session, which the check for access-1 at the end
        // would reveal.
        server->route("POST", QStringLiteral("/api/v1/auth/login/"),
                      signInReply(QStringLiteral("access-2"), QStringLiteral("refresh-2"),
                                  accountJson(42, QStringLiteral("ada"))));

        // The holder: a request whose reply the double holds, or a sign-in whose listener on its
        // own thread is kept busy while the session mutex is held (closing down ends no such wait).
        QSemaphore entered;
        QSemaphore resume;
        QThread* first = nullptr;
        CloudResponse held;
        if (holder == QLatin1String("reply")) {
            first = QThread::create([&] { held = client->request("GET", kTestPath, {}, 20000); });
        } else {
            first = QThread::create(
                [&] { held = client->login(QStringLiteral("ada"), QStringLiteral("secret password")); });
            // A direct connection runs the listener on the thread that emits the signal, so
            // blocking in it stops the sign-in itself. The connection is made before the thread
            // starts, or the signal could be missed.
            connect(
                client.get(), &CloudClient::sessionChanged, this,
                [&, first] {
                    // `first` is captured by value and compared so that only the holder is
                    // stopped. A signal emitted from another thread passes through without
                    // touching the semaphores.
                    if (QThread::currentThread() != first)
                        return;
                    entered.release();
                    resume.acquire();
                },
                Qt::DirectConnection);
        }
        first->start();
        // The holder has to be in place before the second thread starts, otherwise the two could
        // swap roles. A held reply is seen on the server, a busy listener by its semaphore.
        if (holder == QLatin1String("reply"))
            QTRY_COMPARE(server->heldRequests().size(), 1);
        else
            QTRY_COMPARE(entered.available(), 1);
        // Removes the holder's own request from the log, so what is left at the end was sent after
        // the second thread came into play.
        server->clearLog();

        std::atomic_bool canceledFlag{false};
        CloudResponse queued;
        QThread* second = QThread::create([&] {
            const CloudRequestCancelScope scope(canceledFlag);
            if (operation == QLatin1String("request"))
                queued = client->request("GET", kTestPath, {}, 20000);
            else if (operation == QLatin1String("account"))
                queued = client->fetchAccount();
            else
                queued = client->login(QStringLiteral("ada"), QStringLiteral("secret password"));
        });
        second->start();
        // There is no wait for the second thread to reach the session first. The flag stays set,
        // so the operation has to end whether it meets it before or during its wait.
        if (ender == QLatin1String("closing"))
            setApplicationClosingDown(true);
        else
            canceledFlag.store(true);

        // The limit of 10 s lies below the holder's own 20 s, so the queued operation cannot get
        // through just because the holder timed out. The result is kept instead of checked, since
        // the threads still have to be let go.
        const bool queuedEnded = QTest::qWaitFor([&] { return second->isFinished(); }, 10000);
        // Read before the holder is released, as afterwards it would finish anyway and the value
        // would say nothing.
        const bool holderStillBusy = !first->isFinished();
        // Lets the holder go whatever happened, so a failing run still ends cleanly.
        server->releaseStalls();
        // Far more permits than needed, so the holder does not block again should the signal be
        // emitted more than once on its thread.
        resume.release(1000);
        QTRY_VERIFY_WITH_TIMEOUT(first->isFinished() && second->isFinished(), 60000);
        setApplicationClosingDown(false);
        // The listener refers to the local semaphores. It has to be disconnected before they go
        // out of scope, or a later sessionChanged, for example during cleanup, would use them.
        disconnect(client.get(), &CloudClient::sessionChanged, this, nullptr);
        const QList<LoopbackRequest> sent = server->requests();
        delete first;
        delete second;

        QVERIFY(queuedEnded);
        QVERIFY(holderStillBusy);
        QCOMPARE(queued.status, 0);
        QCOMPARE(queued.error, error);
        if (holder == QLatin1String("reply")) {
            // Nothing but the held request went out, once; the queued sign-in did not end the session.
            QVERIFY(sent.isEmpty());
            QVERIFY2(held.ok(), qPrintable(held.error));
            QVERIFY(client->isSignedIn());
            // Still the first token: the queued operation has neither signed in anew nor caused a
            // rotation.
            QCOMPARE(client->snapshot()->accessToken, QStringLiteral("access-1"));
        } else {
            // Only the holder's own sign-in may have gone out.
            QCOMPARE(server->requestCount("GET", kTestPath), 0);
            QVERIFY(server->requestCount("POST", QStringLiteral("/api/v1/auth/login/")) <= 1);
        }
    }

    void transportFailure()
    {
        LoopbackReply cut = LoopbackReply::json(200, {{"a", 1}});
        // With a limit of 0 bytes the connection closes before any part of the reply is sent, so
        // there is not even a status line and the status stays 0. The error text is not fixed
        // here, only that there is one.
        cut.closeAfterBytes = 0;
        server->route("GET", kTestPath, cut);
        const CloudResponse response = client->request("GET", kTestPath, {});
        QCOMPARE(response.status, 0);
        QVERIFY(!response.error.isEmpty());
        QVERIFY(!response.ok());
    }

    void oneManagerPerThread()
    {
        server->route("GET", kTestPath, LoopbackReply::json(200, {}));
        // The pool is taken from the client up front, so the workers can ask it for the manager
        // that their own requests have used.
        const auto pool = client->networkPool();
        // The QPointer turns null when the manager is destroyed, which shows the clean-up. The
        // plain pointers beside it keep the address for the comparison after the thread has ended.
        QPointer<QNetworkAccessManager> first;
        QNetworkAccessManager* firstSeen = nullptr;
        QNetworkAccessManager* again = nullptr;
        bool bothOk = false;
        runOnWorker([&] {
            bothOk = client->request("GET", kTestPath, {}).ok();
            // Has to be asked on the worker, since the answer depends on the calling thread. The
            // second call, after another request, must give the same manager.
            first = firstSeen = pool->managerForCurrentThread();
            bothOk = bothOk && client->request("GET", kTestPath, {}).ok();
            again = pool->managerForCurrentThread();
        });
        QVERIFY(bothOk);
        QVERIFY(firstSeen);
        QCOMPARE(again, firstSeen);
        QCOMPARE(server->requests().size(), 2);
        // The finished thread's manager goes with it; a new thread gets a new one.
        QTRY_VERIFY(first.isNull());
        QNetworkAccessManager* second = nullptr;
        qsizetype managers = 0;
        runOnWorker([&] {
            bothOk = client->request("GET", kTestPath, {}).ok();
            second = pool->managerForCurrentThread();
            // The list of managers is shared between threads and is read under the pool's mutex.
            // It is counted on the worker, while that thread's own manager still exists.
            QMutexLocker locker(&pool->mutex);
            managers = pool->managers.size();
        });
        QVERIFY(bothOk);
        QVERIFY(second);
        // Just the second worker's manager: the first one's entry has been removed, and the main
        // thread has none because it sent no request in this test.
        QCOMPARE(managers, 1);
    }

    // Ids are replaced by ":id" so that a trace line names the kind of address and not the single
    // record.
    void traceMasksIds_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("masked");
        // The UUID mixes upper and lower case, so the match must not depend on it. The number 12
        // is masked because it fills its segment.
        QTest::newRow("uuid and number") << QStringLiteral(
                                                "/api/v1/assets/123e4567-E89B-12d3-a456-426614174000/files/12/")
                                         << QStringLiteral("/api/v1/assets/:id/files/:id/");
        // The id is recognised at the end of the path as well, where no slash follows it.
        QTest::newRow("digits at the end") << QStringLiteral("/api/v1/users/77") << QStringLiteral("/api/v1/users/:id");
        // Digits count only when they make up the whole segment. "v2x" and "12a" stay as they are,
        // and so does the "v1" of the prefix.
        QTest::newRow("digits inside a segment")
            << QStringLiteral("/api/v1/v2x/12a/") << QStringLiteral("/api/v1/v2x/12a/");
    }

    void traceMasksIds()
    {
        QFETCH(QString, path);
        QFETCH(QString, masked);
        QCOMPARE(maskedTracePath(path), masked);
    }

    void traceLine()
    {
        const QString path = QStringLiteral("/api/v1/assets/123e4567-e89b-12d3-a456-426614174000/files/12/");
        server->route("GET", path, LoopbackReply::json(200, {{"a", 1}}));
        QVERIFY(signIn(*client, *server));
        // A Qt message handler is a plain function pointer, so the lambda cannot capture anything
        // and has to reach the list through a static. Being static, it keeps its content and is
        // cleared before use.
        static QStringList lines;
        lines.clear();
        const QtMessageHandler previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext&, const QString& text) { lines.append(text); });
        // Set only after the client was connected and signed in, so the variable has to be looked
        // up as late as the request itself.
        qputenv("ORVANE_PERFORMANCE_TRACE", "");
        const CloudResponse response = client->request("GET", path, {});
        qunsetenv("ORVANE_PERFORMANCE_TRACE");
        // Both the variable and the handler are put back before the first check, as a failing one
        // returns and would leave later messages going into `lines`.
        qInstallMessageHandler(previous);
        QVERIFY(response.ok());
        const QStringList traced = lines.filter(QStringLiteral("ORVANE_PERFORMANCE"));
        // One request writes one line. The other messages caught meanwhile are left out by the
        // filter.
        QCOMPARE(traced.size(), 1);
        const QString line = traced.first();
        // The 7 bytes are the body {"a":1}. The keys come in alphabetical order, and the text is
        // compared in two pieces because the times between and after them differ from run to run.
        QVERIFY(line.startsWith(QStringLiteral("ORVANE_PERFORMANCE {\"bytes\":7,\"first_byte_ms\":")));
        QVERIFY(line.contains(QStringLiteral("\"host\":\"127.0.0.1\",\"path\":\"/api/v1/assets/:id/files/:id/\","
                                             "\"stage\":\"network\",\"status\":200,\"total_ms\":")));
        // The request was sent with this token, so the check shows that the trace line does not
        // repeat it.
        QVERIFY(!line.contains(QStringLiteral("access-1")));
    }
};

// The class is declared in a .cpp file and uses Q_OBJECT, so the code that moc generates for it
// has to be included below, after the class.
ORVANE_TEST_GUILESS_MAIN(TestCloudRequests)
#include "tst_cloudrequests.moc"
