// Friend chat of the contacts controller against a message store on the loopback double.
#include "ContactsService.h"
#include "FriendMailbox.h"
#include "cloud/client/CloudClient.h"
#include "interconnect/ContactsController.h"
#include "interconnect/InterconnectController.h"

#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <algorithm>

using namespace orvane;
using namespace orvane::test;
using namespace orvane::testing;

namespace {

// Keeps order and length: an entry whose id is missing or is not a string gives an empty string
// rather than being skipped, so positions still match the message array.
QStringList ids(const QJsonArray& messages)
{
    QStringList list;
    for (const QJsonValue& value : messages)
        list << value.toObject().value("id").toString();
    return list;
}

} // namespace

// Each test drives a real controller over loopback HTTP and judges it by its getters, its signals
// and the request log of the server. Controllers are locals of the test functions, so they are
// gone before cleanup() takes down the fixture they were built on. A conversationPeerId() of 0
// stands for no open conversation throughout.
class TestContactsChat : public QObject {
    Q_OBJECT
    ContactsLoopback fixture;
    // These references are bound to members of fixture, so fixture has to stay declared above
    // them. Being references to the unique_ptrs themselves, they stay valid when a pointer is
    // given a new object between tests.
    LoopbackInterconnect& loopback = fixture.loopback;
    std::unique_ptr<ContactsService>& contactsService = fixture.service;
    std::unique_ptr<InterconnectController>& interconnect = fixture.interconnect;
    std::unique_ptr<Mailbox> mailbox;

    LoopbackHttpServer& server() { return *loopback.server; }
    QString messagesPath() const { return Mailbox::path(); }

    // A signed-in controller with the conversation of friend 11 open and its first page loaded.
    std::unique_ptr<ContactsController> openConversation()
    {
        // Failure is reported as a null pointer because QVERIFY expands to a plain return and
        // cannot be used in a function with a result. Every caller therefore checks the pointer
        // first. The wait ends when loading ends, which alone does not show that the page was
        // accepted.
        auto controller = fixture.loadedController();
        if (!controller)
            return nullptr;
        controller->openFriendConversation(kFriend);
        if (!QTest::qWaitFor([&] { return !controller->conversationLoading(); }, kWait))
            return nullptr;
        return controller;
    }

private Q_SLOTS:
    void initTestCase() { ContactsLoopback::preparePool(); }

    // Qt Test runs this before each test function and again before each data row, so every row
    // starts from a fresh store of 60 messages.
    void init()
    {
        QVERIFY(fixture.setUp());
        mailbox = std::make_unique<Mailbox>();
        // Even i is the friend, odd i is this member. Ids start at 1, so i = 0 gives id 1 from the
        // friend and i = 59 gives id 60 from this member: odd ids are the friend's, even ids are
        // own. The read checks below depend on this.
        for (int i = 0; i < 60; ++i)
            mailbox->add(i % 2 ? kSelf : kFriend, QStringLiteral("message %1").arg(i));
        mailbox->route(server());
    }

    void cleanup()
    {
        // The mailbox outlives tearDown() because its routes were registered on the fixture's
        // server in init().
        fixture.tearDown();
        mailbox.reset();
    }

    void openingNeedsAFriend()
    {
        auto controller = std::make_unique<ContactsController>(loopback.client, interconnect.get(), nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(controller->contactsLoaded(), kWait);
        QSignalSpy statuses(controller.get(), &ContactsController::conversationStatusChanged);
        // 31 is not in the friend list, so the call is refused on the spot: the status is checked
        // without waiting and no peer is set. The list has to be loaded first, otherwise the
        // refusal would say nothing about friendship.
        controller->openFriendConversation(31);
        QCOMPARE(statuses.size(), 1);
        QCOMPARE(statuses.at(0).at(0).toString(), QStringLiteral("请先添加对方为好友。"));
        QCOMPARE(controller->conversationPeerId(), 0);
    }

    void pagesNewestFirstThenOlder()
    {
        auto controller = openConversation();
        QVERIFY(controller);
        QVERIFY(controller->conversationLoaded());
        // A page holds 50 messages, so of ids 1 to 60 the first load brings 11 to 60, kept in
        // ascending order, and ten older ones remain.
        QCOMPARE(controller->conversationMessages().size(), 50);
        QCOMPARE(ids(controller->conversationMessages()).first(), QStringLiteral("11"));
        QCOMPARE(ids(controller->conversationMessages()).last(), QStringLiteral("60"));
        QVERIFY(controller->conversationHasOlder());
        mailbox->readThrough = QStringLiteral("30");
        // True asks for older messages: the oldest held id, 11, becomes before_id and ids 1 to 10
        // are put in front. False asks for newer ones, with the newest held id as after_id.
        controller->refreshFriendConversation(true);
        // QTRY_VERIFY tests its condition at once, so this wait relies on the refresh having set
        // the loading state before it returned. The same holds for the other waits on
        // conversationLoading() and messageSending().
        QTRY_VERIFY_WITH_TIMEOUT(!controller->conversationLoading(), kWait);
        QCOMPARE(server().requests(messagesPath()).last().queryItem("before_id"), QStringLiteral("11"));
        QCOMPARE(controller->conversationMessages().size(), 60);
        QVERIFY(!controller->conversationHasOlder());
        // The friend's messages are read up to this member's position, this member's up to the friend's.
        QCOMPARE(controller->conversationMessages().at(0).toObject().value("read").toBool(), true);   // 1, friend
        QCOMPARE(controller->conversationMessages().at(1).toObject().value("read").toBool(), false);  // 2, own
        QCOMPARE(controller->conversationMessages().at(30).toObject().value("read").toBool(), false); // 31, friend

        // Becomes id 61, the only message after 60.
        mailbox->add(kFriend, QStringLiteral("new"));
        controller->refreshFriendConversation(false);
        QTRY_VERIFY_WITH_TIMEOUT(!controller->conversationLoading(), kWait);
        QCOMPARE(server().requests(messagesPath()).last().queryItem("after_id"), QStringLiteral("60"));
        QCOMPARE(ids(controller->conversationMessages()).last(), QStringLiteral("61"));
    }

    void badPages_data()
    {
        QTest::addColumn<QJsonObject>("fault");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("text");
        const QString unreadable = QStringLiteral("聊天记录暂时无法读取。");
        // The conversation ends at 60, so 61 would be the next valid id and each of these rows
        // breaks one rule only. "061" has the right value but is not in plain decimal form.
        QTest::newRow("leading zero id") << QJsonObject{{"results", QJsonArray{message("061", kFriend, kSelf, "x")}}}
                                         << 200 << unreadable;
        QTest::newRow("numeric id") << QJsonObject{{"results", QJsonArray{message(61, kFriend, kSelf, "x")}}} << 200
                                    << unreadable;
        QTest::newRow("zero id") << QJsonObject{{"results", QJsonArray{message("0", kFriend, kSelf, "x")}}} << 200
                                 << unreadable;
        // 99 is neither this member nor the open friend, so the message cannot belong to this
        // conversation.
        QTest::newRow("foreign sender") << QJsonObject{{"results", QJsonArray{message("61", 99, kSelf, "x")}}} << 200
                                        << unreadable;
        QTest::newRow("another peer") << QJsonObject{{"peer", person(12)}} << 200 << unreadable;
        QTest::newRow("another protocol") << QJsonObject{{"protocol", "contacts-mail2"}} << 200 << unreadable;
        QTest::newRow("404") << QJsonObject{} << 404 << QStringLiteral("好友私信等待服务接入。");
        // The empty text marks the row that expects the conversation to close without any status
        // message.
        QTest::newRow("403") << QJsonObject{} << 403 << QString();
    }

    // A page that breaks a rule changes nothing held; 403 closes the conversation.
    void badPages()
    {
        QFETCH(QJsonObject, fault);
        QFETCH(int, status);
        QFETCH(QString, text);
        auto controller = openConversation();
        QVERIFY(controller);
        // A copy by value, unaffected by whatever the refresh does to the controller's own array.
        const QJsonArray held = controller->conversationMessages();
        {
            // Both fields change under one lock, so code that takes the same mutex sees either the
            // old pair or the new one. The scope ends before the refresh is started.
            QMutexLocker locker(&mailbox->mutex);
            mailbox->fault = fault;
            mailbox->status = status;
        }
        // Created after the conversation was opened, so only signals caused by the faulty page are
        // counted.
        QSignalSpy statuses(controller.get(), &ContactsController::conversationStatusChanged);
        QSignalSpy changed(controller.get(), &ContactsController::conversationChanged);
        controller->refreshFriendConversation(false);
        QTRY_VERIFY_WITH_TIMEOUT(!controller->conversationLoading(), kWait);
        if (text.isEmpty()) {
            QCOMPARE(controller->conversationPeerId(), 0);
            QVERIFY(statuses.isEmpty());
            return;
        }
        QCOMPARE(statuses.size(), 1);
        QCOMPARE(statuses.at(0).at(0).toString(), text);
        QCOMPARE(controller->conversationMessages(), held);
        // After a malformed page the conversation still counts as loaded. A 404 clears that state,
        // although the messages already held stay in place.
        QCOMPARE(controller->conversationLoaded(), status != 404);
    }

    void messageTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("sent");
        // 4000 characters that each take two UTF-16 units, so size() is 8000. The row is accepted,
        // which shows that the limit counts code points and not QChars.
        QString astral;
        for (int i = 0; i < 4000; ++i)
            astral += QString::fromUcs4(U"\U0001F600", 1);
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("blanks") << QStringLiteral(" \n\t ") << false;
        QTest::newRow("nul") << QStringLiteral("a") + QChar(0) + QStringLiteral("b") << false;
        QTest::newRow("4001") << QString(4001, QLatin1Char('x')) << false;
        QTest::newRow("4000 outside the basic plane") << astral << true;
        // Blanks matter only when there is nothing else: this text is sent with its spaces, while
        // the row of pure whitespace is refused.
        QTest::newRow("untrimmed") << QStringLiteral("  hi  ") << true;
    }

    void messageTexts()
    {
        QFETCH(QString, text);
        QFETCH(bool, sent);
        auto controller = openConversation();
        QVERIFY(controller);
        QSignalSpy statuses(controller.get(), &ContactsController::conversationStatusChanged);
        controller->sendFriendMessage(text);
        if (!sent) {
            // A refused text is reported inside the call itself, so nothing is waited for and
            // sending never starts.
            QCOMPARE(statuses.size(), 1);
            QCOMPARE(statuses.at(0).at(0).toString(), QStringLiteral("消息须为 1 至 4000 个字符。"));
            QVERIFY(!controller->messageSending());
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(!controller->messageSending(), kWait);
        QCOMPARE(server().requests(messagesPath()).last().json().value("text").toString(), text);
    }

    // A message whose reply was lost after the service stored it goes again with the same client id.
    void lostReplyResentOnce()
    {
        auto controller = openConversation();
        QVERIFY(controller);
        mailbox->dropAfterStore = true;
        QSignalSpy statuses(controller.get(), &ContactsController::conversationStatusChanged);
        QSignalSpy sentSpy(controller.get(), &ContactsController::friendMessageSent);
        controller->sendFriendMessage(QStringLiteral("hello"));
        QTRY_VERIFY_WITH_TIMEOUT(!controller->messageSending(), kWait);
        QCOMPARE(sentSpy.size(), 0);
        // The store grew from 60 to 61 although the controller saw a failure, which is the case
        // where a careless retry would create a duplicate.
        QCOMPARE(mailbox->count(), 61);
        mailbox->dropAfterStore = false;
        controller->sendFriendMessage(QStringLiteral("hello"));
        QTRY_COMPARE_WITH_TIMEOUT(sentSpy.size(), 1, kWait);
        QCOMPARE(statuses.last().at(0).toString(), QStringLiteral("消息已发送，好友离线时将在上线后收到。"));
        QCOMPARE(sentSpy.at(0).at(0).toLongLong(), kFriend);
        QCOMPARE(sentSpy.at(0).at(1).toString(), QStringLiteral("hello"));
        QList<LoopbackRequest> posts;
        for (const LoopbackRequest& request : server().requests(messagesPath()))
            if (request.method == "POST")
                posts << request;
        QVERIFY(posts.size() >= 2); // the network layer may repeat a dropped POST on its own as well
        // All attempts for one text carry the same client id, whether they come from the second
        // call or from the network layer. That lets the service recognise the repeat, so the count
        // stays at 61.
        for (const LoopbackRequest& post : std::as_const(posts))
            QCOMPARE(post.json().value("client_message_id"), posts.at(0).json().value("client_message_id"));
        QCOMPARE(mailbox->count(), 61);
        QCOMPARE(ids(controller->conversationMessages()).last(), QStringLiteral("61"));
        // A different text gets a new id.
        controller->sendFriendMessage(QStringLiteral("again"));
        // 62 is the 60 seeded messages plus "hello" and "again". Had the old client id been
        // reused, the second text would have been taken for a repeat.
        QTRY_COMPARE_WITH_TIMEOUT(sentSpy.size(), 2, kWait);
        QCOMPARE(mailbox->count(), 62);
    }

    // A message event for the open friend fetches the conversation after 250 ms and the list after 750 ms.
    void messageEventFollowUps()
    {
        auto controller = openConversation();
        QVERIFY(controller);
        // Opening the conversation already made requests; clearing the log lets the counts below
        // start at zero.
        server().clearLog();
        mailbox->add(kFriend, QStringLiteral("news"));
        // Both signals ask for a fresh contact list, yet one GET is expected: the requests are
        // merged in a single timer.
        Q_EMIT interconnect->contactListChanged();
        Q_EMIT interconnect->contactMessagesChanged(kFriend);
        // The delays are the timers' own (a coarse timer may end a little early, so the clock is
        // not asked).
        auto* conversationTimer = controller->findChild<QTimer*>(QStringLiteral("conversationFollowUpTimer"));
        auto* contactsTimer = controller->findChild<QTimer*>(QStringLiteral("contactsFollowUpTimer"));
        QVERIFY(conversationTimer && conversationTimer->isActive());
        QCOMPARE(conversationTimer->interval(), 250);
        QVERIFY(contactsTimer && contactsTimer->isActive());
        QCOMPARE(contactsTimer->interval(), 750);
        // No event loop has run since the signals were emitted, so neither timer can have fired
        // yet.
        QCOMPARE(server().requests(messagesPath()).size(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(server().requests(messagesPath()).size(), 1, kWait);
        QCOMPARE(server().requestCount("GET", interop(QStringLiteral("contacts/"))), 0);
        QTRY_COMPARE_WITH_TIMEOUT(server().requestCount("GET", interop(QStringLiteral("contacts/"))), 1, kWait);
        // The page was asked for; its reply may still be on its way on a busy machine.
        QTRY_VERIFY_WITH_TIMEOUT(ids(controller->conversationMessages()).endsWith(QStringLiteral("61")), kWait);
        Q_EMIT interconnect->contactMessagesChanged(12); // another friend: no conversation fetch
        // The earlier follow-up has fired by now, so an active timer here could only come from the
        // event for friend 12.
        QVERIFY(!controller->findChild<QTimer*>(QStringLiteral("conversationFollowUpTimer"))->isActive());
    }

    void readMark()
    {
        auto controller = openConversation();
        QVERIFY(controller);
        controller->markFriendConversationRead();
        QTRY_COMPARE_WITH_TIMEOUT(server().requestCount("POST", messagesPath() + QStringLiteral("read/")), 1, kWait);
        // The mark names the newest message held, 60, even though that one is this member's own
        // and the friend's latest is 59.
        QCOMPARE(server().requests(messagesPath() + QStringLiteral("read/")).at(0).json().value("through_id"),
                 QJsonValue(QStringLiteral("60")));
        // Own messages are left out because their read state follows the friend's position, which
        // this call does not move.
        const auto friendMessagesRead = [&] {
            for (const QJsonValue& value : controller->conversationMessages()) {
                const QJsonObject m = value.toObject();
                if (m.value("sender_id").toInteger() == kFriend && !m.value("read").toBool())
                    return false;
            }
            return true;
        };
        QTRY_VERIFY_WITH_TIMEOUT(friendMessagesRead(), kWait);
        controller->markFriendConversationRead(); // nothing newer to mark
        // A request that must not happen cannot be polled for, so the event loop gets 50 ms in
        // which a stray second POST would show up.
        QTest::qWait(50);
        QCOMPARE(server().requestCount("POST", messagesPath() + QStringLiteral("read/")), 1);
    }

    // A newer load asked for while one runs follows 250 ms after it; an older one is dropped.
    void refreshDuringLoadFollowsOnce()
    {
        auto controller = openConversation();
        QVERIFY(controller);
        {
            QMutexLocker locker(&mailbox->mutex);
            mailbox->stallPages = true;
        }
        server().clearLog();
        controller->refreshFriendConversation(false);
        // The first load has to be held at the server before the next calls are made, so that they
        // really arrive while it is running.
        QTRY_COMPARE_WITH_TIMEOUT(server().heldRequests().size(), 1, kWait);
        controller->refreshFriendConversation(false);
        controller->refreshFriendConversation(false);
        controller->refreshFriendConversation(true);
        {
            // Stalling is switched off before the held request is released; otherwise the
            // follow-up load would be held as well and loading would not end.
            QMutexLocker locker(&mailbox->mutex);
            mailbox->stallPages = false;
        }
        server().releaseStalls();
        QTRY_VERIFY_WITH_TIMEOUT(
            controller->findChild<QTimer*>(QStringLiteral("conversationFollowUpTimer"))->isActive(), kWait);
        // Two requests for four calls: the held load and one follow-up that stands for both newer
        // loads.
        QTRY_COMPARE_WITH_TIMEOUT(server().requests(messagesPath()).size(), 2, kWait);
        QTRY_VERIFY_WITH_TIMEOUT(!controller->conversationLoading(), kWait);
        // An older load would carry before_id instead. Both requests ask from 60 since no message
        // was added in between.
        for (const LoopbackRequest& request : server().requests(messagesPath()))
            QCOMPARE(request.queryItem("after_id"), QStringLiteral("60"));
    }

    // A 401 or 403 on sending closes the conversation and keeps the pending message for a retry.
    void sendRefusedClosesConversation()
    {
        auto controller = openConversation();
        QVERIFY(controller);
        // Takes the place of the mailbox's answer for POST on this path, so the message is refused
        // without being stored.
        server().handle("POST", messagesPath(), [](const LoopbackRequest&) { return LoopbackReply::json(403, {}); });
        QSignalSpy statuses(controller.get(), &ContactsController::conversationStatusChanged);
        controller->sendFriendMessage(QStringLiteral("hello"));
        QTRY_COMPARE_WITH_TIMEOUT(controller->conversationPeerId(), 0, kWait);
        // Unlike a 403 on loading a page, which closes the conversation silently, a refused send
        // tells the user once.
        QCOMPARE(statuses.size(), 1);
        QVERIFY(!statuses.at(0).at(0).toString().isEmpty());
    }

    // When the friend leaves the list, the next list reply closes the conversation.
    void friendGoneClosesConversation()
    {
        auto controller = openConversation();
        QVERIFY(controller);
        QJsonObject list = contactList();
        // insert() replaces the value under an existing key, so friend 12 is now the only one and
        // the open friend, 11, is missing from the next reply.
        list.insert("friends", QJsonArray{person(12)});
        contactsService->setList(LoopbackReply::json(200, list));
        controller->refresh();
        QTRY_COMPARE_WITH_TIMEOUT(controller->conversationPeerId(), 0, kWait);
        QVERIFY(controller->conversationMessages().isEmpty());
    }
};

// The Q_OBJECT class is defined in a .cpp, so its moc output has to be included after the class
// for the slots to be found and the program to link.
ORVANE_TEST_GUILESS_MAIN(TestContactsChat)
#include "tst_contactschat.moc"
