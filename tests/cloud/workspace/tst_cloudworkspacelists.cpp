// The workspace window's lists: request paths, board tabs, columns, paging, the language
// re-render, the action state per record, the action menu and pinning.
#include "WorkspaceWindowFixture.h"

#include "cloud/workspace/CloudWorkspaceTheme.h"
#include "i18n/UiLanguage.h"
#include "support/MessageBoxAnswers.h"

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QScrollBar>
#include <QTabBar>
#include <QTimer>

using namespace orvane;
using namespace orvane::testing;

namespace {

// The numbering is one-based: the asset in row 0 is "Work 1" and the one in row 30 is "Work 31",
// which the language test relies on. The ids come from the same index, so a case that adds records
// of its own takes other numbers, such as workspaceUuid(5) beside assets(2), to keep them
// distinct.
QJsonArray assets(int count, const QString& prefix = QStringLiteral("Work"))
{
    QJsonArray list;
    for (int i = 1; i <= count; ++i)
        list.append(workspaceAsset(workspaceUuid(i), QStringLiteral("%1 %2").arg(prefix).arg(i)));
    return list;
}

// Member ids are plain numbers, unlike the UUIDs of assets. No other field is set, so what the
// window shows for such a row beyond the user name are its defaults.
QJsonArray members(int count)
{
    QJsonArray list;
    for (int i = 1; i <= count; ++i)
        list.append(QJsonObject{{"id", i}, {"username", QStringLiteral("user%1").arg(i)}});
    return list;
}

// The entries of the next action menu: texts, "|" for a separator. The entry reading `choose` is
// chosen with the keyboard; without one the menu closes unanswered.
QStringList menuEntries(const std::function<void()>& open, const QString& choose = {})
{
    // The list is returned right after open(), so open() has to run an event loop until the menu
    // has closed. The timers below fire inside that loop and fill the list by reference.
    QStringList entries;
    // Queued before open() is called, because open() blocks while the menu is up and nothing after
    // it would run in time to answer the menu.
    QTimer::singleShot(0, [&entries, choose] {
        QTimer* poll = new QTimer;
        QObject::connect(poll, &QTimer::timeout, [poll, &entries, choose] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            // The popup may not be up yet when the timer fires. The poll then keeps running and
            // looks again 5 ms later.
            if (!menu)
                return;
            // The timer is inside its own timeout signal here, so it is released through the event
            // loop and not deleted on the spot.
            poll->deleteLater();
            QAction* chosen = nullptr;
            for (QAction* entry : menu->actions()) {
                entries << (entry->isSeparator() ? QStringLiteral("|") : entry->text());
                // A separator has no text and `choose` is empty by default, so without the
                // separator check a call that chooses nothing could match a separator.
                if (!entry->isSeparator() && entry->text() == choose)
                    chosen = entry;
            }
            // Reached for an empty `choose` and also for a text that the menu does not offer.
            // Closing the menu ends the blocking open(), and the caller still gets the entries
            // that were there.
            if (!chosen) {
                menu->close();
                return;
            }
            // Return triggers the highlighted entry, so the entry has to be made active before the
            // key is sent. This takes the same path as a user at the keyboard.
            menu->setActiveAction(chosen);
            QTest::keyClick(menu, Qt::Key_Return);
        });
        poll->start(5);
    });
    open();
    return entries;
}

} // namespace

// A case fills `store` with what the loopback service will answer, opens the window and a section,
// and then checks both ends: the widgets, found by object name through part() and action(), and
// the requests logged by cloud.server. Data has to be in the store before the open or refresh that
// should show it. clearLog() marks the point from which requests count, since opening a section
// already sends some. Waiting goes through isBusy(), because replies arrive through the event
// loop.
class TestCloudWorkspaceLists : public WorkspaceWindowFixture {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(prepare()); }

    // Qt Test runs init() and cleanup() around each data row too, not just around each test
    // function. The rows of requestPaths(), columns() and the like therefore all start from their
    // own startCase() and serveLists(). When a check fails here, the test function is not run.
    void init()
    {
        QVERIFY(startCase(false));
        serveLists();
    }

    void cleanup() { endCase(); }

    // The rows pin the differences between the sections: "mine" sends a scope and "trash" sends
    // trash=1 instead, both with a sort key, while the member and audit lists have paths of their
    // own and send no sort. An empty search is still sent as "q=".
    void requestPaths_data()
    {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("search");
        QTest::addColumn<int>("sortIndex");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("query");

        // The search text holds a space and an ampersand. They must arrive as %20 and %26; an
        // unescaped "&c" would end the q value at "a b" and start another parameter.
        QTest::newRow("mine, searched and sorted by update") << "mine"
                                                             << "a b&c" << 0 << "/api/v1/assets/"
                                                             << "scope=mine&page=1&q=a%20b%26c&sort=updated";
        // Sort index 4 stands for "title" and index 0 in the row above for "updated", so the order
        // of the entries in the sort box is part of what is checked.
        QTest::newRow("trash") << "trash"
                               << "" << 4 << "/api/v1/assets/"
                               << "trash=1&page=1&q=&sort=title";
        QTest::newRow("members") << "users"
                                 << "" << 0 << "/api/v1/team/"
                                 << "page=1&q=";
        QTest::newRow("audit") << "audit"
                               << "x" << 0 << "/api/v1/audit/"
                               << "page=1&q=x";
    }

    void requestPaths()
    {
        QFETCH(QString, section);
        QFETCH(QString, search);
        QFETCH(int, sortIndex);
        QFETCH(QString, path);
        QFETCH(QString, query);
        QVERIFY(signInAs(QStringLiteral("uma")));
        QVERIFY(openWindow(Options().opening()));
        QVERIFY(openSection(section));
        auto* sort = part<QComboBox>(QStringLiteral("cloudSort"));
        {
            // Blocking the box's signals keeps the change of sorting from starting anything by
            // itself. The Return key below is then the one trigger, and the request it sends must
            // pick up the new sorting.
            const QSignalBlocker blocker(sort);
            sort->setCurrentIndex(sortIndex);
        }
        auto* box = part<QLineEdit>(QStringLiteral("cloudSearch"));
        box->setText(search);
        // Opening the window and the section has already sent requests, so the log is emptied just
        // before the search.
        cloud.server->clearLog();
        QTest::keyClick(box, Qt::Key_Return);
        QTRY_VERIFY(!window->isBusy());
        // The whole list is compared, not just its last entry, so a search that sent its request
        // twice would fail here as well.
        QCOMPARE(queries(path), QStringList{query});
        // The account is checked before the list.
        QCOMPARE(cloud.server->requestedPaths().first(), QStringLiteral("/api/v1/auth/me/"));
    }

    // Six members at two per page fill exactly three pages, so the second "next" lands on the last
    // one. The status line shows the total of 6 from the reply, not the two rows of the page.
    void membersPageThree()
    {
        QVERIFY(signInAs(QStringLiteral("m")));
        store->lists.insert(QStringLiteral("users"), members(6));
        QVERIFY(openWindow(Options().opening()));
        QVERIFY(openSection(QStringLiteral("users")));
        QVERIFY(clickAndWait(QStringLiteral("next")));
        QVERIFY(clickAndWait(QStringLiteral("next")));
        QCOMPARE(queries(QStringLiteral("/api/v1/team/")).last(), QStringLiteral("page=3&q="));
        QCOMPARE(status(), QStringLiteral("第 3 页 · 共 6 项 · 用户管理"));
    }

    // The store holds one project and one video. While picking, the asset request ends in
    // kind=video and one row is left, whose "open" button is relabelled for the pick.
    void videoPickAsksForVideos()
    {
        QVERIFY(signInAs(QStringLiteral("u")));
        QJsonArray list = assets(1);
        list.append(workspaceAsset(workspaceUuid(9), QStringLiteral("Clip"), QStringLiteral("video"),
                                   QJsonObject{{"download", true}}));
        store->lists.insert(QStringLiteral("mine"), list);
        QVERIFY(openWindow(Options().opening().pickingVideos([](const QString&) { return true; }, QDir::tempPath())));
        QVERIFY(openSection(QStringLiteral("mine")));
        QVERIFY(queries(QStringLiteral("/api/v1/assets/")).last().endsWith(QLatin1String("&kind=video")));
        auto* table = part<QTableWidget>(QStringLiteral("cloudContentTable"));
        QCOMPARE(table->rowCount(), 1);
        selectRow(0);
        QVERIFY(action(QStringLiteral("open"))->isEnabled());
        QCOMPARE(action(QStringLiteral("open"))->text(), QStringLiteral("用于视频采集"));
        QVERIFY(!action(QStringLiteral("open"))->isHidden());
        // The clip carries the download right, so the button is missing because of the picking
        // mode and not because of the record. isVisibleTo() also takes hidden parents into
        // account.
        QVERIFY(!action(QStringLiteral("download"))->isVisibleTo(window.get()));
        QVERIFY(part<QPushButton>(QStringLiteral("cloudMoreActions"))->isHidden());
    }

    void boardTabs()
    {
        QVERIFY(signInAs(QStringLiteral("u")));
        const QString a = workspaceUuid(101);
        const QString b = workspaceUuid(102);
        store->boards = QJsonArray{
            QJsonObject{{"id", a},
                        {"name", QStringLiteral(" Stage ")},
                        {"permissions", QJsonObject{{"view", true}, {"upload", true}}},
                        {"can_moderate", true}},
            QJsonObject{{"id", a}, {"name", QStringLiteral("Duplicate")}},
            QJsonObject{{"id", QStringLiteral("7")}, {"name", QStringLiteral("Numeric")}},
            QJsonObject{{"id", b}, {"name", QStringLiteral("  ")}},
            QJsonObject{{"id", workspaceUuid(103)}, {"name", QStringLiteral("Closed")}, {"is_active", false}}};
        // Two assets without the board and one with it. Filtered by board this gives one row,
        // unfiltered it gives a first page of two rows, so the row count tells the two states
        // apart.
        QJsonArray list = assets(2);
        QJsonObject onBoard = workspaceAsset(workspaceUuid(5), QStringLiteral("Board work"));
        onBoard.insert(QStringLiteral("category"), a);
        list.append(onBoard);
        store->lists.insert(QStringLiteral("mine"), list);
        QVERIFY(openWindow(Options().opening()));
        QVERIFY(openSection(QStringLiteral("mine")));
        auto* tabs = part<QTabBar>(QStringLiteral("cloudResourceCategories"));
        // Five board records give two board tabs behind the fixed first one: the second record
        // repeats an id, the third has the id "7", which is not a UUID, and the fourth has a blank
        // name. The closed board keeps its tab.
        QCOMPARE(tabs->count(), 3);
        QCOMPARE(tabs->tabText(0), QStringLiteral("全部资源"));
        QCOMPARE(tabs->tabText(1), QStringLiteral("Stage"));
        // The tool tip joins the rights with " / " and appends the moderator note after " · ". The
        // name in the tab has lost its surrounding spaces.
        QCOMPARE(tabs->tabToolTip(1), QStringLiteral("查看 / 上传 · 负责版块"));
        QCOMPARE(tabs->tabText(2), QStringLiteral("Closed"));
        // This board comes without any rights, so the part before the separator is empty and the
        // text starts with " · ".
        QCOMPARE(tabs->tabToolTip(2), QStringLiteral(" · 已关闭"));
        QCOMPARE(tabs->toolTip(), QStringLiteral("版块及权限由云服务提供。"));

        // Choosing a board filters by it.
        cloud.server->clearLog();
        // The signals are not blocked here: the change of tab itself has to start the reload.
        tabs->setCurrentIndex(1);
        QTRY_VERIFY(!window->isBusy());
        QVERIFY(queries(QStringLiteral("/api/v1/assets/")).last().endsWith(QStringLiteral("&category=") + a));
        QCOMPARE(part<QTableWidget>(QStringLiteral("cloudContentTable"))->rowCount(), 1);

        // A board the service no longer offers: no category, back to all resources.
        store->boards = QJsonArray{};
        // The board's tab is still selected when its board disappears. The refresh has to drop
        // that selection before its last asset request, otherwise the list would stay filtered by
        // a board that has no tab any more.
        cloud.server->clearLog();
        QVERIFY(clickAndWait(QStringLiteral("refresh")));
        QVERIFY(!queries(QStringLiteral("/api/v1/assets/")).last().contains(QLatin1String("category")));
        QCOMPARE(tabs->count(), 1);
        QCOMPARE(tabs->currentIndex(), 0);
        QCOMPARE(tabs->toolTip(), QStringLiteral("版块暂不可用。"));
        // A second refresh makes sure that the dropped board was really forgotten and does not
        // come back with the next request.
        cloud.server->clearLog();
        QVERIFY(clickAndWait(QStringLiteral("refresh")));
        QVERIFY(!queries(QStringLiteral("/api/v1/assets/")).last().contains(QLatin1String("category")));

        // A failed board request leaves only the first tab.
        store->boardsStatus = 500;
        QVERIFY(clickAndWait(QStringLiteral("refresh")));
        QCOMPARE(tabs->count(), 1);
        QCOMPARE(tabs->toolTip(), QStringLiteral("版块暂不可用。"));
        // The failed board request does not take the asset list down with it: the first two of the
        // three assets are still shown.
        QCOMPARE(part<QTableWidget>(QStringLiteral("cloudContentTable"))->rowCount(), 2);
    }

    // Headers and cells are written as one string joined with "|", so an empty cell shows as two
    // bars in a row or as a bar at the end. "cy / |||未指定|否||" reads as seven cells: the account,
    // two empty ones, the two defaults and two more empty ones.
    void columns_data()
    {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QJsonObject>("record");
        QTest::addColumn<QString>("headers");
        QTest::addColumn<QString>("cells");

        // Three rights go in and four come out: sharing is listed although the record passes no
        // key for it.
        QTest::newRow("asset with every right")
            << "mine"
            << workspaceAsset(workspaceUuid(1), QStringLiteral("Stage"), QStringLiteral("project"),
                              QJsonObject{{"download", true}, {"edit", true}, {"delete", true}})
            << "名称|类型|所有者|处理状态|公开浏览|版本 / 大小|您的操作权限"
            << "Stage|工程|Ann|可播放|是|1 / 2.0 KB|下载 编辑 分享 删除";
        // Without any right the last column says that the asset can just be previewed, so the cell
        // is not left empty.
        QTest::newRow("asset with no right") << "mine" << workspaceAsset(workspaceUuid(1), QStringLiteral("Stage"))
                                             << "名称|类型|所有者|处理状态|公开浏览|版本 / 大小|您的操作权限"
                                             << "Stage|工程|Ann|可播放|是|1 / 2.0 KB|仅预览";
        // Fields missing from the record must not break the row. Most cells stay empty, while the
        // responsible person and the mail check show a default text. The separator after the
        // account stays even without a nickname.
        QTest::newRow("member with defaults") << "users" << QJsonObject{{"id", 3}, {"username", QStringLiteral("cy")}}
                                              << "账号 / 昵称|身份|邮箱|所属负责人|邮箱验证|审核|在线 / 软件状态"
                                              << "cy / |||未指定|否||";
        // The record says nothing about its state, and a missing state reads as disabled. The
        // limits and the expiry stay empty.
        QTest::newRow("invitation") << "invitations" << QJsonObject{{"id", 1}, {"prefix", QStringLiteral("AB")}}
                                    << "邀请码前缀|状态|已使用|人数上限|到期时间"
                                    << "AB|已停用|||";
        // Without a field that grants editing, the group counts as one the user has joined.
        QTest::newRow("group") << "groups" << QJsonObject{{"id", 1}, {"name", QStringLiteral("Crew")}}
                               << "分享组|编辑权限|成员账号"
                               << "Crew|我加入的|";
        QTest::newRow("audit") << "audit" << QJsonObject{{"id", 1}, {"action", QStringLiteral("upload")}}
                               << "操作|操作者|目标|时间"
                               << "upload|||";
    }

    void columns()
    {
        QFETCH(QString, section);
        QFETCH(QJsonObject, record);
        QFETCH(QString, headers);
        QFETCH(QString, cells);
        QVERIFY(signInAs(QStringLiteral("um")));
        store->lists.insert(section, QJsonArray{record});
        QVERIFY(openWindow(Options().opening()));
        QVERIFY(openSection(section));
        auto* table = part<QTableWidget>(QStringLiteral("cloudContentTable"));
        QCOMPARE(table->rowCount(), 1);
        QStringList shownHeaders;
        QStringList shownCells;
        for (int column = 0; column < table->columnCount(); ++column) {
            // Hidden columns are left out, so the expected strings describe what the user sees and
            // not how many columns the table holds.
            if (table->isColumnHidden(column))
                continue;
            shownHeaders << table->horizontalHeaderItem(column)->text();
            shownCells << table->item(0, column)->text();
        }
        QCOMPARE(shownHeaders.join(QLatin1Char('|')), headers);
        QCOMPARE(shownCells.join(QLatin1Char('|')), cells);
        QVERIFY(!(table->item(0, 0)->flags() & Qt::ItemIsEditable));
        // The gallery is filled beside the table for assets. For the other sections here it has to
        // stay empty, or it would show cards for members or invitations.
        const int cards = part<QListWidget>(QStringLiteral("cloudAssetGallery"))->count();
        QCOMPARE(cards, section == QLatin1String("mine") ? 1 : 0);
    }

    // Five assets at two per page give pages of 2, 2 and 1. "next" is enabled on pages 1 and 2 and
    // disabled on page 3, "previous" is disabled on page 1, and the total in the status line stays
    // 5 throughout.
    void paging()
    {
        QVERIFY(signInAs(QStringLiteral("u")));
        store->lists.insert(QStringLiteral("mine"), assets(5));
        QVERIFY(openWindow(Options().opening()));
        QVERIFY(openSection(QStringLiteral("mine")));
        QPushButton* previous = action(QStringLiteral("previous"));
        QPushButton* next = action(QStringLiteral("next"));
        QVERIFY(next->isEnabled());
        QVERIFY(!previous->isEnabled());
        QCOMPARE(status(), QStringLiteral("第 1 页 · 共 5 项 · 我的内容"));
        QVERIFY(clickAndWait(QStringLiteral("next")));
        QVERIFY(next->isEnabled());
        QVERIFY(previous->isEnabled());
        QVERIFY(clickAndWait(QStringLiteral("next")));
        QVERIFY(!next->isEnabled());
        QCOMPARE(status(), QStringLiteral("第 3 页 · 共 5 项 · 我的内容"));
        QCOMPARE(part<QTableWidget>(QStringLiteral("cloudContentTable"))->rowCount(), 1);
        QVERIFY(clickAndWait(QStringLiteral("previous")));
        // Going back from page 3 asks for page 2 by its number, with the same scope, search and
        // sorting as before.
        QCOMPARE(queries(QStringLiteral("/api/v1/assets/")).last(),
                 QStringLiteral("scope=mine&page=2&q=&sort=updated"));
        // The service's next link is never followed.
        for (const QString& path : cloud.server->requestedPaths())
            QVERIFY2(!path.startsWith(QLatin1String("/never-follow/")), qPrintable(path));
    }

    // Each row is a way for a reply to say that there is no further page. In the first two rows
    // the total is 5 with two rows shown, yet "next" has to be disabled: the button follows the
    // reply's next value, not a calculation from the total.
    void endOfPaging_data()
    {
        QTest::addColumn<int>("style");
        QTest::addColumn<bool>("omitCount");
        QTest::addColumn<bool>("bareArray");
        QTest::addColumn<QString>("status");

        QTest::newRow("next null") << int(WorkspaceListStore::Next::Null) << false << false
                                   << "第 1 页 · 共 5 项 · 我的内容";
        QTest::newRow("next empty") << int(WorkspaceListStore::Next::Empty) << false << false
                                    << "第 1 页 · 共 5 项 · 我的内容";
        // Without a count the status line falls back to the number of rows received, 2 here,
        // although the store holds 5.
        QTest::newRow("next missing, count missing")
            << int(WorkspaceListStore::Next::Missing) << true << false << "第 1 页 · 共 2 项 · 我的内容";
        // The link style is set, but a bare array has no place for a link or a count. The page is
        // therefore the last one and its total is its own length.
        QTest::newRow("bare array") << int(WorkspaceListStore::Next::Link) << false << true
                                    << "第 1 页 · 共 2 项 · 我的内容";
    }

    void endOfPaging()
    {
        QFETCH(int, style);
        QFETCH(bool, omitCount);
        QFETCH(bool, bareArray);
        QFETCH(QString, status);
        QVERIFY(signInAs(QStringLiteral("u")));
        store->lists.insert(QStringLiteral("mine"), assets(5));
        // The enum travels through the data table as an int and is turned back here.
        store->next = WorkspaceListStore::Next(style);
        store->omitCount = omitCount;
        store->bareArray = bareArray;
        QVERIFY(openWindow(Options().opening()));
        QVERIFY(openSection(QStringLiteral("mine")));
        QCOMPARE(part<QTableWidget>(QStringLiteral("cloudContentTable"))->rowCount(), 2);
        QVERIFY(!action(QStringLiteral("next"))->isEnabled());
        // The fetched column `status` hides the fixture's method of the same name, so the method
        // has to be called through `this`.
        QCOMPARE(this->status(), status);
    }

    // Nothing is stored for "mine", so the reply has no items. The section still counts as loaded:
    // page 1, a total of 0, and both views empty.
    void emptyPage()
    {
        QVERIFY(signInAs(QStringLiteral("u")));
        QVERIFY(openWindow(Options().opening()));
        QVERIFY(openSection(QStringLiteral("mine")));
        QCOMPARE(part<QTableWidget>(QStringLiteral("cloudContentTable"))->rowCount(), 0);
        QCOMPARE(part<QListWidget>(QStringLiteral("cloudAssetGallery"))->count(), 0);
        QCOMPARE(status(), QStringLiteral("第 1 页 · 共 0 项 · 我的内容"));
    }

    void searchWhileBusyIsIgnored()
    {
        QVERIFY(signInAs(QStringLiteral("u")));
        store->lists.insert(QStringLiteral("mine"), assets(3));
        QVERIFY(openWindow(Options().opening()));
        QVERIFY(openSection(QStringLiteral("mine")));
        // A refresh checks the account first, so holding back that one reply keeps the window busy
        // for as long as the case needs. The lambda is called at once and just builds the reply
        // with its stall flag set.
        cloud.server->route("GET", QStringLiteral("/api/v1/auth/me/"), [] {
            LoopbackReply held = LoopbackReply::json(
                200, QJsonObject{{"id", 42}, {"username", QStringLiteral("ada")}, {"can_upload", true}});
            held.stall = true;
            return held;
        }());
        cloud.server->clearLog();
        QTest::mouseClick(action(QStringLiteral("refresh")), Qt::LeftButton);
        QTRY_COMPARE(cloud.server->heldRequests().size(), 1);
        QVERIFY(window->isBusy());
        auto* box = part<QLineEdit>(QStringLiteral("cloudSearch"));
        QVERIFY(!box->isEnabled());
        box->setText(QStringLiteral("other"));
        QTest::keyClick(box, Qt::Key_Return);
        // Called directly because disabled widgets stop just the user's input. The window itself
        // also has to turn down a second refresh while one is running.
        window->refreshList();
        QTest::mouseClick(action(QStringLiteral("next")), Qt::LeftButton);
        // One account check and nothing else: the search, the second refresh and the click on
        // "next" sent no request.
        QCOMPARE(cloud.server->requestedPaths(), QStringList{QStringLiteral("/api/v1/auth/me/")});
        cloud.server->releaseStalls();
        QTRY_VERIFY(!window->isBusy());
        // The attempts were dropped and not queued. Otherwise the click on "next" would have moved
        // the window to page 2 once the held reply arrived.
        QCOMPARE(window->pageNumber(), 1);
    }

    void failedListKeepsNothingSelected()
    {
        QVERIFY(signInAs(QStringLiteral("u")));
        store->lists.insert(QStringLiteral("mine"), assets(3));
        QVERIFY(openWindow(Options().opening()));
        QVERIFY(openSection(QStringLiteral("mine")));
        selectRow(0);
        store->listStatus = 500;
        // Has to exist before the refresh, so that it is in place when the error box opens.
        MessageBoxAnswers answers;
        QVERIFY(clickAndWait(QStringLiteral("refresh")));
        QTRY_COMPARE(answers.seen.size(), 1);
        QCOMPARE(answers.titles(), QStringList{QStringLiteral("Orvane 云服务")});
        QCOMPARE(part<QTableWidget>(QStringLiteral("cloudContentTable"))->rowCount(), 0);
        // The selected row went away with the other rows, so the actions that need a record are
        // disabled again.
        QVERIFY(!action(QStringLiteral("details"))->isEnabled());
        // The previous reply's cards stay until a reply succeeds.
        QCOMPARE(part<QListWidget>(QStringLiteral("cloudAssetGallery"))->count(), 2);
    }

    void lostSessionEmptiesTheList()
    {
        QVERIFY(signInAs(QStringLiteral("u")));
        store->lists.insert(QStringLiteral("mine"), assets(2));
        QVERIFY(openWindow(Options().opening()));
        QVERIFY(openSection(QStringLiteral("mine")));
        store->listStatus = 401;
        // The list answers 401, and the attempt to renew the session is refused too. With both
        // closed the client has to give the session up, which is the state this case is about.
        cloud.server->route("POST", QStringLiteral("/api/v1/auth/refresh/"),
                            LoopbackReply::json(401, QJsonObject{{"detail", QStringLiteral("expired")}}));
        MessageBoxAnswers answers;
        QVERIFY(clickAndWait(QStringLiteral("refresh")));
        QTRY_VERIFY(!cloud.client->isSignedIn());
        QTRY_VERIFY(!window->isBusy());
        QCOMPARE(part<QTableWidget>(QStringLiteral("cloudContentTable"))->rowCount(), 0);
        QVERIFY(!action(QStringLiteral("details"))->isEnabled());
        QCOMPARE(action(QStringLiteral("session"))->text(), QStringLiteral("登录账号"));
    }

    void languageSwitchRerendersWithoutRequest()
    {
        QVERIFY(signInAs(QStringLiteral("u")));
        // Forty rows on one page make the table long enough to scroll, so a lost scroll position
        // would show.
        store->pageSize = 40;
        store->lists.insert(QStringLiteral("mine"), assets(40));
        QVERIFY(openWindow(Options().opening()));
        QVERIFY(openSection(QStringLiteral("mine")));
        auto* table = part<QTableWidget>(QStringLiteral("cloudContentTable"));
        selectRow(30);
        // Set after selecting the row, because selecting may scroll the table by itself. The
        // middle is used because a view that was rebuilt and fell back to the top would differ
        // from it.
        table->verticalScrollBar()->setValue(table->verticalScrollBar()->maximum() / 2);
        const int tableScroll = table->verticalScrollBar()->value();
        auto* gallery = part<QListWidget>(QStringLiteral("cloudAssetGallery"));
        const int galleryScroll = gallery->verticalScrollBar()->value();
        // Taken last before the switch, so that any request after this point is one caused by the
        // change of language.
        const int requests = cloud.server->requests().size();

        setUiLanguage(true);
        applyUiLanguage();
        QCoreApplication::processEvents();

        QCOMPARE(table->horizontalHeaderItem(0)->text(), QStringLiteral("Name"));
        QCOMPARE(table->item(0, 3)->text(), QStringLiteral("Playable"));
        QCOMPARE(status(), QStringLiteral("Page 1 · 40 items · My content"));
        QCOMPARE(table->currentRow(), 30);
        QCOMPARE(table->verticalScrollBar()->value(), tableScroll);
        QCOMPARE(gallery->verticalScrollBar()->value(), galleryScroll);
        QCOMPARE(cloud.server->requests().size(), requests);
        // Row 30 is zero-based and the titles count from 1, hence "Work 31". The summary is
        // translated while the title of the asset stays as it is.
        QCOMPARE(part<QLabel>(QStringLiteral("cloudSelectionSummary"))->text(), QStringLiteral("Selected: Work 31"));
        // The other cases compare Chinese texts, so the language is set back before the next one
        // runs.
        setUiLanguage(false);
        applyUiLanguage();
    }

    // The window's action state for situations of the action table (the rules themselves are
    // tested without a window).
    void actions()
    {
        QVERIFY(signInAs(QStringLiteral("um")));
        QJsonObject project = workspaceAsset(workspaceUuid(1), QStringLiteral("Show"), QStringLiteral("project"),
                                             QJsonObject{{"download", true}});
        QJsonObject zip = workspaceAsset(workspaceUuid(2), QStringLiteral("Pack"), QStringLiteral("project"),
                                         QJsonObject{{"download", true}});
        // toObject() returns a copy. The changed version therefore has to be put back into the
        // asset below, or the new file name would be lost.
        QJsonObject version = zip.value(QLatin1String("current_version")).toObject();
        version.insert(QStringLiteral("original_name"), QStringLiteral("pack.zip"));
        zip.insert(QStringLiteral("current_version"), version);
        store->lists.insert(QStringLiteral("mine"), QJsonArray{project, zip});
        store->lists.insert(QStringLiteral("invitations"), QJsonArray{QJsonObject{{"id", 1}, {"prefix", "AB"}}});
        QVERIFY(openWindow(Options().opening()));
        QVERIFY(openSection(QStringLiteral("mine")));

        QVERIFY(!action(QStringLiteral("details"))->isEnabled());
        // Without a selection these actions are hidden, while "details" stays in view and is just
        // disabled.
        for (const char* key : {"open", "preview", "download", "restore"})
            QVERIFY2(action(QString::fromLatin1(key))->isHidden(), key);
        QCOMPARE(part<QLabel>(QStringLiteral("cloudSelectionSummary"))->text(),
                 QStringLiteral("选择作品后可预览、打开或下载"));
        QVERIFY(!part<QPushButton>(QStringLiteral("cloudMoreActions"))->isEnabled());
        QVERIFY(part<QComboBox>(QStringLiteral("cloudSort"))->isVisibleTo(window.get()));

        selectRow(0);
        for (const char* key : {"open", "preview", "download", "history"})
            QVERIFY2(action(QString::fromLatin1(key))->isEnabled(), key);
        QVERIFY(!action(QStringLiteral("open"))->isHidden());
        QCOMPARE(part<QLabel>(QStringLiteral("cloudSelectionSummary"))->text(), QStringLiteral("已选择：Show"));
        // Both records are projects with the download right and differ in the file name. For
        // "pack.zip" the window offers the download but not opening, so the type alone does not
        // decide.
        selectRow(1);
        QVERIFY(!action(QStringLiteral("open"))->isEnabled());
        QVERIFY(action(QStringLiteral("open"))->isHidden());
        QVERIFY(action(QStringLiteral("download"))->isEnabled());

        QVERIFY(openSection(QStringLiteral("invitations")));
        QVERIFY(!action(QStringLiteral("invite"))->isHidden());
        QVERIFY(action(QStringLiteral("invite"))->isEnabled());
        QVERIFY(!part<QComboBox>(QStringLiteral("cloudSort"))->isVisibleTo(window.get()));
        selectRow(0);
        // The "delete" key is shared between the sections and changes its text with them. For an
        // invitation the button says that the code gets disabled.
        QCOMPARE(action(QStringLiteral("delete"))->text(), QStringLiteral("停用邀请码"));
        QVERIFY(action(QStringLiteral("delete"))->isEnabled());
    }

    // No signInAs() here: the window opens without a session. The profile buttons are then
    // disabled, the upload is hidden, and the session button offers to sign in.
    void visitorHeader()
    {
        cloud.setAccount(workspaceMember(QString()));
        QVERIFY(openWindow(Options().opening()));
        QVERIFY(openSection(QStringLiteral("public")));
        QCOMPARE(action(QStringLiteral("session"))->text(), QStringLiteral("登录账号"));
        QVERIFY(!action(QStringLiteral("profileCard"))->isEnabled());
        QVERIFY(!action(QStringLiteral("profile"))->isEnabled());
        QVERIFY(action(QStringLiteral("upload"))->isHidden());
        bool visitorSummary = false;
        // The summary is looked for by its text among all labels of the window, so the case does
        // not depend on the label's object name.
        for (const QLabel* label : window->findChildren<QLabel*>())
            visitorSummary = visitorSummary || label->text() == QStringLiteral("访客 · 只能浏览公共资源");
        QVERIFY(visitorSummary);
        // A visitor does not ask for an account.
        QVERIFY(!cloud.server->requestedPaths().contains(QStringLiteral("/api/v1/auth/me/")));
    }

    // The account is inactive, so the state action offers to enable it. Approving is disabled
    // although the record grants the review right, and the menu leaves the entry out instead of
    // showing it greyed. Separators divide the details, the member actions and the deletion.
    void memberMenu()
    {
        QVERIFY(signInAs(QStringLiteral("ma")));
        store->lists.insert(
            QStringLiteral("users"),
            QJsonArray{QJsonObject{
                {"id", 7},
                {"username", QStringLiteral("cy")},
                {"is_active", false},
                {"permissions",
                 QJsonObject{{"review", true}, {"edit_profile", true}, {"set_active", true}, {"delete", true}}}}});
        QVERIFY(openWindow(Options().opening()));
        QVERIFY(openSection(QStringLiteral("users")));
        selectRow(0);
        QCOMPARE(action(QStringLiteral("memberState"))->text(), QStringLiteral("启用账号"));
        QVERIFY(!action(QStringLiteral("approve"))->isEnabled());
        QVERIFY(action(QStringLiteral("reject"))->isEnabled());
        auto* more = part<QPushButton>(QStringLiteral("cloudMoreActions"));
        const QStringList entries = menuEntries([more] { QTest::mouseClick(more, Qt::LeftButton); });
        QCOMPARE(entries, QStringList({QStringLiteral("查看详情"), QStringLiteral("|"),
                                       QStringLiteral("会员资料 / 配额"), QStringLiteral("拒绝申请"),
                                       QStringLiteral("启用账号"), QStringLiteral("|"), QStringLiteral("删除会员")}));
    }

    // Assets and members both carry a "delete" permission. The asset's menu has to turn it into
    // moving to the recycle bin and must not offer the removal of a member.
    void assetMenuOffersNoMemberAction()
    {
        QVERIFY(signInAs(QStringLiteral("ua")));
        store->lists.insert(QStringLiteral("mine"),
                            QJsonArray{workspaceAsset(workspaceUuid(1), QStringLiteral("Show"), QStringLiteral("image"),
                                                      QJsonObject{{"delete", true}})});
        QVERIFY(openWindow(Options().opening()));
        QVERIFY(openSection(QStringLiteral("mine")));
        selectRow(0);
        auto* more = part<QPushButton>(QStringLiteral("cloudMoreActions"));
        const QStringList entries = menuEntries([more] { QTest::mouseClick(more, Qt::LeftButton); });
        QVERIFY2(entries.contains(QStringLiteral("移入回收站")), qPrintable(entries.join(QLatin1Char(','))));
        QVERIFY(!entries.contains(QStringLiteral("删除会员")));
        QVERIFY(entries.contains(QStringLiteral("置顶作品")));
    }

    void pinTogglesAndReloads()
    {
        QVERIFY(signInAs(QStringLiteral("ua")));
        QJsonObject pinned = workspaceAsset(workspaceUuid(1), QStringLiteral("Show"));
        pinned.insert(QStringLiteral("is_pinned"), true);
        store->lists.insert(QStringLiteral("mine"), QJsonArray{pinned});
        QVERIFY(openWindow(Options().opening()));
        QVERIFY(openSection(QStringLiteral("mine")));
        selectRow(0);
        QCOMPARE(action(QStringLiteral("pin"))->text(), QStringLiteral("取消置顶"));
        cloud.server->clearLog();
        // Chosen from the action menu, which dispatches once it has closed.
        auto* more = part<QPushButton>(QStringLiteral("cloudMoreActions"));
        QVERIFY(menuEntries([more] { QTest::mouseClick(more, Qt::LeftButton); }, QStringLiteral("取消置顶"))
                    .contains(QStringLiteral("取消置顶")));
        QTRY_VERIFY(!window->isBusy());
        // The request carries the state to be reached and not the current one: a pinned asset is
        // sent with false.
        QCOMPARE(store->actions, QStringList{QStringLiteral("pin %1 false").arg(workspaceUuid(1))});
        QCOMPARE(queries(QStringLiteral("/api/v1/assets/")).size(), 1);
        // The page was fetched again after the change, so the row is selected anew. The text has
        // turned round because the store now returns the asset unpinned.
        selectRow(0);
        QCOMPARE(action(QStringLiteral("pin"))->text(), QStringLiteral("置顶作品"));
    }

    void busyWindowOpensNoMenuAndDispatchesNothing()
    {
        QVERIFY(signInAs(QStringLiteral("ua")));
        store->lists.insert(QStringLiteral("mine"), assets(2));
        QVERIFY(openWindow(Options().opening()));
        QVERIFY(openSection(QStringLiteral("mine")));
        selectRow(0);
        LoopbackReply held = LoopbackReply::json(200, QJsonObject{{"id", 42}, {"username", QStringLiteral("ada")}});
        held.stall = true;
        cloud.server->route("GET", QStringLiteral("/api/v1/auth/me/"), held);
        window->refreshList();
        QTRY_COMPARE(cloud.server->heldRequests().size(), 1);
        QVERIFY(!part<QPushButton>(QStringLiteral("cloudMoreActions"))->isEnabled());
        // Calls the handler directly, past the disabled buttons, so it is the window's own check
        // for a running request that has to stop the action.
        window->handleAction(QStringLiteral("pin"));
        window->handleAction(QStringLiteral("next"));
        QVERIFY(store->actions.isEmpty());
        QCOMPARE(window->pageNumber(), 1);
        cloud.server->releaseStalls();
        QTRY_VERIFY(!window->isBusy());
    }

    // The member table and an asset page in every theme, written as artefacts next to the test.
    void screenshots_data() { addWorkspaceThemeRows(); }

    void screenshots()
    {
        QFETCH(QString, theme);
        QVERIFY(signInAs(QStringLiteral("uma")));
        store->lists.insert(QStringLiteral("users"), members(2));
        store->lists.insert(QStringLiteral("mine"), assets(2));
        QVERIFY(openWindow(Options().opening()));
        auto* themes = part<QComboBox>(QStringLiteral("cloudTheme"));
        themes->setCurrentIndex(themes->findData(theme));
        auto* view = part<QComboBox>(QStringLiteral("cloudResourceView"));
        // The table shown in the pictures belongs to the list view. It is chosen explicitly, and
        // its visibility is checked before the window is grabbed.
        view->setCurrentIndex(view->findData(QStringLiteral("list")));
        for (const QString& section : {QStringLiteral("users"), QStringLiteral("mine")}) {
            QVERIFY(openSection(section));
            auto* table = part<QTableWidget>(QStringLiteral("cloudContentTable"));
            QVERIFY(table->isVisible());
            QCOMPARE(table->rowCount(), 2);
            const QImage shot = window->grab().toImage();
            QVERIFY(!shot.isNull());
            // Section and theme are both part of the file name, so the pictures of the different
            // rows do not overwrite one another. The case checks that a picture was written, not
            // how it looks.
            QVERIFY(shot.save(QCoreApplication::applicationDirPath() +
                              QStringLiteral("/workspace_%1_%2.png").arg(section, theme)));
        }
    }
};

// Q_OBJECT is used in a .cpp here, so the moc file has to be included after the class. Without it
// the class's meta-object code would be missing at link time.
ORVANE_TEST_MAIN(TestCloudWorkspaceLists)
#include "tst_cloudworkspacelists.moc"
