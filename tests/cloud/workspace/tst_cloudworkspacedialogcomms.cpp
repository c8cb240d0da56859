// The workspace window's communications sections: attaching the page, the chat badge, opening a
// section or a peer (also while a request runs, and after signing out), and the section refresh.
#include "../../interconnect/FriendMailbox.h"
#include "WorkspaceWindowFixture.h"

#include "cloud/workspace/WorkspaceListPath.h"
#include "i18n/UiText.h"
#include "interconnect/ui/CloudCommunicationsWidget.h"
#include "interconnect/ui/CloudFriendChatDialog.h"
#include "support/PaintedTexts.h"

#include <QLabel>
#include <QListWidget>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTest>

using namespace orvane;
using namespace orvane::testing;

namespace {

// The path that holdARequest() makes the server double stall on.
const QString kHeld = QStringLiteral("/api/v1/held/");
const QString kMembers = QStringLiteral("/api/v1/interop/contacts/members/");
const QString kPeerA = QStringLiteral("5a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d");
const QString kPeerB = QStringLiteral("6a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d");

} // namespace

// Tests the window with the communications page attached. open() prepares it, the dock and page
// signals stand in for the user, and holdARequest() keeps the window busy for as long as a test
// needs. Members are signed in before open(), since attaching chooses the first section from the
// account.
class TestCloudWorkspaceComms : public WorkspaceWindowFixture {
    Q_OBJECT

    QListWidgetItem* railItem(const QString& key) const
    {
        // Gives null when the section is not offered. A rebuild of the rail may replace its items,
        // so callers look the item up again and do not keep the pointer.
        const int row = railKeys().indexOf(key);
        return row < 0 ? nullptr : part<QListWidget>("cloudNavigation")->item(row);
    }

    QTabWidget* interconnectTabs() const { return part<QTabWidget>("InterconnectTabs"); }

    // The window with the communications page attached; shown when asked.
    bool open(bool show)
    {
        // The window is created hidden and shown only after the page is attached, so it appears
        // with its final rail. Waiting for exposure matters to the tests that grab pixels or move
        // the focus.
        if (!openWindow(Options().hidden()))
            return false;
        attachCommunications();
        if (!show)
            return true;
        window->show();
        return QTest::qWaitForWindowExposed(window.get());
    }

    // Holds a request of the window on the double until the test releases it.
    bool holdARequest(std::function<void()> meanwhile = {})
    {
        // The hold is set before the request starts; the other way round, the answer could come
        // back before the double knew to keep it.
        cloud.hold(kHeld);
        // The job captures its own copy of the client pointer, so the client outlives the job. The
        // request blocks until releaseStalls(). "meanwhile" then runs before the response is
        // handed back, which lets a test change the account at just that moment.
        window->runRequest(
            [client = cloud.client, meanwhile] {
                CloudResponse response = client->request("GET", kHeld);
                if (meanwhile)
                    meanwhile();
                return response;
            },
            [](const CloudResponse&) {}, [](const CloudResponse&) {}, false);
        // Returns only once the request has arrived at the double, so the window is certainly in
        // the middle of it when the test goes on. False after 10 seconds.
        return QTest::qWaitFor([&] { return cloud.server->heldRequests().size() == 1; }, 10000);
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(prepare()); }
    void init() { QVERIFY(startCase()); }
    void cleanup() { endCaseWithoutStrayBoxes(); }

    void attachingOffersTheCommunicationsSections_data()
    {
        QTest::addColumn<bool>("member");
        QTest::addColumn<QStringList>("sections");
        QTest::addColumn<QString>("selected");
        // A guest gets no communications sections, and attaching leaves the window on "public". A
        // member gets chat and contacts ahead of the usual sections and lands on contacts.
        QTest::newRow("guest") << false << QStringList{"overview", "public"} << "public";
        QTest::newRow("member") << true
                                << QStringList{"chat", "contacts", "overview",      "public", "growth", "ledger",
                                               "shop", "orders",   "notifications", "all",    "audit"}
                                << "contacts";
    }

    void attachingOffersTheCommunicationsSections()
    {
        QFETCH(bool, member);
        QFETCH(QStringList, sections);
        QFETCH(QString, selected);
        if (member)
            QVERIFY(cloud.signIn());
        QVERIFY(open(false));
        QVERIFY(window->communicationsPage());
        QCOMPARE(railKeys(), sections);
        QCOMPARE(window->currentSection(), selected);
        auto* pages = qobject_cast<QStackedWidget*>(window->communicationsPage()->parentWidget());
        // The page is appended after the overview, list and community pages, for guests too. Only
        // a member has it in front.
        QCOMPARE(pages->indexOf(window->communicationsPage()), 3);
        QCOMPARE(pages->currentWidget() == window->communicationsPage(), member);
        // The embedded chat belongs to this window, which it watches to mark messages read.
        QCOMPARE(window->communicationsPage()->findChild<CloudFriendChatDialog*>()->window(),
                 static_cast<QWidget*>(window.get()));

        // A second attachment changes nothing.
        CloudCommunicationsWidget* page = window->communicationsPage();
        // A second, separate set of widgets. Keeping the same page pointer shows that the window
        // did not swap them in.
        WorkspaceCommunications other(cloud.client);
        window->attachCommunications(*other.contacts, *other.interconnect, other.dock, other.dialog);
        QCOMPARE(window->communicationsPage(), page);
    }

    void activatingTheWindowMarksTheOpenChatRead()
    {
        QVERIFY(cloud.signIn());
        // The contacts and the mailbox with one message are routed before the window opens,
        // because opening it loads the contacts.
        cloud.server->route("GET", QStringLiteral("/api/v1/interop/contacts/"),
                            LoopbackReply::json(200, orvane::test::contactList()));
        orvane::test::Mailbox mailbox;
        mailbox.add(orvane::test::kFriend, QStringLiteral("hello"));
        mailbox.route(*cloud.server);
        const QString read = orvane::test::Mailbox::path() + QStringLiteral("read/");
        QVERIFY(open(true));
        QTRY_VERIFY(communications->contacts->contactsLoaded());

        // The conversation opens while another window has the focus: nothing is read yet.
        QWidget other;
        other.resize(200, 100);
        other.show();
        other.activateWindow();
        // The other window must really be active before the conversation is asked for; otherwise
        // the workspace might still have the focus and mark the message read at once.
        QVERIFY(QTest::qWaitForWindowActive(&other));
        Q_EMIT communications->dock->friendConversationRequested(orvane::test::kFriend);
        QTRY_VERIFY(communications->contacts->conversationLoaded());
        QCOMPARE(window->currentSection(), QStringLiteral("chat"));
        // Time for a wrong "read" report to arrive, so that the zero on the next line means
        // something.
        QTest::qWait(50);
        QCOMPARE(cloud.count("POST", read), 0);

        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        // Only activating the window changed since the count was zero, so this one POST is its
        // effect.
        QTRY_COMPARE(cloud.count("POST", read), 1);
    }

    void unreadCountBadgesChat_data()
    {
        QTest::addColumn<qint64>("count");
        QTest::addColumn<bool>("badge");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << qint64(0) << false << QString();
        QTest::newRow("some") << qint64(7) << true << QStringLiteral("7");
        // The text is capped while the number is not: 100 is drawn as "99+", but the item still
        // holds 100.
        QTest::newRow("many") << qint64(100) << true << QStringLiteral("99+");
    }

    void unreadCountBadgesChat()
    {
        QFETCH(qint64, count);
        QFETCH(bool, badge);
        QFETCH(QString, text);
        QVERIFY(cloud.signIn());
        QVERIFY(open(true));
        Q_EMIT communications->dock->notificationCountChanged(count);
        // The count lives on the chat item under Qt::UserRole + 1, where the painting of the rail
        // can read it.
        QCOMPARE(railItem(QStringLiteral("chat"))->data(Qt::UserRole + 1).toLongLong(), count);
        auto* rail = part<QListWidget>("cloudNavigation");
        const QRect item = rail->visualItemRect(railItem(QStringLiteral("chat")));
        rail->viewport()->repaint();
        const QImage shot = rail->viewport()->grab().toImage();
        // The middle of the badge's top edge, above its text.
        const QPoint probe(item.right() - 13, item.top() + 3);
        // The item's rectangle is in logical pixels and the grabbed image in device pixels, so the
        // probe is scaled: at a ratio of 2, (40, 5) is read at (80, 10). Without that the probe
        // would miss the badge on scaled screens.
        QCOMPARE(shot.pixelColor(probe * shot.devicePixelRatio()) == QColor(QStringLiteral("#de554d")), badge);
        // Rail entries paint no text of their own, so everything painted, joined together, is the
        // badge's text, or nothing without a badge.
        QCOMPARE(paintedTexts(rail->viewport()).join(QString()), text);

        // The count survives a rebuild of the rail.
        window->rebuildNavigation(QStringLiteral("chat"));
        QCOMPARE(railItem(QStringLiteral("chat"))->data(Qt::UserRole + 1).toLongLong(), count);
    }

    void showCommunicationsOpensChatOrContacts_data()
    {
        QTest::addColumn<QString>("asked");
        QTest::addColumn<QString>("shown");
        QTest::newRow("chat") << "chat"
                              << "chat";
        QTest::newRow("contacts") << "contacts"
                                  << "contacts";
        // Any section other than the two communications ones leads to contacts and is not opened
        // itself.
        QTest::newRow("other") << "overview"
                               << "contacts";
    }

    void showCommunicationsOpensChatOrContacts()
    {
        QFETCH(QString, asked);
        QFETCH(QString, shown);
        QVERIFY(cloud.signIn());
        QVERIFY(open(false));
        // Leaves contacts, where attaching put the member. Otherwise the "contacts" rows would
        // pass without showCommunications() doing anything.
        window->rebuildNavigation(QStringLiteral("public"));
        window->showCommunications(asked, QString());
        QCOMPARE(window->currentSection(), shown);
        // open(false) left the window hidden, so it was showCommunications() that brought it up.
        QVERIFY(window->isVisible());
        auto* pages = qobject_cast<QStackedWidget*>(window->communicationsPage()->parentWidget());
        QCOMPARE(pages->currentWidget(), static_cast<QWidget*>(window->communicationsPage()));
        // The line names the section shown, not the one left behind, in the language shown.
        const QString line = QStringLiteral("已连接云服务 · ") + workspaceSectionLabel(shown);
        QCOMPARE(status(), line);
        setUiLanguage(true);
        QCOMPARE(status(), translateUiText(line, true));
        // Guards the comparison above, which would also pass if the line had no translation and
        // stayed Chinese on both sides.
        QVERIFY(!status().contains(QStringLiteral("已连接")));
        // Moving between the two sections renames it too.
        window->showCommunications(shown == "chat" ? "contacts" : "chat", QString());
        QCOMPARE(
            status(),
            translateUiText(QStringLiteral("已连接云服务 · ") + workspaceSectionLabel(window->currentSection()), true));
        // The language belongs to the whole process and not to the window, so it is set back for
        // the tests that follow.
        setUiLanguage(false);
    }

    // Picking the other communications section on the rail (both show the same page) names it on
    // the line, in either language; so does the page when it moves there itself (a click on a friend
    // in the list while the chat is shown asks for Friends).
    void theLineFollowsTheSectionBetweenChatAndFriends_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<bool>("english");
        QTest::addColumn<bool>("byPage");
        // Gives eight rows: two directions, two languages and two ways of moving. addRow() formats
        // the name, so a failing row tells which combination it was.
        for (const bool byPage : {false, true}) {
            for (const bool english : {false, true}) {
                const char* language = english ? "English" : "Chinese";
                const char* how = byPage ? "page" : "rail";
                QTest::addRow("friends to chat, %s, %s", language, how) << "contacts"
                                                                        << "chat" << english << byPage;
                QTest::addRow("chat to friends, %s, %s", language, how) << "chat"
                                                                        << "contacts" << english << byPage;
            }
        }
    }

    void theLineFollowsTheSectionBetweenChatAndFriends()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(bool, english);
        QFETCH(bool, byPage);
        // Set before the window opens, so the line is built in this language from the start;
        // switching while it is open is tested in showCommunicationsOpensChatOrContacts().
        setUiLanguage(english);
        QVERIFY(cloud.signIn());
        QVERIFY(open(false));
        window->showCommunications(from, QString());
        QCOMPARE(window->currentSection(), from);
        if (byPage)
            Q_EMIT window->communicationsPage()->sectionRequested(to);
        else
            part<QListWidget>("cloudNavigation")->setCurrentRow(railKeys().indexOf(to));
        QCOMPARE(window->currentSection(), to);
        // When the page asks for the move, the rail must follow it. When the rail was clicked,
        // this holds by itself.
        QCOMPARE(railKeys().at(part<QListWidget>("cloudNavigation")->currentRow()), to);
        QCOMPARE(status(), translateUiText(QStringLiteral("已连接云服务 · ") + workspaceSectionLabel(to), english));
        setUiLanguage(false);
    }

    void signedOutPeerChangesNothing()
    {
        QVERIFY(open(false));
        // The spy starts after attaching, so it counts only tab changes caused by the request for
        // the peer.
        QSignalSpy tabs(interconnectTabs(), &QTabWidget::currentChanged);
        Q_EMIT communications->dock->openConversation(kPeerA, 2);
        QCOMPARE(window->currentSection(), QStringLiteral("public"));
        QVERIFY(!window->isVisible());
        QCOMPARE(tabs.size(), 0);
    }

    void onlyTheLastPeerOpensAfterARequest()
    {
        QVERIFY(cloud.signIn());
        QVERIFY(open(true));
        // Moves away from contacts, so that arriving there later can be seen as the effect of the
        // deferred peer.
        window->rebuildNavigation(QStringLiteral("public"));
        QSignalSpy tabs(interconnectTabs(), &QTabWidget::currentChanged);
        QVERIFY(holdARequest());
        Q_EMIT communications->dock->openConversation(kPeerA, 2);
        Q_EMIT communications->dock->openConversation(kPeerB, 3);
        // Both requests came while the window was busy. Neither may move the section or the tabs
        // until the held request ends.
        QCOMPARE(window->currentSection(), QStringLiteral("public"));
        QCOMPARE(tabs.size(), 0);
        cloud.server->releaseStalls();
        QTRY_COMPARE(window->currentSection(), QStringLiteral("contacts"));
        // Exactly one tab change: the second peer replaced the first while waiting. Had both been
        // opened in turn, the first would have left a change here too.
        QCOMPARE(tabs.size(), 1);
        QCOMPARE(interconnectTabs()->currentIndex(), 2);
    }

    void deferredPeerWaitsForSignIn()
    {
        QVERIFY(cloud.signIn());
        QVERIFY(open(true));
        window->rebuildNavigation(QStringLiteral("public"));
        QSignalSpy tabs(interconnectTabs(), &QTabWidget::currentChanged);
        // The member signs out while the request runs: the waiting navigation finds nobody.
        QVERIFY(holdARequest([client = cloud.client] { client->logout(); }));
        Q_EMIT communications->dock->openConversation(kPeerA, 2);
        cloud.server->releaseStalls();
        QTRY_VERIFY(!window->isBusy());
        // The sign-out reaches the window separately from the end of the request, so the guest
        // rail is waited for on its own. The pause after it leaves room for a late navigation.
        QTRY_COMPARE(railKeys(), QStringList({"overview", "public"}));
        QTest::qWait(20);
        QCOMPARE(window->currentSection(), QStringLiteral("public"));
        QCOMPARE(tabs.size(), 0);
    }

    void refreshReloadsMembersOnTheMembersTab_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<int>("loads");
        // Index 3 is the members tab and index 0 the contacts tab of the dock; the second number
        // is how often a refresh may load the members.
        QTest::newRow("members tab") << 3 << 1;
        QTest::newRow("contacts tab") << 0 << 0;
    }

    void refreshReloadsMembersOnTheMembersTab()
    {
        QFETCH(int, tab);
        QFETCH(int, loads);
        QVERIFY(cloud.signIn());
        QVERIFY(open(true));
        ContactsController& contacts = *communications->contacts;
        auto* dockTabs = communications->dock->findChild<QTabWidget*>(QStringLiteral("ContactsTabs"));
        dockTabs->setCurrentIndex(tab);
        // Opening the window and switching the tab may start loads of their own. They have to
        // finish before the log is cleared, or they would be counted as the refresh's.
        QTRY_VERIFY(contacts.contactsLoaded() && !contacts.refreshInFlight() && !contacts.membersLoading());
        cloud.server->clearLog();
        window->refreshList();
        // The contacts are reloaded on either tab. The wait that follows lets a members load
        // finish, so that zero requests on the contacts tab is a real result.
        QTRY_COMPARE(cloud.count("GET", QStringLiteral("/api/v1/interop/contacts/")), 1);
        QTRY_VERIFY(!contacts.refreshInFlight() && !contacts.membersLoading());
        QCOMPARE(cloud.count("GET", kMembers), loads);
        // A reload starts from the first page again, so it must not carry on with a cursor from
        // the earlier load. The check needs a logged request, which only the members row has.
        if (loads > 0)
            QVERIFY(!cloud.server->requests(kMembers).first().query.contains(QStringLiteral("cursor")));
    }
};

ORVANE_TEST_MAIN(TestCloudWorkspaceComms)
#include "tst_cloudworkspacedialogcomms.moc"
