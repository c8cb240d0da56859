// The co-edit's status lines, its own and the LAN channel's, kept as states: their texts in both
// languages, and a line on show that follows a language switch.
#include "cloud/client/CloudClient.h"
#include "i18n/UiLanguage.h"
#include "interconnect/InterconnectController.h"
#include "lansync/LanSyncController.h"

#include <QScopeGuard>
#include <QTest>

#include <functional>

using namespace orvane;

// Checks that a status line is kept as a state and put into words when it is read. The table test
// hands single lines to the static statusTextOf() in both languages; the other test brings a live
// controller into a state and reads statusText() across language switches. Both change the one
// global UI language, so each starts from Chinese and a scope guard sets it back. Lines and causes
// travel through QTest's data table, whose columns need types known to the meta-type system.
Q_DECLARE_METATYPE(orvane::InterconnectStatusLine)

namespace {

using LineCause = std::function<void(InterconnectController&)>;

// The LAN part counts for InterconnectStatus::Lan, where it picks the text; the other rows leave
// it at its default.
InterconnectStatusLine lineOf(InterconnectStatus status, const LanSyncStatusLine& lan = {})
{
    InterconnectStatusLine line;
    line.status = status;
    line.lan = lan;
    return line;
}

} // namespace

Q_DECLARE_METATYPE(LineCause)

class TestCoEditStatusLines : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void textsInBothLanguages_data()
    {
        QTest::addColumn<InterconnectStatusLine>("line");
        QTest::addColumn<QString>("chinese");
        QTest::addColumn<QString>("english");
        // The texts come in as narrow literals, so they are decoded as UTF-8 explicitly.
        const auto row = [](const char* name, InterconnectStatusLine line, const char* chinese, const char* english) {
            QTest::newRow(name) << line << QString::fromUtf8(chinese) << QString::fromUtf8(english);
        };
        row("synced", lineOf(InterconnectStatus::Synced), "设计和动画已同步。", "Design and animation synced.");
        row("synced after the lease's end", lineOf(InterconnectStatus::SyncedLeaseEnded),
            "设计和动画已同步 · 局域网授权到期", "Design and animation synced · LAN authorisation expired");
        row("sync first", lineOf(InterconnectStatus::SyncLatestFirst), "需要先同步最新工程。",
            "The latest project must be synced first.");
        row("the other side edits", lineOf(InterconnectStatus::OtherSideEdits), "对方负责编辑。",
            "The other side is editing.");
        row("paused", lineOf(InterconnectStatus::SyncPaused), "作品同步已暂停。", "Project sync paused.");
        row("resuming", lineOf(InterconnectStatus::SyncingLatest), "正在同步最新作品…", "Syncing the latest project…");
        row("restore before new work", lineOf(InterconnectStatus::RestoreBeforeNewWorkspace),
            "换作品前需要恢复旧工程，当前同步已暂停。",
            "The previous project must be restored before switching projects; sync is paused.");
        row("LAN lease ended", lineOf(InterconnectStatus::Lan, LanSyncStatus::LeaseEnded), "局域网授权到期，同步暂停。",
            "The LAN authorisation expired; sync paused.");
        row("LAN peer left", lineOf(InterconnectStatus::Lan, LanSyncStatus::PeerLeft), "对方已离开，局域网直连已结束。",
            "The other side has left; the LAN direct channel has ended.");
        // This line carries its reason as Chinese text. The English column expects a translation
        // of that reason, so the stored text is not simply passed through.
        row("LAN project refused",
            lineOf(InterconnectStatus::Lan, {LanSyncStatus::ProjectRefused, QStringLiteral("素材路径无效。")}),
            "素材路径无效。", "Invalid asset path.");
    }

    void textsInBothLanguages()
    {
        QFETCH(InterconnectStatusLine, line);
        QFETCH(QString, chinese);
        QFETCH(QString, english);
        // False selects Chinese and true English.
        setUiLanguage(false);
        // A failing QCOMPARE returns at once; the guard still runs then, so later rows and tests
        // don't start in English.
        auto restore = qScopeGuard([] { setUiLanguage(false); });
        QCOMPARE(InterconnectController::statusTextOf(line), chinese);
        setUiLanguage(true);
        QCOMPARE(InterconnectController::statusTextOf(line), english);
    }

    void aShownLineFollowsALanguageSwitch_data()
    {
        QTest::addColumn<LineCause>("cause");
        QTest::addColumn<InterconnectStatus>("status");
        QTest::addColumn<QString>("chinese");
        QTest::addColumn<QString>("english");
        QTest::newRow("the LAN lease ended")
            << LineCause([](InterconnectController& controller) { controller.lanSyncForTest()->endLeaseForTest(); })
            << InterconnectStatus::Lan << QStringLiteral("局域网授权到期，同步暂停。")
            << QStringLiteral("The LAN authorisation expired; sync paused.");
        // The connection and an active direct channel are set up first, so that publish() gets as
        // far as the project itself. The empty project object has no version, which is the reason
        // the expected line gives.
        QTest::newRow("the LAN channel refused a project") << LineCause([](InterconnectController& controller) {
            LanSyncController* lan = controller.lanSyncForTest();
            lan->setConnection(QStringLiteral("c0000000-0000-4000-8000-00000000000c"), true);
            lan->setDirectChannelActiveForTest(true);
            // QVERIFY returns from the lambda only; the test function goes on to its own
            // comparisons after a failure here.
            QVERIFY(!lan->publish({{"project", QJsonObject{}}}, {}));
        }) << InterconnectStatus::Lan << QStringLiteral("局域网工程版本无效。")
                                                           << QStringLiteral("The LAN project's version is invalid.");
        QTest::newRow("sync paused") << LineCause([](InterconnectController& controller) {
            controller.setSyncPaused(true);
        }) << InterconnectStatus::SyncPaused
                                     << QStringLiteral("作品同步已暂停。") << QStringLiteral("Project sync paused.");
    }

    // The line is told in Chinese; switched to English while it shows, the same line reads in English,
    // and in Chinese again after the switch back.
    void aShownLineFollowsALanguageSwitch()
    {
        QFETCH(LineCause, cause);
        QFETCH(InterconnectStatus, status);
        QFETCH(QString, chinese);
        QFETCH(QString, english);
        setUiLanguage(false);
        auto restore = qScopeGuard([] { setUiLanguage(false); });
        // Nobody signs in and no service is routed: the line on show has to come from the cause
        // alone.
        InterconnectController controller(std::make_shared<CloudClient>(QStringLiteral("http://127.0.0.1:9"), nullptr),
                                          nullptr);
        cause(controller);
        QCOMPARE(controller.status(), status);
        QCOMPARE(controller.statusText(), chinese);
        // The cause is not run again, so a text stored when the state was entered would stay
        // Chinese and fail the next comparison.
        setUiLanguage(true);
        QCOMPARE(controller.statusText(), english);
        setUiLanguage(false);
        QCOMPARE(controller.statusText(), chinese);
    }
};

ORVANE_TEST_MAIN(TestCoEditStatusLines)
#include "tst_coeditstatuslines.moc"
