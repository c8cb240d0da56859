// The state fetch of the selected connection, the editor and transport events, and the reactions
// to the direct LAN channel's signals.
#include "InterconnectService.h"
#include "cloud/client/CloudClient.h"
#include "i18n/UiLanguage.h"
#include "interconnect/InterconnectController.h"
#include "lansync/LanSyncController.h"

#include <QSignalSpy>
#include <QTest>

using namespace orvane;
using namespace orvane::test;
using namespace orvane::testing;

// Each test runs an InterconnectController against a loopback HTTP server: prepare() sets the
// routes, the controller comes online, the test swaps routes or holds a reply, triggers one event
// or call, and then checks counters, signals and request counts. Routes are set before the
// trigger, because the reaction may send its request at once.
class TestInterconnectState : public QObject {
    Q_OBJECT
    LoopbackInterconnect loopback;
    // These are references to the smart pointers inside `loopback`, not copies, so they keep
    // seeing whatever object the fixture currently holds. `loopback` must stay declared above
    // them, since members are initialised in declaration order.
    std::unique_ptr<LoopbackHttpServer>& server = loopback.server;
    std::shared_ptr<CloudClient>& client = loopback.client;
    std::unique_ptr<InterconnectService>& service = loopback.service;

    // The same string serves as the route key and as the key for requestCount(), so a route and
    // its count cannot drift apart.
    static QString statePath(const QString& connection)
    {
        return interop(QStringLiteral("connections/%1/state/").arg(connection));
    }

    static QString transportPath(const QString& connection)
    {
        return interop(QStringLiteral("connections/%1/transport/").arg(connection));
    }

    // A connection of this endpoint and the peer, edited by `editor` at `epoch`.
    QJsonObject connection(const QString& id, const QString& editor, int epoch = 1) const
    {
        QJsonObject entry = connectionEntry(id, "active", service->endpointId, kPeer);
        entry.insert("editor_endpoint_id", editor);
        entry.insert("epoch", epoch);
        return entry;
    }

    // Signs in and routes the service; state routes the test sets afterwards replace the defaults.
    bool prepare(const QJsonArray& connections, bool lanSync = false)
    {
        if (!signIn(*client, *server))
            return false;
        service->routeAll();
        QJsonObject caps = capabilities();
        // The transport entry in the capabilities is what turns the LAN channel on:
        // transportEvents() checks that lanSync()->isEnabled() follows this flag.
        if (lanSync)
            caps.insert("transport", QJsonObject{{"protocol", "lan-sync1"}});
        server->route("GET", interop(QStringLiteral("capabilities/")), LoopbackReply::json(200, caps));
        server->route("GET", interop(QStringLiteral("connections/")), LoopbackReply::json(200, results(connections)));
        // Every listed connection gets a default state of revision 0 whose editor and epoch are
        // copied from its list entry, so list and state agree until a test makes them differ. A
        // test that waits for a fetch therefore uses a revision other than 0.
        for (const QJsonValue& value : connections) {
            const QJsonObject entry = value.toObject();
            server->route("GET", statePath(entry.value("id").toString()),
                          LoopbackReply::json(200, stateReply(0, entry.value("editor_endpoint_id").toString(),
                                                              entry.value("epoch").toInt())));
        }
        // Just kConnection gets a transport route here; a test that watches the transport of
        // kOther adds its own.
        server->route("GET", transportPath(kConnection), LoopbackReply::json(200, {}));
        return true;
    }

    // Comes online and waits until things are quiet. Tests that hold back the very first state
    // reply call bringOnline() instead and wait for the held request themselves.
    bool online(InterconnectController& controller, int connections)
    {
        return service->bringOnlineAndSettle(controller, connections);
    }

private Q_SLOTS:
    void initTestCase() { retirePoolThreads(); }

    void init() { loopback.setUp(); }

    void cleanup() { loopback.tearDown(); }

    // While one fetch is on its way, further fetchState() calls collapse into a single refetch,
    // sent once the first reply has arrived.
    void oneFetchInFlightAndOneRefetch()
    {
        QVERIFY(prepare({connection(kConnection, kPeer)}));
        server->route("GET", statePath(kConnection), LoopbackReply::json(200, stateReply(1, kPeer)));
        InterconnectController controller(client, nullptr);
        QVERIFY(online(controller, 1));
        QTRY_COMPARE_WITH_TIMEOUT(controller.revision(), 1, kWait);
        // Attached after revision 1 has arrived, so the spy counts just the signals for revisions
        // 2 and 3.
        QSignalSpy remote(&controller, &InterconnectController::remoteProjectChanged);

        LoopbackReply held = LoopbackReply::json(200, stateReply(2, kPeer));
        held.stall = true;
        server->route("GET", statePath(kConnection), held);
        server->clearLog();
        controller.fetchState();
        QTRY_COMPARE_WITH_TIMEOUT(server->heldRequests().size(), 1, kWait);
        controller.fetchState();
        controller.fetchState();
        // A wrongly sent second request would need a moment to reach the server; without this
        // pause the count of 1 would pass even if the requests were not being merged.
        QTest::qWait(50);
        QCOMPARE(server->requestCount("GET", statePath(kConnection)), 1);

        // The new route must be in place before the release, since the refetch follows the held
        // reply directly. The held request still answers with revision 2, and the refetch gets
        // revision 3.
        server->route("GET", statePath(kConnection), LoopbackReply::json(200, stateReply(3, kPeer)));
        server->releaseStalls();
        QTRY_COMPARE_WITH_TIMEOUT(controller.revision(), 3, kWait);
        QVERIFY(settle(controller));
        // Three calls make two requests: the held one, and one refetch standing for both later
        // calls.
        QCOMPARE(server->requestCount("GET", statePath(kConnection)), 2);
        QCOMPARE(remote.size(), 2);
        QCOMPARE(remote.at(0).first().toJsonObject().value("revision").toInt(), 2);
        QCOMPARE(remote.at(1).first().toJsonObject().value("revision").toInt(), 3);
    }

    // A list reload that finds the state still unknown must rely on the fetch already under way,
    // not queue another one behind it.
    void reloadDuringAFetchAsksForNoSecond()
    {
        QVERIFY(prepare({connection(kConnection, kPeer)}));
        LoopbackReply held = LoopbackReply::json(200, stateReply(1, kPeer));
        held.stall = true;
        server->route("GET", statePath(kConnection), held);
        InterconnectController controller(client, nullptr);
        QSignalSpy remote(&controller, &InterconnectController::remoteProjectChanged);
        QVERIFY(service->bringOnline(controller));
        QTRY_COMPARE_WITH_TIMEOUT(server->heldRequests().size(), 1, kWait);
        QVERIFY(!controller.cloudStateKnown());

        // The reload finds the state unknown while the selection's fetch is still on its way.
        const int reloads = server->requestCount("GET", interop(QStringLiteral("connections/")));
        controller.refresh();
        QTRY_COMPARE_WITH_TIMEOUT(server->requestCount("GET", interop(QStringLiteral("connections/"))), reloads + 1,
                                  kWait);
        // One request left means the reload has been answered and just the held state fetch
        // remains. Releasing earlier could let the state arrive before the reload's reply, and the
        // case would not be exercised.
        QTRY_COMPARE_WITH_TIMEOUT(controller.requestsInFlight(), 1, kWait);
        server->releaseStalls();
        QTRY_COMPARE_WITH_TIMEOUT(controller.revision(), 1, kWait);
        QVERIFY(settle(controller));
        // The log is not cleared in this test, so this count includes the held fetch itself: 1
        // means the reload added none.
        QCOMPARE(server->requestCount("GET", statePath(kConnection)), 1);
        QCOMPARE(remote.size(), 1);
    }

    // Qt Test runs the function of the same name once per row. A fetched state is withheld from
    // the project in a single case, an unpaused editor whose workspace is ready; epoch 2 leaves
    // the editor not ready, so the state is shown there.
    void fetchedStateIsShownUnlessThisEndEdits_data()
    {
        QTest::addColumn<bool>("editing");
        QTest::addColumn<int>("epoch");
        QTest::addColumn<bool>("paused");
        QTest::addColumn<bool>("shown");
        QTest::newRow("viewer") << false << 1 << false << true;
        QTest::newRow("editor of a fresh connection") << true << 1 << false << false;
        QTest::newRow("paused editor") << true << 1 << true << true;
        QTest::newRow("editor without a ready workspace") << true << 2 << false << true;
    }

    void fetchedStateIsShownUnlessThisEndEdits()
    {
        QFETCH(bool, editing);
        QFETCH(int, epoch);
        QFETCH(bool, paused);
        QFETCH(bool, shown);
        // The same editor goes into the connection list and into the later state reply, so the
        // fetch brings a new revision but no change of editor.
        const QString editor = editing ? service->endpointId : kPeer;
        QVERIFY(prepare({connection(kConnection, editor, epoch)}));
        InterconnectController controller(client, nullptr);
        QVERIFY(online(controller, 1));
        QVERIFY(settle(controller));
        QCOMPARE(controller.syncReady(), editing && epoch == 1);
        controller.setSyncPaused(paused);
        QVERIFY(settle(controller));

        server->route("GET", statePath(kConnection), LoopbackReply::json(200, stateReply(3, editor, epoch)));
        QSignalSpy remote(&controller, &InterconnectController::remoteProjectChanged);
        controller.fetchState();
        // The revision moves to 3 in every row, including the one that shows nothing: the
        // controller records the fetched state even when it does not emit remoteProjectChanged.
        QTRY_COMPARE_WITH_TIMEOUT(controller.revision(), 3, kWait);
        QVERIFY(settle(controller));
        QCOMPARE(remote.size(), shown ? 1 : 0);
        QVERIFY(controller.cloudStateKnown());
    }

    // A refetch requested during a fetch has to go out even if that fetch fails, otherwise the
    // announced change would stay unseen until some later trigger.
    void refetchSurvivesAFailedFetch()
    {
        QVERIFY(prepare({connection(kConnection, kPeer)}));
        server->route("GET", statePath(kConnection), LoopbackReply::json(200, stateReply(1, kPeer)));
        InterconnectController controller(client, nullptr);
        QVERIFY(online(controller, 1));
        QTRY_COMPARE_WITH_TIMEOUT(controller.revision(), 1, kWait);

        LoopbackReply held = LoopbackReply::json(503, {{"detail", "busy"}});
        held.stall = true;
        server->route("GET", statePath(kConnection), held);
        server->clearLog();
        controller.fetchState();
        QTRY_COMPARE_WITH_TIMEOUT(server->heldRequests().size(), 1, kWait);
        // A newer change was announced while the first fetch ran.
        server->sendText(0, envelope("9", "state.changed", {}, kConnection));
        // The cursor reaching 9 proves the event was handled while the fetch was still held.
        // Releasing before that could let the 503 arrive first, and the event would then start an
        // ordinary fetch.
        QTRY_COMPARE_WITH_TIMEOUT(controller.eventCursor(), QStringLiteral("9"), kWait);
        server->route("GET", statePath(kConnection), LoopbackReply::json(200, stateReply(4, kPeer)));
        server->releaseStalls();
        QTRY_COMPARE_WITH_TIMEOUT(controller.revision(), 4, kWait);
        QVERIFY(settle(controller));
        QCOMPARE(server->requestCount("GET", statePath(kConnection)), 2);
    }

    // `emitted` counts the states shown along the way: switching shows revision 7 once, going back
    // shows 7 and then 5, and a reset shows nothing and leaves the revision at 0.
    void fetchReplyAfterAChangeIgnored_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("revision");
        QTest::addColumn<int>("emitted");
        QTest::newRow("other connection selected") << QStringLiteral("switch") << 7 << 1;
        QTest::newRow("switched away and back") << QStringLiteral("back") << 5 << 2;
        QTest::newRow("session reset") << QStringLiteral("reset") << 0 << 0;
    }

    void fetchReplyAfterAChangeIgnored()
    {
        QFETCH(QString, change);
        QFETCH(int, revision);
        QFETCH(int, emitted);
        QVERIFY(prepare({connection(kConnection, kPeer), connection(kOther, kPeer)}));
        LoopbackReply held = LoopbackReply::json(200, stateReply(99, kPeer));
        held.stall = true;
        // Replies are used in order: the first request is held with revision 99, and a second one,
        // made just in the "back" row, gets revision 5. Revision 99 thus marks the outdated reply
        // wherever it might surface.
        server->route("GET", statePath(kConnection),
                      QList<LoopbackReply>{held, LoopbackReply::json(200, stateReply(5, kPeer))});
        server->route("GET", statePath(kOther), LoopbackReply::json(200, stateReply(7, kPeer)));
        InterconnectController controller(client, nullptr);
        QSignalSpy remote(&controller, &InterconnectController::remoteProjectChanged);
        QVERIFY(service->bringOnline(controller));
        // The first active connection is selected and its state asked for; the answer is held.
        QTRY_COMPARE_WITH_TIMEOUT(server->heldRequests().size(), 1, kWait);
        QCOMPARE(controller.selectedConnectionId(), kConnection);

        // A 401 passed to handleError() drops the session state, which is why this row expects
        // revision 0 and an unknown cloud state.
        if (change == QLatin1String("reset")) {
            controller.handleError(CloudResponse{401, {}, {}});
        } else {
            controller.selectConnection(kOther);
            QTRY_COMPARE_WITH_TIMEOUT(controller.revision(), 7, kWait);
            if (change == QLatin1String("back")) {
                // Returning to kConnection is the hard case: the late reply then carries the id of
                // the selected connection again, so comparing ids alone would not be enough to
                // reject it.
                controller.selectConnection(kConnection);
                QTRY_COMPARE_WITH_TIMEOUT(controller.revision(), 5, kWait);
            }
        }
        // Taken after the switches and before the release, so any difference later could come just
        // from the late reply.
        const quint64 generation = controller.connectionGeneration();
        server->releaseStalls();
        QTRY_COMPARE_WITH_TIMEOUT(controller.requestsInFlight(), 0, kWait);
        QTest::qWait(50);
        QCOMPARE(controller.revision(), revision);
        QCOMPARE(controller.cloudStateKnown(), change != QLatin1String("reset"));
        QCOMPARE(controller.connectionGeneration(), generation);
        QCOMPARE(remote.size(), emitted);
        // std::as_const keeps the range loop from detaching the spy's list.
        for (const QList<QVariant>& signal : std::as_const(remote))
            QVERIFY(signal.first().toJsonObject().value("revision").toInt() != 99);
        // The dropped reply left nothing in flight: the next fetch goes out at once.
        if (change != QLatin1String("reset")) {
            const int asked = server->requestCount("GET", statePath(controller.selectedConnectionId()));
            controller.fetchState();
            QTRY_COMPARE_WITH_TIMEOUT(server->requestCount("GET", statePath(controller.selectedConnectionId())),
                                      asked + 1, kWait);
        }
    }

    // The viewing end asked for the state just before the peer ended the connection; the service,
    // which has ended it, refuses. The end stays what the status line says.
    void fetchRefusedAfterThePeersEndIsDropped()
    {
        // The status text compared below is Chinese, so the interface language is fixed before the
        // controller produces any text.
        setUiLanguage(false);
        QVERIFY(prepare({connection(kConnection, kPeer)}));
        LoopbackReply refused = LoopbackReply::json(403, {{"detail", "sync not permitted"}});
        refused.stall = true;
        server->route("GET", statePath(kConnection), refused);
        InterconnectController controller(client, nullptr);
        QSignalSpy remote(&controller, &InterconnectController::remoteProjectChanged);
        QVERIFY(service->bringOnline(controller));
        QTRY_COMPARE_WITH_TIMEOUT(server->heldRequests().size(), 1, kWait);

        // The same connection as before, now closed and unusable; serving it in the list is how
        // the controller learns that the peer has ended it.
        QJsonObject closed = connection(kConnection, kPeer);
        closed.insert("status", "closed");
        closed.insert("usable", false);
        server->route("GET", interop(QStringLiteral("connections/")), LoopbackReply::json(200, results({closed})));
        controller.refresh();
        const QString ended = QStringLiteral("对方已结束连接，作品同步已停止。");
        // The end must be on the status line before the 403 is let through, because the test is
        // about a refusal that arrives after it.
        QTRY_COMPARE_WITH_TIMEOUT(controller.statusText(), ended, kWait);
        server->releaseStalls();
        QVERIFY(settle(controller));
        QTest::qWait(50);
        QCOMPARE(controller.statusText(), ended);
        QCOMPARE(remote.size(), 0);
        // The refusal is neither reported nor retried: the held request remains the only state
        // fetch.
        QCOMPARE(server->requestCount("GET", statePath(kConnection)), 1);
    }

    void editorChangedStopsPublishing_data()
    {
        QTest::addColumn<QString>("connectionId");
        QTest::addColumn<bool>("selected");
        QTest::newRow("selected connection") << kConnection << true;
        QTest::newRow("another connection") << kOther << false;
    }

    // An editor change on the selected connection withdraws readiness and the unpublished mark at
    // once, before the reloaded list arrives; on another connection both stay as they were.
    void editorChangedStopsPublishing()
    {
        QFETCH(QString, connectionId);
        QFETCH(bool, selected);
        QVERIFY(prepare({connection(kConnection, QStringLiteral("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d")),
                         connection(kOther, kPeer)}));
        InterconnectController controller(client, nullptr);
        QVERIFY(online(controller, 2));
        QCOMPARE(controller.selectedConnectionId(), kConnection);
        QVERIFY(controller.isLocalEditor());
        QVERIFY(controller.syncReady());
        QVERIFY(controller.publishDirty());
        QTimer* publish = controllerTimer(controller, "publishTimer");
        // Started by hand so that there is a running timer to observe. It is expected to be
        // inactive afterwards in both rows, so syncReady() and publishDirty() are what tell the
        // rows apart.
        publish->start();

        // The lists reload after the event; their answer waits so the moment in between is seen.
        const QString editor = selected ? kPeer : service->endpointId;
        LoopbackReply held =
            LoopbackReply::json(200, results({connection(kConnection, editor), connection(kOther, kPeer)}));
        server->route("GET", statePath(kConnection), LoopbackReply::json(200, stateReply(2, editor, 2)));
        held.stall = true;
        server->route("GET", interop(QStringLiteral("connections/")), held);
        server->clearLog();
        server->sendText(0, envelope("4", "editor.changed", {}, connectionId));
        QTRY_VERIFY_WITH_TIMEOUT(!publish->isActive(), kWait);
        QTRY_COMPARE_WITH_TIMEOUT(server->heldRequests().size(), 1, kWait);
        QCOMPARE(controller.syncReady(), !selected);
        QCOMPARE(controller.publishDirty(), !selected);
        // The list reply is still held here, so this fetch was caused by the event and not by the
        // reload. The count checked after the release is still 1, so the reload adds no second
        // fetch.
        if (selected)
            QTRY_COMPARE_WITH_TIMEOUT(server->requestCount("GET", statePath(kConnection)), 1, kWait);
        server->releaseStalls();
        QVERIFY(settle(controller));
        QCOMPARE(server->requestCount("GET", statePath(kConnection)), selected ? 1 : 0);
        if (selected) {
            // The peer edits now: nothing is published from this end.
            QVERIFY(!controller.isLocalEditor());
            QVERIFY(!publish->isActive());
        }
    }

    void transportEvents_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("connectionId");
        QTest::addColumn<bool>("lanSync");
        QTest::addColumn<int>("negotiations");
        QTest::newRow("changed, selected") << QStringLiteral("transport.changed") << kConnection << true << 1;
        QTest::newRow("offered, selected") << QStringLiteral("transport.offered") << kConnection << true << 1;
        QTest::newRow("changed, other connection") << QStringLiteral("transport.changed") << kOther << true << 0;
        QTest::newRow("changed, no LAN sync") << QStringLiteral("transport.changed") << kConnection << false << 0;
    }

    // A transport event leads to a transport request just when it names the selected connection
    // and LAN sync is enabled.
    void transportEvents()
    {
        QFETCH(QString, type);
        QFETCH(QString, connectionId);
        QFETCH(bool, lanSync);
        QFETCH(int, negotiations);
        QVERIFY(prepare({connection(kConnection, kPeer), connection(kOther, kPeer)}, lanSync));
        server->route("GET", transportPath(kOther), LoopbackReply::json(200, {}));
        InterconnectController controller(client, nullptr);
        QVERIFY(online(controller, 2));
        QCOMPARE(controller.lanSync()->isEnabled(), lanSync);
        QVERIFY(settle(controller));
        // Drops the requests made while coming online, so the counts below belong to the events
        // alone.
        server->clearLog();
        server->sendText(0, envelope("3", type, {}, connectionId));
        // This second event is a marker: once the cursor reads 4, event 3 has been handled as
        // well. Rows that expect 0 requests need that, or they would pass before anything had
        // happened.
        server->sendText(0, envelope("4", "contacts.changed"));
        QTRY_COMPARE_WITH_TIMEOUT(controller.eventCursor(), QStringLiteral("4"), kWait);
        QVERIFY(settle(controller));
        QCOMPARE(server->requestCount("GET", transportPath(kConnection)), negotiations);
        QCOMPARE(server->requestCount("GET", transportPath(kOther)), 0);
    }

    void lanStateReceived_data()
    {
        QTest::addColumn<bool>("editor");
        QTest::addColumn<bool>("paused");
        QTest::addColumn<bool>("taken");
        QTest::newRow("viewer") << false << false << true;
        QTest::newRow("paused viewer") << false << true << false;
        QTest::newRow("editor") << true << false << false;
    }

    // A state from the LAN channel is taken by an unpaused viewer; a paused viewer and an editor
    // leave both their cloud state and the project alone.
    void lanStateReceived()
    {
        QFETCH(bool, editor);
        QFETCH(bool, paused);
        QFETCH(bool, taken);
        QVERIFY(prepare({connection(kConnection, editor ? service->endpointId : kPeer)}, true));
        InterconnectController controller(client, nullptr);
        QVERIFY(online(controller, 1));
        QVERIFY(settle(controller));
        controller.setSyncPaused(paused);
        QSignalSpy remote(&controller, &InterconnectController::remoteProjectChanged);
        QSignalSpy changed(&controller, &InterconnectController::changed);
        const QJsonObject state = stateReply(12, kPeer);
        // The checks follow without a wait, so the controller has to react within the emit itself.
        controller.lanSyncForTest()->emitStateReceivedForTest(state);
        QCOMPARE(remote.size(), taken ? 1 : 0);
        QCOMPARE(controller.cloudState() == state, taken);
        if (taken) {
            QVERIFY(controller.cloudStateKnown());
            QCOMPARE(remote.first().first().toJsonObject(), state);
            QVERIFY(!changed.isEmpty());
        }
    }

    void lanPublicationAcknowledged_data()
    {
        QTest::addColumn<bool>("editor");
        QTest::addColumn<bool>("direct");
        QTest::addColumn<bool>("republishes");
        QTest::addColumn<int>("fetches");
        QTest::newRow("direct channel active") << false << true << true << 0;
        QTest::newRow("viewer over the cloud") << false << false << false << 1;
        QTest::newRow("editor over the cloud") << true << false << false << 0;
    }

    // An acknowledgement has three outcomes: with the direct channel active the project is marked
    // for publishing again, a viewer over the cloud fetches the state once, and an editor over the
    // cloud does nothing.
    void lanPublicationAcknowledged()
    {
        QFETCH(bool, editor);
        QFETCH(bool, direct);
        QFETCH(bool, republishes);
        QFETCH(int, fetches);
        // Epoch 2: this end may edit, but has no unpublished change of its own.
        QVERIFY(prepare({connection(kConnection, editor ? service->endpointId : kPeer, 2)}, true));
        InterconnectController controller(client, nullptr);
        QVERIFY(online(controller, 1));
        QVERIFY(settle(controller));
        QVERIFY(!controller.publishDirty());
        LanSyncController* lan = controller.lanSyncForTest();
        if (direct) {
            lan->setNegotiatedTransportStatusForTest(QStringLiteral("active"));
            lan->setDirectChannelActiveForTest(true);
            QVERIFY(lan->isDirectChannelActive());
        }
        QTimer* publish = controllerTimer(controller, "publishTimer");
        // Stopped first, so that an active timer after the signal can come only from the reaction
        // to it.
        publish->stop();
        server->clearLog();
        lan->emitPublicationAcknowledgedForTest();
        QVERIFY(!controller.publishInFlight());
        QCOMPARE(controller.publishDirty(), republishes);
        QCOMPARE(publish->isActive(), republishes);
        QVERIFY(settle(controller));
        QCOMPARE(server->requestCount("GET", statePath(kConnection)), fetches);
    }

    // A resync request makes the editor publish again although it has no change of its own; epoch
    // 2 provides that unchanged starting point.
    void lanResyncRequested()
    {
        QVERIFY(prepare({connection(kConnection, service->endpointId, 2)}, true));
        InterconnectController controller(client, nullptr);
        QVERIFY(online(controller, 1));
        QVERIFY(settle(controller));
        QVERIFY(!controller.publishDirty());
        QTimer* publish = controllerTimer(controller, "publishTimer");
        publish->stop();
        controller.lanSyncForTest()->emitResyncRequestedForTest();
        QVERIFY(controller.publishDirty());
        // Nothing is in flight yet because a QTimer fires from the event loop, which does not run
        // between the emit and these checks.
        QVERIFY(!controller.publishInFlight());
        QVERIFY(publish->isActive());
    }

    void lanFallbackRequired_data()
    {
        QTest::addColumn<bool>("editor");
        QTest::addColumn<bool>("paused");
        QTest::addColumn<bool>("dirty");
        QTest::addColumn<bool>("timer");
        QTest::newRow("editor") << true << false << true << true;
        QTest::newRow("paused editor") << true << true << true << false;
        QTest::newRow("viewer") << false << false << false << false;
    }

    // On fallback an editor marks its project for publishing and starts the timer. A paused editor
    // keeps the mark but leaves the timer off, and a viewer does neither.
    void lanFallbackRequired()
    {
        QFETCH(bool, editor);
        QFETCH(bool, paused);
        QFETCH(bool, dirty);
        QFETCH(bool, timer);
        QVERIFY(prepare({connection(kConnection, editor ? service->endpointId : kPeer, 2)}, true));
        InterconnectController controller(client, nullptr);
        QVERIFY(online(controller, 1));
        QVERIFY(settle(controller));
        QCOMPARE(controller.isLocalEditor(), editor);
        // Pausing comes before the timer is stopped, so whatever the call does to the timer cannot
        // be mistaken for the reaction to the signal.
        controller.setSyncPaused(paused);
        QTimer* publish = controllerTimer(controller, "publishTimer");
        publish->stop();
        QVERIFY(!controller.publishDirty());
        controller.lanSyncForTest()->emitFallbackRequiredForTest();
        QCOMPARE(controller.publishDirty(), dirty);
        QCOMPARE(publish->isActive(), timer);
    }
};

// A Q_OBJECT class defined in a .cpp file needs its generated .moc included in that same file,
// below the class definition.
ORVANE_TEST_MAIN(TestInterconnectState)
#include "tst_interconnectstate.moc"
