// The receiving end of live sync: which peer states are loaded, bursts, backups of unsaved work
// and what happens while one is written, failed loads, leaving the connection and an apply that finds this end editing.
#include "AssetStore.h"
#include "HeldBackupWriter.h"
#include "InterconnectService.h"
#include "cloud/client/CloudClient.h"
#include "i18n/UiLanguage.h"
#include "i18n/UiText.h"
#include "interconnect/InterconnectController.h"
#include "interconnect/InterconnectWorkspaceController.h"
#include "lansync/LanSyncController.h"
#include "session/ProjectSession.h"
#include "storage/ProjectDocumentJson.h"
#include "support/DocumentBuilders.h"
#include "support/SceneOfferRecorder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <memory>

using namespace orvane;
using namespace orvane::test;
using namespace orvane::testing;

namespace {

// The two workspaces differ only in their last digit. The pair exists to show that revisions are
// ordered within one workspace and not across them: a state of the other workspace is taken even
// when its revision is lower than the one applied.
const QString kWorkspace = QStringLiteral("41111111-2222-4333-8444-555555555501");
const QString kOtherWorkspace = QStringLiteral("41111111-2222-4333-8444-555555555502");
// A media file of the peer's project as the asset store keeps it.
const QString kAsset = QStringLiteral("11111111-2222-4333-8444-555555555501");
const QString kAssetVersion = QStringLiteral("11111111-2222-4333-8444-555555555502");
// The server's replies and request counts are keyed by this path without a query. The references
// add "?version=" and the version id to it, so changing it here changes the route and the offered
// URL together.
const QString kAssetPath = QStringLiteral("/api/v1/assets/%1/files/original/").arg(kAsset);

// The point count is the fingerprint of a state. Its project is one line of `lamps` lamps, so a
// test that passes 5, 7 or 9 can tell from pointCount() which state is shown. There is no
// transport id or stream number, so a second state at the same revision does not load. The
// reference list is empty, so loading it needs no download.
QJsonObject peerState(int revision, const QString& workspace, const QString& editor, int epoch, std::uint64_t lamps = 3)
{
    return {{"revision", revision},
            {"epoch", epoch},
            {"workspace_id", workspace},
            {"editor_endpoint_id", editor},
            {"document",
             QJsonObject{{"project", projectDocumentToJson(documentWithLines({numberedLine(1, lamps)}), false)}}},
            {"references", QJsonArray{}}};
}

// Gives the state's project `clips` video clips, each named by a reference to the one stored media
// asset, said to hold `size` bytes with `digest`.
void addClips(QJsonObject& state, int clips, const QString& digest, qint64 size)
{
    // The project is built anew and put in place of the one already in the state, so a lamp count
    // given to peerState() is lost and the point count is 3 again.
    ProjectDocument document = documentWithLines({numberedLine(1, 3)});
    QJsonArray references;
    for (int i = 0; i < clips; ++i) {
        // The index is padded with zeros to twelve digits to keep the shape of an id: clip 7
        // becomes 21111111-2222-4333-8444-000000000007. The same id names the clip, its file and
        // its reference, which ties the three together.
        const QString id = QStringLiteral("21111111-2222-4333-8444-%1").arg(i, 12, 10, QLatin1Char('0'));
        document.mutableAnimationAuthoring().assets.push_back(
            videoClip(id.toStdString(), QString("media/" + id + ".mp4").toStdString()));
        // `digest` and `size` are only what the state claims. They need not match what the server
        // sends for kAssetPath, which lets a test offer a file whose bytes turn out to be
        // different.
        references.append(QJsonObject{{"asset_id", kAsset},
                                      {"version_id", kAssetVersion},
                                      {"component", "material"},
                                      {"authoring_asset_id", id},
                                      {"original_url", QString(kAssetPath + "?version=" + kAssetVersion)},
                                      {"sha256", digest},
                                      {"byte_size", size}});
    }
    state.insert("document", QJsonObject{{"project", projectDocumentToJson(document, false)}});
    state.insert("references", references);
}

// Tests compare the whole status line with this text, so it has to follow the program's wording to
// the letter. The English variant is not written here; it is this text passed through
// translateUiText().
QString synced(int revision, bool editing)
{
    return QStringLiteral("已同步到软件：版本 %1。%2")
        .arg(revision)
        .arg(editing ? QStringLiteral("我负责编辑。") : QStringLiteral("对方负责编辑。"));
}

} // namespace

// Peer states enter a workspace in two ways: through the controller's LAN hook, as live sync
// delivers them, or by a direct call of receive(). Tests declare the controller and the session
// before the workspace that holds pointers to them, so the workspace is destroyed first. Keep that
// order in new tests.
class TestInterconnectWorkspace : public QObject {
    Q_OBJECT
    LoopbackInterconnect loopback;
    // These three are aliases of the smart pointers themselves and not of what they point to, so
    // they follow whatever setUp() puts into `loopback` for the next test.
    std::unique_ptr<LoopbackHttpServer>& server = loopback.server;
    std::shared_ptr<CloudClient>& client = loopback.client;
    std::unique_ptr<InterconnectService>& service = loopback.service;

    static QString statePath() { return interop(QStringLiteral("connections/%1/state/").arg(kConnection)); }

    // The editor and the epoch given here are what a received state is measured against. With
    // kPeer at epoch 3, a state that names another editor or epoch 4 is turned away.
    QJsonObject connection(const QString& editor, int epoch) const
    {
        QJsonObject entry = connectionEntry(kConnection, "active", service->endpointId, kPeer);
        entry.insert("editor_endpoint_id", editor);
        entry.insert("epoch", epoch);
        return entry;
    }

    // A controller online on one connection that `editor` edits at `epoch`.
    bool online(InterconnectController& controller, const QString& editor, int epoch, bool uploader = false)
    {
        // The tests whose states refer to media files sign in as an uploader; the others use the
        // plain sign-in.
        if (!(uploader ? signInUploader(*server, *client) : signIn(*client, *server)))
            return false;
        service->routeAll();
        // Both answers are in place before the controller goes online. The list holds the one
        // connection, and revision 0 is a state that is never loaded, so coming online leaves the
        // workspace with nothing to apply until a test offers something.
        server->route("GET", interop(QStringLiteral("connections/")),
                      LoopbackReply::json(200, results({connection(editor, epoch)})));
        server->route("GET", statePath(),
                      LoopbackReply::json(200, {{"revision", 0}, {"epoch", epoch}, {"editor_endpoint_id", editor}}));
        return service->bringOnlineAndSettle(controller, 1) && settle(controller);
    }

    static QString draftsFolder(const InterconnectWorkspaceController& workspace)
    {
        return workspace.workFolder() + QStringLiteral("/local-drafts");
    }

    // A file where the backup folder belongs: no backup can be made.
    static bool blockBackups(const InterconnectWorkspaceController& workspace)
    {
        // The work folder has to exist first, because opening a file does not create its parent.
        // Call this before any backup is made: once the drafts path is a folder, the file cannot
        // be opened there and the result is false.
        return QDir().mkpath(workspace.workFolder()) && writeFileAt(draftsFolder(workspace));
    }

    static QStringList drafts(const InterconnectWorkspaceController& workspace)
    {
        // A folder that does not exist gives an empty list, so "no backup" reads as size 0. The
        // names come sorted by name and not by time; a test that needs the order of writing takes
        // it from HeldBackupWriter::paths().
        return QDir(draftsFolder(workspace)).entryList(QDir::Files);
    }

    // A second active connection, edited by kStranger at epoch 1 and holding no state yet, listed
    // beside the first.
    bool listSecondConnection(InterconnectController& controller)
    {
        // The first connection is listed again with kPeer at epoch 3, so callers must have gone
        // online with exactly these values. Otherwise the reload would also change the connection
        // they are on.
        QJsonObject other = connectionEntry(kOther, "active", service->endpointId, kStranger);
        other.insert("editor_endpoint_id", kStranger);
        server->route("GET", interop(QStringLiteral("connections/")),
                      LoopbackReply::json(200, results({connection(kPeer, 3), other})));
        server->route("GET", interop(QStringLiteral("connections/%1/state/").arg(kOther)),
                      LoopbackReply::json(200, {{"revision", 0}, {"epoch", 1}, {"editor_endpoint_id", kStranger}}));
        // The reload is answered later, so the wait runs the event loop until both entries are
        // there. On a timeout the result is false and the caller's QVERIFY reports it.
        controller.refresh();
        return QTest::qWaitFor([&] { return controller.connections().size() == 2; }, kWait);
    }

    // Offers `state` as the LAN channel would and waits until the load it may start is over.
    static void offer(InterconnectController& controller, InterconnectWorkspaceController& workspace,
                      const QJsonObject& state)
    {
        // A load that is going to start does so inside the emit, so the wait below cannot pass
        // before it has begun; for a state that is turned away it passes at once. A timeout leaves
        // only this helper, so the caller still has to check the outcome itself. Do not use it
        // while a backup or scene build is held, since the load could not end.
        controller.lanSyncForTest()->emitStateReceivedForTest(state);
        QTRY_VERIFY_WITH_TIMEOUT(!workspace.isLoading(), kWait);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // This has to come before the first init(), which deletes the interconnect folder below
        // the cache location. Test mode moves that location away from the user's real cache.
        QStandardPaths::setTestModeEnabled(true);
        retirePoolThreads();
    }

    void init()
    {
        // init() runs before every data row too, so a backup left by one row cannot be counted in
        // the next one.
        QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + "/interconnect").removeRecursively();
        loopback.setUp();
    }

    void cleanup()
    {
        loopback.tearDown();
        // The language is set for the whole program. It is reset here and not at the end of the
        // test that switches it, because a failed check returns from that test early while
        // cleanup() still runs.
        setUiLanguage(false);
    }

    void workFolderIsUnderTheCache()
    {
        // With no controller, client or session there is nothing to sync, yet the path is known.
        // init() has removed the parent folder, so the last check shows that building a workspace
        // does not create its folder.
        InterconnectWorkspaceController workspace(nullptr, nullptr, nullptr, nullptr);
        QCOMPARE(workspace.workFolder(),
                 QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + "/interconnect/main");
        QVERIFY(!QDir(workspace.workFolder()).exists());
    }

    // Rows without applyFirst start from a state that loads as it stands and spoil one thing in
    // it. Rows with applyFirst have the base state applied already, so their verdict turns on
    // order: first the workspace, then the revision, then the transport, then the stream number.
    void receiveChecks_data()
    {
        QTest::addColumn<bool>("applyFirst"); // workspace W at revision 5, transport "t1", stream 3
        QTest::addColumn<QJsonObject>("changes");
        QTest::addColumn<QStringList>("removed");
        QTest::addColumn<bool>("paused");
        QTest::addColumn<bool>("loaded");
        const QJsonObject none;
        QTest::newRow("fresh state") << false << none << QStringList{} << false << true;
        QTest::newRow("revision 0") << false << QJsonObject{{"revision", 0}} << QStringList{} << false << false;
        QTest::newRow("no revision") << false << none << QStringList{"revision"} << false << false;
        QTest::newRow("empty workspace") << false << QJsonObject{{"workspace_id", ""}} << QStringList{} << false
                                         << false;
        QTest::newRow("other epoch") << false << QJsonObject{{"epoch", 4}} << QStringList{} << false << false;
        QTest::newRow("other editor") << false << QJsonObject{{"editor_endpoint_id", kStranger}} << QStringList{}
                                      << false << false;
        QTest::newRow("paused") << false << none << QStringList{} << true << false;
        QTest::newRow("lower revision") << true << QJsonObject{{"revision", 4}} << QStringList{} << false << false;
        // Revision 5 is already applied, and without a transport id the state cannot show that it
        // comes from a new transport, so its stream number does not help it.
        QTest::newRow("same revision, no transport") << true << none << QStringList{"transport_id"} << false << false;
        QTest::newRow("same revision and transport, same stream") << true << none << QStringList{} << false << false;
        QTest::newRow("same revision and transport, lower stream")
            << true << QJsonObject{{"stream_seq", 2}} << QStringList{} << false << false;
        // While the revision stands still, the stream number orders the states of one transport.
        // After 5/t1/3 is applied, 5/t1/2 and 5/t1/3 are old and 5/t1/4 is new.
        QTest::newRow("same revision and transport, higher stream")
            << true << QJsonObject{{"stream_seq", 4}} << QStringList{} << false << true;
        // Stream numbers are not compared across transports: t2 arrives with the same number 3 and
        // is still loaded.
        QTest::newRow("same revision, other transport")
            << true << QJsonObject{{"transport_id", "t2"}} << QStringList{} << false << true;
        QTest::newRow("higher revision") << true << QJsonObject{{"revision", 6}} << QStringList{} << false << true;
        // After revision 5 of the first workspace, revision 1 of the other one is loaded, and the
        // status line then names version 1.
        QTest::newRow("other workspace, lower revision")
            << true << QJsonObject{{"workspace_id", kOtherWorkspace}, {"revision", 1}} << QStringList{} << false
            << true;
    }

    void receiveChecks()
    {
        QFETCH(bool, applyFirst);
        QFETCH(QJsonObject, changes);
        QFETCH(QStringList, removed);
        QFETCH(bool, paused);
        QFETCH(bool, loaded);
        InterconnectController controller(client, nullptr);
        QVERIFY(online(controller, kPeer, 3));
        ProjectSession session;
        InterconnectWorkspaceController workspace(&controller, client, &session, nullptr);
        // The connection was selected before the workspace existed, so the workspace has to take
        // it over on construction and not wait for the next change.
        QCOMPARE(workspace.connectionId(), kConnection);

        // This base state matches the connection that online() set up: kPeer edits at epoch 3. The
        // transport and stream number give the rows with applyFirst something to be compared with.
        QJsonObject state = peerState(5, kWorkspace, kPeer, 3);
        state.insert("transport_id", "t1");
        state.insert("stream_seq", 3);
        if (applyFirst) {
            offer(controller, workspace, state);
            QCOMPARE(workspace.appliedRevision(), 5);
        }
        // The changes go over the base state first and the removals follow, so a key named in both
        // would end up missing.
        for (auto it = changes.constBegin(); it != changes.constEnd(); ++it)
            state.insert(it.key(), it.value());
        for (const QString& key : removed)
            state.remove(key);
        controller.setSyncPaused(paused);
        // The spy is attached after the first apply and the pause, so it counts only what the one
        // receive() below reports.
        QSignalSpy status(&workspace, &InterconnectWorkspaceController::statusChanged);
        workspace.receive(state);
        // The decision falls inside receive(), so it can be read at once, before the event loop
        // runs. A state that is turned away is turned away in silence: no status line follows.
        QCOMPARE(workspace.isLoading(), loaded);
        QTRY_VERIFY_WITH_TIMEOUT(!workspace.isLoading(), kWait);
        QCOMPARE(status.size(), loaded ? 1 : 0);
        if (loaded)
            QCOMPARE(status.first().first().toString(), synced(state.value("revision").toInt(), false));
    }

    // A viewer whose LAN lease ran out loads the editor's state from the cloud: its "synced" keeps the
    // lease's end beside it, as the link line does, until a LAN channel carries data again.
    void leaseEndStaysBesideSyncedOnTheViewer()
    {
        InterconnectController controller(client, nullptr);
        QVERIFY(online(controller, kPeer, 3));
        ProjectSession session;
        InterconnectWorkspaceController workspace(&controller, client, &session, nullptr);
        QSignalSpy status(&workspace, &InterconnectWorkspaceController::statusChanged);
        LanSyncController* lan = controller.lanSyncForTest();
        lan->endLeaseForTest();
        offer(controller, workspace, peerState(1, kWorkspace, kPeer, 3));
        QCOMPARE(workspace.appliedRevision(), 1);
        QCOMPARE(status.last().first().toString(), synced(1, false) + QStringLiteral(" · 局域网授权到期"));

        lan->channelCarriedDataForTest();
        // The revision has to rise here. A second state at revision 1 without a transport id would
        // count as old, and no new status line would appear.
        offer(controller, workspace, peerState(2, kWorkspace, kPeer, 3));
        QCOMPARE(workspace.appliedRevision(), 2);
        QCOMPARE(status.last().first().toString(), synced(2, false));
    }

    void burstLoadsOnlyTheNewest()
    {
        InterconnectController controller(client, nullptr);
        QVERIFY(online(controller, kPeer, 3));
        ProjectSession session;
        InterconnectWorkspaceController workspace(&controller, client, &session, nullptr);
        QSignalSpy status(&workspace, &InterconnectWorkspaceController::statusChanged);
        QSignalSpy ready(&workspace, &InterconnectWorkspaceController::workspaceReady);
        LanSyncController* lan = controller.lanSyncForTest();
        lan->emitStateReceivedForTest(peerState(1, kWorkspace, kPeer, 3));
        // The load has begun inside the emit. No event loop runs before the next three emits, so
        // all of them arrive while this first load is still open.
        QVERIFY(workspace.isLoading());
        lan->emitStateReceivedForTest(peerState(2, kWorkspace, kPeer, 3));
        lan->emitStateReceivedForTest(peerState(3, kWorkspace, kPeer, 3));
        // Five lamps in place of three, so the point count below proves that the project of
        // revision 4 is the one shown and not merely its number.
        lan->emitStateReceivedForTest(peerState(4, kWorkspace, kPeer, 3, 5));
        QTRY_COMPARE_WITH_TIMEOUT(workspace.appliedRevision(), 4, kWait);
        QTRY_VERIFY_WITH_TIMEOUT(!workspace.isLoading(), kWait);
        // One status line for four states: the overtaken load of revision 1 and the skipped
        // revisions 2 and 3 report nothing. workspaceReady comes once for the same reason.
        QCOMPARE(status.size(), 1);
        QCOMPARE(status.first().first().toString(), synced(4, false));
        QCOMPARE(session.document().pointCount(), 5u);
        QCOMPARE(ready.size(), 1);
    }

    void unsavedWorkIsBackedUpOnce_data()
    {
        QTest::addColumn<bool>("dirty");
        QTest::newRow("unsaved work") << true;
        QTest::newRow("clean project") << false;
    }

    void unsavedWorkIsBackedUpOnce()
    {
        QFETCH(bool, dirty);
        InterconnectController controller(client, nullptr);
        QVERIFY(online(controller, kPeer, 3));
        ProjectSession session;
        QString error;
        // The 2 by 2 grid has 4 points, so it cannot be mistaken for the peer's project with 3.
        // The clean row leaves the session untouched, with 0 points.
        if (dirty)
            QVERIFY2(session.replaceWithGrid(2, 2, 10, 1, &error), qPrintable(error));
        QCOMPARE(session.isDirty(), dirty);
        InterconnectWorkspaceController workspace(&controller, client, &session, nullptr);
        QSignalSpy ready(&workspace, &InterconnectWorkspaceController::workspaceReady);

        offer(controller, workspace, peerState(1, kWorkspace, kPeer, 3));
        QCOMPARE(workspace.appliedRevision(), 1);
        QVERIFY(session.isShowingPeerProject());
        QCOMPARE(session.document().pointCount(), 3u);
        const QStringList first = drafts(workspace);
        QCOMPARE(first.size(), dirty ? 1 : 0);
        // Only the dirty row has a draft to look at; first() on an empty list is not allowed. The
        // name is 40 characters long in all, and the last four are ".vqx".
        if (dirty) {
            QVERIFY(first.first().endsWith(".vqx"));
            QCOMPARE(first.first().size(), 36 + 4);
        }
        // The session now shows the peer's project, so revision 2 replaces no local work: the list
        // of drafts stays the same, and workspaceReady is not emitted again.
        offer(controller, workspace, peerState(2, kWorkspace, kPeer, 3, 4));
        QCOMPARE(workspace.appliedRevision(), 2);
        QCOMPARE(drafts(workspace), first);
        QCOMPARE(ready.size(), 1);

        // Leaving the connection brings the local project back.
        server->route("GET", interop(QStringLiteral("connections/")), LoopbackReply::json(200, results({})));
        controller.refresh();
        QTRY_VERIFY_WITH_TIMEOUT(!session.isShowingPeerProject(), kWait);
        // What comes back is the project from before the first apply: the 4 points of the grid, or
        // the empty project with 0 points. The applied revision returns to 0, so nothing of this
        // connection's count carries over to the next one.
        QCOMPARE(session.document().pointCount(), dirty ? 4u : 0u);
        QVERIFY(workspace.connectionId().isEmpty());
        QCOMPARE(workspace.appliedRevision(), 0);
    }

    void selectingAnotherConnectionRestoresTheLocalProject()
    {
        InterconnectController controller(client, nullptr);
        QVERIFY(online(controller, kPeer, 3));
        ProjectSession session;
        QString error;
        QVERIFY2(session.replaceWithGrid(2, 2, 10, 1, &error), qPrintable(error));
        InterconnectWorkspaceController workspace(&controller, client, &session, nullptr);
        offer(controller, workspace, peerState(1, kWorkspace, kPeer, 3));
        QVERIFY(session.isShowingPeerProject());

        // Here the old connection stays listed and active; only the selection moves away from it.
        // The local project has to come back all the same.
        QVERIFY(listSecondConnection(controller));
        controller.selectConnection(kOther);
        QTRY_VERIFY_WITH_TIMEOUT(!session.isShowingPeerProject(), kWait);
        QCOMPARE(session.document().pointCount(), 4u);
        QCOMPARE(workspace.connectionId(), kOther);
        // The newly selected connection holds revision 0, so there is no project to load and the
        // restored grid stays on screen.
        QCOMPARE(workspace.appliedRevision(), 0);
    }

    void localProjectComesBackWithItsScene_data()
    {
        QTest::addColumn<bool>("adoptedMeanwhile"); // the other connection's project arrives during the build
        QTest::newRow("connection left") << false;
        QTest::newRow("another peer's project meanwhile") << true;
    }

    // Leaving a connection brings the local project back with the view's scene of it built on the
    // pool; the peer's project stays shown until then. A peer's project adopted meanwhile wins:
    // the local project stays kept aside under it.
    void localProjectComesBackWithItsScene()
    {
        QFETCH(bool, adoptedMeanwhile);
        SceneOfferRecorder view;  // outlives the session and the workspace that call it
        SceneOfferRecorder other; // the view's hook from the leaving on, not held
        InterconnectController controller(client, nullptr);
        QVERIFY(online(controller, kPeer, 3));
        ProjectSession session;
        QString error;
        QVERIFY2(session.replaceWithGrid(2, 2, 10, 1, &error), qPrintable(error));
        InterconnectWorkspaceController workspace(&controller, client, &session, nullptr);
        workspace.setSceneOffer(view.offer(session));
        // The point counts keep the three projects apart: 4 for the local grid, 7 for this peer
        // and 9 for the peer on the second connection.
        offer(controller, workspace, peerState(1, kWorkspace, kPeer, 3, 7));
        QVERIFY(session.isShowingPeerProject());
        // The first load has already offered and withdrawn a scene. Its events are cleared so that
        // the list compared at the end holds only those of the local project's return.
        view.events.clear();
        view.hold();

        QVERIFY(listSecondConnection(controller));
        // The first load's build has set this flag. Without the reset the wait below would pass at
        // once, before the build for the local project had started.
        view.started->store(false);
        controller.selectConnection(kOther);
        QTRY_VERIFY_WITH_TIMEOUT(view.started->load(), kWait);
        // Running the event loop for a moment gives a swap that came too early the chance to
        // happen, so the two checks below can catch it.
        QTest::qWait(50);
        QVERIFY(session.isShowingPeerProject()); // the build is held: nothing swapped yet
        QCOMPARE(session.document().pointCount(), 7u);

        if (adoptedMeanwhile) {
            // The first recorder is still held, so a load that built its scene through it could
            // not end and offer() would run into its timeout. A second recorder lets this load
            // through.
            workspace.setSceneOffer(other.offer(session));
            offer(controller, workspace, peerState(1, kOtherWorkspace, kStranger, 1, 9));
            QCOMPARE(session.document().pointCount(), 9u);
        }
        // The local project's scene may now be finished. In the row with a second peer it comes
        // too late, as that peer's project is already shown.
        view.release->store(true);
        QTRY_VERIFY_WITH_TIMEOUT(view.ended->load(), kWait);
        QTest::qWait(50); // the built scene reaches the GUI thread
        if (adoptedMeanwhile) {
            QVERIFY(session.isShowingPeerProject());
            QCOMPARE(session.document().pointCount(), 9u);
            // The grid with 4 points is still kept aside, so leaving the second connection can
            // bring it back later. The late scene is dropped without an offer, because it does not
            // belong to the project on screen.
            QVERIFY(session.stashedDocument());
            QCOMPARE(session.stashedDocument()->pointCount(), 4u);
            QVERIFY(!view.events.contains("offer"));
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(!session.isShowingPeerProject(), kWait);
        QCOMPARE(session.document().pointCount(), 4u);
        // The order is the rule: the scene has to be on offer when documentChanged fires, so that
        // the view can take it up, and it is withdrawn afterwards so that a later change does not
        // meet it.
        QCOMPARE(view.events, (QStringList{"offer", "documentChanged", "withdraw"}));
        QVERIFY(view.offered->builtOn && view.offered->builtOn != QThread::currentThread());
        QCOMPARE(view.offered->graphs, session.document().graphs);
    }

    void failedBackupKeepsTheLocalProject()
    {
        InterconnectController controller(client, nullptr);
        QVERIFY(online(controller, kPeer, 3));
        ProjectSession session;
        QString error;
        QVERIFY(session.replaceWithGrid(2, 2, 10, 1, &error));
        InterconnectWorkspaceController workspace(&controller, client, &session, nullptr);
        // The obstacle has to be there before the state arrives, because the backup is part of the
        // load that the offer starts.
        QVERIFY(blockBackups(workspace));
        QSignalSpy status(&workspace, &InterconnectWorkspaceController::statusChanged);
        QSignalSpy ready(&workspace, &InterconnectWorkspaceController::workspaceReady);
        offer(controller, workspace, peerState(1, kWorkspace, kPeer, 3));
        QCOMPARE(status.size(), 1);
        QCOMPARE(status.first().first().toString(), QStringLiteral("本地作品备份失败，未替换当前作品。"));
        QVERIFY(!session.isShowingPeerProject());
        QCOMPARE(session.document().pointCount(), 4u);
        // The revision stays at 0: a state whose project was never put in place does not count as
        // applied.
        QCOMPARE(workspace.appliedRevision(), 0);
        QCOMPARE(ready.size(), 0);
    }

    void backupIsWrittenOffTheGuiThread_data()
    {
        QTest::addColumn<QString>("during"); // what happens while the first backup is held
        QTest::addColumn<QString>("failure");
        QTest::addColumn<int>("backups");
        QTest::addColumn<bool>("shown");
        QTest::newRow("plain") << QString() << QString() << 1 << true;
        // The edit makes the first backup out of date, so a second one is written before the swap.
        // This is the only row that expects two.
        QTest::newRow("local edit") << QStringLiteral("edit") << QString() << 2 << true;
        QTest::newRow("pause") << QStringLiteral("pause") << QString() << 1 << false;
        QTest::newRow("backup fails") << QString() << QStringLiteral("磁盘已满。") << 1 << false;
    }

    // The backup of unsaved work is written on the pool while the GUI thread runs on, and the
    // peer's project replaces the local one only once a backup holds exactly what it replaces.
    void backupIsWrittenOffTheGuiThread()
    {
        QFETCH(QString, during);
        QFETCH(QString, failure);
        QFETCH(int, backups);
        QFETCH(bool, shown);
        HeldBackupWriter held(kWait);
        held.failWith(failure);
        InterconnectController controller(client, nullptr);
        QVERIFY(online(controller, kPeer, 3));
        ProjectSession session;
        QString error;
        QVERIFY(session.replaceWithGrid(2, 2, 10, 1, &error));
        // A copy taken before any edit: the first backup has to hold exactly this. `local` further
        // down is taken after the edit and is what the last backup has to hold.
        const ProjectDocument unsaved = session.document();
        InterconnectWorkspaceController workspace(&controller, client, &session, nullptr);
        workspace.setBackupWriterForTest(held.writer());
        QSignalSpy status(&workspace, &InterconnectWorkspaceController::statusChanged);
        QSignalSpy ready(&workspace, &InterconnectWorkspaceController::workspaceReady);

        // The state is emitted directly and not through offer(), which would wait for the load to
        // end; the load cannot end while its backup is held.
        controller.lanSyncForTest()->emitStateReceivedForTest(peerState(1, kWorkspace, kPeer, 3));
        QTRY_COMPARE_WITH_TIMEOUT(held.started(), 1, kWait);
        QVERIFY(workspace.isLoading());
        QVERIFY(!session.isShowingPeerProject());
        // The 3 by 3 grid has 9 points and replaces the grid the held backup was started from.
        if (during == QLatin1String("edit"))
            QVERIFY(session.replaceWithGrid(3, 3, 10, 1, &error));
        if (during == QLatin1String("pause"))
            controller.setSyncPaused(true);
        const ProjectDocument local = session.document();
        // As many writes are let go as the row expects. The count of started writes is compared
        // below, so a missing or additional backup shows up there.
        held.release(backups);
        QTRY_VERIFY_WITH_TIMEOUT(!workspace.isLoading(), kWait);

        QCOMPARE(held.started(), backups);
        const QList<QThread*> threads = held.threads();
        QCOMPARE(threads.size(), backups);
        // A null entry fails as well, so a write without a recorded thread does not pass for one
        // made off the GUI thread.
        for (QThread* thread : threads)
            QVERIFY(thread && thread != QThread::currentThread());
        QCOMPARE(session.isShowingPeerProject(), shown);
        QCOMPARE(workspace.appliedRevision(), shown ? 1 : 0);
        QCOMPARE(ready.size(), shown ? 1 : 0);
        if (shown) {
            QCOMPARE(status.size(), 1);
            QCOMPARE(status.first().first().toString(), synced(1, false));
            QCOMPARE(session.document().pointCount(), 3u);
        } else {
            // A load dropped by the pause says nothing, while a failed backup puts the writer's
            // own reason on the status line. In both rows the local project stays in place.
            QCOMPARE(status.size(), failure.isEmpty() ? 0 : 1);
            if (!failure.isEmpty())
                QCOMPARE(status.first().first().toString(), failure);
            QCOMPARE(session.document().graphs, local.graphs);
        }
        // The rest reads the written backups back, so the failing row ends here.
        if (!failure.isEmpty())
            return;
        const QStringList paths = held.paths();
        QCOMPARE(drafts(workspace).size(), backups);
        const ProjectLoadResult first = ProjectFileFrontEnd().loadProjectFile(paths.first());
        QVERIFY2(first.document, qPrintable(first.error));
        // The backups are loaded and compared as JSON, which covers the project's whole written
        // content and not only its points. In the edit row the first file holds the 2 by 2 grid
        // and the last one the 3 by 3 grid; in the other rows both names are the same file.
        QCOMPARE(projectDocumentToJson(*first.document, false), projectDocumentToJson(unsaved, false));
        const ProjectLoadResult last = ProjectFileFrontEnd().loadProjectFile(paths.last());
        QVERIFY2(last.document, qPrintable(last.error));
        QCOMPARE(projectDocumentToJson(*last.document, false), projectDocumentToJson(local, false));
    }

    void backupOutlivingItsWorkspace_data()
    {
        QTest::addColumn<bool>("destroyed"); // else the connection is left
        QTest::newRow("workspace destroyed") << true;
        QTest::newRow("connection left") << false;
    }

    // A backup still being written when its workspace goes away or leaves the connection ends
    // without a swap and without touching what is gone.
    void backupOutlivingItsWorkspace()
    {
        QFETCH(bool, destroyed);
        HeldBackupWriter held(kWait);
        InterconnectController controller(client, nullptr);
        QVERIFY(online(controller, kPeer, 3));
        ProjectSession session;
        QString error;
        QVERIFY(session.replaceWithGrid(2, 2, 10, 1, &error));
        const ProjectDocument local = session.document();
        // The workspace is held by pointer so that one row can destroy it in the middle of a
        // backup, while the session and the controller live on.
        auto workspace = std::make_unique<InterconnectWorkspaceController>(&controller, client, &session, nullptr);
        workspace->setBackupWriterForTest(held.writer());
        QSignalSpy status(workspace.get(), &InterconnectWorkspaceController::statusChanged);
        QSignalSpy changes(&session, &ProjectSession::documentChanged);

        controller.lanSyncForTest()->emitStateReceivedForTest(peerState(1, kWorkspace, kPeer, 3));
        QTRY_COMPARE_WITH_TIMEOUT(held.started(), 1, kWait);
        if (destroyed) {
            // The workspace waits for its backup as it goes, so the backup is let go first: held, it
            // would keep the destructor until the hold's limit. Its write is under way as the workspace goes.
            held.release(1);
            workspace.reset();
        } else {
            server->route("GET", interop(QStringLiteral("connections/")), LoopbackReply::json(200, results({})));
            controller.refresh();
            // The backup may only be let go once the workspace has left the connection. Let go
            // sooner, it could end while the connection still stands, and the swap would be in
            // order.
            QTRY_VERIFY_WITH_TIMEOUT(workspace->connectionId().isEmpty(), kWait);
            held.release(1);
        }
        // First the pool finishes its work, then whatever it posted to this thread is delivered. A
        // late callback would therefore run now, before the checks, and not after the test has
        // ended.
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::sendPostedEvents();
        if (workspace)
            QTRY_VERIFY_WITH_TIMEOUT(!workspace->isLoading(), kWait);

        // The write itself did take place in both rows. The checks below then show that nothing
        // followed from it: no status line, no change of the document and no peer project.
        QCOMPARE(held.paths().size(), 1);
        QVERIFY(status.isEmpty());
        QVERIFY(changes.isEmpty());
        QVERIFY(!session.isShowingPeerProject());
        QCOMPARE(session.document().graphs, local.graphs);
    }

    void sceneIsBuiltWithTheLoad_data()
    {
        QTest::addColumn<QString>("during"); // what happens while the state loads
        QTest::newRow("nothing") << QString();
        QTest::newRow("pause") << QStringLiteral("pause");
        QTest::newRow("backup fails") << QStringLiteral("backup");
    }

    // The view's scene of a received project is built on the load's thread from the blocks the
    // session then shows, offered just before the swap and withdrawn after it; a load that is
    // dropped or refused offers nothing and leaves the local project as it was.
    void sceneIsBuiltWithTheLoad()
    {
        QFETCH(QString, during);
        SceneOfferRecorder view; // outlives the session and the workspace that call it
        InterconnectController controller(client, nullptr);
        QVERIFY(online(controller, kPeer, 3));
        ProjectSession session;
        QString error;
        QVERIFY(session.replaceWithGrid(2, 2, 10, 1, &error));
        InterconnectWorkspaceController workspace(&controller, client, &session, nullptr);
        workspace.setSceneOffer(view.offer(session));
        // The "backup" row makes the folder unusable before the state arrives; the "pause" row
        // acts only after the load has started.
        if (during == QLatin1String("backup"))
            QVERIFY(blockBackups(workspace));
        controller.lanSyncForTest()->emitStateReceivedForTest(peerState(1, kWorkspace, kPeer, 3, 7));
        QVERIFY(workspace.isLoading());
        if (during == QLatin1String("pause"))
            controller.setSyncPaused(true);
        QTRY_VERIFY_WITH_TIMEOUT(!workspace.isLoading(), kWait);

        // Both failures have the same outcome. Even if a scene was built on the way, the view
        // hears nothing of it, and the grid with its 4 points stays.
        if (!during.isEmpty()) {
            QVERIFY(view.events.isEmpty());
            QVERIFY(!session.isShowingPeerProject());
            QCOMPARE(session.document().pointCount(), 4u);
            return;
        }
        QCOMPARE(view.events, (QStringList{"offer", "documentChanged", "withdraw"}));
        QVERIFY(view.offered);
        QVERIFY(view.offered->builtOn && view.offered->builtOn != QThread::currentThread());
        // The scene has to be built from the very graphs the session shows after the swap, and not
        // from a project that merely looks alike.
        QCOMPARE(view.offered->graphs, session.document().graphs);
        QCOMPARE(session.document().pointCount(), 7u);
    }

    void failedLoadShowsItsReason()
    {
        InterconnectController controller(client, nullptr);
        QVERIFY(online(controller, kPeer, 3));
        ProjectSession session;
        InterconnectWorkspaceController workspace(&controller, client, &session, nullptr);
        QSignalSpy status(&workspace, &InterconnectWorkspaceController::statusChanged);
        QJsonObject state = peerState(1, kWorkspace, kPeer, 3);
        // A schema version that is a text makes the project unreadable. The reason's wording
        // belongs to the project loader, so the check below only asks that there is one.
        state.insert("document", QJsonObject{{"project", QJsonObject{{"schemaVersion", "x"}}}});
        offer(controller, workspace, state);
        QCOMPARE(status.size(), 1);
        QVERIFY(!status.first().first().toString().isEmpty());
        QVERIFY(!session.isShowingPeerProject());
        QCOMPARE(workspace.appliedRevision(), 0);
    }

    void refusedStateIsNotLoadedAgain_data()
    {
        QTest::addColumn<QString>("refusal");
        QTest::newRow("unreadable project") << QStringLiteral("unreadable");
        QTest::newRow("65 media assets") << QStringLiteral("65 assets");
        QTest::newRow("media of other bytes") << QStringLiteral("other bytes"); // refused once downloaded
        // Sizes the download itself never takes: refused here, with that reason, before any transfer.
        QTest::newRow("an empty file") << QStringLiteral("empty");
        QTest::newRow("a file over 2 GiB") << QStringLiteral("over 2 GiB");
    }

    // Route polls, list reloads and heartbeats tell the workspace that something may have changed;
    // a state its load refused is not loaded (downloaded, hashed) again for them, a new revision is.
    void refusedStateIsNotLoadedAgain()
    {
        QFETCH(QString, refusal);
        InterconnectController controller(client, nullptr);
        QVERIFY(online(controller, kPeer, 3, true));
        ProjectSession session;
        InterconnectWorkspaceController workspace(&controller, client, &session, nullptr);
        QSignalSpy status(&workspace, &InterconnectWorkspaceController::statusChanged);
        // These are 11 bytes, the size that the "other bytes" row claims. The size therefore
        // agrees, and only the digest of 64 letters "a" gives the file away after the download.
        server->route("GET", kAssetPath, LoopbackReply::raw(200, "other bytes", "application/octet-stream"));

        QJsonObject state = peerState(1, kWorkspace, kPeer, 3);
        // 0 and one byte above the largest allowed download are the two sizes refused before any
        // transfer. The value 11 marks the rows that are refused for another reason, which is why
        // the check below tests for it.
        const qint64 size = refusal == QLatin1String("empty")        ? 0
                            : refusal == QLatin1String("over 2 GiB") ? CloudClient::LargestDownloadBytes + 1
                                                                     : 11;
        if (refusal == QLatin1String("unreadable"))
            state.insert("document", QJsonObject{{"project", QJsonObject{{"schemaVersion", "x"}}}});
        else
            addClips(state, refusal == QLatin1String("65 assets") ? 65 : 1, QString(64, QLatin1Char('a')), size);
        offer(controller, workspace, state);
        QCOMPARE(status.size(), 1);
        // A refusal is final: the line must not promise another attempt, and the retry timer must
        // not be running. The timer is looked up by its object name, so renaming it breaks this
        // lookup.
        QVERIFY(!status.first().first().toString().endsWith(QStringLiteral("稍后自动重试。")));
        QVERIFY(!workspace.findChild<QTimer*>(QStringLiteral("loadRetryTimer"))->isActive());
        if (size != 11)
            QCOMPARE(status.first().first().toString(), QStringLiteral("文件为空或超过 2 GiB，未接收文件。"));
        const int downloads = server->requestCount("GET", kAssetPath);
        // Only the row with wrong bytes gets as far as a transfer. An unreadable project, 65
        // assets or a size out of range are all refused with no request for the file.
        QCOMPARE(downloads, refusal == QLatin1String("other bytes") ? 1 : 0);

        for (int poll = 0; poll < 9; ++poll) {
            // This signal is what polls and list reloads end in. A load would begin inside the
            // emit, as it does for an offered state, so isLoading() can be read straight after it.
            Q_EMIT controller.changed();
            QVERIFY(!workspace.isLoading());
        }
        QCOMPARE(status.size(), 1);
        QCOMPARE(server->requestCount("GET", kAssetPath), downloads);
        QVERIFY(!session.isShowingPeerProject());

        // The next revision is a new state: it is loaded, and refused, once.
        state.insert("revision", 2);
        offer(controller, workspace, state);
        Q_EMIT controller.changed();
        QVERIFY(!workspace.isLoading());
        QCOMPARE(status.size(), 2);
        // A new revision costs one more attempt and no more: two downloads in all for the row with
        // wrong bytes, and still none for the others.
        QCOMPARE(server->requestCount("GET", kAssetPath), 2 * downloads);
    }

    void passingFailureIsLoadedAgain_data()
    {
        QTest::addColumn<LoopbackReply>("failure");
        QTest::addColumn<QString>("reason"); // the status line's reason, when the program words it
        QTest::addColumn<bool>("english");
        QTest::newRow("503") << LoopbackReply::json(503, {{"detail", "busy"}}) << QString() << false;
        QTest::newRow("500") << LoopbackReply::json(500, {}) << QString() << false;
        QTest::newRow("502") << LoopbackReply::raw(502, "bad gateway") << QString() << false;
        QTest::newRow("429") << LoopbackReply::json(429, {{"detail", "slow down"}}) << QString() << false;
        QTest::newRow("408") << LoopbackReply::json(408, {}) << QString() << false;
        QTest::newRow("connection dropped") << LoopbackReply::dropped() << QString() << false;
        // The head says 200, then the connection closes half-way through the body.
        LoopbackReply cut =
            LoopbackReply::raw(200, QByteArrayLiteral("the clip's own bytes"), "application/octet-stream");
        // Eight of the 20 bytes are sent, which is "the clip". The status has already said 200 by
        // then, so the failure shows only in the transfer itself.
        cut.sendBytes = 8;
        QTest::newRow("cut mid-body") << cut << QStringLiteral("下载在传送中断开，文件未保存。") << false;
        // The download's reason is a source text: it is shown in English with the rest.
        QTest::newRow("cut mid-body, in English")
            << cut << QStringLiteral("The download broke off during the transfer. The file was not saved.") << true;
    }

    // A download that failed on the way (the network, a busy service) says nothing about the
    // state: it is loaded again after 1 s, then 2 s, and shown once the download goes through,
    // while reloads of the lists meanwhile wait for the back-off.
    void passingFailureIsLoadedAgain()
    {
        QFETCH(LoopbackReply, failure);
        QFETCH(QString, reason);
        QFETCH(bool, english);
        setUiLanguage(english);
        // Each text starts with the space that separates it from the reason before it, because the
        // two are joined as they stand.
        const QString retrying = english ? QStringLiteral(" Retrying shortly.") : QStringLiteral(" 稍后自动重试。");
        InterconnectController controller(client, nullptr);
        QVERIFY(online(controller, kPeer, 3, true));
        ProjectSession session;
        InterconnectWorkspaceController workspace(&controller, client, &session, nullptr);
        QSignalSpy status(&workspace, &InterconnectWorkspaceController::statusChanged);
        const QByteArray clip = QByteArrayLiteral("the clip's own bytes");
        // The handler keeps its own share of the flag. The server outlives this function until
        // cleanup(), so a plain local captured by reference could be gone when a request arrives.
        // The flag is atomic in case requests are answered on another thread.
        auto failing = std::make_shared<std::atomic_bool>(true);
        server->handle("GET", kAssetPath, [failing, failure, clip](const LoopbackRequest&) {
            return failing->load() ? failure : LoopbackReply::raw(200, clip, "application/octet-stream");
        });
        QJsonObject state = peerState(1, kWorkspace, kPeer, 3);
        // Digest and size are those of the good bytes, so the state itself is right from the
        // start. The same state, offered once, can be shown as soon as the transfer succeeds.
        addClips(state, 1, QString::fromLatin1(QCryptographicHash::hash(clip, QCryptographicHash::Sha256).toHex()),
                 clip.size());
        offer(controller, workspace, state);
        QCOMPARE(status.size(), 1);
        QVERIFY(status.first().first().toString().endsWith(retrying));
        if (!reason.isEmpty())
            QCOMPARE(status.first().first().toString(), reason + retrying);
        QVERIFY(!session.isShowingPeerProject());
        auto* retry = workspace.findChild<QTimer*>(QStringLiteral("loadRetryTimer"));
        QVERIFY(retry);
        QVERIFY(retry->isActive());
        QList<int> delays{retry->interval()};

        const int downloads = server->requestCount("GET", kAssetPath);
        // The reloads must not get round the back-off: no load starts and the request count stays
        // where it was. Only the retry timer may try again.
        for (int poll = 0; poll < 5; ++poll)
            Q_EMIT controller.changed();
        QVERIFY(!workspace.isLoading());
        QCOMPARE(server->requestCount("GET", kAssetPath), downloads);

        // Still failing on the first retry, which backs off further.
        retry->stop();
        QVERIFY(QMetaObject::invokeMethod(retry, "timeout", Qt::DirectConnection));
        QTRY_COMPARE_WITH_TIMEOUT(status.size(), 2, kWait);
        QTRY_VERIFY_WITH_TIMEOUT(!workspace.isLoading(), kWait);
        QVERIFY(retry->isActive());
        delays.append(retry->interval());
        // The delay doubles from the first failure to the second, from 1000 ms to 2000 ms. The
        // intervals are read from the timer, so the test does not depend on measured time.
        QCOMPARE(delays, (QList<int>{1000, 2000}));

        failing->store(false);
        retry->stop();
        QVERIFY(QMetaObject::invokeMethod(retry, "timeout", Qt::DirectConnection));
        QTRY_VERIFY_WITH_TIMEOUT(session.isShowingPeerProject(), kWait);
        QCOMPARE(workspace.appliedRevision(), 1);
        // Once the download goes through, the usual line replaces the reason, and the timer stands
        // still: nothing is left to retry.
        QCOMPARE(status.last().first().toString(), translateUiText(synced(1, false), english));
        QVERIFY(!retry->isActive());
    }

    void applyFindingThisEndEditingKeepsTheProject()
    {
        // Epoch 2: this end edits but has no ready workspace, so the shared state is still taken.
        InterconnectController controller(client, nullptr);
        QVERIFY(online(controller, service->endpointId, 2));
        QVERIFY(controller.isLocalEditor());
        QVERIFY(!controller.syncReady());
        ProjectSession session;
        InterconnectWorkspaceController workspace(&controller, client, &session, nullptr);
        QSignalSpy status(&workspace, &InterconnectWorkspaceController::statusChanged);
        // The state names this very end as its editor, at the connection's epoch, so it passes the
        // checks on both.
        workspace.receive(peerState(3, kWorkspace, service->endpointId, 2));
        QTRY_VERIFY_WITH_TIMEOUT(!workspace.isLoading(), kWait);
        QCOMPARE(status.size(), 1);
        QCOMPARE(status.first().first().toString(), synced(3, true));
        // The project becomes this end's own and is not shown as a peer's. Its 3 points are in the
        // session, its workspace id goes to the controller, and this makes the controller ready to
        // sync.
        QVERIFY(!session.isShowingPeerProject());
        QCOMPARE(session.document().pointCount(), 3u);
        QCOMPARE(controller.workspaceId(), kWorkspace);
        QVERIFY(controller.syncReady());
        QVERIFY(controller.publishDirty());

        // Now ready to edit: no received state replaces the project.
        workspace.receive(peerState(4, kOtherWorkspace, service->endpointId, 2));
        QVERIFY(!workspace.isLoading());
    }

    void pauseDropsARunningLoad()
    {
        InterconnectController controller(client, nullptr);
        QVERIFY(online(controller, kPeer, 3));
        ProjectSession session;
        InterconnectWorkspaceController workspace(&controller, client, &session, nullptr);
        QSignalSpy status(&workspace, &InterconnectWorkspaceController::statusChanged);
        controller.lanSyncForTest()->emitStateReceivedForTest(peerState(1, kWorkspace, kPeer, 3));
        QVERIFY(workspace.isLoading());
        controller.setSyncPaused(true);
        // The dropped load still has to come to its end, so the flag is waited for and not
        // expected at once. It then ends without a status line and without a swap.
        QTRY_VERIFY_WITH_TIMEOUT(!workspace.isLoading(), kWait);
        QVERIFY(status.isEmpty());
        QVERIFY(!session.isShowingPeerProject());

        // Resuming offers the latest state again.
        controller.setSyncPaused(false);
        // Nothing is emitted again here, and the server still answers with revision 0. The project
        // loaded now is therefore the one received before the pause, which must not be lost with
        // its dropped load.
        QTRY_COMPARE_WITH_TIMEOUT(workspace.appliedRevision(), 1, kWait);
    }

    void signingOutDuringADownloadAppliesNothing()
    {
        InterconnectController controller(client, nullptr);
        QVERIFY(online(controller, kPeer, 3, true));
        ProjectSession session;
        InterconnectWorkspaceController workspace(&controller, client, &session, nullptr);
        QSignalSpy status(&workspace, &InterconnectWorkspaceController::statusChanged);
        const QString authoring = QStringLiteral("21111111-2222-4333-8444-555555555501");
        const QByteArray bytes = QByteArrayLiteral("clip bytes");
        LoopbackReply held = LoopbackReply::raw(200, bytes, "application/octet-stream");
        // The server keeps this reply back until releaseStalls(), which leaves the download open
        // for as long as the test needs it.
        held.stall = true;
        server->route("GET", kAssetPath, held);

        ProjectDocument document = documentWithLines({numberedLine(1, 3)});
        AnimationAsset clip;
        clip.id = authoring.toStdString();
        clip.name = "clip";
        clip.path = QString("media/" + authoring + ".mp4").toStdString();
        clip.width = 320;
        clip.height = 240;
        document.mutableAnimationAuthoring().assets.push_back(clip);
        QJsonObject state = peerState(1, kWorkspace, kPeer, 3);
        state.insert("document", QJsonObject{{"project", projectDocumentToJson(document, false)}});
        // Digest and size match the bytes the server holds back, so the download would be accepted
        // once released. If nothing is applied, signing out is the reason and not a bad file.
        state.insert(
            "references",
            QJsonArray{QJsonObject{
                {"asset_id", kAsset},
                {"version_id", kAssetVersion},
                {"component", "material"},
                {"authoring_asset_id", authoring},
                {"original_url", QString(kAssetPath + "?version=" + kAssetVersion)},
                {"sha256", QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex())},
                {"byte_size", bytes.size()}}});
        controller.lanSyncForTest()->emitStateReceivedForTest(state);
        QVERIFY(workspace.isLoading());
        // Waiting for the held request makes sure that signing out falls into a running transfer,
        // and not into the time before it was sent.
        QTRY_COMPARE_WITH_TIMEOUT(server->heldRequests().size(), 1, kWait);

        server->route("POST", QStringLiteral("/api/v1/auth/logout/"), LoopbackReply::raw(204, {}));
        server->route("POST", QStringLiteral("/api/v1/auth/presence/"), LoopbackReply::raw(204, {}));
        // The order matters: signing out comes first, and only then is the reply let go, so the
        // bytes arrive for a user who is no longer signed in.
        client->logout();
        server->releaseStalls();
        QTRY_VERIFY_WITH_TIMEOUT(!workspace.isLoading(), kWait);
        // The load is over, but a late result could still be queued. The short wait delivers it
        // before the checks that nothing was reported or applied.
        QTest::qWait(50);
        QVERIFY(status.isEmpty());
        QVERIFY(!session.isShowingPeerProject());
        QCOMPARE(workspace.appliedRevision(), 0);
    }

private:
    // This helper stays outside the slots section, because Qt Test runs private slots as tests. It
    // reports success only when the single byte was accepted, and the file is closed as the QFile
    // goes out of scope.
    static bool writeFileAt(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write("x") == 1;
    }
};

ORVANE_TEST_MAIN(TestInterconnectWorkspace)
#include "tst_interconnectworkspace.moc"
