// The loopback double's faults that a client test relies on: a request processed and then dropped
// keeps the handler's effect, a held request is released alone, a WebSocket close code reaches a Qt
// client, and an abrupt drop reaches it without a close frame; over plain TCP and over TLS.
#include "support/LoopbackHttpServer.h"
#include "support/LoopbackTls.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QSemaphore>
#include <QTest>
#include <QWebSocket>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

using namespace orvane::testing;

namespace {

constexpr int kWait = 30000;

std::unique_ptr<LoopbackHttpServer> makeServer(bool tls)
{
    return tls ? std::make_unique<LoopbackHttpServer>(*LoopbackTls::installed())
               : std::make_unique<LoopbackHttpServer>();
}

QUrl webSocketUrl(const LoopbackHttpServer& server, const QString& path)
{
    QUrl url = server.url(path);
    url.setScheme(server.isTls() ? QStringLiteral("wss") : QStringLiteral("ws"));
    return url;
}

} // namespace

class TestLoopbackHttpServer : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The client sees a failed request, yet the server changed its state: a client that treats the
    // failure as "nothing happened" and repeats without care shows up as a second effect.
    void processThenDropKeepsTheEffect_data()
    {
        QTest::addColumn<bool>("tls");
        QTest::newRow("plain") << false;
        QTest::newRow("TLS") << true;
    }

    void processThenDropKeepsTheEffect()
    {
        QFETCH(bool, tls);
        if (tls)
            ORVANE_REQUIRE_TLS();
        auto server = makeServer(tls);
        QMutex mutex;
        QStringList stored;
        server->handle("POST", QStringLiteral("/api/v1/assets/"), [&](const LoopbackRequest& request) {
            QMutexLocker locker(&mutex);
            stored.append(QString::fromLatin1(request.header("Idempotency-Key")));
            return LoopbackReply::dropped();
        });
        QNetworkAccessManager manager;
        QNetworkRequest request(server->url(QStringLiteral("/api/v1/assets/?kind=image")));
        request.setRawHeader("Idempotency-Key", "key-1");
        request.setRawHeader("Authorization", "Bearer token-1");
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        QNetworkReply* reply = manager.post(request, QByteArrayLiteral("{}"));
        QSignalSpy finished(reply, &QNetworkReply::finished);
        QVERIFY(finished.wait(kWait));
        QVERIFY(reply->error() != QNetworkReply::NoError);
        QVERIFY(!reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid());
        delete reply;

        const int count = server->requestCount("POST", QStringLiteral("/api/v1/assets/"));
        QVERIFY(count >= 1);
        QMutexLocker locker(&mutex);
        QCOMPARE(stored.size(), count); // every arrival ran the handler, and its effect stayed
        QCOMPARE(stored.first(), QStringLiteral("key-1"));
        const LoopbackRequest logged = server->requests().first();
        QCOMPARE(logged.bearer(), QByteArray("token-1"));
        QCOMPARE(logged.queryItem(QStringLiteral("kind")), QStringLiteral("image"));
    }

    // Two requests held; the second is released alone and answers while the first still waits.
    void heldRequestIsReleasedAlone()
    {
        LoopbackHttpServer server;
        server.handle("GET", QStringLiteral("/slow"), [](const LoopbackRequest& request) {
            LoopbackReply reply =
                LoopbackReply::raw(200, request.queryItem(QStringLiteral("n")).toUtf8(), "text/plain");
            reply.stall = true;
            return reply;
        });
        QNetworkAccessManager manager;
        QNetworkReply* first = manager.get(QNetworkRequest(server.url(QStringLiteral("/slow?n=1"))));
        QNetworkReply* second = manager.get(QNetworkRequest(server.url(QStringLiteral("/slow?n=2"))));
        QTRY_COMPARE_WITH_TIMEOUT(server.heldRequests().size(), 2, kWait);
        int secondId = 0;
        for (const LoopbackHeld& held : server.heldRequests()) {
            if (held.request.queryItem(QStringLiteral("n")) == QLatin1String("2"))
                secondId = held.id;
        }
        QVERIFY(secondId != 0);

        QVERIFY(server.release(secondId));
        QVERIFY(!server.release(secondId));
        QTRY_VERIFY_WITH_TIMEOUT(second->isFinished(), kWait);
        QCOMPARE(second->readAll(), QByteArray("2"));
        QTest::qWait(200);
        QVERIFY(!first->isFinished());
        QCOMPARE(server.heldRequests().size(), 1);

        server.releaseStalls();
        QTRY_VERIFY_WITH_TIMEOUT(first->isFinished(), kWait);
        QCOMPARE(first->readAll(), QByteArray("1"));
        QCOMPARE(server.requestCount("GET", QStringLiteral("/slow")), 2);
        delete first;
        delete second;
    }

    // A route of its own wins over a prefix handler; among prefixes the longest wins.
    void prefixHandlersYieldToRoutes()
    {
        LoopbackHttpServer server;
        const auto answer = [](const char* text) {
            return [text](const LoopbackRequest&) { return LoopbackReply::raw(200, text, "text/plain"); };
        };
        server.handlePrefix("GET", QStringLiteral("/api/"), answer("short"));
        server.handlePrefix("GET", QStringLiteral("/api/v1/"), answer("long"));
        server.route("GET", QStringLiteral("/api/v1/own/"), LoopbackReply::raw(503, "own", "text/plain"));
        QNetworkAccessManager manager;
        const auto get = [&](const QString& path) {
            QNetworkReply* reply = manager.get(QNetworkRequest(server.url(path)));
            QSignalSpy finished(reply, &QNetworkReply::finished);
            finished.wait(kWait);
            const QByteArray body = reply->readAll();
            delete reply;
            return body;
        };
        QCOMPARE(get(QStringLiteral("/api/v1/own/")), QByteArray("own"));
        QCOMPARE(get(QStringLiteral("/api/v1/other/?x=1")), QByteArray("long"));
        QCOMPARE(get(QStringLiteral("/api/v2/")), QByteArray("short"));
        QVERIFY(get(QStringLiteral("/elsewhere/")).contains("no route"));
    }

    // A service double clears its routes as it goes, and what its handlers captured goes with it: a
    // handler still answering on the server's thread must have returned by then.
    void clearingRoutesWaitsForARunningHandler()
    {
        LoopbackHttpServer server;
        QSemaphore entered;
        QSemaphore release;
        std::atomic_bool returned{false};
        std::atomic_int calls{0};
        server.handle("GET", QStringLiteral("/slow"), [&](const LoopbackRequest&) {
            // Only the first call waits: a client that asks again must not hold the server.
            if (calls++ > 0)
                return LoopbackReply::raw(200, "again", "text/plain");
            entered.release();
            release.acquire();
            returned = true;
            return LoopbackReply::raw(200, "late", "text/plain");
        });
        QNetworkAccessManager manager;
        std::unique_ptr<QNetworkReply> reply(manager.get(QNetworkRequest(server.url(QStringLiteral("/slow")))));
        QTRY_VERIFY_WITH_TIMEOUT(entered.available() > 0, kWait);
        std::thread releaser([&release] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            release.release();
        });
        server.clearRoutes();
        const bool returnedBeforeClearing = returned;
        releaser.join();
        QVERIFY(returnedBeforeClearing);
        QSignalSpy finished(reply.get(), &QNetworkReply::finished);
        QVERIFY(reply->isFinished() || finished.wait(kWait));
        QCOMPARE(reply->readAll(), QByteArray("late"));
    }

    // A handler pushes on a WebSocket while it answers: the text goes out after its reply instead of
    // waiting on the server's own thread for ever; the opening hook greets each connection first.
    void handlerPushesOnAWebSocket()
    {
        LoopbackHttpServer server;
        server.acceptWebSockets(QStringLiteral("/ws/"));
        server.onWebSocketOpened([&server](int connection) { server.sendText(connection, QStringLiteral("hello")); });
        server.handle("POST", QStringLiteral("/push"), [&server](const LoopbackRequest& request) {
            server.sendText(0, QString::fromUtf8(request.body));
            return LoopbackReply::json(200, {});
        });
        QWebSocket socket;
        QStringList texts;
        connect(&socket, &QWebSocket::textMessageReceived, this, [&texts](const QString& text) { texts << text; });
        socket.open(webSocketUrl(server, QStringLiteral("/ws/")));
        QTRY_COMPARE_WITH_TIMEOUT(texts, QStringList{"hello"}, kWait);
        QNetworkAccessManager manager;
        QNetworkReply* reply = manager.post(QNetworkRequest(server.url(QStringLiteral("/push"))), "pushed");
        QSignalSpy finished(reply, &QNetworkReply::finished);
        QVERIFY(finished.wait(kWait));
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        delete reply;
        QTRY_COMPARE_WITH_TIMEOUT(texts, (QStringList{"hello", "pushed"}), kWait);
    }

    void webSocketEnding_data()
    {
        QTest::addColumn<bool>("tls");
        QTest::addColumn<int>("code"); // 0: the TCP connection is dropped without a close frame
        for (const bool tls : {false, true}) {
            for (const int code : {1000, 1002, 4401, 4403, 4410})
                QTest::addRow("%s, close %d", tls ? "TLS" : "plain", code) << tls << code;
            QTest::addRow("%s, abrupt drop", tls ? "TLS" : "plain") << tls << 0;
        }
    }

    // Texts both ways and the upgrade request's token and query; then the server's close code and
    // reason reach the client, or an abrupt drop reaches it with no close frame, which the client
    // must not read as a clean close.
    void webSocketEnding()
    {
        QFETCH(bool, tls);
        QFETCH(int, code);
        if (tls)
            ORVANE_REQUIRE_TLS();
        auto server = makeServer(tls);
        server->acceptWebSockets(QStringLiteral("/ws/events/"));
        QWebSocket client;
        QSignalSpy connected(&client, &QWebSocket::connected);
        QSignalSpy disconnected(&client, &QWebSocket::disconnected);
        QSignalSpy texts(&client, &QWebSocket::textMessageReceived);
        QSignalSpy errors(&client, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error));
        QNetworkRequest request(webSocketUrl(*server, QStringLiteral("/ws/events/?ticket=t-1")));
        request.setRawHeader("Authorization", "Bearer token-1");
        client.open(request);
        QVERIFY(connected.wait(kWait));
        QTRY_COMPARE_WITH_TIMEOUT(server->webSocketCount(), 1, kWait);
        QCOMPARE(server->webSocketRequest(0).bearer(), QByteArray("token-1"));
        QCOMPARE(server->webSocketRequest(0).queryItem(QStringLiteral("ticket")), QStringLiteral("t-1"));
        QCOMPARE(server->requestCount("GET", QStringLiteral("/ws/events/")), 1);

        server->sendText(0, QStringLiteral("{\"type\":\"hello\"}"));
        QVERIFY(texts.wait(kWait));
        QCOMPARE(texts.first().first().toString(), QStringLiteral("{\"type\":\"hello\"}"));
        client.sendTextMessage(QStringLiteral("ping"));
        QTRY_COMPARE_WITH_TIMEOUT(server->receivedTexts(0), QStringList{QStringLiteral("ping")}, kWait);

        if (code == 0) {
            server->dropWebSocket(0);
            QVERIFY(disconnected.wait(kWait));
            // Qt 6.4 leaves closeCode() at 1000 here; what tells the drop from a close is the
            // socket error and the missing reason.
            QCOMPARE(errors.size(), 1);
            QCOMPARE(errors.first().first().value<QAbstractSocket::SocketError>(),
                     QAbstractSocket::RemoteHostClosedError);
            QVERIFY(client.closeReason().isEmpty());
        } else {
            server->closeWebSocket(0, code, QStringLiteral("closed by the test"));
            QVERIFY(disconnected.wait(kWait));
            QCOMPARE(int(client.closeCode()), code);
            QCOMPARE(client.closeReason(), QStringLiteral("closed by the test"));
            QVERIFY(errors.isEmpty());
        }
        QTRY_VERIFY_WITH_TIMEOUT(!server->webSocketOpen(0), kWait);
    }
};

ORVANE_TLS_TEST_MAIN(TestLoopbackHttpServer, QCoreApplication)
#include "tst_loopbackhttpserver.moc"
