// The end of a co-edit whose other side went away (it quit, signed out or was killed), and which
// connections a copy takes up by itself once a co-edit has ended.
#include "InterconnectService.h"
#include "cloud/client/CloudClient.h"
#include "interconnect/InterconnectController.h"
#include "lansync/LanSyncController.h"

#include <QSignalSpy>
#include <QTest>

using namespace orvane;
using namespace orvane::test;
using namespace orvane::testing;

namespace {

const QString kOtherSideLeft = QStringLiteral("对方已离开，作品同步已停止。");

// The endpoint list as the service gives it: the peer with its presence, or not listed at all.
QJsonObject endpointsWithPeer(const QJsonValue& online)
{
    if (online.isUndefined())
        return results({});
    return results({QJsonObject{{"id", kPeer}, {"online", online}}});
}

} // namespace

class TestCoEditOtherSide : public QObject {
    Q_OBJECT
    LoopbackInterconnect loopback;
    std::unique_ptr<LoopbackHttpServer>& server = loopback.server;
    std::shared_ptr<CloudClient>& client = loopback.client;
    std::unique_ptr<InterconnectService>& service = loopback.service;

    QString connectionRoute(const QString& id, const QString& rest) const
    {
        return interop(QStringLiteral("connections/%1/%2").arg(id, rest));
    }

    QJsonObject peerConnection(const QString& id, const QString& status = QStringLiteral("active")) const
    {
        QJsonObject entry = connectionEntry(id, status, service->endpointId, kPeer);
        entry.insert("editor_endpoint_id", service->endpointId);
        return entry;
    }

    void listConnections(const QJsonArray& connections)
    {
        server->route("GET", interop(QStringLiteral("connections/")), LoopbackReply::json(200, results(connections)));
    }

    // A controller online with the given connections listed, the first active one selected.
    std::unique_ptr<InterconnectController> onlineController(const QJsonArray& connections)
    {
        if (!signIn(*client, *server))
            return nullptr;
        service->routeAll();
        listConnections(connections);
        for (const QJsonValue& value : connections)
            server->route(
                "GET", connectionRoute(value.toObject().value("id").toString(), "state/"),
                LoopbackReply::json(200, {{"revision", 0}, {"epoch", 1}, {"editor_endpoint_id", service->endpointId}}));
        auto controller = std::make_unique<InterconnectController>(client, nullptr);
        if (!service->bringOnlineAndSettle(*controller, connections.size()) || !settle(*controller))
            return nullptr;
        return controller;
    }

    // Reloads the lists and waits for the answers and what they started.
    static bool reload(InterconnectController& controller)
    {
        controller.refresh();
        return settle(controller);
    }

private Q_SLOTS:
    void initTestCase() { retirePoolThreads(); }

    void init() { loopback.setUp(); }

    void cleanup() { loopback.tearDown(); }

    void theOtherSideGoes_data()
    {
        QTest::addColumn<QJsonValue>("listed");     // the peer's "online" in the first list; undefined: not listed
        QTest::addColumn<QJsonValue>("listedNext"); // in the next list; undefined: no next list
        QTest::addColumn<bool>("channelClosedAsGoingAway");
        QTest::addColumn<bool>("gone");
        const QJsonValue none(QJsonValue::Undefined);
        QTest::newRow("listed offline past the bound") << QJsonValue(false) << none << false << true;
        QTest::newRow("offline, then online again") << QJsonValue(false) << QJsonValue(true) << false << false;
        QTest::newRow("listed online") << QJsonValue(true) << none << false << false;
        QTest::newRow("not listed") << none << none << false << false;
        QTest::newRow("the direct channel's peer left") << QJsonValue(true) << none << true << true;
    }

    // The remaining side tells the user, lets go of the connection (no sync lock, no transport polls)
    // and does not take it up again although the service still lists it as active.
    void theOtherSideGoes()
    {
        QFETCH(QJsonValue, listed);
        QFETCH(QJsonValue, listedNext);
        QFETCH(bool, channelClosedAsGoingAway);
        QFETCH(bool, gone);
        auto controller = onlineController({peerConnection(kConnection)});
        QVERIFY(controller);
        QCOMPARE(controller->selectedConnectionId(), kConnection);
        QVERIFY(controller->isLocalEditor());
        QTimer* bound = controllerTimer(*controller, "otherSideGoneTimer");
        QVERIFY(bound);

        server->route("GET", interop(QStringLiteral("endpoints/")),
                      LoopbackReply::json(200, endpointsWithPeer(listed)));
        QVERIFY(reload(*controller));
        QCOMPARE(bound->isActive(), listed == QJsonValue(false));
        if (!listedNext.isUndefined()) {
            server->route("GET", interop(QStringLiteral("endpoints/")),
                          LoopbackReply::json(200, endpointsWithPeer(listedNext)));
            QVERIFY(reload(*controller));
            QCOMPARE(bound->isActive(), listedNext == QJsonValue(false));
        }
        QSignalSpy statuses(controller.get(), &InterconnectController::statusChanged);
        if (channelClosedAsGoingAway)
            Q_EMIT controller->lanSyncForTest()->peerLeft();
        else if (bound->isActive())
            fireTimer(*controller, "otherSideGoneTimer");

        QCOMPARE(controller->selectedConnectionId().isEmpty(), gone);
        QCOMPARE(controller->lanSync()->connectionId().isEmpty(), gone);
        QCOMPARE(controller->statusText() == kOtherSideLeft, gone);
        QCOMPARE(statuses.size(), gone ? 1 : 0);
        QVERIFY(!bound->isActive());
        // The service still lists the connection as active: it stays let go until someone asks for it.
        QVERIFY(reload(*controller));
        QCOMPARE(controller->selectedConnectionId().isEmpty(), gone);
        QVERIFY(!controller->isLocalEditor() || !gone);
    }

    void aConnectionIsTakenUpOnlyWhenAsked_data()
    {
        QTest::addColumn<QString>("otherAtTheEnd"); // the other connection's status when the co-edit ends
        QTest::addColumn<bool>("takenUp");
        QTest::newRow("a leftover active connection") << QStringLiteral("active") << false;
        QTest::newRow("an invitation the other side then accepts") << QStringLiteral("pending") << true;
    }

    // After the user ended the co-edit, the next lists still show another connection of the account:
    // one that was active all along is a leftover nobody asked for; one the other side has just
    // accepted is taken up.
    void aConnectionIsTakenUpOnlyWhenAsked()
    {
        QFETCH(QString, otherAtTheEnd);
        QFETCH(bool, takenUp);
        auto controller = onlineController({peerConnection(kConnection), peerConnection(kOther, otherAtTheEnd)});
        QVERIFY(controller);
        QCOMPARE(controller->selectedConnectionId(), kConnection);

        QJsonObject ended = peerConnection(kConnection, QStringLiteral("closed"));
        listConnections({ended, peerConnection(kOther, otherAtTheEnd)});
        server->route("DELETE", connectionRoute(kConnection, QString()), LoopbackReply::raw(204, {}));
        controller->disconnectConnection(kConnection);
        QVERIFY(settle(*controller));
        // The reload for the change waits a moment for more changes to fold into it.
        QTest::qWait(2 * InterconnectController::ChangeReloadDelayMs);
        QVERIFY(settle(*controller));
        QVERIFY(controller->selectedConnectionId().isEmpty());

        listConnections({ended, peerConnection(kOther)});
        QVERIFY(reload(*controller));
        QCOMPARE(controller->selectedConnectionId(), takenUp ? kOther : QString());
        QCOMPARE(controller->lanSync()->connectionId(), takenUp ? kOther : QString());
    }
};

ORVANE_TEST_MAIN(TestCoEditOtherSide)
#include "tst_coeditotherside.moc"
