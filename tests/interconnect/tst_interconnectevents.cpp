// The event stream, its dispatch, the connection lists, selection and the state fetch.
#include "InterconnectService.h"
#include "cloud/client/CloudClient.h"
#include "interconnect/InterconnectController.h"
#include "lansync/LanSyncController.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QMutex>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <functional>

using namespace orvane;
using namespace orvane::test;
using namespace orvane::testing;

namespace {

// The events a service keeps for one endpoint, served page by page as asked for; the scripted
// answers come first, one a request: "over-filled" (every kept event past the cursor, whatever was
// asked for), "unavailable" (a 503) or "page" (the page asked for).
class EventPages {
public:
    // The service starts with events 1 to `count`, so a `count` of 0 leaves it empty until add()
    // is called. `answers` is used up from the front, one entry a request, whichever page that
    // request asks for.
    EventPages(int count, QStringList answers)
        : m_answers(std::move(answers))
    {
        for (int seq = 1; seq <= count; ++seq)
            m_kept.append(seq);
    }

    // Numbers have to be added in rising order and above those already kept: answer() takes the
    // last event of a page as its cursor and stops at the first one that does not fit. The lock
    // keeps the list whole while a request is being answered.
    void add(int seq)
    {
        QMutexLocker locker(&m_mutex);
        m_kept.append(seq);
    }

    // Takes the next scripted answer, then walks the kept events once to build the page. The lock
    // is held for the whole call, so an event added meanwhile is either on the page or waiting
    // past its cursor, never half seen.
    LoopbackReply answer(const LoopbackRequest& request)
    {
        QMutexLocker locker(&m_mutex);
        // Once the script has run out, requests get ordinary pages. A test therefore lists only
        // the answers up to its last failure, and the catch-up can finish after that.
        const QString answer = m_answers.isEmpty() ? QStringLiteral("page") : m_answers.takeFirst();
        if (answer == QLatin1String("unavailable"))
            return LoopbackReply::json(503, {{"detail", "busy"}});
        // A request without `after_seq` reads as 0, which is the beginning of the stream.
        const int after = request.queryItem(QStringLiteral("after_seq")).toInt();
        // With the limit raised to the number of kept events the page can never be found full, so
        // an over-filled answer carries everything past the cursor and says there is no more.
        const int limit =
            answer == QLatin1String("over-filled") ? int(m_kept.size()) : request.queryItem("limit").toInt();
        QJsonArray page;
        bool more = false;
        for (int seq : std::as_const(m_kept)) {
            if (seq <= after)
                continue;
            // `more` is set only when an event is left over once the page is full. With 150 events
            // and a limit of 100, the first page holds 1 to 100 and event 101 sets `more`; the
            // second holds 101 to 150 and ends the run. Exactly 100 events would give one full
            // page without `more`.
            if (page.size() == limit) {
                more = true;
                break;
            }
            page.append(QJsonObject{{"seq", QString::number(seq)}, {"type", "contacts.changed"}});
        }
        // An empty page hands back the cursor it was asked with, so a client that follows
        // `next_seq` stays where it is.
        const QString next = page.isEmpty() ? QString::number(after) : page.last().toObject().value("seq").toString();
        return LoopbackReply::json(200, {{"results", page}, {"more", more}, {"next_seq", next}});
    }

private:
    QMutex m_mutex;
    QList<int> m_kept;
    QStringList m_answers;
};

} // namespace

// Each test brings a controller online against a loopback server, plays the service by changing
// routes and sending socket frames, and reads the result from signals, the cursor and the server's
// request log. Counts are taken relative to what going online already caused: one events request
// and one load of the lists. Timers with long waits are found by name and run by hand, so the
// tests check the chosen intervals without sitting through them.
class TestInterconnectEvents : public QObject {
    Q_OBJECT
    LoopbackInterconnect loopback;
    // These three are references to the smart pointers inside `loopback`, not to the objects they
    // hold, so they stay right when the objects are replaced between tests. `loopback` has to be
    // declared before them, as members are initialized in declaration order.
    std::unique_ptr<LoopbackHttpServer>& server = loopback.server;
    std::shared_ptr<CloudClient>& client = loopback.client;
    std::unique_ptr<InterconnectService>& service = loopback.service;

    // Built from the endpoint id at each call, because `service` exists only while a test is
    // running.
    QString eventsPath() const { return interop(QStringLiteral("endpoints/%1/events/").arg(service->endpointId)); }

    // Signs in, serves `connections` as the connection list and returns a controller whose first
    // refresh and catch-up are over. It gives back null when any step fails or times out, so
    // callers verify the pointer before they use it.
    std::unique_ptr<InterconnectController> onlineController(const QJsonArray& connections = {})
    {
        if (!signIn(*client, *server))
            return nullptr;
        service->routeAll();
        // Set after routeAll() so that this list is the one in place when the controller goes
        // online.
        server->route("GET", interop(QStringLiteral("connections/")), LoopbackReply::json(200, results(connections)));
        auto controller = std::make_unique<InterconnectController>(client, nullptr);
        if (!service->bringOnline(*controller))
            return nullptr;
        // The hello's refresh and catch-up are answered before the test goes on.
        if (!QTest::qWaitFor([&] { return server->requestCount("GET", eventsPath()) >= 1; }, kWait))
            return nullptr;
        // For an empty list the size says nothing about whether the answer has come in, since it
        // can match from the start; the drain that follows is what covers that case.
        if (!QTest::qWaitFor([&] { return controller->connections().size() == connections.size(); }, kWait))
            return nullptr;
        drainPool();
        return controller;
    }

    // Waits until `done` holds, running each next page of a catch-up as soon as it is due instead of
    // after the least gap between two pages: what the callers check is what dozens of pages bring,
    // not their pacing (endlessCatchUpIsPaced checks that).
    static bool pagedUntil(InterconnectController& controller, const std::function<bool()>& done)
    {
        // A null timer makes the helper return false instead of waiting, so a renamed timer shows
        // up at once as a failed check in the caller.
        QTimer* nextPage = controllerTimer(controller, "catchUpPageTimer");
        return nextPage != nullptr && QTest::qWaitFor(
                                          [&] {
                                              // The direct connection runs the timer's slots
                                              // before `done` is checked, so the request for the
                                              // next page is under way when the wait goes back to
                                              // processing events. An idle timer is left alone: no
                                              // page is due then.
                                              if (nextPage->isActive())
                                                  QMetaObject::invokeMethod(nextPage, "timeout", Qt::DirectConnection);
                                              return done();
                                          },
                                          kWait);
    }

    // The service serves `pages`; a catch-up starts and its first answer (a refusal) leaves it owed,
    // its retry stopped for the test to run when it likes.
    bool owePagesOf(InterconnectController& controller, const std::shared_ptr<EventPages>& pages)
    {
        // The handler holds its own reference to `pages`, which keeps them alive for as long as
        // the route may be asked, even after the test function has let go of them.
        server->handle("GET", eventsPath(), [pages](const LoopbackRequest& request) { return pages->answer(request); });
        controller.catchUp();
        QTimer* retry = controllerTimer(controller, "reconnectTimer");
        // The retry timer starting is the sign that the refusal has been handled. If the first
        // scripted answer is an ordinary page, the timer stays idle and this ends in a timeout and
        // false.
        if (!QTest::qWaitFor([&] { return retry->isActive(); }, kWait))
            return false;
        // Stopped before settling, or the retry could run by itself in the middle of the events
        // the caller sends next and close the debt too early.
        retry->stop();
        return settle(controller);
    }

    // An active connection between this endpoint and the peer, with all three scopes unless told
    // otherwise. Tests that need a pending one or another editor overwrite those fields in the
    // returned object.
    QJsonObject ownConnection(const QJsonArray& scopes = {"message", "file", "sync"}) const
    {
        return connectionEntry(kConnection, "active", service->endpointId, kPeer, scopes);
    }

private Q_SLOTS:
    void initTestCase() { retirePoolThreads(); }

    // Qt Test runs init() and cleanup() around each row of a data-driven test as well as around
    // plain tests, so no row can build on events, routes or request counts of the row before it.
    void init() { loopback.setUp(); }

    void cleanup() { loopback.tearDown(); }

    // A sequence number counts only as a string holding a positive decimal without sign, blank or
    // leading zero; the JSON number 5 is refused although "5" is taken. A refused frame is dropped
    // whole and raises no signal.
    void sequenceFilter_data()
    {
        QTest::addColumn<QStringList>("frames");
        QTest::addColumn<int>("handled");
        const QString type = QStringLiteral("contacts.changed");
        QTest::newRow("valid") << QStringList{envelope("5", type)} << 1;
        QTest::newRow("zero") << QStringList{envelope("0", type)} << 0;
        QTest::newRow("negative") << QStringList{envelope("-1", type)} << 0;
        QTest::newRow("leading zero") << QStringList{envelope("01", type)} << 0;
        QTest::newRow("blank") << QStringList{envelope(" 5", type)} << 0;
        QTest::newRow("number") << QStringList{QStringLiteral("{\"seq\":5,\"type\":\"contacts.changed\"}")} << 0;
        QTest::newRow("missing") << QStringList{QStringLiteral("{\"type\":\"contacts.changed\"}")} << 0;
        QTest::newRow("duplicate") << QStringList{envelope("5", type), envelope("5", type)} << 1;
        // A number below the cursor is not a duplicate just for being lower. 3 was not seen
        // before, so it is handled after 7; what decides is the record of seen numbers, not the
        // cursor.
        QTest::newRow("out of order") << QStringList{envelope("7", type), envelope("3", type)} << 2;
    }

    // `handled` is the number of frames that get through. The record must end up with one more
    // than that, for the closing marker: the duplicate row, for example, gives one signal and two
    // seen numbers.
    void sequenceFilter()
    {
        QFETCH(QStringList, frames);
        QFETCH(int, handled);
        auto controller = onlineController();
        QVERIFY(controller);
        QSignalSpy contacts(controller.get(), &InterconnectController::contactListChanged);
        for (const QString& frame : frames)
            server->sendText(0, frame);
        // A marker of a type that raises no contact signal but still moves the cursor. Frames on
        // one socket arrive in order, so once the cursor reads 1000 the frames before it have been
        // dealt with, including those that leave no trace.
        server->sendText(0, envelope("1000", QStringLiteral("unknown.kind")));
        QTRY_COMPARE_WITH_TIMEOUT(controller->eventCursor(), QStringLiteral("1000"), kWait);
        QCOMPARE(contacts.size(), handled);
        QCOMPARE(controller->seenSequenceCount(), handled + 1);
    }

    // The live event moves the cursor to 3, so the catch-up asks for what comes after 3. The
    // service sends 3 again all the same, and the record of seen numbers has to drop it.
    void eventOnSocketAndInCatchUpHandledOnce()
    {
        auto controller = onlineController();
        QVERIFY(controller);
        QSignalSpy contacts(controller.get(), &InterconnectController::contactListChanged);
        server->sendText(0, envelope("3", QStringLiteral("contacts.changed")));
        QTRY_COMPARE_WITH_TIMEOUT(contacts.size(), 1, kWait);
        QJsonObject event{{"seq", "3"}, {"type", "contacts.changed"}};
        server->route("GET", eventsPath(), LoopbackReply::json(200, {{"results", QJsonArray{event}}}));
        controller->catchUp();
        // Two requests: the one made on going online and the one made here.
        QTRY_COMPARE_WITH_TIMEOUT(server->requestCount("GET", eventsPath()), 2, kWait);
        drainPool();
        // A second signal would come late, if at all, so the count is read only after some time
        // for it to show up.
        QTest::qWait(50);
        QCOMPARE(contacts.size(), 1);
        QCOMPARE(server->requests(eventsPath()).last().queryItem("after_seq"), QStringLiteral("3"));
    }

    // Far more events than the old bound of 4,096 remembered numbers: late copies of the oldest
    // ones are still known and dropped.
    void lateCopiesOfOldEventsAreDropped()
    {
        auto controller = onlineController();
        QVERIFY(controller);
        // 4,097 events in pages of at most 100, each page pointing at the next.
        QList<LoopbackReply> pages;
        // This makes 41 pages: 40 with 100 events and a last one with 4001 to 4097, which is 97
        // events and the only page that does not promise more.
        for (int first = 1; first <= 4097; first += 100) {
            const int last = std::min(first + 99, 4097);
            QJsonArray page;
            for (int seq = first; seq <= last; ++seq)
                page.append(QJsonObject{{"seq", QString::number(seq)}, {"type", "contacts.changed"}});
            pages.append(LoopbackReply::json(
                200, {{"results", page}, {"more", last < 4097}, {"next_seq", QString::number(last)}}));
        }
        server->route("GET", eventsPath(), pages);
        QSignalSpy contacts(controller.get(), &InterconnectController::contactListChanged);
        controller->catchUp();
        // Waiting for at least 4,097 rather than exactly that many lets a surplus signal end the
        // wait and fail the comparison that follows, instead of running into the timeout.
        QVERIFY(pagedUntil(*controller, [&] { return contacts.size() >= 4097; }));
        QCOMPARE(contacts.size(), 4097);
        QCOMPARE(controller->seenSequenceCount(), 4097);
        server->sendText(0, envelope("2", QStringLiteral("contacts.changed")));
        server->sendText(0, envelope("1", QStringLiteral("contacts.changed")));
        // A new event sent behind the two old copies. Its signal shows that the copies have been
        // read, so a total of 4,098 means neither of them was handed on.
        server->sendText(0, envelope("4098", QStringLiteral("contacts.changed")));
        QTRY_COMPARE_WITH_TIMEOUT(contacts.size(), 4098, kWait);
        QTRY_COMPARE_WITH_TIMEOUT(controller->eventCursor(), QStringLiteral("4098"), kWait);
        QTest::qWait(50);
        QCOMPARE(contacts.size(), 4098);
    }

    // The two rows lie on either side of 4,096. The live numbers have no gap between them, so even
    // 5,000 of them make up a single run and the record has no reason to turn any away.
    void liveEventsWhileACatchUpIsOwedArriveOnce_data()
    {
        QTest::addColumn<int>("live");
        QTest::newRow("1,000 live events") << 1000;
        QTest::newRow("5,000 live events") << 5000;
    }

    // The catch-up of 150 stored events is refused; meanwhile `live` events arrive on the socket
    // and are kept by the service as well. The pages asked for once the catch-up goes through bring
    // all of them again: each event is handed on once.
    void liveEventsWhileACatchUpIsOwedArriveOnce()
    {
        QFETCH(int, live);
        auto controller = onlineController();
        QVERIFY(controller);
        auto pages = std::make_shared<EventPages>(150, QStringList{"unavailable"});
        QSignalSpy contacts(controller.get(), &InterconnectController::contactListChanged);
        QVERIFY(owePagesOf(*controller, pages));
        for (int seq = 151; seq <= 150 + live; ++seq) {
            // Kept before it is sent, so the service does not announce an event that a page asked
            // for at that moment would lack.
            pages->add(seq);
            server->sendText(0, envelope(QString::number(seq), QStringLiteral("contacts.changed")));
        }
        QTRY_COMPARE_WITH_TIMEOUT(contacts.size(), live, kWait);
        // The cursor stays at 0 although events from 151 on have been handled. If it followed
        // them, the retry would ask for what comes after the last live event and 1 to 150 would be
        // lost.
        QCOMPARE(controller->eventCursor(), QStringLiteral("0"));
        fireTimer(*controller, "reconnectTimer");
        // With 1,000 live events there are 1,150 to page through, which takes twelve pages; with
        // 5,000 there are 5,150, which takes 52. Firing the page timer keeps that within the wait.
        QVERIFY(pagedUntil(*controller, [&] { return controller->eventCursor() == QString::number(150 + live); }));
        QVERIFY(settle(*controller));
        QCOMPARE(contacts.size(), 150 + live);
    }

    // A long outage: 8,400 events are kept, and only every other one arrived live while the
    // catch-up was owed, which leaves 4,200 holes, more than the 4,096 runs the record keeps. The
    // live events past the bound are left to the catch-up; every event is handed on exactly once.
    void manyHolesLoseNothing()
    {
        auto controller = onlineController();
        QVERIFY(controller);
        // Nothing is stored yet when the refusal comes. A refused catch-up is owed whatever it
        // would have brought, because the controller cannot know that the answer was empty.
        auto pages = std::make_shared<EventPages>(0, QStringList{"unavailable"});
        QSignalSpy contacts(controller.get(), &InterconnectController::contactListChanged);
        QVERIFY(owePagesOf(*controller, pages));
        constexpr int kEvents = 8400;
        for (int seq = 1; seq <= kEvents; ++seq) {
            pages->add(seq);
            // Odd numbers only: 1, 3, 5 and so on up to 8399. Neighbours never touch, so each one
            // the record accepts takes up a run of its own.
            if (seq % 2 == 1)
                server->sendText(0, envelope(QString::number(seq), QStringLiteral("contacts.changed")));
        }
        // One run of the record stays free for the catch-up's own.
        QTRY_VERIFY_WITH_TIMEOUT(contacts.size() >= 4095, kWait);
        // Gives the live events past the bound time to arrive before the runs are counted; the
        // signal count alone cannot show that they were read, since they are held back without
        // one.
        QTest::qWait(200);
        QVERIFY(controller->seenSequenceRuns() <= 4096);
        fireTimer(*controller, "reconnectTimer");
        QVERIFY(pagedUntil(*controller, [&] { return controller->eventCursor() == QString::number(kEvents); }));
        QVERIFY(settle(*controller));
        // Held-back live events come in through the pages and the accepted ones are dropped there
        // as duplicates, so the total has to be exact in both directions.
        QCOMPARE(contacts.size(), kEvents);
        QCOMPARE(controller->givenUpSequences(), quint64(0));
        // With each hole closed by the pages, the runs have grown together into one from 1 to
        // 8400, and nothing had to be given up on the way.
        QCOMPARE(controller->seenSequenceRuns(), 1);
    }

    // Live events out of order with nothing owed leave holes no catch-up will close. Past the bound
    // the lowest hole is given up: counted, logged, and what its events carried reloaded.
    void holesNothingOwesAreGivenUpAndReloaded()
    {
        auto controller = onlineController();
        QVERIFY(controller);
        const QString lists = interop(QStringLiteral("connections/"));
        // Qt Test fails the test when an announced message does not appear, so this checks that
        // the loss is logged as well as keeping the output quiet.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^interconnect: 1 event numbers")));
        QSignalSpy contacts(controller.get(), &InterconnectController::contactListChanged);
        const int reloads = server->requestCount("GET", lists);
        // Even numbers from 2 to 8194 make 4,097 separate runs, one more than the record keeps.
        // Giving up a hole that is one number wide joins two runs, which brings the count back to
        // 4,096 and the given-up total to 1.
        for (int run = 1; run <= 4097; ++run)
            server->sendText(0, envelope(QString::number(2 * run), QStringLiteral("contacts.changed")));
        QTRY_COMPARE_WITH_TIMEOUT(controller->eventCursor(), QStringLiteral("8194"), kWait);
        // Exactly one reload on top of the earlier ones: it follows from the single hole that was
        // given up, not from each event that arrives out of order.
        QTRY_COMPARE_WITH_TIMEOUT(server->requestCount("GET", lists), reloads + 1, kWait);
        QVERIFY(settle(*controller));
        QCOMPARE(controller->givenUpSequences(), quint64(1));
        QCOMPARE(controller->seenSequenceRuns(), 4096);
        // Every event was handed on, and the reload said so once more.
        QCOMPARE(contacts.size(), 4097 + 1);
    }

    // A service that answers "more" with a moving cursor for ever is paged up to the bound of a run,
    // then told to be out of order and asked again after the back-off, from where the run stopped.
    void catchUpWithoutEndStops()
    {
        auto controller = onlineController();
        QVERIFY(controller);
        // Shortens the run to five pages, so the bound is reached quickly. The handler answers
        // each request with one event just past its cursor and always promises more, so only the
        // bound can end the run.
        controller->setCatchUpRunPagesForTest(5);
        server->handle("GET", eventsPath(), [](const LoopbackRequest& request) {
            const qint64 after = request.queryItem(QStringLiteral("after_seq")).toLongLong();
            const QString seq = QString::number(after + 1);
            const QJsonArray page{QJsonObject{{"seq", seq}, {"type", "contacts.changed"}}};
            return LoopbackReply::json(200, {{"results", page}, {"more", true}, {"next_seq", seq}});
        });
        const int asked = server->requestCount("GET", eventsPath());
        controller->catchUp();
        QTimer* retry = controllerTimer(*controller, "reconnectTimer");
        QTRY_VERIFY_WITH_TIMEOUT(retry->isActive(), kWait);
        QVERIFY(settle(*controller));
        QCOMPARE(server->requestCount("GET", eventsPath()), asked + 5);
        QCOMPARE(controller->statusText(), QStringLiteral("互连服务没有正常响应，稍后重试。"));
        QCOMPARE(backOffStep(retry->interval()), 1000);
        // The pages of a run follow each other at short intervals. Waiting longer than that and
        // finding the same count shows that the run has really stopped and was not just between
        // two pages.
        QTest::qWait(300);
        QCOMPARE(server->requestCount("GET", eventsPath()), asked + 5);
        // A run that was cut off at its bound does not count as a sign of a healthy link, although
        // each of its answers was a well-formed 200.
        QVERIFY(!controllerTimer(*controller, "linkHealthyTimer")->isActive());

        // The timer must be idle before it is fired by hand. Otherwise the wait for it to become
        // active would be met by the first retry still pending, before the second run had gone
        // anywhere.
        retry->stop();
        fireTimer(*controller, "reconnectTimer");
        QTRY_VERIFY_WITH_TIMEOUT(retry->isActive(), kWait);
        QVERIFY(settle(*controller));
        QCOMPARE(server->requestCount("GET", eventsPath()), asked + 10);
        // Index `asked + 5` is the first request of the second run. The first run handled events 1
        // to 5, so this one starts after 5 and ends with the cursor at 10; the repeated failure
        // doubles the back-off to 2,000 ms.
        QCOMPARE(server->requests(eventsPath()).at(asked + 5).queryItem("after_seq"), QStringLiteral("5"));
        QCOMPARE(backOffStep(retry->interval()), 2000);
        QCOMPARE(controller->eventCursor(), QStringLiteral("10"));
    }

    // A page is asked for with a limit of 100. One event too many spoils the whole answer: the
    // controller does not take the first 100 and leave the rest.
    void catchUpPageSize_data()
    {
        QTest::addColumn<int>("events");
        QTest::addColumn<int>("handled");
        QTest::newRow("what was asked for") << 100 << 100;
        QTest::newRow("one more") << 101 << 0;
        QTest::newRow("far more") << 5000 << 0;
    }

    void catchUpPageSize()
    {
        QFETCH(int, events);
        QFETCH(int, handled);
        auto controller = onlineController();
        QVERIFY(controller);
        QJsonArray page;
        for (int seq = 1; seq <= events; ++seq)
            page.append(QJsonObject{{"seq", QString::number(seq)}, {"type", "contacts.changed"}});
        // The route keeps giving this same answer. In the accepted case a further page brings
        // numbers 1 to 100 again, so the contact count must still be 100, and the cursor must read
        // 100, the highest event handled, and not the 7000 of `next_seq`.
        server->route("GET", eventsPath(),
                      LoopbackReply::json(200, {{"results", page}, {"more", true}, {"next_seq", "7000"}}));
        const int asked = server->requestCount("GET", eventsPath());
        QSignalSpy contacts(controller.get(), &InterconnectController::contactListChanged);
        controller->catchUp();
        QTimer* retry = controllerTimer(*controller, "reconnectTimer");
        QTRY_VERIFY_WITH_TIMEOUT(server->requestCount("GET", eventsPath()) > asked, kWait);
        if (handled == 0) {
            // The same page is asked for again after the back-off (run here at once).
            QTRY_VERIFY_WITH_TIMEOUT(retry->isActive(), kWait);
            QCOMPARE(backOffStep(retry->interval()), 1000);
            // Stopped so that the retry cannot add a request before the count below is compared;
            // it is fired by hand afterwards.
            retry->stop();
        }
        QVERIFY(settle(*controller));
        QCOMPARE(contacts.size(), handled);
        if (handled == 0) {
            // A malformed page moves nothing and asks for no page after it.
            QCOMPARE(controller->eventCursor(), QStringLiteral("0"));
            QCOMPARE(controller->seenSequenceCount(), 0);
            QCOMPARE(controller->statusText(), QStringLiteral("互连请求失败。"));
            QCOMPARE(server->requestCount("GET", eventsPath()), asked + 1);
            fireTimer(*controller, "reconnectTimer");
            QTRY_COMPARE_WITH_TIMEOUT(server->requestCount("GET", eventsPath()), asked + 2, kWait);
            QCOMPARE(server->requests(eventsPath()).last().queryItem("after_seq"), QStringLiteral("0"));
        } else {
            // A page of exactly the size asked for is a success, so no retry may be waiting.
            QVERIFY(!retry->isActive());
            QCOMPARE(controller->eventCursor(), QString::number(events));
        }
    }

    // `retries` lists the back-off step expected for each failure in the script, so the two have
    // to match in number. Consecutive failures double the step: 1000, 2000, 4000.
    void refusedCatchUpIsAskedForAgain_data()
    {
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<bool>("liveEvent"); // one arrives on the socket while the first retry waits
        QTest::addColumn<QList<int>>("retries");
        QTest::newRow("one over-filled page") << QStringList{"over-filled"} << false << QList<int>{1000};
        QTest::newRow("one over-filled page and a live event")
            << QStringList{"over-filled"} << true << QList<int>{1000};
        QTest::newRow("failures back off")
            << QStringList{"over-filled", "unavailable", "over-filled"} << true << QList<int>{1000, 2000, 4000};
        // The first page goes through and the second is refused, so the debt starts after event
        // 100 and not at the beginning. The cursor has to stay at 100 while live event 151 comes
        // in.
        QTest::newRow("a later page fails") << QStringList{"page", "unavailable"} << true << QList<int>{1000};
    }

    // 150 events are kept for this endpoint; answers that fail or hold more than the 100 asked for
    // are asked for again after the back-off until every event has arrived, and a live event
    // meanwhile does not move the cursor past the ones still owed.
    void refusedCatchUpIsAskedForAgain()
    {
        QFETCH(QStringList, answers);
        QFETCH(bool, liveEvent);
        QFETCH(QList<int>, retries);
        auto controller = onlineController();
        QVERIFY(controller);
        auto pages = std::make_shared<EventPages>(150, answers);
        server->handle("GET", eventsPath(), [pages](const LoopbackRequest& request) { return pages->answer(request); });
        QSignalSpy contacts(controller.get(), &InterconnectController::contactListChanged);
        controller->catchUp();
        QTimer* retry = controllerTimer(*controller, "reconnectTimer");
        QList<int> delays;
        // One round for each failure expected: wait for the retry to be scheduled, note its delay,
        // then run it. A script with fewer failures than `retries` would time out here.
        for (int failure = 0; failure < retries.size(); ++failure) {
            // The back-off is cut short: each retry runs as soon as it is due.
            QTRY_VERIFY_WITH_TIMEOUT(retry->isActive(), kWait);
            delays.append(retry->interval());
            retry->stop();
            QVERIFY(settle(*controller));
            if (liveEvent && failure == 0) {
                // Read before the live event is sent. The event must be handed on at once, yet
                // leave this value unchanged, since moving it to 151 would skip whatever is still
                // owed below it.
                const QString cursor = controller->eventCursor();
                const qsizetype delivered = contacts.size();
                pages->add(151);
                server->sendText(0, envelope("151", QStringLiteral("contacts.changed")));
                QTRY_COMPARE_WITH_TIMEOUT(contacts.size(), delivered + 1, kWait);
                QCOMPARE(controller->eventCursor(), cursor);
            }
            // A refused page does not cost the connection: the retry runs over the socket that is
            // already up, although the timer that carries it is also the one for reconnecting.
            QVERIFY(controller->socketOnline());
            fireTimer(*controller, "reconnectTimer");
        }
        const int stored = liveEvent ? 151 : 150;
        QTRY_COMPARE_WITH_TIMEOUT(contacts.size(), stored, kWait);
        QVERIFY(settle(*controller));
        QCOMPARE(contacts.size(), stored);
        // Compared as back-off steps and not as raw intervals, as elsewhere in these tests.
        QCOMPARE(backOffSteps(delays), retries);
        QCOMPARE(controller->eventCursor(), QString::number(stored));
        QVERIFY(!retry->isActive());
        QCOMPARE(controller->statusText(), QStringLiteral("互连服务已连接。"));
    }

    // The place to ask from next and the event cursor are separate. The page carries event 300 but
    // names 250 as `next_seq`, so the next request uses 250, while the cursor stays at 300, the
    // highest number handled.
    void catchUpFollowsNextSeq()
    {
        auto controller = onlineController();
        QVERIFY(controller);
        QJsonObject event{{"seq", "300"}, {"type", "contacts.changed"}};
        server->route(
            "GET", eventsPath(),
            QList<LoopbackReply>{
                LoopbackReply::json(200, {{"results", QJsonArray{event}}, {"more", true}, {"next_seq", "250"}}),
                LoopbackReply::json(200, {{"results", QJsonArray{}}, {"more", false}})});
        controller->catchUp();
        // Three requests: one from going online and the two pages of this run.
        QTRY_COMPARE_WITH_TIMEOUT(server->requestCount("GET", eventsPath()), 3, kWait);
        QCOMPARE(server->requests(eventsPath()).last().queryItem("after_seq"), QStringLiteral("250"));
        QCOMPARE(server->requests(eventsPath()).last().queryItem("limit"), QStringLiteral("100"));
        QCOMPARE(controller->eventCursor(), QStringLiteral("300"));
    }

    // The first answer is held back so that the catch-up is still running when the next two calls
    // come; neither may send a request of its own. The log is cleared beforehand, so the count
    // starts from zero.
    void oneCatchUpAtATime()
    {
        auto controller = onlineController();
        QVERIFY(controller);
        LoopbackReply held = LoopbackReply::json(200, {{"results", QJsonArray{}}});
        held.stall = true;
        server->route("GET", eventsPath(), held);
        server->clearLog();
        controller->catchUp();
        QTRY_COMPARE_WITH_TIMEOUT(server->heldRequests().size(), 1, kWait);
        controller->catchUp();
        controller->catchUp();
        QTest::qWait(50);
        QCOMPARE(server->requestCount("GET", eventsPath()), 1);
        server->releaseStalls();
        QTRY_COMPARE_WITH_TIMEOUT(controller->requestsInFlight(), 0, kWait);

        // Without a registered endpoint there is nothing to catch up on.
        InterconnectController unregistered(client, nullptr);
        // start() was never called on this controller, so it has no endpoint id to build a request
        // from and the call returns without sending anything.
        unregistered.catchUp();
        QCOMPARE(unregistered.requestsInFlight(), 0);
    }

    // A service that answers every page with "more" and a moving cursor is not asked as fast as
    // it answers: the pages of one catch-up go out at most ten a second.
    void endlessCatchUpIsPaced()
    {
        auto controller = onlineController();
        QVERIFY(controller);
        // The pages are empty but the cursor moves on by one each time, so the check for a cursor
        // that stands still does not end the run and only the pacing slows it down.
        server->handle("GET", eventsPath(), [](const LoopbackRequest& request) {
            const QString next = QString::number(request.queryItem(QStringLiteral("after_seq")).toULongLong() + 1);
            return LoopbackReply::json(200, {{"results", QJsonArray{}}, {"more", true}, {"next_seq", next}});
        });
        const int before = server->requestCount("GET", eventsPath());
        QElapsedTimer clock;
        controller->catchUp();
        clock.start();
        QTRY_VERIFY_WITH_TIMEOUT(server->requestCount("GET", eventsPath()) >= before + 5, kWait);
        QTest::qWait(2000);
        const QList<LoopbackRequest> pages = server->requests(eventsPath());
        // Read after the request log has been copied, so the elapsed time covers each request
        // counted. The other way round, a page sent in between would count against too short a
        // time.
        const qint64 elapsed = clock.elapsed();
        const int asked = int(pages.size()) - before;
        // One page per 100 ms plus two for the edges: after 2,400 ms, for example, at most 26
        // pages may have gone out.
        QVERIFY2(asked <= elapsed / 100 + 2, qPrintable(QStringLiteral("%1 pages in %2 ms").arg(asked).arg(elapsed)));
        // Each page asked for follows the one before it.
        QCOMPARE(pages.last().queryItem("after_seq"), QString::number(asked - 1));
    }

    // The answer promises more but brings neither an event nor a `next_seq`, so the next request
    // would repeat this one. The run ends there instead of asking the same thing for ever.
    void catchUpThatDoesNotMoveEnds()
    {
        auto controller = onlineController();
        QVERIFY(controller);
        server->route("GET", eventsPath(), LoopbackReply::json(200, {{"results", QJsonArray{}}, {"more", true}}));
        controller->catchUp();
        QTRY_COMPARE_WITH_TIMEOUT(server->requestCount("GET", eventsPath()), 2, kWait);
        drainPool();
        // Longer than the 100 ms between two pages, so a page wrongly scheduled would have gone
        // out by the time the count is compared.
        QTest::qWait(200);
        QCOMPARE(server->requestCount("GET", eventsPath()), 2);
    }

    // Only a 410 that carries a fresh cursor as a string starts a resync. A missing cursor or one
    // sent as a JSON number leaves the controller nowhere to resume from, so the answer is treated
    // as an ordinary failure.
    void resyncRequired_data()
    {
        QTest::addColumn<QJsonObject>("body");
        QTest::addColumn<bool>("resyncs");
        QTest::newRow("fresh cursor") << QJsonObject{{"code", "resync_required"}, {"fresh_cursor", "900"}} << true;
        QTest::newRow("no fresh cursor") << QJsonObject{{"code", "resync_required"}} << false;
        QTest::newRow("cursor as number") << QJsonObject{{"code", "resync_required"}, {"fresh_cursor", 900}} << false;
    }

    void resyncRequired()
    {
        QFETCH(QJsonObject, body);
        QFETCH(bool, resyncs);
        auto controller = onlineController();
        QVERIFY(controller);
        // Gives the controller a cursor of 5 and one seen number first, so that the checks can
        // tell a state that was kept from one that was replaced.
        server->sendText(0, envelope("5", QStringLiteral("contacts.changed")));
        QTRY_COMPARE_WITH_TIMEOUT(controller->eventCursor(), QStringLiteral("5"), kWait);
        server->route("GET", eventsPath(), LoopbackReply::json(410, body));
        controller->catchUp();
        if (resyncs) {
            // A resync opens a second socket. The cursor becomes 900, the record of seen numbers
            // is emptied, and the new socket asks for events after 900, so the stream resumes at
            // the point the service named.
            QTRY_COMPARE_WITH_TIMEOUT(server->webSocketCount(), 2, kWait);
            QCOMPARE(controller->eventCursor(), QStringLiteral("900"));
            QCOMPARE(controller->seenSequenceCount(), 0);
            QCOMPARE(server->webSocketRequest(1).queryItem("after_seq"), QStringLiteral("900"));
        } else {
            // Reported like any failed request: the status line names the failure.
            QTRY_VERIFY_WITH_TIMEOUT(controller->statusText().contains(QLatin1String("410")), kWait);
            QCOMPARE(controller->eventCursor(), QStringLiteral("5"));
            QCOMPARE(server->webSocketCount(), 1);
        }
    }

    // Events announcing a new transport route ask for a poll of it: one goes out at once, and what is
    // asked for within the route-poll period after it folds into one poll at the period's end.
    void transportEventsPollTheRouteOncePerPeriod()
    {
        if (!signIn(*client, *server))
            QFAIL("sign-in");
        service->routeAll();
        // The LAN channel is enabled only when the service offers this transport protocol, so the
        // default capabilities are extended with it before the controller goes online.
        QJsonObject lan = orvane::test::capabilities();
        lan.insert("transport", QJsonObject{{"protocol", "lan-sync1"}});
        server->route("GET", interop(QStringLiteral("capabilities/")), LoopbackReply::json(200, lan));
        // The peer edits: this end publishes nothing.
        QJsonObject viewed = ownConnection();
        viewed.insert("editor_endpoint_id", kPeer);
        server->route("GET", interop(QStringLiteral("connections/")), LoopbackReply::json(200, results({viewed})));
        server->route("GET", interop(QStringLiteral("connections/%1/state/").arg(kConnection)),
                      LoopbackReply::json(200, {{"revision", 0}, {"epoch", 1}, {"editor_endpoint_id", kPeer}}));
        const QString route = interop(QStringLiteral("connections/%1/transport/").arg(kConnection));
        server->route("GET", route, LoopbackReply::json(200, {}));
        // The controller reads this variable through the clock set below, and time passes for it
        // only where the test adds to it. It is declared before the controller so that it outlives
        // it.
        qint64 now = 1'000'000;
        InterconnectController controller(client, nullptr);
        controller.setClockForTest([&now] { return now; });
        // Without a certificate the channel never listens, so it polls only when asked to.
        controller.lanSyncForTest()->setIdentitySourceForTest([] {
            return LanTlsIdentity{QSslCertificate(QByteArray(), QSsl::Pem), QSslKey(), QString()};
        });
        QVERIFY(service->bringOnlineAndSettle(controller, 1));
        QTRY_COMPARE_WITH_TIMEOUT(controller.selectedConnectionId(), kConnection, kWait);
        QVERIFY(settle(controller));
        QVERIFY(controller.lanSync()->isEnabled());
        // Taken once everything has settled, so polls caused by going online and by selecting the
        // connection are left out of the counts.
        const int before = server->requestCount("GET", route);
        QTimer* poll = controllerTimer(controller, "routePollTimer");

        int seq = 0;
        // One event, answered before the test goes on as a quick service would.
        const auto offered = [&] {
            ++seq;
            server->sendText(0, envelope(QString::number(seq), QStringLiteral("transport.offered"), {}, kConnection));
            QTRY_COMPARE_WITH_TIMEOUT(controller.eventCursor(), QString::number(seq), kWait);
        };
        // Settles first, so that a poll just sent is in the count. If that fails, -1 matches none
        // of the expected counts and the comparison reports it.
        const auto polls = [&] { return settle(controller) ? server->requestCount("GET", route) - before : -1; };
        offered();
        QVERIFY(!poll->isActive());
        QCOMPARE(polls(), 1);
        offered();
        QCOMPARE(polls(), 1);
        QVERIFY(poll->isActive());
        // The clock has not moved since the first poll, so the whole period of 3,000 ms is still
        // to wait.
        QCOMPARE(poll->interval(), 3000);
        // A request while one waits folds into it.
        now += 1000;
        offered();
        QVERIFY(poll->isActive());
        QCOMPARE(poll->interval(), 3000);
        // The timer runs on real time while the test's clock stands still, so it is stopped here
        // and fired by hand to keep the count independent of how long the checks take.
        poll->stop();
        QCOMPARE(polls(), 1);
        fireTimer(controller, "routePollTimer");
        QCOMPARE(polls(), 2);

        // A second into the next period each request waits for what is left of it (the wait is
        // cut short here: the test's clock stands still).
        now += 1000;
        for (int i = 0; i < 20; ++i) {
            offered();
            QVERIFY(poll->isActive());
            QCOMPARE(poll->interval(), 2000);
            // With the timer stopped, the next event finds nothing waiting and has to work out the
            // delay anew. Twenty events in a row must each give 2,000 ms and no poll.
            poll->stop();
            QCOMPARE(polls(), 2);
        }

        // Once the period is over the next event polls at once.
        now += 2000;
        offered();
        QVERIFY(!poll->isActive());
        QCOMPARE(polls(), 3);
    }

    // The lifetime sent by the service is capped at 90 seconds, and one that is negative or
    // missing counts as 0, which means the list has expired on arrival.
    void deviceExpiry_data()
    {
        QTest::addColumn<QJsonValue>("expiresIn");
        QTest::addColumn<int>("seconds");
        QTest::newRow("300") << QJsonValue(300) << 90;
        QTest::newRow("30") << QJsonValue(30) << 30;
        QTest::newRow("-5") << QJsonValue(-5) << 0;
        QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << 0;
    }

    void deviceExpiry()
    {
        QFETCH(QJsonValue, expiresIn);
        QFETCH(int, seconds);
        auto controller = onlineController({ownConnection()});
        QVERIFY(controller);
        QTRY_COMPARE_WITH_TIMEOUT(controller->selectedConnectionId(), kConnection, kWait);
        QJsonObject payload{{"devices", QJsonArray{QJsonObject{{"id", "lamp"}}}}};
        // An undefined value stands for the missing field, so nothing is inserted for that row.
        if (!expiresIn.isUndefined())
            payload.insert("expires_in", expiresIn);
        // Taken before the event is sent, so the expiry cannot lie below this time plus the
        // lifetime. The 5,000 ms allowed on top cover the time until the event is handled.
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        server->sendText(0, envelope("1", "device.changed", payload, kOther));
        server->sendText(0, envelope("2", "device.changed", payload, kConnection));
        QTRY_COMPARE_WITH_TIMEOUT(controller->devices().size(), 1, kWait);
        const qint64 expiry = controller->devicesExpireAt() - before;
        QVERIFY(expiry >= seconds * 1000 && expiry <= seconds * 1000 + 5000);
        // Firing the timer ahead of time must not clear a list that is still valid: the handler
        // has to compare the expiry with the clock. Only the rows with a lifetime of 0 end up
        // empty.
        fireTimer(*controller, "deviceExpiryTimer");
        QCOMPARE(controller->devices().isEmpty(), seconds == 0);
    }

    // Listeners hear about the list before they hear about the conversation, so one that reacts to
    // the peer's signal can count on the list signal having come first.
    void contactMessagesSignalsInOrder()
    {
        auto controller = onlineController();
        QVERIFY(controller);
        QStringList order;
        connect(controller.get(), &InterconnectController::contactListChanged, this, [&] { order << "list"; });
        connect(controller.get(), &InterconnectController::contactMessagesChanged, this,
                [&](qlonglong peer) { order << QString::number(peer); });
        server->sendText(0, envelope("1", "contacts.messages.read", {{"peer_user_id", 77}}));
        QTRY_COMPARE_WITH_TIMEOUT(order, (QStringList{"list", "77"}), kWait);
    }

    // The rules differ by type. A message may come from either end of the connection and needs the
    // "message" scope. An offer must come from the peer, needs the "file" scope and a well-formed
    // command id, and any reference in it must name the same connection. A command result needs
    // neither a scope nor a sender.
    void connectionEventsChecked_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QJsonObject>("payload");
        QTest::addColumn<QString>("connectionId");
        QTest::addColumn<QJsonArray>("scopes");
        QTest::addColumn<bool>("delivered");
        const QJsonArray all{"message", "file", "sync"};
        // Has to equal the id this endpoint is registered under; otherwise the rows from "self"
        // would test a stranger instead.
        const QString self = QStringLiteral("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d");
        const QJsonObject fromPeer{{"endpoint_id", kPeer}, {"command_id", kCommand}};
        QTest::newRow("message from peer") << "message.created" << fromPeer << kConnection << all << true;
        QTest::newRow("message from self")
            << "message.created" << QJsonObject{{"endpoint_id", self}} << kConnection << all << true;
        QTest::newRow("message from stranger")
            << "message.created" << QJsonObject{{"endpoint_id", kStranger}} << kConnection << all << false;
        QTest::newRow("message without scope")
            << "message.created" << fromPeer << kConnection << QJsonArray{"file"} << false;
        // The id differs from the listed one only in the case of its letters. Ids are not folded
        // to one case, so this event matches no connection.
        QTest::newRow("message on non-uuid") << "message.created" << fromPeer << kConnection.toUpper() << all << false;
        QTest::newRow("offer from peer") << "file.offered" << fromPeer << kConnection << all << true;
        QTest::newRow("offer from self") << "file.offered"
                                         << QJsonObject{{"endpoint_id", self}, {"command_id", kCommand}} << kConnection
                                         << all << false;
        QTest::newRow("offer without scope")
            << "file.offered" << fromPeer << kConnection << QJsonArray{"message"} << false;
        QTest::newRow("offer bad command id")
            << "file.offered" << QJsonObject{{"endpoint_id", kPeer}, {"command_id", "x"}} << kConnection << all
            << false;
        QJsonObject otherReference = fromPeer;
        otherReference.insert("reference", QJsonObject{{"connection_id", kOther}});
        QTest::newRow("offer other reference") << "file.offered" << otherReference << kConnection << all << false;
        QJsonObject ownReference = fromPeer;
        ownReference.insert("reference", QJsonObject{{"connection_id", kConnection}});
        QTest::newRow("offer own reference") << "file.offered" << ownReference << kConnection << all << true;
        QTest::newRow("command result") << "command.result" << QJsonObject{{"ok", true}} << kConnection << QJsonArray{}
                                        << true;
    }

    void connectionEventsChecked()
    {
        QFETCH(QString, type);
        QFETCH(QJsonObject, payload);
        QFETCH(QString, connectionId);
        QFETCH(QJsonArray, scopes);
        QFETCH(bool, delivered);
        auto controller = onlineController({ownConnection(scopes)});
        QVERIFY(controller);
        QSignalSpy messages(controller.get(), &InterconnectController::messageReceived);
        QSignalSpy offers(controller.get(), &InterconnectController::fileOffered);
        QSignalSpy results(controller.get(), &InterconnectController::commandResult);
        server->sendText(0, envelope("1", type, payload, connectionId));
        // Closes the sequence: once the cursor is at 2, the event under test has been judged, even
        // when it was dropped without a signal.
        server->sendText(0, envelope("2", "contacts.changed"));
        QTRY_COMPARE_WITH_TIMEOUT(controller->eventCursor(), QStringLiteral("2"), kWait);
        // Summing the three spies also catches an event that comes out through the wrong signal in
        // addition to its own.
        QCOMPARE(messages.size() + offers.size() + results.size(), delivered ? 1 : 0);
        // The payload sent holds only "ok", so the connection id found here was added by the
        // controller from the envelope around it.
        if (!results.isEmpty())
            QCOMPARE(results.first().first().toJsonObject().value("connection_id").toString(), kConnection);
    }

    // An event can overtake the news that its connection exists. It is put aside, the lists are
    // reloaded, and it is delivered if the connection has turned up by then.
    void eventForUnlistedConnectionWaitsForTheList()
    {
        auto controller = onlineController();
        QVERIFY(controller);
        QSignalSpy messages(controller.get(), &InterconnectController::messageReceived);
        server->route("GET", interop(QStringLiteral("connections/")),
                      LoopbackReply::json(200, results({ownConnection()})));
        server->sendText(0, envelope("1", "message.created", {{"endpoint_id", kPeer}}, kConnection));
        QTRY_COMPARE_WITH_TIMEOUT(messages.size(), 1, kWait);
        QCOMPARE(messages.first().first().toString(), kConnection);

        // One for a connection that the reloaded list still lacks is dropped.
        server->sendText(0, envelope("2", "message.created", {{"endpoint_id", kPeer}}, kOther));
        // The third load: one on going online, one for the first event and one for this one. The
        // event is judged against that answer and not kept for later ones.
        QTRY_COMPARE_WITH_TIMEOUT(server->requestCount("GET", interop(QStringLiteral("connections/"))), 3, kWait);
        drainPool();
        QTest::qWait(50);
        QCOMPARE(messages.size(), 1);
    }

    // The reload already running was asked for before the event, so its answer cannot prove that
    // the connection is missing. The event has to outlast it and be judged by the reload after it.
    void eventDuringARunningReloadWaitsForTheNextOne()
    {
        auto controller = onlineController();
        QVERIFY(controller);
        QSignalSpy messages(controller.get(), &InterconnectController::messageReceived);
        // A reload is under way whose answer was made before the connection existed.
        LoopbackReply held = LoopbackReply::json(200, results({}));
        held.stall = true;
        server->route("GET", interop(QStringLiteral("connections/")), held);
        controller->refresh();
        QTRY_COMPARE_WITH_TIMEOUT(server->heldRequests().size(), 1, kWait);
        server->sendText(0, envelope("1", "message.created", {{"endpoint_id", kPeer}}, kConnection));
        // The cursor moves on as soon as the event is read, although its delivery still waits for
        // the list.
        QTRY_COMPARE_WITH_TIMEOUT(controller->eventCursor(), QStringLiteral("1"), kWait);
        // Changed before the held answer is released: the running reload still gets the empty list
        // it was given, and the one after it finds the connection. In the other order the second
        // reload could be held up or get the old list.
        server->route("GET", interop(QStringLiteral("connections/")),
                      LoopbackReply::json(200, results({ownConnection()})));
        server->releaseStalls();
        QTRY_COMPARE_WITH_TIMEOUT(messages.size(), 1, kWait);
        QCOMPARE(messages.first().first().toString(), kConnection);
    }

    void everyInvitationIsPassedOn_data()
    {
        QTest::addColumn<QJsonObject>("payload");
        const QString self = QStringLiteral("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d");
        QTest::newRow("pending for this endpoint")
            << QJsonObject{{"id", kConnection}, {"target_endpoint_id", self}, {"status", "pending"}};
        QTest::newRow("no status") << QJsonObject{{"id", kConnection}, {"target_endpoint_id", self}};
        QTest::newRow("other target") << QJsonObject{{"id", kConnection}, {"target_endpoint_id", kPeer}};
        QTest::newRow("accepted") << QJsonObject{
            {"id", kConnection}, {"target_endpoint_id", self}, {"status", "active"}};
        QTest::newRow("only an id") << QJsonObject{{"id", kConnection}};
        QTest::newRow("bad id") << QJsonObject{{"id", "x"}, {"target_endpoint_id", self}};
    }

    // The lists are reloaded and the payload goes to the listeners as it came, whatever it holds;
    // they decide what concerns them.
    void everyInvitationIsPassedOn()
    {
        QFETCH(QJsonObject, payload);
        auto controller = onlineController();
        QVERIFY(controller);
        // Counted before the event so that the reload it causes can be told from the one on going
        // online. The last check asks for more than this and not for an exact number.
        const int reloads = server->requestCount("GET", interop(QStringLiteral("connections/")));
        QSignalSpy invitations(controller.get(), &InterconnectController::invitationReceived);
        server->sendText(0, envelope("1", "invitation.created", payload));
        server->sendText(0, envelope("2", "contacts.changed"));
        QTRY_COMPARE_WITH_TIMEOUT(controller->eventCursor(), QStringLiteral("2"), kWait);
        QCOMPARE(invitations.size(), 1);
        QCOMPARE(invitations.first().first().toJsonObject(), payload);
        QTRY_VERIFY_WITH_TIMEOUT(server->requestCount("GET", interop(QStringLiteral("connections/"))) > reloads, kWait);
    }

    // The pending connection stands first in the list and is passed over, so the choice goes by
    // status and not by position.
    void firstActiveConnectionSelected()
    {
        const QJsonObject pending = connectionEntry(kOther, "pending", kPeer, service->endpointId);
        auto controller = onlineController({pending, ownConnection()});
        QVERIFY(controller);
        QTRY_COMPARE_WITH_TIMEOUT(controller->selectedConnectionId(), kConnection, kWait);
        QVERIFY(controller->isConnectionUsable("sync"));
        QVERIFY(controller->isLocalEditor());
        QVERIFY(controller->syncReady());

        const quint64 generation = controller->connectionGeneration();
        // Neither selecting the current connection again nor a malformed id counts as a change. A
        // new generation would tell users of the old one that their connection is gone.
        controller->selectConnection(kConnection);
        controller->selectConnection(QStringLiteral("not-a-uuid"));
        QCOMPARE(controller->connectionGeneration(), generation);

        // While the editor's work may live only on the LAN channel, switching is refused.
        controller->lanSyncForTest()->setNegotiatedTransportStatusForTest(QStringLiteral("active"));
        // A refused switch leaves the selection as it was and says why in the status line;
        // publishing the unsaved work over the current connection must still be possible.
        controller->selectConnection(kOther);
        QCOMPARE(controller->selectedConnectionId(), kConnection);
        QCOMPARE(controller->statusText(), QStringLiteral("请先恢复最新工程到 Cloud，再切换连接。"));
        QVERIFY(controller->publishDirty());
    }

    // A pending connection is not selected by itself but can be selected by hand. Sync becomes
    // ready once a refresh reports it active, without selecting it a second time.
    void pendingConnectionBecomesActiveWithThisEditor()
    {
        QJsonObject pending = ownConnection();
        pending.insert("status", "pending");
        pending.insert("usable", false);
        auto controller = onlineController({pending});
        QVERIFY(controller);
        QVERIFY(controller->selectedConnectionId().isEmpty());
        controller->selectConnection(kConnection);
        QCOMPARE(controller->selectedConnectionId(), kConnection);
        QVERIFY(!controller->syncReady());
        server->route("GET", interop(QStringLiteral("connections/")),
                      LoopbackReply::json(200, results({ownConnection()})));
        controller->refresh();
        QTRY_VERIFY_WITH_TIMEOUT(controller->syncReady(), kWait);
        QVERIFY(controller->publishDirty());
        QVERIFY(controller->isLocalEditor());
    }

    void noActiveConnectionNoSelection()
    {
        auto controller = onlineController({connectionEntry(kOther, "pending", kPeer, kStranger)});
        QVERIFY(controller);
        QVERIFY(controller->selectedConnectionId().isEmpty());
    }

    // The answer is held so that all three calls fall within one round. The second and third fold
    // into a single further round, which makes two requests for each list, not three.
    void secondRefreshRunsOnceMore()
    {
        auto controller = onlineController();
        QVERIFY(controller);
        const QString connections = interop(QStringLiteral("connections/"));
        LoopbackReply held = LoopbackReply::json(200, results({}));
        held.stall = true;
        server->route("GET", connections, held);
        server->clearLog();
        controller->refresh();
        controller->refresh();
        controller->refresh();
        QTRY_COMPARE_WITH_TIMEOUT(server->heldRequests().size(), 1, kWait);
        // Replaces the stalled route before the release, so that the follow-up round is answered
        // at once.
        server->route("GET", connections, LoopbackReply::json(200, results({})));
        server->releaseStalls();
        QTRY_COMPARE_WITH_TIMEOUT(server->requestCount("GET", connections), 2, kWait);
        drainPool();
        QTest::qWait(100);
        QCOMPARE(server->requestCount("GET", connections), 2);
        QCOMPARE(server->requestCount("GET", interop(QStringLiteral("endpoints/"))), 2);
    }

    // Contact endpoints are appended behind the account's own. One whose id is already listed is
    // skipped, so the own entry stays, and one with a malformed id is left out.
    void contactEndpointsMerged()
    {
        const QJsonObject own{{"id", kPeer}};
        if (!signIn(*client, *server))
            QFAIL("sign-in");
        service->routeAll();
        server->route("GET", interop(QStringLiteral("endpoints/")), LoopbackReply::json(200, results({own})));
        InterconnectController controller(client, nullptr);
        QVERIFY(service->bringOnline(controller));
        // The own list has to be in before the spy is attached, or its arrival would be counted as
        // a change caused by the contacts.
        QTRY_COMPARE_WITH_TIMEOUT(controller.endpoints().size(), 1, kWait);
        QSignalSpy changed(&controller, &InterconnectController::changed);
        const QJsonArray contacts{QJsonObject{{"id", kPeer}}, QJsonObject{{"id", kStranger}},
                                  QJsonObject{{"id", "NOT"}}};
        controller.setContactEndpoints(contacts);
        QCOMPARE(controller.endpoints(), (QJsonArray{own, QJsonObject{{"id", kStranger}}}));
        QCOMPARE(changed.size(), 1);
        // The same contacts again leave the merged list as it was, so no signal goes out and views
        // are not rebuilt for nothing.
        controller.setContactEndpoints(contacts);
        QCOMPARE(changed.size(), 1);
    }

    // The fetched revision and epoch reach three places that must agree: the controller's own
    // values, the entry of the current connection and the baseline of the LAN channel.
    void stateFetched()
    {
        const QString state = interop(QStringLiteral("connections/%1/state/").arg(kConnection));
        // The peer is the editor in the list and in the state alike, so this end has nothing to
        // publish that could move the revision on from 3.
        QJsonObject peerEdits = ownConnection();
        peerEdits.insert("editor_endpoint_id", kPeer);
        server->route("GET", state,
                      LoopbackReply::json(200, {{"revision", 3}, {"epoch", 2}, {"editor_endpoint_id", kPeer}}));
        auto controller = onlineController({peerEdits});
        QVERIFY(controller);
        QTRY_VERIFY_WITH_TIMEOUT(controller->cloudStateKnown(), kWait);
        QCOMPARE(controller->revision(), 3);
        QCOMPARE(controller->epoch(), 2);
        QCOMPARE(controller->currentConnection().value("epoch").toInt(), 2);
        QCOMPARE(controller->lanSync()->baseline().value("revision").toInt(), 3);
    }

    // A 409 with this code means the cloud copy cannot serve as the starting point. The controller
    // turns to the transport route and keeps the cloud state marked as unknown.
    void stateFetchAsksForDirectResync()
    {
        const QString state = interop(QStringLiteral("connections/%1/state/").arg(kConnection));
        const QString transport = interop(QStringLiteral("connections/%1/transport/").arg(kConnection));
        server->route("GET", state, LoopbackReply::json(409, {{"code", "direct_resync_required"}}));
        server->route("GET", transport, LoopbackReply::json(200, {}));
        server->route("GET", interop(QStringLiteral("capabilities/")),
                      LoopbackReply::json(200, {{"protocol", "interconnect1"},
                                                {"implemented", true},
                                                {"transport", QJsonObject{{"protocol", "lan-sync1"}}}}));
        if (!signIn(*client, *server))
            QFAIL("sign-in");
        service->routeAll();
        // Set again after routeAll(), so that the answer offering the LAN transport is the one in
        // place when the controller asks for it.
        server->route("GET", interop(QStringLiteral("capabilities/")),
                      LoopbackReply::json(200, {{"protocol", "interconnect1"},
                                                {"implemented", true},
                                                {"transport", QJsonObject{{"protocol", "lan-sync1"}}}}));
        server->route("GET", interop(QStringLiteral("connections/")),
                      LoopbackReply::json(200, results({ownConnection()})));
        InterconnectController controller(client, nullptr);
        QVERIFY(service->bringOnline(controller));
        QTRY_VERIFY_WITH_TIMEOUT(server->requestCount("GET", transport) >= 1, kWait);
        QVERIFY(!controller.cloudStateKnown());
    }

    void twoControllersOfOneAccountSeeEachOther()
    {
        if (!signIn(*client, *server))
            QFAIL("sign-in");
        service->routeAll();
        struct Registry {
            QMutex mutex;
            QJsonArray endpoints;
        };
        // Shared by the handlers that register and list endpoints, each holding a reference of its
        // own; the mutex guards the list between them.
        auto registry = std::make_shared<Registry>();
        server->handle("POST", interop(QStringLiteral("endpoints/")), [registry](const LoopbackRequest& request) {
            QMutexLocker locker(&registry->mutex);
            // The first digit is the place in the registry, counted before the entry is appended,
            // so the ids begin with 1 and 2. The two events routes below spell out these ids and
            // have to change with this pattern.
            const QString id =
                QStringLiteral("%1a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d").arg(registry->endpoints.size() + 1);
            registry->endpoints.append(QJsonObject{{"id", id}, {"instance_id", request.json().value("instance_id")}});
            return LoopbackReply::json(201, {{"id", id}});
        });
        server->handle("POST", interop(QStringLiteral("tickets/")), [](const LoopbackRequest& request) {
            // The ticket carries the endpoint id, because the order of the sockets alone would not
            // prove which controller opened which one.
            const QString ticket = QStringLiteral("ticket-for-") + request.json().value("endpoint_id").toString();
            return LoopbackReply::json(201, QJsonObject{{"ws_path", "/ws/v1/interop/"}, {"ticket", ticket}});
        });
        server->handle("GET", interop(QStringLiteral("endpoints/")), [registry](const LoopbackRequest&) {
            QMutexLocker locker(&registry->mutex);
            return LoopbackReply::json(200, results(registry->endpoints));
        });
        server->handle("GET", QStringLiteral("/api/v1/interop/endpoints/1a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d/events/"),
                       [](const LoopbackRequest&) {
                           return LoopbackReply::json(200, {{"results", QJsonArray{}}});
                       });
        server->handle("GET", QStringLiteral("/api/v1/interop/endpoints/2a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d/events/"),
                       [](const LoopbackRequest&) {
                           return LoopbackReply::json(200, {{"results", QJsonArray{}}});
                       });
        InterconnectController first(client, nullptr);
        InterconnectController second(client, nullptr);
        // The second controller starts only once the first has opened its socket, so the
        // registrations do not race and the ids come out in a known order.
        first.start();
        QTRY_COMPARE_WITH_TIMEOUT(server->webSocketCount(), 1, kWait);
        second.start();
        QTRY_COMPARE_WITH_TIMEOUT(server->webSocketCount(), 2, kWait);
        for (int socket = 0; socket < 2; ++socket) {
            // Reads the endpoint id back out of the ticket, so that each socket gets the hello
            // meant for its own endpoint.
            const QString id =
                server->webSocketRequest(socket).queryItem("ticket").mid(QStringLiteral("ticket-for-").size());
            server->sendText(socket, service->hello(id));
        }
        QTRY_VERIFY_WITH_TIMEOUT(first.socketOnline() && second.socketOnline(), kWait);
        // Each refreshes after its hello; a second round lists whichever registered later.
        first.refresh();
        second.refresh();
        QTRY_COMPARE_WITH_TIMEOUT(first.endpoints().size(), 2, kWait);
        QTRY_COMPARE_WITH_TIMEOUT(second.endpoints().size(), 2, kWait);
        QVERIFY(first.endpointId() != second.endpointId());
    }
};

// The class uses Q_OBJECT inside a .cpp file, so the generated .moc has to be included here, after
// the class is complete; without it the meta-object code would be missing and the program would
// not link.
ORVANE_TEST_MAIN(TestInterconnectEvents)
#include "tst_interconnectevents.moc"
