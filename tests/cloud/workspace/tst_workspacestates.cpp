// Passing states of the workspace window end with the work that caused them: the status line
// after work that says nothing itself, and the notice shown when the account changed.
#include "WorkspaceWindowFixture.h"

#include "cloud/workspace/CloudDashboardWidget.h"

#include <QLabel>
#include <QScrollArea>
#include <QTest>
#include <QtConcurrent/QtConcurrentRun>

using namespace orvane;
using namespace orvane::testing;

namespace {

const QString kDashboard = QStringLiteral("/api/v1/dashboard/");

} // namespace

class TestWorkspaceStates : public WorkspaceWindowFixture {
    Q_OBJECT

    QString pageTitle() const
    {
        auto* title = part<CloudDashboardWidget>(QStringLiteral("cloudDashboard"))
                          ->widget()
                          ->findChild<QLabel*>(QStringLiteral("CloudPageTitle"));
        return title ? title->text() : QString();
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(prepare()); }
    void init() { QVERIFY(startCase()); }
    void cleanup() { endCaseWithoutStrayBoxes(); }

    // A community page reports its loads on its own line; the window's line says where it stands,
    // in the language shown.
    void statusEndsWithACommunityLoad_data()
    {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("chinese");
        QTest::addColumn<QString>("english");
        QTest::newRow("growth") << "growth" << QStringLiteral("已连接云服务 · 会员成长")
                                << QStringLiteral("Connected to the cloud service · Member growth");
        QTest::newRow("orders") << "orders" << QStringLiteral("已连接云服务 · 我的订单")
                                << QStringLiteral("Connected to the cloud service · My orders");
    }

    void statusEndsWithACommunityLoad()
    {
        QFETCH(QString, section);
        QFETCH(QString, chinese);
        QFETCH(QString, english);
        QVERIFY(signInAs(QStringLiteral("u")));
        QVERIFY(openWindow());
        QVERIFY(chooseSection(section));
        QTRY_COMPARE(status(), chinese);
        setUiLanguage(true);
        QCOMPARE(status(), english);
        setUiLanguage(false);
        QCOMPARE(status(), chinese);
    }

    // The notice of a changed account gives way to a fresh load without the user acting.
    void accountNoticeEndsWithAFreshLoad_data()
    {
        QTest::addColumn<bool>("signInAgain");
        QTest::newRow("session lost") << false;
        QTest::newRow("another account") << true;
    }

    void accountNoticeEndsWithAFreshLoad()
    {
        QFETCH(bool, signInAgain);
        serveOverview();
        QVERIFY(signInAs(QStringLiteral("u")));
        QVERIFY(openWindow());
        QCOMPARE(window->currentSection(), QStringLiteral("overview"));
        const int loads = cloud.count("GET", kDashboard);
        QCOMPARE(loads, 1);
        if (signInAgain) {
            WorkspaceAccount other = workspaceMember(QStringLiteral("u"));
            other.id = 43;
            other.username = QStringLiteral("bob");
            QVERIFY(cloud.signInOnWorker(other));
            QTRY_COMPARE_WITH_TIMEOUT(cloud.count("GET", kDashboard), loads + 1, 10000);
            QVERIFY(waitUntilIdle());
            QVERIFY(pageTitle() != QStringLiteral("账号已更新"));
        } else {
            // The session ends on a worker, as it does when the service refuses the tokens.
            auto ended = QtConcurrent::run([client = cloud.client] { return client->logout(); });
            QTRY_VERIFY(ended.isFinished());
            QTRY_COMPARE_WITH_TIMEOUT(pageTitle(), QStringLiteral("欢迎使用 Orvane 云工作台"), 10000);
        }
        QCOMPARE(window->currentSection(), QStringLiteral("overview"));
    }
};

ORVANE_TEST_MAIN(TestWorkspaceStates)
#include "tst_workspacestates.moc"
