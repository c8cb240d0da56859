// The connect flow of the contacts panel: reusing live connections, inviting with the scopes the
// peer offers, the sync direction check, connecting by endpoint id, and unseen activity marks.
#include "ContactsDockFixture.h"

#include <QDateTime>
#include <QSignalSpy>
#include <QTest>

using namespace orvane;
using namespace orvane::test;
using namespace orvane::testing;

namespace {

const QJsonObject kThreeScopes{{"message", true}, {"file", true}, {"sync", true}};

QJsonObject peerEndpoint(const QString& client = "orvane-qt", const QJsonObject& capabilities = kThreeScopes,
                         bool connectable = true)
{
    QJsonObject endpoint = endpointOf(kPeer, client, "Loft", true, capabilities);
    endpoint.insert("connectable", connectable);
    return endpoint;
}

// A friend whose only other device is the peer (this copy is listed too and never counts).
QJsonObject annaWith(const QJsonObject& endpoint)
{
    return personOf(11, "Anna", {endpointOf(kOwnEndpoint, "orvane-qt", "This"), endpoint});
}

QJsonObject connection(const QString& status, bool fromPeer, const QJsonValue& expiresInSeconds = QJsonValue::Undefined)
{
    QJsonObject entry =
        connectionEntry(kConnection, status, fromPeer ? kPeer : kOwnEndpoint, fromPeer ? kOwnEndpoint : kPeer);
    if (!expiresInSeconds.isUndefined())
        entry.insert("expires_at",
                     QDateTime::currentDateTimeUtc().addSecs(expiresInSeconds.toInteger()).toString(Qt::ISODateWithMs));
    return entry;
}

} // namespace

class TestContactsDockConnect : public QObject {
    Q_OBJECT
    ContactsDockFixture f;

    QString invitations() const { return interop("invitations/"); }

    // The panel with Anna's row current, the interconnect online with these connections.
    bool prepare(const QJsonObject& endpoint, const QJsonArray& connections = {})
    {
        f.setList(contactsRecord({annaWith(endpoint)}));
        if (!f.bringOnline({endpointOf(kOwnEndpoint, "orvane-qt", "This"), endpoint}, connections))
            return false;
        f.server().clearLog();
        if (!f.makeDock())
            return false;
        f.tree()->setCurrentItem(ContactsDockFixture::row(f.tree(), 11));
        return f.dock->selectedEndpoint().value("id").toString() == kPeer;
    }

    QJsonObject sentInvitation()
    {
        if (!QTest::qWaitFor([&] { return f.server().requestCount("POST", invitations()) == 1; }, kWait))
            return {};
        return f.server().requests(invitations()).first().json();
    }

private Q_SLOTS:
    void initTestCase() { ContactsLoopback::preparePool(); }
    void init() { QVERIFY(f.setUp()); }
    void cleanup() { f.tearDown(); }

    void reuseOrInvite_data()
    {
        QTest::addColumn<QJsonObject>("entry");
        QTest::addColumn<bool>("reused");
        QTest::newRow("pending from the peer, no expiry") << connection("pending", true) << true;
        QTest::newRow("pending to the peer, a minute left") << connection("pending", false, 60) << true;
        QTest::newRow("pending, expired a second ago") << connection("pending", true, -1) << false;
        QTest::newRow("active from this copy") << connection("active", false) << true;
        QTest::newRow("active from the peer") << connection("active", true) << true;
        QTest::newRow("closed") << connection("closed", true) << false;
        QJsonObject stranger = connection("active", true);
        stranger.insert("source_endpoint_id", kStranger);
        QTest::newRow("active with another endpoint") << stranger << false;
    }

    void reuseOrInvite()
    {
        QFETCH(QJsonObject, entry);
        QFETCH(bool, reused);
        QVERIFY(prepare(peerEndpoint(), {entry}));
        f.dock->markConnectionActivity(kConnection);
        QSignalSpy open(f.dock, &CloudContactsDock::openConversation);
        f.dock->connectSelected(1, "remote");
        QCOMPARE(open.size(), 1);
        QCOMPARE(open.first().at(0).toString(), kPeer);
        QCOMPARE(open.first().at(1).toInt(), 1);
        if (reused) {
            QCOMPARE(f.interconnect().selectedConnectionId(), kConnection);
            QCOMPARE(f.dock->attentionCount(), 0);
            QTest::qWait(50);
            QCOMPARE(f.server().requestCount("POST", invitations()), 0);
        } else {
            const QJsonObject body = sentInvitation();
            QCOMPARE(body.value("target_endpoint_id").toString(), kPeer);
            QCOMPARE(body.value("editing_mode").toString(), QStringLiteral("remote"));
            QCOMPARE(body.value("scopes").toArray(), (QJsonArray{"message", "file", "sync"}));
            QCOMPARE(f.dock->attentionCount(), 1);
        }
    }

    void scopesFromCapabilities_data()
    {
        QTest::addColumn<QString>("client");
        QTest::addColumn<QJsonObject>("capabilities");
        QTest::addColumn<QJsonArray>("scopes");
        const QJsonObject messageAndControl{{"message", true}, {"control", true}};
        QTest::newRow("desktop: no control") << "orvane-qt" << messageAndControl << QJsonArray{"message"};
        QTest::newRow("phone: control") << "tesmiro" << messageAndControl << QJsonArray{"message", "control"};
        QTest::newRow("all, in order")
            << "tesmiro" << QJsonObject{{"control", true}, {"sync", true}, {"file", true}, {"message", true}}
            << QJsonArray{"message", "file", "sync", "control"};
        QTest::newRow("false is no scope")
            << "orvane-qt" << QJsonObject{{"message", false}, {"file", true}} << QJsonArray{"file"};
        QTest::newRow("none") << "orvane-qt" << QJsonObject{} << QJsonArray{};
    }

    void scopesFromCapabilities()
    {
        QFETCH(QString, client);
        QFETCH(QJsonObject, capabilities);
        QFETCH(QJsonArray, scopes);
        QVERIFY(prepare(peerEndpoint(client, capabilities)));
        QSignalSpy open(f.dock, &CloudContactsDock::openConversation);
        f.dock->connectSelected(2, "remote");
        if (scopes.isEmpty()) {
            QCOMPARE(open.size(), 0);
            QCOMPARE(f.notice()->text(), QStringLiteral("对方的软件尚不支持互通。"));
            QTest::qWait(50);
            QCOMPARE(f.server().requestCount("POST", invitations()), 0);
            return;
        }
        QCOMPARE(sentInvitation().value("scopes").toArray(), scopes);
        QCOMPARE(open.size(), 1);
        QCOMPARE(open.first().at(1).toInt(), 2);
    }

    void syncDirection_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("selected");
        QTest::newRow("work sync, this copy to edit") << 0 << "remote" << false;
        QTest::newRow("work sync, the peer to edit") << 0 << "assist" << true;
        QTest::newRow("connection page") << 1 << "remote" << true;
    }

    void syncDirection()
    {
        QFETCH(int, tab);
        QFETCH(QString, mode);
        QFETCH(bool, selected);
        QJsonObject entry = connection("active", false); // edited by the peer
        entry.insert("editor_endpoint_id", kPeer);
        QVERIFY(prepare(peerEndpoint(), {entry}));
        QSignalSpy open(f.dock, &CloudContactsDock::openConversation);
        f.dock->connectSelected(tab, mode);
        QCOMPARE(open.size(), selected ? 1 : 0);
        if (selected) {
            QCOMPARE(f.interconnect().selectedConnectionId(), kConnection);
        } else {
            QCOMPARE(f.notice()->text(), QStringLiteral("同步方向已确定，请先断开连接再选择协助方向。"));
            setUiLanguage(true);
            QCOMPARE(f.notice()->text(),
                     QStringLiteral("This connection has an editing direction. Disconnect before changing it."));
        }
        QTest::qWait(50);
        QCOMPARE(f.server().requestCount("POST", invitations()), 0);
    }

    void nothingHappensWithoutAConnectableEndpoint()
    {
        QVERIFY(prepare(peerEndpoint("orvane-qt", kThreeScopes, false)));
        QSignalSpy open(f.dock, &CloudContactsDock::openConversation);
        f.dock->connectSelected(1, "remote");
        // A friend row with more than one other device has no selected endpoint.
        f.tree()->setCurrentItem(ContactsDockFixture::group(f.tree(), "group:friends"));
        f.dock->connectSelected(1, "remote");
        QTest::qWait(50);
        QCOMPARE(open.size(), 0);
        QCOMPARE(f.server().requestCount("POST", invitations()), 0);
    }

    void offlineServiceConnectsNothing()
    {
        f.setList(contactsRecord({annaWith(peerEndpoint())}));
        QVERIFY(f.makeDock());
        f.tree()->setCurrentItem(ContactsDockFixture::row(f.tree(), 11, kPeer));
        QSignalSpy open(f.dock, &CloudContactsDock::openConversation);
        f.dock->connectSelected(1, "remote");
        QCOMPARE(open.size(), 0);
    }

    // A device listed only under a member is found in the members tab.
    void connectToEndpointSearchesBothTrees()
    {
        const QJsonObject device = endpointOf(kStranger, "orvane-qt", "Bench", true, kThreeScopes);
        QJsonObject worker = personOf(101, "Ann", {device});
        worker.insert("manager_id", 0);
        {
            QMutexLocker locker(&f.base.service->mutex);
            f.base.service->memberPages = {LoopbackReply::json(200, memberPage({worker}, false, {}, 1))};
        }
        f.setList(contactsRecord({annaWith(peerEndpoint())}));
        QVERIFY(f.bringOnline({endpointOf(kOwnEndpoint, "orvane-qt", "This")}));
        QVERIFY(f.makeDock());
        f.tabs()->setCurrentIndex(3);
        QTRY_VERIFY_WITH_TIMEOUT(ContactsDockFixture::row(f.membersTree(), 101, kStranger), kWait);
        f.tabs()->setCurrentIndex(0);
        f.server().clearLog();

        QSignalSpy open(f.dock, &CloudContactsDock::openConversation);
        f.dock->connectToEndpoint(kStranger, 2, "assist");
        QCOMPARE(f.tabs()->currentIndex(), 3);
        QCOMPARE(f.dock->selectedEndpoint().value("id").toString(), kStranger);
        QCOMPARE(sentInvitation().value("editing_mode").toString(), QStringLiteral("assist"));
        QCOMPARE(open.size(), 1);
        QCOMPARE(open.first().at(1).toInt(), 2);

        f.dock->connectToEndpoint(kPeer, 1, "remote");
        QCOMPARE(f.tabs()->currentIndex(), 0);
        QCOMPARE(f.tree()->currentItem(), ContactsDockFixture::row(f.tree(), 11, kPeer));

        f.dock->connectToEndpoint(kOther, 1, "remote");
        QCOMPARE(f.notice()->text(), QStringLiteral("设备列表已变化，请刷新后重新选择。"));
    }

    void activityMarks()
    {
        QVERIFY(prepare(peerEndpoint()));
        QSignalSpy badge(f.dock, &CloudContactsDock::notificationCountChanged);
        Q_EMIT f.interconnect().messageReceived(kConnection, {{"endpoint_id", kOwnEndpoint}, {"text", "hi"}});
        QCOMPARE(f.dock->attentionCount(), 0); // the echo of a message this copy sent
        Q_EMIT f.interconnect().messageReceived(kConnection, {{"endpoint_id", kPeer}, {"text", "hi"}});
        QCOMPARE(f.dock->attentionCount(), 1);
        Q_EMIT f.interconnect().fileOffered(kOther, {{"command_id", kCommand}});
        Q_EMIT f.interconnect().invitationReceived({{"id", kStranger}});
        Q_EMIT f.interconnect().invitationReceived({{"status", "pending"}});
        QCOMPARE(f.dock->attentionCount(), 3);
        QCOMPARE(badge.last().at(0).toLongLong(), 3);
    }
};

ORVANE_TEST_MAIN(TestContactsDockConnect)
#include "tst_contactsdockconnect.moc"
