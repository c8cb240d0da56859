// The user commands of the interconnect: invitations, decisions, ending a connection, chat, file
// offers, acknowledgements and device controls.
#include "InterconnectService.h"
#include "cloud/client/CloudClient.h"
#include "cloud/client/CanonicalUuid.h"
#include "interconnect/InterconnectController.h"
#include "lansync/LanSyncController.h"

#include <QSignalSpy>
#include <QTest>

using namespace orvane;
using namespace orvane::test;
using namespace orvane::testing;

namespace {

// The one device the tests announce through device.changed. The row "device not announced" uses an
// id that differs from it only in the first character, so that id is well formed and is refused
// for not being in the list.
const QString kDevice = QStringLiteral("ba1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d");
// Default for connections whose scopes are not the point of a test. Rows that check a missing
// scope pass a shorter array, which goes into the listed connection and not into the command.
const QJsonArray kAllScopes{"message", "file", "sync", "control"};

} // namespace

// Each test brings a real controller online against a loopback server, registers the reply to one
// command, calls the command and reads back the request the server received. The rows of a _data
// function pair accepted input with input the controller must refuse by itself. A refusal shows as
// no request in flight directly after the call, before the event loop has run. Events from the
// other side are played in with server->sendText().
class TestInterconnectCommands : public QObject {
    Q_OBJECT
    LoopbackInterconnect loopback;
    // These three refer to the smart pointers inside loopback and not to the objects they hold, so
    // an object replaced between tests is seen here without rebinding. Members are initialised in
    // declaration order, so loopback has to stay above them.
    std::unique_ptr<LoopbackHttpServer>& server = loopback.server;
    std::shared_ptr<CloudClient>& client = loopback.client;
    std::unique_ptr<InterconnectService>& service = loopback.service;

    // A rest of "messages/" gives connections/<id>/messages/, while an empty rest gives
    // connections/<id>/, the route that ends a connection. The two-argument arg() fills both
    // places in one pass, so a percent sign in the id is not taken for a placeholder.
    QString connectionRoute(const QString& id, const QString& rest) const
    {
        return interop(QStringLiteral("connections/%1/%2").arg(id, rest));
    }

    // A controller online with the given connections listed; the first active one is selected.
    std::unique_ptr<InterconnectController> onlineController(const QJsonArray& connections)
    {
        // Failure is reported as a null pointer because QVERIFY returns without a value and cannot
        // be used in a function that returns one. Callers must therefore check the result before
        // using it.
        if (!signIn(*client, *server))
            return nullptr;
        service->routeAll();
        // The list has to be routed before the controller goes online, since that is when it is
        // first read. Tests that need another list afterwards route the same path again, and the
        // later reply is the one they count on.
        server->route("GET", interop(QStringLiteral("connections/")), LoopbackReply::json(200, results(connections)));
        // Every listed connection, pending ones included, gets a state reply at revision 0 with
        // the peer as editor. An empty list adds no routes.
        for (const QJsonValue& value : connections)
            server->route("GET", connectionRoute(value.toObject().value("id").toString(), "state/"),
                          LoopbackReply::json(200, {{"revision", 0}, {"epoch", 1}, {"editor_endpoint_id", kPeer}}));
        auto controller = std::make_unique<InterconnectController>(client, nullptr);
        if (!service->bringOnlineAndSettle(*controller, connections.size()) || !settle(*controller))
            return nullptr;
        // Start-up has already fetched the lists. Clearing the log lets tests count from zero, so
        // one GET of connections/ later on means exactly one reload.
        server->clearLog();
        return controller;
    }

    // Reads the endpoint id of the current service, so it can be used only after init(). Tests
    // that need a pending connection overwrite "status" and also set "usable" to false.
    QJsonObject peerConnection(const QString& id, const QJsonArray& scopes = kAllScopes) const
    {
        QJsonObject entry = connectionEntry(id, "active", service->endpointId, kPeer, scopes);
        entry.insert("editor_endpoint_id", kPeer);
        return entry;
    }

    // The body of the one request sent on `path`, after it was answered.
    QJsonObject sentBody(InterconnectController& controller, const QByteArray& method, const QString& path)
    {
        // A request sent twice counts as a failure just like one never sent. Both give an empty
        // object, which then fails the caller's comparison of the fields.
        if (!settle(controller) || server->requestCount(method, path) != 1)
            return {};
        return server->requests(path).last().json();
    }

private Q_SLOTS:
    void initTestCase() { retirePoolThreads(); }

    // Qt Test runs this before every data row and cleanup() after it, also when a check has
    // failed. The controllers are locals of the test functions, so they are destroyed before
    // tearDown() runs.
    void init() { loopback.setUp(); }

    void cleanup() { loopback.tearDown(); }

    void sendMessage_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QJsonArray>("scopes");
        QTest::addColumn<bool>("sent");
        QTest::newRow("plain") << QStringLiteral("hello") << kAllScopes << true;
        QTest::newRow("blanks kept") << QStringLiteral("  hi there \n") << kAllScopes << true;
        QTest::newRow("4000 characters") << QString(4000, QLatin1Char('a')) << kAllScopes << true;
        QTest::newRow("4001 characters") << QString(4001, QLatin1Char('a')) << kAllScopes << false;
        // The limit applies to the text as typed: 3999 letters and 2 blanks make 4001 characters
        // and are refused, although trimming would leave 3999.
        QTest::newRow("4001 with blanks")
            << QString(3999, QLatin1Char('a')) + QStringLiteral("  ") << kAllScopes << false;
        // Blanks alone count as no message, while blanks around other text are sent unchanged, as
        // the row "blanks kept" shows.
        QTest::newRow("only blanks") << QStringLiteral("   \t ") << kAllScopes << false;
        QTest::newRow("empty") << QString() << kAllScopes << false;
        QTest::newRow("no message scope") << QStringLiteral("hello") << QJsonArray{"file"} << false;
    }

    void sendMessage()
    {
        QFETCH(QString, text);
        QFETCH(QJsonArray, scopes);
        QFETCH(bool, sent);
        const QString messages = connectionRoute(kConnection, "messages/");
        auto controller = onlineController({peerConnection(kConnection, scopes)});
        QVERIFY(controller);
        server->route("POST", messages, LoopbackReply::json(201, {}));
        controller->sendMessage(text);
        // Checked before control returns to the event loop. The reply cannot have been handled
        // yet, so an accepted command still counts as 1 and a refused one as 0.
        QCOMPARE(controller->requestsInFlight(), sent ? 1 : 0);
        if (!sent)
            return;
        const QJsonObject body = sentBody(*controller, "POST", messages);
        // Compared with the untouched input, so any trimming or shortening on the way out would
        // fail here.
        QCOMPARE(body.value("text").toString(), text);
        QCOMPARE(body.value("endpoint_id").toString(), service->endpointId);
        QVERIFY(isCanonicalUuid(body.value("command_id").toString()));
    }

    void invite_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QStringList>("scopes");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("sent");
        const QStringList scopes{"message", "file"};
        QTest::newRow("remote") << kPeer << scopes << QStringLiteral("remote") << true;
        QTest::newRow("assist") << kPeer << scopes << QStringLiteral("assist") << true;
        // Modes are matched exactly, with no folding of case.
        QTest::newRow("capitalised mode") << kPeer << scopes << QStringLiteral("Assist") << false;
        QTest::newRow("no scopes") << kPeer << QStringList() << QStringLiteral("remote") << false;
        // The id has to be in canonical lower case. The row tests this only as long as kPeer
        // contains at least one letter.
        QTest::newRow("target upper case") << kPeer.toUpper() << scopes << QStringLiteral("remote") << false;
    }

    void invite()
    {
        QFETCH(QString, target);
        QFETCH(QStringList, scopes);
        QFETCH(QString, mode);
        QFETCH(bool, sent);
        // Inviting does not depend on an existing or selected connection, so the list is empty
        // here.
        auto controller = onlineController({});
        QVERIFY(controller);
        server->route("POST", interop(QStringLiteral("invitations/")),
                      LoopbackReply::json(201, {{"id", kConnection}, {"status", "pending"}}));
        controller->invite(target, scopes, mode);
        QCOMPARE(controller->requestsInFlight(), sent ? 1 : 0);
        if (!sent)
            return;
        const QJsonObject body = sentBody(*controller, "POST", interop(QStringLiteral("invitations/")));
        // The whole object is compared, so an additional field would fail as well as a missing
        // one. The extra parentheses keep the macro from splitting its arguments at the commas
        // inside the braces.
        QCOMPARE(body, (QJsonObject{{"source_endpoint_id", service->endpointId},
                                    {"target_endpoint_id", target},
                                    {"editing_mode", mode},
                                    {"scopes", QJsonArray::fromStringList(scopes)}}));
        QCOMPARE(controller->statusText(), QStringLiteral("连接邀请已发送，等待对方确认。"));
        // The lists are reloaded to show the pending connection, once.
        QTRY_COMPARE_WITH_TIMEOUT(server->requestCount("GET", interop(QStringLiteral("connections/"))), 1, kWait);
        // A count of 1 could still be followed by a second reload. Waiting for twice the reload
        // delay gives that one time to show before the count is taken again.
        QTest::qWait(2 * InterconnectController::ChangeReloadDelayMs);
        QVERIFY(settle(*controller));
        QCOMPARE(server->requestCount("GET", interop(QStringLiteral("connections/"))), 1);
    }

    void inviteNeedsTheEventSocket()
    {
        if (!signIn(*client, *server))
            QFAIL("sign-in");
        service->routeAll();
        // Signed in but never brought online, so the event socket is the only thing lacking: the
        // same target and mode are accepted in the "remote" row of invite().
        InterconnectController controller(client, nullptr);
        controller.invite(kPeer, {"message"}, QStringLiteral("remote"));
        QCOMPARE(controller.requestsInFlight(), 0);
    }

    void decide_data()
    {
        QTest::addColumn<QString>("invitation");
        QTest::addColumn<bool>("accept");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("sent");
        QTest::addColumn<bool>("selects");
        // Selection needs both an acceptance and a 200 reply. A rejection and a refused acceptance
        // are each sent and reported, but leave the selection empty.
        QTest::newRow("accepted") << kConnection << true << 200 << true << true;
        QTest::newRow("rejected") << kConnection << false << 200 << true << false;
        QTest::newRow("refused by the service") << kConnection << true << 400 << true << false;
        // QUuid would parse the braces, but the command takes only the canonical form. Nothing is
        // sent and no finished signal follows.
        QTest::newRow("braced id") << QStringLiteral("{%1}").arg(kConnection) << true << 200 << false << false;
    }

    void decide()
    {
        QFETCH(QString, invitation);
        QFETCH(bool, accept);
        QFETCH(int, status);
        QFETCH(bool, sent);
        QFETCH(bool, selects);
        QJsonObject pending = peerConnection(kConnection);
        // A decision is made about a connection that is listed but not usable yet. The empty
        // selection checked below shows that any later selection comes from the decision and not
        // from going online.
        pending.insert("status", "pending");
        pending.insert("usable", false);
        auto controller = onlineController({pending});
        QVERIFY(controller);
        QVERIFY(controller->selectedConnectionId().isEmpty());
        const QString path = interop(QStringLiteral("invitations/%1/decision/").arg(kConnection));
        // The reply to a rejection also carries an active connection, so the "rejected" row shows
        // that such a reply alone must not select it.
        server->route("POST", path,
                      status == 200 ? LoopbackReply::json(200, peerConnection(kConnection))
                                    : LoopbackReply::json(status, {{"detail", "invitation expired"}}));
        // Replaces the list used for going online, so a reload after the decision sees the state
        // the decision leads to: active after accepting, still pending after rejecting.
        server->route("GET", interop(QStringLiteral("connections/")),
                      LoopbackReply::json(200, results({accept ? peerConnection(kConnection) : pending})));
        QSignalSpy finished(controller.get(), &InterconnectController::invitationDecisionFinished);
        controller->decide(invitation, accept, {"message", "sync"});
        QCOMPARE(controller->requestsInFlight(), sent ? 1 : 0);
        if (!sent) {
            // Runs the event loop for a while so that a finished signal emitted late would be
            // caught as well.
            QTest::qWait(50);
            QCOMPARE(finished.size(), 0);
            return;
        }
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, kWait);
        const QList<QVariant> signal = finished.first();
        // The arguments are the connection id, the decision, whether the service took it, and an
        // error text that is empty on success and otherwise holds the service's detail.
        QCOMPARE(signal.at(0).toString(), kConnection);
        QCOMPARE(signal.at(1).toBool(), accept);
        QCOMPARE(signal.at(2).toBool(), status == 200);
        if (status == 200)
            QVERIFY(signal.at(3).toString().isEmpty());
        else
            QVERIFY(signal.at(3).toString().contains(QLatin1String("invitation expired")));
        QCOMPARE(controller->selectedConnectionId() == kConnection, selects);
        const QJsonObject body = sentBody(*controller, "POST", path);
        QCOMPARE(body, (QJsonObject{{"endpoint_id", service->endpointId},
                                    {"accept", accept},
                                    {"scopes", QJsonArray{"message", "sync"}}}));
    }

    void disconnectConnection_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("selectedAfter");
        // The selection changes only when the selected connection itself is ended and the service
        // confirms it. Ending another one, or a 404 reply, leaves it alone.
        QTest::newRow("the selected connection") << kConnection << 204 << QString();
        QTest::newRow("another connection") << kOther << 204 << kConnection;
        QTest::newRow("refused") << kConnection << 404 << kConnection;
    }

    void disconnectConnection()
    {
        QFETCH(QString, target);
        QFETCH(int, status);
        QFETCH(QString, selectedAfter);
        // Both connections are active and the first is selected, so kOther serves as the one whose
        // end must not disturb the selection.
        auto controller = onlineController({peerConnection(kConnection), peerConnection(kOther)});
        QVERIFY(controller);
        QCOMPARE(controller->selectedConnectionId(), kConnection);
        QVERIFY(controller->cloudStateKnown());
        QCOMPARE(controller->lanSync()->connectionId(), kConnection);
        // Gives the controller a device list first. Without it the later check that the list is
        // empty would pass even if nothing had been cleared.
        server->sendText(0, envelope("3", "device.changed",
                                     {{"devices", QJsonArray{QJsonObject{{"device_id", kDevice}}}}, {"expires_in", 60}},
                                     kConnection));
        QTRY_COMPARE_WITH_TIMEOUT(controller->devices().size(), 1, kWait);
        // What the service lists once the connection is gone; a pending one is never selected.
        QJsonObject remaining = peerConnection(target == kConnection ? kOther : kConnection);
        // If the other connection stayed active, the reload could select it and the expected empty
        // selection would not hold. When kOther is the target, the remaining entry is kConnection
        // and stays active.
        if (target == kConnection) {
            remaining.insert("status", "pending");
            remaining.insert("usable", false);
        }
        // After a refusal the list keeps both connections, matching a service that ended nothing.
        if (status < 300)
            server->route("GET", interop(QStringLiteral("connections/")),
                          LoopbackReply::json(200, results({remaining})));
        server->route("DELETE", connectionRoute(target, QString()),
                      status < 300 ? LoopbackReply::raw(204, {}) : LoopbackReply::json(404, {{"detail", "gone"}}));
        // Started by hand so that there is a running timer to stop. Otherwise the check for an
        // inactive timer would prove nothing.
        QTimer* publish = controllerTimer(*controller, "publishTimer");
        publish->start();
        controller->disconnectConnection(target);
        QVERIFY(settle(*controller));
        // The reload for the change waits a moment for more changes to fold into it.
        QTest::qWait(2 * InterconnectController::ChangeReloadDelayMs);
        QVERIFY(settle(*controller));
        QCOMPARE(server->requestCount("DELETE", connectionRoute(target, QString())), 1);
        // The controller's selection and the LAN sync's connection have to move together, so both
        // are held against the same expected id.
        QCOMPARE(controller->selectedConnectionId(), selectedAfter);
        QCOMPARE(controller->lanSync()->connectionId(), selectedAfter);
        // Only a confirmed end reloads the list, and does so once. A refused one must not cause a
        // reload at all.
        QCOMPARE(server->requestCount("GET", interop(QStringLiteral("connections/"))), status < 300 ? 1 : 0);
        if (selectedAfter.isEmpty()) {
            QVERIFY(controller->devices().isEmpty());
            QVERIFY(controller->cloudState().isEmpty());
            QVERIFY(!publish->isActive());
        } else {
            QCOMPARE(controller->devices().size(), 1);
        }
        controller->disconnectConnection(QStringLiteral("not-a-uuid"));
        QCOMPARE(controller->requestsInFlight(), 0);
    }

    void offerFile_data()
    {
        QTest::addColumn<QString>("purpose");
        QTest::addColumn<QJsonArray>("scopes");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("sent");
        QTest::newRow("open") << QStringLiteral("open") << kAllScopes << 201 << true;
        QTest::newRow("preview") << QStringLiteral("preview") << kAllScopes << 201 << true;
        // The refusal comes from the service after the request went out, so the row counts as
        // sent. The last two rows are stopped by the controller itself.
        QTest::newRow("refused by the service") << QStringLiteral("open") << kAllScopes << 413 << true;
        QTest::newRow("download") << QStringLiteral("download") << kAllScopes << 201 << false;
        QTest::newRow("no file scope") << QStringLiteral("open") << QJsonArray{"message"} << 201 << false;
    }

    void offerFile()
    {
        QFETCH(QString, purpose);
        QFETCH(QJsonArray, scopes);
        QFETCH(int, status);
        QFETCH(bool, sent);
        auto controller = onlineController({peerConnection(kConnection, scopes)});
        QVERIFY(controller);
        const QString files = connectionRoute(kConnection, "files/");
        server->route("POST", files,
                      status < 300 ? LoopbackReply::json(status, {})
                                   : LoopbackReply::json(status, {{"detail", "too big"}}));
        // Two separate spies could not tell which signal came first, so both signals write to one
        // list. The status has to be set before the offer is reported finished, and each signal
        // may come only once.
        QStringList order;
        connect(controller.get(), &InterconnectController::statusChanged, this,
                [&](const QString&) { order << "status"; });
        QSignalSpy finished(controller.get(), &InterconnectController::fileOfferFinished);
        connect(controller.get(), &InterconnectController::fileOfferFinished, this, [&] { order << "finished"; });
        const QJsonObject reference{{"asset_id", kCommand}, {"version_id", kOther}, {"component", "material"}};
        // The returned id lets the caller match later results to this offer. It is empty when
        // nothing was sent, and otherwise the same id appears in the finished signal and in the
        // request body.
        const QString commandId = controller->offerFile(reference, purpose);
        QCOMPARE(controller->requestsInFlight(), sent ? 1 : 0);
        if (!sent) {
            QVERIFY(commandId.isEmpty());
            return;
        }
        QVERIFY(isCanonicalUuid(commandId));
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, kWait);
        QCOMPARE(order, (QStringList{"status", "finished"}));
        const QList<QVariant> signal = finished.first();
        QCOMPARE(signal.at(0).toString(), kConnection);
        QCOMPARE(signal.at(1).toString(), commandId);
        QCOMPARE(signal.at(2).toBool(), status < 300);
        if (status < 300) {
            QVERIFY(signal.at(3).toString().isEmpty());
            QCOMPARE(controller->statusText(), QStringLiteral("文件已发送，等待对方接收。"));
        } else {
            QVERIFY(signal.at(3).toString().contains(QLatin1String("too big")));
        }
        const QJsonObject body = sentBody(*controller, "POST", files);
        QCOMPARE(body.value("command_id").toString(), commandId);
        QCOMPARE(body.value("endpoint_id").toString(), service->endpointId);
        QCOMPARE(body.value("purpose").toString(), purpose);
        QCOMPARE(body.value("reference").toObject(), reference);
    }

    void acknowledge_data()
    {
        QTest::addColumn<QString>("connectionId");
        QTest::addColumn<QString>("commandId");
        QTest::addColumn<int>("detailLength");
        QTest::addColumn<bool>("sent");
        // Longer than the 500 characters that are sent: 600 are cut to the first 500, while 20 go
        // out whole.
        QTest::newRow("long detail") << kConnection << kCommand << 600 << true;
        QTest::newRow("short detail") << kConnection << kCommand << 20 << true;
        QTest::newRow("bad command id") << kConnection << QStringLiteral("cmd-1") << 20 << false;
        QTest::newRow("bad connection id") << QStringLiteral("x") << kCommand << 20 << false;
    }

    void acknowledge()
    {
        QFETCH(QString, connectionId);
        QFETCH(QString, commandId);
        QFETCH(int, detailLength);
        QFETCH(bool, sent);
        auto controller = onlineController({peerConnection(kConnection)});
        QVERIFY(controller);
        // Built from the valid ids and not from the row's values, since the rows with a bad id
        // must not reach the server.
        const QString ack = connectionRoute(kConnection, QStringLiteral("commands/%1/ack/").arg(kCommand));
        server->route("POST", ack, LoopbackReply::json(200, {}));
        // The letters repeat every 26 places so that a wrong cut shows. Keeping the last 500 of
        // 600 would start at index 100, and 100 % 26 is 22, giving "w" where "a" is expected.
        QString detail;
        for (int i = 0; i < detailLength; ++i)
            detail.append(QChar(u'a' + i % 26));
        controller->acknowledge(connectionId, commandId, QStringLiteral("success"), detail);
        QCOMPARE(controller->requestsInFlight(), sent ? 1 : 0);
        if (!sent)
            return;
        QCOMPARE(
            sentBody(*controller, "POST", ack),
            (QJsonObject{{"endpoint_id", service->endpointId}, {"status", "success"}, {"detail", detail.left(500)}}));
    }

    void controlDevice_data()
    {
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QJsonObject>("params");
        QTest::addColumn<int>("expiresIn");
        QTest::addColumn<QJsonArray>("scopes");
        QTest::addColumn<bool>("sent");
        const QJsonObject none;
        auto scene = [](const QString& name) {
            return QJsonObject{{"brightness_pct", 80}, {"speed_pct", 50}, {"name", name}};
        };
        QTest::newRow("play") << kDevice << "scene_play" << none << 60 << kAllScopes << true;
        for (const char* action : {"scene_stop", "blackout", "identify"})
            QTest::newRow(action) << kDevice << action << none << 60 << kAllScopes << true;
        QTest::newRow("scene parameters") << kDevice << "scene_params" << scene("show.bin") << 60 << kAllScopes << true;
        // The suffix is compared without regard to case and the name is sent as given, whereas the
        // action name in the next row must match exactly.
        QTest::newRow("upper-case suffix")
            << kDevice << "scene_params" << scene("SHOW.BIN") << 60 << kAllScopes << true;
        QTest::newRow("capitalised action") << kDevice << "Scene_Play" << none << 60 << kAllScopes << false;
        QTest::newRow("unknown action") << kDevice << "reboot" << none << 60 << kAllScopes << false;
        // The list still arrives and shows one device, but with a lifetime of 0 seconds it is too
        // old to act on.
        QTest::newRow("stale list") << kDevice << "scene_play" << none << 0 << kAllScopes << false;
        QTest::newRow("device not announced") << QStringLiteral("ca1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d") << "scene_play"
                                              << none << 60 << kAllScopes << false;
        QTest::newRow("no control scope")
            << kDevice << "scene_play" << none << 60 << QJsonArray{"message", "file", "sync"} << false;
        // These names are refused for path separators, a drive colon, a wrong or missing suffix, a
        // control character or leading dots. "..bin" is refused even though it ends in ".bin". In
        // "show\x01.bin" the escape stops at the dot because a dot is not a hex digit.
        for (const char* name :
             {"../show.bin", "cards/show.bin", "a\\show.bin", "c:show.bin", "show.txt", "", "show\x01.bin", "..bin"})
            QTest::addRow("scene name \"%s\"", name)
                << kDevice << "scene_params" << scene(QString::fromLatin1(name)) << 60 << kAllScopes << false;
        // The name is optional, so leaving it out is accepted while an empty one is refused.
        QTest::newRow("scene parameters without a name")
            << kDevice << "scene_params" << QJsonObject{{"brightness_pct", 80}, {"speed_pct", 50}} << 60 << kAllScopes
            << true;
        // A name of the wrong type must not pass as a missing one: 7 is refused although no name
        // at all would be accepted.
        QTest::newRow("scene name not a text")
            << kDevice << "scene_params" << QJsonObject{{"brightness_pct", 80}, {"name", 7}} << 60 << kAllScopes
            << false;
    }

    void controlDevice()
    {
        QFETCH(QString, device);
        QFETCH(QString, action);
        QFETCH(QJsonObject, params);
        QFETCH(int, expiresIn);
        QFETCH(QJsonArray, scopes);
        QFETCH(bool, sent);
        auto controller = onlineController({peerConnection(kConnection, scopes)});
        QVERIFY(controller);
        const QString controls = connectionRoute(kConnection, "controls/");
        server->route("POST", controls, LoopbackReply::json(202, {}));
        server->sendText(0, envelope("5", "device.changed",
                                     {{"devices", QJsonArray{QJsonObject{{"device_id", kDevice}, {"name", "Stage"}}}},
                                      {"expires_in", expiresIn}},
                                     kConnection));
        // The command must wait for the announcement, or every row would be refused for an unknown
        // device. The expired row passes this wait too, so its refusal comes from the lifetime.
        QTRY_COMPARE_WITH_TIMEOUT(controller->devices().size(), 1, kWait);
        controller->controlDevice(device, action, params);
        QCOMPARE(controller->requestsInFlight(), sent ? 1 : 0);
        if (!sent)
            return;
        const QJsonObject body = sentBody(*controller, "POST", controls);
        QCOMPARE(body.value("device_id").toString(), device);
        QCOMPARE(body.value("action").toString(), action);
        QCOMPARE(body.value("params").toObject(), params);
        QCOMPARE(body.value("endpoint_id").toString(), service->endpointId);
        QVERIFY(isCanonicalUuid(body.value("command_id").toString()));
        QCOMPARE(controller->statusText(), QStringLiteral("控制指令已发送，等待手机和设备确认。"));
    }

    void thePeersResultReplacesTheWaitingStatus_data()
    {
        QTest::addColumn<bool>("control"); // false: a file offer
        QTest::addColumn<bool>("beforeTheReply");
        QTest::addColumn<QString>("peerStatus");
        QTest::addColumn<QString>("waiting");
        QTest::addColumn<QString>("answer");
        const QString fileWaiting = QStringLiteral("文件已发送，等待对方接收。");
        const QString controlWaiting = QStringLiteral("控制指令已发送，等待手机和设备确认。");
        QTest::newRow("file saved") << false << false << "success" << fileWaiting
                                    << QStringLiteral("对方已收到并保存文件。");
        // A failed file offer shows the peer's detail and a saved one does not, although the test
        // sends "disk full" in both cases. Device controls show the raw status and the detail for
        // either outcome.
        QTest::newRow("file failed") << false << false << "failed" << fileWaiting
                                     << QStringLiteral("对方接收失败：disk full");
        QTest::newRow("file saved before the reply")
            << false << true << "success" << fileWaiting << QStringLiteral("对方已收到并保存文件。");
        QTest::newRow("control") << true << false << "failed" << controlWaiting
                                 << QStringLiteral("指令结果：failed · disk full");
        QTest::newRow("control before the reply")
            << true << true << "success" << controlWaiting << QStringLiteral("指令结果：success · disk full");
    }

    // "Sent, waiting for the other side" lasts until the other side answers, whichever of the
    // command's reply and the answer comes first.
    void thePeersResultReplacesTheWaitingStatus()
    {
        QFETCH(bool, control);
        QFETCH(bool, beforeTheReply);
        QFETCH(QString, peerStatus);
        QFETCH(QString, waiting);
        QFETCH(QString, answer);
        auto controller = onlineController({peerConnection(kConnection)});
        QVERIFY(controller);
        const QString route = connectionRoute(kConnection, control ? "controls/" : "files/");
        LoopbackReply accepted = LoopbackReply::json(control ? 202 : 201, {});
        // Holds the HTTP reply back on the server, so the peer's answer can arrive while the
        // command's own request is still open.
        accepted.stall = beforeTheReply;
        server->route("POST", route, accepted);
        if (control) {
            server->sendText(
                0, envelope("5", "device.changed",
                            {{"devices", QJsonArray{QJsonObject{{"device_id", kDevice}}}}, {"expires_in", 60}},
                            kConnection));
            QTRY_COMPARE_WITH_TIMEOUT(controller->devices().size(), 1, kWait);
            controller->controlDevice(kDevice, QStringLiteral("identify"), {});
        } else {
            controller->offerFile({{"asset_id", kCommand}, {"version_id", kOther}, {"component", "material"}},
                                  QStringLiteral("open"));
        }
        // The command id is read from the logged request further down, so the request must have
        // reached the server first, whether its reply is held or not.
        QTRY_COMPARE_WITH_TIMEOUT(server->requestCount("POST", route), 1, kWait);
        // The waiting text can be checked only once the reply is in. In the held rows the request
        // is still open, so there is nothing to settle yet.
        if (!beforeTheReply) {
            QVERIFY(settle(*controller));
            QCOMPARE(controller->statusText(), waiting);
        }
        // Created after the waiting text was set, so it counts what follows. In the held rows the
        // total of 1 shows that the late reply did not put the waiting text back over the answer.
        QSignalSpy statuses(controller.get(), &InterconnectController::statusChanged);
        const QString command = server->requests(route).first().json().value("command_id").toString();
        server->sendText(0, envelope("6", "command.result",
                                     {{"command_id", command}, {"status", peerStatus}, {"detail", "disk full"}},
                                     kConnection));
        QTRY_COMPARE_WITH_TIMEOUT(controller->statusText(), answer, kWait);
        if (beforeTheReply)
            server->releaseStalls();
        QVERIFY(settle(*controller));
        QCOMPARE(controller->statusText(), answer);
        QCOMPARE(statuses.size(), 1);

        // A second answer to the same command is no news.
        server->sendText(0, envelope("7", "command.result",
                                     {{"command_id", command}, {"status", "failed"}, {"detail", "late"}}, kConnection));
        // Can be created after sendText() because the message is handled only when the event loop
        // runs. Waiting for commandResult shows that the second answer was processed, so the
        // unchanged status is a real outcome and not a matter of timing.
        QSignalSpy results(controller.get(), &InterconnectController::commandResult);
        QTRY_COMPARE_WITH_TIMEOUT(results.size(), 1, kWait);
        QCOMPARE(controller->statusText(), answer);
    }

    void controlWithoutConsentClearsTheDevices()
    {
        auto controller = onlineController({peerConnection(kConnection)});
        QVERIFY(controller);
        // The error code tells this refusal apart from an ordinary failure: besides showing the
        // detail, the controller drops its device list.
        server->route("POST", connectionRoute(kConnection, "controls/"),
                      LoopbackReply::json(403, {{"code", "control_not_consented"}, {"detail", "no consent"}}));
        server->sendText(0, envelope("5", "device.changed",
                                     {{"devices", QJsonArray{QJsonObject{{"device_id", kDevice}}}}, {"expires_in", 60}},
                                     kConnection));
        QTRY_COMPARE_WITH_TIMEOUT(controller->devices().size(), 1, kWait);
        controller->controlDevice(kDevice, QStringLiteral("identify"), {});
        QTRY_VERIFY_WITH_TIMEOUT(controller->devices().isEmpty(), kWait);
        QVERIFY(controller->statusText().contains(QLatin1String("no consent")));
        // With the list gone nothing more is sent until the phone reports its devices again.
        controller->controlDevice(kDevice, QStringLiteral("identify"), {});
        // The arguments are the same as in the first call, which was sent, so the emptied list is
        // what stops this one.
        QCOMPARE(controller->requestsInFlight(), 0);
    }
};

// The class with Q_OBJECT lives in this .cpp file, so the generated .moc has to be included after
// it. Without that include the meta-object code is missing and the test does not link.
ORVANE_TEST_MAIN(TestInterconnectCommands)
#include "tst_interconnectcommands.moc"
