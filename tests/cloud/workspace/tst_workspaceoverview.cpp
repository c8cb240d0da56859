// The workspace window's overview: loading the dashboard, its failures, the online counts, the
// language switch and the theme's rebuild.
#include "WorkspaceWindowFixture.h"
#include "cloud/workspace/CloudDashboardWidget.h"
#include "cloud/workspace/CloudWorkspaceTheme.h"
#include "i18n/UiLanguage.h"
#include "support/MessageBoxAnswers.h"

#include <QFrame>
#include <QLabel>
#include <QSettings>
#include <utility>

using namespace orvane;
using namespace orvane::testing;

namespace {

// The presence path starts with the dashboard path, but the two are counted apart: one load gives
// one request for each.
const QString kDashboard = QStringLiteral("/api/v1/dashboard/");
const QString kOverviewPresence = QStringLiteral("/api/v1/dashboard/presence/");

} // namespace

// Drives a real workspace window against the loopback server and reads the overview back through
// the object names of its labels. A case first sets the replies, then signs in unless it plays a
// guest, and only then opens the window, because opening it already asks for the dashboard. The
// online counts are a second request that follows a usable dashboard. Replies arrive through the
// event loop, so the first check after a load waits and those after it can compare at once.
class TestWorkspaceOverview : public WorkspaceWindowFixture {
    Q_OBJECT

    // A member with these rights and online permissions; the dashboard answers `dashboard`.
    bool startMember(const QString& rights, const QJsonObject& permissions,
                     const LoopbackReply& dashboard = LoopbackReply::json(200, dashboardReply()))
    {
        // The dashboard route is set before the sign-in, and the window is left to the caller, who
        // can still change replies in between.
        serveOverview();
        cloud.server->route("GET", kDashboard, dashboard);
        return signInAs(rights, permissions);
    }

    // Looked up anew on each call, because a theme change replaces the page widget; a pointer kept
    // across the change would refer to the old page.
    QWidget* page() const { return part<CloudDashboardWidget>(QStringLiteral("cloudDashboard"))->widget(); }

    QString pageText(const char* name) const
    {
        auto* label = page()->findChild<QLabel*>(QLatin1String(name));
        return label ? label->text() : QStringLiteral("<none>");
    }


private Q_SLOTS:
    void initTestCase() { QVERIFY(prepare()); }
    void init() { QVERIFY(startCase(false)); }
    void cleanup() { endCase(); }

    void guestIsWelcomed()
    {
        // There is no sign-in here, so the window opens as a guest and must build its page without
        // asking for the dashboard.
        serveOverview();
        QVERIFY(openWindow(Options().opening()));
        QCOMPARE(window->currentSection(), QStringLiteral("overview"));
        QCOMPARE(pageText("CloudPageTitle"), QStringLiteral("欢迎使用 Orvane 云工作台"));
        QCOMPARE(pageText("cloudDashboardMessage"),
                 QStringLiteral("登录后查看工作概览、空间用量和作品管理。也可以从左侧浏览公共资源。"));
        QCOMPARE(status(), QStringLiteral("点击右上角“登录账号”登录，或选择“公共资源”。"));
        QCOMPARE(cloud.server->requestCount("GET", kDashboard), 0);
    }

    void dashboardLoadsAndAsksForTheOnlineCounts()
    {
        QVERIFY(
            startMember(QStringLiteral("u"), onlinePermissions(QStringLiteral("platform"), QStringLiteral("members"))));
        // The presence reply allows guests and counts 2 of them, while the signed-in member may
        // see members only. The page is expected to show just the 8 members.
        presence->overview = QJsonObject{
            {"permissions", onlinePermissions(QStringLiteral("platform"), QStringLiteral("members guests"))},
            {"member_online", 8},
            {"guest_online", 2}};
        QVERIFY(openWindow(Options().opening()));
        // The presence request comes after the dashboard has loaded, so once it is seen the
        // dashboard's status and counts can be compared without waiting.
        QTRY_COMPARE(cloud.server->requestCount("GET", kOverviewPresence), 1);
        QCOMPARE(cloud.server->requestCount("GET", kDashboard), 1);
        QCOMPARE(status(), QStringLiteral("已连接云服务 · 团队统计"));
        QCOMPARE(pageText("cloudAccountCount"), QStringLiteral("10"));
        // The reply's own presence first, then the fresh counts.
        QTRY_COMPARE(pageText("cloudPresenceCounts"), QStringLiteral("会员在线 8"));
        QCOMPARE(pageText("cloudOnlineCount"), QStringLiteral("全站在线"));

        // A failing presence reply hides the card.
        presence->overviewStatus = 500;
        // The window lives in the test's own thread, so the call runs at once; the reply still
        // comes later, hence the waiting checks that follow.
        QVERIFY(QMetaObject::invokeMethod(window.get(), [this] { window->refreshList(); }));
        QTRY_COMPARE(cloud.server->requestCount("GET", kOverviewPresence), 2);
        // The card must exist and be hidden. isHidden() tells that the card itself was hidden,
        // whereas isVisible() would also be false if only a parent were not shown.
        QTRY_VERIFY(page()->findChild<QFrame*>(QStringLiteral("CloudOnlineCard")) &&
                    page()->findChild<QFrame*>(QStringLiteral("CloudOnlineCard"))->isHidden());
    }

    void failedDashboardShowsTheErrorAndTheHint()
    {
        QVERIFY(startMember(QStringLiteral("u"), {},
                            LoopbackReply::json(500, {{QStringLiteral("detail"), QStringLiteral("统计服务维护中")}})));
        // Created before the window opens, so that a message box raised during the load would be
        // recorded.
        MessageBoxAnswers boxes;
        QVERIFY(openWindow(Options().opening()));
        QTRY_COMPARE(pageText("CloudPageTitle"), QStringLiteral("工作概览暂时不可用"));
        const QString message = pageText("cloudDashboardMessage");
        // The page joins the service's own detail and a hint on how to go on, separated by a line
        // break; the status line is only required to carry the detail.
        QVERIFY2(message.endsWith(QStringLiteral("\n点击“刷新”重试，或从左侧继续管理资源。")), qPrintable(message));
        QVERIFY(message.contains(QStringLiteral("统计服务维护中")));
        QVERIFY(status().contains(QStringLiteral("统计服务维护中")));
        QVERIFY(boxes.seen.isEmpty()); // the page says it; no box on top
        QCOMPARE(cloud.server->requestCount("GET", kOverviewPresence), 0);
    }

    void brokenDashboardReplyIsNamedOnPageAndStatus()
    {
        // The reply is a valid 200, but its days are built from two values while the week chart
        // has seven slots. One bad field rejects the whole dashboard, and no online counts are
        // asked for.
        QVERIFY(
            startMember(QStringLiteral("u"), {},
                        LoopbackReply::json(200, dashboardReplyWith(QStringLiteral("days"), dashboardDays({1, 2})))));
        QVERIFY(openWindow(Options().opening()));
        const QString incomplete = QStringLiteral("云端统计格式不完整，请刷新后重试。原有资源操作仍可使用。");
        QTRY_COMPARE(pageText("CloudPageTitle"), QStringLiteral("工作概览暂时不可用"));
        QCOMPARE(pageText("cloudDashboardMessage"), incomplete);
        QCOMPARE(status(), incomplete);
        QCOMPARE(cloud.server->requestCount("GET", kOverviewPresence), 0);

        // The theme has no overview data to rebuild: the message stays.
        auto* theme = part<QComboBox>(QStringLiteral("cloudTheme"));
        // A rebuild needs dashboard data from an earlier load. Here none was accepted, so the
        // theme change must not replace the error with an empty overview.
        theme->setCurrentIndex(theme->findData(QStringLiteral("forest")));
        QCOMPARE(pageText("CloudPageTitle"), QStringLiteral("工作概览暂时不可用"));
    }

    void languageSwitchRendersTheDashboardAgain()
    {
        QVERIFY(startMember(QStringLiteral("u"), {}));
        QVERIFY(openWindow(Options().opening()));
        QTRY_COMPARE(pageText("cloudStatisticsScope"), QStringLiteral("团队统计"));
        setUiLanguage(true);
        QTRY_COMPARE(pageText("cloudStatisticsScope"), QStringLiteral("Team statistics"));
        QVERIFY(page()->findChild<QLabel*>(QStringLiteral("CloudCardTitle")));
        // Still one request: the page is rendered again in English from the reply already held,
        // without going back to the service.
        QCOMPARE(cloud.server->requestCount("GET", kDashboard), 1);
        // The language belongs to the whole process, so it is set back for the cases that follow.
        setUiLanguage(false);
    }

    // The scope the service names reads in the language shown, on the page and on the status line,
    // whether the window opened in it or switched to it.
    void scopeReadsInTheLanguageShown_data()
    {
        QTest::addColumn<QString>("scope");
        QTest::addColumn<bool>("english");
        QTest::addColumn<bool>("switched");
        QTest::addColumn<QString>("shown");
        const QString team = QStringLiteral("本人及下属");
        QTest::newRow("Chinese label, Chinese") << team << false << false << team;
        QTest::newRow("Chinese label, opened in English")
            << team << true << false << QStringLiteral("You and your subordinates");
        QTest::newRow("Chinese label, switched to English")
            << team << true << true << QStringLiteral("You and your subordinates");
        // A label already in English is not passed through either: "Team overview" is shown as the
        // window's own term, "Team statistics".
        QTest::newRow("English label, opened in English")
            << QStringLiteral("Team overview") << true << false << QStringLiteral("Team statistics");
        // Every scope the service names in Chinese, not only the team's.
        for (const auto& [label, english] : {std::pair{"个人", "Personal"}, std::pair{"全站", "Whole platform"}}) {
            // The pairs stay plain char literals because addRow() formats with %s, as printf does;
            // they become QString only for the columns.
            const QString chinese = QString::fromUtf8(label);
            QTest::addRow("%s, Chinese", english) << chinese << false << false << chinese;
            QTest::addRow("%s, opened in English", english) << chinese << true << false << QString::fromUtf8(english);
            QTest::addRow("%s, switched to English", english) << chinese << true << true << QString::fromUtf8(english);
        }
    }

    void scopeReadsInTheLanguageShown()
    {
        QFETCH(QString, scope);
        QFETCH(bool, english);
        QFETCH(bool, switched);
        QFETCH(QString, shown);
        // Rows that switch start in Chinese: english and switched both true give false here, and
        // English is turned on further down. Rows opened in English get it before the window
        // exists.
        setUiLanguage(english && !switched);
        QVERIFY(startMember(QStringLiteral("u"), {},
                            LoopbackReply::json(200, dashboardReplyWith(QStringLiteral("scope_label"), scope))));
        QVERIFY(openWindow(Options().opening()));
        // Waits until the dashboard is on the page, so that the switch meets a finished rendering
        // and not one still loading.
        QTRY_VERIFY(pageText("cloudStatisticsScope") != QStringLiteral("<none>"));
        if (switched)
            setUiLanguage(true);
        QTRY_COMPARE(pageText("cloudStatisticsScope"), shown);
        QCOMPARE(status(),
                 (english ? QStringLiteral("Connected to the cloud service · ") : QStringLiteral("已连接云服务 · ")) +
                     shown);
        setUiLanguage(false);
    }

    void forestThemeRebuildsTheDashboardInItsAccent()
    {
        QVERIFY(startMember(QStringLiteral("u"), {}));
        QJsonObject full = dashboardReply();
        // With used equal to quota the ring is filled all the way round, so the pixel sampled
        // below lies on the coloured part.
        full.insert(QStringLiteral("used_bytes"), full.value(QStringLiteral("quota_bytes")));
        cloud.server->route("GET", kDashboard, LoopbackReply::json(200, full));
        QVERIFY(openWindow(Options().opening()));
        QTRY_VERIFY(page()->findChild<QLabel*>(QStringLiteral("cloudSpaceUsage")));
        auto* theme = part<QComboBox>(QStringLiteral("cloudTheme"));
        // The case must start from another theme, since a combo box signals a change only when its
        // index really changes.
        QCOMPARE(theme->currentData().toString(), QStringLiteral("dark"));
        // A QPointer turns null when the old page is deleted. A raw pointer could compare equal if
        // the new page were allocated at the same address.
        QPointer<QWidget> before = page();
        theme->setCurrentIndex(theme->findData(QStringLiteral("forest")));
        QVERIFY(page() != before.data());
        QWidget* ring = nullptr;
        // The charts share one object name, so the ring is found by the end of its accessible
        // name.
        for (QWidget* chart : page()->findChildren<QWidget*>(QStringLiteral("CloudChart")))
            if (chart->accessibleName().endsWith(QStringLiteral("配额使用率")))
                ring = chart;
        QVERIFY(ring);
        QTRY_VERIFY(ring->isVisible());
        const QImage image = ring->grab().toImage();
        QCOMPARE(image.pixelColor(72, 133), QColor(QStringLiteral("#486b55")));
    }

    void screenshotWalk_data() { addWorkspaceThemeRows(); }

    void screenshotWalk()
    {
        QFETCH(QString, theme);
        // Stored before the window opens, so it comes up in this theme without the combo box being
        // touched.
        QSettings().setValue(QStringLiteral("cloud/workspaceTheme"), theme);
        QVERIFY(startMember(QStringLiteral("um"),
                            onlinePermissions(QStringLiteral("team"), QStringLiteral("members pc mobile"))));
        QVERIFY(openWindow(Options().opening()));
        QTRY_VERIFY(page()->findChild<QLabel*>(QStringLiteral("cloudSpaceUsage")));
        QTRY_COMPARE(cloud.server->requestCount("GET", kOverviewPresence), 1);
        const QImage shot = window->grab().toImage();
        QVERIFY(shot.save(QCoreApplication::applicationDirPath() +
                          QStringLiteral("/cloudworkspace_%1_overview.png").arg(theme)));
        // The week chart's tallest bar is in the theme's accent.
        QWidget* bars = nullptr;
        for (QWidget* chart : page()->findChildren<QWidget*>(QStringLiteral("CloudChart")))
            if (chart->minimumHeight() == 165)
                bars = chart;
        QVERIFY(bars);
        const QImage chart = bars->grab().toImage();
        // Seven days share the width evenly, and 6.5 slots is the middle of the last one: a chart
        // 700 wide has slots of 100 and is sampled at x = 650. Forty pixels above the bottom lies
        // inside that bar.
        const qreal slot = chart.width() / 7.0;
        QCOMPARE(chart.pixelColor(int(slot * 6.5), chart.height() - 40), QColor(cloudWorkspaceTheme(theme).accent));
    }
};

ORVANE_TEST_MAIN(TestWorkspaceOverview)
#include "tst_workspaceoverview.moc"
