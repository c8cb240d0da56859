// The members tab of the contacts panel: moderator groups, paging, kept context and the reset on
// another account, against the loopback double.
#include "ContactsDockFixture.h"

#include "cloud/client/CloudClient.h"

#include <QSignalSpy>
#include <QTest>

using namespace orvane;
using namespace orvane::test;
using namespace orvane::testing;

namespace {

// The manager_id key is written even when it is 0, so a moderator without a manager still carries
// it. A memberId left empty gives a record without a usable member number.
QJsonObject moderator(qint64 id, const QString& name, const QString& memberId = {}, qint64 managerId = 0)
{
    QJsonObject record = personOf(id, name, {}, memberId);
    record.insert("role", "moderator");
    record.insert("manager_id", managerId);
    return record;
}

// The manager copy goes in only when it is not empty, so a member can name a manager_id for which
// the page holds no record at all, as member 106 does with 55.
QJsonObject member(qint64 id, const QString& name, qint64 managerId, const QJsonObject& manager = {},
                   const QJsonArray& endpoints = {})
{
    QJsonObject record = personOf(id, name, endpoints);
    record.insert("role", "member");
    record.insert("manager_id", managerId);
    if (!manager.isEmpty())
        record.insert("manager", manager);
    return record;
}

// Moderators 9 and 7 listed after members that embed copies of them; moderator 3 only as a copy.
QJsonArray firstPage()
{
    // Ann and Ben come before Mia's own record, so a tree that kept the first name it met would
    // show "Mia (copy)". Oli (3) exists only inside Cat's record, Dan has no manager, and Eve's
    // manager 55 is described nowhere.
    return {member(101, "Ann", 7, moderator(7, "Mia (copy)")),
            member(102, "Ben", 7, moderator(7, "Mia (copy)"),
                   {endpointOf("d1000000-0000-4000-8000-000000000001", "orvane-qt", "Ben's desk"),
                    endpointOf("d1000000-0000-4000-8000-000000000002", "tesmiro", "Ben's phone")}),
            moderator(9, "Nia", "M9", 3),
            moderator(7, "Mia", "M7"),
            member(103, "Cat", 3, moderator(3, "Oli")),
            member(104, "Dan", 0),
            member(106, "Eve", 55)};
}

// Reads the ids back from the JSON record each child row keeps under Qt::UserRole, in tree order,
// so a test checks grouping and order in one comparison.
QStringList childIds(QTreeWidgetItem* item)
{
    QStringList ids;
    // A null item ends the loop at once and gives an empty list, so a missing group fails the
    // comparison with a non-empty list instead of crashing the test.
    for (int i = 0; item && i < item->childCount(); ++i)
        ids << QString::number(item->child(i)->data(0, Qt::UserRole).toJsonObject().value("id").toInteger());
    return ids;
}

} // namespace

// Each test starts from a newly set up fixture, scripts the member pages and the contact list, and
// only then builds the dock. Opening the members tab is what triggers the first page request, so
// the pages must be in place before that.
class TestContactsDockMembers : public QObject {
    Q_OBJECT
    ContactsDockFixture f;

    QString membersPath() const { return interop("contacts/members/"); }

    void setPages(const QList<LoopbackReply>& pages)
    {
        // The page list belongs to the loopback service and is guarded by its mutex, so it is
        // replaced only while that lock is held.
        QMutexLocker locker(&f.base.service->mutex);
        f.base.service->memberPages = pages;
    }

    // Opens the members tab and waits for the page load it starts.
    bool openMembersTab()
    {
        f.tabs()->setCurrentIndex(3);
        // Both conditions are needed: the loaded flag says that a page has arrived, and the
        // loading flag says that no request is still open.
        return QTest::qWaitFor([&] { return f.contacts->membersLoaded() && !f.contacts->membersLoading(); }, kWait);
    }

private Q_SLOTS:
    void initTestCase() { ContactsLoopback::preparePool(); }
    void init() { QVERIFY(f.setUp()); }
    void cleanup() { f.tearDown(); }

    void membersGroupedUnderModerators()
    {
        // One page with nothing after it and a total of 7, the number of records in firstPage().
        setPages({LoopbackReply::json(200, memberPage(firstPage(), false, {}, 7))});
        // Dan (104) is the only friend, which gives the member rows one positive and one negative
        // case for the friend flag below.
        f.setList(contactsRecord({personOf(104, "Dan")}));
        QVERIFY(f.makeDock());
        QCOMPARE(f.find<QLabel>("ContactsMembersStatus")->text(), QStringLiteral("选择此页查看会员分组。"));
        // Building the dock must not fetch members. Until the tab is opened there is only the hint
        // text and no request.
        QCOMPARE(f.server().requestCount("GET", membersPath()), 0);
        QVERIFY(openMembersTab());
        QCOMPARE(f.server().requestCount("GET", membersPath()), 1);

        QTreeWidget* tree = f.membersTree();
        // The page brings 9, 7 and then the copy of 3, yet the groups read 3, 7, 9. Dan with
        // manager 0 and Eve with the unknown manager 55 stand at top level as plain people.
        QCOMPARE(ContactsDockFixture::groupKeys(tree),
                 (QStringList{"moderator:3", "moderator:7", "moderator:9", "person:104:", "person:106:"}));
        QTreeWidgetItem* mia = ContactsDockFixture::group(tree, "moderator:7");
        QCOMPARE(mia->text(0), QStringLiteral("Mia")); // the own record beats the embedded copies
        QCOMPARE(childIds(mia), (QStringList{"101", "102"}));
        // The embedded copy is enough to give Cat a group. Nia also names 3 as her manager but
        // must not appear here.
        QCOMPARE(childIds(ContactsDockFixture::group(tree, "moderator:3")), QStringList{"103"});
        QTreeWidgetItem* nia = ContactsDockFixture::group(tree, "moderator:9");
        QCOMPARE(nia->childCount(), 0); // a moderator under another moderator is only its header
        QCOMPARE(nia->flags(), Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        QCOMPARE(nia->font(0).weight(), QFont::Bold);
        QCOMPARE(nia->data(0, Qt::ToolTipRole).toString(), QStringLiteral("版主 · ID M9"));
        // Oli's copy carries no member number, so the tool tip ends right after the label.
        QCOMPARE(ContactsDockFixture::group(tree, "moderator:3")->data(0, Qt::ToolTipRole).toString(),
                 QStringLiteral("版主 · ID "));
        QCOMPARE(nia->data(0, Qt::UserRole).toJsonObject().value("member").toBool(), true);

        // Member rows know which members are friends.
        QCOMPARE(ContactsDockFixture::row(tree, 104)->data(0, Qt::UserRole).toJsonObject().value("friend").toBool(),
                 true);
        QCOMPARE(ContactsDockFixture::row(tree, 103)->data(0, Qt::UserRole).toJsonObject().value("friend").toBool(),
                 false);

        // All seven records count, the two moderators included. Oli, known only as a copy, does
        // not.
        QCOMPARE(f.find<QLabel>("ContactsMembersStatus")->text(), QStringLiteral("已显示 7 / 7 位会员"));
        QVERIFY(f.find<QPushButton>("ContactsMembersRefresh")->isEnabled());
        QVERIFY(!f.find<QPushButton>("ContactsMembersMore")->isVisible());

        // Selecting a moderator header selects that moderator, and a click reports it.
        QSignalSpy clicked(f.dock, &CloudContactsDock::personClicked);
        // The click position comes from the item's rectangle in the viewport, so the row has to be
        // scrolled into view first.
        tree->scrollToItem(nia);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(nia).center());
        QCOMPARE(f.dock->selection().value("id").toInteger(), 9);
        QCOMPARE(clicked.size(), 1);

        setUiLanguage(true);
        QCOMPARE(f.find<QLabel>("ContactsMembersStatus")->text(), QStringLiteral("Showing 7 of 7 members"));
        // The header is looked up again rather than read through nia, so the check does not depend
        // on the item outliving the language change.
        QCOMPARE(ContactsDockFixture::group(tree, "moderator:9")->data(0, Qt::ToolTipRole).toString(),
                 QStringLiteral("Moderator · ID M9"));
    }

    void friendIdsCompareAsJsonValues()
    {
        QJsonObject record = contactsRecord({});
        // The friend's id is stored as a double. It must match the integer 42, since both are the
        // same JSON number, but not the string "42".
        record.insert("friends", QJsonArray{QJsonObject{{"id", 42.0}}});
        f.setList(record);
        QVERIFY(f.makeDock());
        QCOMPARE(f.dock->memberRowData(QJsonObject{{"id", 42}}).value("friend").toBool(), true);
        QCOMPARE(f.dock->memberRowData(QJsonObject{{"id", "42"}}).value("friend").toBool(), false);
        // The member flag is set whether or not the person is a friend.
        QCOMPARE(f.dock->memberRowData(QJsonObject{{"id", 43}}).value("member").toBool(), true);
    }

    // Loading more keeps collapsed groups, the selected member and the scroll position; the
    // buttons follow the load state.
    void loadMoreKeepsContext()
    {
        // The second page adds Fay and repeats Cat under a new name. The total is 8, so the
        // repeated record has to replace the first one: 7 + 2 - 1 = 8.
        LoopbackReply second = LoopbackReply::json(
            200, memberPage({member(105, "Fay", 7), member(103, "Cat again", 3, moderator(3, "Oli"))}, false, {}, 8));
        // The reply is held back so that the test can look at the buttons and the status while the
        // load is still running.
        second.stall = true;
        setPages({LoopbackReply::json(200, memberPage(firstPage(), true, "c1", 8)), second});
        f.setList(contactsRecord({}));
        QVERIFY(f.makeDock());
        QVERIFY(openMembersTab());
        QTreeWidget* tree = f.membersTree();
        auto* more = f.find<QPushButton>("ContactsMembersMore");
        auto* refresh = f.find<QPushButton>("ContactsMembersRefresh");
        QVERIFY(more->isVisible() && more->isEnabled());
        // The collapsed group and the selected row are the context that has to survive the second
        // page.
        ContactsDockFixture::group(tree, "moderator:3")->setExpanded(false);
        tree->setCurrentItem(ContactsDockFixture::row(tree, 102));

        QTest::mouseClick(more, Qt::LeftButton);
        // Once the second request has reached the server its reply is stalled, so the loading
        // state checked next cannot end by itself.
        QTRY_COMPARE_WITH_TIMEOUT(f.server().requestCount("GET", membersPath()), 2, kWait);
        QVERIFY(f.contacts->membersLoading());
        QVERIFY(!more->isEnabled());
        QVERIFY(!refresh->isEnabled());
        QCOMPARE(f.find<QLabel>("ContactsMembersStatus")->text(), QStringLiteral("正在加载会员……"));
        f.server().releaseStalls();
        QTRY_VERIFY_WITH_TIMEOUT(!f.contacts->membersLoading(), kWait);

        QCOMPARE(f.contacts->membersStatus(), QStringLiteral("已显示 8 / 8 位会员"));
        QCOMPARE(childIds(ContactsDockFixture::group(tree, "moderator:7")), (QStringList{"101", "102", "105"}));
        QVERIFY(!ContactsDockFixture::group(tree, "moderator:3")->isExpanded());
        // Only the first line of the row text is compared, because the name stands there.
        QCOMPARE(ContactsDockFixture::group(tree, "moderator:3")->child(0)->text(0).section('\n', 0, 0),
                 QStringLiteral("Cat again"));
        QCOMPARE(tree->currentItem(), ContactsDockFixture::row(tree, 102)); // the row, not one of its devices
        QCOMPARE(f.dock->selection().value("id").toInteger(), 102);
        QVERIFY(!more->isVisible());
        QVERIFY(refresh->isEnabled());
    }

    void anotherAccountResetsTheView()
    {
        setPages({LoopbackReply::json(200, memberPage(firstPage(), false, {}, 7))});
        f.setList(contactsRecord({}));
        QVERIFY(f.makeDock());
        QVERIFY(openMembersTab());
        QTreeWidget* tree = f.membersTree();
        ContactsDockFixture::group(tree, "moderator:3")->setExpanded(false);
        tree->setCurrentItem(ContactsDockFixture::row(tree, 101));

        // Signs the same client in again with other tokens and the id 43, while the dock stays
        // open with its collapsed group and selection.
        QVERIFY(signIn(*f.base.loopback.client, f.server(), "access-2", "refresh-2", 43));
        // The switch has to drop the loaded members without any action in the dock. The contacts
        // load again by themselves, the members do not.
        QTRY_VERIFY_WITH_TIMEOUT(!f.contacts->membersLoaded(), kWait);
        QTRY_VERIFY_WITH_TIMEOUT(f.contacts->contactsLoaded(), kWait);
        QCOMPARE(tree->topLevelItemCount(), 0);
        QTest::mouseClick(f.find<QPushButton>("ContactsMembersRefresh"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(f.contacts->membersLoaded() && !f.contacts->membersLoading(), kWait);
        QCOMPARE(tree->topLevelItemCount(), 5);
        // Moderator 3 was collapsed under the first account. The same page is served again, so an
        // expanded group shows that the old view state was forgotten.
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            QVERIFY(tree->topLevelItem(i)->isExpanded());
        // Member 101 is back in the tree, yet the earlier selection must not return with the row.
        QVERIFY(!tree->currentItem());
        QVERIFY(f.dock->selection().isEmpty());
    }
};

ORVANE_TEST_MAIN(TestContactsDockMembers)
#include "tst_contactsdockmembers.moc"
