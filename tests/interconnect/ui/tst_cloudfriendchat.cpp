// The friend chat page over the contacts controller and a message store on the loopback double:
// what it shows, when it lets the user send, and what it keeps per friend.
#include "../FriendMailbox.h"
#include "i18n/UiLanguage.h"
#include "interconnect/ui/CloudFriendChatDialog.h"
#include "interconnect/ui/FriendMessageDelegate.h"

#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextLayout>
#include <QToolButton>

using namespace orvane;
using namespace orvane::test;
using namespace orvane::testing;

namespace {

// Gives friend 11 one online endpoint and then lays `changes` over the record. A key in `changes`
// replaces the whole value, so an empty "endpoints" array removes the device, and a JSON null
// stays in the record as null.
QJsonObject friendWith(const QJsonObject& changes)
{
    QJsonObject record =
        person(kFriend, {QJsonObject{{"id", "f0000000-0000-4000-8000-000000000011"}, {"online", true}}});
    record.insert("member_id", "M11");
    for (auto it = changes.begin(); it != changes.end(); ++it)
        record.insert(it.key(), it.value());
    return record;
}

// The standard contact list with friend 11 replaced by `friendRecord`.
QJsonObject listWithFriend(const QJsonObject& friendRecord)
{
    QJsonObject list = contactList();
    list.insert("friends", QJsonArray{friendRecord, person(12)});
    return list;
}

} // namespace

// Each test gets a fresh server, message store, controller and page from init() and showPage().
// The widgets refer to the controller and the server's handlers refer to the store, which fixes
// the order in cleanup().
class TestCloudFriendChat : public QObject {
    Q_OBJECT
    ContactsLoopback fixture;
    // The POST handler in sendingAndConfirmation() reaches the store through this pointer, so the
    // store may go only after the server has stopped.
    std::unique_ptr<Mailbox> mailbox;
    std::unique_ptr<ContactsController> contacts;
    std::unique_ptr<QWidget> page;
    // Owned by `page` as its child widget. It is never deleted directly, and cleanup() clears it
    // once the page is gone.
    CloudFriendChatDialog* dialog = nullptr;

    LoopbackHttpServer& server() { return *fixture.loopback.server; }

    template<typename T>
    T* child(const char* name)
    {
        return dialog->findChild<T*>(QLatin1String(name));
    }

    // A visible page holding the dialog, with the contact list loaded; the conversation is not open.
    bool showPage(const QJsonObject& list = contactList())
    {
        // The list must be scripted before loadedController(), which returns a controller that has
        // already fetched it, or null if that failed.
        fixture.service->setList(LoopbackReply::json(200, list));
        contacts = fixture.loadedController();
        if (!contacts)
            return false;
        page = std::make_unique<QWidget>();
        page->resize(600, 600);
        dialog = new CloudFriendChatDialog(*contacts, page.get(), true);
        page->show();
        // Waits for real exposure so that layout and scroll ranges are worked out before a test
        // reads them.
        return QTest::qWaitForWindowExposed(page.get());
    }

    // Waits for the controller, not for the widgets. A test that reads the history rows afterwards
    // still needs a waiting check of its own.
    bool openFriend(qint64 id = kFriend)
    {
        dialog->openConversation(id);
        return QTest::qWaitFor([&] { return contacts->conversationLoaded() && !contacts->conversationLoading(); },
                               kWait);
    }

private Q_SLOTS:
    void initTestCase() { ContactsLoopback::preparePool(); }

    void init()
    {
        // The language is shared by the whole process. It is set to Chinese here and again in
        // cleanup(), so a test that fails while in English can't affect the next one.
        setUiLanguage(false);
        QVERIFY(fixture.setUp());
        mailbox = std::make_unique<Mailbox>();
        // Messages 0 and 2 come from the friend and message 1 from this user. The tests rely on
        // this: row 1 is the own message, and one more message makes a count of 4.
        for (int i = 0; i < 3; ++i)
            mailbox->add(i % 2 ? kSelf : kFriend, QStringLiteral("message %1").arg(i));
        mailbox->route(server());
        // Friend 12's conversation opens on an empty store.
        const QString other = interop(QStringLiteral("contacts/messages/12/"));
        server().handle("GET", other, [](const LoopbackRequest&) {
            return LoopbackReply::json(200, {{"protocol", "contacts-mail1"},
                                             {"peer", person(12)},
                                             {"results", QJsonArray{}},
                                             {"read_through_id", "0"},
                                             {"peer_read_through_id", "0"},
                                             {"older_cursor", ""},
                                             {"next_cursor", ""},
                                             {"more", false}});
        });
    }

    void cleanup()
    {
        // Deleting the page also deletes the dialog, which refers to the controller, so it goes
        // first. The store goes after the fixture because the server's handlers use it.
        page.reset();
        dialog = nullptr;
        contacts.reset();
        fixture.tearDown();
        mailbox.reset();
        setUiLanguage(false);
    }

    void textWidthFollowsTheRow_data()
    {
        // From a row of 600 to one of 632 the text gains 24 for 32 pixels of row, which is three
        // quarters. A row of 1600 gives the same 452 as 632, so the cap is reached there, and rows
        // of 40 and 100 both give the minimum of 20.
        QTest::addColumn<int>("rowWidth");
        QTest::addColumn<qreal>("textWidth");
        QTest::newRow("narrower than the minimum") << 40 << 20.0;
        QTest::newRow("minimum") << 100 << 20.0;
        QTest::newRow("three quarters") << 600 << 428.0;
        QTest::newRow("cap reached") << 632 << 452.0;
        QTest::newRow("wide") << 1600 << 452.0;
    }

    void textWidthFollowsTheRow()
    {
        QFETCH(int, rowWidth);
        QFETCH(qreal, textWidth);
        // Compares with a small tolerance because the width is a floating point number.
        QVERIFY(qAbs(FriendMessageDelegate::textWidth(rowWidth) - textWidth) < 1e-6);
    }

    // A line feed in a message breaks the bubble's text into lines; the row grows by one line each.
    void lineFeedsBreakTheBubble()
    {
        const QFont font;
        QTextLayout one(QStringLiteral("hello"), font);
        // U+2028 is the line separator, the character at which QTextLayout starts a new line. A
        // plain line feed would not do that, so the text handed to the layout must already hold
        // the separator.
        QTextLayout two(QStringLiteral("hello") + QChar(0x2028) + QStringLiteral("there"), font);
        const QSizeF a = FriendMessageDelegate::layoutMessageText(one, 300);
        const QSizeF b = FriendMessageDelegate::layoutMessageText(two, 300);
        QCOMPARE(one.lineCount(), 1);
        QCOMPARE(two.lineCount(), 2);
        // Two lines need not be exactly twice as high as one, since fonts differ in leading, so
        // the check asks only for clearly more than one line.
        QVERIFY(b.height() > a.height() * 1.5);
        // An empty message still gets the minimum width of 20 and the height of one line of text,
        // so its bubble does not collapse.
        QTextLayout empty(QString(), font);
        const QSizeF e = FriendMessageDelegate::layoutMessageText(empty, 300);
        QCOMPARE(e.width(), 20.0);
        QVERIFY(e.height() >= QFontMetricsF(font).height());
    }

    void headerAndHistory()
    {
        // The friend has an online endpoint, yet connect and share stay off while no conversation
        // is open. Of these three buttons only the profile one works at this point.
        QVERIFY(showPage(listWithFriend(friendWith({}))));
        QVERIFY(child<QToolButton>("FriendChatProfile")->isEnabled());
        QVERIFY(!child<QToolButton>("FriendChatConnect")->isEnabled());
        QVERIFY(!child<QToolButton>("FriendChatShare")->isEnabled());
        QSignalSpy profile(dialog, &CloudFriendChatDialog::profileRequested);
        QTest::mouseClick(child<QToolButton>("FriendChatProfile"), Qt::LeftButton);
        QCOMPARE(profile.size(), 1);

        QVERIFY(openFriend());
        // openFriend() returned when the controller was ready; the rows may follow a little later,
        // hence the wait.
        QTRY_COMPARE_WITH_TIMEOUT(child<QListWidget>("FriendChatHistory")->count(), 3, kWait);
        auto* history = child<QListWidget>("FriendChatHistory");
        QListWidgetItem* mine = history->item(1);
        QVERIFY(mine->data(FriendMessageDelegate::MineRole).toBool());
        QCOMPARE(mine->data(FriendMessageDelegate::TextRole).toString(), QStringLiteral("message 1"));
        QCOMPARE(mine->data(FriendMessageDelegate::InitialRole).toString(), QStringLiteral("我"));
        // The expected time is converted to local time like the shown one, so the test does not
        // depend on the time zone of the machine.
        const QString time = QDateTime::fromString("2026-12-13T10:00:00Z", Qt::ISODate)
                                 .toLocalTime()
                                 .toString(QStringLiteral("MM-dd HH:mm:ss"));
        // Only the start of the own header is compared, while the friend's header below is
        // compared in full.
        QVERIFY(mine->data(FriendMessageDelegate::HeaderRole).toString().startsWith(QStringLiteral("我 · ") + time));
        QListWidgetItem* theirs = history->item(0);
        QVERIFY(!theirs->data(FriendMessageDelegate::MineRole).toBool());
        QCOMPARE(theirs->data(FriendMessageDelegate::HeaderRole).toString(), QStringLiteral("User 11 · ") + time);
        QCOMPARE(theirs->data(FriendMessageDelegate::InitialRole).toString(), QStringLiteral("U"));

        // Rows already shown must be relabelled too. The row is fetched again in each attempt
        // instead of using `mine`, so the check holds even if the switch rebuilds the rows.
        setUiLanguage(true);
        applyUiLanguage();
        QTRY_VERIFY(history->item(1)->data(FriendMessageDelegate::HeaderRole).toString().startsWith("Me · "));
        QCOMPARE(child<QPushButton>("FriendChatSend")->text(), QStringLiteral("Send"));
    }

    void presenceInTheTitle_data()
    {
        // The rows fix an order of precedence. A null "online" hides the presence and a false one
        // means offline, both in spite of the online endpoint from friendWith(). With no such
        // change the endpoints decide, and an empty list counts as offline.
        QTest::addColumn<QJsonObject>("changes");
        QTest::addColumn<QString>("presence");
        QTest::newRow("an endpoint online") << QJsonObject{} << "在线";
        QTest::newRow("hidden beats endpoints") << QJsonObject{{"online", QJsonValue::Null}} << "状态未公开";
        QTest::newRow("own flag beats endpoints") << QJsonObject{{"online", false}} << "离线";
        QTest::newRow("no endpoint online") << QJsonObject{{"endpoints", QJsonArray{}}} << "离线";
    }

    void presenceInTheTitle()
    {
        QFETCH(QJsonObject, changes);
        QFETCH(QString, presence);
        QVERIFY(showPage(listWithFriend(friendWith(changes))));
        QVERIFY(openFriend());
        // The title is found as the first label among the dialog's children, so a label created
        // ahead of it would break this lookup.
        QTRY_COMPARE_WITH_TIMEOUT(dialog->findChildren<QLabel*>().first()->text(),
                                  QStringLiteral("User 11 · M11 · ") + presence, kWait);
    }

    void sendNeedsOneToFourThousandCodePoints_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("enabled");
        // This character takes two UTF-16 units, so 4000 of them make a QString of size 8000. The
        // row passes only if the limit counts code points and not QString::size().
        const QString face = QString::fromUcs4(U"\U0001F600");
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("blanks only") << QStringLiteral(" \n\t ") << false;
        QTest::newRow("one") << QStringLiteral("x") << true;
        QTest::newRow("4000") << QString(4000, QLatin1Char('x')) << true;
        QTest::newRow("4001") << QString(4001, QLatin1Char('x')) << false;
        QTest::newRow("4000 outside the basic plane") << face.repeated(4000) << true;
        // Blanks count towards the limit: 4000 letters and one space are 4001 code points and are
        // refused, although trimming would bring them back to 4000.
        QTest::newRow("4000 and a blank") << QString(4000, QLatin1Char('x')) + QLatin1Char(' ') << false;
    }

    void sendNeedsOneToFourThousandCodePoints()
    {
        QFETCH(QString, text);
        QFETCH(bool, enabled);
        QVERIFY(showPage());
        QVERIFY(openFriend());
        child<QPlainTextEdit>("FriendChatComposer")->setPlainText(text);
        // Checked without waiting, so the button has to follow the text change at once.
        QCOMPARE(child<QPushButton>("FriendChatSend")->isEnabled(), enabled);
    }

    // While sending the button is busy; the confirmation clears only a composer still holding the sent text.
    void sendingAndConfirmation_data()
    {
        QTest::addColumn<bool>("editMeanwhile");
        QTest::newRow("untouched composer cleared") << false;
        QTest::newRow("edited composer kept") << true;
    }

    void sendingAndConfirmation()
    {
        QFETCH(bool, editMeanwhile);
        QVERIFY(showPage());
        QVERIFY(openFriend());
        auto* composer = child<QPlainTextEdit>("FriendChatComposer");
        auto* send = child<QPushButton>("FriendChatSend");
        composer->setPlainText(QStringLiteral("hello"));
        // The message is stored when the request arrives, but the reply is held back. That keeps
        // the page in its sending state until releaseStalls(), long enough to look at the button
        // and edit the composer.
        server().handle("POST", Mailbox::path(), [this](const LoopbackRequest& r) {
            LoopbackReply reply = mailbox->send(r);
            reply.stall = true;
            return reply;
        });
        QTest::mouseClick(send, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(send->text(), QStringLiteral("发送中"), kWait);
        QVERIFY(!send->isEnabled());
        if (editMeanwhile)
            composer->setPlainText(QStringLiteral("hello again"));
        // The request must have reached the server before the release; otherwise there would be no
        // held reply to let go.
        QTRY_COMPARE_WITH_TIMEOUT(server().heldRequests().size(), 1, kWait);
        server().releaseStalls();
        QTRY_COMPARE_WITH_TIMEOUT(send->text(), QStringLiteral("发送"), kWait);
        QCOMPARE(composer->toPlainText(), editMeanwhile ? QStringLiteral("hello again") : QString());
        // The three messages from init() and the one sent here.
        QCOMPARE(mailbox->count(), 4);
    }

    void unsentTextIsKeptPerFriend()
    {
        // Goes from 11 to 12, back to 11 and to 12 again, so each draft is stored on leaving and
        // restored on return. The empty composer on the first visit to 12 shows that the text for
        // 11 is not carried over.
        QVERIFY(showPage());
        QVERIFY(openFriend(kFriend));
        auto* composer = child<QPlainTextEdit>("FriendChatComposer");
        composer->setPlainText(QStringLiteral("draft for 11"));
        QVERIFY(openFriend(12));
        QCOMPARE(dialog->peerId(), 12);
        QCOMPARE(composer->toPlainText(), QString());
        composer->setPlainText(QStringLiteral("draft for 12"));
        QVERIFY(openFriend(kFriend));
        QCOMPARE(composer->toPlainText(), QStringLiteral("draft for 11"));
        QVERIFY(openFriend(12));
        QCOMPARE(composer->toPlainText(), QStringLiteral("draft for 12"));
    }

    void aStrangerIsRefusedWithTheReason()
    {
        QVERIFY(showPage());
        // Person 31 is not in the friend list. The refusal is expected at once: the peer id stays
        // 0, a label asks the user to add the person as a friend first, and sending stays off.
        dialog->openConversation(31);
        QCOMPARE(dialog->peerId(), 0);
        const QList<QLabel*> labels = dialog->findChildren<QLabel*>();
        QVERIFY(std::any_of(labels.begin(), labels.end(),
                            [](QLabel* l) { return l->text() == QStringLiteral("请先添加对方为好友。"); }));
        QVERIFY(!child<QPushButton>("FriendChatSend")->isEnabled());
    }

    // A reader scrolled up stays where they are when a message arrives; one at the bottom follows it.
    void newMessagesKeepOrFollowTheView_data()
    {
        QTest::addColumn<bool>("atBottom");
        QTest::newRow("reading older messages") << false;
        QTest::newRow("at the newest message") << true;
    }

    void newMessagesKeepOrFollowTheView()
    {
        QFETCH(bool, atBottom);
        // Thirty more messages make the history taller than the page. With the three from init()
        // there are 33 rows, and the fresh one below makes 34.
        for (int i = 0; i < 30; ++i)
            mailbox->add(kFriend, QStringLiteral("filler %1").arg(i));
        QVERIFY(showPage());
        QVERIFY(openFriend());
        auto* history = child<QListWidget>("FriendChatHistory");
        QScrollBar* bar = history->verticalScrollBar();
        // Without a real scroll range, half way down and the bottom would be nearly the same place
        // and the two cases could not be told apart.
        QTRY_VERIFY_WITH_TIMEOUT(bar->maximum() > 100, kWait);
        QTRY_COMPARE(bar->value(), bar->maximum());
        if (!atBottom)
            bar->setValue(bar->maximum() / 2);
        else
            bar->setValue(bar->maximum() - 3);
        const int before = bar->value();
        mailbox->add(kFriend, QStringLiteral("fresh"));
        contacts->refreshFriendConversation(false);
        QTRY_COMPARE_WITH_TIMEOUT(history->count(), 34, kWait);
        // For the reader at the bottom, `before` + 3 is the old maximum, so this waits until the
        // new row has widened the range. Comparing earlier could pass on the old layout. For the
        // other reader it already holds.
        QTRY_VERIFY(bar->maximum() > before + 3);
        if (atBottom)
            QTRY_COMPARE(bar->value(), bar->maximum());
        else
            QCOMPARE(bar->value(), before);
    }

    void ctrlEnterSends()
    {
        QVERIFY(showPage());
        QVERIFY(openFriend());
        // A widget gets keyboard focus only in an active window, so the page is activated before
        // the composer is focused.
        page->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(page.get()));
        auto* composer = child<QPlainTextEdit>("FriendChatComposer");
        composer->setFocus();
        composer->setPlainText(QStringLiteral("by keyboard"));
        QTest::keyClick(composer, Qt::Key_Return, Qt::ControlModifier);
        // The store has the message before the page has its confirmation, so the emptied composer
        // needs a second wait.
        QTRY_COMPARE_WITH_TIMEOUT(mailbox->count(), 4, kWait);
        QTRY_COMPARE_WITH_TIMEOUT(composer->toPlainText(), QString(), kWait);
    }
};

ORVANE_TEST_MAIN(TestCloudFriendChat)
#include "tst_cloudfriendchat.moc"
