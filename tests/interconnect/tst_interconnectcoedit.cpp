// Two running copies co-editing one project over the stateful service double: the editor's project,
// its media and frames reach the other end and are shown there; a design-only edit moves no file;
// a re-wired line and an edited frame arrive with each lamp's own colour; refused publications,
// a closed event socket, another writer and a sign-out during a download are survived; the editor
// role changes hands and the old editor gets its own project back when it disconnects.
#include "InterconnectService.h"
#include "InterconnectServiceDouble.h"
#include "cloud/client/CloudClient.h"
#include "interconnect/InterconnectController.h"
#include "interconnect/InterconnectWorkspaceController.h"
#include "lansync/LanSyncController.h"
#include "model/FrameReadCache.h"
#include "session/ProjectSession.h"
#include "storage/FrameFileStore.h"
#include "storage/ProjectFileFrontEnd.h"
#include "support/DocumentBuilders.h"
#include "support/LoopbackHttpServer.h"
#include "support/SessionFixtures.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <QUrlQuery>
#include <algorithm>
#include <map>

using namespace orvane;
using namespace orvane::test;
using namespace orvane::testing;

namespace {

// Upper limit in milliseconds for each wait on a condition. The waits poll and go on as soon as
// the condition holds, so the full time is spent only when a test is about to fail.
constexpr int kCoeditWait = 20000;
// Compared byte for byte at the service and in the viewer's receive folder, where the SHA-256 of
// these bytes also gives the file its name.
const QByteArray kMedia = QByteArrayLiteral("a small generated clip: 0123456789abcdef");
const QString kAuthoringId = QStringLiteral("21111111-2222-4333-8444-555555555501");
// The file name the service stores for an uploaded composite; the tests use it to tell that upload
// from the media file.
const QString kComposite = QStringLiteral("Orvane-sampled.vqx");
// No lamp has this colour in the fixture: shade() gives a blue of 0, 40 or 80, never 3, so the
// edited slot cannot be mistaken for an untouched one.
const Color kEdited{1, 2, 3, 255, 0};

// One running copy: its own client, session, controller and workspace, wired as the work area does.
struct Copy {
    std::shared_ptr<CloudClient> client;
    std::unique_ptr<ProjectSession> session;
    std::unique_ptr<InterconnectController> controller;
    std::unique_ptr<InterconnectWorkspaceController> workspace;

    // Builds the parts in the order they depend on each other: the controller takes the client,
    // and the workspace takes the controller, the client and the session. The signals are
    // connected before any project is opened, so the first one already sets the project folder.
    Copy(const QString& baseUrl, const QString& username)
    {
        client = std::make_shared<CloudClient>(baseUrl, nullptr);
        // Tests read the account id right after construction without waiting, so the login has to
        // be complete by then.
        client->login(username, QStringLiteral("any password"));
        session = std::make_unique<ProjectSession>();
        controller = std::make_unique<InterconnectController>(client, nullptr);
        ProjectSession* s = session.get();
        InterconnectController* c = controller.get();
        // Reads the session through a plain pointer each time it is asked, so the session has to
        // outlive the controller.
        c->setDocumentSource([s] { return s->document(); });
        QObject::connect(s, &ProjectSession::projectReplaced, c, [s, c] {
            c->setProjectFolder(QFileInfo(s->filePath()).absolutePath());
            // Only a project of this copy's own starts a new workspace. While the peer's project
            // is shown, the copy has to stay in the workspace it shares with the editor.
            if (!s->isShowingPeerProject())
                c->newWorkspace();
        });
        QObject::connect(s, &ProjectSession::documentChanged, c, &InterconnectController::onDocumentChanged);
        QObject::connect(s, &ProjectSession::timelineChanged, c, &InterconnectController::onTimelineChanged);
        workspace = std::make_unique<InterconnectWorkspaceController>(c, client, s, nullptr);
    }

    ~Copy()
    {
        // The users go before what they point to: the workspace, then the controller, then the
        // session. This is the order the members would be destroyed in anyway; it is written out
        // so that the wait for the thread pool falls before the client is released.
        workspace.reset();
        controller.reset();
        session.reset();
        QThreadPool::globalInstance()->waitForDone();
        client.reset();
    }

    // The double derives the token from the account id, which lets a logged request be matched to
    // the copy that sent it.
    QByteArray token() const { return InterconnectServiceDouble::accessToken(client->currentAccountId()).toLatin1(); }
};

// The service, its two accounts and their running copies; A's project lives in `folder`.
struct Pair {
    // Declared first because the service is built on it and the copies talk to it; it is therefore
    // also destroyed last.
    LoopbackHttpServer server;
    InterconnectServiceDouble service{server};
    // Declared ahead of the copies, so the project and media files are still there while A's
    // session closes.
    QTemporaryDir folder;
    qint64 accountA = 0;
    qint64 accountB = 0;
    std::unique_ptr<Copy> a;
    std::unique_ptr<Copy> b;

    // The accounts have to exist before the copies are made, because each copy logs in from its
    // constructor.
    Pair()
    {
        accountA = service.addAccount(QStringLiteral("ada"));
        accountB = service.addAccount(QStringLiteral("bob"));
        a = std::make_unique<Copy>(server.baseUrl(), QStringLiteral("ada"));
        b = std::make_unique<Copy>(server.baseUrl(), QStringLiteral("bob"));
    }

    // Ends both copies while the server and the service are still there to answer them, A first.
    ~Pair()
    {
        a.reset();
        b.reset();
    }

    // Built from the connection A has selected at the moment of the call, so it is of use only
    // once connectPair has succeeded and until that connection ends.
    QString statePath() const
    {
        return QStringLiteral("/api/v1/interop/connections/%1/state/").arg(a->controller->selectedConnectionId());
    }

    // Requests of one copy on `path` (any path when empty) with `method`, in arrival order.
    QList<LoopbackRequest> requestsOf(const Copy& copy, const QByteArray& method, const QString& path = {}) const
    {
        // Looks through the whole log. A test that wants only later requests clears the log first
        // or remembers its length.
        QList<LoopbackRequest> found;
        for (const LoopbackRequest& request : server.requests()) {
            if (request.method == method && request.bearer() == copy.token() &&
                (path.isEmpty() || request.path == path))
                found << request;
        }
        return found;
    }
};

// Green names the lamp and blue the frame, so each lamp and frame pair has its own colour. Lamp 3
// in frame 2 gives 21 + 2 = 23, 3 and 80. With 16 lamps and 3 frames the largest value is 114, so
// nothing wraps in 8 bits.
Color shade(std::uint64_t lampId, std::uint64_t frame)
{
    return Color{std::uint8_t(lampId * 7 + frame), std::uint8_t(lampId), std::uint8_t(frame * 40), 255, 0};
}

// Two lines of 8 lamps, one effect of 3 frames held in a frame file, one animation asset.
ProjectDocument fixtureProject(const QString& mediaPath)
{
    ProjectDocument document = documentWithLines({numberedLine(1, 8, 1), numberedLine(2, 8, 9)});
    auto store = FrameFileStore::create(document.frameReadCache, FrameBlockSettings{});
    EffectRecord effect;
    effect.id = 1;
    effect.name = "wave";
    for (std::uint64_t f = 0; f < 3; ++f) {
        // Colours are pushed in lamp order 1 to 16, which is the order in which the two lines list
        // their lamps; slot 0 belongs to lamp 1 and slot 15 to lamp 16.
        std::vector<Color> colors;
        for (std::uint64_t lampId = 1; lampId <= 16; ++lampId)
            colors.push_back(shade(lampId, f));
        effect.frames.push_back(store->appendFrame(frameOf(colors, 40 + std::uint32_t(f), 100 + f)));
    }
    // Called after the last append and before the document is handed out.
    store->finishWriting();
    document.effects.push_back(effect);
    AnimationAsset asset;
    asset.id = kAuthoringId.toStdString();
    asset.name = "clip";
    // A path in A's folder. The viewer's document must end up with the path of its own received
    // file instead.
    asset.path = mediaPath.toStdString();
    asset.width = 320;
    asset.height = 240;
    document.mutableAnimationAuthoring().assets.push_back(asset);
    return document;
}

// Walks line by line and point by point, the order in which a frame stores its colours. The index
// in the result is therefore the slot of that lamp in each frame.
std::vector<std::uint64_t> lampIds(const ProjectDocument& document)
{
    std::vector<std::uint64_t> ids;
    for (const LightGraph& line : *document.graphs)
        for (const LightPoint& point : line.points)
            ids.push_back(point.lampId);
    return ids;
}

// Each lamp's colour in each frame of the first effect, by persistent lamp id.
std::map<std::uint64_t, std::vector<Color>> coloursByLamp(const ProjectDocument& document)
{
    // Keyed by lamp and not by slot, so two documents wired differently give equal maps when each
    // lamp shows the same colours. The document must have at least one effect.
    std::map<std::uint64_t, std::vector<Color>> colours;
    const std::vector<std::uint64_t> ids = lampIds(document);
    for (const AnimationFrame& frame : document.effects.front().frames) {
        const ColorRead read = frame.colors.colors();
        // A frame whose size does not fit the layout gives an empty map. The callers' check for 16
        // lamps then fails, and no slot is read past the end.
        if (read->size() != ids.size())
            return {};
        for (std::size_t i = 0; i < ids.size(); ++i)
            colours[ids[i]].push_back((*read)[i]);
    }
    return colours;
}

// The status line of a viewer that has loaded a revision: it names the revision and says that the
// other side edits. It is compared literally, so a change of wording in the workspace has to be
// repeated here.
QString synced(int revision)
{
    return QStringLiteral("已同步到软件：版本 %1。对方负责编辑。").arg(revision);
}

// Counts the emissions whose first argument equals the text, for signals that may also have
// carried other messages.
int countOf(const QSignalSpy& spy, const QString& text)
{
    // value(0) gives an invalid variant for an emission without arguments, where indexing would be
    // out of range.
    return int(std::count_if(spy.begin(), spy.end(), [&](const QVariantList& args) { return args.value(0) == text; }));
}

} // namespace

// Lets the enum be a column type in a data table. The macro has to stand outside any namespace,
// hence the full name.
Q_DECLARE_METATYPE(orvane::test::InterconnectServiceDouble::StateFault)

class TestInterconnectCoedit : public QObject {
    Q_OBJECT

    static bool failed(const char* what)
    {
        // The helpers below return bool, so they cannot use the QVERIFY family, which returns from
        // a void function. They end in "condition || failed(...)" instead: the reason is logged
        // and the caller's QVERIFY sees false.
        qWarning("%s", what);
        return false;
    }

    // A opens the fixture project from a folder of its own.
    static bool openFixture(Pair& pair)
    {
        const QString media = pair.folder.filePath(QStringLiteral("clip.mp4"));
        QFile file(media);
        if (!file.open(QIODevice::WriteOnly) || file.write(kMedia) != kMedia.size())
            return failed("the media file could not be written");
        file.close();
        const QString projectPath = pair.folder.filePath(QStringLiteral("stage.vqx"));
        // The project is saved to disk and opened again, not set directly, so that A's session has
        // a file path, from which its project folder is taken.
        const ProjectSaveResult saved =
            ProjectFileFrontEnd().saveProjectFile(projectPath, fixtureProject(media), {}, {});
        QString error;
        // A failed save skips the open. The message joins both error texts, whichever step failed.
        if (!saved.ok || !pair.a->session->openProject(projectPath, &error, nullptr, false))
            return failed(qPrintable(saved.error + error));
        // A clean start matters to the hand-over test, which later takes a dirty session as the
        // effect of its own edit.
        return !pair.a->session->isDirty() || failed("the opened project is dirty");
    }

    // Both copies online; A invites B, B accepts as soon as the invitation arrives, and A edits the
    // new connection at epoch 1. Publication of A's project starts by itself.
    static bool connectPair(Pair& pair)
    {
        // Opened before the controllers start, so A already has a project to publish when the
        // connection comes up.
        if (!openFixture(pair))
            return false;
        Copy& a = *pair.a;
        Copy& b = *pair.b;
        a.controller->start();
        b.controller->start();
        // The wait runs the event loop, which both copies need to make any progress.
        if (!QTest::qWaitFor([&] { return a.controller->socketOnline() && b.controller->socketOnline(); }, kCoeditWait))
            return failed("the copies did not come online");
        // Connected before the invitation is sent, so it cannot arrive unheard. The controller is
        // also the context object, which ends the connection along with it.
        QObject::connect(b.controller.get(), &InterconnectController::invitationReceived, b.controller.get(),
                         [&b](const QJsonObject& invitation) {
                             b.controller->decide(invitation.value("id").toString(), true, {"message", "file", "sync"});
                         });
        a.controller->invite(b.controller->endpointId(), {"message", "file", "sync"}, QStringLiteral("remote"));
        if (!QTest::qWaitFor([&] { return a.controller->isLocalEditor() && a.controller->syncReady(); }, kCoeditWait) ||
            a.controller->epoch() != 1)
            return failed("A does not edit the new connection at epoch 1");
        // B learns of the connection by itself and may be later than A, so its selection is waited
        // for separately. That it is not the editor is checked only after that.
        if (!QTest::qWaitFor(
                [&] { return b.controller->selectedConnectionId() == a.controller->selectedConnectionId(); },
                kCoeditWait) ||
            b.controller->isLocalEditor())
            return failed("B did not select the connection as its viewer");
        return true;
    }

    // connectPair, then A's project is shown on B as revision 1.
    static bool reachFirstRevision(Pair& pair)
    {
        // Both ends are waited for: A's revision shows that the service took the publication, B's
        // that the project was loaded. A test that starts here can clear the log or queue a fault
        // without touching the first publication.
        return connectPair(pair) &&
               (QTest::qWaitFor(
                    [&] { return pair.a->controller->revision() == 1 && pair.b->workspace->appliedRevision() == 1; },
                    kCoeditWait) ||
                failed("revision 1 did not reach B"));
    }

    // A failing QCOMPARE leaves only this helper, not the test that called it. Callers that go on
    // to read the documents check currentTestFailed() first.
    static void compareLayouts(const ProjectDocument& shown, const ProjectDocument& sent)
    {
        // The sizes are compared before the loops index into both documents, here for the lines
        // and below for the points of each line.
        QCOMPARE(shown.graphs->size(), sent.graphs->size());
        for (std::size_t l = 0; l < sent.graphs->size(); ++l) {
            const LightGraph& left = (*sent.graphs)[l];
            const LightGraph& right = (*shown.graphs)[l];
            QCOMPARE(right.points.size(), left.points.size());
            for (std::size_t i = 0; i < left.points.size(); ++i) {
                QCOMPARE(right.points[i].lampId, left.points[i].lampId);
                QCOMPARE(right.points[i].x, left.points[i].x);
                QCOMPARE(right.points[i].y, left.points[i].y);
            }
        }
    }

    // Received files lie in a folder named after the receiving account, here B's.
    static QString receiveFolder(const Pair& pair)
    {
        return pair.b->workspace->workFolder() + QLatin1Char('/') + QString::number(pair.accountB);
    }

    // A folder that does not exist yet lists as empty, so this can be called before any backup was
    // made.
    static QStringList drafts(const Copy& copy)
    {
        return QDir(copy.workspace->workFolder() + QStringLiteral("/local-drafts")).entryList(QDir::Files);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Moves the standard locations to separate test folders. It has to happen before init(),
        // which deletes a folder below the cache location.
        QStandardPaths::setTestModeEnabled(true);
        // Idle pool threads end at once instead of lingering between tests.
        QThreadPool::globalInstance()->setExpiryTimeout(0);
    }

    // Both copies share the cache of this one process; every test starts from an empty one.
    void init()
    {
        // The tests count backups and received files, so leftovers from an earlier test would
        // spoil the numbers.
        QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + "/interconnect").removeRecursively();
    }

    void editorsProjectReachesTheViewer_data()
    {
        QTest::addColumn<bool>("viewerHasUnsavedWork");
        QTest::newRow("viewer with unsaved work") << true;
        QTest::newRow("clean viewer") << false;
    }

    // Follows the first publication from end to end: A's requests and their order, the files kept
    // by the service, then the document, media file and backup on B's side. The two rows differ
    // only in whether B has unsaved work, and so in whether one backup is expected or none.
    void editorsProjectReachesTheViewer()
    {
        QFETCH(bool, viewerHasUnsavedWork);
        Pair pair;
        Copy& a = *pair.a;
        Copy& b = *pair.b;
        QCOMPARE(a.client->currentAccountId(), pair.accountA);
        QCOMPARE(b.client->currentAccountId(), pair.accountB);
        QString error;
        if (viewerHasUnsavedWork)
            QVERIFY2(b.session->replaceWithGrid(2, 2, 10, 1, &error), qPrintable(error));
        // Confirms the starting point: the new grid counts as unsaved work, and an untouched
        // session does not.
        QCOMPARE(b.session->isDirty(), viewerHasUnsavedWork);
        // Both spies are set before the copies connect, since the test later expects exactly one
        // emission of each signal.
        QSignalSpy readyB(b.workspace.get(), &InterconnectWorkspaceController::workspaceReady);
        QSignalSpy statusB(b.workspace.get(), &InterconnectWorkspaceController::statusChanged);

        QVERIFY(connectPair(pair));
        // The revision becomes 1 once the service has taken the state, so by now the log holds the
        // uploads and the state request that led to it.
        QTRY_COMPARE_WITH_TIMEOUT(a.controller->revision(), 1, kCoeditWait);

        // A read the empty state first, then sent its media file and its composite file, each
        // with its own key, and then the state.
        QStringList order;
        QStringList keys;
        for (const LoopbackRequest& request : pair.server.requests()) {
            if (request.bearer() != a.token())
                continue;
            if (request.method == "GET" && request.path == pair.statePath()) {
                order << QStringLiteral("fetch");
            } else if (request.method == "POST" && request.path == QLatin1String("/api/v1/assets/")) {
                order << QStringLiteral("asset");
                keys << QString::fromLatin1(request.header("Idempotency-Key"));
            } else if (request.method == "POST" && request.path == pair.statePath()) {
                order << QStringLiteral("state");
                // The default of -1 keeps a missing field from passing as base revision 0.
                QCOMPARE(request.json().value("base_revision").toInt(-1), 0);
                QCOMPARE(request.json().value("epoch").toInt(), 1);
                QCOMPARE(request.json().value("workspace_id").toString(), a.controller->workspaceId());
            }
        }
        // How often A fetches the state before uploading is left open. The index has to be at
        // least 1, which rejects both no upload at all (-1) and an upload without an earlier fetch
        // (0), and everything before it has to be a fetch.
        const qsizetype firstAsset = order.indexOf(QStringLiteral("asset"));
        QVERIFY2(firstAsset >= 1 && order.mid(0, firstAsset) == QStringList(firstAsset, QStringLiteral("fetch")),
                 qPrintable(order.join(' ')));
        // From the first upload on the sequence is fixed: two files, then the state, with no fetch
        // in between.
        QCOMPARE(order.mid(firstAsset), (QStringList{"asset", "asset", "state"}));
        QCOMPARE(keys.size(), 2);
        QVERIFY(!keys.contains(QString()));
        QVERIFY(keys.first() != keys.last());
        const QList<InterconnectServiceDouble::Asset> stored = pair.service.assets();
        QCOMPARE(stored.size(), 2);
        QCOMPARE(stored.first().bytes, kMedia);
        QCOMPARE(stored.last().fileName, kComposite);

        // B ignored the empty state and shows revision 1 as soon as it has it.
        QTRY_COMPARE_WITH_TIMEOUT(b.workspace->appliedRevision(), 1, kCoeditWait);
        QVERIFY(b.session->isShowingPeerProject());
        // A single status means that nothing was announced for the empty state, only for revision
        // 1.
        QCOMPARE(statusB.size(), 1);
        QCOMPARE(statusB.first().first().toString(), synced(1));
        QCOMPARE(readyB.size(), 1);

        const ProjectDocument& sent = a.session->document();
        const ProjectDocument& shown = b.session->document();
        compareLayouts(shown, sent);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(shown.effects.size(), 1u);
        QCOMPARE(shown.effects.front().id, sent.effects.front().id);
        QCOMPARE(shown.effects.front().frames.size(), 3u);
        for (std::size_t f = 0; f < 3; ++f) {
            QCOMPARE(shown.effects.front().frames[f].id, sent.effects.front().frames[f].id);
            QCOMPARE(shown.effects.front().frames[f].durationMs, sent.effects.front().frames[f].durationMs);
        }
        // Compared through the lamp ids, so a colour that landed on the wrong lamp is found even
        // if the frame has the right size.
        const std::map<std::uint64_t, std::vector<Color>> colours = coloursByLamp(shown);
        QCOMPARE(colours.size(), 16u);
        for (const auto& [lampId, frames] : colours)
            for (std::uint64_t f = 0; f < 3; ++f)
                QCOMPARE(frames[f], shade(lampId, f));

        const QString digest =
            QString::fromLatin1(QCryptographicHash::hash(kMedia, QCryptographicHash::Sha256).toHex());
        // The received file is named by the SHA-256 of its content with the original suffix, so
        // the expected path follows from the bytes alone.
        const QString received = receiveFolder(pair) + QStringLiteral("/%1.mp4").arg(digest);
        QCOMPARE(QString::fromStdString(shown.animationAuthoring->assets.front().path), received);
        QFile copy(received);
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), kMedia);

        // B's unsaved work, and only that, was backed up before it was put aside.
        const QStringList backups = drafts(b);
        QCOMPARE(backups.size(), viewerHasUnsavedWork ? 1 : 0);
        if (viewerHasUnsavedWork)
            QVERIFY(backups.first().endsWith(QLatin1String(".vqx")));
    }

    void designOnlyEditMovesNoFile()
    {
        Pair pair;
        QVERIFY(reachFirstRevision(pair));
        Copy& a = *pair.a;
        Copy& b = *pair.b;
        // Drops the uploads and downloads of revision 1, which would otherwise trip the path
        // checks below.
        pair.server.clearLog();
        QVERIFY(
            commitChange(*a.session, [](ProjectDocument& document) { document.mutableGraph(0).points[0].x += 25; }));
        QTRY_COMPARE_WITH_TIMEOUT(a.controller->revision(), 2, kCoeditWait);
        QTRY_COMPARE_WITH_TIMEOUT(b.workspace->appliedRevision(), 2, kCoeditWait);
        QCOMPARE(pair.service.assetCount(), 2);
        // Looks at the requests of both copies: A must not upload, and B must not download either
        // the media or a composite.
        for (const LoopbackRequest& request : pair.server.requests())
            QVERIFY2(request.path != QLatin1String("/api/v1/assets/") &&
                         !request.path.contains(QLatin1String("/files/original/")) &&
                         !request.path.contains(QLatin1String("/references/")),
                     qPrintable(request.path));
        // The point starts at 0, so the shift of 25 gives 25.
        QCOMPARE((*b.session->document().graphs)[0].points[0].x, 25.0);
        compareLayouts(b.session->document(), a.session->document());
    }

    void rewiredLineAndEditedFrameKeepEachLampsColour()
    {
        Pair pair;
        QVERIFY(reachFirstRevision(pair));
        Copy& a = *pair.a;
        Copy& b = *pair.b;
        // Taken before the edit, so the comparison at the end shows how many files the new
        // revision added.
        const QStringList receivedBefore = QDir(receiveFolder(pair)).entryList(QDir::Files);
        pair.server.clearLog();

        // The first line is wired the other way round; every frame follows its lamps, and lamp 3
        // gets another colour in the second frame.
        QVERIFY(commitChange(*a.session, [](ProjectDocument& document) {
            std::vector<LightPoint>& points = document.mutableGraph(0).points;
            // Only the points change places here; the colours in the frames are still in the old
            // order until they are remapped below.
            std::reverse(points.begin(), points.end());
            // The list becomes 7, 6, ... 0, 8, 9, ... 15. Reversing a line is its own inverse, so
            // the list is the same whether it is read as old to new or as new to old.
            auto slots = std::make_shared<std::vector<std::int64_t>>();
            for (std::int64_t i = 7; i >= 0; --i)
                slots->push_back(i);
            for (std::int64_t i = 8; i < 16; ++i)
                slots->push_back(i);
            // Without this step lamp 8, now first, would take over the colour of lamp 1.
            for (AnimationFrame& frame : document.effects.front().frames)
                frame.colors = frame.colors.remapSlots(slots);
            // Slot 5 of the reversed line is the former slot 2, that is lamp 3. The edit has to
            // follow the remapping; done before it, the colour would move on to slot 2, where lamp
            // 6 now sits.
            document.effects.front().frames[1].colors.detach()[5] = kEdited;
        }));
        // Checks that slot 5 really is lamp 3, which the expected colours below rest on.
        QCOMPARE((*a.session->document().graphs)[0].points[5].lampId, 3u);
        QTRY_COMPARE_WITH_TIMEOUT(a.controller->revision(), 2, kCoeditWait);
        QTRY_COMPARE_WITH_TIMEOUT(b.workspace->appliedRevision(), 2, kCoeditWait);

        // Only a new composite went up, and only it came down.
        const QList<LoopbackRequest> uploads = pair.requestsOf(a, "POST", QStringLiteral("/api/v1/assets/"));
        QCOMPARE(uploads.size(), 1);
        // Two files from revision 1 and the new composite; the media file was not stored a second
        // time.
        QCOMPARE(pair.service.assets().size(), 3);
        const InterconnectServiceDouble::Asset composite = pair.service.assets().last();
        QCOMPARE(composite.fileName, kComposite);
        int downloads = 0;
        for (const LoopbackRequest& request : pair.requestsOf(b, "GET")) {
            if (request.path.contains(QLatin1String("/references/"))) {
                ++downloads;
                QVERIFY(request.path.contains(composite.id));
            }
        }
        QCOMPARE(downloads, 1);
        const QStringList receivedAfter = QDir(receiveFolder(pair)).entryList(QDir::Files);
        // One more file than before: the new composite joins the files B already had.
        QCOMPARE(receivedAfter.size(), receivedBefore.size() + 1);

        const ProjectDocument& shown = b.session->document();
        compareLayouts(shown, a.session->document());
        if (QTest::currentTestFailed())
            return;
        const std::map<std::uint64_t, std::vector<Color>> colours = coloursByLamp(shown);
        QCOMPARE(colours.size(), 16u);
        for (const auto& [lampId, frames] : colours) {
            for (std::uint64_t f = 0; f < 3; ++f)
                QCOMPARE(frames[f], lampId == 3 && f == 1 ? kEdited : shade(lampId, f));
        }
        // A's own document has to give the same map. This shows that the edit itself kept each
        // lamp's colour and not just that both ends agree by way of the transfer.
        QCOMPARE(coloursByLamp(a.session->document()), colours);
    }

    void refusedPublicationReachesAViewerThatCatchesUp()
    {
        Pair pair;
        QVERIFY(reachFirstRevision(pair));
        Copy& a = *pair.a;
        Copy& b = *pair.b;
        // Created after revision 1 was shown, so it records only what follows.
        QSignalSpy statusB(b.workspace.get(), &InterconnectWorkspaceController::statusChanged);
        const QString viewer = b.controller->endpointId();
        // Looked up by object name; if the name changes, the test stops at the check and does not
        // use a null pointer.
        auto* reconnect = b.controller->findChild<QTimer*>(QStringLiteral("reconnectTimer"));
        QVERIFY(reconnect);

        // B's socket ends with 4410 and stays closed: B catches up at once and then waits to
        // reconnect.
        pair.service.holdTickets(true);
        // Tickets are already held at this point, so B cannot open a new socket before the edit is
        // made.
        pair.service.closeSocket(viewer, 4410);
        QTRY_VERIFY_WITH_TIMEOUT(!b.controller->socketOnline() && reconnect->isActive(), kCoeditWait);
        pair.server.clearLog();

        // One state POST is answered 503: A publishes again after the back-off.
        pair.service.queueStateFault(InterconnectServiceDouble::StateFault::Unavailable);
        QVERIFY(commitChange(*a.session, [](ProjectDocument& document) { document.mutableGraph(1).points[0].y += 5; }));
        QTRY_COMPARE_WITH_TIMEOUT(a.controller->revision(), 2, kCoeditWait);
        // One request that was refused and one that was accepted, both since the log was cleared.
        QCOMPARE(pair.requestsOf(a, "POST", pair.statePath()).size(), 2);
        // After the accepted publication the next delay stands at 1000 ms.
        QCOMPARE(a.controller->publishBackoffMs(), 1000);
        QCOMPARE(b.workspace->appliedRevision(), 1);

        // The change is kept for B, past B's cursor.
        quint64 changeSeq = 0;
        // The sequence number travels as a string and is converted to 64 bits. If no event
        // matches, changeSeq stays 0, which cannot be above an unsigned cursor, so the check after
        // the loop fails.
        for (const QJsonObject& event : pair.service.events(viewer)) {
            if (event.value("type").toString() == QLatin1String("state.changed") &&
                event.value("payload").toObject().value("revision").toInt() == 2)
                changeSeq = event.value("seq").toString().toULongLong();
        }
        QVERIFY(changeSeq > b.controller->eventCursor().toULongLong());

        // B's new socket streams from its cursor and B's catch-up asks from the same cursor: the
        // change comes on both paths and B loads the revision once, after one fetch.
        pair.service.holdTickets(false);
        // Holding is switched off first, so no ticket request can be caught again once the held
        // ones are answered.
        pair.server.releaseStalls();
        QTRY_VERIFY_WITH_TIMEOUT(b.controller->socketOnline(), kCoeditWait);
        QTRY_COMPARE_WITH_TIMEOUT(b.workspace->appliedRevision(), 2, kCoeditWait);
        // The counts below are final only when no request of B is still on its way.
        QTRY_COMPARE_WITH_TIMEOUT(b.controller->requestsInFlight(), 0, kCoeditWait);
        const int socket = pair.service.socketOf(viewer);
        // The socket was opened with a cursor below the change, so the stream had to deliver it.
        QVERIFY(QUrlQuery(pair.server.webSocketRequest(socket).query).queryItemValue("after_seq").toULongLong() <
                changeSeq);
        const QString events = QStringLiteral("/api/v1/interop/endpoints/%1/events/").arg(viewer);
        bool caughtUp = false;
        for (const LoopbackRequest& request : pair.requestsOf(b, "GET", events))
            caughtUp = caughtUp || request.queryItem(QStringLiteral("after_seq")).toULongLong() < changeSeq;
        QVERIFY(caughtUp);
        // The change reaches B twice but may cost only one fetch of the state.
        QCOMPARE(pair.requestsOf(b, "GET", pair.statePath()).size(), 1);
        QCOMPARE(countOf(statusB, synced(2)), 1);
        QCOMPARE((*b.session->document().graphs)[1].points[0].y, 5.0);
    }

    void transientStateFaultsAreRetried_data()
    {
        QTest::addColumn<InterconnectServiceDouble::StateFault>("fault");
        QTest::addColumn<int>("revision");
        // For 408 and 429 the service did not take the state, so the retry itself becomes revision
        // 2.
        QTest::newRow("408") << InterconnectServiceDouble::StateFault::Timeout << 2;
        QTest::newRow("429") << InterconnectServiceDouble::StateFault::TooMany << 2;
        // The service took the state but its answer was lost: A's next try meets its own
        // revision, fetches it and publishes on top of it.
        QTest::newRow("taken, answer lost") << InterconnectServiceDouble::StateFault::ProcessThenDrop << 3;
    }

    void transientStateFaultsAreRetried()
    {
        QFETCH(InterconnectServiceDouble::StateFault, fault);
        QFETCH(int, revision);
        Pair pair;
        QVERIFY(reachFirstRevision(pair));
        Copy& a = *pair.a;
        Copy& b = *pair.b;
        // Queued before the edit, so that it meets the publication the edit sets off.
        pair.service.queueStateFault(fault);
        QVERIFY(commitChange(*a.session, [](ProjectDocument& document) { document.mutableGraph(1).points[3].y = 70; }));
        QTRY_COMPARE_WITH_TIMEOUT(a.controller->revision(), revision, kCoeditWait);
        QTRY_COMPARE_WITH_TIMEOUT(b.workspace->appliedRevision(), revision, kCoeditWait);
        // Nothing is left to publish: the retry carried the whole edit.
        QVERIFY(!a.controller->publishDirty());
        QCOMPARE(a.controller->publishBackoffMs(), 1000);
        // The service agrees with both copies, so no extra publication slipped in behind the
        // expected one.
        QCOMPARE(pair.service.state(a.controller->selectedConnectionId()).value("revision").toInt(), revision);
        QCOMPARE((*b.session->document().graphs)[1].points[3].y, 70.0);
    }

    void otherWriterMakesTheEditorRepublishOnTheNewBase()
    {
        Pair pair;
        QVERIFY(reachFirstRevision(pair));
        Copy& a = *pair.a;
        Copy& b = *pair.b;
        const QString connectionId = a.controller->selectedConnectionId();
        // Raises the revision at the service behind A's back. A still believes the base is 1.
        pair.service.bumpRevision(connectionId);
        QCOMPARE(pair.service.state(connectionId).value("revision").toInt(), 2);
        pair.server.clearLog();

        QVERIFY(commitChange(*a.session, [](ProjectDocument& document) { document.mutableGraph(0).points[2].y = 40; }));
        QTRY_COMPARE_WITH_TIMEOUT(a.controller->revision(), 3, kCoeditWait);
        QList<int> bases;
        for (const LoopbackRequest& request : pair.requestsOf(a, "POST", pair.statePath()))
            bases << request.json().value("base_revision").toInt(-1);
        // The first try on base 1 is refused, A fetches the state once, and the second try on base
        // 2 becomes revision 3.
        QCOMPARE(bases, (QList<int>{1, 2}));
        QCOMPARE(pair.requestsOf(a, "GET", pair.statePath()).size(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(b.workspace->appliedRevision(), 3, kCoeditWait);
        QCOMPARE((*b.session->document().graphs)[0].points[2].y, 40.0);
    }

    void viewerSigningOutDuringItsDownloadAppliesNothing()
    {
        Pair pair;
        Copy& b = *pair.b;
        // Both spies precede the connection, so their being empty at the end covers the whole
        // test.
        QSignalSpy statusB(b.workspace.get(), &InterconnectWorkspaceController::statusChanged);
        QSignalSpy readyB(b.workspace.get(), &InterconnectWorkspaceController::workspaceReady);
        // Queued before the copies connect, so that it catches B's first download.
        pair.service.queueDownloadFault(InterconnectServiceDouble::DownloadFault::Stall);
        QVERIFY(connectPair(pair));
        // One held request means that B is in the middle of the download, which is where the
        // sign-out has to fall.
        QTRY_COMPARE_WITH_TIMEOUT(pair.server.heldRequests().size(), 1, kCoeditWait);
        QVERIFY(b.workspace->isLoading());

        b.client->logout();
        // The answer now reaches a copy that is no longer signed in. Loading has to end, but
        // without a status, a project or an applied revision.
        pair.server.releaseStalls();
        QTRY_VERIFY_WITH_TIMEOUT(!b.workspace->isLoading(), kCoeditWait);
        QVERIFY(statusB.isEmpty());
        QVERIFY(readyB.isEmpty());
        QVERIFY(!b.session->isShowingPeerProject());
        // B never opened a project in this test, so an untouched document has no points.
        QCOMPARE(b.session->document().pointCount(), 0u);
        QCOMPARE(b.workspace->appliedRevision(), 0);
    }

    // The hand-over's reply and the "editor.changed" event it causes both ask for the lists and
    // the state: each copy reloads and fetches once. B publishes as the editor on the state it
    // fetched, not on the lists, whose reload is merged over a short while and may come after that
    // publication: reloads are counted until both copies are idle, fetches up to B's publication
    // (which A then fetches as a new state).
    void handOverReloadsAndFetchesOnce()
    {
        Pair pair;
        QVERIFY(reachFirstRevision(pair));
        Copy& a = *pair.a;
        Copy& b = *pair.b;
        // Stopped so that the periodic traffic does not mix with the requests that are counted
        // here.
        for (Copy* copy : {&a, &b})
            controllerTimer(*copy->controller, "heartbeatTimer")->stop();
        QTRY_VERIFY_WITH_TIMEOUT(a.controller->canTransferEditor(), kCoeditWait);
        QVERIFY(settle(*a.controller) && settle(*b.controller));
        const QString state = pair.statePath();
        const QString lists = QStringLiteral("/api/v1/interop/connections/");
        // B has not published before the hand-over, so a later state POST of B can only come from
        // its new role.
        QVERIFY(pair.requestsOf(b, "POST", state).isEmpty());
        // Remembers the position in the log where counting begins. The log must not be cleared
        // after this, or the index would no longer fit.
        const qsizetype from = pair.server.requests().size();
        // Evaluated anew on each call, so it can be polled while requests still arrive. Once B's
        // publication is seen, state fetches of either copy are left out, while reloads of the
        // lists still count.
        const auto counts = [&] {
            QMap<QString, int> counted;
            bool published = false;
            const QList<LoopbackRequest> requests = pair.server.requests();
            for (qsizetype i = from; i < requests.size(); ++i) {
                const LoopbackRequest& request = requests.at(i);
                const QString who = request.bearer() == a.token() ? "A" : "B";
                if (who == "B" && request.method == "POST" && request.path == state)
                    published = true;
                else if (request.method == "GET" && request.path == lists)
                    ++counted[who + " reloads"];
                else if (request.method == "GET" && request.path == state && !published)
                    ++counted[who + " fetches"];
            }
            return counted;
        };
        // The maps are compared whole: a request that never came has no key and a repeated one has
        // a count of 2, and either makes them differ.
        const QMap<QString, int> once{{"A fetches", 1}, {"A reloads", 1}, {"B fetches", 1}, {"B reloads", 1}};

        a.controller->transferEditor();
        QTRY_VERIFY_WITH_TIMEOUT(b.controller->isLocalEditor() && b.controller->syncReady(), kCoeditWait);
        QTRY_VERIFY_WITH_TIMEOUT(a.session->isShowingPeerProject(), kCoeditWait);
        QTRY_VERIFY_WITH_TIMEOUT(!pair.requestsOf(b, "POST", state).isEmpty(), kCoeditWait);
        QTRY_COMPARE_WITH_TIMEOUT(counts(), once, kCoeditWait);
        // Nothing more follows once no reload is due and no request is on its way.
        QTRY_VERIFY_WITH_TIMEOUT(!controllerTimer(*a.controller, "reloadTimer")->isActive() &&
                                     !controllerTimer(*b.controller, "reloadTimer")->isActive(),
                                 kCoeditWait);
        // Three times the delay over which reloads are merged, enough for one triggered late to
        // fall due and show up in the second count.
        QTest::qWait(3 * InterconnectController::ChangeReloadDelayMs);
        QVERIFY(settle(*a.controller) && settle(*b.controller));
        QCOMPARE(counts(), once);
    }

    void otherSideLeavingIsTold_data()
    {
        QTest::addColumn<bool>("editorLeaves");
        QTest::newRow("the viewer leaves") << false;
        QTest::newRow("the editor leaves") << true;
    }

    // The end that stays is told that the other side ended the connection, instead of keeping the
    // last "synced" on its status line.
    void otherSideLeavingIsTold()
    {
        QFETCH(bool, editorLeaves);
        Pair pair;
        QVERIFY(reachFirstRevision(pair));
        // The same steps run for either end; from here on the test speaks only of the leaving and
        // the staying copy.
        Copy& leaving = editorLeaves ? *pair.a : *pair.b;
        Copy& staying = editorLeaves ? *pair.b : *pair.a;
        QTRY_VERIFY_WITH_TIMEOUT(!staying.controller->statusText().isEmpty(), kCoeditWait);
        QVERIFY(settle(*staying.controller));
        const QString left = QStringLiteral("对方已结束连接，作品同步已停止。");
        const QString ended = QStringLiteral("你已结束连接，作品同步已停止。");
        // If the message were there already, the wait after the disconnection would pass without
        // proving anything.
        QVERIFY(staying.controller->statusText() != left);
        // The leaving end's window takes up any live connection to the peer it lists, as the
        // interconnect window does whenever the controller changes.
        InterconnectController* own = leaving.controller.get();
        // Puts the ended connection at risk of being picked up again: if the list still gave it as
        // active or pending when the controller changes, it would be selected, and the checks on
        // the leaving end below would fail.
        QObject::connect(own, &InterconnectController::changed, own, [own] {
            for (const QJsonValue& value : own->connections()) {
                const QString status = value.toObject().value("status").toString();
                if (status == QLatin1String("active") || status == QLatin1String("pending")) {
                    own->selectConnection(value.toObject().value("id").toString());
                    break;
                }
            }
        });
        // Set once the staying end is quiet, so the spies cover only what the disconnection brings
        // about.
        QSignalSpy status(staying.controller.get(), &InterconnectController::statusChanged);
        QSignalSpy ownStatus(own, &InterconnectController::statusChanged);
        // Kept aside because the leaving end has no selected connection afterwards, while the
        // service is still asked about this one at the end.
        const QString id = leaving.controller->selectedConnectionId();
        leaving.controller->disconnectConnection(id);
        QTRY_COMPARE_WITH_TIMEOUT(staying.controller->statusText(), left, kCoeditWait);
        QVERIFY(status.contains({left}));
        // No publication may remain scheduled for a connection that has ended.
        QVERIFY(!controllerTimer(*staying.controller, "publishTimer")->isActive());
        QTRY_COMPARE_WITH_TIMEOUT(leaving.controller->statusText(), ended, kCoeditWait);
        // Gives a late reload of the lists time to run, since it could still replace the status
        // text or select a connection.
        QTest::qWait(3 * InterconnectController::ChangeReloadDelayMs);
        QVERIFY(settle(*leaving.controller) && settle(*staying.controller));
        // The end that left must not be told, even for a moment, that the other side ended the
        // connection; a check of the final text alone would miss that.
        QVERIFY(!ownStatus.contains({left}));
        QCOMPARE(leaving.controller->statusText(), ended);
        QVERIFY(leaving.controller->selectedConnectionId().isEmpty());
        // Neither end has a transport of the ended connection to poll.
        QVERIFY(leaving.controller->lanSync()->connectionId().isEmpty());
        QVERIFY(staying.controller->lanSync()->connectionId().isEmpty());
        QCOMPARE(pair.service.connection(id).value("status").toString(), QStringLiteral("closed"));
    }

    void editorRoleChangesHands()
    {
        Pair pair;
        QVERIFY(reachFirstRevision(pair));
        Copy& a = *pair.a;
        Copy& b = *pair.b;
        // An edit that is published but not saved to A's file. It leaves A's session dirty and
        // also marks A's own project, for the check at the end.
        QVERIFY(commitChange(*a.session, [](ProjectDocument& document) { document.mutableGraph(0).points[0].x = 25; }));
        QTRY_COMPARE_WITH_TIMEOUT(b.workspace->appliedRevision(), 2, kCoeditWait);

        // B keeps the shared project as its own and continues the workspace; A, now viewing, backs
        // its unsaved work up and shows B's project.
        const QString workspaceId = a.controller->workspaceId();
        QTRY_VERIFY_WITH_TIMEOUT(a.controller->canTransferEditor(), kCoeditWait);
        // Publishing does not count as saving, so the unsaved edit is still there to be backed up
        // at the hand-over.
        QVERIFY(a.session->isDirty());
        // No backup exists yet, so the one found after the hand-over was made by it.
        QVERIFY(drafts(a).isEmpty());
        a.controller->transferEditor();
        QTRY_VERIFY_WITH_TIMEOUT(b.controller->isLocalEditor() && b.controller->syncReady(), kCoeditWait);
        // The project B showed for its peer is now B's own, which lets B edit and publish it.
        QVERIFY(!b.session->isShowingPeerProject());
        QCOMPARE(b.controller->workspaceId(), workspaceId);
        // The former editor's status line no longer speaks of its own publications.
        QTRY_COMPARE_WITH_TIMEOUT(a.controller->statusText(), QStringLiteral("对方负责编辑。"), kCoeditWait);
        QTRY_VERIFY_WITH_TIMEOUT(a.session->isShowingPeerProject(), kCoeditWait);
        QCOMPARE(drafts(a).size(), 1);

        // Changes another point than A's edit did, so the two edits can be told apart once A gets
        // its own project back.
        QVERIFY(
            commitChange(*b.session, [](ProjectDocument& document) { document.mutableGraph(0).points[1].x = 500; }));
        // The document is looked up again on each try, because the one A shows changes when the
        // new revision loads.
        QTRY_COMPARE_WITH_TIMEOUT((*a.session->document().graphs)[0].points[1].x, 500.0, kCoeditWait);

        a.controller->disconnectConnection(a.controller->selectedConnectionId());
        QTRY_VERIFY_WITH_TIMEOUT(!a.session->isShowingPeerProject(), kCoeditWait);
        // A's own project, with its own move.
        QCOMPARE((*a.session->document().graphs)[0].points[0].x, 25.0);
        // The starting value of this point, not the 500 that B gave it: B's edit stayed out of A's
        // own project.
        QCOMPARE((*a.session->document().graphs)[0].points[1].x, 1.0);
    }
};

ORVANE_TEST_MAIN(TestInterconnectCoedit)
#include "tst_interconnectcoedit.moc"
