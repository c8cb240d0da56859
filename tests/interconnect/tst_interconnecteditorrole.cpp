// The editing end's publication around its channel and role: the direct LAN path and its cloud
// fallback, new and adopted workspaces, and the editor hand-over.

#include "PublicationFixture.h"
#include "cloud/client/CanonicalUuid.h"
#include "cloud/client/CloudClient.h"
#include "i18n/UiLanguage.h"
#include "lansync/LanSyncController.h"

#include <QDateTime>
#include <QDir>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <stdexcept>

using namespace orvane;
using namespace orvane::test;
using namespace orvane::testing;

// Runs an InterconnectController against a loopback HTTP server and checks which way a publication
// leaves: over the LAN channel, through the fallback post, or as a plain state post. Most cases
// prepare the server's replies, build the controller, bring it online and let it settle before
// they change anything, so the request counts afterwards belong to the step under test. The LAN
// side is forced through ForTest hooks on the controller's LanSyncController. The workspace and
// editor cases rest on the same routes, because over an engaged channel the latest state has to go
// out through the fallback first.
class TestInterconnectEditorRole : public QObject, private PublicationFixture {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { retirePoolThreads(); }

    // Qt Test calls init() and cleanup() around each test function and each data row, so the
    // loopback setup is made anew for every row.
    void init() { loopback.setUp(); }

    void cleanup() { loopback.tearDown(); }

    void directChannelTakesThePublication()
    {
        QVERIFY(prepareWithLanTransport());
        InterconnectController controller(client, nullptr);
        LanSyncController* lan = controller.lanSyncForTest();
        QList<QJsonObject> sent;
        // The tap collects the messages the channel sends, so the test can count them and read
        // their type with no peer at the other end.
        lan->setSendTapForTest([&sent](const QJsonObject& message) { sent.append(message); });
        QVERIFY(online(controller));
        QVERIFY(settle(controller));
        // The transport is forced on only after the controller has settled, and the document
        // source is set after that, so the change below is the first publication and has to choose
        // its route with the channel active.
        lan->setNegotiatedTransportStatusForTest(QStringLiteral("active"));
        lan->setDirectChannelActiveForTest(true);
        controller.setDocumentSource([] { return plainDocument(); });
        controller.onDocumentChanged();
        QTRY_COMPARE_WITH_TIMEOUT(sent.size(), 1, kWait);
        QCOMPARE(sent.first().value("type").toString(), QStringLiteral("snapshot"));
        // Handing the snapshot to the channel does not finish the publication. It still counts as
        // in flight here, and settle() waits for the rest.
        QVERIFY(controller.publishInFlight());
        QVERIFY(settle(controller));
        // One message in the tap and zero on both cloud paths show that the channel replaced the
        // cloud write and did not merely run beside it.
        QCOMPARE(posts(), 0);
        QCOMPARE(server->requestCount("POST", fallbackPath()), 0);
    }

    void pendingCloudRestoreGoesThroughTheFallback()
    {
        QVERIFY(prepareWithLanTransport());
        // The reply carries a state at revision 4. Seeing controller.revision() reach 4 below
        // therefore shows that the fallback's reply was taken over.
        server->route("POST", fallbackPath(),
                      LoopbackReply::json(200, {{"mode", "cloud"}, {"state", stateReply(4, self())}}));
        InterconnectController controller(client, nullptr);
        QVERIFY(online(controller));
        QVERIFY(settle(controller));
        LanSyncController* lan = controller.lanSyncForTest();
        lan->setNegotiatedTransportStatusForTest(QStringLiteral("active"));
        // No document source is set yet, so the request for a fallback cannot be served at once
        // and stays pending. Setting the source below is enough to send it; no onDocumentChanged()
        // is needed.
        controller.lanSyncForTest()->emitFallbackRequiredForTest();
        QVERIFY(controller.cloudRestorePending());
        controller.setDocumentSource([] { return plainDocument(); });
        QTRY_COMPARE_WITH_TIMEOUT(server->requestCount("POST", fallbackPath()), 1, kWait);
        QTRY_COMPARE_WITH_TIMEOUT(controller.revision(), 4, kWait);
        QVERIFY(!controller.cloudRestorePending());
        QCOMPARE(posts(), 0);
        QCOMPARE(controller.statusText(), QStringLiteral("设计和动画已同步。"));
        // The loop keeps the last matching body. Exactly one fallback post was counted above, so
        // this is that post.
        QJsonObject body;
        for (const LoopbackRequest& request : server->requests())
            if (request.method == "POST" && request.path == fallbackPath())
                body = QJsonDocument::fromJson(request.body).object();
        QVERIFY(body.value("document").toObject().contains("project"));
        // The controller's cloud state ends up holding the same document that it sent in the
        // fallback.
        QCOMPARE(controller.cloudState().value("document"), body.value("document"));
    }

    // The channel's end was asked to be restored, but the service dropped the transport before the
    // publication went out, so it went as a plain write. That write carried the whole latest state:
    // nothing is left to restore, and the next channel's first publication goes over the channel instead
    // of through a fallback that would end it at once.
    void plainWriteEndsAPendingCloudRestore()
    {
        QVERIFY(prepare(self(), 1));
        QJsonObject caps = capabilities();
        // The capabilities still announce a LAN transport while the connection's own transport
        // route answers with an empty object. That is how the service drops the transport here,
        // and it leaves the pending restore without a fallback to go through.
        caps.insert("transport", QJsonObject{{"protocol", "lan-sync1"}});
        server->route("GET", interop(QStringLiteral("capabilities/")), LoopbackReply::json(200, caps));
        server->route("GET", interop(QStringLiteral("connections/%1/transport/").arg(kConnection)),
                      LoopbackReply::json(200, {}));
        InterconnectController controller(client, nullptr);
        QVERIFY(online(controller));
        QVERIFY(settle(controller));
        LanSyncController* lan = controller.lanSyncForTest();
        QList<QJsonObject> sent;
        lan->setSendTapForTest([&sent](const QJsonObject& message) { sent.append(message); });
        // As in the case above, the missing document source keeps the restore pending until the
        // source is set two lines further on.
        lan->emitFallbackRequiredForTest();
        QVERIFY(controller.cloudRestorePending());
        controller.setDocumentSource([] { return plainDocument(); });
        QTRY_COMPARE_WITH_TIMEOUT(posts(), 1, kWait);
        QVERIFY(settle(controller));
        QVERIFY(!controller.cloudRestorePending());

        // Only now does the channel become active. A restore still remembered from before would
        // show as a fallback post; one message in the tap and none on the fallback path prove it
        // is gone.
        lan->setNegotiatedTransportStatusForTest(QStringLiteral("active"));
        lan->setDirectChannelActiveForTest(true);
        controller.onDocumentChanged();
        QTRY_COMPARE_WITH_TIMEOUT(sent.size(), 1, kWait);
        QCOMPARE(server->requestCount("POST", fallbackPath()), 0);
    }

    void leaseEndStaysBesideSyncedAfterTheFallback_data()
    {
        // Both rows end in the same fallback post. The flag only selects the hook that ends the
        // channel, and with it the wording expected afterwards.
        QTest::addColumn<bool>("leaseRanOut");
        QTest::newRow("the LAN lease ran out") << true;
        QTest::newRow("the LAN channel was lost otherwise") << false;
    }

    // The editor hands the latest state back to the cloud when the LAN channel ends. After a lease
    // that ran out, its "synced" keeps that reason beside it, as the link line does, until a LAN
    // channel carries data again; without one it is the plain "synced".
    void leaseEndStaysBesideSyncedAfterTheFallback()
    {
        QFETCH(bool, leaseRanOut);
        QVERIFY(prepareWithLanTransport());
        server->route("POST", fallbackPath(),
                      LoopbackReply::json(200, {{"mode", "cloud"}, {"state", stateReply(4, self())}}));
        InterconnectController controller(client, nullptr);
        // With the source set before going online, the first publication is a plain cloud post. It
        // makes the baseline of 1 for posts(); the later publications are numbers 2 and 3, since
        // the fallback goes to another path.
        controller.setDocumentSource([] { return plainDocument(); });
        QVERIFY(online(controller));
        QTRY_COMPARE_WITH_TIMEOUT(posts(), 1, kWait);
        QVERIFY(settle(controller));
        LanSyncController* lan = controller.lanSyncForTest();
        lan->setNegotiatedTransportStatusForTest(QStringLiteral("active"));
        // The spy starts after the first synchronisation, so its first entry is the text caused by
        // ending the channel and not an earlier "synced".
        QSignalSpy status(&controller, &InterconnectController::statusChanged);
        if (leaseRanOut)
            lan->endLeaseForTest();
        else
            lan->emitFallbackRequiredForTest();
        QTRY_COMPARE_WITH_TIMEOUT(controller.revision(), 4, kWait);
        QCOMPARE(server->requestCount("POST", fallbackPath()), 1);
        const QString plain = QStringLiteral("设计和动画已同步。");
        const QString withLeaseEnd = QStringLiteral("设计和动画已同步 · 局域网授权到期");
        QCOMPARE(controller.statusText(), leaseRanOut ? withLeaseEnd : plain);
        // Comparing with the flag checks both directions: the link line has the suffix after a
        // lease that ran out and lacks it after any other loss.
        QCOMPARE(lan->statusText().endsWith(QStringLiteral(" · 局域网授权到期")), leaseRanOut);
        if (!leaseRanOut)
            return;
        // The pause message is already replaced by the synced text at this point, so it can only
        // be read from the recorded signals.
        QCOMPARE(status.first().first().toString(), QStringLiteral("局域网授权到期，同步暂停。"));

        // Later publications, now through the cloud, still say it.
        controller.onDocumentChanged();
        QTRY_COMPARE_WITH_TIMEOUT(posts(), 2, kWait);
        QVERIFY(settle(controller));
        QCOMPARE(controller.statusText(), withLeaseEnd);

        // A channel that carries data again ends it.
        lan->channelCarriedDataForTest();
        // The link line loses the reason as soon as data is carried. The publication's own text is
        // checked only after the next publication, which is why another change follows.
        QVERIFY(!lan->statusText().endsWith(QStringLiteral(" · 局域网授权到期")));
        controller.onDocumentChanged();
        QTRY_COMPARE_WITH_TIMEOUT(posts(), 3, kWait);
        QVERIFY(settle(controller));
        QCOMPARE(controller.statusText(), plain);
    }

    void newWorkspaceStartsAFreshLineage()
    {
        QVERIFY(prepare(self()));
        InterconnectController controller(client, nullptr);
        controller.setDocumentSource([] { return plainDocument(); });
        QVERIFY(online(controller));
        QTRY_COMPARE_WITH_TIMEOUT(posts(), 1, kWait);
        QVERIFY(settle(controller));
        const QString old = controller.workspaceId();
        const quint64 changes = controller.localChangeCount();
        controller.newWorkspace();
        QVERIFY(isCanonicalUuid(controller.workspaceId()));
        QVERIFY(controller.workspaceId() != old);
        // Starting a workspace counts as exactly one local change.
        QCOMPARE(controller.localChangeCount(), changes + 1);
        // The event loop does not run between newWorkspace() and these checks, so they see what
        // the call itself leaves behind: a dirty publication, a changed timeline and no composite
        // fingerprint. The second post follows once the wait below runs the loop.
        QVERIFY(controller.publishDirty());
        QVERIFY(controller.timelineChangedSincePreparation());
        QVERIFY(controller.compositeFingerprint().isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(posts(), 2, kWait);
        QCOMPARE(postedStates().last().value("workspace_id").toString(), controller.workspaceId());
    }

    void newWorkspaceOverAnEngagedChannel_data()
    {
        QTest::addColumn<bool>("published");
        QTest::newRow("nothing published yet") << false;
        QTest::newRow("latest state restored first") << true;
    }

    void newWorkspaceOverAnEngagedChannel()
    {
        QFETCH(bool, published);
        QVERIFY(prepare(self()));
        server->route("POST", fallbackPath(),
                      LoopbackReply::json(200, {{"mode", "cloud"}, {"state", stateReply(3, self())}}));
        InterconnectController controller(client, nullptr);
        // Without a document source the controller has no state that it could restore to the
        // cloud, which is the whole difference between the two rows.
        if (published)
            controller.setDocumentSource([] { return plainDocument(); });
        QVERIFY(online(controller));
        if (published)
            QTRY_COMPARE_WITH_TIMEOUT(posts(), 1, kWait);
        QVERIFY(settle(controller));
        controller.lanSyncForTest()->setNegotiatedTransportStatusForTest(QStringLiteral("active"));
        // The channel takes the editor role from the connection it was given.
        QVERIFY(controller.isLocalEditor());
        const QString old = controller.workspaceId();
        controller.newWorkspace();
        // The refusal is complete when newWorkspace() returns: the old id stays, sync is paused
        // with its reason, and no fallback is posted. Changing the id here would leave the old
        // project unrestored.
        if (!published) {
            QVERIFY(controller.syncPaused());
            QCOMPARE(controller.statusText(), QStringLiteral("换作品前需要恢复旧工程，当前同步已暂停。"));
            QCOMPARE(controller.workspaceId(), old);
            QCOMPARE(server->requestCount("POST", fallbackPath()), 0);
            return;
        }
        // With a published state the change takes a round trip, so both the fallback post and the
        // new id are waited for. Revision 3 is the one in the fallback's reply.
        QTRY_COMPARE_WITH_TIMEOUT(server->requestCount("POST", fallbackPath()), 1, kWait);
        QTRY_VERIFY_WITH_TIMEOUT(controller.workspaceId() != old, kWait);
        QCOMPARE(controller.revision(), 3);
        QVERIFY(!controller.syncPaused());
    }

    void adoptWorkspaceId_data()
    {
        QTest::addColumn<bool>("editor");
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("adopted");
        const QString id = QStringLiteral("41111111-2222-4333-8444-555555555501");
        QTest::newRow("editor") << true << id << true;
        // The same UUID in braces. Only the bare form is adopted, although both name the same
        // value.
        QTest::newRow("braced id") << true << "{" + id + "}" << false;
        QTest::newRow("viewer") << false << id << false;
    }

    void adoptWorkspaceId()
    {
        QFETCH(bool, editor);
        QFETCH(QString, id);
        QFETCH(bool, adopted);
        // Epoch 2: this end edits but has no fresh workspace of its own.
        QVERIFY(prepare(editor ? self() : kPeer, 2));
        InterconnectController controller(client, nullptr);
        QVERIFY(online(controller));
        QVERIFY(settle(controller));
        // Sync is not ready in any row before the call, so the comparison with `adopted` below
        // shows that adoption itself turns it on and that a refused id or a viewer changes
        // nothing.
        QVERIFY(!controller.syncReady());
        const QString old = controller.workspaceId();
        controller.adoptWorkspaceId(id);
        QCOMPARE(controller.workspaceId(), adopted ? id : old);
        QCOMPARE(controller.syncReady(), adopted);
        QCOMPARE(controller.publishDirty(), adopted);
        // No document source is set, so there is no post to wait for. The running publish timer
        // stands for the publication that adoption schedules.
        QCOMPARE(controllerTimer(controller, "publishTimer")->isActive(), adopted);
    }

    void transferEditorHandsTheRoleOver()
    {
        QVERIFY(prepare(self()));
        server->route("POST", editorPath(), LoopbackReply::json(200, {{"epoch", 2}}));
        InterconnectController controller(client, nullptr);
        controller.setDocumentSource([] { return plainDocument(); });
        QVERIFY(online(controller));
        QTRY_COMPARE_WITH_TIMEOUT(posts(), 1, kWait);
        QVERIFY(settle(controller));

        // An unpublished change holds the hand-over back.
        controller.onDocumentChanged();
        QVERIFY(!controller.canTransferEditor());
        // The refused call is not remembered: once the second post is done, the editor path is
        // still untouched and the hand-over has to be asked for again.
        controller.transferEditor();
        QTRY_COMPARE_WITH_TIMEOUT(posts(), 2, kWait);
        QVERIFY(settle(controller));
        QCOMPARE(server->requestCount("POST", editorPath()), 0);

        // The log is cleared so that the counts of 1 below cover only the hand-over and the reload
        // after it.
        server->clearLog();
        // What the service reports once the role has moved: the peer is the editor, at epoch 2.
        server->route("GET", statePath(), LoopbackReply::json(200, stateReply(2, kPeer, 2)));
        controller.transferEditor();
        QVERIFY(!controller.canTransferEditor());
        // A second call while the first is still under way must not send a second command; the
        // count of 1 below checks it.
        controller.transferEditor();
        QVERIFY(settle(controller));
        QCOMPARE(server->requestCount("POST", editorPath()), 1);
        QJsonObject body;
        for (const LoopbackRequest& request : server->requests())
            if (request.path == editorPath())
                body = QJsonDocument::fromJson(request.body).object();
        QCOMPARE(body.value("endpoint_id").toString(), self());
        QVERIFY(isCanonicalUuid(body.value("command_id").toString()));
        // The command names the revision held when it was sent. By now the reload may have set the
        // controller to revision 2 from the route above, and then the command was based on 1;
        // otherwise the held revision is still the same.
        QCOMPARE(body.value("base_revision").toInt(), controller.revision() == 2 ? 1 : controller.revision());
        QCOMPARE(body.value("epoch").toInt(), 1);
        QCOMPARE(body.value("new_editor_endpoint_id").toString(), kPeer);
        // This end no longer edits, so no publication may remain scheduled.
        QVERIFY(!controllerTimer(controller, "publishTimer")->isActive());
        QTRY_COMPARE_WITH_TIMEOUT(server->requestCount("GET", interop(QStringLiteral("connections/"))), 1, kWait);
        // Waits for twice the reload delay, so that a second, delayed reload would have appeared
        // before the counts are compared.
        QTest::qWait(2 * InterconnectController::ChangeReloadDelayMs);
        QVERIFY(settle(controller));
        QCOMPARE(server->requestCount("GET", interop(QStringLiteral("connections/"))), 1);
        QCOMPARE(server->requestCount("GET", statePath()), 1);
    }

    void transferEditorOverAnEngagedChannel()
    {
        QVERIFY(prepare(self()));
        server->route("POST", fallbackPath(),
                      LoopbackReply::json(200, {{"mode", "cloud"}, {"state", stateReply(3, self())}}));
        server->route("POST", editorPath(), LoopbackReply::json(200, {}));
        InterconnectController controller(client, nullptr);
        controller.setDocumentSource([] { return plainDocument(); });
        QVERIFY(online(controller));
        QTRY_COMPARE_WITH_TIMEOUT(posts(), 1, kWait);
        QVERIFY(settle(controller));
        controller.lanSyncForTest()->setNegotiatedTransportStatusForTest(QStringLiteral("active"));
        server->clearLog();
        // No change is waiting, so the hand-over may start at once, but the channel is engaged and
        // the state has to reach the cloud before the command.
        controller.transferEditor();
        QTRY_COMPARE_WITH_TIMEOUT(server->requestCount("POST", editorPath()), 1, kWait);
        QCOMPARE(server->requestCount("POST", fallbackPath()), 1);
        QJsonObject fallback;
        QJsonObject body;
        for (const LoopbackRequest& request : server->requests()) {
            if (request.path == editorPath())
                body = QJsonDocument::fromJson(request.body).object();
            else if (request.path == fallbackPath())
                fallback = QJsonDocument::fromJson(request.body).object();
        }
        // The fallback carries the document that was last published.
        QCOMPARE(fallback.value("document"), controller.lastPublishedState().value("document"));
        // Base revision 3 comes from the fallback's reply, while the command would otherwise name
        // an older one. So the command was built after that reply had been applied.
        QCOMPARE(body.value("base_revision").toInt(), 3);
    }

    void transferEditorWithoutPublishedStateAsksForASync()
    {
        // A failed preparation leaves nothing to publish until the next change, and nothing was
        // ever published on this connection.
        QVERIFY(prepare(self()));
        QTemporaryDir folder;
        InterconnectController controller(client, nullptr);
        controller.setProjectFolder(folder.path());
        controller.setDocumentSource(documentWithMissingClip);
        QVERIFY(online(controller));
        // Waiting for this text makes sure that the preparation has really failed before the
        // hand-over is tried.
        QTRY_VERIFY_WITH_TIMEOUT(controller.statusText().startsWith(QStringLiteral("素材无法读取")), kWait);
        QVERIFY(settle(controller));
        // canTransferEditor() does not cover this case. It is true here, and transferEditor()
        // itself finds that there is no state to restore and stops with the message below.
        QVERIFY(controller.canTransferEditor());
        controller.lanSyncForTest()->setNegotiatedTransportStatusForTest(QStringLiteral("active"));
        server->clearLog();
        controller.transferEditor();
        QCOMPARE(controller.statusText(), QStringLiteral("需要先同步最新工程。"));
        QVERIFY(settle(controller));
        // The log was cleared just before the call, so an empty one means that neither a fallback
        // nor an editor command went out.
        QVERIFY(server->requests().isEmpty());
    }
};

ORVANE_TEST_MAIN(TestInterconnectEditorRole)
#include "tst_interconnecteditorrole.moc"
