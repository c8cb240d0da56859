// Registration, ticket, event socket, heartbeat, reconnect and the request queue of the interconnect.
#include "InterconnectService.h"
#include "SecretLogGuard.h"
#include "cloud/client/CloudClient.h"
#include "cloud/client/CanonicalUuid.h"
#include "interconnect/InterconnectController.h"

#include "support/LoopbackTls.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>
#include <algorithm>

using namespace orvane;
using namespace orvane::test;
using namespace orvane::testing;

// Drives an InterconnectController against a loopback HTTP and WebSocket server and checks which
// requests it sends, what status text it shows and which of its timers run. The session steps come
// in a fixed order: capabilities, registration, ticket, socket, hello, then a catch-up over the
// events route. A test takes a controller, replaces the replies it cares about, calls start() or
// bringOnline(), then provokes a reply, a frame, a close or a timer. Long waits are not sat out: a
// timer's interval is read and its timeout fired by hand. Controllers are locals of their test, so
// they are gone before cleanup() takes the loopback down.
class TestInterconnectSession : public QObject {
    Q_OBJECT
    LoopbackInterconnect loopback;
    // These three references are bound to members of loopback, so loopback has to be declared
    // before them. They refer to the smart pointers, not to the objects behind them, and so stay
    // right when setUp() puts new objects in place, as it does for the TLS row of socketUrl().
    std::unique_ptr<LoopbackHttpServer>& server = loopback.server;
    std::shared_ptr<CloudClient>& client = loopback.client;
    std::unique_ptr<InterconnectService>& service = loopback.service;

    // Signs in first, then installs the standard replies, then builds the controller without
    // starting it. That gap lets a test replace single routes before start(). The result is null
    // when the sign-in fails, which is why callers check the pointer before they use it.
    std::unique_ptr<InterconnectController> signedInController()
    {
        if (!signIn(*client, *server))
            return nullptr;
        service->routeAll();
        return std::make_unique<InterconnectController>(client, nullptr);
    }

private Q_SLOTS:
    void initTestCase() { retirePoolThreads(); }

    // Qt Test runs init() and cleanup() around each data row, not just around each test function,
    // so a route replaced for one row has to be set again for the next.
    void init() { loopback.setUp(); }

    void cleanup() { loopback.tearDown(); }

    // The controller is neither signed in nor started, so these are the values that hold before
    // the service has said anything. Other tests build on them: socketUrl() expects the cursor "0"
    // as after_seq, and capabilities() expects 2097152 when the reply names no snapshot size.
    void constructionDefaults()
    {
        InterconnectController controller(client, nullptr);
        QVERIFY(isCanonicalUuid(controller.instanceId()));
        QVERIFY(isCanonicalUuid(controller.workspaceId()));
        QCOMPARE(controller.eventCursor(), QStringLiteral("0"));
        QCOMPARE(controller.maxSnapshotBytes(), 2097152);
        QCOMPARE(controllerTimer(controller, "heartbeatTimer")->interval(), 30000);
        // 3000 is just the interval the timer is built with. Once a retry is armed the interval is
        // set from the back-off, whose first step is 1000.
        QCOMPARE(controllerTimer(controller, "reconnectTimer")->interval(), 3000);
        // Many tests read isActive() as "a retry is pending". That holds because a single-shot
        // timer goes inactive once it has fired; a repeating one would stay active and ask again
        // at the same interval.
        QVERIFY(controllerTimer(controller, "reconnectTimer")->isSingleShot());
        QCOMPARE(controllerTimer(controller, "connectTimeoutTimer")->interval(), 10000);
        QCOMPARE(controllerTimer(controller, "publishTimer")->interval(), 250);
        QCOMPARE(controllerTimer(controller, "deviceExpiryTimer")->interval(), 5000);
        // This timer already runs in a controller that was never started, so it does not depend on
        // a session.
        QVERIFY(controllerTimer(controller, "deviceExpiryTimer")->isActive());
    }

    // The routes are in place, so a request would be answered and the session would go on. The
    // silence therefore comes from the missing sign-in and not from a service that does not reply.
    void startDoesNothingWhileSignedOut()
    {
        service->routeAll();
        InterconnectController controller(client, nullptr);
        QSignalSpy status(&controller, &InterconnectController::statusChanged);
        controller.start();
        // An absence cannot be polled for, so a fixed wait gives a stray request or a queued
        // signal the time to show up before the counts are read.
        QTest::qWait(50);
        QCOMPARE(status.size(), 0);
        QVERIFY(server->requests().isEmpty());
    }

    // Rows copy one usable reply and change a single aspect, so a failing row points at its cause.
    // The snapshot size is clamped, not refused: 10 is raised to 1024, 5000000 is lowered to
    // 2097152, and an absent value gives 2097152. Registration goes ahead in these three cases.
    void capabilities_data()
    {
        QTest::addColumn<QJsonObject>("reply");
        QTest::addColumn<bool>("registers");
        QTest::addColumn<int>("maxSnapshot");
        QTest::addColumn<bool>("lan");
        QTest::addColumn<bool>("space");
        const QJsonObject usable = orvane::test::capabilities();
        QJsonObject notImplemented = usable;
        notImplemented.remove(QStringLiteral("implemented"));
        QJsonObject otherProtocol = usable;
        otherProtocol.insert(QStringLiteral("protocol"), QStringLiteral("interconnect2"));
        QJsonObject tiny = usable;
        tiny.insert(QStringLiteral("max_snapshot_bytes"), 10);
        QJsonObject huge = usable;
        huge.insert(QStringLiteral("max_snapshot_bytes"), 5000000);
        QJsonObject both = usable;
        // LAN sync and the space protocol are optional extras named by their own protocol strings.
        // The rows without these two sections still register, with both flags false.
        both.insert(QStringLiteral("transport"),
                    QJsonObject{{QStringLiteral("protocol"), QStringLiteral("lan-sync1")}});
        both.insert(QStringLiteral("resource_folders"),
                    QJsonObject{{QStringLiteral("protocol"), QStringLiteral("interconnect-space1")}});
        QTest::newRow("implemented missing") << notImplemented << false << 2097152 << false << false;
        QTest::newRow("another protocol") << otherProtocol << false << 2097152 << false << false;
        QTest::newRow("snapshot absent") << usable << true << 2097152 << false << false;
        QTest::newRow("snapshot 10") << tiny << true << 1024 << false << false;
        QTest::newRow("snapshot 5000000") << huge << true << 2097152 << false << false;
        QTest::newRow("lan and space") << both << true << 2097152 << true << true;
    }

    void capabilities()
    {
        QFETCH(QJsonObject, reply);
        QFETCH(bool, registers);
        QFETCH(int, maxSnapshot);
        QFETCH(bool, lan);
        QFETCH(bool, space);
        auto controller = signedInController();
        QVERIFY(controller);
        // This replaces the standard reply that signedInController() installed, so it has to come
        // after that call and before start().
        server->route("GET", interop(QStringLiteral("capabilities/")), LoopbackReply::json(200, reply));
        controller->start();
        if (registers) {
            // The endpoint id arrives with the registration, which follows the capabilities reply.
            // Once the id is there the limits and flags have been taken over, so the checks below
            // need no wait of their own.
            QTRY_COMPARE_WITH_TIMEOUT(controller->endpointId(), service->endpointId, kWait);
            QCOMPARE(controller->maxSnapshotBytes(), maxSnapshot);
            QCOMPARE(controller->lanSyncAvailable(), lan);
            QCOMPARE(controller->spaceProtocolAvailable(), space);
        } else {
            // The status text marks the end of the refused path. After it the count of
            // registrations can be read without a wait: the session has stopped at the
            // capabilities step.
            QTRY_COMPARE_WITH_TIMEOUT(controller->statusText(), QStringLiteral("当前服务尚未启用互连。"), kWait);
            QCOMPARE(server->requestCount("POST", interop(QStringLiteral("endpoints/"))), 0);
        }
    }

    // Brings a controller online and inspects the registration as the server received it. Fixed
    // values are compared exactly; those that depend on the machine, such as the platform and
    // system version, are checked for their presence alone.
    void registrationBody()
    {
        auto controller = signedInController();
        QVERIFY(controller);
        QVERIFY(service->bringOnline(*controller));
        QJsonObject body;
        // The log is picked by path, and the same path can also be asked with GET, so the method
        // is checked too. If several registrations were logged, the last one would be kept.
        for (const LoopbackRequest& request : server->requests(interop(QStringLiteral("endpoints/"))))
            if (request.method == "POST")
                body = request.json();
        QCOMPARE(body.value("client").toString(), QStringLiteral("orvane-qt"));
        QCOMPARE(body.value("instance_id").toString(), controller->instanceId());
        const QString label = body.value("label").toString();
        QVERIFY(label.startsWith(QStringLiteral("Orvane · ")));
        // The label must stay within 80 UTF-16 units, the prefix included, since size() counts
        // those and not visible characters.
        QVERIFY(label.size() <= 80);
        const QJsonObject caps = body.value("capabilities").toObject();
        QCOMPARE(caps.value("design_schemas").toArray(), (QJsonArray{9, 10}));
        QCOMPARE(caps.value("animation_versions").toArray(), (QJsonArray{2, 3}));
        // toBool() gives false for a missing key and for a value that is not a boolean, so this
        // demands a real true under each of the four names.
        for (const char* key : {"message", "file", "sync", "control"})
            QCOMPARE(caps.value(QLatin1String(key)).toBool(), true);
        const QJsonObject device = body.value("device").toObject();
        QVERIFY(device.contains("platform") && device.contains("system_version") && device.contains("app_version"));
        QCOMPARE(controller->statusText(), QStringLiteral("互连服务已连接。"));

        // A second start while registered asks for nothing.
        const int capabilityCalls = server->requestCount("GET", interop(QStringLiteral("capabilities/")));
        controller->start();
        QTest::qWait(50);
        QCOMPARE(server->requestCount("GET", interop(QStringLiteral("capabilities/"))), capabilityCalls);
    }

    // The first two ids are well-formed UUIDs in another spelling. The registration is accepted
    // only with the canonical spelling, lower case and without braces, because the id is compared
    // as text later on, for instance with the endpoint_id of the hello.
    void registrationIdRefused_data()
    {
        QTest::addColumn<QString>("id");
        QTest::newRow("upper case") << QStringLiteral("0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D");
        QTest::newRow("braced") << QStringLiteral("{0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d}");
        QTest::newRow("missing") << QString();
    }

    // A bad id ends the session at the registration step: nothing is stored as the endpoint id,
    // and no ticket is asked for an endpoint that could not be named.
    void registrationIdRefused()
    {
        QFETCH(QString, id);
        auto controller = signedInController();
        QVERIFY(controller);
        server->route("POST", interop(QStringLiteral("endpoints/")), LoopbackReply::json(201, {{"id", id}}));
        controller->start();
        QTRY_COMPARE_WITH_TIMEOUT(controller->statusText(), QStringLiteral("互连设备登记信息无效。"), kWait);
        QVERIFY(controller->endpointId().isEmpty());
        QCOMPARE(server->requestCount("POST", interop(QStringLiteral("tickets/"))), 0);
    }

    // The reply must name the expected socket path itself. An absolute URL that ends in the same
    // path is refused as well, so a reply cannot send the socket to another host. The ticket must
    // not be empty, and 513 characters are too many.
    void ticketRefused_data()
    {
        QTest::addColumn<QJsonObject>("reply");
        const QString longTicket(513, QLatin1Char('t'));
        QTest::newRow("other path") << QJsonObject{{"ws_path", "/ws/v1/other/"}, {"ticket", "t"}};
        QTest::newRow("other host") << QJsonObject{{"ws_path", "https://elsewhere.example/ws/v1/interop/"},
                                                   {"ticket", "t"}};
        QTest::newRow("513 characters") << QJsonObject{{"ws_path", "/ws/v1/interop/"}, {"ticket", longTicket}};
        QTest::newRow("empty ticket") << QJsonObject{{"ws_path", "/ws/v1/interop/"}, {"ticket", ""}};
    }

    // Unusable ticket data is final: no socket is opened and no retry is armed. This differs from
    // a ticket request that fails with 503, which reconnectBackOff() shows being repeated.
    void ticketRefused()
    {
        QFETCH(QJsonObject, reply);
        auto controller = signedInController();
        QVERIFY(controller);
        server->route("POST", interop(QStringLiteral("tickets/")), LoopbackReply::json(201, reply));
        controller->start();
        QTRY_COMPARE_WITH_TIMEOUT(controller->statusText(), QStringLiteral("互连连接信息无效。"), kWait);
        // A socket would be opened asynchronously after the status text, so time is left for one
        // to appear before the count is checked.
        QTest::qWait(100);
        QCOMPARE(server->webSocketCount(), 0);
        QVERIFY(!controllerTimer(*controller, "reconnectTimer")->isActive());
    }

    void socketUrl_data()
    {
        QTest::addColumn<bool>("tls");
        QTest::newRow("http service, ws socket") << false;
        QTest::newRow("https service, wss socket") << true;
    }

    // Runs the session up to the socket over plain HTTP and over TLS, and checks the upgrade
    // request and the state between the upgrade and the hello.
    void socketUrl()
    {
        QFETCH(bool, tls);
        if (tls) {
            ORVANE_REQUIRE_TLS();
            // init() has already set up a plain loopback for this row. Setting it up again with a
            // certificate has to happen before signedInController(), which signs in to whichever
            // server is current.
            loopback.setUp(LoopbackTls::installed());
        }
        auto controller = signedInController();
        QVERIFY(controller);
        controller->start();
        QTRY_COMPARE_WITH_TIMEOUT(server->webSocketCount(), 1, kWait);
        const LoopbackRequest upgrade = server->webSocketRequest(0);
        QCOMPARE(upgrade.path, QStringLiteral("/ws/v1/interop/"));
        // The query holds exactly two items in this order: the ticket, and the position after
        // which events are wanted. A fresh session has seen no event, so after_seq is "0".
        const QList<QPair<QString, QString>> items = upgrade.queryItems();
        QCOMPARE(items.size(), 2);
        QCOMPARE(items.at(0), qMakePair(QStringLiteral("ticket"), service->ticket));
        QCOMPARE(items.at(1), qMakePair(QStringLiteral("after_seq"), QStringLiteral("0")));
        // The ticket is requested for the endpoint that was just registered, which ties the socket
        // to that registration.
        QCOMPARE(server->requests(interop(QStringLiteral("tickets/"))).last().json().value("endpoint_id").toString(),
                 service->endpointId);
        // An accepted upgrade does not yet count as connected. The time-out keeps running until a
        // valid hello arrives; helloChecked() shows that it is stopped then.
        QVERIFY(controllerTimer(*controller, "connectTimeoutTimer")->isActive());
        // A plain socket to a TLS port, or the reverse, never completes the upgrade.
        server->sendText(0, service->hello());
        QTRY_VERIFY_WITH_TIMEOUT(controller->socketOnline(), kWait);
    }

    // A hello has to match on three points: it is a JSON object, it names the protocol
    // interconnect1, and it carries the id of this endpoint. The literal id must equal
    // service->endpointId, or the first row could not go online.
    void helloChecked_data()
    {
        QTest::addColumn<QString>("frame");
        QTest::addColumn<bool>("online");
        const QString id = QStringLiteral("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d");
        QTest::newRow("right") << jsonText({{"type", "hello"}, {"protocol", "interconnect1"}, {"endpoint_id", id}})
                               << true;
        QTest::newRow("other endpoint") << jsonText({{"type", "hello"},
                                                     {"protocol", "interconnect1"},
                                                     {"endpoint_id", "1a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d"}})
                                        << false;
        QTest::newRow("other protocol") << jsonText(
                                               {{"type", "hello"}, {"protocol", "interconnect2"}, {"endpoint_id", id}})
                                        << false;
        QTest::newRow("not json") << QStringLiteral("hello?") << false;
        QTest::newRow("array") << QStringLiteral("[1]") << false;
    }

    // The frame is the first one on a new socket. A right hello puts the controller online and
    // starts one catch-up; a wrong one makes the controller close the socket by itself and go over
    // to reconnecting.
    void helloChecked()
    {
        QFETCH(QString, frame);
        QFETCH(bool, online);
        auto controller = signedInController();
        QVERIFY(controller);
        controller->start();
        QTRY_COMPARE_WITH_TIMEOUT(server->webSocketCount(), 1, kWait);
        server->sendText(0, frame);
        if (online) {
            QTRY_VERIFY_WITH_TIMEOUT(controller->socketOnline(), kWait);
            // The request for the events page is the catch-up that a hello sets off. Later tests
            // count on it when they expect one events request more than the number of closes would
            // give.
            QTRY_VERIFY_WITH_TIMEOUT(
                server->requestCount("GET", interop(QStringLiteral("endpoints/%1/events/").arg(service->endpointId))) ==
                    1,
                kWait);
            QVERIFY(!controllerTimer(*controller, "connectTimeoutTimer")->isActive());
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(!server->webSocketOpen(0), kWait);
            QVERIFY(!controller->socketOnline());
            QTRY_COMPARE_WITH_TIMEOUT(controller->statusText(), QStringLiteral("互连已暂停，正在重新连接…"), kWait);
        }
    }

    // The codes 4401 and 4403 mean the sign-in or the permission is gone: the endpoint is
    // forgotten and no retry is armed, since repeating would meet the same refusal. An ordinary
    // close keeps the endpoint and retries. Code 0 stands here for a connection cut without a
    // close frame, and an empty status means the text is not checked.
    void closeCodes_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("keepsEndpoint");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("reconnects");
        QTest::newRow("4401") << 4401 << false << QStringLiteral("登录或互连权限已失效，请重新登录。") << false;
        QTest::newRow("4403") << 4403 << false << QStringLiteral("登录或互连权限已失效，请重新登录。") << false;
        QTest::newRow("1000") << 1000 << true << QStringLiteral("互连已暂停，正在重新连接…") << true;
        QTest::newRow("drop") << 0 << true << QString() << true;
    }

    void closeCodes()
    {
        QFETCH(int, code);
        QFETCH(bool, keepsEndpoint);
        QFETCH(QString, status);
        QFETCH(bool, reconnects);
        auto controller = signedInController();
        QVERIFY(controller);
        QVERIFY(service->bringOnline(*controller));
        if (code == 0)
            server->dropWebSocket(0);
        else
            server->closeWebSocket(0, code);
        QTRY_VERIFY_WITH_TIMEOUT(!controller->socketOnline(), kWait);
        QTRY_COMPARE_WITH_TIMEOUT(controller->endpointId().isEmpty(), !keepsEndpoint, kWait);
        if (!status.isEmpty())
            QTRY_COMPARE_WITH_TIMEOUT(controller->statusText(), status, kWait);
        // For the two refused codes this also shows that no retry was left armed, which would
        // otherwise start a session again although a new sign-in is needed.
        QCOMPARE(controllerTimer(*controller, "reconnectTimer")->isActive(), reconnects);
    }

    // The three rows cover the ways a catch-up can end: it reaches the end, the request fails, or
    // the page itself is not acceptable. The expectations are the same for all three.
    void close4410CatchesUpThenReconnects_data()
    {
        QTest::addColumn<QString>("page"); // how the service answers every catch-up after the close
        QTest::newRow("answered") << QStringLiteral("answered");
        QTest::newRow("unavailable") << QStringLiteral("unavailable");
        QTest::newRow("every page over-filled") << QStringLiteral("over-filled");
    }

    // A close with 4410 on a link that held is answered with a catch-up at once, and however it
    // ends, the socket is opened again at once: nothing waits for a timer, and the status line does
    // not say "connected" while the socket is down.
    void close4410CatchesUpThenReconnects()
    {
        QFETCH(QString, page);
        auto controller = signedInController();
        QVERIFY(controller);
        QVERIFY(service->bringOnline(*controller));
        const QString events = interop(QStringLiteral("endpoints/%1/events/").arg(service->endpointId));
        QTRY_COMPARE_WITH_TIMEOUT(server->requestCount("GET", events), 1, kWait);
        // The hello's catch-up is answered first: a close while it runs is covered by it and asks
        // for no page of its own.
        QVERIFY(settle(*controller));
        // Builds a page of 101 events with seq "1" to "101". Such a page is refused as a whole:
        // the next socket still asks with after_seq "0", not "101", so none of these events moved
        // the cursor.
        QJsonArray overFilled;
        for (int seq = 1; seq <= 101; ++seq)
            overFilled.append(QJsonObject{{"seq", QString::number(seq)}, {"type", "contacts.changed"}});
        if (page == QLatin1String("unavailable"))
            server->route("GET", events, LoopbackReply::json(503, {{"detail", "busy"}}));
        else if (page == QLatin1String("over-filled"))
            server->route("GET", events, LoopbackReply::json(200, {{"results", overFilled}, {"more", false}}));
        // The spy is set up before the close, so it records the texts shown in between as well. A
        // "connected" that flashed up for a moment would be caught below even if it had been
        // replaced by then.
        QSignalSpy status(controller.get(), &InterconnectController::statusChanged);
        server->closeWebSocket(0, 4410);
        QTRY_VERIFY_WITH_TIMEOUT(!controller->socketOnline(), kWait);
        QVERIFY(controller->statusText() != QStringLiteral("互连服务已连接。"));
        QTRY_COMPARE_WITH_TIMEOUT(server->webSocketCount(), 2, kWait);
        // The first request came with the hello and the second with the close. Exactly two means
        // the catch-up was tried once and not repeated before the socket was opened again, even
        // when it failed.
        QCOMPARE(server->requestCount("GET", events), 2);
        QVERIFY(!controllerTimer(*controller, "reconnectTimer")->isActive());
        QVERIFY(!status.isEmpty());
        QVERIFY(!status.contains({QStringLiteral("互连服务已连接。")}));
        // The cursor has not moved in any of the rows, so the second socket asks from the same
        // position as the first and no event can be skipped.
        QCOMPARE(server->webSocketRequest(1).queryItem("after_seq"), QStringLiteral("0"));
        QCOMPARE(controller->endpointId(), service->endpointId);
        server->sendText(1, service->hello());
        QTRY_VERIFY_WITH_TIMEOUT(controller->socketOnline(), kWait);
        QCOMPARE(controller->statusText(), QStringLiteral("互连服务已连接。"));
        // The new hello sets off a catch-up of its own, which covers events that came in between
        // the last page and the opening of this socket.
        QTRY_COMPARE_WITH_TIMEOUT(server->requestCount("GET", events), 3, kWait);
    }

    // A service that closes every socket with 4410 is met with a growing back-off; once it stops,
    // the catch-up after the last back-off opens the socket the moment it reaches the end, instead
    // of leaving it down for another back-off while live events wait.
    void repairedLoopOpensTheSocketOnceCaughtUp()
    {
        auto controller = signedInController();
        QVERIFY(controller);
        const QString events = interop(QStringLiteral("endpoints/%1/events/").arg(service->endpointId));
        QTimer* reconnect = controllerTimer(*controller, "reconnectTimer");
        controller->start();
        QList<int> delays;
        // Four sockets are closed in turn. Socket 0 is caught up without a wait and adds no delay;
        // sockets 1, 2 and 3 add 2000, 4000 and 8000. The first close still counts as a step,
        // which is why the list starts at 2000 and not at 1000.
        for (int socket = 0; socket < 4; ++socket) {
            QTRY_COMPARE_WITH_TIMEOUT(server->webSocketCount(), socket + 1, kWait);
            server->sendText(socket, service->hello());
            QTRY_VERIFY_WITH_TIMEOUT(controller->socketOnline(), kWait);
            QVERIFY(settle(*controller));
            server->closeWebSocket(socket, 4410);
            QTRY_VERIFY_WITH_TIMEOUT(!controller->socketOnline(), kWait);
            QVERIFY(controller->statusText() != QStringLiteral("互连服务已连接。"));
            // Either outcome ends the wait: a retry has been armed, or the next socket is already
            // open. Which one it was is decided right after.
            QTRY_VERIFY_WITH_TIMEOUT(reconnect->isActive() || server->webSocketCount() == socket + 2, kWait);
            if (!reconnect->isActive())
                continue; // the first close of a link that held catches up at once
            QVERIFY(settle(*controller));
            delays.append(reconnect->interval());
            // Waiting: no socket, and the status says so.
            QCOMPARE(server->webSocketCount(), socket + 1);
            QVERIFY(controller->statusText() != QStringLiteral("互连服务已连接。"));
            const int asked = server->requestCount("GET", events);
            // The timer is stopped before its timeout is fired by hand, so that it cannot also run
            // out by itself later and start a second attempt. The other back-off loops do the
            // same.
            reconnect->stop();
            fireTimer(*controller, "reconnectTimer");
            // The catch-up goes first, and its end opens the socket without another wait.
            QTRY_COMPARE_WITH_TIMEOUT(server->requestCount("GET", events), asked + 1, kWait);
            QTRY_COMPARE_WITH_TIMEOUT(server->webSocketCount(), socket + 2, kWait);
            QVERIFY(!reconnect->isActive());
        }
        QCOMPARE(backOffSteps(delays), (QList<int>{2000, 4000, 8000}));
        // Repaired: the socket stays, live events arrive as they happen.
        QSignalSpy contacts(controller.get(), &InterconnectController::contactListChanged);
        // The last pass closed socket 3 and opened a fifth one, which has index 4.
        server->sendText(4, service->hello());
        QTRY_VERIFY_WITH_TIMEOUT(controller->socketOnline(), kWait);
        QCOMPARE(controller->statusText(), QStringLiteral("互连服务已连接。"));
        // An event on the live socket has to reach contactListChanged directly, without a catch-up
        // page in between.
        server->sendText(4, QStringLiteral("{\"seq\":\"7\",\"type\":\"contacts.changed\"}"));
        QTRY_COMPARE_WITH_TIMEOUT(contacts.size(), 1, kWait);
    }

    // Each retry waits the step of the back-off less up to a tenth, drawn anew each time, so that
    // copies dropped together do not come back in step.
    void reconnectBackOff()
    {
        auto controller = signedInController();
        QVERIFY(controller);
        // Only the ticket step fails here. Capabilities and registration succeed once, so each
        // retry shows up as exactly one more ticket request.
        server->route("POST", interop(QStringLiteral("tickets/")), LoopbackReply::json(503, {}));
        controller->start();
        QTimer* timer = controllerTimer(*controller, "reconnectTimer");
        const QString tickets = interop(QStringLiteral("tickets/"));
        QList<int> delays;
        // The step doubles from 1000 to 16000 over five attempts. Doubling again would give 32000,
        // which is cut to 30000, and the remaining seven attempts stay at that cap.
        for (int attempt = 1; attempt <= 12; ++attempt) {
            QTRY_COMPARE_WITH_TIMEOUT(server->requestCount("POST", tickets), attempt, kWait);
            QTRY_VERIFY_WITH_TIMEOUT(timer->isActive(), kWait);
            // The interval is the step less its random share. For the step 4000 it lies between
            // 3600 and 4000, so the raw values cannot be compared directly; backOffSteps() maps
            // them back to their steps.
            delays.append(timer->interval());
            timer->stop();
            fireTimer(*controller, "reconnectTimer");
        }
        QCOMPARE(backOffSteps(delays),
                 (QList<int>{1000, 2000, 4000, 8000, 16000, 30000, 30000, 30000, 30000, 30000, 30000, 30000}));
        // Skipping the five growing delays leaves the seven at the cap. These share one step,
        // between 27000 and 30000 after the random share, so a difference among them can come only
        // from a new draw.
        const QList<int> capped = delays.mid(5);
        QVERIFY2(std::any_of(capped.begin(), capped.end(), [&](int delay) { return delay != capped.first(); }),
                 "seven delays at the cap are all the same");
    }

    void backOffResetsOnlyOnAHealthyLink_data()
    {
        // How the link behaves after each hello, cycle after cycle. The hello's catch-up page is held
        // and let go in a set order with the socket's close, so that no machine picks the order.
        QTest::addColumn<QString>("cycle");
        QTest::addColumn<bool>("pageFirst"); // the held page answered before the close, or after it
        QTest::addColumn<QList<int>>("steps");
        // A list of steps has one entry for each cycle, and its length sets how many sockets the
        // test opens. This list is the plain back-off: doubling up to 16000, then the cap twice.
        const QList<int> growing{1000, 2000, 4000, 8000, 16000, 30000, 30000};
        // The first close of a link that held is caught up at once (0: no wait). Later closes meet
        // the hello's catch-up under way: its end opens the socket within two seconds, however far
        // the back-off grew.
        QTest::newRow("closed with 4410")
            << QStringLiteral("4410") << false << QList<int>{0, 2000, 2000, 2000, 2000, 2000, 2000};
        QTest::newRow("dropped before the catch-up ends") << QStringLiteral("drop") << false << growing;
        // A failed catch-up waits its step whichever came first, its failure or the close.
        QTest::newRow("every catch-up over-filled, then closed") << QStringLiteral("over-filled") << true << growing;
        QTest::newRow("closed, then every catch-up over-filled") << QStringLiteral("over-filled") << false << growing;
        QTest::newRow("caught up, dropped before it held") << QStringLiteral("caught up") << true << growing;
        // Here the link is taken as healthy in each cycle before it is closed, so the back-off
        // starts over and the delay is 1000 seven times.
        QTest::newRow("caught up and held for a while")
            << QStringLiteral("held") << true << QList<int>{1000, 1000, 1000, 1000, 1000, 1000, 1000};
    }

    // A hello alone does not show that the link works: a service that greets and then fails is
    // asked again less and less often, up to every 30 s. Only a socket that stayed up after its
    // catch-up reached the end sets the back-off back to 1 s.
    void backOffResetsOnlyOnAHealthyLink()
    {
        QFETCH(QString, cycle);
        QFETCH(bool, pageFirst);
        QFETCH(QList<int>, steps);
        auto controller = signedInController();
        QVERIFY(controller);
        const QString events = interop(QStringLiteral("endpoints/%1/events/").arg(service->endpointId));
        QJsonArray overFilled;
        for (int seq = 1; seq <= 101; ++seq)
            overFilled.append(QJsonObject{{"seq", QString::number(seq)}, {"type", "contacts.changed"}});
        // The over-filled page has 101 events and is refused, which counts as a failed catch-up.
        // The empty page ends the catch-up at once.
        LoopbackReply heldPage = cycle == QLatin1String("over-filled")
                                     ? LoopbackReply::json(200, {{"results", overFilled}, {"more", false}})
                                     : LoopbackReply::json(200, {{"results", QJsonArray{}}});
        // A stalled reply is held back until releaseStalls() is called. This lets the test decide
        // whether the page or the close reaches the controller first.
        heldPage.stall = true;
        server->route("GET", events, heldPage);
        controller->start();
        QTimer* reconnect = controllerTimer(*controller, "reconnectTimer");
        QTimer* healthy = controllerTimer(*controller, "linkHealthyTimer");
        QVERIFY(healthy);
        QList<int> delays;
        for (int socket = 0; socket < steps.size(); ++socket) {
            // A catch-up that goes before the socket is let go at once.
            QTRY_VERIFY_WITH_TIMEOUT((server->releaseStalls(), server->webSocketCount() == socket + 1), kWait);
            // A catch-up may also have run before the socket was opened, so the count is taken
            // now. The request awaited below is then surely the one set off by this hello.
            const int asked = server->requestCount("GET", events);
            server->sendText(socket, service->hello());
            QTRY_VERIFY_WITH_TIMEOUT(controller->socketOnline(), kWait);
            QTRY_VERIFY_WITH_TIMEOUT(server->requestCount("GET", events) > asked, kWait);
            if (pageFirst) {
                // The page's outcome is in before the close: a failure arms the retry while the
                // socket is up, an end starts the wait for a healthy link.
                server->releaseStalls();
                if (cycle == QLatin1String("over-filled"))
                    QTRY_VERIFY_WITH_TIMEOUT(reconnect->isActive(), kWait);
                else
                    QTRY_VERIFY_WITH_TIMEOUT(healthy->isActive(), kWait);
            }
            // The rows "caught up" and "held" differ in this step alone. In both the healthy-link
            // wait has been started, but only here does it run out before the close, and only here
            // is the back-off set back.
            if (cycle == QLatin1String("held"))
                fireTimer(*controller, "linkHealthyTimer");
            // The 4410 close is used for the row of that name and for the over-filled rows. The
            // rest end with the ordinary code 1000, the one named "drop" included.
            if (cycle == QLatin1String("4410") || cycle == QLatin1String("over-filled"))
                server->closeWebSocket(socket, 4410);
            else
                server->closeWebSocket(socket, 1000);
            // A held page is let go only once the close has arrived.
            QTRY_VERIFY_WITH_TIMEOUT(!controller->socketOnline(), kWait);
            // The stalls are released inside the condition, so that it happens again on each poll.
            // A page requested after the first release is let go too and cannot hold up the cycle.
            QTRY_VERIFY_WITH_TIMEOUT(
                (server->releaseStalls(), reconnect->isActive() || server->webSocketCount() > socket + 1), kWait);
            QVERIFY(settle(*controller));
            // No retry is armed, so the wait above ended because the next socket is already open.
            // That is noted as a delay of 0, and there is no timer to fire.
            if (!reconnect->isActive()) {
                delays.append(0);
                continue;
            }
            delays.append(reconnect->interval());
            reconnect->stop();
            fireTimer(*controller, "reconnectTimer");
        }
        QCOMPARE(backOffSteps(delays), steps);
    }

    // A catch-up that failed while the socket stayed up grows the back-off; once a retry reaches
    // the end and the link holds, the next ordinary drop is retried after 1 s again.
    void recoveredCatchUpSetsTheBackOffBack()
    {
        auto controller = signedInController();
        QVERIFY(controller);
        const QString events = interop(QStringLiteral("endpoints/%1/events/").arg(service->endpointId));
        const LoopbackReply busy = LoopbackReply::json(503, {{"detail", "busy"}});
        // The replies are given in this order: three catch-ups fail with 503, and the fourth gets
        // an empty page and reaches the end.
        server->route("GET", events,
                      QList<LoopbackReply>{busy, busy, busy, LoopbackReply::json(200, {{"results", QJsonArray{}}})});
        // Going online sets off the first catch-up, which already meets the first 503. The socket
        // is up by then and stays up, so the retries below repeat the catch-up and not the
        // connection.
        QVERIFY(service->bringOnline(*controller));
        QTimer* reconnect = controllerTimer(*controller, "reconnectTimer");
        QList<int> delays;
        for (int failure = 0; failure < 3; ++failure) {
            QTRY_VERIFY_WITH_TIMEOUT(reconnect->isActive(), kWait);
            QVERIFY(settle(*controller));
            delays.append(reconnect->interval());
            reconnect->stop();
            fireTimer(*controller, "reconnectTimer");
        }
        QCOMPARE(backOffSteps(delays), (QList<int>{1000, 2000, 4000}));
        QTimer* healthy = controllerTimer(*controller, "linkHealthyTimer");
        QVERIFY(healthy);
        // The end of the fourth catch-up starts the wait for a healthy link. The back-off has not
        // been set back yet at this point; that happens when this timer runs out.
        QTRY_VERIFY_WITH_TIMEOUT(healthy->isActive(), kWait);
        QVERIFY(settle(*controller));
        // Three failures and one success make four requests, so no further catch-up was started
        // while the link was settling.
        QCOMPARE(server->requestCount("GET", events), 4);
        QVERIFY(controller->socketOnline());
        fireTimer(*controller, "linkHealthyTimer");

        server->dropWebSocket(0);
        QTRY_VERIFY_WITH_TIMEOUT(reconnect->isActive(), kWait);
        // Without the reset the next step after 1000, 2000 and 4000 would be 8000. Finding 1000
        // shows that the healthy link cleared the earlier failures.
        QCOMPARE(backOffStep(reconnect->interval()), 1000);
    }

    // The statuses 408, 425, 429, 500 and 503 are taken as passing trouble and are retried, for
    // the capabilities request as well as for the registration. With 400, 404 and 409 the same
    // request would fail again, so no retry is armed.
    void transientFailuresRetry_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("retries");
        const QString capabilities = QStringLiteral("capabilities/");
        const QString endpoints = QStringLiteral("endpoints/");
        for (int status : {408, 425, 429, 500, 503}) {
            QTest::addRow("capabilities %d", status) << QByteArray("GET") << capabilities << status << true;
            QTest::addRow("registration %d", status) << QByteArray("POST") << endpoints << status << true;
        }
        QTest::newRow("capabilities 400") << QByteArray("GET") << capabilities << 400 << false;
        QTest::newRow("capabilities 404") << QByteArray("GET") << capabilities << 404 << false;
        QTest::newRow("registration 400") << QByteArray("POST") << endpoints << 400 << false;
        QTest::newRow("registration 409") << QByteArray("POST") << endpoints << 409 << false;
    }

    void transientFailuresRetry()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(int, status);
        QFETCH(bool, retries);
        auto controller = signedInController();
        QVERIFY(controller);
        // The route under test fails once and then answers properly: 200 with the capabilities for
        // GET, 201 with an endpoint id for POST. The other steps keep their standard replies.
        server->route(method, interop(path),
                      QList<LoopbackReply>{LoopbackReply::json(status, {{"detail", "service says no"}}),
                                           method == "GET" ? LoopbackReply::json(200, orvane::test::capabilities())
                                                           : LoopbackReply::json(201, {{"id", service->endpointId}})});
        controller->start();
        QTRY_COMPARE_WITH_TIMEOUT(server->requestCount(method, interop(path)), 1, kWait);
        // The server counts a request when it arrives, before the controller has seen the reply.
        // Waiting for no requests in flight makes sure the failure has been dealt with before the
        // timer and the text are read.
        QTRY_COMPARE_WITH_TIMEOUT(controller->requestsInFlight(), 0, kWait);
        QTimer* reconnect = controllerTimer(*controller, "reconnectTimer");
        QCOMPARE(reconnect->isActive(), retries);
        QVERIFY(controller->endpointId().isEmpty());
        QVERIFY(!controller->statusText().isEmpty());
        // The text has to move on from "connecting", whether or not a retry follows, or the user
        // would be left with a line that no longer holds.
        QVERIFY(controller->statusText() != QStringLiteral("正在连接互连服务…"));
        if (!retries) {
            // The failure leaves the session idle: the next start asks again.
            controller->start();
        } else {
            QCOMPARE(backOffStep(reconnect->interval()), 1000);
            reconnect->stop();
            fireTimer(*controller, "reconnectTimer");
        }
        QTRY_COMPARE_WITH_TIMEOUT(controller->endpointId(), service->endpointId, kWait);
        // Both ways end with two requests, the failed one and the one that worked. A session that
        // retried by itself as well as through start() would show more.
        QCOMPARE(server->requestCount(method, interop(path)), 2);
    }

    // The three counts are the exact number of requests after the state change. Coming to the
    // front starts an idle session from the beginning, sends a heartbeat when registered, and also
    // asks for a new ticket when the socket is down. Going inactive or hidden sends none of the
    // three.
    void applicationActivation_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("capabilities");
        QTest::addColumn<int>("heartbeats");
        QTest::addColumn<int>("tickets");
        const int active = Qt::ApplicationActive;
        QTest::newRow("signed out") << QStringLiteral("signed out") << active << 0 << 0 << 0;
        QTest::newRow("not registered") << QStringLiteral("idle") << active << 1 << 0 << 1;
        QTest::newRow("online") << QStringLiteral("online") << active << 0 << 1 << 0;
        QTest::newRow("registered, offline") << QStringLiteral("offline") << active << 0 << 1 << 1;
        QTest::newRow("inactive") << QStringLiteral("online") << int(Qt::ApplicationInactive) << 0 << 0 << 0;
        QTest::newRow("hidden") << QStringLiteral("offline") << int(Qt::ApplicationHidden) << 0 << 0 << 0;
    }

    void applicationActivation()
    {
        QFETCH(QString, before);
        QFETCH(int, state);
        QFETCH(int, capabilities);
        QFETCH(int, heartbeats);
        QFETCH(int, tickets);
        std::unique_ptr<InterconnectController> controller;
        if (before == QLatin1String("signed out")) {
            service->routeAll();
            // Built directly, because signedInController() would sign the client in.
            controller = std::make_unique<InterconnectController>(client, nullptr);
        } else {
            controller = signedInController();
            QVERIFY(controller);
        }
        if (before == QLatin1String("online")) {
            QVERIFY(service->bringOnline(*controller));
        } else if (before == QLatin1String("offline")) {
            // Registered, but the ticket failed: the socket waits for the back-off.
            server->route("POST", interop(QStringLiteral("tickets/")), LoopbackReply::json(503, {}));
            controller->start();
            QTRY_VERIFY_WITH_TIMEOUT(controllerTimer(*controller, "reconnectTimer")->isActive(), kWait);
            QCOMPARE(controller->endpointId(), service->endpointId);
            // A retry that ran out by itself would add a ticket request and spoil the count. With
            // the timer stopped and the standard replies back in place, a new ticket can come only
            // from the activation.
            controllerTimer(*controller, "reconnectTimer")->stop();
            service->routeAll();
        }
        // Requests from the preparation must have ended before the log is cleared, or a late one
        // would be counted as an effect of the state change.
        QTRY_COMPARE_WITH_TIMEOUT(controller->requestsInFlight(), 0, kWait);
        server->clearLog();
        // The signal is emitted by hand, so the controller is told of the change while the real
        // state of the application stays as it is.
        Q_EMIT qApp->applicationStateChanged(Qt::ApplicationState(state));
        const QString heartbeat = interop(QStringLiteral("endpoints/%1/heartbeat/").arg(service->endpointId));
        const QString ticket = interop(QStringLiteral("tickets/"));
        const QString caps = interop(QStringLiteral("capabilities/"));
        // Waiting for "at least" lets slow requests arrive, but it holds at once in the rows that
        // expect nothing. The exact counts are therefore compared after drainPool(), so that a
        // request too many is noticed as well.
        QTRY_VERIFY_WITH_TIMEOUT(server->requestCount("POST", heartbeat) >= heartbeats &&
                                     server->requestCount("POST", ticket) >= tickets &&
                                     server->requestCount("GET", caps) >= capabilities,
                                 kWait);
        drainPool();
        QCOMPARE(server->requestCount("GET", caps), capabilities);
        QCOMPARE(server->requestCount("POST", heartbeat), heartbeats);
        QCOMPARE(server->requestCount("POST", ticket), tickets);
        if (heartbeats)
            QCOMPARE(server->requests(heartbeat).last().json().value("state").toString(), QStringLiteral("open"));
    }

    // A frame has to be a JSON object: an array is refused even when it contains a hello. The last
    // row is an object with the right endpoint id, but a hello without a protocol is not accepted
    // on an open link either.
    void malformedFramesCloseWithProtocolError_data()
    {
        QTest::addColumn<QString>("frame");
        QTest::newRow("not json") << QStringLiteral("{\"type\":");
        QTest::newRow("array") << QStringLiteral("[{\"type\":\"hello\"}]");
        QTest::newRow("string") << QStringLiteral("\"hello\"");
        QTest::newRow("hello without protocol")
            << jsonText({{"type", "hello"}, {"endpoint_id", "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d"}});
    }

    void malformedFramesCloseWithProtocolError()
    {
        QFETCH(QString, frame);
        auto controller = signedInController();
        QVERIFY(controller);
        QVERIFY(service->bringOnline(*controller));
        server->sendText(0, frame);
        QTRY_VERIFY_WITH_TIMEOUT(!server->webSocketOpen(0), kWait);
        // 1002 is the WebSocket code for a protocol error. It is read on the server side, so it is
        // the code the controller sent when it closed the socket.
        QCOMPARE(server->webSocketCloseCode(0), 1002);
        QTRY_VERIFY_WITH_TIMEOUT(!controller->socketOnline(), kWait);
        // The endpoint stays; the close is answered like any other by a reconnect.
        QCOMPARE(controller->endpointId(), service->endpointId);
        QTRY_VERIFY_WITH_TIMEOUT(controllerTimer(*controller, "reconnectTimer")->isActive(), kWait);
        fireTimer(*controller, "reconnectTimer");
        QTRY_COMPARE_WITH_TIMEOUT(server->webSocketCount(), 2, kWait);
    }

    // The three rows are the ways a running session can be upset: new permissions under the same
    // sign-in, a sign-out followed by a new sign-in, and a sign-out alone. The first two must end
    // registered again, the last one idle.
    void sessionChangeResetsThenStarts_data()
    {
        QTest::addColumn<bool>("permissions");
        QTest::addColumn<bool>("signedIn");
        QTest::newRow("permissions changed") << true << true;
        QTest::newRow("signed in again") << false << true;
        QTest::newRow("signed out") << false << false;
    }

    void sessionChangeResetsThenStarts()
    {
        QFETCH(bool, permissions);
        QFETCH(bool, signedIn);
        auto controller = signedInController();
        QVERIFY(controller);
        QVERIFY(service->bringOnline(*controller));
        QCOMPARE(controller->statusText(), QStringLiteral("互连服务已连接。"));
        QSignalSpy status(controller.get(), &InterconnectController::statusChanged);
        // The generation goes up when the session is reset, so a higher number shows that the old
        // session was given up and not simply carried on.
        const quint64 generation = controller->sessionGeneration();
        if (permissions) {
            Q_EMIT client->onlinePermissionsChanged();
            // Delivered through the event loop, not inside the client's call.
            QCOMPARE(controller->sessionGeneration(), generation);
        } else {
            server->route("POST", QStringLiteral("/api/v1/auth/logout/"), LoopbackReply::json(200, {}));
            client->logout();
            if (signedIn)
                QVERIFY(signIn(*client, *server, QStringLiteral("access-2"), QStringLiteral("refresh-2")));
        }
        QTRY_VERIFY_WITH_TIMEOUT(controller->sessionGeneration() > generation, kWait);
        if (signedIn) {
            // Registered anew: a second socket opens for the new registration.
            QTRY_COMPARE_WITH_TIMEOUT(server->webSocketCount(), 2, kWait);
            QVERIFY(server->requestCount("POST", interop(QStringLiteral("endpoints/"))) >= 1);
            QCOMPARE(controller->endpointId(), service->endpointId);
            // The cursor is back at "0": a position in the old event stream says nothing about the
            // new registration.
            QCOMPARE(controller->eventCursor(), QStringLiteral("0"));
        } else {
            QTest::qWait(100);
            QVERIFY(controller->endpointId().isEmpty());
            // The one capabilities request is from the first start. After a sign-out the
            // controller must not try to connect again.
            QCOMPARE(server->requestCount("GET", interop(QStringLiteral("capabilities/"))), 1);
            // Whoever shows the status line is told at once that nothing is connected any more.
            QCOMPARE(controller->statusText(), QString());
            QVERIFY(!status.isEmpty());
            QCOMPARE(status.last().first().toString(), QString());
        }
        // In each of the three rows the socket of the old session has to be closed, also when a
        // new one has been opened beside it.
        QTRY_VERIFY_WITH_TIMEOUT(!server->webSocketOpen(0), kWait);
    }

    // For a heartbeat, 404 and 410 both mean that the service no longer knows this endpoint.
    void vanishedEndpointRegistersAgain_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("404") << 404;
        QTest::newRow("410") << 410;
    }

    void vanishedEndpointRegistersAgain()
    {
        QFETCH(int, status);
        auto controller = signedInController();
        QVERIFY(controller);
        QVERIFY(service->bringOnline(*controller));
        server->route("POST", interop(QStringLiteral("endpoints/%1/heartbeat/").arg(service->endpointId)),
                      LoopbackReply::json(status, {}));
        fireTimer(*controller, "heartbeatTimer");
        // The first registration came with bringOnline(); the second is the answer to the refused
        // heartbeat. The service hands out the same id again, so the count is the proof and the id
        // below shows that the new registration was completed.
        QTRY_COMPARE_WITH_TIMEOUT(server->requestCount("POST", interop(QStringLiteral("endpoints/"))), 2, kWait);
        QTRY_COMPARE_WITH_TIMEOUT(controller->endpointId(), service->endpointId, kWait);
    }

    // One run of the heartbeat timer does three things: it posts the state of the endpoint, sends
    // a ping over the socket, and renews the active connection. A pending connection is not
    // renewed.
    void heartbeatPingsAndRenews()
    {
        auto controller = signedInController();
        QVERIFY(controller);
        const QString active = QStringLiteral("2a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d");
        const QString pending = QStringLiteral("3a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d");
        const QString peer = QStringLiteral("4a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d");
        // The list is loaded when the session goes online, so this route has to be set before
        // bringOnline(). The entry whose id is not a UUID is still counted among the three
        // connections.
        server->route("GET", interop(QStringLiteral("connections/")),
                      LoopbackReply::json(200, results({connectionEntry(active, "active", service->endpointId, peer),
                                                        connectionEntry(pending, "pending", service->endpointId, peer),
                                                        connectionEntry("NOT-A-UUID", "active", peer, peer)})));
        server->route("POST", interop(QStringLiteral("connections/%1/renew/").arg(active)),
                      LoopbackReply::json(200, {}));
        QVERIFY(service->bringOnline(*controller));
        QTRY_COMPARE_WITH_TIMEOUT(controller->connections().size(), 3, kWait);
        fireTimer(*controller, "heartbeatTimer");
        const QString heartbeat = interop(QStringLiteral("endpoints/%1/heartbeat/").arg(service->endpointId));
        QTRY_COMPARE_WITH_TIMEOUT(server->requestCount("POST", heartbeat), 1, kWait);
        QCOMPARE(server->requests(heartbeat).last().json().value("state").toString(), QStringLiteral("open"));
        // The value of foreground depends on how the test program is run, so just its type is
        // checked.
        QVERIFY(server->requests(heartbeat).last().json().value("foreground").isBool());
        // Comparing the whole list shows that the ping is sent once and that it is the only text
        // the controller has sent on this socket so far.
        QTRY_COMPARE_WITH_TIMEOUT(server->receivedTexts(0), QStringList{QStringLiteral("{\"type\":\"ping\"}")}, kWait);
        QTRY_COMPARE_WITH_TIMEOUT(
            server->requestCount("POST", interop(QStringLiteral("connections/%1/renew/").arg(active))), 1, kWait);
        QCOMPARE(server->requests(interop(QStringLiteral("connections/%1/renew/").arg(active))).last().json(),
                 (QJsonObject{{"endpoint_id", service->endpointId}}));
        // A renewal of the pending connection would come at about the same time as the active one,
        // so a short wait lets it appear before its absence is checked.
        QTest::qWait(100);
        QCOMPARE(server->requestCount("POST", interop(QStringLiteral("connections/%1/renew/").arg(pending))), 0);
    }

    // The server accepts the socket but sends no hello. When the time-out fires, the text changes
    // and the retry is armed within the same call, so both are checked without waiting.
    void connectTimeOut()
    {
        auto controller = signedInController();
        QVERIFY(controller);
        controller->start();
        QTRY_COMPARE_WITH_TIMEOUT(server->webSocketCount(), 1, kWait);
        fireTimer(*controller, "connectTimeoutTimer");
        QCOMPARE(controller->statusText(), QStringLiteral("互连连接超时，正在重新连接…"));
        QVERIFY(controllerTimer(*controller, "reconnectTimer")->isActive());
    }

    // Three ways in which an opening handshake fails: an error status, a success without an
    // upgrade, and a 101 whose accept key does not fit. By the WebSocket standard that key is
    // derived from the one the client sent, so a fixed value cannot match.
    void refusedHandshakeBacksOff_data()
    {
        QTest::addColumn<LoopbackReply>("answer");
        QTest::newRow("503") << LoopbackReply::json(503, {{"detail", "busy"}});
        QTest::newRow("no upgrade") << LoopbackReply::json(200, {});
        LoopbackReply wrongKey = LoopbackReply::raw(101, {});
        wrongKey.headers = {{"Upgrade", "websocket"},
                            {"Connection", "Upgrade"},
                            {"Sec-WebSocket-Accept", "c2VjcmV0LWtleS10aGF0LWlzLXdyb25nPQ=="}};
        QTest::newRow("wrong accept key") << wrongKey;
    }

    void refusedHandshakeBacksOff()
    {
        QFETCH(LoopbackReply, answer);
        QVERIFY(signIn(*client, *server));
        // Every session route except the socket, whose opening handshake the service refuses.
        server->route("GET", interop(QStringLiteral("capabilities/")),
                      LoopbackReply::json(200, orvane::test::capabilities()));
        server->route("POST", interop(QStringLiteral("endpoints/")),
                      LoopbackReply::json(201, {{"id", service->endpointId}}));
        server->route("POST", interop(QStringLiteral("tickets/")),
                      LoopbackReply::json(201, {{"ws_path", "/ws/v1/interop/"}, {"ticket", service->ticket}}));
        // With an ordinary route on the socket path, the server answers the handshake like a plain
        // request, and the attempts can be counted as GET requests.
        server->route("GET", QStringLiteral("/ws/v1/interop/"), answer);
        InterconnectController controller(client, nullptr);
        controller.start();
        QTimer* reconnect = controllerTimer(controller, "reconnectTimer");
        const QString tickets = interop(QStringLiteral("tickets/"));
        QList<int> delays;
        for (int attempt = 1; attempt <= 3; ++attempt) {
            QTRY_COMPARE_WITH_TIMEOUT(server->requestCount("GET", QStringLiteral("/ws/v1/interop/")), attempt, kWait);
            QTRY_VERIFY_WITH_TIMEOUT(reconnect->isActive(), kWait);
            delays.append(reconnect->interval());
            // The refusal has settled this attempt, so its time-out must be off. Left running, it
            // would report a time-out for an attempt that is already over.
            QVERIFY(!controllerTimer(controller, "connectTimeoutTimer")->isActive());
            QCOMPARE(controller.statusText(), QStringLiteral("暂时无法连接互连服务，正在重试…"));
            reconnect->stop();
            fireTimer(controller, "reconnectTimer");
            // A ticket is not used again: each retry asks for a new one before the next handshake.
            // The first attempt has used one ticket, so after its retry the count is 2.
            QTRY_COMPARE_WITH_TIMEOUT(server->requestCount("POST", tickets), attempt + 1, kWait);
        }
        QCOMPARE(backOffSteps(delays), (QList<int>{1000, 2000, 4000}));
        QVERIFY(!controller.socketOnline());
    }

    // At most 24 requests may be under way. One more is not queued and not sent, but gets a 429
    // made by the controller itself.
    void queueLimitAnswersAtOnce()
    {
        auto controller = signedInController();
        QVERIFY(controller);
        LoopbackReply held = LoopbackReply::json(200, {});
        held.stall = true;
        server->route("GET", interop(QStringLiteral("endpoints/")), held);
        int delivered = 0;
        for (int i = 0; i < 24; ++i)
            controller->request("GET", QStringLiteral("endpoints/"), {}, [&](const CloudResponse&) { ++delivered; });
        // The count includes requests that no thread has picked up yet, so it is 24 at once,
        // whatever the server has received.
        QCOMPARE(controller->requestsInFlight(), 24);
        CloudResponse refused;
        bool answered = false;
        controller->request("GET", QStringLiteral("endpoints/"), {}, [&](const CloudResponse& response) {
            refused = response;
            answered = true;
        });
        // There was no wait since the call, so the callback ran inside request(). Callers have to
        // be ready for an answer before request() returns.
        QVERIFY(answered);
        QCOMPARE(refused.status, 429);
        QCOMPARE(refused.error, QStringLiteral("请求处理中，请稍候。"));
        // The refused request takes no place in the count, and it does not push out one that is
        // waiting.
        QCOMPARE(controller->requestsInFlight(), 24);
        // The pool may run fewer than 24 at once: the rest are answered at once when they go out.
        QTRY_VERIFY_WITH_TIMEOUT(!server->heldRequests().isEmpty(), kWait);
        // The route is replaced before the held replies are released. Requests that go out
        // afterwards then meet a plain reply instead of being held in their turn.
        server->route("GET", interop(QStringLiteral("endpoints/")), LoopbackReply::json(200, {}));
        server->releaseStalls();
        QTRY_COMPARE_WITH_TIMEOUT(controller->requestsInFlight(), 0, kWait);
        QCOMPARE(delivered, 24);
    }

    void staleRepliesDropped_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("session reset") << QStringLiteral("reset");
        QTest::newRow("sign out and in") << QStringLiteral("sign-in");
    }

    // A reply that belongs to an earlier session must not reach its callback, whether the session
    // was reset or the user signed in anew. The request works without start(), since being signed
    // in is enough for it.
    void staleRepliesDropped()
    {
        QFETCH(QString, change);
        auto controller = signedInController();
        QVERIFY(controller);
        LoopbackReply held = LoopbackReply::json(200, {});
        held.stall = true;
        server->route("GET", interop(QStringLiteral("connections/")), held);
        bool delivered = false;
        controller->request("GET", QStringLiteral("connections/"), {}, [&](const CloudResponse&) { delivered = true; });
        // The change has to happen while the reply is outstanding, so the test waits until the
        // server really holds the request.
        QTRY_COMPARE_WITH_TIMEOUT(server->heldRequests().size(), 1, kWait);
        if (change == QLatin1String("reset")) {
            // A 401 handed to handleError() resets the session without touching the sign-in of the
            // client.
            controller->handleError(CloudResponse{401, {}, {}});
        } else {
            server->route("POST", QStringLiteral("/api/v1/auth/logout/"), LoopbackReply::json(200, {}));
            client->logout();
            QVERIFY(signIn(*client, *server, QStringLiteral("access-2"), QStringLiteral("refresh-2")));
        }
        server->releaseStalls();
        // The dropped reply still frees its place in the request count. If it did not, such
        // replies would use up the limit of 24 over time.
        QTRY_COMPARE_WITH_TIMEOUT(controller->requestsInFlight(), 0, kWait);
        QTest::qWait(50);
        QVERIFY(!delivered);
    }

    void refusedRefreshTellsWhy_data()
    {
        QTest::addColumn<int>("refreshStatus");
        QTest::newRow("401") << 401;
        QTest::newRow("403") << 403;
    }

    // A heartbeat with a refused token leads to a refresh, and the refused refresh signs the
    // client out. A plain sign-out clears the status line, as sessionChangeResetsThenStarts()
    // shows; here the reason has to remain as the last text.
    void refusedRefreshTellsWhy()
    {
        QFETCH(int, refreshStatus);
        auto controller = signedInController();
        QVERIFY(controller);
        QVERIFY(service->bringOnline(*controller));
        // Requests from going online should be finished before the routes change, so that the
        // heartbeat is the one that meets the 401.
        QVERIFY(settle(*controller));
        // The token is revoked: the heartbeat is refused, and so is the refresh the client tries.
        server->route("POST", interop(QStringLiteral("endpoints/%1/heartbeat/").arg(service->endpointId)),
                      LoopbackReply::json(401, {{"detail", "token revoked"}}));
        server->route("POST", QStringLiteral("/api/v1/auth/refresh/"),
                      LoopbackReply::json(refreshStatus, {{"detail", "refresh token revoked"}}));
        QSignalSpy status(controller.get(), &InterconnectController::statusChanged);
        fireTimer(*controller, "heartbeatTimer");
        QTRY_VERIFY_WITH_TIMEOUT(!client->isSignedIn(), kWait);
        QTRY_COMPARE_WITH_TIMEOUT(controller->statusText(), QStringLiteral("登录或互连权限已失效。"), kWait);
        // The last signal must carry the same text as the property. A listener that shows the line
        // from the signal alone would otherwise lose the reason.
        QCOMPARE(status.last().first().toString(), QStringLiteral("登录或互连权限已失效。"));
        QVERIFY(controller->endpointId().isEmpty());
        QVERIFY(!controller->socketOnline());
    }

    // The rows fix two rules. The session is reset on a 401, and on a 403 only with the code
    // interop_forbidden; other 403 codes concern a single request. The text is taken from error
    // first, then from detail if that is a string, and else a general message is used: error
    // "boom" with detail "bad thing" shows "boom".
    void handleError_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QJsonObject>("body");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("resets");
        QTest::addColumn<QString>("text");
        const QString revoked = QStringLiteral("登录或互连权限已失效。");
        QTest::newRow("401") << 401 << QJsonObject{} << QString() << true << revoked;
        QTest::newRow("403 forbidden") << 403 << QJsonObject{{"code", "interop_forbidden"}} << QString() << true
                                       << revoked;
        QTest::newRow("403 other code") << 403 << QJsonObject{{"code", "nope"}} << QString() << false
                                        << QStringLiteral("互连请求失败。");
        QTest::newRow("403 not editor") << 403 << QJsonObject{{"code", "not_editor"}, {"detail", "not the editor"}}
                                        << QString() << false << QStringLiteral("not the editor");
        QTest::newRow("403 control not consented") << 403 << QJsonObject{{"code", "control_not_consented"}} << QString()
                                                   << false << QStringLiteral("互连请求失败。");
        QTest::newRow("detail") << 400 << QJsonObject{{"detail", "bad thing"}} << QString() << false
                                << QStringLiteral("bad thing");
        QTest::newRow("error first") << 500 << QJsonObject{{"detail", "bad thing"}} << QStringLiteral("boom") << false
                                     << QStringLiteral("boom");
        QTest::newRow("detail not text") << 400 << QJsonObject{{"detail", 3}} << QString() << false
                                         << QStringLiteral("互连请求失败。");
    }

    void handleError()
    {
        QFETCH(int, status);
        QFETCH(QJsonObject, body);
        QFETCH(QString, error);
        QFETCH(bool, resets);
        QFETCH(QString, text);
        auto controller = signedInController();
        QVERIFY(controller);
        QVERIFY(service->bringOnline(*controller));
        // The call takes effect before it returns, so text, endpoint and socket are compared
        // without waiting. A reset takes both the endpoint and the socket away; other errors
        // change just the text.
        controller->handleError(CloudResponse{status, body, error});
        QCOMPARE(controller->statusText(), text);
        QCOMPARE(controller->endpointId().isEmpty(), resets);
        QCOMPARE(controller->socketOnline(), !resets);
    }

    void secretsStayOutOfOutput()
    {
        qputenv("ORVANE_PERFORMANCE_TRACE", "1");
        SecretLogGuard guard;
        // The values are watched before the first sign-in, so output from that request on is
        // covered. They differ from the other tokens in these tests, so a hit can come only from
        // this run.
        guard.watch(QStringLiteral("access-secret-9"));
        guard.watch(QStringLiteral("refresh-secret-9"));
        guard.watch(service->ticket);
        {
            QVERIFY(signIn(*client, *server, QStringLiteral("access-secret-9"), QStringLiteral("refresh-secret-9")));
            service->routeAll();
            // The controller lives in an inner block and is destroyed before the leaks are
            // collected. What is written while it shuts down is then checked as well.
            InterconnectController controller(client, nullptr);
            QVERIFY(service->bringOnline(controller));
            fireTimer(controller, "heartbeatTimer");
            QTRY_COMPARE_WITH_TIMEOUT(
                server->requestCount("POST",
                                     interop(QStringLiteral("endpoints/%1/heartbeat/").arg(service->endpointId))),
                1, kWait);
            // The lost connection takes the run through the reconnect path too, where messages
            // about the failed link and its ticket would be written.
            server->dropWebSocket(0);
            QTRY_VERIFY_WITH_TIMEOUT(!controller.socketOnline(), kWait);
        }
        qunsetenv("ORVANE_PERFORMANCE_TRACE");
        QCOMPARE(guard.takeLeaks(), QStringList());
    }
};

// The tests run under a QApplication because applicationActivation() emits applicationStateChanged
// through qApp, a signal that a plain QCoreApplication does not have.
ORVANE_TLS_TEST_MAIN(TestInterconnectSession, QApplication)
#include "tst_interconnectsession.moc"
