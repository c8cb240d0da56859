// Two running copies co-editing one project over the stateful service double: the editor's project,
// its media and frames reach the other end and are shown there; a design-only edit moves no file; a
// refused publication is retried; the editor role changes hands and the old editor gets its own
// project back when it disconnects.
#include "InterconnectServiceDouble.h"
#include "cloud/client/CloudClient.h"
#include "interconnect/InterconnectController.h"
#include "interconnect/InterconnectWorkspaceController.h"
#include "model/FrameReadCache.h"
#include "session/ProjectSession.h"
#include "storage/FrameFileStore.h"
#include "storage/ProjectFileFrontEnd.h"
#include "support/DocumentBuilders.h"
#include "support/LoopbackHttpServer.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

using namespace orvane;
using namespace orvane::test;
using namespace orvane::testing;

namespace {

constexpr int kWait = 20000;
const QByteArray kMedia = QByteArrayLiteral("a small generated clip: 0123456789abcdef");
const QString kAuthoringId = QStringLiteral("21111111-2222-4333-8444-555555555501");

// One running copy: its own client, session, controller and workspace, wired as the work area does.
struct Copy {
    std::shared_ptr<CloudClient> client;
    std::unique_ptr<ProjectSession> session;
    std::unique_ptr<InterconnectController> controller;
    std::unique_ptr<InterconnectWorkspaceController> workspace;

    Copy(const QString& baseUrl, const QString& username)
    {
        client = std::make_shared<CloudClient>(baseUrl, nullptr);
        client->login(username, QStringLiteral("any password"));
        session = std::make_unique<ProjectSession>();
        controller = std::make_unique<InterconnectController>(client, nullptr);
        ProjectSession* s = session.get();
        InterconnectController* c = controller.get();
        c->setDocumentSource([s] { return s->document(); });
        QObject::connect(s, &ProjectSession::projectReplaced, c, [s, c] {
            c->setProjectFolder(QFileInfo(s->filePath()).absolutePath());
            if (!s->isShowingPeerProject())
                c->newWorkspace();
        });
        QObject::connect(s, &ProjectSession::documentChanged, c, &InterconnectController::onDocumentChanged);
        QObject::connect(s, &ProjectSession::timelineChanged, c, &InterconnectController::onTimelineChanged);
        workspace = std::make_unique<InterconnectWorkspaceController>(c, client, s, nullptr);
    }

    ~Copy()
    {
        workspace.reset();
        controller.reset();
        session.reset();
        QThreadPool::globalInstance()->waitForDone();
        client.reset();
    }
};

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
        std::vector<Color> colors;
        for (std::uint64_t lampId = 1; lampId <= 16; ++lampId)
            colors.push_back(shade(lampId, f));
        effect.frames.push_back(store->appendFrame(frameOf(colors, 40 + std::uint32_t(f), 100 + f)));
    }
    store->finishWriting();
    document.effects.push_back(effect);
    AnimationAsset asset;
    asset.id = kAuthoringId.toStdString();
    asset.name = "clip";
    asset.path = mediaPath.toStdString();
    asset.width = 320;
    asset.height = 240;
    document.mutableAnimationAuthoring().assets.push_back(asset);
    return document;
}

QStringList assetPosts(LoopbackHttpServer& server, bool withKey = false)
{
    QStringList keys;
    for (const LoopbackRequest& request : server.requests())
        if (request.method == "POST" && request.path == QLatin1String("/api/v1/assets/"))
            keys << (withKey ? QString::fromLatin1(request.header("Idempotency-Key")) : request.path);
    return keys;
}

} // namespace

class TestInterconnectCoedit : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QThreadPool::globalInstance()->setExpiryTimeout(0);
    }

    void editorsProjectReachesTheViewer()
    {
        QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + "/interconnect").removeRecursively();
        LoopbackHttpServer server;
        InterconnectServiceDouble service(server);
        const qint64 accountA = service.addAccount(QStringLiteral("ada"));
        const qint64 accountB = service.addAccount(QStringLiteral("bob"));
        Copy a(server.baseUrl(), QStringLiteral("ada"));
        Copy b(server.baseUrl(), QStringLiteral("bob"));
        QCOMPARE(a.client->currentAccountId(), accountA);
        QCOMPARE(b.client->currentAccountId(), accountB);

        // A opens the fixture project from a folder of its own.
        QTemporaryDir folder;
        const QString media = folder.filePath(QStringLiteral("clip.mp4"));
        {
            QFile file(media);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(kMedia);
        }
        const QString projectPath = folder.filePath(QStringLiteral("stage.vqx"));
        const ProjectSaveResult saved =
            ProjectFileFrontEnd().saveProjectFile(projectPath, fixtureProject(media), {}, {});
        QVERIFY2(saved.ok, qPrintable(saved.error));
        QString error;
        QVERIFY2(a.session->openProject(projectPath, &error, nullptr, false), qPrintable(error));

        a.controller->start();
        b.controller->start();
        QTRY_VERIFY_WITH_TIMEOUT(a.controller->socketOnline() && b.controller->socketOnline(), kWait);

        // A invites B; B accepts as soon as the invitation arrives.
        QObject::connect(b.controller.get(), &InterconnectController::invitationReceived, b.controller.get(),
                         [&b](const QJsonObject& invitation) {
                             b.controller->decide(invitation.value("id").toString(), true, {"message", "file", "sync"});
                         });
        QSignalSpy readyB(b.workspace.get(), &InterconnectWorkspaceController::workspaceReady);
        QSignalSpy statusB(b.workspace.get(), &InterconnectWorkspaceController::statusChanged);
        server.clearLog();
        a.controller->invite(b.controller->endpointId(), {"message", "file", "sync"}, QStringLiteral("remote"));

        // A edits at epoch 1 and publishes revision 1.
        QTRY_VERIFY_WITH_TIMEOUT(a.controller->isLocalEditor() && a.controller->syncReady(), kWait);
        QTRY_COMPARE_WITH_TIMEOUT(a.controller->revision(), 1, kWait);
        const QStringList keys = assetPosts(server, true);
        QCOMPARE(keys.size(), 2);
        QVERIFY(!keys.contains(QString()));

        // B materialises and shows it.
        QTRY_COMPARE_WITH_TIMEOUT(b.workspace->appliedRevision(), 1, kWait);
        QVERIFY(b.session->isShowingPeerProject());
        QVERIFY(statusB.contains(QVariantList{QStringLiteral("已同步到软件：版本 1。对方负责编辑。")}));
        QCOMPARE(readyB.size(), 1);

        const ProjectDocument& sent = a.session->document();
        const ProjectDocument& shown = b.session->document();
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
        QCOMPARE(shown.effects.size(), 1u);
        QCOMPARE(shown.effects.front().id, sent.effects.front().id);
        QCOMPARE(shown.effects.front().frames.size(), 3u);
        std::vector<std::uint64_t> lampIds;
        for (const LightGraph& line : *shown.graphs)
            for (const LightPoint& point : line.points)
                lampIds.push_back(point.lampId);
        for (std::uint64_t f = 0; f < 3; ++f) {
            const AnimationFrame& frame = shown.effects.front().frames[f];
            QCOMPARE(frame.id, sent.effects.front().frames[f].id);
            QCOMPARE(frame.durationMs, sent.effects.front().frames[f].durationMs);
            const ColorRead colors = frame.colors.colors();
            QCOMPARE(colors->size(), lampIds.size());
            for (std::size_t i = 0; i < lampIds.size(); ++i)
                QCOMPARE((*colors)[i], shade(lampIds[i], f));
        }
        const QString digest =
            QString::fromLatin1(QCryptographicHash::hash(kMedia, QCryptographicHash::Sha256).toHex());
        const QString received = QStandardPaths::writableLocation(QStandardPaths::CacheLocation) +
                                 QStringLiteral("/interconnect/main/%1/%2.mp4").arg(accountB).arg(digest);
        QCOMPARE(QString::fromStdString(shown.animationAuthoring->assets.front().path), received);
        QFile copy(received);
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), kMedia);

        // A design-only edit: revision 2, no upload, nothing new downloaded.
        server.clearLog();
        QVERIFY2(a.session->editDocument(
                     QStringLiteral("move"),
                     [](ProjectDocument& document) -> std::optional<std::string> {
                         document.mutableGraph(0).points[0].x += 25;
                         return std::nullopt;
                     },
                     &error),
                 qPrintable(error));
        QTRY_COMPARE_WITH_TIMEOUT(a.controller->revision(), 2, kWait);
        QTRY_COMPARE_WITH_TIMEOUT(b.workspace->appliedRevision(), 2, kWait);
        QCOMPARE(assetPosts(server).size(), 0);
        for (const LoopbackRequest& request : server.requests())
            QVERIFY2(!request.path.contains(QLatin1String("/files/original/")) &&
                         !request.path.contains(QLatin1String("/references/")),
                     qPrintable(request.path));
        QCOMPARE((*b.session->document().graphs)[0].points[0].x, (*sent.graphs)[0].points[0].x);
        QCOMPARE((*b.session->document().graphs)[0].points[0].x, 25.0);
        QCOMPARE(readyB.size(), 1);

        // One state POST answered 503: A publishes again after the back-off and B follows.
        service.queueStateFault(InterconnectServiceDouble::StateFault::Unavailable);
        QVERIFY(a.session->editDocument(
            QStringLiteral("move"),
            [](ProjectDocument& document) -> std::optional<std::string> {
                document.mutableGraph(1).points[0].y += 5;
                return std::nullopt;
            },
            &error));
        QTRY_COMPARE_WITH_TIMEOUT(a.controller->revision(), 3, kWait);
        QTRY_COMPARE_WITH_TIMEOUT(b.workspace->appliedRevision(), 3, kWait);

        // A hands the editor role over: B keeps the shared project as its own and continues the
        // workspace; A, now viewing, backs its unsaved work up and shows B's project.
        const QString workspaceId = a.controller->workspaceId();
        QTRY_VERIFY_WITH_TIMEOUT(a.controller->canTransferEditor(), kWait);
        QVERIFY(a.session->isDirty());
        a.controller->transferEditor();
        QTRY_VERIFY_WITH_TIMEOUT(b.controller->isLocalEditor() && b.controller->syncReady(), kWait);
        QVERIFY(!b.session->isShowingPeerProject());
        QCOMPARE(b.controller->workspaceId(), workspaceId);
        QTRY_VERIFY_WITH_TIMEOUT(a.session->isShowingPeerProject(), kWait);
        const QString drafts = a.workspace->workFolder() + QStringLiteral("/local-drafts");
        QCOMPARE(QDir(drafts).entryList(QDir::Files).size(), 1);

        QVERIFY(b.session->editDocument(
            QStringLiteral("move"),
            [](ProjectDocument& document) -> std::optional<std::string> {
                document.mutableGraph(0).points[1].x = 500;
                return std::nullopt;
            },
            &error));
        QTRY_COMPARE_WITH_TIMEOUT((*a.session->document().graphs)[0].points[1].x, 500.0, kWait);

        a.controller->disconnectConnection(a.controller->selectedConnectionId());
        QTRY_VERIFY_WITH_TIMEOUT(!a.session->isShowingPeerProject(), kWait);
        // A's own project, with its own two moves.
        QCOMPARE((*a.session->document().graphs)[0].points[0].x, 25.0);
        QCOMPARE((*a.session->document().graphs)[1].points[0].y, 5.0);
        QCOMPARE((*a.session->document().graphs)[0].points[1].x, 1.0);
    }
};

ORVANE_TEST_MAIN(TestInterconnectCoedit)
#include "tst_interconnectcoedit.moc"
