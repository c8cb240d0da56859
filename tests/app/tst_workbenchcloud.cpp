// The work area's way into the cloud, driven through its header on a cloud double: the login
// restore at start (held, granted, refused), the one workspace window and interconnect window,
// the account button, the live-sync lock and what the work area deletes when it goes.
#include "../interconnect/InterconnectService.h"
#include "PrivateKeyring.h"
#include "app/MainWindow.h"
#include "app/workbench/Workbench.h"
#include "cloud/account/ui/AnnouncementController.h"
#include "cloud/client/CloudClient.h"
#include "cloud/client/CloudSessionStore.h"
#include "cloud/workspace/CloudWorkspaceDialog.h"
#include "interconnect/InterconnectController.h"
#include "interconnect/InterconnectWorkspaceController.h"
#include "interconnect/ui/CloudConnectionRequestPrompt.h"
#include "interconnect/ui/CloudContactsDock.h"
#include "interconnect/ui/CloudInterconnectDialog.h"
#include "support/LoopbackHttpServer.h"
#include "support/MessageBoxAnswers.h"
#include "support/ModalDialogs.h"
#include "support/WorkbenchWindowFixture.h"

#include <QAction>
#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QJsonArray>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QToolButton>

#include <memory>

#include "support/GlDriverPin.h"

using namespace orvane;
using namespace orvane::test;
using namespace orvane::testing;

namespace {

const QString kRefresh = QStringLiteral("/api/v1/auth/refresh/");
const QString kMe = QStringLiteral("/api/v1/auth/me/");
const QString kLogin = QStringLiteral("/api/v1/auth/login/");

QJsonObject member(const QString& displayName)
{
    QJsonObject account = accountJson(42, QStringLiteral("ada"));
    account.insert(QStringLiteral("display_name"), displayName);
    return account;
}

// The one workspace window among the main window's children; null before the first opening.
CloudWorkspaceDialog* workspaceWindow(QWidget& window)
{
    const QList<QDialog*> found = window.findChildren<QDialog*>(QStringLiteral("LightCloudWorkspace"));
    return found.size() == 1 ? dynamic_cast<CloudWorkspaceDialog*>(found.first()) : nullptr;
}

int workspaceWindowCount(QWidget& window)
{
    return int(window.findChildren<QDialog*>(QStringLiteral("LightCloudWorkspace")).size());
}

QToolButton* headerButton(QWidget& window, const QString& name)
{
    return childNamed<QToolButton>(&window, name);
}

QString statusText(QWidget& window)
{
    return childNamed<QLabel>(&window, QStringLiteral("WorkbenchStatus"))->text();
}

// Whether the icon is drawn in `colour`: some opaque pixel of that colour, and none of `other`.
bool drawnIn(const QIcon& icon, const QColor& colour, const QColor& other = {})
{
    const QImage image = icon.pixmap(48, 48).toImage().convertToFormat(QImage::Format_ARGB32);
    bool found = false;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.alpha() < 255)
                continue;
            if (pixel.rgb() == colour.rgb())
                found = true;
            if (other.isValid() && pixel.rgb() == other.rgb())
                return false;
        }
    }
    return found;
}

// Waits until the work area's start-up cloud work (interconnect start, login restore) has ended;
// the account button keeps its look while the restore runs.
bool startSettled(QWidget& window)
{
    if (!QTest::qWaitFor([&] { return window.findChild<CloudInterconnectDialog*>() != nullptr; }, kWait))
        return false;
    drainPool();
    return true;
}

// Answers every sign-in dialog by one of its buttons and counts the dialogs.
ModalDialogDriver* answerSignIn(QObject* owner, const QString& button)
{
    auto* driver = new ModalDialogDriver([button](QDialog* dialog) {
        QCOMPARE(dialog->objectName(), QStringLiteral("OrvaneAccountDialog"));
        if (auto* answer = childNamed<QPushButton>(dialog, button))
            answer->click();
        else
            dialog->reject();
    });
    driver->setParent(owner);
    return driver;
}

// An empty public list, so that the workspace window opened as a guest finds nothing to report:
// an unanswered list would end in a warning box that no one closes once the test has moved on.
void answerPublicList(LoopbackHttpServer& server)
{
    const QJsonObject empty{{QStringLiteral("results"), QJsonArray()}};
    server.route("GET", QStringLiteral("/api/v1/resource-categories/"), LoopbackReply::json(200, empty));
    server.route("GET", QStringLiteral("/api/v1/assets/"), LoopbackReply::json(200, empty));
}

} // namespace

class TestWorkbenchCloud : public QObject {
    Q_OBJECT
    PrivateKeyring keyring;
    bool keyringReady = false;
    QString keyringReason;

    // A client of `server` whose remembered login (refresh token "refresh-1" for account 42) lies
    // in `folder`, with the restore's token rotation answered by `refresh`.
    std::shared_ptr<CloudClient> rememberedClient(LoopbackHttpServer& server, const QTemporaryDir& folder,
                                                  const LoopbackReply& refresh)
    {
        auto store = std::make_shared<CloudSessionStore>(folder.path());
        QString error;
        if (!store->save(RememberedSession{server.baseUrl(), QStringLiteral("refresh-1"), 42}, &error)) {
            qWarning("remembering failed: %s", qPrintable(error));
            return {};
        }
        server.route("POST", kRefresh, refresh);
        server.route("GET", kMe, LoopbackReply::json(200, member(QStringLiteral("Ada"))));
        return std::make_shared<CloudClient>(server.baseUrl(), store);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        retirePoolThreads();
        keyringReady = keyring.start(&keyringReason);
    }

    void cleanup() { drainPool(); }

    // A click while the remembered login is being restored only says so and notes the wish; the
    // restore's end opens the window once: signed in on the friends section without the sign-in
    // dialog, or, the restore refused without a word, through the sign-in dialog, whose "browse
    // public resources" opens it as a guest.
    void clickDuringTheRestoreOpensTheWorkspaceAfterIt_data()
    {
        QTest::addColumn<LoopbackReply>("rotation");
        QTest::addColumn<int>("signInDialogs");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("caption");
        QTest::newRow("restored") << LoopbackReply::json(
                                         200, tokenPair(QStringLiteral("access-2"), QStringLiteral("refresh-2")))
                                  << 0 << QStringLiteral("contacts") << QStringLiteral("Ada");
        QTest::newRow("refused") << LoopbackReply::json(401, {{"detail", "token not valid"}}) << 1
                                 << QStringLiteral("public") << QStringLiteral("会员登录");
    }
    void clickDuringTheRestoreOpensTheWorkspaceAfterIt()
    {
        QFETCH(LoopbackReply, rotation);
        QFETCH(int, signInDialogs);
        QFETCH(QString, section);
        QFETCH(QString, caption);
        if (!keyringReady) {
            if (PrivateKeyring::required())
                QFAIL(qPrintable(keyringReason));
            QSKIP(qPrintable(QStringLiteral("keyring: ") + keyringReason));
        }
        LoopbackHttpServer server;
        QTemporaryDir folder;
        rotation.stall = true;
        auto client = rememberedClient(server, folder, rotation);
        QVERIFY(client);
        auto window = chineseMainWindow(client);
        QVERIFY(showExposed(*window));
        QTRY_COMPARE_WITH_TIMEOUT(server.heldRequests().size(), 1, kWait);

        MessageBoxAnswers boxes;
        ModalDialogDriver* signIn = answerSignIn(this, QStringLiteral("cloudBrowsePublic"));
        QToolButton* account = headerButton(*window, QStringLiteral("WorkbenchUserAvatar"));
        account->click();
        QCOMPARE(statusText(*window), QStringLiteral("正在自动登录，请稍候…"));
        headerButton(*window, QStringLiteral("WorkbenchCloudWorkspace"))->click();
        QCOMPARE(account->text(), QStringLiteral("会员登录"));
        QCOMPARE(signIn->handled, 0);
        QCOMPARE(workspaceWindowCount(*window), 0);

        server.releaseStalls();
        QTRY_VERIFY_WITH_TIMEOUT(workspaceWindow(*window) && workspaceWindow(*window)->isVisible(), kWait);
        QTRY_COMPARE_WITH_TIMEOUT(workspaceWindow(*window)->currentSection(), section, kWait);
        QCOMPARE(workspaceWindowCount(*window), 1);
        QCOMPARE(signIn->handled, signInDialogs);
        QVERIFY(boxes.seen.isEmpty());
        QCOMPARE(client->isSignedIn(), signInDialogs == 0);
        QCOMPARE(account->text(), caption);
        QCOMPARE(window->workArea()->announcementController()->accountId(), client->currentAccountId());
        delete signIn;
    }

    // Closing only hides the window: the next opening shows the same window and makes no second
    // interconnect window.
    void secondOpeningReusesBothWindows_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("section");
        QTest::newRow("member") << true << QStringLiteral("contacts");
        QTest::newRow("guest") << false << QStringLiteral("public");
    }
    void secondOpeningReusesBothWindows()
    {
        QFETCH(bool, signedIn);
        QFETCH(QString, section);
        LoopbackHttpServer server;
        auto client = std::make_shared<CloudClient>(server.baseUrl(), nullptr);
        if (signedIn)
            QVERIFY(orvane::test::signIn(*client, server));
        auto window = chineseMainWindow(client);
        QVERIFY(showExposed(*window));
        QVERIFY(startSettled(*window));
        auto* interconnect = window->findChild<CloudInterconnectDialog*>();
        ModalDialogDriver* signIn = answerSignIn(this, QStringLiteral("cloudBrowsePublic"));

        headerButton(*window, QStringLiteral("WorkbenchCloudWorkspace"))->click();
        QTRY_VERIFY(workspaceWindow(*window) && workspaceWindow(*window)->isVisible());
        CloudWorkspaceDialog* first = workspaceWindow(*window);
        QTRY_COMPARE(first->currentSection(), section);
        QVERIFY(!first->isModal());
        QCOMPARE(first->parentWidget(), window.get());
        first->close();
        QTRY_VERIFY(!first->isVisible());

        headerButton(*window, QStringLiteral("WorkbenchUserAvatar"))->click();
        QTRY_VERIFY(first->isVisible());
        QCOMPARE(workspaceWindow(*window), first);
        QCOMPARE(workspaceWindowCount(*window), 1);
        QCOMPARE(first->currentSection(), section);
        QCOMPARE(window->findChildren<CloudInterconnectDialog*>().size(), 1);
        QCOMPARE(window->findChild<CloudInterconnectDialog*>(), interconnect);
        QCOMPARE(signIn->handled, signedIn ? 0 : 2);
        delete signIn;
    }

    // The account button: a member's name elided to 120 pixels (tool tip and accessible name
    // whole, left alone by a language switch), or the sign-in caption that follows the language;
    // both header sides stay equally wide.
    void accountButtonShowsTheAccount_data()
    {
        QTest::addColumn<QString>("displayName");
        QTest::newRow("member with a long name") << QStringLiteral("Wolfgang Amadeus ").repeated(4).left(60);
        QTest::newRow("guest") << QString();
    }
    void accountButtonShowsTheAccount()
    {
        QFETCH(QString, displayName);
        LoopbackHttpServer server;
        auto client = std::make_shared<CloudClient>(server.baseUrl(), nullptr);
        if (!displayName.isEmpty()) {
            server.route("POST", kLogin,
                         signInReply(QStringLiteral("access-1"), QStringLiteral("refresh-1"), member(displayName)));
            QVERIFY(client->login(QStringLiteral("ada"), QStringLiteral("secret password")).ok());
        }
        auto window = chineseMainWindow(client);
        QVERIFY(showExposed(*window));
        QVERIFY(startSettled(*window));
        QToolButton* account = headerButton(*window, QStringLiteral("WorkbenchUserAvatar"));
        auto* brand = childNamed<QWidget>(window.get(), QStringLiteral("WorkbenchHeaderBrand"));
        auto* actions = childNamed<QWidget>(window.get(), QStringLiteral("WorkbenchHeaderActions"));

        if (displayName.isEmpty()) {
            QCOMPARE(account->text(), QStringLiteral("会员登录"));
            QCOMPARE(account->accessibleName(), QStringLiteral("会员登录"));
            QCOMPARE(account->toolTip(), QStringLiteral("登录或注册"));
            window->workArea()->setInterfaceLanguage(true);
            QCOMPARE(account->text(), QStringLiteral("Sign in"));
            QCOMPARE(account->accessibleName(), QStringLiteral("Sign in"));
            QCOMPARE(account->toolTip(), QStringLiteral("Sign in or register"));
        } else {
            const QString shown = account->text();
            QVERIFY(shown.endsWith(QChar(0x2026)));
            QVERIFY(displayName.startsWith(shown.chopped(1)));
            QVERIFY(account->fontMetrics().horizontalAdvance(shown) <= 120);
            QCOMPARE(account->accessibleName(), displayName);
            QCOMPARE(account->toolTip(), displayName + QStringLiteral("\n云端账号与资源"));
            QVERIFY(!account->property("sourceCaption").isValid());
            window->workArea()->setInterfaceLanguage(true);
            QCOMPARE(account->text(), shown);
            QCOMPARE(account->accessibleName(), displayName);
            QCOMPARE(account->toolTip(), displayName + QStringLiteral("\nCloud account and resources"));
        }
        QTRY_COMPARE(brand->width(), actions->width());
        QCOMPARE(brand->width(), std::max(brand->sizeHint().width(), actions->sizeHint().width()));
        window->workArea()->setInterfaceLanguage(false);
    }

    // A running session that ends on its own (the rotation's reply lost, or the rotation refused)
    // is told where the user looks: the account button turns back to signing in and says why, and
    // so does the status line, in the language shown and after a switch.
    void endedSignInIsTold_data()
    {
        QTest::addColumn<LoopbackReply>("rotation");
        QTest::addColumn<bool>("english");
        QTest::newRow("rotation reply lost, Chinese") << LoopbackReply::dropped() << false;
        QTest::newRow("rotation refused, English") << LoopbackReply::json(401, {}) << true;
    }
    void endedSignInIsTold()
    {
        QFETCH(LoopbackReply, rotation);
        QFETCH(bool, english);
        LoopbackHttpServer server;
        auto client = std::make_shared<CloudClient>(server.baseUrl(), nullptr);
        server.route(
            "POST", kLogin,
            signInReply(QStringLiteral("access-1"), QStringLiteral("refresh-1"), member(QStringLiteral("Ada"))));
        QVERIFY(client->login(QStringLiteral("ada"), QStringLiteral("secret password")).ok());
        auto window = mainWindowIn(english, client);
        QVERIFY(showExposed(*window));
        QVERIFY(startSettled(*window));
        QToolButton* account = headerButton(*window, QStringLiteral("WorkbenchUserAvatar"));
        QCOMPARE(account->text(), QStringLiteral("Ada"));

        server.route("GET", QStringLiteral("/api/v1/test/"), LoopbackReply::json(401, {}));
        server.route("POST", kRefresh, rotation);
        QThread* worker = QThread::create([client] { client->request("GET", QStringLiteral("/api/v1/test/")); });
        worker->start();
        QTRY_VERIFY_WITH_TIMEOUT(worker->isFinished(), kWait);
        delete worker;
        QVERIFY(!client->isSignedIn());
        QCOMPARE(server.requestCount("POST", kRefresh), 1);

        const QString chinese = QStringLiteral("登录已结束，请重新登录。");
        const QString translated = QStringLiteral("Your sign-in has ended. Please sign in again.");
        QTRY_COMPARE(statusText(*window), english ? translated : chinese);
        QCOMPARE(account->text(), english ? QStringLiteral("Sign in") : QStringLiteral("会员登录"));
        QCOMPARE(account->toolTip(), english ? translated : chinese);
        window->workArea()->setInterfaceLanguage(!english);
        QCOMPARE(statusText(*window), english ? chinese : translated);
        QCOMPARE(account->text(), english ? QStringLiteral("会员登录") : QStringLiteral("Sign in"));
        QCOMPARE(account->toolTip(), english ? chinese : translated);
        window->workArea()->setInterfaceLanguage(false);
    }

    void cloudWorkspaceButtonWearsTheChatIcon()
    {
        LoopbackHttpServer server;
        auto window = chineseMainWindow(std::make_shared<CloudClient>(server.baseUrl(), nullptr));
        QToolButton* button = headerButton(*window, QStringLiteral("WorkbenchCloudWorkspace"));
        QCOMPARE(button->iconSize(), QSize(24, 24));
        QVERIFY(drawnIn(button->icon(), QColor(QStringLiteral("#d6e4ee"))));
        QCOMPARE(button->toolTip(), QStringLiteral("云工作台"));
    }

    // This end edits a synced connection: once its project is published, the hand-over may
    // start; pausing the sync turns the lock grey and closed and the hand-over off.
    void pausedSyncLocksTheBadge()
    {
        LoopbackHttpServer server;
        auto client = std::make_shared<CloudClient>(server.baseUrl(), nullptr);
        QVERIFY(orvane::test::signIn(*client, server));
        InterconnectService service(server);
        service.routeAll();
        QJsonObject connection = connectionEntry(kConnection, "active", service.endpointId, kPeer);
        server.route("GET", interop(QStringLiteral("connections/")), LoopbackReply::json(200, results({connection})));
        const QString state = interop(QStringLiteral("connections/%1/state/").arg(kConnection));
        server.route(
            "GET", state,
            LoopbackReply::json(200, {{"revision", 0}, {"epoch", 1}, {"editor_endpoint_id", service.endpointId}}));
        server.route(
            "POST", state,
            LoopbackReply::json(200, {{"revision", 1}, {"epoch", 1}, {"editor_endpoint_id", service.endpointId}}));

        auto window = chineseMainWindow(client);
        QVERIFY(showExposed(*window));
        QToolButton* lock = headerButton(*window, QStringLiteral("WorkbenchSyncLock"));
        auto* transfer = lock->findChild<QAction*>(QStringLiteral("WorkbenchTransferEditor"));
        QVERIFY(transfer);
        auto* controller = window->workArea()->interconnectController();
        QVERIFY(service.bringOnlineAndSettle(*controller, 1));
        QTRY_VERIFY_WITH_TIMEOUT(lock->isVisible(), kWait);
        QTRY_VERIFY_WITH_TIMEOUT(controller->canTransferEditor(), kWait);
        QVERIFY(transfer->isEnabled());
        QCOMPARE(lock->text(), QStringLiteral("同步 · 我编辑"));
        QVERIFY(drawnIn(lock->icon(), QColor(QStringLiteral("#35d58c")), QColor(QStringLiteral("#9ba7b5"))));

        QTest::mouseClick(lock, Qt::LeftButton, {}, QPoint(8, lock->height() / 2));
        QVERIFY(controller->syncPaused());
        QCOMPARE(lock->text(), QStringLiteral("同步暂停"));
        QCOMPARE(lock->toolTip(), QStringLiteral("打开锁：立即同步最新作品，再自动同步修改。"));
        QVERIFY(drawnIn(lock->icon(), QColor(QStringLiteral("#9ba7b5")), QColor(QStringLiteral("#35d58c"))));
        QVERIFY(!transfer->isEnabled());
        QVERIFY(lock->isVisible());
        QVERIFY(settle(*controller));
        window.reset();
    }

    // "Synced… the other side is editing" belongs to the co-edit: when the peer leaves it, the line
    // says that it left, also over a newer "synced" of this end's own publication.
    void aCoEditStatusEndsWithTheCoEdit_data()
    {
        QTest::addColumn<bool>("newerMessage");
        QTest::newRow("still shown") << false;
        QTest::newRow("replaced meanwhile") << true;
    }

    void aCoEditStatusEndsWithTheCoEdit()
    {
        QFETCH(bool, newerMessage);
        LoopbackHttpServer server;
        auto client = std::make_shared<CloudClient>(server.baseUrl(), nullptr);
        QVERIFY(orvane::test::signIn(*client, server));
        InterconnectService service(server);
        service.routeAll();
        QJsonObject connection = connectionEntry(kConnection, "active", kPeer, service.endpointId);
        connection.insert("editor_endpoint_id", kPeer);
        server.route("GET", interop(QStringLiteral("connections/")), LoopbackReply::json(200, results({connection})));
        server.route("GET", interop(QStringLiteral("connections/%1/state/").arg(kConnection)),
                     LoopbackReply::json(200, {{"revision", 0}, {"epoch", 1}, {"editor_endpoint_id", kPeer}}));

        auto window = chineseMainWindow(client);
        QVERIFY(showExposed(*window));
        auto* controller = window->workArea()->interconnectController();
        QVERIFY(service.bringOnlineAndSettle(*controller, 1));
        QTRY_VERIFY_WITH_TIMEOUT(controller->isConnectionUsable(QStringLiteral("sync")), kWait);
        auto* received = window->findChild<InterconnectWorkspaceController*>();
        QVERIFY(received);
        const QString synced = QStringLiteral("已同步到软件：版本 1。对方负责编辑。");
        Q_EMIT received->statusChanged(synced);
        QCOMPARE(statusText(*window), synced);
        // A change that leaves the co-edit as it was keeps it.
        Q_EMIT controller->changed();
        QCOMPARE(statusText(*window), synced);
        if (newerMessage)
            Q_EMIT controller->statusChanged(QStringLiteral("设计和动画已同步。"));

        connection.insert("status", "closed");
        server.route("GET", interop(QStringLiteral("connections/")), LoopbackReply::json(200, results({connection})));
        controller->refresh();
        QTRY_VERIFY_WITH_TIMEOUT(!controller->isConnectionUsable(QStringLiteral("sync")), kWait);
        QVERIFY(settle(*controller));
        QCOMPARE(statusText(*window), QStringLiteral("对方已结束连接，作品同步已停止。"));
        window.reset();
    }

    // The interconnect's relays reach the work area: its status texts show on the status line,
    // and a project received from a peer hides the workspace window and brings the work area
    // forward.
    void interconnectRelaysReachTheWorkArea()
    {
        LoopbackHttpServer server;
        answerPublicList(server);
        auto window = chineseMainWindow(std::make_shared<CloudClient>(server.baseUrl(), nullptr));
        QVERIFY(showExposed(*window));
        QVERIFY(startSettled(*window));
        auto* received = window->findChild<InterconnectWorkspaceController*>();
        QVERIFY(received);

        Q_EMIT window->workArea()->interconnectController()->statusChanged(QStringLiteral("设计和动画已同步。"));
        QCOMPARE(statusText(*window), QStringLiteral("设计和动画已同步。"));
        Q_EMIT received->statusChanged(QStringLiteral("本地作品备份失败，未替换当前作品。"));
        QCOMPARE(statusText(*window), QStringLiteral("本地作品备份失败，未替换当前作品。"));

        ModalDialogDriver* signIn = answerSignIn(this, QStringLiteral("cloudBrowsePublic"));
        headerButton(*window, QStringLiteral("WorkbenchCloudWorkspace"))->click();
        QTRY_VERIFY(workspaceWindow(*window) && workspaceWindow(*window)->isVisible());
        delete signIn;
        Q_EMIT received->workspaceReady();
        QVERIFY(!workspaceWindow(*window)->isVisible());
        QVERIFY(window->isVisible());
        QTRY_COMPARE(QApplication::activeWindow(), window.get());
    }

    // The work area deletes the windows of its cloud part before its services go: the request
    // prompt, then the workspace window with the contacts panel and the interconnect window its
    // communications page took in.
    void destructorDeletesTheWorkspaceWindowFirst()
    {
        LoopbackHttpServer server;
        answerPublicList(server);
        auto window = chineseMainWindow(std::make_shared<CloudClient>(server.baseUrl(), nullptr));
        QVERIFY(showExposed(*window));
        QVERIFY(startSettled(*window));
        ModalDialogDriver* signIn = answerSignIn(this, QStringLiteral("cloudBrowsePublic"));
        headerButton(*window, QStringLiteral("WorkbenchCloudWorkspace"))->click();
        QTRY_VERIFY(workspaceWindow(*window));
        delete signIn;
        QStringList destroyed;
        auto record = [&destroyed](QObject* object, const QString& name) {
            QVERIFY(object);
            QObject::connect(object, &QObject::destroyed, [&destroyed, name] { destroyed << name; });
        };
        record(window->findChild<CloudConnectionRequestPrompt*>(), QStringLiteral("prompt"));
        record(workspaceWindow(*window), QStringLiteral("workspace"));
        record(window->findChild<CloudContactsDock*>(), QStringLiteral("contacts"));
        record(window->findChild<CloudInterconnectDialog*>(), QStringLiteral("interconnect"));
        window.reset();
        // The workspace page holds the contacts panel and the interconnect window by then.
        QCOMPARE(destroyed.mid(0, 2), (QStringList{"prompt", "workspace"}));
        QCOMPARE(QSet<QString>(destroyed.begin() + 2, destroyed.end()), (QSet<QString>{"contacts", "interconnect"}));
        QCOMPARE(destroyed.size(), 4);
    }
};

ORVANE_TEST_MAIN(TestWorkbenchCloud)
#include "tst_workbenchcloud.moc"
