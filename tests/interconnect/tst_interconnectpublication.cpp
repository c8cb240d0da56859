// Publication of the local project by the editing end: debounce, the state body, conflicts and
// back-off, the reference limit and the composite of effects.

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

// Runs an InterconnectController against a loopback server and checks when it posts the project
// state, on which base revision, and what its status line says. A typical test routes the server's
// answers, sets a document source, takes the controller online, waits for a number of posts, and
// calls settle before it reads state or claims that nothing more was sent. Server answers belong
// before the step that triggers them. Timers can be fired by hand, and some tests run the
// controller on their own clock, so that debounce and back-off come out in exact milliseconds.
class TestInterconnectPublication : public QObject, private PublicationFixture {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { retirePoolThreads(); }

    void init() { loopback.setUp(); }

    void cleanup() { loopback.tearDown(); }

    // A reply that names a revision is believed, here 7. One that names none still counts as
    // success, and the controller goes one past its base: 0 + 1 = 1.
    void freshConnectionPublishesTheProject_data()
    {
        QTest::addColumn<QJsonObject>("reply");
        QTest::addColumn<int>("revision");
        QTest::newRow("reply with revision") << QJsonObject{{"revision", 7}, {"epoch", 1}} << 7;
        QTest::newRow("reply without revision") << QJsonObject{} << 1;
    }

    // No edit is made: coming online with an empty cloud state is enough to publish. The test then
    // follows the posted body into the controller's own state.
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
        // Compared again after settling, because the wait above stops at the first post and would
        // not notice a second one.
        QCOMPARE(posts(), 1);

        const QJsonObject body = postedStates().first();
        QCOMPARE(body.value("endpoint_id").toString(), self());
        QVERIFY(isCanonicalUuid(body.value("command_id").toString()));
        // The default of -1 tells a missing base revision from a real 0.
        QCOMPARE(body.value("base_revision").toInt(-1), 0);
        QCOMPARE(body.value("epoch").toInt(), 1);
        QCOMPARE(body.value("workspace_id").toString(), controller.workspaceId());
        QVERIFY(body.value("document").toObject().value("project").isObject());
        QCOMPARE(body.value("references").toArray(), QJsonArray{});

        QCOMPARE(controller.revision(), revision);
        QCOMPARE(controller.epoch(), 1);
        QVERIFY(!controller.publishDirty());
        QVERIFY(!controller.publishInFlight());
        // After a successful post the controller takes the document it sent as the cloud's state,
        // with no need to fetch it back.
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
        // Sockets are numbered in the order they connect: this drops the first, index 0, and the
        // one made after the reconnect below is index 1.
        server->dropWebSocket(0);
        QTRY_VERIFY_WITH_TIMEOUT(!controller.socketOnline(), kWait);
        controller.onDocumentChanged();
        QCOMPARE(controller.status(), InterconnectStatus::EditsWait);
        QCOMPARE(controller.statusText(), QStringLiteral("互连连接恢复后将同步你的修改。"));
        QVERIFY(settle(controller));
        // The edit must not be posted while the link is down, even after all pending work has run.
        QCOMPARE(posts(), 1);
        // Fired by hand so that the test need not sit out the reconnect delay.
        fireTimer(controller, "reconnectTimer");
        QTRY_COMPARE_WITH_TIMEOUT(server->webSocketCount(), 2, kWait);
        // The test plays the service and greets the new socket. The waiting edit then goes out by
        // itself, with no further change to the document.
        server->sendText(1, service->hello());
        QTRY_COMPARE_WITH_TIMEOUT(posts(), 2, kWait);
    }

    // The rows differ in what happens between the edit and the lasting link: nothing more, a
    // greeted socket that drops again, or a connection reload answered with 503.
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
        // The status texts compared below are the Chinese ones, so the language is set and not
        // taken from an earlier test.
        setUiLanguage(false);
        // The publication before the outage is refused once: a retry waits its step of the back-off.
        QVERIFY(prepareWithPublicationAnswers({LoopbackReply::json(200, stateReply(1, self())),
                                               LoopbackReply::json(503, {{"detail", "busy"}}),
                                               LoopbackReply::json(200, stateReply(2, self()))}));
        qint64 now = 1'000'000;
        InterconnectController controller(client, nullptr);
        onTestClock(controller, now);
        QVERIFY(publishedOnce(controller));
        controller.onDocumentChanged();
        QTRY_COMPARE_WITH_TIMEOUT(posts(), 2, kWait);
        QVERIFY(settle(controller));
        // The clock has not moved since the refusal, so the difference is the full first back-off
        // step of 1000 ms. It is the upper bound for the wait after the greeting.
        const qint64 step = controller.publishNotBefore() - now;
        QCOMPARE(step, 1000);

        int socket = 0;
        // The state is compared before and after the edit: the refused publication is already
        // waiting when the link drops, and the new edit must not replace that line with another.
        const auto dropAndEdit = [&] {
            server->dropWebSocket(socket);
            QTRY_VERIFY_WITH_TIMEOUT(!controller.socketOnline(), kWait);
            // The refused publication waits already: the line says so as the link goes down.
            QCOMPARE(controller.status(), InterconnectStatus::EditsWait);
            controller.onDocumentChanged();
            QCOMPARE(controller.status(), InterconnectStatus::EditsWait);
            QCOMPARE(controller.statusText(), QStringLiteral("互连连接恢复后将同步你的修改。"));
        };
        // With socket at 0 one connection exists, so the reconnect makes two and the greeting goes
        // to index 1. In the flapping case a second call expects three and greets index 2.
        const auto greet = [&] {
            fireTimer(controller, "reconnectTimer");
            QTRY_COMPARE_WITH_TIMEOUT(server->webSocketCount(), socket + 2, kWait);
            ++socket;
            server->sendText(socket, service->hello());
            QTRY_VERIFY_WITH_TIMEOUT(controller.socketOnline(), kWait);
        };
        dropAndEdit();
        // The brief link brings no post: the clock stands still, so the back-off has not run out
        // when the socket drops again.
        if (outage == QLatin1String("flapping")) {
            greet();
            QVERIFY(settle(controller));
            dropAndEdit();
        }
        // A failed check inside the lambdas returns from the lambda and not from the test, so the
        // failure has to be asked for here before going on.
        if (QTest::currentTestFailed())
            return;
        // Routed while the link is down, so the reload that follows the next greeting is the one
        // refused. The waiting edit must go out in spite of it.
        if (outage == QLatin1String("reload refused"))
            server->route("GET", interop(QStringLiteral("connections/")),
                          LoopbackReply::json(503, {{"detail", "busy"}}));
        QVERIFY(settle(controller));
        // The retry of the refused publication comes while the link is down, and goes by.
        QTimer* publish = controllerTimer(controller, "publishTimer");
        // Stopped first, so that an active timer after the firing could only have been started by
        // the controller. While the link is down it must neither post nor arm the timer again.
        publish->stop();
        fireTimer(controller, "publishTimer");
        QVERIFY(!publish->isActive());
        QCOMPARE(posts(), 2);

        greet();
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY_WITH_TIMEOUT(publish->isActive(), kWait);
        // Both the due time and the timer are held to the step: the outage must not have doubled
        // the back-off or started a longer wait.
        QVERIFY(controller.publishNotBefore() - now <= step);
        QVERIFY(publish->interval() <= step);
        // The clock is moved to the due time before the timer is fired. Fired too early, the timer
        // would be set again for the remaining wait and nothing would be posted.
        now += publish->interval();
        fireTimer(controller, "publishTimer");
        QTRY_COMPARE_WITH_TIMEOUT(posts(), 3, kWait);
        QTRY_COMPARE_WITH_TIMEOUT(controller.statusText(), QStringLiteral("设计和动画已同步。"), kWait);
    }

    // The row "resumed" is reached by way of "paused"; the column reach says how far the test goes
    // along that path.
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
        // The language is shared by the whole process and a failed comparison leaves the function
        // early, so the guard puts Chinese back for the tests that follow.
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
        // No event reaches the controller between the comparisons except the language switch, so
        // the text must be made from the stored state when it is asked for.
        setUiLanguage(true);
        QCOMPARE(controller.statusText(), english);
        setUiLanguage(false);
        QCOMPARE(controller.statusText(), chinese);
    }

    // First three changes in quick succession become one post; then a change made during a pause
    // is counted but held back until syncing resumes.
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
        // The three changes fall within one debounce, so the total goes from one post to two and
        // stays there after settling.
        QCOMPARE(posts(), 2);
        // The first publication brought the controller to revision 1, and the next one has to
        // build on it.
        QCOMPARE(postedStates().last().value("base_revision").toInt(), 1);

        QSignalSpy paused(&controller, &InterconnectController::syncPauseChanged);
        controller.setSyncPaused(true);
        QCOMPARE(controller.statusText(), QStringLiteral("作品同步已暂停。"));
        const quint64 before = controller.localChangeCount();
        controller.onDocumentChanged();
        QCOMPARE(controller.localChangeCount(), before + 1);
        // A paused controller does not even arm the timer, so no publication can slip out during
        // the pause. The count above is what remains of the edit.
        QVERIFY(!controllerTimer(controller, "publishTimer")->isActive());
        controller.setSyncPaused(false);
        QCOMPARE(controller.statusText(), QStringLiteral("正在同步最新作品…"));
        // The pause saw a document change and no timeline change, yet after resuming the timeline
        // counts as changed too.
        QVERIFY(controller.timelineChangedSincePreparation());
        QVERIFY(controllerTimer(controller, "publishTimer")->isActive());
        // One signal per real switch, first true and then false; the edit in between sends none.
        QCOMPARE(paused.size(), 2);
        QCOMPARE(paused.at(0).first().toBool(), true);
        QCOMPARE(paused.at(1).first().toBool(), false);
        QTRY_COMPARE_WITH_TIMEOUT(posts(), 3, kWait);
    }

    // An edit arrives while the first preparation hangs in its upload. The stale result must not
    // be posted: the document is read again, and the one post carries the second preparation.
    void editDuringPreparationPreparesAgain()
    {
        QVERIFY(prepare(self(), 1, true));
        // The first upload (the composite of the first preparation) is held until released.
        auto store = std::make_shared<AssetStore>();
        // Exchanged to false by the first request, which is the one that gets stalled; later
        // uploads are answered at once. Being atomic, it can be taken by one request only.
        auto hold = std::make_shared<std::atomic_bool>(true);
        server->handle("POST", QStringLiteral("/api/v1/assets/"), [store, hold](const LoopbackRequest& request) {
            // The upload is stored before its reply is held back, so the store has the composite
            // while the controller still waits for it.
            LoopbackReply reply = store->upload(request);
            reply.stall = hold->exchange(false);
            return reply;
        });
        // Counts how often the controller asks for the document, and so how often a preparation
        // starts.
        int prepared = 0;
        InterconnectController controller(client, nullptr);
        controller.setDocumentSource([&prepared] {
            ++prepared;
            ProjectDocument document = plainDocument();
            addWave(document);
            return document;
        });
        QVERIFY(online(controller));
        // One held request shows that the preparation has reached its upload and cannot finish
        // until the release.
        QTRY_COMPARE_WITH_TIMEOUT(server->heldRequests().size(), 1, kWait);
        QVERIFY(controller.publishInFlight());
        QCOMPARE(prepared, 1);

        // An edit whose debounce ends while the preparation still runs waits for it.
        controller.onDocumentChanged();
        fireTimer(controller, "publishTimer");
        // Still one: a second preparation must not start beside the running one.
        QCOMPARE(prepared, 1);
        server->releaseStalls();
        QTRY_COMPARE_WITH_TIMEOUT(posts(), 1, kWait);
        QVERIFY(settle(controller));
        // Two preparations but a single post: the outcome of the first is given up because the
        // edit made it out of date.
        QCOMPARE(prepared, 2);
        QCOMPARE(posts(), 1);
        QVERIFY(!controller.publishDirty());
        QCOMPARE(controller.revision(), 1);
    }

    // The peer holds the editor role here, so this end is a viewer: after a pause it has to fetch
    // the peer's state and must not send its own.
    void resumingViewerFetches()
    {
        QVERIFY(prepare(kPeer));
        InterconnectController controller(client, nullptr);
        controller.setDocumentSource([] { return plainDocument(); });
        QVERIFY(online(controller));
        QVERIFY(settle(controller));
        controller.setSyncPaused(true);
        // Forgets the requests made while coming online, so the counts below cover the pause and
        // what follows it.
        server->clearLog();
        controller.onDocumentChanged();
        controller.setSyncPaused(false);
        QVERIFY(settle(controller));
        QCOMPARE(server->requestCount("GET", statePath()), 1);
        // The edit made during the pause is not published either: a local change does not make a
        // viewer an editor.
        QCOMPARE(posts(), 0);
    }

    // An exception from the document source must stay inside the controller: it is shown, nothing
    // is posted, and the change remains to be published.
    void throwingDocumentSourceOnlyReports()
    {
        QVERIFY(prepare(self()));
        InterconnectController controller(client, nullptr);
        // The return type is spelled out because a lambda that only throws would be deduced as
        // returning void and would not fit a document source.
        controller.setDocumentSource([]() -> ProjectDocument { throw std::runtime_error("document unavailable"); });
        // Attached before coming online, since the message is emitted in passing and could be gone
        // by the time the test looks.
        QSignalSpy status(&controller, &InterconnectController::statusChanged);
        QVERIFY(online(controller));
        QTRY_VERIFY_WITH_TIMEOUT(status.contains(QVariantList{QStringLiteral("document unavailable")}), kWait);
        QVERIFY(settle(controller));
        QCOMPARE(posts(), 0);
        // The exception's text was sent as a status signal but does not stay as the status line.
        QVERIFY(controller.statusText() != QStringLiteral("document unavailable"));
        // The change is still marked as unpublished, while the in-flight flag is cleared; left
        // set, it would hold back later publications.
        QVERIFY(controller.publishDirty());
        QVERIFY(!controller.publishInFlight());
    }

    // These three answers are treated as passing trouble and retried. A refusal such as 403 is
    // not, as publicationAnsweredAroundThePeersEnd() shows.
    void transientFailureBacksOff_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("503") << 503;
        QTest::newRow("408") << 408;
        QTest::newRow("429") << 429;
    }

    // Follows one failure through to recovery: the retry is scheduled, an edit cannot bring it
    // forward, and success puts the back-off back to its start.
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
        // This is the step for the next failure, already doubled. The wait now running is the
        // first step of 1000 ms.
        QCOMPARE(controller.publishBackoffMs(), 2000);
        QVERIFY(controller.publishNotBefore() > QDateTime::currentMSecsSinceEpoch());
        QVERIFY(publish->isActive());
        // Compared by its beginning because more text can follow the server's detail, such as the
        // HTTP status in brackets.
        QVERIFY(controller.statusText().startsWith(QStringLiteral("busy")));

        // An edit in between does not publish before the back-off ends.
        controller.onDocumentChanged();
        fireTimer(controller, "publishTimer");
        QVERIFY(publish->isActive());
        // The early firing set the timer again for what is left of the back-off. More than 250 ms
        // shows that the edit's ordinary debounce did not take its place.
        QVERIFY(publish->interval() > 250);
        QVERIFY(settle(controller));
        QCOMPARE(posts(), 1);

        // The route is changed while the retry is pending. This test runs on real time, so the
        // second post comes by itself when the back-off ends.
        server->route("POST", statePath(), LoopbackReply::json(200, stateReply(1, self())));
        QTRY_COMPARE_WITH_TIMEOUT(posts(), 2, kWait);
        QTRY_COMPARE_WITH_TIMEOUT(controller.revision(), 1, kWait);
        QCOMPARE(controller.publishBackoffMs(), 1000);
        // Zero means that no publication is being held back; a later edit gets the plain debounce.
        QCOMPARE(controller.publishNotBefore(), 0);
    }

    // Two failures in a row on real time: the timer shows the wait now running, 1000 and then 2000
    // ms, while publishBackoffMs() is one doubling ahead with 2000 and 4000.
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

    // After two failures and a success, the next edit must wait for the usual debounce and not for
    // what is left of the longer back-off.
    void editAfterRecoveryIsDebounced()
    {
        QVERIFY(prepareWithPublicationAnswers({LoopbackReply::json(503, {{"detail", "down"}}),
                                               LoopbackReply::json(503, {{"detail", "down"}}),
                                               LoopbackReply::json(200, stateReply(1, self()))}));
        qint64 now = 1'000'000;
        InterconnectController controller(client, nullptr);
        onTestClock(controller, now);
        QVERIFY(online(controller));
        QTimer* publish = controllerTimer(controller, "publishTimer");
        QList<int> retries;
        // Post 1 fails and sets 1000 ms, so the clock goes to 1,001,000; post 2 fails and sets
        // 2000 ms, so it goes to 1,003,000; post 3 succeeds and the loop ends before reading an
        // interval that is no longer a retry.
        for (int post = 1; post <= 3; ++post) {
            QTRY_COMPARE_WITH_TIMEOUT(posts(), post, kWait);
            QVERIFY(settle(controller));
            if (post == 3)
                break;
            retries.append(publish->interval());
            // The clock moves first: the timer's handler compares it with the due time and would
            // otherwise only wait again.
            now += publish->interval();
            fireTimer(controller, "publishTimer");
        }
        QCOMPARE(retries, (QList<int>{1000, 2000}));
        QTRY_COMPARE_WITH_TIMEOUT(controller.revision(), 1, kWait);
        QCOMPARE(controller.publishNotBefore(), 0);

        controller.onDocumentChanged();
        QVERIFY(publish->isActive());
        // 250 ms is the debounce after an edit.
        QCOMPARE(publish->interval(), 250);
    }

    // Three events that could each start a publication of their own: a local edit, a reload asked
    // for by the user, and the periodic heartbeat.
    void nothingMovesAPendingBackOff_data()
    {
        QTest::addColumn<QString>("trigger");
        QTest::newRow("edit") << QStringLiteral("edit");
        QTest::newRow("reload") << QStringLiteral("reload");
        QTest::newRow("heartbeat") << QStringLiteral("heartbeat");
    }

    // The due time of a pending retry is fixed when the failure comes in. Later events may set the
    // timer again, but only for the time that is left.
    void nothingMovesAPendingBackOff()
    {
        QFETCH(QString, trigger);
        QVERIFY(prepareWithPublicationAnswers({LoopbackReply::json(503, {{"detail", "down"}})}));
        qint64 now = 1'000'000;
        InterconnectController controller(client, nullptr);
        onTestClock(controller, now);
        QVERIFY(online(controller));
        QTRY_COMPARE_WITH_TIMEOUT(posts(), 1, kWait);
        QVERIFY(settle(controller));
        QTimer* publish = controllerTimer(controller, "publishTimer");
        // The clock starts at 1,000,000, so the retry is due at 1,001,000.
        QCOMPARE(controller.publishNotBefore(), now + 1000);

        // 600 ms of the one-second back-off have gone by: the retry stays 400 ms away.
        now += 600;
        const QString connections = interop(QStringLiteral("connections/"));
        // Taken before the trigger, so that the wait below recognises the one new request for the
        // connections that both reload and heartbeat make.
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
        // The clock reads 1,000,600 and the retry is due at 1,001,000, which leaves exactly 400
        // ms. A restarted back-off would show 1000, a debounced edit 250.
        QCOMPARE(publish->interval(), 400);
        QCOMPARE(controller.publishNotBefore(), now + 400);
        QCOMPARE(posts(), 1);
    }

    // Both rows are answered with HTTP 409; the code in the body decides whether the controller
    // can recover by itself.
    void conflictRefetchesAndRepublishesOnTheNewBase_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("refetches");
        QTest::newRow("stale revision") << QStringLiteral("stale_revision") << true;
        QTest::newRow("direct resync required") << QStringLiteral("direct_resync_required") << false;
    }

    // On a stale revision the controller fetches the state, takes its revision as the new base and
    // posts again. With the other code it shows the conflict and leaves the change unpublished.
    void conflictRefetchesAndRepublishesOnTheNewBase()
    {
        QFETCH(QString, code);
        QFETCH(bool, refetches);
        QVERIFY(prepare(self()));
        // The first state, at revision 0, answers the fetch made on coming online. The second, at
        // revision 5, is there for the fetch after the conflict.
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
            // The one request is the fetch from coming online: this conflict causes no other.
            QCOMPARE(server->requestCount("GET", statePath()), 1);
            QVERIFY(controller.statusText().contains(QStringLiteral("conflict")));
            QVERIFY(controller.publishDirty());
            QCOMPARE(posts(), 1);
            return;
        }
        QCOMPARE(server->requestCount("GET", statePath()), 2);
        // The second post builds on the fetched revision 5 and not on the 0 that was refused; the
        // answer then takes the controller to 6.
        QCOMPARE(postedStates().at(1).value("base_revision").toInt(), 5);
        QCOMPARE(controller.revision(), 6);
        QCOMPARE(posts(), 2);
    }

    // The rows vary the answer's status, whether the peer ends the connection, and which of the
    // two comes first. The 503 row matters because that status would otherwise be retried; the
    // last row shows what a refusal looks like when the connection stays open.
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
        // The reply is held until released, which lets each row choose whether the answer or the
        // peer's end reaches the controller first.
        refused.stall = true;
        server->route("POST", statePath(), refused);
        InterconnectController controller(client, nullptr);
        controller.setDocumentSource([] { return plainDocument(); });
        QVERIFY(online(controller));
        // Waits until the server has the post in hand, so that the peer's end really falls between
        // request and answer.
        QTRY_COMPARE_WITH_TIMEOUT(server->heldRequests().size(), 1, kWait);
        const QString ended = QStringLiteral("对方已结束连接，作品同步已停止。");
        // The end is learned from the connection list: it now reports the connection as closed,
        // and a refresh makes the controller read it.
        const auto peerEndsNow = [&] {
            server->route("GET", interop(QStringLiteral("connections/")),
                          LoopbackReply::json(200, results({connectionEntry(kConnection, "closed", self(), kPeer)})));
            controller.refresh();
            QTRY_COMPARE_WITH_TIMEOUT(controller.statusText(), ended, kWait);
        };
        // Here the refusal is shown first, so that the end has to replace it. In the other rows
        // the answer arrives at the second release below.
        if (answeredFirst) {
            server->releaseStalls();
            QTRY_VERIFY_WITH_TIMEOUT(controller.statusText().startsWith(QStringLiteral("sync not permitted")), kWait);
        }
        if (peerEnds)
            peerEndsNow();
        server->releaseStalls();
        QVERIFY(settle(controller));
        // Leaves time for a late status change to show itself; the line must still be the expected
        // one afterwards.
        QTest::qWait(50);
        QCOMPARE(controller.statusText(), shown);
        QVERIFY(!controller.publishInFlight());
        // Neither a refusal nor the end retries the change; on a live connection it waits for the
        // next one.
        if (!peerEnds)
            QVERIFY(controller.publishDirty());
        // Checked for the 503 row too: once the connection has ended, no back-off may be left
        // running.
        QVERIFY(!controllerTimer(controller, "publishTimer")->isActive());
        QCOMPARE(posts(), 1);
    }

    // A document that names a missing file would fail the same way on each try, so the change is
    // dropped as pending and nothing is scheduled. This differs from a throwing document source,
    // after which the change stays pending.
    void failedPreparationWaitsForTheNextChange()
    {
        QVERIFY(prepare(self()));
        QTemporaryDir folder;
        InterconnectController controller(client, nullptr);
        // The folder is empty, so the clip that the document names cannot be found in it.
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

    // A state carries at most 64 references and the composite takes one of them, which leaves room
    // for 63 media.
    void referenceLimitCountsTheComposite_data()
    {
        QTest::addColumn<int>("media");
        QTest::addColumn<bool>("published");
        QTest::newRow("63 media and the composite") << 63 << true;
        QTest::newRow("64 media and the composite") << 64 << false;
    }

    // Builds a project with the given number of small images and one effect. Every image is a
    // separate file and asset, so each adds a reference of its own.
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
                // n + 1 is written as eight decimal digits, giving 00000001 for the first asset.
                // Decimal digits are valid in a UUID, so the ids pass the canonical check.
                asset.id =
                    QStringLiteral("%1-2222-4333-8444-555555555555").arg(n + 1, 8, 10, QLatin1Char('0')).toStdString();
                asset.name = "clip";
                asset.kind = AnimationLayerKind::Image;
                // Relative, and resolved against the project folder set on the controller above.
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
            // The long timeout allows for 64 uploads before the post: 63 images and the composite.
            QTRY_COMPARE_WITH_TIMEOUT(posts(), 1, 60000);
            const QJsonArray references = postedStates().first().value("references").toArray();
            QCOMPARE(references.size(), 64);
            // The composite's reference is added behind those of the media.
            QCOMPARE(references.last().toObject().value("component").toString(), QStringLiteral("sampled"));
        } else {
            // Looked for among all emitted messages, so it is found even if the line has moved on
            // by the time of the check.
            QTRY_VERIFY_WITH_TIMEOUT(status.contains(QVariantList{limit}), 60000);
            QVERIFY(settle(controller));
            QCOMPARE(posts(), 0);
        }
        // Holds for both rows: the composite is made and remembered before the combined limit is
        // applied, so even the refused project has one.
        QVERIFY(!controller.compositeReference().isEmpty());
    }

    // Goes through the life of a composite in three posts: made with the effect, reused after a
    // design edit, and dropped once the effect is gone.
    void documentWithoutEffectsDropsTheComposite()
    {
        QVERIFY(prepare(self(), 1, true));
        auto store = std::make_shared<AssetStore>();
        AssetStore::serve(*server, store, 0);
        // Captured by reference, so changing it later changes the document that the next
        // preparation reads.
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
        // Still one stored asset after two posts, though the state carries the composite's
        // reference both times.
        QCOMPARE(store->count(), 1);
        QCOMPARE(postedStates().last().value("references").toArray().size(), 1);

        withEffect = false;
        // Reported as a timeline change, because removing an effect alters the timeline and not
        // the design.
        controller.onTimelineChanged();
        QTRY_COMPARE_WITH_TIMEOUT(posts(), 3, kWait);
        QVERIFY(settle(controller));
        QCOMPARE(postedStates().last().value("references").toArray(), QJsonArray{});
        // The remembered reference is cleared as well, so a later post cannot name a composite of
        // effects that no longer exist.
        QVERIFY(controller.compositeReference().isEmpty());
    }

    void fingerprintedFramesLiveAsLongAsTheFingerprint()
    {
        // The fingerprint names frame storage by address; the storage it was taken over must not
        // be freed (and its address reused) while the fingerprint is kept.
        QVERIFY(prepare(self(), 1, true));
        auto store = std::make_shared<AssetStore>();
        AssetStore::serve(*server, store, 0);
        // Weak, so that the test watches the storage without keeping it alive itself.
        std::weak_ptr<const std::vector<Color>> latest;
        InterconnectController controller(client, nullptr);
        controller.setDocumentSource([&latest] {
            ProjectDocument document = plainDocument();
            addWave(document);
            // Overwritten by each call with the storage of the newest document's first frame; the
            // source hands the document over and keeps no strong reference.
            latest = document.effects.front().frames.front().colors.resident;
            return document;
        });
        QVERIFY(online(controller));
        QTRY_COMPARE_WITH_TIMEOUT(posts(), 1, kWait);
        QVERIFY(settle(controller));
        QCOMPARE(controller.compositeFingerprint().size(), 32);
        // Copied because another call of the source would point latest at other storage.
        const std::weak_ptr<const std::vector<Color>> fingerprinted = latest;
        // The document made for the preparation is gone by now, so the storage can be alive only
        // because the controller holds the effects with the fingerprint.
        QVERIFY(!fingerprinted.expired());

        // A new workspace drops the fingerprint and the held effects together. Keeping the effects
        // would hold on to the memory; keeping the fingerprint alone could match new storage
        // placed at the same address.
        controller.newWorkspace();
        QVERIFY(controller.compositeFingerprint().isEmpty());
        QVERIFY(fingerprinted.expired());
    }
};

ORVANE_TEST_MAIN(TestInterconnectPublication)
#include "tst_interconnectpublication.moc"
