// The header's sync lock follows the selected interconnect connection: shown for an active
// connection with the sync scope, its text by pause state and editor, the click pausing the sync,
// and the hand-over action enabled only when a hand-over may start.
#include "../interconnect/InterconnectService.h"
#include "app/MainWindow.h"
#include "app/workbench/Workbench.h"
#include "cloud/client/CloudClient.h"
#include "interconnect/InterconnectController.h"
#include "support/LoopbackHttpServer.h"

#include <QAction>
#include <QStandardPaths>
#include <QTest>
#include <QToolButton>

#include "support/GlDriverPin.h"

using namespace orvane;
using namespace orvane::test;
using namespace orvane::testing;

// Runs a real main window against a loopback server and follows the sync badge through the life of
// one connection. The client is signed in and the replies are routed before the window is built,
// then the controller is brought online and settled so that the connection reaches the badge. Two
// clicks pause and resume the sync, and an empty connection list finally hides the badge. The rows
// differ only in which end is the editor.
class TestWorkbenchSyncBadge : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        retirePoolThreads();
    }

    void badgeFollowsTheConnection_data()
    {
        QTest::addColumn<bool>("localEditor");
        QTest::addColumn<QString>("text");
        QTest::newRow("this end edits") << true << QStringLiteral("同步 · 我编辑");
        QTest::newRow("the peer edits") << false << QStringLiteral("同步 · 对方编辑");
    }

    void badgeFollowsTheConnection()
    {
        QFETCH(bool, localEditor);
        QFETCH(QString, text);
        // The server and service are declared before the window, so they outlive it even when a
        // failed check returns early.
        LoopbackHttpServer server;
        auto client = std::make_shared<CloudClient>(server.baseUrl(), nullptr);
        QVERIFY(signIn(*client, server));
        InterconnectService service(server);
        service.routeAll();
        const QString editor = localEditor ? service.endpointId : kPeer;
        // Epoch 2: nothing of this end's own is published, so only the badge is looked at.
        QJsonObject connection = connectionEntry(kConnection, "active", service.endpointId, kPeer);
        // The same editor and epoch go into the list entry and into the state reply below, so the
        // two answers describe one consistent connection.
        connection.insert("editor_endpoint_id", editor);
        connection.insert("epoch", 2);
        server.route("GET", interop(QStringLiteral("connections/")), LoopbackReply::json(200, results({connection})));
        server.route("GET", interop(QStringLiteral("connections/%1/state/").arg(kConnection)),
                     LoopbackReply::json(200, {{"revision", 0}, {"epoch", 2}, {"editor_endpoint_id", editor}}));

        auto window = std::make_unique<MainWindow>(nullptr, client);
        // False selects the Chinese interface, which the expected texts below are written in.
        window->workArea()->setInterfaceLanguage(false);
        // A child widget counts as visible only while its window is shown, so without this the
        // later visibility checks could not pass.
        window->show();
        auto* badge = window->findChild<QToolButton*>(QStringLiteral("WorkbenchSyncLock"));
        QVERIFY(badge);
        auto* transfer = badge->findChild<QAction*>(QStringLiteral("WorkbenchTransferEditor"));
        QVERIFY(transfer);
        auto* controller = window->findChild<InterconnectController*>();
        QVERIFY(controller);
        // No connection has been loaded yet, so the badge must start hidden.
        QVERIFY(!badge->isVisible());

        QVERIFY(service.bringOnlineAndSettle(*controller, 1));
        QVERIFY(settle(*controller));
        QTRY_VERIFY_WITH_TIMEOUT(badge->isVisible(), kWait);
        QVERIFY(badge->isEnabled());
        QVERIFY(!badge->icon().isNull());
        QCOMPARE(badge->text(), text);
        QCOMPARE(badge->toolTip(), QStringLiteral("关闭锁：暂停作品同步，聊天和文件传送继续。"));
        // Holds in both rows: being the editor is not enough to enable the hand-over, and neither
        // is having the peer as editor.
        QVERIFY(!transfer->isEnabled());

        // Clicks 8 pixels from the left edge at mid height instead of the default centre. The
        // state is read right after the click, so the toggle must take effect synchronously.
        QTest::mouseClick(badge, Qt::LeftButton, {}, QPoint(8, badge->height() / 2));
        QVERIFY(controller->syncPaused());
        // The paused text is the same in both rows. The editor is named again only after the
        // second click.
        QCOMPARE(badge->text(), QStringLiteral("同步暂停"));
        QCOMPARE(badge->toolTip(), QStringLiteral("打开锁：立即同步最新作品，再自动同步修改。"));
        QTest::mouseClick(badge, Qt::LeftButton, {}, QPoint(8, badge->height() / 2));
        QVERIFY(!controller->syncPaused());
        QCOMPARE(badge->text(), text);

        // The connection goes away: the badge with it.
        server.route("GET", interop(QStringLiteral("connections/")), LoopbackReply::json(200, results({})));
        // The reply arrives through the event loop, so the badge is polled until it hides instead
        // of being checked at once.
        controller->refresh();
        QTRY_VERIFY_WITH_TIMEOUT(!badge->isVisible(), kWait);
        QVERIFY(settle(*controller));
        // The controller is found below the window and goes with it. It is destroyed here, after
        // settling, so that it is gone before the pool is drained.
        window.reset();
        drainPool();
    }
};

ORVANE_TEST_MAIN(TestWorkbenchSyncBadge)
#include "tst_workbenchsyncbadge.moc"
