// The workspace window as a whole: its controls by name, the sections each account is offered,
// the video picker, sign-in while the window is open, the view mode and the language switch.
#include "WorkspaceWindowFixture.h"

#include "cloud/account/ui/CloudCommunityWidget.h"
#include "cloud/workspace/CloudDashboardWidget.h"
#include "i18n/UiText.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QSettings>
#include <QStackedWidget>
#include <QTabBar>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

using namespace orvane;
using namespace orvane::testing;

namespace {

// Builds a member that differs from a default WorkspaceAccount only in the two rights the rail
// depends on. Everything else keeps its default, so a row that changes the sections can only have
// done so through these flags.
WorkspaceAccount account(bool canUpload, bool canManageUsers)
{
    WorkspaceAccount result;
    result.canUpload = canUpload;
    result.canManageUsers = canManageUsers;
    return result;
}

} // namespace

// Each test drives one window made by the fixture. QtTest runs init() and cleanup() around every
// data row, so rows share no window or settings by intent and can be run alone. A test signs in
// before opening the window when it wants a member from the start. It opens the window hidden
// unless it needs real visibility or item geometry.
class TestCloudWorkspaceDialog : public WorkspaceWindowFixture {
    Q_OBJECT

    QPushButton* button(const char* key) const
    {
        // Buttons carry the object name "Cloud_" plus their action key, so "upload" finds
        // Cloud_upload. The joined name is a temporary that lives until the end of this full
        // expression, which is why the lookup happens inside it.
        return part<QPushButton>(QByteArray(QByteArray("Cloud_") + key).constData());
    }

    // The stack is reached through the dashboard, its page 0. The tests rely on the fixed order: 0
    // overview, 1 lists, 2 community. If the dashboard were wrapped in another widget, the cast
    // would give null.
    QStackedWidget* pages() const { return qobject_cast<QStackedWidget*>(part("cloudDashboard")->parentWidget()); }

    bool showsLabel(const QString& text) const
    {
        // The text must match in full, and hidden labels count too, since findChildren() ignores
        // visibility. That lets the summary tests run on a window that is never shown.
        for (const QLabel* label : window->findChildren<QLabel*>())
            if (label->text() == text)
                return true;
        return false;
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(prepare()); }
    void init() { QVERIFY(startCase()); }
    void cleanup() { endCaseWithoutStrayBoxes(); }

    void constructionBuildsTheNamedLayout()
    {
        // The window stays hidden, so sizes are those set by construction and not ones a window
        // manager has adjusted.
        QVERIFY(openWindow(Options().hidden()));
        QCOMPARE(window->objectName(), QStringLiteral("LightCloudWorkspace"));
        QCOMPARE(window->windowTitle(), QStringLiteral("Orvane 云工作台"));
        QCOMPARE(window->size(), QSize(1320, 860));
        QCOMPARE(window->minimumSize(), QSize(1050, 680));
        QVERIFY(!window->isVisible());

        auto* rail = part<QListWidget>("cloudNavigation");
        QCOMPARE(rail->width(), 56);
        QCOMPARE(rail->iconSize(), QSize(24, 24));
        QCOMPARE(rail->accessibleName(), QStringLiteral("工作台功能"));
        QVERIFY(button("upload")->property("primary").toBool());
        // The scope box is hidden but still filled. Other tests read its count and current text as
        // a mirror of the rail.
        QVERIFY(part<QComboBox>("cloudScope")->isHidden());
        QVERIFY(part<QProgressBar>("cloudUploadProgress")->isHidden());
        QCOMPARE(part<QLineEdit>("cloudSearch")->maxLength(), 150);
        QCOMPARE(part<QLineEdit>("cloudSearch")->placeholderText(), QStringLiteral("输入名称，按 Enter 搜索"));
        // The keys come from the item data and not from the labels, so this order holds in either
        // language. It is the order of the entries that is fixed here, not just their presence.
        QStringList sortKeys;
        for (int i = 0; i < part<QComboBox>("cloudSort")->count(); ++i)
            sortKeys << part<QComboBox>("cloudSort")->itemData(i).toString();
        QCOMPARE(sortKeys, QStringList({"updated", "newest", "oldest", "popular", "title"}));
        auto* boards = part<QTabBar>("cloudResourceCategories");
        QCOMPARE(boards->count(), 1);
        QCOMPARE(boards->tabText(0), QStringLiteral("全部资源"));
        QCOMPARE(boards->tabData(0).toString(), QString());
        auto* table = part<QTableWidget>("cloudContentTable");
        QCOMPARE(table->columnCount(), 7);
        QCOMPARE(table->columnWidth(0), 300);
        QCOMPARE(table->iconSize(), QSize(48, 32));
        QCOMPARE(part<QListWidget>("cloudAssetGallery")->viewMode(), QListView::IconMode);
        QCOMPARE(part<QPushButton>("cloudMoreActions")->text(), QStringLiteral("更多操作 ▾"));
        auto* presence = part<QTimer>("CloudWorkspacePresenceTimer");
        // The timer already runs although the window was never shown, so it starts with
        // construction. The interval is in milliseconds: 30000 is half a minute.
        QVERIFY(presence && presence->isActive());
        QCOMPARE(presence->interval(), 30000);

        // The eight bar buttons leave the hidden grid in order; the rest keep their grid cells.
        QStringList bar;
        // Layout items without a widget, such as stretches, are skipped, so spacing can change
        // without breaking the list. The names and their order cannot.
        const QLayout* barLayout = part("CloudActionBar")->layout();
        for (int i = 0; i < barLayout->count(); ++i)
            if (QWidget* widget = barLayout->itemAt(i)->widget())
                bar << widget->objectName();
        QCOMPARE(bar, QStringList({"cloudSelectionSummary", "Cloud_open", "Cloud_preview", "Cloud_download",
                                   "Cloud_restore", "Cloud_memberProfile", "Cloud_approve", "Cloud_invite",
                                   "Cloud_group", "cloudMoreActions"}));
        // The cast gives null for any other kind of layout, and the check on the next line stops
        // the test before the grid is used.
        auto* grid = qobject_cast<QGridLayout*>(button("details")->parentWidget()->layout());
        QVERIFY(grid);
        QVERIFY(button("details")->parentWidget()->isHidden());
        // getItemPosition() leaves its outputs alone when the index is -1. A button missing from
        // the grid therefore shows up as a wrong position: the first lookup would keep -1 for row
        // and column, the second would keep (3, 4).
        int row = -1, column = -1, rowSpan = 0, columnSpan = 0;
        grid->getItemPosition(grid->indexOf(button("details")), &row, &column, &rowSpan, &columnSpan);
        // The point is (column, row), both counted from zero. The two cells checked here fit a
        // grid of five columns: 4 * 5 + 3 = 23 for this button and 0 * 5 + 3 = 3 for the next.
        QCOMPARE(QPoint(column, row), QPoint(3, 4)); // button 23
        grid->getItemPosition(grid->indexOf(button("package")), &row, &column, &rowSpan, &columnSpan);
        QCOMPARE(QPoint(column, row), QPoint(3, 0)); // button 3
        QCOMPARE(button("session")->minimumHeight(), 30);
        QVERIFY(button("profileCard") && button("profile") && button("previous") && button("next"));
    }

    void viewSettingChoosesTheEntry_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("shown");
        // An invalid QVariant stands for a setting that was never written. It leads to the small
        // cards, while a stored value the box does not know, as in the last row, leads to the
        // large ones.
        QTest::newRow("none") << QVariant() << "small";
        QTest::newRow("list") << QVariant(QStringLiteral("list")) << "list";
        QTest::newRow("unknown") << QVariant(QStringLiteral("poster")) << "large";
    }

    void viewSettingChoosesTheEntry()
    {
        QFETCH(QVariant, stored);
        QFETCH(QString, shown);
        // Only a valid value is written. Storing the invalid one would create the key and turn the
        // "none" row into a different case.
        if (stored.isValid())
            QSettings().setValue(QStringLiteral("cloud/resourceView"), stored);
        QVERIFY(openWindow(Options().hidden()));
        QCOMPARE(part<QComboBox>("cloudResourceView")->currentData().toString(), shown);
        // Opening the window must not write the setting back. For "none" the key is still absent
        // and reads as invalid; for "unknown" the stored "poster" stays although the box shows
        // "large".
        QCOMPARE(QSettings().value(QStringLiteral("cloud/resourceView")), stored);
    }

    void sectionsFollowTheAccount_data()
    {
        QTest::addColumn<bool>("member");
        QTest::addColumn<bool>("canUpload");
        QTest::addColumn<bool>("canManageUsers");
        QTest::addColumn<QStringList>("sections");
        // Every signed-in account gets these five, directly after the two guest sections. The rows
        // below add what each right brings, and the comparison is ordered, so a new section has to
        // be inserted at its place on the rail.
        const QStringList community{"growth", "ledger", "shop", "orders", "notifications"};
        QTest::newRow("guest") << false << false << false << QStringList{"overview", "public"};
        QTest::newRow("member") << true << false << false
                                << QStringList{"overview", "public"} + community + QStringList{"all", "audit"};
        QTest::newRow("uploader") << true << true << false
                                  << QStringList{"overview", "public"} + community +
                                         QStringList{"all", "mine", "shared", "groups", "trash", "audit"};
        // The two rights are independent: managing users adds team, users and invitations but
        // neither mine nor trash, which come with uploading.
        QTest::newRow("manager") << true << false << true
                                 << QStringList{"overview", "public"} + community +
                                        QStringList{"all", "team", "users", "invitations", "audit"};
    }

    void sectionsFollowTheAccount()
    {
        QFETCH(bool, member);
        QFETCH(bool, canUpload);
        QFETCH(bool, canManageUsers);
        QFETCH(QStringList, sections);
        // A guest is simply a case without a sign-in; for that row the two flags are not used.
        if (member)
            QVERIFY(cloud.signIn(account(canUpload, canManageUsers)));
        QVERIFY(openWindow(Options().hidden()));
        QCOMPARE(railKeys(), sections);
        auto* scope = part<QComboBox>("cloudScope");
        // The scope box has one entry for each rail entry. Only the count is compared here;
        // sectionsChooseTheirPage() compares its text with the page title.
        QCOMPARE(scope->count(), sections.size());
        QCOMPARE(window->currentSection(), QStringLiteral("overview"));
        QCOMPARE(part<QListWidget>("cloudNavigation")->currentRow(), 0);
        QCOMPARE(part<QLabel>("CloudPageTitle")->text(), QStringLiteral("工作概览"));
        // Rail entries show an icon and no text. The name has to be in both the tooltip and the
        // accessible text, or neither mouse users nor screen readers could tell the sections
        // apart.
        const QListWidgetItem* first = part<QListWidget>("cloudNavigation")->item(0);
        QCOMPARE(first->data(Qt::ToolTipRole).toString(), QStringLiteral("工作概览"));
        QCOMPARE(first->data(Qt::AccessibleTextRole).toString(), QStringLiteral("工作概览"));
        QCOMPARE(first->data(Qt::SizeHintRole).toSize(), QSize(48, 38));
        QVERIFY(first->text().isEmpty());
        // One button serves both directions, and its text tells which one applies to the current
        // account.
        QCOMPARE(button("session")->text(), member ? QStringLiteral("退出账号") : QStringLiteral("登录账号"));
    }

    void grantsEntryLastsWhileSelected()
    {
        QVERIFY(cloud.signIn(account(true, false)));
        QVERIFY(openWindow(Options().hidden()));
        // "grants" is in none of the lists of sectionsFollowTheAccount(). Asking for it by name
        // adds it at the end of the rail and selects it.
        window->rebuildNavigation(QStringLiteral("grants"));
        QCOMPARE(railKeys().last(), QStringLiteral("grants"));
        QCOMPARE(window->currentSection(), QStringLiteral("grants"));
        QCOMPARE(part<QLabel>("CloudPageTitle")->text(), QStringLiteral("此内容的分享授权"));
        QCOMPARE(pages()->currentIndex(), 1);

        // Choosing another section rebuilds the rail without the extra entry. The entry exists
        // only while it is the current one, so it cannot be reached again from the rail.
        chooseSection(QStringLiteral("audit"));
        QCOMPARE(window->currentSection(), QStringLiteral("audit"));
        QVERIFY(!railKeys().contains(QStringLiteral("grants")));
    }

    void sectionsChooseTheirPage_data()
    {
        QTest::addColumn<QString>("section");
        QTest::addColumn<int>("page");
        // One section stands for each page of the stack: the overview, a table section and a
        // community section. The number is the index in pages().
        QTest::newRow("overview") << "overview" << 0;
        QTest::newRow("list") << "audit" << 1;
        QTest::newRow("community") << "ledger" << 2;
    }

    void sectionsChooseTheirPage()
    {
        QFETCH(QString, section);
        QFETCH(int, page);
        QVERIFY(cloud.signIn());
        QVERIFY(openWindow(Options().hidden()));
        chooseSection(section);
        QCOMPARE(window->currentSection(), section);
        QCOMPARE(pages()->currentIndex(), page);
        // Title and scope box must both have followed the rail; a box left on the old entry would
        // differ from the title.
        QCOMPARE(part<QLabel>("CloudPageTitle")->text(), part<QComboBox>("cloudScope")->currentText());
        // Paging belongs to the lists.
        QCOMPARE(button("previous")->isVisibleTo(window.get()), page == 1);
        QCOMPARE(button("next")->isVisibleTo(window.get()), page == 1);
    }

    void unofferedSectionFallsBackToTheFirst()
    {
        // Nobody is signed in, so the rail holds only "overview" and "public". The request for
        // "mine" finds no entry, and the first one is selected instead of leaving the rail without
        // a current row.
        QVERIFY(openWindow(Options().hidden()));
        window->rebuildNavigation(QStringLiteral("mine"));
        QCOMPARE(window->currentSection(), QStringLiteral("overview"));
        QCOMPARE(part<QListWidget>("cloudNavigation")->currentRow(), 0);
    }

    void pagingActionsMoveThePage()
    {
        QVERIFY(cloud.signIn());
        QVERIFY(openWindow(Options().hidden()));
        chooseSection(QStringLiteral("audit"));
        // Pages count from 1, so "previous" has nothing to go back to here.
        QCOMPARE(window->pageNumber(), 1);
        QVERIFY(!button("previous")->isEnabled());
        QVERIFY(!button("next")->isEnabled()); // the page announced no next one
        // Each page loads before the next action: a busy window ignores actions.
        window->handleAction(QStringLiteral("next"));
        QVERIFY(waitUntilIdle());
        window->handleAction(QStringLiteral("next"));
        QVERIFY(waitUntilIdle());
        QCOMPARE(window->pageNumber(), 3);
        // Asks for the button states afresh before they are read. On page 3 there is a page to go
        // back to.
        window->updateActions();
        QVERIFY(button("previous")->isEnabled());
        window->handleAction(QStringLiteral("previous"));
        QVERIFY(waitUntilIdle());
        QCOMPARE(window->pageNumber(), 2);
        // A refresh that got through would return to page 1, as it does further down. Staying on 2
        // shows that the busy window dropped the action and did not merely delay its effect on the
        // number.
        window->setBusy(true);
        window->handleAction(QStringLiteral("refresh"));
        QCOMPARE(window->pageNumber(), 2);
        QVERIFY(!button("previous")->isEnabled());
        window->setBusy(false);
        // The same action on an idle window starts the list over: page 2 becomes page 1.
        window->handleAction(QStringLiteral("refresh"));
        QVERIFY(waitUntilIdle());
        QCOMPARE(window->pageNumber(), 1);
        // Choosing a section starts it on its first page.
        window->handleAction(QStringLiteral("next"));
        QVERIFY(waitUntilIdle());
        chooseSection(QStringLiteral("all"));
        QCOMPARE(window->pageNumber(), 1);
    }

    void contextMenuRequestsResolveTheRow()
    {
        QVERIFY(cloud.signIn(account(true, false)));
        // The window is shown because the points below come from the viewport's size and the
        // items' rectangles, which need a finished layout.
        QVERIFY(openWindow());
        chooseSection(QStringLiteral("mine"));
        auto* table = part<QTableWidget>("cloudContentTable");
        auto* gallery = part<QListWidget>("cloudAssetGallery");
        // The rows are filled by hand, two in each view, because the window pairs table row and
        // gallery row by index. Both widgets take ownership of their items; a QListWidgetItem made
        // with the gallery as parent adds itself.
        table->setRowCount(2);
        for (int row = 0; row < 2; ++row)
            table->setItem(row, 0, new QTableWidgetItem(QStringLiteral("row %1").arg(row)));
        new QListWidgetItem(QStringLiteral("card 0"), gallery);
        new QListWidgetItem(QStringLiteral("card 1"), gallery);
        // Clears the current row, so the next check can tell "nothing was resolved" from "row 0
        // was resolved".
        gallery->setCurrentRow(-1);

        // A point beside every card resolves to nothing and changes nothing.
        Q_EMIT gallery->customContextMenuRequested(
            QPoint(gallery->viewport()->width() - 2, gallery->viewport()->height() - 2));
        QCOMPARE(gallery->currentRow(), -1);
        // A card makes its row current, in the table too.
        Q_EMIT gallery->customContextMenuRequested(gallery->visualItemRect(gallery->item(1)).center());
        QCOMPARE(gallery->currentRow(), 1);
        QCOMPARE(table->currentRow(), 1);
        // The other direction: a request on the table's row 0 takes the gallery from row 1 back to
        // row 0.
        Q_EMIT table->customContextMenuRequested(table->visualItemRect(table->item(0, 0)).center());
        QCOMPARE(table->currentRow(), 0);
        QCOMPARE(gallery->currentRow(), 0);
    }

    void dashboardAsksForSections_data()
    {
        QTest::addColumn<QString>("asked");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<QString>("shown");
        // The window opens on "overview", so "overview" in the last column means that the request
        // did not move it. "users" is refused because this member may not manage users; "audit" is
        // refused only while the window is busy.
        QTest::newRow("offered") << "audit" << false << "audit";
        QTest::newRow("not offered") << "users" << false << "overview";
        QTest::newRow("while busy") << "audit" << true << "overview";
    }

    void dashboardAsksForSections()
    {
        QFETCH(QString, asked);
        QFETCH(bool, busy);
        QFETCH(QString, shown);
        QVERIFY(cloud.signIn());
        QVERIFY(openWindow(Options().hidden()));
        window->setBusy(busy);
        // The signal is called like a function, as if the dashboard had been clicked. The result
        // is read at once, without an event loop between, so the window has to answer it directly.
        part<CloudDashboardWidget>("cloudDashboard")->sectionRequested(asked);
        QCOMPARE(window->currentSection(), shown);
    }

    void communityPageReportsAccountChanges_data()
    {
        QTest::addColumn<bool>("member");
        QTest::addColumn<QString>("status");
        QTest::newRow("member") << true << QStringLiteral("已连接云服务 · 积分账本");
        QTest::newRow("signed out") << false << QStringLiteral("已退出账号");
    }

    void communityPageReportsAccountChanges()
    {
        QFETCH(bool, member);
        QFETCH(QString, status);
        QVERIFY(cloud.signIn());
        QVERIFY(openWindow(Options().hidden()));
        chooseSection(QStringLiteral("ledger"));
        // The community page is index 2 of the stack. The cast doubles as a check that this
        // position still holds it.
        auto* community = qobject_cast<CloudCommunityWidget*>(pages()->widget(2));
        QVERIFY(community);
        // Opening the ledger starts requests of its own. They must end first, or their busy state
        // would mix with the one switched by hand below.
        QTRY_VERIFY(!window->isBusy());
        if (!member) {
            // Signing out reaches the window through queued calls. Delivering only those, and only
            // to this window, makes it know about the lost session before the page reports its
            // change.
            cloud.client->logout();
            QCoreApplication::sendPostedEvents(window.get(), QEvent::MetaCall);
        }
        community->contentChanged();
        QCOMPARE(part<QLabel>("cloudStatus")->text(), status);
        // The rail follows the account, not the page that sent the report: the ledger entry stays
        // for the member and is gone after signing out.
        QCOMPARE(railKeys().contains(QStringLiteral("ledger")), member);

        // Its requests make the whole window busy.
        community->busyChanged(true);
        QVERIFY(window->isBusy());
        community->busyChanged(false);
        QVERIFY(!window->isBusy());
    }

    void videoPickOffersResourceSectionsOnly_data()
    {
        QTest::addColumn<bool>("member");
        QTest::addColumn<QStringList>("sections");
        // The member row signs in with both rights, yet growth, trash, groups, users and audit are
        // missing: the picker offers just the sections from which a video can be taken.
        QTest::newRow("guest") << false << QStringList{"public"};
        QTest::newRow("member") << true << QStringList{"public", "all", "mine", "shared", "team"};
    }

    void videoPickOffersResourceSectionsOnly()
    {
        QFETCH(bool, member);
        QFETCH(QStringList, sections);
        if (member)
            QVERIFY(cloud.signIn(account(true, true)));
        QVERIFY(openWindow(Options().hidden().pickingVideos([](const QString&) { return true; })));
        // Communications are offered to the picker as to any other window, but it declines them
        // and its page stays null.
        attachCommunications();
        QVERIFY(!window->communicationsPage());
        QCOMPARE(window->windowTitle(), QStringLiteral("选择云端视频"));
        QCOMPARE(railKeys(), sections);
        // The picker opens on a resource section and not on an overview: "all" for a member,
        // "public" for a guest, who has nothing else.
        QCOMPARE(window->currentSection(), member ? QStringLiteral("all") : QStringLiteral("public"));
        QCOMPARE(button("open")->text(), QStringLiteral("用于视频采集"));
        QVERIFY(button("open")->property("primary").toBool());
    }

    void signInWhileOpenAddsTheMemberSections()
    {
        QVERIFY(openWindow());
        QCOMPARE(railKeys(), QStringList({"overview", "public"}));
        // The sign-in runs on a worker thread, so the window hears of it later through its event
        // loop. Hence the retrying check for "mine" on the next line instead of a plain one.
        QVERIFY(cloud.signInOnWorker(account(true, false)));
        QTRY_VERIFY(railKeys().contains(QStringLiteral("mine")));
        // The rail grew around the current section; the user is not moved elsewhere by signing in.
        QCOMPARE(window->currentSection(), QStringLiteral("overview"));
        const auto* dashboard = part<QScrollArea>("cloudDashboard");
        // The notice of the changed account gives way to the member's dashboard, loaded without
        // the user acting.
        QTRY_VERIFY(cloud.count("GET", QStringLiteral("/api/v1/dashboard/")) >= 1);
        // The title label is looked up anew on each try, because the dashboard may replace its
        // content between tries and an old pointer would dangle. The search starts at the
        // dashboard, so it does not find the window's own label of the same name.
        QTRY_VERIFY(!window->isBusy() && dashboard->findChild<QLabel*>(QStringLiteral("CloudPageTitle")) &&
                    dashboard->findChild<QLabel*>(QStringLiteral("CloudPageTitle"))->text() !=
                        QStringLiteral("账号已更新"));
        QCOMPARE(button("session")->text(), QStringLiteral("退出账号"));

        // A permission change alone resets presence only: the dashboard keeps its page.
        // Sign-in reports two session changes (the old session dropped, the new one applied);
        // both resets have run once the window's queued calls are delivered.
        QCoreApplication::sendPostedEvents(window.get(), QEvent::MetaCall);
        QTest::qWait(400); // the second change's reload, once the first has ended
        QVERIFY(waitUntilIdle());
        auto* dashboardWidget = part<CloudDashboardWidget>("cloudDashboard");
        // Puts a recognisable title on the dashboard. Any reload would replace it, so finding it
        // again at the end proves that none took place.
        showDashboardMessage(dashboardWidget, QStringLiteral("marker"), QStringLiteral("kept"));
        WorkspaceAccount changed = account(true, false);
        // Only the online permissions differ from the account signed in above; the upload right is
        // the same, so the sections have no reason to change.
        changed.onlinePermissions = {{QStringLiteral("scope"), QStringLiteral("team")}};
        cloud.setAccount(changed);
        // Both spies are created after the sign-in has settled, so its two session changes are not
        // counted and the numbers below belong to this fetch alone.
        QSignalSpy permissions(cloud.client.get(), &CloudClient::onlinePermissionsChanged);
        QSignalSpy sessions(cloud.client.get(), &CloudClient::sessionChanged);
        QVERIFY(cloud.fetchAccountOnWorker());
        QTRY_COMPARE(permissions.size(), 1);
        // That nothing happens cannot be waited for by a condition, so the window gets a short
        // fixed time in which a wrong reload would show.
        QTest::qWait(20); // the window's queued reset
        QCOMPARE(sessions.size(), 0);
        QCOMPARE(dashboard->findChild<QLabel*>(QStringLiteral("CloudPageTitle"))->text(), QStringLiteral("marker"));
        QVERIFY(railKeys().contains(QStringLiteral("mine")));
    }

    void accountSummaryNamesTheMember_data()
    {
        QTest::addColumn<QString>("displayName");
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("roleLabel");
        QTest::addColumn<QString>("summary");
        // The window has its own name for "moderator" and uses it in place of the service's label
        // "Moderator".
        QTest::newRow("known role") << "Ada"
                                    << "moderator"
                                    << "Moderator"
                                    << "Ada · 版主";
        // Without a display name the summary falls back to the account name the fixture signs in
        // with, "ada" in lower case.
        QTest::newRow("no display name") << ""
                                         << "member"
                                         << "Member"
                                         << "ada · 会员";
        // "curator" has no name in the window, so the label sent by the service is shown as it is.
        QTest::newRow("service label") << "Ada"
                                       << "curator"
                                       << "Curator"
                                       << "Ada · Curator";
    }

    void accountSummaryNamesTheMember()
    {
        QFETCH(QString, displayName);
        QFETCH(QString, role);
        QFETCH(QString, roleLabel);
        QFETCH(QString, summary);
        WorkspaceAccount member;
        member.displayName = displayName;
        member.forumRole = role;
        member.roleLabel = roleLabel;
        QVERIFY(cloud.signIn(member));
        QVERIFY(openWindow(Options().hidden()));
        // The expected text is passed as the message, since a bare QVERIFY would only report that
        // a condition was false.
        QVERIFY2(showsLabel(summary), qPrintable(summary));
    }

    void guestSummaryAndIdleButtons()
    {
        QVERIFY(openWindow(Options().hidden()));
        QVERIFY(showsLabel(QStringLiteral("访客 · 只能浏览公共资源")));
        QVERIFY(button("refresh")->isEnabled());
        part("cloudUploadProgress")->show(); // an upload's progress ends with the request
        // Busy locks the ways to start another request: refresh, the rail and the search. The
        // status line says why.
        window->setBusy(true);
        QVERIFY(!button("refresh")->isEnabled());
        QVERIFY(!part("cloudNavigation")->isEnabled());
        QVERIFY(!part("cloudSearch")->isEnabled());
        QCOMPARE(part<QLabel>("cloudStatus")->text(), QStringLiteral("正在连接云服务…"));
        window->setBusy(false);
        QVERIFY(part("cloudUploadProgress")->isHidden());
        QVERIFY(button("refresh")->isEnabled());
        // The theme button has to be usable as well once the window is idle again.
        QVERIFY(part("cloudTheme")->isEnabled());
    }

    void viewModeShowsCardsOrTable_data()
    {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("view");
        QTest::addColumn<bool>("cards");
        // Says whether the box that picks the view is on screen, which is separate from the view
        // itself. The "users" row has neither cards nor box although "large" is chosen: that view
        // applies to resources only. Its empty grid size is not compared.
        QTest::addColumn<bool>("viewBox");
        QTest::addColumn<QSize>("grid");
        QTest::newRow("small cards") << "mine"
                                     << "small" << true << true << QSize(244, 224);
        QTest::newRow("large cards") << "mine"
                                     << "large" << true << true << QSize(320, 280);
        QTest::newRow("list in mine") << "mine"
                                      << "list" << false << true << QSize();
        QTest::newRow("users") << "users"
                               << "large" << false << false << QSize();
    }

    void viewModeShowsCardsOrTable()
    {
        QFETCH(QString, section);
        QFETCH(QString, view);
        QFETCH(bool, cards);
        QFETCH(bool, viewBox);
        QFETCH(QSize, grid);
        QVERIFY(cloud.signIn(account(true, true)));
        // The box starts elsewhere, so choosing the view is a change that is remembered.
        QSettings().setValue(QStringLiteral("cloud/resourceView"),
                             view == QLatin1String("list") ? QStringLiteral("large") : QStringLiteral("list"));
        // Shown, because isVisible() below is true only if all ancestors are visible.
        QVERIFY(openWindow());
        chooseSection(section);
        auto* box = part<QComboBox>("cloudResourceView");
        // QComboBox reports a change only when the index really differs. Rows starting from "list"
        // move to a card view, and the "list" row starts from "large", so each row causes one.
        box->setCurrentIndex(box->findData(view));
        QCOMPARE(QSettings().value(QStringLiteral("cloud/resourceView")).toString(), view);
        auto* gallery = part<QListWidget>("cloudAssetGallery");
        auto* table = part<QTableWidget>("cloudContentTable");
        QCOMPARE(gallery->isVisible(), cards);
        QCOMPARE(table->isVisible(), !cards);
        QCOMPARE(box->isVisible(), viewBox);
        if (cards)
            QCOMPARE(gallery->gridSize(), grid);
    }

    void languageSwitchRendersTheTextsAgain()
    {
        QVERIFY(cloud.signIn());
        QVERIFY(openWindow(Options().hidden()));
        chooseSection(QStringLiteral("audit"));
        // Forgets the requests made by opening the window and choosing the section. What is
        // counted at the end was sent after the language changed.
        cloud.server->clearLog();
        setUiLanguage(true);
        QTRY_COMPARE(part<QLabel>("CloudPageTitle")->text(), uiText("操作记录"));
        // uiText() would return the Chinese text itself if no translation existed, and the
        // comparison above would still pass. This line makes sure the title really changed.
        QVERIFY(part<QLabel>("CloudPageTitle")->text() != QStringLiteral("操作记录"));
        QCOMPARE(window->currentSection(), QStringLiteral("audit"));
        // Section keys are not translated, so the row can still be found by key, and the tooltip
        // on it must be in the new language.
        const int audit = railKeys().indexOf(QStringLiteral("audit"));
        QCOMPARE(part<QListWidget>("cloudNavigation")->currentRow(), audit);
        QCOMPARE(part<QListWidget>("cloudNavigation")->item(audit)->data(Qt::ToolTipRole).toString(),
                 uiText("操作记录"));
        QCOMPARE(button("session")->text(), QStringLiteral("Sign out"));
        QCOMPARE(button("refresh")->text(), QStringLiteral("Refresh"));
        QCOMPARE(button("details")->text(), QStringLiteral("View details"));
        QCOMPARE(part<QLineEdit>("cloudSearch")->placeholderText(),
                 QStringLiteral("Type a name, press Enter to search"));
        // Leaves time for a late request. Switching the language is to render the held content
        // again and not to load it again.
        QTest::qWait(20);
        QCOMPARE(cloud.server->requests().size(), 0);
    }
};

// The include below brings in the class's meta-object code. It is needed because the Q_OBJECT
// class lives in a .cpp file, and it must follow the class definition.
ORVANE_TEST_MAIN(TestCloudWorkspaceDialog)
#include "tst_cloudworkspacedialog.moc"
