// Contact list, search, friend requests and the request path of the contacts controller.
#include "ContactsService.h"
#include "cloud/client/CloudClient.h"
#include "interconnect/ContactsController.h"
#include "interconnect/InterconnectController.h"

#include <QSignalSpy>
#include <QThreadPool>
#include <algorithm>
#include <QTest>

using namespace orvane;
using namespace orvane::test;
using namespace orvane::testing;

namespace {

// Keeps the order of the array, which the hand-over test compares. An entry without an id gives an
// empty string instead of being skipped, so it shows up as a difference.
QStringList endpointIds(const QJsonArray& endpoints)
{
    QStringList ids;
    for (const QJsonValue& value : endpoints)
        ids << value.toObject().value(QStringLiteral("id")).toString();
    return ids;
}

// Gives the first argument of each emission in order, so one comparison covers the texts, their
// number and their sequence. The spied signal must have at least one argument.
QStringList emitted(const QSignalSpy& spy)
{
    QStringList texts;
    for (const QList<QVariant>& arguments : spy)
        texts << arguments.at(0).toString();
    return texts;
}

} // namespace

// Drives a ContactsController against a loopback service and checks both what it sends and what it
// then holds and signals. A test usually loads the list first, sets the next reply, attaches its
// signal spies and makes one call. Stalled replies keep calls open so that overlaps can be staged,
// and they are let go with releaseStalls(). The local state is often checked before the event loop
// runs, since counters and refusals must be in place when a call returns.
class TestContacts : public QObject {
    Q_OBJECT
    ContactsLoopback fixture;
    // These are references to the fixture's own members, so they see whatever setUp() and
    // tearDown() put there. They must stay declared after the fixture, because members are
    // initialised in order of declaration.
    LoopbackInterconnect& loopback = fixture.loopback;
    std::unique_ptr<ContactsService>& contactsService = fixture.service;
    std::unique_ptr<InterconnectController>& interconnect = fixture.interconnect;

    LoopbackHttpServer& server() { return *loopback.server; }

    // Gives null when the list could not be loaded, so callers verify the pointer before they use
    // it.
    std::unique_ptr<ContactsController> loadedController() { return fixture.loadedController(); }

    // Counts from the server's log; a test that wants to count from zero calls clearLog() first.
    int contactListCalls() { return server().requestCount("GET", interop(QStringLiteral("contacts/"))); }

private Q_SLOTS:
    void initTestCase() { ContactsLoopback::preparePool(); }

    // When this check fails, QTest skips the test function, so no test runs on a half-built
    // fixture.
    void init() { QVERIFY(fixture.setUp()); }

    void cleanup() { fixture.tearDown(); }

    void constructionStartsTimersAndAsksOnce()
    {
        ContactsController controller(loopback.client, interconnect.get(), nullptr);
        // The timers are looked up by object name. Renaming one in the controller makes this null
        // and the calls below crash.
        const auto timer = [&](const char* name) { return controller.findChild<QTimer*>(QLatin1String(name)); };
        QCOMPARE(timer("refreshTimer")->interval(), 30000);
        QVERIFY(timer("refreshTimer")->isActive());
        QVERIFY(!timer("refreshTimer")->isSingleShot());
        QCOMPARE(timer("contactsFollowUpTimer")->interval(), 750);
        QVERIFY(timer("contactsFollowUpTimer")->isSingleShot());
        QCOMPARE(timer("conversationFollowUpTimer")->interval(), 250);
        QVERIFY(timer("conversationFollowUpTimer")->isSingleShot());
        QCOMPARE(contactListCalls(), 0); // the first list is asked for from the event loop
        QTRY_VERIFY_WITH_TIMEOUT(controller.contactsLoaded(), kWait);
        // Still one call after the reply: loading the list does not itself ask for another.
        QCOMPARE(contactListCalls(), 1);
        QCOMPARE(controller.contacts().value(QStringLiteral("unread_message_count")).toInt(), 3);
    }

    void signedOutAsksNothing()
    {
        // Signing out comes before construction, so the first list asked for from the event loop
        // is covered as well as the explicit refresh(). Each wait gives the loop time to send a
        // wrong request.
        loopback.client->logout();
        server().clearLog();
        ContactsController controller(loopback.client, interconnect.get(), nullptr);
        QTest::qWait(50);
        controller.refresh();
        QTest::qWait(50);
        QCOMPARE(contactListCalls(), 0);
    }

    void requestListsGainUser()
    {
        // A reply without the two request lists must still leave both keys in contacts().
        QJsonObject bare = contactList();
        bare.remove(QStringLiteral("incoming_requests"));
        bare.remove(QStringLiteral("outgoing_requests"));
        contactsService->setList(LoopbackReply::json(200, bare));
        auto controller = loadedController();
        QVERIFY(controller);
        // An empty array differs from an undefined value, so this fails if the key is merely
        // absent.
        QCOMPARE(controller->contacts().value(QStringLiteral("incoming_requests")), QJsonValue(QJsonArray{}));
        QCOMPARE(controller->contacts().value(QStringLiteral("outgoing_requests")), QJsonValue(QJsonArray{}));

        contactsService->setList(LoopbackReply::json(200, contactList()));
        // Attached after the first load, so the one emission counted belongs to the refresh.
        QSignalSpy changed(controller.get(), &ContactsController::changed);
        controller->refresh();
        QTRY_COMPARE_WITH_TIMEOUT(changed.size(), 1, kWait);
        const QJsonObject incoming =
            controller->contacts().value(QStringLiteral("incoming_requests")).toArray().at(0).toObject();
        const QJsonObject outgoing =
            controller->contacts().value(QStringLiteral("outgoing_requests")).toArray().at(0).toObject();
        // The other person stands under "from" in an incoming request and under "to" in an
        // outgoing one. The controller repeats either under "user", so that readers need only one
        // key.
        QCOMPARE(incoming.value(QStringLiteral("user")), incoming.value(QStringLiteral("from")));
        QCOMPARE(outgoing.value(QStringLiteral("user")), outgoing.value(QStringLiteral("to")));
        // Two missing values would compare equal above; the concrete id rules that out.
        QCOMPARE(incoming.value(QStringLiteral("user")).toObject().value(QStringLiteral("id")).toInt(), 21);
    }

    // The endpoints of administrators, friends and directory members reach the interconnect in that order.
    void endpointsHandedOver()
    {
        contactsService->memberPages = {LoopbackReply::json(
            200, memberPage({person(51, {endpointRecord(QStringLiteral("e0000000-0000-4000-8000-000000000051"))})},
                            false, {}, 1))};
        auto controller = loadedController();
        QVERIFY(controller);
        // The administrator's endpoint comes first, then those of the two friends. The directory
        // has not been loaded yet, so member 51 is absent.
        QCOMPARE(endpointIds(interconnect->endpoints()),
                 QStringList({"a0000000-0000-4000-8000-000000000001", "f0000000-0000-4000-8000-000000000011",
                              "f0000000-0000-4000-8000-000000000012"}));
        controller->loadMembers(true);
        QTRY_VERIFY_WITH_TIMEOUT(controller->membersLoaded(), kWait);
        QCOMPARE(endpointIds(interconnect->endpoints()).last(), QStringLiteral("e0000000-0000-4000-8000-000000000051"));

        // A refused list also withdraws the directory's endpoint, not only those that came with
        // the contact list.
        contactsService->setList(LoopbackReply::json(401, {}));
        controller->refresh();
        QTRY_VERIFY_WITH_TIMEOUT(!controller->contactsLoaded(), kWait);
        QVERIFY(interconnect->endpoints().isEmpty());
    }

    void failedLists_data()
    {
        QTest::addColumn<LoopbackReply>("reply");
        // True where the reply means this account has no contacts to see, so what is held goes
        // without a message. False where the failure may pass: the old data stays and a status
        // text is given.
        QTest::addColumn<bool>("clears");
        QTest::addColumn<QString>("status");
        // The reply is a complete list with status 200; only the protocol name differs, and that
        // is enough to refuse it.
        QJsonObject otherProtocol = contactList();
        otherProtocol.insert(QStringLiteral("protocol"), QStringLiteral("contacts2"));
        QTest::newRow("401") << LoopbackReply::json(401, {}) << true << QString();
        QTest::newRow("403") << LoopbackReply::json(403, {{QStringLiteral("detail"), QStringLiteral("no")}}) << true
                             << QString();
        QTest::newRow("404") << LoopbackReply::json(404, {}) << true << QString();
        QTest::newRow("another protocol")
            << LoopbackReply::json(200, otherProtocol) << false << QStringLiteral("联系人暂时无法刷新。");
        QTest::newRow("503") << LoopbackReply::json(503, {}) << false << QStringLiteral("服务请求失败（HTTP 503）");
    }

    void failedLists()
    {
        QFETCH(LoopbackReply, reply);
        QFETCH(bool, clears);
        QFETCH(QString, status);
        // Contacts, search results and directory are filled before the failing refresh. Had one
        // been empty from the start, the test could not tell cleared from never loaded.
        contactsService->memberPages = {LoopbackReply::json(200, memberPage({person(51)}, false, {}, 1))};
        auto controller = loadedController();
        QVERIFY(controller);
        controller->search(QStringLiteral("user31"));
        QTRY_COMPARE_WITH_TIMEOUT(controller->searchResults().size(), 1, kWait);
        controller->loadMembers(true);
        QTRY_VERIFY_WITH_TIMEOUT(controller->membersLoaded(), kWait);
        // Kept for comparison because a failing contact list must not overwrite the directory's
        // own status text.
        const QString membersStatus = controller->membersStatus();

        contactsService->setList(reply);
        QSignalSpy statuses(controller.get(), &ContactsController::statusChanged);
        QSignalSpy members(controller.get(), &ContactsController::membersChanged);
        QSignalSpy searchDone(controller.get(), &ContactsController::searchFinished);
        QSignalSpy changed(controller.get(), &ContactsController::changed);
        controller->refresh();
        // The changed signal comes once for either outcome, so it serves as the sign that the
        // reply has been handled.
        QTRY_COMPARE_WITH_TIMEOUT(changed.size(), 1, kWait);
        QCOMPARE(controller->contactsLoaded(), !clears);
        QCOMPARE(controller->contacts().isEmpty(), clears);
        QCOMPARE(controller->searchResults().isEmpty(), clears);
        QCOMPARE(controller->members().isEmpty(), clears);
        QCOMPARE(controller->membersLoaded(), !clears);
        if (loopback.client->isSignedIn()) // a 401 the client cannot mend ends the session itself
            QCOMPARE(controller->membersStatus(), membersStatus);
        // Search and directory listeners are told only when their data was really cleared; a
        // passing failure such as the 503 leaves them undisturbed.
        QCOMPARE(members.size(), clears ? 1 : 0);
        QCOMPARE(searchDone.size(), clears ? 1 : 0);
        QCOMPARE(emitted(statuses), status.isEmpty() ? QStringList() : QStringList{status});
        if (!clears)
            QCOMPARE(controller->contacts().value(QStringLiteral("friends")).toArray().size(), 2);
    }

    // Refreshes asked for during a running one give exactly one more call, after the running one's reply.
    void refreshDuringRefreshFollowsOnce()
    {
        auto controller = loadedController();
        QVERIFY(controller);
        LoopbackReply held = LoopbackReply::json(200, contactList());
        // The stalled reply keeps the first refresh running for as long as the test needs.
        held.stall = true;
        contactsService->setList(held);
        server().clearLog();
        controller->refresh();
        QTRY_COMPARE_WITH_TIMEOUT(server().heldRequests().size(), 1, kWait);
        // Set while the first request is held. Without it the follow-up call would stall too.
        contactsService->setList(LoopbackReply::json(200, contactList()));
        for (int i = 0; i < 3; ++i)
            controller->refresh();
        QTest::qWait(100);
        // None of the three extra refreshes has reached the service; they are only remembered as
        // one wish for later.
        QCOMPARE(contactListCalls(), 1);
        QSignalSpy changed(controller.get(), &ContactsController::changed);
        server().releaseStalls();
        QTRY_COMPARE_WITH_TIMEOUT(changed.size(), 1, kWait);
        // The reply is in and the follow-up is due, but its 750 ms have not passed, so the count
        // is still one.
        QVERIFY(controller->findChild<QTimer*>(QStringLiteral("contactsFollowUpTimer"))->isActive());
        QCOMPARE(contactListCalls(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(contactListCalls(), 2, kWait);
        // 900 ms is longer than the follow-up delay of 750 ms, so a second follow-up left over
        // from the three requests would show here.
        QTest::qWait(900);
        QCOMPARE(contactListCalls(), 2);
    }

    void contactEventsRefreshAfterDelay()
    {
        auto controller = loadedController();
        QVERIFY(controller);
        server().clearLog();
        Q_EMIT interconnect->contactListChanged();
        // The event starts the same single-shot timer as an overlapping refresh, so it is answered
        // by a delayed call and not by an immediate one.
        QVERIFY(controller->findChild<QTimer*>(QStringLiteral("contactsFollowUpTimer"))->isActive());
        QTRY_COMPARE_WITH_TIMEOUT(contactListCalls(), 1, kWait);
    }

    // Beyond eight calls in flight the answer is a local 429, given before the call returns.
    void ninthCallAnsweredLocally()
    {
        auto controller = loadedController();
        QVERIFY(controller);
        contactsService->stalledQueries = {QStringLiteral("held")};
        // Searches do not wait for each other, so eight of the same text take up eight places.
        for (int i = 0; i < 8; ++i)
            controller->search(QStringLiteral("held"));
        QCOMPARE(controller->requestsInFlight(), 8);
        // All eight must have arrived before the log is cleared; a late one would be logged
        // afterwards.
        QTRY_COMPARE_WITH_TIMEOUT(server().heldRequests().size(), 8, kWait);
        server().clearLog();
        QSignalSpy statuses(controller.get(), &ContactsController::statusChanged);
        QSignalSpy changed(controller.get(), &ContactsController::changed);
        // This is the ninth call. Its status is checked with no wait in between, which shows that
        // the answer was given inside refresh().
        controller->refresh();
        QCOMPARE(emitted(statuses), QStringList{QStringLiteral("请求处理中，请稍候。")});
        QCOMPARE(changed.size(), 1);
        // The local answer has to end the refresh like a real one, or later refreshes would count
        // as overlapping a call that never finishes. The list loaded before stays.
        QVERIFY(!controller->refreshInFlight());
        QVERIFY(controller->contactsLoaded());
        server().releaseStalls();
        QTRY_COMPARE_WITH_TIMEOUT(controller->requestsInFlight(), 0, kWait);
        // Free places do not bring the refused refresh back: it never reached the service.
        QCOMPARE(contactListCalls(), 0);
    }

    void search_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("sent"); // the q the service receives; empty: nothing is sent
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("results");
        // One message serves for both an empty and an overlong text.
        const QString length = QStringLiteral("请输入会员 ID、账号或完整邮箱（最多 254 字符）。");
        QTest::newRow("found") << QStringLiteral("  user31  ") << QStringLiteral("user31")
                               << QStringLiteral("已找到会员，请选择后发送好友申请。") << 1;
        QTest::newRow("nothing found") << QStringLiteral("nobody") << QStringLiteral("nobody")
                                       << QStringLiteral("未找到可添加的会员，请核对会员 ID、账号或完整邮箱。") << 0;
        // Characters with a meaning in a query or URL must come back unchanged as the value of q.
        // Sent raw, the ampersand would end the value after "a+b" and the hash would cut off the
        // rest.
        QTest::newRow("encoded") << QStringLiteral("a+b&c=d@例子.cn #1") << QStringLiteral("a+b&c=d@例子.cn #1")
                                 << QStringLiteral("已找到会员，请选择后发送好友申请。") << 1;
        // 256 characters go in and 254 remain after trimming, so the limit applies to the trimmed
        // text. The next row has 255 with nothing to trim and is refused.
        QTest::newRow("254 after trimming")
            << QStringLiteral(" ") + QString(254, QLatin1Char('x')) + QStringLiteral(" ")
            << QString(254, QLatin1Char('x')) << QStringLiteral("已找到会员，请选择后发送好友申请。") << 1;
        QTest::newRow("255") << QString(255, QLatin1Char('x')) << QString() << length << 0;
        QTest::newRow("only spaces") << QStringLiteral("   ") << QString() << length << 0;
    }

    void search()
    {
        QFETCH(QString, text);
        QFETCH(QString, sent);
        QFETCH(QString, status);
        QFETCH(int, results);
        auto controller = loadedController();
        QVERIFY(controller);
        server().clearLog();
        QSignalSpy statuses(controller.get(), &ContactsController::statusChanged);
        controller->search(text);
        const QString path = interop(QStringLiteral("contacts/search/"));
        // A refusal is given before search() returns, so the status is compared without waiting.
        // The short wait afterwards is for a request that should not come.
        if (sent.isEmpty()) {
            QCOMPARE(emitted(statuses), QStringList{status});
            QTest::qWait(50);
            QCOMPARE(server().requestCount("GET", path), 0);
            return;
        }
        QTRY_COMPARE_WITH_TIMEOUT(statuses.size(), 1, kWait);
        QCOMPARE(emitted(statuses), QStringList{status});
        QCOMPARE(server().requests(path).at(0).queryItem(QStringLiteral("q")), sent);
        QCOMPARE(controller->searchResults().size(), results);
    }

    void searchFailures_data()
    {
        QTest::addColumn<LoopbackReply>("reply");
        // Empty when the exact words are the client's own; the test then asks only for some text.
        QTest::addColumn<QString>("status");
        QTest::newRow("500") << LoopbackReply::json(500, {}) << QStringLiteral("服务请求失败（HTTP 500）");
        QTest::newRow("dropped") << LoopbackReply::dropped() << QString();
    }

    void searchFailures()
    {
        QFETCH(LoopbackReply, reply);
        QFETCH(QString, status);
        auto controller = loadedController();
        QVERIFY(controller);
        // A successful search comes first, so that the empty results at the end prove the failure
        // cleared them.
        controller->search(QStringLiteral("user31"));
        QTRY_COMPARE_WITH_TIMEOUT(controller->searchResults().size(), 1, kWait);
        server().route("GET", interop(QStringLiteral("contacts/search/")), reply);
        QSignalSpy statuses(controller.get(), &ContactsController::statusChanged);
        QSignalSpy done(controller.get(), &ContactsController::searchFinished);
        controller->search(QStringLiteral("user31"));
        QTRY_COMPARE_WITH_TIMEOUT(statuses.size(), 1, kWait);
        QCOMPARE(done.size(), 1);
        QVERIFY(controller->searchResults().isEmpty());
        if (status.isEmpty())
            QVERIFY(!emitted(statuses).at(0).isEmpty()); // the client's own error text
        else
            QCOMPARE(emitted(statuses), QStringList{status});
    }

    void searchBeforeListLoaded()
    {
        contactsService->setList(LoopbackReply::json(404, {}));
        ContactsController controller(loopback.client, interconnect.get(), nullptr);
        QSignalSpy changed(&controller, &ContactsController::changed);
        // The list is refused with 404, yet the changed signal still comes; waiting for it makes
        // sure that the first reply is in and the list is not merely late.
        QTRY_COMPARE_WITH_TIMEOUT(changed.size(), 1, kWait);
        QSignalSpy statuses(&controller, &ContactsController::statusChanged);
        controller.search(QStringLiteral("user31"));
        QCOMPARE(emitted(statuses), QStringList{QStringLiteral("请先登录并刷新联系人。")});
        controller.sendFriendRequest(31);
        // The friend request is refused as well: nothing is pending right after the call.
        QCOMPARE(controller.mutationsPending(), 0);
    }

    // Only the newest search changes the results, whatever order the replies come in.
    void onlyNewestSearchCounts()
    {
        auto controller = loadedController();
        QVERIFY(controller);
        contactsService->stalledQueries = {QStringLiteral("first")};
        QSignalSpy done(controller.get(), &ContactsController::searchFinished);
        controller->search(QStringLiteral("first"));
        QTRY_COMPARE_WITH_TIMEOUT(server().heldRequests().size(), 1, kWait);
        controller->search(QStringLiteral("nobody"));
        // The second search finishes while the first is still held, so the replies arrive in the
        // reverse of the order asked.
        QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, kWait);
        server().releaseStalls();
        QTRY_COMPARE_WITH_TIMEOUT(controller->requestsInFlight(), 0, kWait);
        // The late reply frees its place in flight but announces nothing, and the empty results of
        // the newer search stand.
        QCOMPARE(done.size(), 1);
        QVERIFY(controller->searchResults().isEmpty());
    }

    void refusedMutations_data()
    {
        QTest::addColumn<int>("kind"); // 0 send, 1 decide, 2 remove
        QTest::addColumn<qint64>("userId");
        QTest::addColumn<QString>("requestId");
        QTest::newRow("send to 0") << 0 << qint64(0) << QString();
        QTest::newRow("send to negative") << 0 << qint64(-5) << QString();
        // 42 is the signed-in member's own id, which can be neither befriended nor removed.
        QTest::newRow("send to self") << 0 << qint64(42) << QString();
        // Request ids must be in canonical form, so the same id in upper case or in braces is
        // refused.
        QTest::newRow("decide upper case") << 1 << qint64(0) << QStringLiteral("1E000000-0000-4000-8000-000000000001");
        QTest::newRow("decide braced") << 1 << qint64(0) << QStringLiteral("{1e000000-0000-4000-8000-000000000001}");
        // The id becomes part of the request path; this text would turn a decision into a path to
        // another resource.
        QTest::newRow("decide path") << 1 << qint64(0) << QStringLiteral("../friends/11");
        QTest::newRow("remove 0") << 2 << qint64(0) << QString();
        QTest::newRow("remove self") << 2 << qint64(42) << QString();
    }

    void refusedMutations()
    {
        QFETCH(int, kind);
        QFETCH(qint64, userId);
        QFETCH(QString, requestId);
        auto controller = loadedController();
        QVERIFY(controller);
        server().clearLog();
        QSignalSpy changed(controller.get(), &ContactsController::changed);
        QSignalSpy statuses(controller.get(), &ContactsController::statusChanged);
        if (kind == 0)
            controller->sendFriendRequest(userId);
        else if (kind == 1)
            controller->decideFriendRequest(requestId, true);
        else
            controller->removeFriend(userId);
        QTest::qWait(50);
        QCOMPARE(controller->mutationsPending(), 0);
        // A refused call is silent: no signal and no status text, unlike a search with a bad text.
        QCOMPARE(changed.size() + statuses.size(), 0);
        QVERIFY(server().requests().isEmpty());
    }

    void mutations_data()
    {
        // 0 sends a request, 1 accepts one, 2 removes a friend and 3 rejects a request.
        QTest::addColumn<int>("kind");
        QTest::addColumn<LoopbackReply>("reply");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QJsonObject>("body");
        QTest::addColumn<QString>("status");
        const QString updated = QStringLiteral("好友信息已更新。");
        const QString decision = QStringLiteral("contacts/requests/1e000000-0000-4000-8000-000000000001/decision/");
        QTest::newRow("send") << 0 << LoopbackReply::json(201, {}) << QByteArray("POST")
                              << QStringLiteral("contacts/requests/") << QJsonObject{{"user_id", 31}} << updated;
        QTest::newRow("accept") << 1 << LoopbackReply::json(200, {}) << QByteArray("POST") << decision
                                << QJsonObject{{"accept", true}} << updated;
        QTest::newRow("reject") << 3 << LoopbackReply::json(200, {}) << QByteArray("POST") << decision
                                << QJsonObject{{"accept", false}} << updated;
        QTest::newRow("remove") << 2 << LoopbackReply::json(204, {}) << QByteArray("DELETE")
                                << QStringLiteral("contacts/friends/11/") << QJsonObject{} << updated;
        // A text in "detail" is shown with the HTTP status added. In the next row it is a number,
        // so the general failure text takes its place.
        QTest::newRow("detail") << 0 << LoopbackReply::json(409, {{"detail", "已经是好友。"}}) << QByteArray("POST")
                                << QStringLiteral("contacts/requests/") << QJsonObject{{"user_id", 31}}
                                << QStringLiteral("已经是好友。（HTTP 409）");
        QTest::newRow("no detail") << 0 << LoopbackReply::json(400, {{"detail", 5}}) << QByteArray("POST")
                                   << QStringLiteral("contacts/requests/") << QJsonObject{{"user_id", 31}}
                                   << QStringLiteral("服务请求失败（HTTP 400）");
    }

    void mutations()
    {
        QFETCH(int, kind);
        QFETCH(LoopbackReply, reply);
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QJsonObject, body);
        QFETCH(QString, status);
        auto controller = loadedController();
        QVERIFY(controller);
        contactsService->mutation = reply;
        server().clearLog();
        QSignalSpy changed(controller.get(), &ContactsController::changed);
        QSignalSpy statuses(controller.get(), &ContactsController::statusChanged);
        if (kind == 0)
            controller->sendFriendRequest(31);
        else if (kind == 1 || kind == 3)
            controller->decideFriendRequest(QStringLiteral("1e000000-0000-4000-8000-000000000001"), kind == 1);
        else
            controller->removeFriend(11);
        // The mutation counts as pending as soon as the call returns, and one changed signal has
        // told listeners so before any reply.
        QCOMPARE(controller->mutationsPending(), 1);
        QCOMPARE(changed.size(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(statuses.size(), 1, kWait);
        QCOMPARE(emitted(statuses), QStringList{status});
        QCOMPARE(controller->mutationsPending(), 0);
        const QList<LoopbackRequest> sent = server().requests(interop(path));
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.at(0).method, method);
        // The removal has an empty body in the table, so there is nothing to compare for it.
        if (!body.isEmpty())
            QCOMPARE(sent.at(0).json(), body);
        // A successful change makes the local list stale, so exactly one reload is expected. The
        // failing rows make no claim about a reload.
        if (status == QStringLiteral("好友信息已更新。"))
            QTRY_COMPARE_WITH_TIMEOUT(contactListCalls(), 1, kWait);
    }

    // One contact mutation at a time; none is queued.
    void secondMutationWhilePendingIgnored()
    {
        auto controller = loadedController();
        QVERIFY(controller);
        LoopbackReply held = LoopbackReply::json(204, {});
        // Holding the reply to the first removal leaves it pending while the other two calls are
        // made.
        held.stall = true;
        contactsService->mutation = held;
        server().clearLog();
        controller->removeFriend(11);
        // A second removal and a friend request show that the limit is shared by different kinds
        // of mutation.
        controller->removeFriend(12);
        controller->sendFriendRequest(31);
        QTRY_COMPARE_WITH_TIMEOUT(server().heldRequests().size(), 1, kWait);
        QTest::qWait(50);
        QCOMPARE(server().requestCount("DELETE", interop(QStringLiteral("contacts/friends/12/"))), 0);
        QCOMPARE(server().requestCount("POST", interop(QStringLiteral("contacts/requests/"))), 0);
        // Changed before the release, so that the removal made afterwards is answered at once.
        contactsService->mutation = LoopbackReply::json(204, {});
        server().releaseStalls();
        QTRY_COMPARE_WITH_TIMEOUT(controller->mutationsPending(), 0, kWait);
        // The same call works once nothing is pending. Had the earlier one been queued, friend
        // 12's removal would be counted twice below.
        controller->removeFriend(12);
        QCOMPARE(controller->mutationsPending(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(server().requestCount("DELETE", interop(QStringLiteral("contacts/friends/12/"))), 1,
                                  kWait);
    }

    // Replies of calls started before a session change are dropped, and the new member's list is asked for.
    void sessionChangeDropsEarlierReplies()
    {
        auto controller = loadedController();
        QVERIFY(controller);
        LoopbackReply held = LoopbackReply::json(200, contactList());
        held.stall = true;
        // A list call and a removal are both left open, so the session change has to deal with a
        // read and a mutation.
        contactsService->setList(held);
        contactsService->mutation = held;
        controller->refresh();
        controller->removeFriend(11);
        QTRY_COMPARE_WITH_TIMEOUT(server().heldRequests().size(), 2, kWait);
        QSignalSpy changed(controller.get(), &ContactsController::changed);
        QSignalSpy finished(controller.get(), &ContactsController::searchFinished);
        QSignalSpy statuses(controller.get(), &ContactsController::statusChanged);
        // The new member's list is refused, which leaves the controller without contacts. If the
        // old member's good list were then accepted, contactsLoaded() would turn true and give it
        // away.
        contactsService->setList(LoopbackReply::json(404, {}));
        QVERIFY(signIn(*loopback.client, server(), QStringLiteral("access-2"), QStringLiteral("refresh-2"), 43));
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, kWait);
        QVERIFY(!controller->contactsLoaded());
        // The removal's reply is still held here, so the pending count was reset by the session
        // change and not by an answer.
        QCOMPARE(controller->mutationsPending(), 0);
        QVERIFY(controller->contacts().isEmpty());
        QVERIFY(interconnect->endpoints().isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(contactListCalls(), 1, kWait); // the new member's list
        // A stray further list call would now succeed and load contacts, so the last checks catch
        // that case too.
        contactsService->setList(LoopbackReply::json(200, contactList()));
        server().releaseStalls();
        QTRY_COMPARE_WITH_TIMEOUT(controller->requestsInFlight(), 0, kWait);
        QTest::qWait(50);
        QVERIFY(!controller->contactsLoaded());
        // Not even the outcome of the old removal may be reported to the new member.
        QVERIFY(statuses.isEmpty());
    }
    void memberPages_data()
    {
        QTest::addColumn<LoopbackReply>("reply");
        QTest::addColumn<QString>("status");
        // The number of members in the list afterwards, not the number in the reply; a refused
        // page leaves none.
        QTest::addColumn<int>("held");
        QTest::addColumn<bool>("loaded");
        // One record more than the 100 the controller asks for, which makes the whole page
        // invalid.
        QJsonArray hundredOne;
        for (int i = 1; i <= 101; ++i)
            hundredOne.append(person(100 + i));
        QJsonObject otherProtocol = memberPage({person(51)}, false, {}, 1);
        otherProtocol.insert(QStringLiteral("protocol"), QStringLiteral("contacts-members2"));
        const QString invalid = QStringLiteral("会员列表数据异常，请刷新重试。");
        QTest::newRow("page") << LoopbackReply::json(200, memberPage({person(51), person(52)}, true, "c1", 3))
                              << QStringLiteral("已显示 2 / 3 位会员") << 2 << true;
        // Without a count the number of members held stands in for the total, hence 1 / 1.
        QTest::newRow("count missing") << LoopbackReply::json(200, QJsonObject{{"protocol", "contacts-members1"},
                                                                               {"results", QJsonArray{person(51)}}})
                                       << QStringLiteral("已显示 1 / 1 位会员") << 1 << true;
        QTest::newRow("empty") << LoopbackReply::json(200, memberPage({}, false, {}, 0))
                               << QStringLiteral("暂无可查看的会员。") << 0 << true;
        QTest::newRow("101 records") << LoopbackReply::json(200, memberPage(hundredOne, false, {}, 101)) << invalid << 0
                                     << false;
        // One bad record refuses the page: the good member 51 is not kept either.
        QTest::newRow("id 0") << LoopbackReply::json(200, memberPage({person(51), person(0)}, false, {}, 2)) << invalid
                              << 0 << false;
        QTest::newRow("id as text") << LoopbackReply::json(200, memberPage({QJsonObject{{"id", "51"}}}, false, {}, 1))
                                    << invalid << 0 << false;
        // A page that promises more must name where to go on, and the next row shows that it must
        // also bring records. Otherwise paging could go on without getting anywhere.
        QTest::newRow("more without cursor")
            << LoopbackReply::json(200, memberPage({person(51)}, true, {}, 2)) << invalid << 0 << false;
        QTest::newRow("more without records")
            << LoopbackReply::json(200, memberPage({}, true, "c1", 2)) << invalid << 0 << false;
        QTest::newRow("403") << LoopbackReply::json(403, {}) << QStringLiteral("当前账号没有查看下属会员的权限。") << 0
                             << false;
        QTest::newRow("404") << LoopbackReply::json(404, {}) << QStringLiteral("会员列表等待服务接入。") << 0 << false;
        QTest::newRow("another protocol") << LoopbackReply::json(200, otherProtocol)
                                          << QStringLiteral("会员列表暂时无法加载，请重试。") << 0 << false;
    }

    void memberPages()
    {
        QFETCH(LoopbackReply, reply);
        QFETCH(QString, status);
        QFETCH(int, held);
        QFETCH(bool, loaded);
        contactsService->memberPages = {reply};
        auto controller = loadedController();
        QVERIFY(controller);
        QSignalSpy changed(controller.get(), &ContactsController::membersChanged);
        controller->loadMembers(false);
        // The loading state and its text are set before the call returns, which is what lets the
        // second call below be ignored.
        QVERIFY(controller->membersLoading());
        QCOMPARE(controller->membersStatus(), QStringLiteral("正在加载会员……"));
        controller->loadMembers(true); // a running directory call is never doubled
        // One change for the start of loading and one for its end; the ignored call adds none.
        QTRY_COMPARE_WITH_TIMEOUT(changed.size(), 2, kWait);
        QCOMPARE(server().requestCount("GET", interop(QStringLiteral("contacts/members/"))), 1);
        const LoopbackRequest sent = server().requests(interop(QStringLiteral("contacts/members/"))).at(0);
        QCOMPARE(sent.queryItem(QStringLiteral("limit")), QStringLiteral("100"));
        // The first page is asked for without a cursor, even through loadMembers(false), since
        // none has been received yet.
        QVERIFY(!sent.query.contains(QStringLiteral("after_id")));
        QVERIFY(!controller->membersLoading());
        QCOMPARE(controller->membersStatus(), status);
        QCOMPARE(controller->members().size(), held);
        QCOMPARE(controller->membersLoaded(), loaded);
    }

    // Pages are merged by id in place; a cursor that does not move is refused and leaves the list alone.
    void memberPagingMergesById()
    {
        QJsonObject renamed = person(52);
        renamed.insert(QStringLiteral("display_name"), QStringLiteral("Renamed"));
        // The first page brings 51 and 52 with cursor c1. The second answers with c1 again and is
        // refused. The third is the retry: it updates 52 and adds 54.
        contactsService->memberPages = {LoopbackReply::json(200, memberPage({person(51), person(52)}, true, "c1", 4)),
                                        LoopbackReply::json(200, memberPage({person(53)}, true, "c1", 4)),
                                        LoopbackReply::json(200, memberPage({renamed, person(54)}, false, "", 4))};
        auto controller = loadedController();
        QVERIFY(controller);
        const QString path = interop(QStringLiteral("contacts/members/"));
        for (int page = 1; page <= 3; ++page) {
            controller->loadMembers(false);
            QTRY_VERIFY_WITH_TIMEOUT(!controller->membersLoading(), kWait);
            if (page == 2) {
                QCOMPARE(controller->membersStatus(), QStringLiteral("会员列表数据异常，请刷新重试。"));
                // Member 53 came with the refused page and must not be added. More is still on
                // offer, so the same step can be tried again.
                QCOMPARE(controller->members().size(), 2);
                QVERIFY(controller->membersHaveMore());
            }
        }
        QCOMPARE(server().requests(path).at(1).queryItem(QStringLiteral("after_id")), QStringLiteral("c1"));
        // The refused page did not move the cursor, so the retry asks from c1 once more.
        QCOMPARE(server().requests(path).at(2).queryItem(QStringLiteral("after_id")), QStringLiteral("c1"));
        QStringList names;
        for (const QJsonValue& member : controller->members())
            names << member.toObject().value(QStringLiteral("display_name")).toString();
        // The renamed 52 keeps its second place instead of moving to the end or appearing twice.
        QCOMPARE(names, QStringList({"User 51", "Renamed", "User 54"}));
        QVERIFY(!controller->membersHaveMore());
        // Three different ids are held, while 4 is the total the service last gave; the two need
        // not agree.
        QCOMPARE(controller->membersStatus(), QStringLiteral("已显示 3 / 4 位会员"));
        controller->loadMembers(false); // nothing more to load
        QVERIFY(!controller->membersLoading());
        // True starts over even though the directory is complete; the lack of after_id below shows
        // that the old cursor was dropped.
        controller->loadMembers(true);
        QTRY_VERIFY_WITH_TIMEOUT(!controller->membersLoading(), kWait);
        // Three pages and the reload make four; the call with nothing left to load sent no
        // request.
        QCOMPARE(server().requests(path).size(), 4);
        QVERIFY(!server().requests(path).at(3).query.contains(QStringLiteral("after_id")));
        QCOMPARE(controller->members().size(), 2); // the last page repeats and replaces the list
    }

    void findMemberTakesFirstMatch()
    {
        // Id 7 occurs twice: first as the manager named inside member 51, later as a member of its
        // own.
        QJsonObject managed = person(51);
        managed.insert(QStringLiteral("manager"), QJsonObject{{"id", 7}, {"display_name", "Boss"}});
        contactsService->memberPages = {
            LoopbackReply::json(200, memberPage({managed, person(7), person(8)}, false, {}, 3))};
        auto controller = loadedController();
        QVERIFY(controller);
        controller->loadMembers(true);
        QTRY_VERIFY_WITH_TIMEOUT(controller->membersLoaded(), kWait);
        QCOMPARE(controller->findMember(51).value(QStringLiteral("id")).toInt(), 51);
        // The answer is "Boss" and not the later member record, so a member's manager is looked at
        // before the next member.
        QCOMPARE(controller->findMember(7).value(QStringLiteral("display_name")).toString(), QStringLiteral("Boss"));
        QCOMPARE(controller->findMember(8).value(QStringLiteral("id")).toInt(), 8);
        // An unknown id gives an empty object, which callers can test for.
        QVERIFY(controller->findMember(99).isEmpty());
    }
};

ORVANE_TEST_GUILESS_MAIN(TestContacts)
#include "tst_contacts.moc"
