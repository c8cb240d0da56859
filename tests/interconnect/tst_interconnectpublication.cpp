// Publication of the local project by the editing end: debounce, the state body, conflicts and
// back-off, the reference limit, the direct LAN path and its cloud fallback, pause, new workspaces,
// adopted workspaces and the editor hand-over.
#include "AssetStore.h"
#include "InterconnectService.h"
#include "cloud/client/CanonicalUuid.h"
#include "cloud/client/CloudClient.h"
#include "i18n/UiLanguage.h"
#include "interconnect/InterconnectController.h"
#include "lansync/LanSyncController.h"
#include "support/DocumentBuilders.h"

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

namespace {

QJsonObject stateReply(int revision, const QString& editor, int epoch = 1)
{
    return {{"revision", revision}, {"epoch", epoch}, {"editor_endpoint_id", editor}};
}

ProjectDocument plainDocument()
{
    return documentWithLines({numberedLine(1, 4)});
}

// Adds one effect with one resident frame of four lamps.
void addWave(ProjectDocument& document)
{
    EffectRecord effect;
    effect.id = 1;
    effect.name = "wave";
    AnimationFrame frame = residentFrame(4);
    frame.id = 1;
    effect.frames.push_back(frame);
    document.effects.push_back(effect);
}

// A design whose only animation asset names a file that does not exist, so its preparation fails.
ProjectDocument documentWithMissingClip()
{
    ProjectDocument document = plainDocument();
    AnimationAsset asset;
    asset.id = "31111111-2222-4333-8444-555555555501";
    asset.name = "missing clip";
    asset.path = "gone.mp4";
    document.mutableAnimationAuthoring().assets.push_back(asset);
    return document;
}

} // namespace

class TestInterconnectPublication : public QObject {
    Q_OBJECT
    LoopbackInterconnect loopback;
    std::unique_ptr<LoopbackHttpServer>& server = loopback.server;
    std::shared_ptr<CloudClient>& client = loopback.client;
    std::unique_ptr<InterconnectService>& service = loopback.service;

    static QString statePath() { return interop(QStringLiteral("connections/%1/state/").arg(kConnection)); }
    static QString editorPath() { return interop(QStringLiteral("connections/%1/editor/").arg(kConnection)); }
    static QString fallbackPath()
    {
        return interop(QStringLiteral("connections/%1/transport/fallback/").arg(kConnection));
    }

    QJsonObject connection(const QString& editor, int epoch = 1) const
    {
        QJsonObject entry = connectionEntry(kConnection, "active", service->endpointId, kPeer);
        entry.insert("editor_endpoint_id", editor);
        entry.insert("epoch", epoch);
        return entry;
    }

    QString self() const { return service->endpointId; }

    // Signs in (as an uploader when media are published) and routes a connection edited by `editor`.
    bool prepare(const QString& editor, int epoch = 1, bool uploader = false)
    {
        if (!(uploader ? signInUploader(*server, *client) : signIn(*client, *server)))
            return false;
        service->routeAll();
        server->route("GET", interop(QStringLiteral("connections/")),
                      LoopbackReply::json(200, results({connection(editor, epoch)})));
        server->route("GET", statePath(), LoopbackReply::json(200, stateReply(0, editor, epoch)));
        server->route("POST", statePath(), LoopbackReply::json(200, stateReply(1, editor, epoch)));
        return true;
    }

    // As prepare() for this end as the editor, with a service that offers the LAN transport.
    bool prepareWithLanTransport()
    {
        if (!prepare(self(), 1))
            return false;
        QJsonObject caps = capabilities();
        caps.insert("transport", QJsonObject{{"protocol", "lan-sync1"}});
        server->route("GET", interop(QStringLiteral("capabilities/")), LoopbackReply::json(200, caps));
        server->route("GET", interop(QStringLiteral("connections/%1/transport/").arg(kConnection)),
                      LoopbackReply::json(200, {}));
        return true;
    }

    bool online(InterconnectController& controller) { return service->bringOnlineAndSettle(controller, 1); }

    // Online, with the first publication of the project answered.
    bool publishedOnce(InterconnectController& controller)
    {
        return online(controller) && QTest::qWaitFor([&] { return posts() == 1; }, kWait) && settle(controller);
    }

    QList<QJsonObject> postedStates() const
    {
        QList<QJsonObject> bodies;
        for (const LoopbackRequest& request : server->requests()) {
            if (request.method == "POST" && request.path == statePath())
                bodies.append(QJsonDocument::fromJson(request.body).object());
        }
        return bodies;
    }

    int posts() const { return server->requestCount("POST", statePath()); }

private Q_SLOTS:
    void initTestCase() { retirePoolThreads(); }

    void init() { loopback.setUp(); }

    void cleanup() { loopback.tearDown(); }

    void freshConnectionPublishesTheProject_data()
    {
        QTest::addColumn<QJsonObject>("reply");
        QTest::addColumn<int>("revision");
        QTest::newRow("reply with revision") << QJsonObject{{"revision", 7}, {"epoch", 1}} << 7;
        QTest::newRow("reply without revision") << QJsonObject{} << 1;
    }

    void freshConnectionPublishesTheProject()
    {
        QFETCH(QJsonObject, reply);
        QFETCH(int, revision);
        QVERIFY(prepare(self()));
        server->route("POST", statePath(), LoopbackReply::json(200, reply));
        InterconnectController controller(client, nullptr);
        controller.setDocumentSource([] { return plainDocument(); });
        QSignalSpy status(&controller, &InterconnectController::statusChanged);
        QVERIFY(online(controller));
        QTRY_COMPARE_WITH_TIMEOUT(posts(), 1, kWait);
        QVERIFY(settle(controller));
        QCOMPARE(posts(), 1);

        const QJsonObject body = postedStates().first();
        QCOMPARE(body.value("endpoint_id").toString(), self());
        QVERIFY(isCanonicalUuid(body.value("command_id").toString()));
        QCOMPARE(body.value("base_revision").toInt(-1), 0);
        QCOMPARE(body.value("epoch").toInt(), 1);
        QCOMPARE(body.value("workspace_id").toString(), controller.workspaceId());
        QVERIFY(body.value("document").toObject().value("project").isObject());
        QCOMPARE(body.value("references").toArray(), QJsonArray{});

        QCOMPARE(controller.revision(), revision);
        QCOMPARE(controller.epoch(), 1);
        QVERIFY(!controller.publishDirty());
        QVERIFY(!controller.publishInFlight());
        QCOMPARE(controller.cloudState().value("document"), body.value("document"));
        QCOMPARE(controller.lastPublishedState(), body);
        QCOMPARE(controller.statusText(), QStringLiteral("设计和动画已同步。"));
        QVERIFY(controller.canTransferEditor());
    }

    // The socket drops while this end edits: the edit waits for the link, the user reads so, and
    // it is published once the socket is back.
    void editsWhileTheLinkIsDownWaitAndAreTold()
    {
        QVERIFY(prepare(self()));
        InterconnectController controller(client, nullptr);
        controller.setDocumentSource([] { return plainDocument(); });
        QVERIFY(online(controller));
        QTRY_COMPARE_WITH_TIMEOUT(posts(), 1, kWait);
        QVERIFY(settle(controller));
        server->dropWebSocket(0);
        QTRY_VERIFY_WITH_TIMEOUT(!controller.socketOnline(), kWait);
        controller.onDocumentChanged();
        QCOMPARE(controller.status(), InterconnectStatus::EditsWait);
        QCOMPARE(controller.statusText(), QStringLiteral("互连连接恢复后将同步你的修改。"));
        QVERIFY(settle(controller));
        QCOMPARE(posts(), 1);
        fireTimer(controller, "reconnectTimer");
        QTRY_COMPARE_WITH_TIMEOUT(server->webSocketCount(), 2, kWait);
        server->sendText(1, service->hello());
        QTRY_COMPARE_WITH_TIMEOUT(posts(), 2, kWait);
    }

    void editsMadeDuringAnOutageGoOutWhenTheLinkReturns_data()
    {
        QTest::addColumn<QString>("outage");
        QTest::newRow("dropped") << QStringLiteral("dropped");
        QTest::newRow("greeted and dropped again before it held") << QStringLiteral("flapping");
        QTest::newRow("the reload after the greeting refused") << QStringLiteral("reload refused");
    }

    // An edit made while the link is down waits, and the user reads so however often the socket
    // comes and goes; once a socket is greeted again it is published no later than one back-off
    // step after the greeting. The clock is the controller's own: it stands still while the link is
    // down, so that no publication can slip out early, and moves only where the test moves it.
    void editsMadeDuringAnOutageGoOutWhenTheLinkReturns()
    {
        QFETCH(QString, outage);
        setUiLanguage(false);
        QVERIFY(prepare(self()));
        // The publication before the outage is refused once: a retry waits its step of the back-off.
        server->route("POST", statePath(),
                      QList<LoopbackReply>{LoopbackReply::json(200, stateReply(1, self())),
                                           LoopbackReply::json(503, {{"detail", "busy"}}),
                                           LoopbackReply::json(200, stateReply(2, self()))});
        qint64 now = 1'000'000;
        InterconnectController controller(client, nullptr);
        controller.setClockForTest([&now] { return now; });
        controller.setDocumentSource([] { return plainDocument(); });
        QVERIFY(publishedOnce(controller));
        controller.onDocumentChanged();
        QTRY_COMPARE_WITH_TIMEOUT(posts(), 2, kWait);
        QVERIFY(settle(controller));
        const qint64 step = controller.publishNotBefore() - now;
        QCOMPARE(step, 1000);

        int socket = 0;
        const auto dropAndEdit = [&] {
            server->dropWebSocket(socket);
            QTRY_VERIFY_WITH_TIMEOUT(!controller.socketOnline(), kWait);
            // The refused publication waits already: the line says so as the link goes down.
            QCOMPARE(controller.status(), InterconnectStatus::EditsWait);
            controller.onDocumentChanged();
            QCOMPARE(controller.status(), InterconnectStatus::EditsWait);
            QCOMPARE(controller.statusText(), QStringLiteral("互连连接恢复后将同步你的修改。"));
        };
        const auto greet = [&] {
            fireTimer(controller, "reconnectTimer");
            QTRY_COMPARE_WITH_TIMEOUT(server->webSocketCount(), socket + 2, kWait);
            ++socket;
            server->sendText(socket, service->hello());
            QTRY_VERIFY_WITH_TIMEOUT(controller.socketOnline(), kWait);
        };
        dropAndEdit();
        if (outage == QLatin1String("flapping")) {
            greet();
            QVERIFY(settle(controller));
            dropAndEdit();
        }
        if (QTest::currentTestFailed())
            return;
        if (outage == QLatin1String("reload refused"))
            server->route("GET", interop(QStringLiteral("connections/")),
                          LoopbackReply::json(503, {{"detail", "busy"}}));
        QVERIFY(settle(controller));
        // The retry of the refused publication comes while the link is down, and goes by.
        QTimer* publish = controllerTimer(controller, "publishTimer");
        publish->stop();
        fireTimer(controller, "publishTimer");
        QVERIFY(!publish->isActive());
        QCOMPARE(posts(), 2);

        greet();
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY_WITH_TIMEOUT(publish->isActive(), kWait);
        QVERIFY(controller.publishNotBefore() - now <= step);
        QVERIFY(publish->interval() <= step);
        now += publish->interval();
        fireTimer(controller, "publishTimer");
        QTRY_COMPARE_WITH_TIMEOUT(posts(), 3, kWait);
        QTRY_COMPARE_WITH_TIMEOUT(controller.statusText(), QStringLiteral("设计和动画已同步。"), kWait);
    }

    void publicationLinesFollowTheLanguage_data()
    {
        QTest::addColumn<QString>("reach");
        QTest::addColumn<QString>("chinese");
        QTest::addColumn<QString>("english");
        QTest::newRow("synced") << QStringLiteral("synced") << QStringLiteral("设计和动画已同步。")
                                << QStringLiteral("Design and animation synced.");
        QTest::newRow("paused") << QStringLiteral("paused") << QStringLiteral("作品同步已暂停。")
                                << QStringLiteral("Project sync paused.");
        QTest::newRow("resumed") << QStringLiteral("resumed") << QStringLiteral("正在同步最新作品…")
                                 << QStringLiteral("Syncing the latest project…");
    }

    // The publication's status lines are states: switching the language changes the line shown,
    // and switching back brings the first language's line again.
    void publicationLinesFollowTheLanguage()
    {
        QFETCH(QString, reach);
        QFETCH(QString, chinese);
        QFETCH(QString, english);
        setUiLanguage(false);
        auto backToChinese = qScopeGuard([] { setUiLanguage(false); });
        QVERIFY(prepare(self()));
        InterconnectController controller(client, nullptr);
        controller.setDocumentSource([] { return plainDocument(); });
        QVERIFY(publishedOnce(controller));
        if (reach != QLatin1String("synced"))
            controller.setSyncPaused(true);
        if (reach == QLatin1String("resumed"))
            controller.setSyncPaused(false);
        QCOMPARE(controller.statusText(), chinese);
        setUiLanguage(true);
        QCOMPARE(controller.statusText(), english);
        setUiLanguage(false);
        QCOMPARE(controller.statusText(), chinese);
    }

    void editsAreCoalescedAndCountedWhilePaused()
    {
        QVERIFY(prepare(self()));
        InterconnectController controller(client, nullptr);
        controller.setDocumentSource([] { return plainDocument(); });
        QVERIFY(online(controller));
        QTRY_COMPARE_WITH_TIMEOUT(posts(), 1, kWait);
        QVERIFY(settle(controller));

        controller.onDocumentChanged();
        controller.onTimelineChanged();
        controller.onDocumentChanged();
        QTRY_COMPARE_WITH_TIMEOUT(posts(), 2, kWait);
        QVERIFY(settle(controller));
        QCOMPARE(posts(), 2);
        QCOMPARE(postedStates().last().value("base_revision").toInt(), 1);

        QSignalSpy paused(&controller, &InterconnectController::syncPauseChanged);
        controller.setSyncPaused(true);
        QCOMPARE(controller.statusText(), QStringLiteral("作品同步已暂停。"));
        const quint64 before = controller.localChangeCount();
        controller.onDocumentChanged();
        QCOMPARE(controller.localChangeCount(), before + 1);
        QVERIFY(!controllerTimer(controller, "publishTimer")->isActive());
        controller.setSyncPaused(false);
        QCOMPARE(controller.statusText(), QStringLiteral("正在同步最新作品…"));
        QVERIFY(controller.timelineChangedSincePreparation());
        QVERIFY(controllerTimer(controller, "publishTimer")->isActive());
        QCOMPARE(paused.size(), 2);
        QCOMPARE(paused.at(0).first().toBool(), true);
        QCOMPARE(paused.at(1).first().toBool(), false);
        QTRY_COMPARE_WITH_TIMEOUT(posts(), 3, kWait);
    }

    void editDuringPreparationPreparesAgain()
    {
        QVERIFY(prepare(self(), 1, true));
        // The first upload (the composite of the first preparation) is held until released.
        auto store = std::make_shared<AssetStore>();
        auto hold = std::make_shared<std::atomic_bool>(true);
        server->handle("POST", QStringLiteral("/api/v1/assets/"), [store, hold](const LoopbackRequest& request) {
            LoopbackReply reply = store->upload(request);
            reply.stall = hold->exchange(false);
            return reply;
        });
        int prepared = 0;
        InterconnectController controller(client, nullptr);
        controller.setDocumentSource([&prepared] {
            ++prepared;
            ProjectDocument document = plainDocument();
            addWave(document);
            return document;
        });
        QVERIFY(online(controller));
        QTRY_COMPARE_WITH_TIMEOUT(server->heldRequests().size(), 1, kWait);
        QVERIFY(controller.publishInFlight());
        QCOMPARE(prepared, 1);

        // An edit whose debounce ends while the preparation still runs waits for it.
        controller.onDocumentChanged();
        fireTimer(controller, "publishTimer");
        QCOMPARE(prepared, 1);
        server->releaseStalls();
        QTRY_COMPARE_WITH_TIMEOUT(posts(), 1, kWait);
        QVERIFY(settle(controller));
        QCOMPARE(prepared, 2);
        QCOMPARE(posts(), 1);
        QVERIFY(!controller.publishDirty());
        QCOMPARE(controller.revision(), 1);
    }

    void resumingViewerFetches()
    {
        QVERIFY(prepare(kPeer));
        InterconnectController controller(client, nullptr);
        controller.setDocumentSource([] { return plainDocument(); });
        QVERIFY(online(controller));
        QVERIFY(settle(controller));
        controller.setSyncPaused(true);
        server->clearLog();
        controller.onDocumentChanged();
        controller.setSyncPaused(false);
        QVERIFY(settle(controller));
        QCOMPARE(server->requestCount("GET", statePath()), 1);
        QCOMPARE(posts(), 0);
    }

    void throwingDocumentSourceOnlyReports()
    {
        QVERIFY(prepare(self()));
        InterconnectController controller(client, nullptr);
        controller.setDocumentSource([]() -> ProjectDocument { throw std::runtime_error("document unavailable"); });
        QSignalSpy status(&controller, &InterconnectController::statusChanged);
        QVERIFY(online(controller));
        QTRY_VERIFY_WITH_TIMEOUT(status.contains(QVariantList{QStringLiteral("document unavailable")}), kWait);
        QVERIFY(settle(controller));
        QCOMPARE(posts(), 0);
        QVERIFY(controller.statusText() != QStringLiteral("document unavailable"));
        QVERIFY(controller.publishDirty());
        QVERIFY(!controller.publishInFlight());
    }

    void transientFailureBacksOff_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("503") << 503;
        QTest::newRow("408") << 408;
        QTest::newRow("429") << 429;
    }

    void transientFailureBacksOff()
    {
        QFETCH(int, status);
        QVERIFY(prepare(self()));
        server->route("POST", statePath(), LoopbackReply::json(status, {{"detail", "busy"}}));
        InterconnectController controller(client, nullptr);
        controller.setDocumentSource([] { return plainDocument(); });
        QVERIFY(online(controller));
        QTRY_COMPARE_WITH_TIMEOUT(posts(), 1, kWait);
        QVERIFY(settle(controller));
        QTimer* publish = controllerTimer(controller, "publishTimer");
        QVERIFY(controller.publishDirty());
        QCOMPARE(controller.publishBackoffMs(), 2000);
        QVERIFY(controller.publishNotBefore() > QDateTime::currentMSecsSinceEpoch());
        QVERIFY(publish->isActive());
        QVERIFY(controller.statusText().startsWith(QStringLiteral("busy")));

        // An edit in between does not publish before the back-off ends.
        controller.onDocumentChanged();
        fireTimer(controller, "publishTimer");
        QVERIFY(publish->isActive());
        QVERIFY(publish->interval() > 250);
        QVERIFY(settle(controller));
        QCOMPARE(posts(), 1);

        server->route("POST", statePath(), LoopbackReply::json(200, stateReply(1, self())));
        QTRY_COMPARE_WITH_TIMEOUT(posts(), 2, kWait);
        QTRY_COMPARE_WITH_TIMEOUT(controller.revision(), 1, kWait);
        QCOMPARE(controller.publishBackoffMs(), 1000);
        QCOMPARE(controller.publishNotBefore(), 0);
    }

    void backOffDoubles()
    {
        QVERIFY(prepare(self()));
        server->route("POST", statePath(), LoopbackReply::json(503, {{"detail", "down"}}));
        InterconnectController controller(client, nullptr);
        controller.setDocumentSource([] { return plainDocument(); });
        QVERIFY(online(controller));
        QTRY_COMPARE_WITH_TIMEOUT(posts(), 1, kWait);
        QVERIFY(settle(controller));
        QCOMPARE(controllerTimer(controller, "publishTimer")->interval(), 1000);
        QCOMPARE(controller.publishBackoffMs(), 2000);
        QTRY_COMPARE_WITH_TIMEOUT(posts(), 2, kWait);
        QVERIFY(settle(controller));
        QCOMPARE(controllerTimer(controller, "publishTimer")->interval(), 2000);
        QCOMPARE(controller.publishBackoffMs(), 4000);
    }

    void editAfterRecoveryIsDebounced()
    {
        QVERIFY(prepare(self()));
        server->route("POST", statePath(),
                      QList<LoopbackReply>{LoopbackReply::json(503, {{"detail", "down"}}),
                                           LoopbackReply::json(503, {{"detail", "down"}}),
                                           LoopbackReply::json(200, stateReply(1, self()))});
        qint64 now = 1'000'000;
        InterconnectController controller(client, nullptr);
        controller.setClockForTest([&now] { return now; });
        controller.setDocumentSource([] { return plainDocument(); });
        QVERIFY(online(controller));
        QTimer* publish = controllerTimer(controller, "publishTimer");
        QList<int> retries;
        for (int post = 1; post <= 3; ++post) {
            QTRY_COMPARE_WITH_TIMEOUT(posts(), post, kWait);
            QVERIFY(settle(controller));
            if (post == 3)
                break;
            retries.append(publish->interval());
            now += publish->interval();
            fireTimer(controller, "publishTimer");
        }
        QCOMPARE(retries, (QList<int>{1000, 2000}));
        QTRY_COMPARE_WITH_TIMEOUT(controller.revision(), 1, kWait);
        QCOMPARE(controller.publishNotBefore(), 0);

        controller.onDocumentChanged();
        QVERIFY(publish->isActive());
        QCOMPARE(publish->interval(), 250);
    }

    void nothingMovesAPendingBackOff_data()
    {
        QTest::addColumn<QString>("trigger");
        QTest::newRow("edit") << QStringLiteral("edit");
        QTest::newRow("reload") << QStringLiteral("reload");
        QTest::newRow("heartbeat") << QStringLiteral("heartbeat");
    }

    void nothingMovesAPendingBackOff()
    {
        QFETCH(QString, trigger);
        QVERIFY(prepare(self()));
        server->route("POST", statePath(), LoopbackReply::json(503, {{"detail", "down"}}));
        qint64 now = 1'000'000;
        InterconnectController controller(client, nullptr);
        controller.setClockForTest([&now] { return now; });
        controller.setDocumentSource([] { return plainDocument(); });
        QVERIFY(online(controller));
        QTRY_COMPARE_WITH_TIMEOUT(posts(), 1, kWait);
        QVERIFY(settle(controller));
        QTimer* publish = controllerTimer(controller, "publishTimer");
        QCOMPARE(controller.publishNotBefore(), now + 1000);

        // 600 ms of the one-second back-off have gone by: the retry stays 400 ms away.
        now += 600;
        const QString connections = interop(QStringLiteral("connections/"));
        const int reloads = server->requestCount("GET", connections);
        if (trigger == QLatin1String("edit")) {
            controller.onDocumentChanged();
        } else {
            if (trigger == QLatin1String("reload"))
                controller.refresh();
            else
                fireTimer(controller, "heartbeatTimer");
            QTRY_COMPARE_WITH_TIMEOUT(server->requestCount("GET", connections), reloads + 1, kWait);
            QVERIFY(settle(controller));
        }
        QVERIFY(publish->isActive());
        QCOMPARE(publish->interval(), 400);
        QCOMPARE(controller.publishNotBefore(), now + 400);
        QCOMPARE(posts(), 1);
    }

    void conflictRefetchesAndRepublishesOnTheNewBase_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("refetches");
        QTest::newRow("stale revision") << QStringLiteral("stale_revision") << true;
        QTest::newRow("direct resync required") << QStringLiteral("direct_resync_required") << false;
    }

    void conflictRefetchesAndRepublishesOnTheNewBase()
    {
        QFETCH(QString, code);
        QFETCH(bool, refetches);
        QVERIFY(prepare(self()));
        server->route("GET", statePath(),
                      QList<LoopbackReply>{LoopbackReply::json(200, stateReply(0, self())),
                                           LoopbackReply::json(200, stateReply(5, self()))});
        server->route("POST", statePath(),
                      QList<LoopbackReply>{LoopbackReply::json(409, {{"code", code}, {"detail", "conflict"}}),
                                           LoopbackReply::json(200, stateReply(6, self()))});
        InterconnectController controller(client, nullptr);
        controller.setDocumentSource([] { return plainDocument(); });
        QVERIFY(online(controller));
        QTRY_COMPARE_WITH_TIMEOUT(posts(), refetches ? 2 : 1, kWait);
        QVERIFY(settle(controller));
        if (!refetches) {
            QCOMPARE(server->requestCount("GET", statePath()), 1);
            QVERIFY(controller.statusText().contains(QStringLiteral("conflict")));
            QVERIFY(controller.publishDirty());
            QCOMPARE(posts(), 1);
            return;
        }
        QCOMPARE(server->requestCount("GET", statePath()), 2);
        QCOMPARE(postedStates().at(1).value("base_revision").toInt(), 5);
        QCOMPARE(controller.revision(), 6);
        QCOMPARE(posts(), 2);
    }

    void publicationAnsweredAroundThePeersEnd_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("peerEnds");
        QTest::addColumn<bool>("answeredFirst");
        QTest::addColumn<QString>("shown");
        const QString ended = QStringLiteral("对方已结束连接，作品同步已停止。");
        QTest::newRow("refused after the end") << 403 << true << false << ended;
        QTest::newRow("refused before the end") << 403 << true << true << ended;
        QTest::newRow("unavailable after the end") << 503 << true << false << ended;
        QTest::newRow("refused on a live connection")
            << 403 << false << true << QStringLiteral("sync not permitted（HTTP 403）");
    }

    // A publication sent just before the peer ended the connection is answered by a service that
    // already ended it. Whenever that answer comes, the end is what the status line says last, and
    // the ended connection costs nothing more.
    void publicationAnsweredAroundThePeersEnd()
    {
        QFETCH(int, status);
        QFETCH(bool, peerEnds);
        QFETCH(bool, answeredFirst);
        QFETCH(QString, shown);
        setUiLanguage(false);
        QVERIFY(prepare(self()));
        LoopbackReply refused = LoopbackReply::json(status, {{"detail", "sync not permitted"}});
        refused.stall = true;
        server->route("POST", statePath(), refused);
        InterconnectController controller(client, nullptr);
        controller.setDocumentSource([] { return plainDocument(); });
        QVERIFY(online(controller));
        QTRY_COMPARE_WITH_TIMEOUT(server->heldRequests().size(), 1, kWait);
        const QString ended = QStringLiteral("对方已结束连接，作品同步已停止。");
        const auto peerEndsNow = [&] {
            server->route("GET", interop(QStringLiteral("connections/")),
                          LoopbackReply::json(200, results({connectionEntry(kConnection, "closed", self(), kPeer)})));
            controller.refresh();
            QTRY_COMPARE_WITH_TIMEOUT(controller.statusText(), ended, kWait);
        };
        if (answeredFirst) {
            server->releaseStalls();
            QTRY_VERIFY_WITH_TIMEOUT(controller.statusText().startsWith(QStringLiteral("sync not permitted")), kWait);
        }
        if (peerEnds)
            peerEndsNow();
        server->releaseStalls();
        QVERIFY(settle(controller));
        QTest::qWait(50);
        QCOMPARE(controller.statusText(), shown);
        QVERIFY(!controller.publishInFlight());
        // Neither a refusal nor the end retries the change; on a live connection it waits for the
        // next one.
        if (!peerEnds)
            QVERIFY(controller.publishDirty());
        QVERIFY(!controllerTimer(controller, "publishTimer")->isActive());
        QCOMPARE(posts(), 1);
    }

    void failedPreparationWaitsForTheNextChange()
    {
        QVERIFY(prepare(self()));
        QTemporaryDir folder;
        InterconnectController controller(client, nullptr);
        controller.setProjectFolder(folder.path());
        controller.setDocumentSource(documentWithMissingClip);
        QVERIFY(online(controller));
        QTRY_COMPARE_WITH_TIMEOUT(controller.statusText(),
                                  QStringLiteral("素材无法读取：missing clip。实时同步尚未完成。"), kWait);
        QVERIFY(settle(controller));
        QVERIFY(!controller.publishDirty());
        QVERIFY(!controllerTimer(controller, "publishTimer")->isActive());
        QCOMPARE(posts(), 0);
    }

    void referenceLimitCountsTheComposite_data()
    {
        QTest::addColumn<int>("media");
        QTest::addColumn<bool>("published");
        QTest::newRow("63 media and the composite") << 63 << true;
        QTest::newRow("64 media and the composite") << 64 << false;
    }

    void referenceLimitCountsTheComposite()
    {
        QFETCH(int, media);
        QFETCH(bool, published);
        QVERIFY(prepare(self(), 1, true));
        auto store = std::make_shared<AssetStore>();
        AssetStore::serve(*server, store, 0);
        QTemporaryDir folder;
        for (int n = 0; n < media; ++n)
            QVERIFY(writeFile(folder.filePath(QStringLiteral("clip%1.png").arg(n)), QByteArray::number(n) + "-bytes"));
        InterconnectController controller(client, nullptr);
        controller.setProjectFolder(folder.path());
        controller.setDocumentSource([media] {
            ProjectDocument document = plainDocument();
            AnimationAuthoring& authoring = document.mutableAnimationAuthoring();
            for (int n = 0; n < media; ++n) {
                AnimationAsset asset;
                asset.id =
                    QStringLiteral("%1-2222-4333-8444-555555555555").arg(n + 1, 8, 10, QLatin1Char('0')).toStdString();
                asset.name = "clip";
                asset.kind = AnimationLayerKind::Image;
                asset.path = QStringLiteral("clip%1.png").arg(n).toStdString();
                asset.width = 8;
                asset.height = 8;
                authoring.assets.push_back(asset);
            }
            addWave(document);
            return document;
        });
        QSignalSpy status(&controller, &InterconnectController::statusChanged);
        QVERIFY(online(controller));
        const QString limit = QStringLiteral("含综合文件的实时同步最多支持 63 个外部素材，请传送完整作品。");
        if (published) {
            QTRY_COMPARE_WITH_TIMEOUT(posts(), 1, 60000);
            const QJsonArray references = postedStates().first().value("references").toArray();
            QCOMPARE(references.size(), 64);
            QCOMPARE(references.last().toObject().value("component").toString(), QStringLiteral("sampled"));
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(status.contains(QVariantList{limit}), 60000);
            QVERIFY(settle(controller));
            QCOMPARE(posts(), 0);
        }
        QVERIFY(!controller.compositeReference().isEmpty());
    }

    void documentWithoutEffectsDropsTheComposite()
    {
        QVERIFY(prepare(self(), 1, true));
        auto store = std::make_shared<AssetStore>();
        AssetStore::serve(*server, store, 0);
        bool withEffect = true;
        InterconnectController controller(client, nullptr);
        controller.setDocumentSource([&withEffect] {
            ProjectDocument document = plainDocument();
            if (withEffect)
                addWave(document);
            return document;
        });
        QVERIFY(online(controller));
        QTRY_COMPARE_WITH_TIMEOUT(posts(), 1, kWait);
        QVERIFY(settle(controller));
        QCOMPARE(postedStates().first().value("references").toArray().size(), 1);
        QCOMPARE(controller.compositeFingerprint().size(), 32);

        // A design-only edit reuses the composite without a new upload.
        controller.onDocumentChanged();
        QTRY_COMPARE_WITH_TIMEOUT(posts(), 2, kWait);
        QVERIFY(settle(controller));
        QCOMPARE(store->count(), 1);
        QCOMPARE(postedStates().last().value("references").toArray().size(), 1);

        withEffect = false;
        controller.onTimelineChanged();
        QTRY_COMPARE_WITH_TIMEOUT(posts(), 3, kWait);
        QVERIFY(settle(controller));
        QCOMPARE(postedStates().last().value("references").toArray(), QJsonArray{});
        QVERIFY(controller.compositeReference().isEmpty());
    }

    void fingerprintedFramesLiveAsLongAsTheFingerprint()
    {
        // The fingerprint names frame storage by address; the storage it was taken over must not
        // be freed (and its address reused) while the fingerprint is kept.
        QVERIFY(prepare(self(), 1, true));
        auto store = std::make_shared<AssetStore>();
        AssetStore::serve(*server, store, 0);
        std::weak_ptr<const std::vector<Color>> latest;
        InterconnectController controller(client, nullptr);
        controller.setDocumentSource([&latest] {
            ProjectDocument document = plainDocument();
            addWave(document);
            latest = document.effects.front().frames.front().colors.resident;
            return document;
        });
        QVERIFY(online(controller));
        QTRY_COMPARE_WITH_TIMEOUT(posts(), 1, kWait);
        QVERIFY(settle(controller));
        QCOMPARE(controller.compositeFingerprint().size(), 32);
        const std::weak_ptr<const std::vector<Color>> fingerprinted = latest;
        QVERIFY(!fingerprinted.expired());

        controller.newWorkspace();
        QVERIFY(controller.compositeFingerprint().isEmpty());
        QVERIFY(fingerprinted.expired());
    }

    void directChannelTakesThePublication()
    {
        QVERIFY(prepareWithLanTransport());
        InterconnectController controller(client, nullptr);
        LanSyncController* lan = controller.lanSyncForTest();
        QList<QJsonObject> sent;
        lan->setSendTapForTest([&sent](const QJsonObject& message) { sent.append(message); });
        QVERIFY(online(controller));
        QVERIFY(settle(controller));
        lan->setNegotiatedTransportStatusForTest(QStringLiteral("active"));
        lan->setDirectChannelActiveForTest(true);
        controller.setDocumentSource([] { return plainDocument(); });
        controller.onDocumentChanged();
        QTRY_COMPARE_WITH_TIMEOUT(sent.size(), 1, kWait);
        QCOMPARE(sent.first().value("type").toString(), QStringLiteral("snapshot"));
        QVERIFY(controller.publishInFlight());
        QVERIFY(settle(controller));
        QCOMPARE(posts(), 0);
        QCOMPARE(server->requestCount("POST", fallbackPath()), 0);
    }

    void pendingCloudRestoreGoesThroughTheFallback()
    {
        QVERIFY(prepareWithLanTransport());
        server->route("POST", fallbackPath(),
                      LoopbackReply::json(200, {{"mode", "cloud"}, {"state", stateReply(4, self())}}));
        InterconnectController controller(client, nullptr);
        QVERIFY(online(controller));
        QVERIFY(settle(controller));
        LanSyncController* lan = controller.lanSyncForTest();
        lan->setNegotiatedTransportStatusForTest(QStringLiteral("active"));
        controller.lanSyncForTest()->emitFallbackRequiredForTest();
        QVERIFY(controller.cloudRestorePending());
        controller.setDocumentSource([] { return plainDocument(); });
        QTRY_COMPARE_WITH_TIMEOUT(server->requestCount("POST", fallbackPath()), 1, kWait);
        QTRY_COMPARE_WITH_TIMEOUT(controller.revision(), 4, kWait);
        QVERIFY(!controller.cloudRestorePending());
        QCOMPARE(posts(), 0);
        QCOMPARE(controller.statusText(), QStringLiteral("设计和动画已同步。"));
        QJsonObject body;
        for (const LoopbackRequest& request : server->requests())
            if (request.method == "POST" && request.path == fallbackPath())
                body = QJsonDocument::fromJson(request.body).object();
        QVERIFY(body.value("document").toObject().contains("project"));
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
        lan->emitFallbackRequiredForTest();
        QVERIFY(controller.cloudRestorePending());
        controller.setDocumentSource([] { return plainDocument(); });
        QTRY_COMPARE_WITH_TIMEOUT(posts(), 1, kWait);
        QVERIFY(settle(controller));
        QVERIFY(!controller.cloudRestorePending());

        lan->setNegotiatedTransportStatusForTest(QStringLiteral("active"));
        lan->setDirectChannelActiveForTest(true);
        controller.onDocumentChanged();
        QTRY_COMPARE_WITH_TIMEOUT(sent.size(), 1, kWait);
        QCOMPARE(server->requestCount("POST", fallbackPath()), 0);
    }

    void leaseEndStaysBesideSyncedAfterTheFallback_data()
    {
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
        controller.setDocumentSource([] { return plainDocument(); });
        QVERIFY(online(controller));
        QTRY_COMPARE_WITH_TIMEOUT(posts(), 1, kWait);
        QVERIFY(settle(controller));
        LanSyncController* lan = controller.lanSyncForTest();
        lan->setNegotiatedTransportStatusForTest(QStringLiteral("active"));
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
        QCOMPARE(lan->statusText().endsWith(QStringLiteral(" · 局域网授权到期")), leaseRanOut);
        if (!leaseRanOut)
            return;
        QCOMPARE(status.first().first().toString(), QStringLiteral("局域网授权到期，同步暂停。"));

        // Later publications, now through the cloud, still say it.
        controller.onDocumentChanged();
        QTRY_COMPARE_WITH_TIMEOUT(posts(), 2, kWait);
        QVERIFY(settle(controller));
        QCOMPARE(controller.statusText(), withLeaseEnd);

        // A channel that carries data again ends it.
        lan->channelCarriedDataForTest();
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
        QCOMPARE(controller.localChangeCount(), changes + 1);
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
        if (!published) {
            QVERIFY(controller.syncPaused());
            QCOMPARE(controller.statusText(), QStringLiteral("换作品前需要恢复旧工程，当前同步已暂停。"));
            QCOMPARE(controller.workspaceId(), old);
            QCOMPARE(server->requestCount("POST", fallbackPath()), 0);
            return;
        }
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
        QVERIFY(!controller.syncReady());
        const QString old = controller.workspaceId();
        controller.adoptWorkspaceId(id);
        QCOMPARE(controller.workspaceId(), adopted ? id : old);
        QCOMPARE(controller.syncReady(), adopted);
        QCOMPARE(controller.publishDirty(), adopted);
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
        controller.transferEditor();
        QTRY_COMPARE_WITH_TIMEOUT(posts(), 2, kWait);
        QVERIFY(settle(controller));
        QCOMPARE(server->requestCount("POST", editorPath()), 0);

        server->clearLog();
        server->route("GET", statePath(), LoopbackReply::json(200, stateReply(2, kPeer, 2)));
        controller.transferEditor();
        QVERIFY(!controller.canTransferEditor());
        controller.transferEditor();
        QVERIFY(settle(controller));
        QCOMPARE(server->requestCount("POST", editorPath()), 1);
        QJsonObject body;
        for (const LoopbackRequest& request : server->requests())
            if (request.path == editorPath())
                body = QJsonDocument::fromJson(request.body).object();
        QCOMPARE(body.value("endpoint_id").toString(), self());
        QVERIFY(isCanonicalUuid(body.value("command_id").toString()));
        QCOMPARE(body.value("base_revision").toInt(), controller.revision() == 2 ? 1 : controller.revision());
        QCOMPARE(body.value("epoch").toInt(), 1);
        QCOMPARE(body.value("new_editor_endpoint_id").toString(), kPeer);
        QVERIFY(!controllerTimer(controller, "publishTimer")->isActive());
        QTRY_COMPARE_WITH_TIMEOUT(server->requestCount("GET", interop(QStringLiteral("connections/"))), 1, kWait);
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
        QCOMPARE(fallback.value("document"), controller.lastPublishedState().value("document"));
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
        QTRY_VERIFY_WITH_TIMEOUT(controller.statusText().startsWith(QStringLiteral("素材无法读取")), kWait);
        QVERIFY(settle(controller));
        QVERIFY(controller.canTransferEditor());
        controller.lanSyncForTest()->setNegotiatedTransportStatusForTest(QStringLiteral("active"));
        server->clearLog();
        controller.transferEditor();
        QCOMPARE(controller.statusText(), QStringLiteral("需要先同步最新工程。"));
        QVERIFY(settle(controller));
        QVERIFY(server->requests().isEmpty());
    }
};

ORVANE_TEST_MAIN(TestInterconnectPublication)
#include "tst_interconnectpublication.moc"
