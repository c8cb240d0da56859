// The contacts panel's tree, identity lines, friend requests and friend actions, driven by the
// real controllers against the loopback double.
#include "ContactsDockFixture.h"
#include "support/ScreenTexts.h"

#include "cloud/client/CloudClient.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTabBar>
#include <QTextDocument>
#include <QToolButton>
#include <QTest>

using namespace orvane;
using namespace orvane::test;
using namespace orvane::testing;

namespace {

// The "c1" identifiers are used for the account's own devices in most tests and the "f1" ones for
// a friend's. Which group a device lands in follows from its record, not from the identifier.
const QString kPhoneA = QStringLiteral("c1000000-0000-4000-8000-000000000001");
const QString kPhoneB = QStringLiteral("c1000000-0000-4000-8000-000000000002");
const QString kContactsDesk = QStringLiteral("c1000000-0000-4000-8000-000000000003");
const QString kFriendDesk = QStringLiteral("f1000000-0000-4000-8000-000000000001");
const QString kFriendPhone = QStringLiteral("f1000000-0000-4000-8000-000000000002");
const QString kRequestA = QStringLiteral("1e000000-0000-4000-8000-00000000000a");
const QString kRequestB = QStringLiteral("1e000000-0000-4000-8000-00000000000b");

// Takes the endpoint by value, so the caller's record stays without an owner.
QJsonObject withUser(QJsonObject endpoint, qint64 userId)
{
    endpoint.insert(QStringLiteral("user_id"), userId);
    return endpoint;
}

} // namespace

// A fresh fixture state is set up and torn down around every data row. Tests first decide what the
// service will answer with setList, then build the panel with makeDock, and later change the
// answer with reload.
class TestContactsDock : public QObject {
    Q_OBJECT
    ContactsDockFixture f;

private Q_SLOTS:
    void initTestCase() { ContactsLoopback::preparePool(); }
    void init() { QVERIFY(f.setUp()); }
    void cleanup() { f.tearDown(); }

    void signedOut_data()
    {
        QTest::addColumn<bool>("english");
        // Eight texts in the order in which the test uses them: three group placeholders, the
        // notice, the member ID line, the identity, the filter's hint and the sign-in button.
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("Chinese") << false << QStringList{"尚未获取管理员列表",   "手机登录同一账号后显示",
                                                         "添加好友后在这里连接", "登录后连接自己的设备和好友。",
                                                         "会员 ID 尚未获取",     "联系人",
                                                         "搜索好友 / 会员 ID",   "登录账号"};
        QTest::newRow("English") << true
                                 << QStringList{"Administrator contacts are not available yet",
                                                "Sign in on your phone to see it here",
                                                "Add friends to connect here",
                                                "Sign in to connect with your devices and friends.",
                                                "Member ID is not available yet",
                                                "Contacts",
                                                "Search friends / member ID",
                                                "Sign in"};
    }

    void signedOut()
    {
        QFETCH(bool, english);
        QFETCH(QStringList, texts);
        // Signing out comes before the panel is built, so this is the state of a first start and
        // not that of a session that has ended; signOutResetsThePanel covers the latter.
        f.base.loopback.client->logout();
        QVERIFY(f.makeDock(ContactsDockFixture::Contacts::SignedOut));
        // The panel already exists at this point, so the English row also proves that texts on
        // screen are translated again when the language changes.
        setUiLanguage(english);
        QTreeWidget* tree = f.tree();
        // The three fixed groups appear even when empty, each with a placeholder. A group for the
        // account's own computers is missing, as it shows up only when there is one to list.
        QCOMPARE(ContactsDockFixture::groupKeys(tree),
                 (QStringList{"group:administrators", "group:own-mobile", "group:friends"}));
        QCOMPARE(ContactsDockFixture::childTexts(tree->topLevelItem(0)), QStringList{texts[0]});
        QCOMPARE(ContactsDockFixture::childTexts(tree->topLevelItem(1)), QStringList{texts[1]});
        QCOMPARE(ContactsDockFixture::childTexts(tree->topLevelItem(2)), QStringList{texts[2]});
        // The placeholder can be neither selected nor mistaken for a contact.
        QCOMPARE(tree->topLevelItem(2)->child(0)->flags(), Qt::ItemIsEnabled);
        QCOMPARE(f.notice()->text(), texts[3]);
        QCOMPARE(f.find<QLabel>("ContactsMemberId")->text(), texts[4]);
        QCOMPARE(f.find<QLabel>("ContactsIdentity")->text(), texts[5]);
        QCOMPARE(f.find<QLineEdit>("ContactsFilter")->placeholderText(), texts[6]);
        QPushButton* login = f.find<QPushButton>("ContactsLogin");
        QCOMPARE(login->text(), texts[7]);
        QVERIFY(login->isVisible());
        QVERIFY(f.tabs()->isTabEnabled(0));
        // Tabs 1 to 3 need an account with contacts; only the contacts tab itself stays usable
        // without one.
        for (int tab = 1; tab <= 3; ++tab)
            QVERIFY(!f.tabs()->isTabEnabled(tab));
        QVERIFY(f.dock->minimumWidth() >= 320);
        QCOMPARE(f.find<QLineEdit>("ContactsFilter")->maxLength(), 80);
        QCOMPARE(f.find<QLineEdit>("ContactsSearchInput")->maxLength(), 254);
        QTabBar* bar = f.find<QTabBar>("ContactsTabBar");
        // Neither scroll buttons nor shortened captions are allowed, so the panel's minimum width
        // has to leave room for the full texts.
        QVERIFY(bar && !bar->usesScrollButtons() && bar->elideMode() == Qt::ElideNone);

        // The panel only asks for the sign-in and does not carry it out; one click must give
        // exactly one request.
        QSignalSpy login2(f.dock, &CloudContactsDock::loginRequested);
        QTest::mouseClick(login, Qt::LeftButton);
        QCOMPARE(login2.size(), 1);
    }

    // At the panel's narrowest, every tab caption shows whole: no scrolling, nothing cut, whether
    // the panel started in the language or switched to it.
    void tabCaptionsShowWholeAtTheMinimumWidth_data()
    {
        QTest::addColumn<bool>("english");
        QTest::addColumn<bool>("switched");
        QTest::addColumn<int>("laterRequests"); // friend requests arriving once shown; 0 for none
        // Three rows for each language, six in all: the panel built in it, switched to it
        // afterwards, and built in it with 1200 requests arriving later.
        for (const bool english : {false, true}) {
            for (const bool switched : {false, true})
                QTest::addRow("%s, %s", english ? "English" : "Chinese", switched ? "switched" : "at start")
                    << english << switched << 0;
            QTest::addRow("%s, many requests arrive", english ? "English" : "Chinese") << english << false << 1200;
        }
    }

    void tabCaptionsShowWholeAtTheMinimumWidth()
    {
        QFETCH(bool, english);
        QFETCH(bool, switched);
        // For a switched row the panel is first built in the other language, so its width was
        // worked out for other captions and has to be renewed on the switch.
        setUiLanguage(switched ? !english : english);
        QVERIFY(f.makeDock(ContactsDockFixture::Contacts::Loaded));
        if (switched)
            setUiLanguage(english);
        QFETCH(int, laterRequests);
        if (laterRequests > 0) {
            // The number is padded to twelve digits to complete the identifier: 1 ends in
            // 000000000001 and 1200 in 000000001200. User ids run from 1001 to 2200, so no two
            // requests share a person.
            QJsonArray incoming;
            for (int i = 1; i <= laterRequests; ++i)
                incoming << requestOf(QStringLiteral("1e000000-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0')),
                                      personOf(1000 + i, QStringLiteral("In%1").arg(i)));
            QVERIFY(f.reload(contactsRecord({}, {}, {}, incoming)));
            // The count is part of the caption, so "(1200)" makes this tab wider than it was when
            // the panel was first laid out.
            QVERIFY(f.tabs()->tabText(2).endsWith(QStringLiteral("(%1)").arg(laterRequests)));
        }
        // The pauses let pending layout work run, first before the minimum width is read and then
        // after the resize.
        QTest::qWait(20);
        f.dock->resize(f.dock->minimumWidth(), 650);
        QTest::qWait(50);
        // Proves that the panel really became this narrow. If its contents had held it wider, the
        // checks below would pass without testing anything.
        QCOMPARE(f.dock->width(), f.dock->minimumWidth());
        QTabBar* bar = f.find<QTabBar>("ContactsTabBar");
        QVERIFY(bar && bar->isVisible());
        // QTabBar keeps its scroll arrows as tool button children, so a visible one means the
        // captions did not fit.
        for (QToolButton* scroll : bar->findChildren<QToolButton*>())
            QVERIFY2(!scroll->isVisible(), "the tab row scrolls");
        // The visible region takes clipping by the parent widgets into account, so a tab that
        // reaches past the panel's edge is found even though the bar itself is wide enough.
        const QRect shown = bar->visibleRegion().boundingRect();
        for (int i = 0; i < bar->count(); ++i) {
            const QString text = bar->tabText(i);
            // Guards against measuring captions left over from the previous language, which may be
            // shorter.
            QCOMPARE(holdsChinese(text), !english);
            const QRect tab = bar->tabRect(i);
            QVERIFY2(shown.contains(tab), qPrintable(QStringLiteral("%1: %2..%3 of %4 at %5")
                                                         .arg(text)
                                                         .arg(tab.left())
                                                         .arg(tab.right())
                                                         .arg(shown.right())
                                                         .arg(f.dock->width())));
            // The caption and the tab's own padding on both sides.
            const int needed = bar->fontMetrics().horizontalAdvance(text) + 8;
            QVERIFY2(tab.width() >= needed,
                     qPrintable(QStringLiteral("%1: %2 < %3").arg(text).arg(tab.width()).arg(needed)));
        }
        setUiLanguage(false);
    }

    // Without "contacts1" the own devices still come from the interconnect's endpoint list of the
    // same account; this program's own endpoint never shows.
    void serviceWithoutContactsShowsOwnDevices()
    {
        // The answer holds no friends, own endpoints or account record, which is how a service
        // without the contacts feature looks to the panel.
        f.setList({{"administrators", QJsonArray{}}});
        QJsonObject noOwner = endpointOf(kContactsDesk, "orvane-qt", "Studio");
        // Four endpoints and two expected rows: this program's own is skipped and the one of user
        // 99 belongs to somebody else. The one without a user_id is still taken as the account's
        // own.
        QVERIFY(f.bringOnline({withUser(endpointOf(kOwnEndpoint, "orvane-qt", "This"), 42),
                               withUser(endpointOf(kPhoneA, "tesmiro", "Pocket"), 42), noOwner,
                               withUser(endpointOf(kFriendDesk, "orvane-qt", "Other"), 99)}));
        QVERIFY(f.makeDock(ContactsDockFixture::Contacts::Answered));
        QTreeWidget* tree = f.tree();
        // The endpoints come from the interconnect and may reach the tree after the panel is
        // built, so the groups are waited for. The checks that follow rely on this having settled.
        QTRY_COMPARE_WITH_TIMEOUT(
            ContactsDockFixture::groupKeys(tree),
            (QStringList{"group:administrators", "group:own-mobile", "group:own-desktop", "group:friends"}), kWait);
        QCOMPARE(ContactsDockFixture::childTexts(tree->topLevelItem(0)), QStringList{"尚未获取管理员列表"});
        QCOMPARE(ContactsDockFixture::childTexts(tree->topLevelItem(1)), QStringList{"Pocket\n在线"});
        QCOMPARE(ContactsDockFixture::childTexts(tree->topLevelItem(2)), QStringList{"Studio\n在线"});
        QTreeWidgetItem* phone = tree->topLevelItem(1)->child(0);
        QCOMPARE(phone->childCount(), 0); // own rows get no endpoint rows
        // Own devices share one account id, so the row key carries the endpoint id as well.
        // Without it two phones of the same account could not be told apart when the tree is
        // rebuilt.
        QCOMPARE(phone->data(0, Qt::UserRole + 1).toString(), QStringLiteral("person:42:") + kPhoneA);
        QCOMPARE(phone->data(0, Qt::UserRole).toJsonObject().value("endpoint").toObject().value("id").toString(),
                 kPhoneA);
        for (int tab = 1; tab <= 3; ++tab)
            QVERIFY(!f.tabs()->isTabEnabled(tab));
        // This service state is no sign-out: the friend tabs are closed, but own devices can still
        // be used and no sign-in is asked for.
        QCOMPARE(f.notice()->text(), QStringLiteral("好友功能等待服务接入；本人设备仍可互连。"));
        QVERIFY(!f.find<QPushButton>("ContactsLogin")->isVisible());
    }

    void contactsTreeRows()
    {
        const QJsonObject friendDesk = endpointOf(kFriendDesk, "orvane-qt", "Loft", false);
        const QJsonObject friendPhone = endpointOf(kFriendPhone, "tesmiro", QStringLiteral("手机 · f1000000"), true);
        // Anna's record also names this program's own endpoint, which must be left out below her
        // while her other two devices are listed.
        QJsonObject anna =
            personOf(11, "Anna", {endpointOf(kOwnEndpoint, "orvane-qt", "Me"), friendDesk, friendPhone}, "M11");
        anna.insert("unread_message_count", 12);
        const QJsonObject eve = personOf(12, "<b>Eve</b>");
        // The only computer among the own endpoints is this program itself, so no group for own
        // computers appears, only the two phones.
        const QJsonObject ownRecord =
            contactsRecord({anna, eve}, {personOf(7, "Admin", {}, "M7")},
                           {endpointOf(kOwnEndpoint, "orvane-qt", "This"), endpointOf(kPhoneA, "tesmiro", "Pocket A"),
                            endpointOf(kPhoneB, "tesmiro", "Pocket B")});
        f.setList(ownRecord);
        QVERIFY(f.bringOnline({}));
        QVERIFY(f.makeDock());
        QTreeWidget* tree = f.tree();
        QCOMPARE(ContactsDockFixture::groupKeys(tree),
                 (QStringList{"group:administrators", "group:own-mobile", "group:friends"}));
        QCOMPARE(ContactsDockFixture::childTexts(tree->topLevelItem(1)),
                 (QStringList{"Pocket A\n在线", "Pocket B\n在线"}));
        QTreeWidgetItem* annaRow = ContactsDockFixture::row(tree, 11);
        QVERIFY(annaRow);
        // First line the name with the unread count, second line the presence and member ID. The
        // ID is repeated in the second column without its prefix.
        QCOMPARE(annaRow->text(0), QStringLiteral("Anna (12)\n在线 · ID M11"));
        QCOMPARE(annaRow->text(1), QStringLiteral("M11"));
        // A person's row ends its key with an empty endpoint part. Device rows fill that part in,
        // which keeps the two kinds apart.
        QCOMPARE(annaRow->data(0, Qt::UserRole + 1).toString(), QStringLiteral("person:11:"));
        QCOMPARE(annaRow->data(0, Qt::UserRole).toJsonObject().value("friend").toBool(), true);
        QCOMPARE(annaRow->data(0, Qt::UserRole).toJsonObject().value("own").toBool(), false);
        QCOMPARE(annaRow->data(0, Qt::ToolTipRole).toString(), QStringLiteral("Anna"));
        QCOMPARE(annaRow->sizeHint(0), QSize(180, 60));
        // This very copy gets no row; a default phone label is translated.
        QCOMPARE(ContactsDockFixture::childTexts(annaRow), (QStringList{"Loft\n离线", "手机 · f1000000\n在线"}));
        QCOMPARE(annaRow->child(0)->sizeHint(0), QSize(180, 46));

        QTreeWidgetItem* eveRow = ContactsDockFixture::row(tree, 12);
        // The row shows the name character for character. With no member ID the second line ends
        // after the presence, and with no device the tool tip says so instead of repeating the
        // name.
        QCOMPARE(eveRow->text(0), QStringLiteral("<b>Eve</b>\n状态未获取"));
        QCOMPARE(eveRow->data(0, Qt::ToolTipRole).toString(), QStringLiteral("暂无可连接的设备"));
        QCOMPARE(ContactsDockFixture::row(tree, 7)->text(0), QStringLiteral("Admin\n状态未获取 · ID M7"));
        QCOMPARE(f.find<QLabel>("ContactsMemberId")->text(), QStringLiteral("我的 ID：M42"));
        QCOMPARE(f.find<QLabel>("ContactsIdentity")->text(), QStringLiteral("Ada"));

        setUiLanguage(true);
        // Looked up again because the language switch rebuilds the rows, after which the earlier
        // pointer must not be used.
        annaRow = ContactsDockFixture::row(tree, 11);
        QCOMPARE(annaRow->text(0), QStringLiteral("Anna (12)\nOnline · ID M11"));
        // "Loft" was typed by a user and stays as it is; only the default phone label is
        // translated, and its short identifier is kept.
        QCOMPARE(ContactsDockFixture::childTexts(annaRow), (QStringList{"Loft\nOffline", "Mobile · f1000000\nOnline"}));
        QCOMPARE(f.find<QLabel>("ContactsMemberId")->text(), QStringLiteral("My ID: M42"));
        QCOMPARE(tree->topLevelItem(2)->text(0), QStringLiteral("Friends"));
    }

    // Names typed by other users never turn a tool tip into markup.
    void markupNamesStayLiteralInToolTips()
    {
        QVERIFY(f.makeDock());
        // A separate tree takes the single row, so the test does not depend on what the panel's
        // own tree holds.
        QTreeWidget scratch;
        scratch.setColumnCount(3);
        const QString name = QStringLiteral("<img src=x><b>Eve</b>");
        // The person needs a device here: without one the tool tip would be the text about missing
        // devices and the name would never reach it.
        f.dock->addPersonRow(nullptr, personOf(5, name, {endpointOf(kFriendDesk, "orvane-qt", "Loft")}), false,
                             &scratch);
        const QString toolTip = scratch.topLevelItem(0)->data(0, Qt::ToolTipRole).toString();
        // Differs from the name because the markup had to be escaped; once rendered, it must read
        // exactly as the name again.
        QVERIFY(toolTip != name);
        QTextDocument shown;
        shown.setHtml(toolTip);
        QCOMPARE(shown.toPlainText(), name);
    }

    void filter_data()
    {
        QTest::addColumn<QString>("filter");
        // The ids of the friends left in the list, in their order; an empty list means that only
        // the placeholder remains.
        QTest::addColumn<QList<qint64>>("shown");
        QTest::newRow("none") << "" << QList<qint64>{11, 12, 13};
        QTest::newRow("name ignores case") << "ALICE" << QList<qint64>{11};
        QTest::newRow("username ignores case") << "BOBBY" << QList<qint64>{12};
        // Names and usernames match in any case, member IDs only as written: "ab12" finds nobody
        // although Carol's ID is "AB12".
        QTest::newRow("member id keeps case") << "ab12" << QList<qint64>{};
        QTest::newRow("member id exact case") << "AB12" << QList<qint64>{13};
        QTest::newRow("blanks trimmed") << "  AB12 " << QList<qint64>{13};
    }

    void filter()
    {
        QFETCH(QString, filter);
        QFETCH(QList<qint64>, shown);
        // His display name "Robert" does not contain "bobby", so that row can match only through
        // the username.
        QJsonObject bob = personOf(12, "Robert");
        bob.insert("username", "bobby");
        f.setList(contactsRecord({personOf(11, "Alice Chen"), bob, personOf(13, "Carol", {}, "AB12")},
                                 {personOf(7, "Admin")}));
        QVERIFY(f.makeDock());
        f.find<QLineEdit>("ContactsFilter")->setText(filter);
        QTreeWidgetItem* friends = ContactsDockFixture::group(f.tree(), "group:friends");
        // Rows without an id, such as the placeholder, give 0 and are passed over, so the
        // comparison sees people only.
        QList<qint64> ids;
        for (int i = 0; i < friends->childCount(); ++i)
            if (const qint64 id = friends->child(i)->data(0, Qt::UserRole).toJsonObject().value("id").toInteger())
                ids << id;
        QCOMPARE(ids, shown);
        if (shown.isEmpty())
            QCOMPARE(ContactsDockFixture::childTexts(friends), QStringList{"没有匹配的好友"});
        QVERIFY(ContactsDockFixture::row(f.tree(), 7)); // administrators are never filtered
    }

    // Collapsed groups, the current row and the scroll position survive rebuilds of one account.
    void rebuildKeepsContext()
    {
        const QJsonArray twoDesks{endpointOf(kFriendDesk, "orvane-qt", "Loft"),
                                  endpointOf(kFriendPhone, "tesmiro", "Pocket")};
        // Two devices on purpose: with a single one the panel could settle on it, and the check
        // for an empty endpoint selection would not hold.
        const QJsonObject anna = personOf(11, "Anna", twoDesks);
        const QJsonObject bea = personOf(12, "Bea", {endpointOf(kContactsDesk, "orvane-qt", "Shed")});
        f.setList(contactsRecord({anna, bea}, {personOf(7, "Admin")}));
        QVERIFY(f.makeDock());
        QTreeWidget* tree = f.tree();
        // Sets up the context to be kept: one group closed, the other open, and a person's row as
        // the current one.
        ContactsDockFixture::group(tree, "group:administrators")->setExpanded(false);
        tree->setCurrentItem(ContactsDockFixture::row(tree, 11));
        QCOMPARE(f.dock->selection().value("id").toInteger(), 11);
        QVERIFY(f.dock->selectedEndpoint().isEmpty()); // two other devices: none chosen

        // The friends come back in reverse order, so the current row can be found again only by
        // its key; restoring by position would end up on Bea.
        QVERIFY(f.reload(contactsRecord({bea, anna}, {personOf(7, "Admin")})));
        QVERIFY(!ContactsDockFixture::group(tree, "group:administrators")->isExpanded());
        QVERIFY(ContactsDockFixture::group(tree, "group:friends")->isExpanded());
        QTreeWidgetItem* current = tree->currentItem();
        QVERIFY(current);
        QCOMPARE(current->data(0, Qt::UserRole + 1).toString(), QStringLiteral("person:11:"));
        QCOMPARE(f.dock->selection().value("id").toInteger(), 11);

        // An endpoint row stays current as that endpoint's row.
        tree->setCurrentItem(ContactsDockFixture::row(tree, 11, kFriendPhone));
        // Reversed once more, this time with a device row as the current one, which has to be
        // found by both person and endpoint.
        QVERIFY(f.reload(contactsRecord({anna, bea}, {personOf(7, "Admin")})));
        // Compares with a fresh lookup because the rebuild replaced the items; a pointer saved
        // before the reload would be useless here.
        QCOMPARE(tree->currentItem(), ContactsDockFixture::row(tree, 11, kFriendPhone));
        QCOMPARE(f.dock->selectedEndpoint().value("id").toString(), kFriendPhone);

        // A filter that hides everything, then cleared: the groups open as they were.
        auto* filter = f.find<QLineEdit>("ContactsFilter");
        // While nothing matches, Anna's row does not exist, so its open state cannot be read from
        // the tree. It has to be remembered from before the filter was set.
        filter->setText("zzz");
        QCOMPARE(ContactsDockFixture::childTexts(ContactsDockFixture::group(tree, "group:friends")),
                 QStringList{"没有匹配的好友"});
        filter->clear();
        QVERIFY(!ContactsDockFixture::group(tree, "group:administrators")->isExpanded());
        QVERIFY(ContactsDockFixture::row(tree, 11)->isExpanded());
    }

    void friendRequestsTab()
    {
        QJsonArray incoming;
        // Three incoming requests from users 21 to 23. Together with the two sent ones they make
        // five rows, incoming first.
        for (int i = 1; i <= 3; ++i)
            incoming << requestOf(QStringLiteral("1e000000-0000-4000-8000-00000000000%1").arg(i),
                                  personOf(20 + i, QStringLiteral("In%1").arg(i)));
        const QJsonArray outgoing{
            requestOf(QStringLiteral("0e000000-0000-4000-8000-000000000001"), personOf(31, "Out1"), false),
            requestOf(QStringLiteral("0e000000-0000-4000-8000-000000000002"), personOf(32, "Out2"), false)};
        f.setList(contactsRecord({}, {}, {}, incoming, outgoing));
        // Only the second request gets a reply for its decision, the one that is accepted below.
        f.server().handle("POST", interop("contacts/requests/1e000000-0000-4000-8000-000000000002/decision/"),
                          [](const LoopbackRequest&) { return LoopbackReply::json(200, {}); });
        QVERIFY(f.makeDock());
        // The caption counts the requests waiting for an answer, so it says 3 although the list
        // holds 5 rows.
        QCOMPARE(f.tabs()->tabText(2), QStringLiteral("好友申请 (3)"));
        auto* list = f.find<QListWidget>("ContactsFriendRequests");
        QCOMPARE(list->count(), 5);
        QCOMPARE(list->item(0)->text(), QStringLiteral("In1 · 请求添加好友"));
        QCOMPARE(list->item(4)->text(), QStringLiteral("Out2 · 等待对方确认"));

        auto* accept = f.find<QPushButton>("ContactsAcceptRequest");
        auto* reject = f.find<QPushButton>("ContactsRejectRequest");
        f.tabs()->setCurrentIndex(2);
        // Row 3 is the first one after the three incoming requests, and so the first the user
        // sent.
        list->setCurrentRow(3);
        QVERIFY(!accept->isEnabled() && !reject->isEnabled()); // sent by the user
        list->setCurrentRow(1);
        QVERIFY(accept->isEnabled() && reject->isEnabled());

        // Switched while the second request is selected, so the click that follows also shows that
        // the buttons still act on the right request after the list was filled again.
        setUiLanguage(true);
        QCOMPARE(f.tabs()->tabText(2), QStringLiteral("Friend requests (3)"));
        QCOMPARE(list->item(0)->text(), QStringLiteral("In1 · Wants to add you"));
        QCOMPARE(list->currentRow(), 1); // kept through the rebuild

        QTest::mouseClick(accept, Qt::LeftButton);
        const QString decision = interop("contacts/requests/1e000000-0000-4000-8000-000000000002/decision/");
        // The request goes out on its own time, so the count is waited for. The path contains the
        // request's identifier, which proves that row 1 was decided and no other.
        QTRY_COMPARE_WITH_TIMEOUT(f.server().requestCount("POST", decision), 1, kWait);
        QCOMPARE(f.server().requests(decision).first().json().value("accept").toBool(), true);
    }

    // The pending request window pops up once per request while the host window is visible, and
    // again for a new request, listing both.
    void requestNoticeShownOncePerRequest()
    {
        const QJsonObject first = requestOf(kRequestA, personOf(21, "Ina", {}, "M21"));
        const QJsonObject second = requestOf(kRequestB, personOf(22, "Jon", {}, "M22"));
        f.setList(contactsRecord({}, {}, {}, {first}));
        QVERIFY(f.makeDock());
        // The window is found below the host by its name. It exists as soon as the panel is built,
        // because the loaded list already holds a request.
        auto* notice = f.host->findChild<QDialog*>("FriendRequestNotice");
        QVERIFY(notice);
        QVERIFY(notice->isVisible());
        // It must not block the main window: the user can carry on and answer later.
        QVERIFY(!notice->isModal());
        QCOMPARE(notice->size(), QSize(400, 290));
        auto* list = notice->findChild<QListWidget*>("PendingFriendRequestList");
        QCOMPARE(list->count(), 1);
        QCOMPARE(list->item(0)->text(), QStringLiteral("Ina · M21"));
        // The first request is selected from the start, so the accept button can be used without
        // choosing a row.
        QCOMPARE(list->currentRow(), 0);
        QVERIFY(notice->findChild<QPushButton*>("FriendRequestAccept")->isEnabled());

        notice->close();
        // The contacts differ, which forces a rebuild, but the request is the one already shown
        // and dismissed, so the window has to stay closed.
        QVERIFY(f.reload(contactsRecord({personOf(5, "Kim")}, {}, {}, {first})));
        QVERIFY(!notice->isVisible());

        // One new identifier is enough to bring the window back, and it then lists the dismissed
        // request as well.
        QVERIFY(f.reload(contactsRecord({}, {}, {}, {first, second})));
        QVERIFY(notice->isVisible());
        QCOMPARE(list->count(), 2);

        f.server().handle("POST", interop(QStringLiteral("contacts/requests/%1/decision/").arg(kRequestB)),
                          [](const LoopbackRequest&) { return LoopbackReply::json(200, {}); });
        // The second row is chosen because the first is selected by default; a decision that
        // ignored the selection would go to the wrong path.
        list->setCurrentRow(1);
        QTest::mouseClick(notice->findChild<QPushButton*>("FriendRequestReject"), Qt::LeftButton);
        const QString decision = interop(QStringLiteral("contacts/requests/%1/decision/").arg(kRequestB));
        QTRY_COMPARE_WITH_TIMEOUT(f.server().requestCount("POST", decision), 1, kWait);
        QCOMPARE(f.server().requests(decision).first().json().value("accept").toBool(), false);

        // No requests left: the window closes.
        QVERIFY(f.reload(contactsRecord({})));
        QVERIFY(!notice->isVisible());
    }

    void hiddenHostDefersTheNotice()
    {
        f.setList(contactsRecord({}));
        QVERIFY(f.makeDock());
        f.host->hide();
        // The request arrives while the host is hidden. It must not be counted as shown already,
        // or the user would never see the window.
        QVERIFY(f.reload(contactsRecord({}, {}, {}, {requestOf(kRequestA, personOf(21, "Ina"))})));
        auto* notice = f.host->findChild<QDialog*>("FriendRequestNotice");
        // Either outcome is fine here: the window may not have been made yet, or it exists and is
        // hidden.
        QVERIFY(!notice || !notice->isVisible());
        f.host->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.host.get()));
        // Runs the rebuild by hand instead of waiting for the next answer; with the host visible
        // again, it has to catch up on the window that was held back.
        f.dock->rebuildContacts();
        notice = f.host->findChild<QDialog*>("FriendRequestNotice");
        QVERIFY(notice && notice->isVisible());
    }

    // Signing out forgets the activity marks, closes the request window and asks to sign in.
    void signOutResetsThePanel()
    {
        f.setList(contactsRecord({personOf(11, "Anna")}, {}, {}, {requestOf(kRequestA, personOf(21, "Ina"))}));
        QVERIFY(f.makeDock());
        auto* notice = f.host->findChild<QDialog*>("FriendRequestNotice");
        QVERIFY(notice && notice->isVisible());
        f.dock->markConnectionActivity(kConnection);
        // One friend request is waiting as well, yet the count is 1: it covers the marked
        // connections, while the badge signal adds requests and unread messages.
        QCOMPARE(f.dock->attentionCount(), 1);

        f.base.loopback.client->logout();
        // The sign-in button is the visible sign that the panel has handled the sign-out, so the
        // checks below wait for it first.
        QTRY_VERIFY_WITH_TIMEOUT(f.find<QPushButton>("ContactsLogin")->isVisible(), kWait);
        QCOMPARE(f.dock->attentionCount(), 0);
        QVERIFY(!notice->isVisible());
        QCOMPARE(f.notice()->text(), QStringLiteral("登录后连接自己的设备和好友。"));
        QVERIFY(!ContactsDockFixture::row(f.tree(), 11));
        QCOMPARE(f.find<QLabel>("ContactsIdentity")->text(), QStringLiteral("联系人"));
    }

    // The "friends not supported" line goes once the service answers with contacts; other status
    // texts stay.
    void waitingNoticeClearsWhenContactsArrive()
    {
        f.setList({{"administrators", QJsonArray{}}});
        QVERIFY(f.makeDock(ContactsDockFixture::Contacts::Answered));
        QCOMPARE(f.notice()->text(), QStringLiteral("好友功能等待服务接入；本人设备仍可互连。"));
        // The same running panel gets a full answer, so the notice has to be withdrawn and not
        // merely left out at the start.
        QVERIFY(f.reload(contactsRecord({})));
        QCOMPARE(f.notice()->text(), QString());
        // Emitted by hand to put an ordinary status text on the line. The next reload must leave
        // it there, which shows that only the waiting text is cleared.
        Q_EMIT f.contacts->statusChanged(QStringLiteral("好友信息已更新。"));
        QVERIFY(f.reload(contactsRecord({personOf(11, "Anna")})));
        QCOMPARE(f.notice()->text(), QStringLiteral("好友信息已更新。"));
        QVERIFY(f.tabs()->isTabEnabled(1) && f.tabs()->isTabEnabled(2) && f.tabs()->isTabEnabled(3));
    }

    void badgeCountsMarksRequestsAndUnread()
    {
        // One incoming request and four unread messages, so the badge starts at 1 + 4 = 5.
        QJsonObject record = contactsRecord({}, {}, {}, {requestOf(kRequestA, personOf(21, "Ina"))});
        record.insert("unread_message_count", 4);
        f.setList(record);
        QVERIFY(f.makeDock());
        QSignalSpy badge(f.dock, &CloudContactsDock::notificationCountChanged);
        // The counts sent while the panel was built came before the spy existed, so this asks for
        // another signal; last() needs at least one.
        f.dock->updateNotificationBadge();
        QCOMPARE(badge.last().at(0).toLongLong(), 5);
        f.dock->markConnectionActivity(kConnection);
        f.dock->markConnectionActivity(kConnection);
        f.dock->markConnectionActivity(QString());
        // Three calls add only one: the second names the same connection again and the empty
        // identifier is ignored, so 5 becomes 6.
        QCOMPARE(badge.last().at(0).toLongLong(), 6);
        QVERIFY(f.reload(contactsRecord({})));
        // Request and unread messages are gone with the new list, while the connection mark is
        // kept by the panel and survives the reload.
        QCOMPARE(badge.last().at(0).toLongLong(), 1);
    }

    void doubleClickOpensFriendChat()
    {
        f.setList(contactsRecord(
            {personOf(11, "Anna",
                      {endpointOf(kFriendDesk, "orvane-qt", "Loft"), endpointOf(kFriendPhone, "tesmiro", "Pocket")})},
            {personOf(7, "Admin", {endpointOf(kContactsDesk, "orvane-qt", "Desk")})}));
        QVERIFY(f.makeDock());
        // Three separate signals: a chat with a friend by user id, a conversation over a
        // connection, and a plain click on a person.
        QSignalSpy chat(f.dock, &CloudContactsDock::friendConversationRequested);
        QSignalSpy open(f.dock, &CloudContactsDock::openConversation);
        QSignalSpy clicked(f.dock, &CloudContactsDock::personClicked);
        QTreeWidget* tree = f.tree();
        QTreeWidgetItem* anna = ContactsDockFixture::row(tree, 11);
        // A mouse event at a position outside the viewport would miss the row, so it is brought
        // into view before its centre is worked out.
        tree->scrollToItem(anna);
        const QPoint point = tree->visualItemRect(anna).center();
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, point);
        QCOMPARE(clicked.size(), 1);
        QCOMPARE(clicked.first().at(0).toJsonObject().value("id").toInteger(), 11);
        QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, point);
        // A friend with two devices opens at once, without choosing one: the chat goes by the user
        // id and needs no connection.
        QCOMPARE(chat.size(), 1);
        QCOMPARE(chat.first().at(0).toLongLong(), 11);

        // An administrator is no friend: the connect flow runs, which does nothing while the
        // interconnect is offline.
        tree->setCurrentItem(ContactsDockFixture::row(tree, 7));
        f.dock->openSelectedConversation();
        QCOMPARE(chat.size(), 1);
        QCOMPARE(open.size(), 0);

        // A group header has no row data and reports no click.
        const QRect header = tree->visualItemRect(ContactsDockFixture::group(tree, "group:friends"));
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, header.center());
        // Still the single click from the start of the test, so neither the double click nor the
        // header has added one.
        QCOMPARE(clicked.size(), 1);
    }

    void searchAndSendRequest_data()
    {
        QTest::addColumn<QJsonObject>("hit");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("stranger") << QJsonObject{{"id", 31}, {"display_name", "Zed"}, {"is_friend", false}} << true;
        // The search result claims that this is no friend, but user 11 is in the loaded contacts,
        // and that list wins.
        QTest::newRow("listed friend") << QJsonObject{{"id", 11}, {"display_name", "Anna"}, {"is_friend", false}}
                                       << false;
        QTest::newRow("marked friend") << QJsonObject{{"id", 31}, {"display_name", "Zed"}, {"is_friend", true}}
                                       << false;
        // Carries no is_friend field; the button is locked because 42 is the signed-in account
        // itself.
        QTest::newRow("own account") << QJsonObject{{"id", 42}, {"display_name", "Ada"}} << false;
    }

    void searchAndSendRequest()
    {
        QFETCH(QJsonObject, hit);
        QFETCH(bool, enabled);
        f.setList(contactsRecord({personOf(11, "Anna")}));
        f.base.service->searchHits = QJsonArray{hit};
        QVERIFY(f.makeDock());
        f.tabs()->setCurrentIndex(1);
        auto* input = f.find<QLineEdit>("ContactsSearchInput");
        input->setText("zed");
        // The Return key alone has to start the search, without a click on a button.
        QTest::keyClick(input, Qt::Key_Return);
        auto* results = f.find<QListWidget>("ContactsSearchResults");
        QTRY_COMPARE_WITH_TIMEOUT(results->count(), 1, kWait);
        // Both separators stay when member ID and username are absent.
        QCOMPARE(results->item(0)->text(), hit.value("display_name").toString() + QStringLiteral(" ·  · "));
        auto* send = f.find<QPushButton>("ContactsSendRequest");
        QVERIFY(!send->isEnabled()); // nothing selected yet
        results->setCurrentRow(0);
        // The hit decides whether the button opens, not the selection alone. Rows that expect it
        // locked end here, as there is nothing to send.
        QCOMPARE(send->isEnabled(), enabled);
        if (!enabled)
            return;
        QTest::mouseClick(send, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(f.server().requestCount("POST", interop("contacts/requests/")), 1, kWait);
        // The body names the hit's user id, not the text typed into the search field.
        QCOMPARE(f.server().requests(interop("contacts/requests/")).first().json().value("user_id").toInteger(), 31);
    }

    void removeFriendAsksFirst_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("deletes");
        QTest::newRow("no") << int(QMessageBox::No) << 0;
        // NoButton stands for a question closed without an answer, which must count as a refusal
        // because removing a friend ends the link for both sides.
        QTest::newRow("closed") << int(QMessageBox::NoButton) << 0;
        QTest::newRow("yes") << int(QMessageBox::Yes) << 1;
    }

    void removeFriendAsksFirst()
    {
        QFETCH(int, answer);
        QFETCH(int, deletes);
        f.setList(contactsRecord({personOf(11, "Anna")}, {personOf(7, "Admin")}));
        QVERIFY(f.makeDock());
        QStringList asked;
        // Stands in for the message box, which would otherwise wait for a user and hold up the
        // test. It records title and text and gives the row's answer.
        f.dock->setAsker([&](QWidget*, const QString& title, const QString& text) {
            asked << title << text;
            return QMessageBox::StandardButton(answer);
        });
        QTreeWidget* tree = f.tree();

        // No menu for an administrator.
        QTreeWidgetItem* admin = ContactsDockFixture::row(tree, 7);
        // The signal is emitted directly with the row's centre, so the test does not depend on how
        // the platform turns a right click into a menu request.
        Q_EMIT tree->customContextMenuRequested(tree->visualItemRect(admin).center());
        QVERIFY(!f.dock->findChild<QMenu*>("ContactsContextMenu"));

        QTreeWidgetItem* anna = ContactsDockFixture::row(tree, 11);
        Q_EMIT tree->customContextMenuRequested(tree->visualItemRect(anna).center());
        // Opening the menu also makes the clicked row the current one, so that the action applies
        // to the person under the pointer.
        QCOMPARE(tree->currentItem(), anna);
        QMenu* menu = nullptr;
        QTRY_VERIFY((menu = f.dock->findChild<QMenu*>("ContactsContextMenu")) && menu->isVisible());
        QAction* remove = menu->findChild<QAction*>("ContactsRemoveFriend");
        QVERIFY(remove && remove->isEnabled());
        QCOMPARE(remove->text(), QStringLiteral("移除好友"));
        remove->trigger();
        menu->close();
        // The question may come only after the menu has closed and control is back in the event
        // loop, hence the wait. It is asked exactly once, whatever the answer.
        QTRY_COMPARE(asked, (QStringList{"移除好友", "移除好友将停止双方互通，是否继续？"}));
        const QString path = interop("contacts/friends/11/");
        if (deletes)
            QTRY_COMPARE_WITH_TIMEOUT(f.server().requestCount("DELETE", path), deletes, kWait);
        // A short pause so that an unwanted request has time to arrive: without it the rows
        // expecting 0 would pass too early, and the "yes" row would not notice a second delete.
        QTest::qWait(50);
        QCOMPARE(f.server().requestCount("DELETE", path), deletes);
    }

    void copyIdAndRefresh()
    {
        f.setList(contactsRecord({}));
        QVERIFY(f.makeDock());
        // Emptied first, so that a member ID left by another program or test cannot make the
        // comparison pass.
        QGuiApplication::clipboard()->clear();
        QTest::mouseClick(f.find<QToolButton>("ContactsCopyId"), Qt::LeftButton);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("M42"));

        const QString list = interop("contacts/");
        // Building the panel has already fetched the list, so only the increase after the click
        // counts.
        const int before = f.server().requestCount("GET", list);
        QTest::mouseClick(f.find<QToolButton>("ContactsRefresh"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(f.server().requestCount("GET", list) > before, kWait);
    }

    void statusTextsReachTheNoticeLine()
    {
        f.setList(contactsRecord({}));
        QVERIFY(f.makeDock());
        Q_EMIT f.contacts->statusChanged(QStringLiteral("好友信息已更新。"));
        QCOMPARE(f.notice()->text(), QStringLiteral("好友信息已更新。"));
        Q_EMIT f.interconnect().statusChanged(QStringLiteral("互连服务已连接。"));
        // Both controllers write to the same line and the later text replaces the earlier one.
        QCOMPARE(f.notice()->text(), QStringLiteral("互连服务已连接。"));
        setUiLanguage(true);
        // The line is translated again from the text it was given, so a status that arrived before
        // the switch does not stay in the old language.
        QCOMPARE(f.notice()->text(), QStringLiteral("Interconnection service connected."));
    }
};

// As with other Q_OBJECT classes defined in a source file, the moc output has to be included at
// the end.
ORVANE_TEST_MAIN(TestContactsDock)
#include "tst_contactsdock.moc"
