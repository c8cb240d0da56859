// The overview and presence where they meet the resource lists: a recent work's action menu on
// the dashboard and the presence column of the members list.
#include "WorkspaceWindowFixture.h"
#include "cloud/workspace/CloudDashboardWidget.h"
#include "i18n/UiLanguage.h"

#include <QApplication>
#include <QMenu>
#include <QSettings>
#include <QTableWidget>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <thread>
#include <tuple>

using namespace orvane;
using namespace orvane::testing;

namespace {

// The overview and the members list ask for presence under different paths, so counting requests
// per path tells which page sent one.
const QString kOverviewPresence = QStringLiteral("/api/v1/dashboard/presence/");
const QString kTeamPresence = QStringLiteral("/api/v1/team/presence/");

// Both ends are included: members(1, 150) gives 150 records, and a last below first gives an empty
// list.
QJsonArray members(qint64 first, qint64 last)
{
    QJsonArray list;
    for (qint64 id = first; id <= last; ++id)
        list.append(QJsonObject{{"id", id}, {"username", QStringLiteral("user%1").arg(id)}});
    return list;
}

// The texts of the next action menu; the menu is closed unanswered.
QStringList menuTexts(const std::function<void()>& open)
{
    QStringList entries;
    QTimer poll;
    // Polling is set up before open() runs, so the menu is also caught when the click does not
    // return until the menu has closed: a timer still fires in a nested event loop.
    QObject::connect(&poll, &QTimer::timeout, [&entries, &poll] {
        // The cast gives null both when no popup is open and when the popup is not a menu; in
        // either case the next tick looks again.
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        // The texts are copied out before the menu is closed, because its actions may go with it.
        for (QAction* entry : menu->actions())
            if (!entry->isSeparator())
                entries << entry->text();
        menu->close();
        poll.stop();
    });
    poll.start(5);
    open();
    // A menu may also appear only after open() has returned, hence the wait of up to 5 seconds.
    // The result is ignored because a timeout shows as an empty list, which the caller checks.
    std::ignore = QTest::qWaitFor([&entries] { return !entries.isEmpty(); }, 5000);
    return entries;
}

} // namespace

// The tests fill store and presence after startMember() and before openWindow() or openSection(),
// so a page's first request already finds the data the test expects.
class TestWorkspaceOverviewLists : public WorkspaceWindowFixture {
    Q_OBJECT

    // A member with these rights and online permissions, with the list store behind the lists.
    bool startMember(const QString& rights, const QJsonObject& permissions)
    {
        // The services are set up before the sign-in, so requests that follow from signing in are
        // already answered.
        serveOverview();
        serveLists();
        return signInAs(rights, permissions);
    }

    QWidget* page() const { return part<CloudDashboardWidget>(QStringLiteral("cloudDashboard"))->widget(); }

    QString pageText(const char* name) const
    {
        auto* label = page()->findChild<QLabel*>(QLatin1String(name));
        return label ? label->text() : QStringLiteral("<none>");
    }

    QTableWidget* table() const { return part<QTableWidget>(QStringLiteral("cloudContentTable")); }

private Q_SLOTS:
    void initTestCase() { QVERIFY(prepare()); }
    void init() { QVERIFY(startCase(false)); }
    void cleanup() { endCase(); }

    void recentWorkOpensItsActionMenu()
    {
        QVERIFY(startMember(QStringLiteral("u"), {}));
        QVERIFY(openWindow(Options().opening()));
        QTRY_VERIFY(!page()->findChildren<QPushButton*>(QStringLiteral("CloudRecentAsset")).isEmpty());
        QPushButton* work = page()->findChildren<QPushButton*>(QStringLiteral("CloudRecentAsset")).at(1);
        // The click is handed over as a function because menuTexts() must be polling before it
        // happens.
        const QStringList entries = menuTexts([work] { QTest::mouseClick(work, Qt::LeftButton); });
        QVERIFY2(!entries.isEmpty(), "no action menu");
    }

    void membersPresenceAsksForShownMembersOnly()
    {
        QVERIFY(startMember(QStringLiteral("m"),
                            onlinePermissions(QStringLiteral("team"), QStringLiteral("members pc mobile geo"))));
        // The list holds 151 records; with a page size of 200 they fit on one page, so the cut at
        // 100 ids comes from the presence request and not from paging.
        store->pageSize = 200;
        QJsonArray list = members(1, 150);
        // Id 42 now occurs twice, at row 3 and again at its own place in the run from 1 to 150.
        // Neither may be asked for.
        list.insert(3, QJsonObject{{"id", 42}, {"username", QStringLiteral("ada")}});
        store->lists.insert(QStringLiteral("users"), list);
        const QJsonObject geo{{"ip_address", QStringLiteral("1.2.3.4")},
                              {"country", QStringLiteral("中国")},
                              {"city", QStringLiteral("杭州")}};
        // Member 1 comes first as online and last as offline, so its cell shows which entry was
        // kept. The entry for id 0 matches no member in the list.
        presence->members = QJsonArray{memberPresence(1, true, geo), memberPresence(2, false, {}, false),
                                       memberPresence(0, true), memberPresence(1, false, geo)};
        QVERIFY(openWindow(Options().opening()));
        QVERIFY(openSection(QStringLiteral("users")));
        QTRY_COMPARE(presence->asked().size(), 1);
        const QStringList ids = presence->asked().first();
        // Ids 1 to 41 and 43 to 101 are 41 + 59 = 100, which is why leaving out the viewer moves
        // the last id from 100 to 101.
        QCOMPARE(ids.size(), 100);
        QCOMPARE(ids.first(), QStringLiteral("1"));
        QCOMPARE(ids.last(), QStringLiteral("101")); // 42 is the viewer
        QVERIFY(!ids.contains(QStringLiteral("42")));

        QTableWidget* rows = table();
        QVERIFY(!rows->isColumnHidden(6));
        // The rows exist before the presence reply is in, so this check waits; the ones after it
        // rely on the same reply having filled the column.
        QTRY_COMPARE(rows->item(0, 6)->text(), QStringLiteral("离线")); // the later entry for 1 wins
        // The geo has no region, and its place stays empty between the two slashes.
        QCOMPARE(rows->item(0, 6)->toolTip(), QStringLiteral("1.2.3.4 · 中国 /  / 杭州"));
        QCOMPARE(rows->item(1, 6)->text(), QStringLiteral("离线"));
        QCOMPARE(rows->item(1, 6)->toolTip(), QString());
        // The record inserted at index 3 moves the later ones down by one, so row 120 holds id
        // 120, beyond the last id asked for, 101.
        QCOMPARE(rows->item(120, 6)->text(), QString()); // nobody asked: the summary of nothing
    }

    void membersPresenceOfTheViewerAlone_data()
    {
        QTest::addColumn<QJsonObject>("permissions");
        QTest::addColumn<QJsonArray>("list");
        QTest::addColumn<bool>("requested");
        QTest::addColumn<bool>("columnShown");
        QTest::addColumn<QString>("ownCell");
        QTest::addColumn<QString>("otherCell");
        const QJsonObject self = onlinePermissions(QStringLiteral("self"), QStringLiteral("members"));
        const QJsonObject team = onlinePermissions(QStringLiteral("team"), QStringLiteral("members"));
        QJsonArray viewerOnly{QJsonObject{{"id", 42}, {"username", QStringLiteral("ada")}}};
        QJsonArray two = viewerOnly;
        two.append(QJsonObject{{"id", 7}, {"username", QStringLiteral("bo")}});
        // With the viewer left out there is no id to ask for, so no request is sent: the column is
        // shown but the cell stays empty.
        QTest::newRow("only the viewer") << team << viewerOnly << false << true << QString() << QString();
        // Member 7 is in the list and is asked for, yet under scope "self" the online entry the
        // service returns for 7 must not reach the cell.
        QTest::newRow("scope self") << self << two << true << true << QStringLiteral("在线") << QString();
        // The geo flag alone does not open the column, although the request is still sent.
        QTest::newRow("no flag") << onlinePermissions(QStringLiteral("team"), QStringLiteral("geo")) << two << true
                                 << false << QString() << QString();
    }

    void membersPresenceOfTheViewerAlone()
    {
        QFETCH(QJsonObject, permissions);
        QFETCH(QJsonArray, list);
        QFETCH(bool, requested);
        QFETCH(bool, columnShown);
        QFETCH(QString, ownCell);
        QFETCH(QString, otherCell);
        QVERIFY(startMember(QStringLiteral("m"), permissions));
        store->lists.insert(QStringLiteral("users"), list);
        const QString scope = permissions.value(QStringLiteral("scope")).toString();
        // The service reports both members online in every row, so an empty cell is the window's
        // decision and not a lack of data.
        presence->members =
            QJsonArray{memberPresence(42, true, {}, true, scope), memberPresence(7, true, {}, true, scope)};
        QVERIFY(openWindow(Options().opening()));
        QVERIFY(openSection(QStringLiteral("users")));
        QTRY_COMPARE(cloud.server->requestCount("GET", kTeamPresence), requested ? 1 : 0);
        // The permissions arrive with the account the presence request refreshes.
        QTRY_COMPARE(table()->isColumnHidden(6), !columnShown);
        QTRY_COMPARE(table()->item(0, 6)->text(), ownCell);
        // A list with one member has no second row, and item(1, 6) would be null.
        if (list.size() > 1)
            QCOMPARE(table()->item(1, 6)->text(), otherCell);
    }

    void lateMembersReplyIsDroppedAfterLeavingTheList()
    {
        QVERIFY(startMember(QStringLiteral("m"), onlinePermissions(QStringLiteral("team"), QStringLiteral("members"))));
        store->lists.insert(QStringLiteral("users"), members(1, 2));
        // Set before the section is opened, so that the members request is held from the moment it
        // arrives.
        presence->holdMembers = true;
        presence->members = QJsonArray{memberPresence(1, true)};
        QVERIFY(openWindow(Options().opening()));
        // The overview's own presence request has come and gone.
        QTRY_COMPARE(cloud.server->requestCount("GET", kOverviewPresence), 1);
        // The count rises when the request reaches the server; the pause gives the window time to
        // take in the reply.
        QTest::qWait(100);
        const int overviewAsks = 1;
        QVERIFY(openSection(QStringLiteral("users")));
        QTRY_COMPARE(cloud.server->heldRequests().size(), 1);
        QVERIFY(openSection(QStringLiteral("overview")));
        QTRY_VERIFY(page()->findChild<QLabel*>(QStringLiteral("cloudOnlineCount")));
        // Still waiting for the members: the overview asks for nothing of its own meanwhile.
        QCOMPARE(cloud.server->requestCount("GET", kOverviewPresence), overviewAsks);
        auto* timer = part<QTimer>(QStringLiteral("CloudWorkspacePresenceTimer"));
        // Starting the timer again with 20 ms replaces its interval, so the next presence request
        // is due soon after the release.
        timer->start(20);
        cloud.server->releaseStalls();
        // A further overview request shows that the dropped reply did not leave polling stuck.
        QTRY_VERIFY(cloud.server->requestCount("GET", kOverviewPresence) > overviewAsks);
        QTRY_COMPARE(pageText("cloudOnlineCount"), QStringLiteral("本人及下属在线"));
        QCOMPARE(window->currentSection(), QStringLiteral("overview"));
    }

    // The window goes while its members presence request is held: the request is canceled and has
    // ended when the window is gone, without waiting for the service, so the client may go right
    // after it (as at the work area's teardown).
    void deletingTheWindowEndsItsRunningRequest()
    {
        QVERIFY(startMember(QStringLiteral("m"), onlinePermissions(QStringLiteral("team"), QStringLiteral("members"))));
        store->lists.insert(QStringLiteral("users"), members(1, 2));
        presence->holdMembers = true;
        presence->members = QJsonArray{memberPresence(1, true)};
        QVERIFY(openWindow(Options().opening()));
        QVERIFY(openSection(QStringLiteral("users")));
        QTRY_COMPARE(cloud.server->heldRequests().size(), 1);
        // Atomic because the releasing thread writes it while this thread reads it.
        std::atomic<bool> released = false;
        // If the window did wait for the service, this release after 2 seconds would let it finish
        // instead of hanging the test. The flag is set before the release, so a return caused by
        // the release finds it true.
        std::thread releaser([this, &released] {
            QThread::msleep(2000);
            released = true;
            cloud.server->releaseStalls();
        });
        window.reset();
        // Read before join(), after which the flag would be true in any case.
        const bool waitedForTheService = released;
        // Joined before the check, since a failing QVERIFY returns at once and destroying a
        // joinable std::thread ends the program. It also keeps the thread from using the server
        // during the teardown below.
        releaser.join();
        QVERIFY(!waitedForTheService);
        cloud.tearDown(); // the client goes right after the window
    }
};

ORVANE_TEST_MAIN(TestWorkspaceOverviewLists)
#include "tst_workspaceoverviewlists.moc"
