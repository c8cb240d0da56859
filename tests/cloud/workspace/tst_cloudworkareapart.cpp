// The work area's cloud part on a stand-in work area: the header's account button follows a
// sign-out at once while the workspace window stays open, and the workspace window takes the
// keyboard only when the user has just asked for it, never when it opens after a wait.
#include "WorkspaceWindowFixture.h"

#include "cloud/account/ui/AnnouncementController.h"
#include "cloud/workspace/CloudWorkAreaHost.h"
#include "cloud/workspace/CloudWorkAreaPart.h"
#include "i18n/UiText.h"
#include "interconnect/InterconnectWorkspaceController.h"
#include "interconnect/ui/CloudInterconnectDialog.h"
#include "session/ui/StatusLine.h"
#include "session/ui/WorkAreaContext.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>

using namespace orvane;
using namespace orvane::testing;

namespace {

const QString kHeld = QStringLiteral("/api/v1/held/");

// The main window as the part sees it: the header's account button, a command line the user types
// into and the status line; nothing else of the work area is used.
class StandInWorkArea : public WorkAreaContext, public CloudWorkAreaHost {
public:
    QWidget window;
    QToolButton* account = nullptr;
    QLineEdit* commandLine = nullptr;
    StatusLine* status = nullptr;

    StandInWorkArea()
    {
        auto* column = new QVBoxLayout(&window);
        account = new QToolButton(&window);
        account->setObjectName(QStringLiteral("WorkbenchUserAvatar"));
        commandLine = new QLineEdit(&window);
        status = new StatusLine(QStringLiteral("就绪"), &window);
        column->addWidget(account);
        column->addWidget(commandLine);
        column->addWidget(status);
        window.resize(400, 200);
    }

    // WorkAreaContext
    ProjectSession& session() const override { return m_session; }
    QWidget* dialogParent() const override { return const_cast<QWidget*>(&window); }
    StatusLine* statusLine() const override { return status; }
    void showWarning(const QString& text) override { status->showFailure(text); }
    bool uiLanguage() const override { return uiLanguageIsEnglish(); }
    int workspaceMode() const override { return 0; }
    void execute(ActionCode) override {}
    bool runDocumentEdit(const QString&, const DocumentEdit&) override { return false; }
    void refreshPanels() override {}
    bool panelsRefreshing() const override { return false; }
    std::vector<std::uint64_t> selectedLamps() const override { return {}; }
    void selectLamps(const std::vector<std::uint64_t>&, bool) override {}
    const QString& currentControllerKey() const override { return m_controllerKey; }
    int currentPort() const override { return 0; }
    int currentControllerIndex() const override { return -1; }
    void setCurrentController(const QString&, int) override {}

    // CloudWorkAreaHost
    QToolButton* accountButton() const override { return account; }
    QToolButton* syncLockButton() const override { return nullptr; }
    void equalizeHeaderSideWidths() override {}
    bool openReceivedProject(const QString&) override { return false; }

private:
    mutable ProjectSession m_session;
    QString m_controllerKey;
};

} // namespace

class TestCloudWorkAreaPart : public WorkspaceWindowFixture {
    Q_OBJECT

    std::unique_ptr<StandInWorkArea> area;
    std::unique_ptr<InterconnectController> interconnect;
    std::unique_ptr<ContactsController> contacts;
    std::unique_ptr<InterconnectWorkspaceController> interconnectWorkspace;
    std::unique_ptr<CloudWorkAreaPart> cloudPart;

    // The part on the stand-in, as the work area makes it at start; its restore runs at once.
    void makePart()
    {
        area = std::make_unique<StandInWorkArea>();
        interconnect = std::make_unique<InterconnectController>(cloud.client, nullptr);
        contacts = std::make_unique<ContactsController>(cloud.client, interconnect.get(), nullptr);
        interconnectWorkspace = std::make_unique<InterconnectWorkspaceController>(interconnect.get(), cloud.client,
                                                                                  &area->session(), nullptr);
        CloudWorkAreaServices services;
        services.client = cloud.client;
        services.interconnect = interconnect.get();
        services.contacts = contacts.get();
        services.interconnectWorkspace = interconnectWorkspace.get();
        services.announcements = new AnnouncementController(cloud.client, &area->window);
        services.askToSave = [] { return true; };
        cloudPart = std::make_unique<CloudWorkAreaPart>(*area, *area, std::move(services), &area->window, nullptr);
    }

    // The part with its start-up work ended, on a shown and active stand-in whose command line
    // has the keyboard.
    bool startTyping()
    {
        makePart();
        if (!QTest::qWaitFor(
                [this] { return area->window.findChild<CloudInterconnectDialog*>() && !cloudPart->restoring(); },
                10000))
            return false;
        return activateStandIn();
    }

    bool activateStandIn()
    {
        area->window.show();
        area->window.activateWindow();
        if (!QTest::qWaitForWindowActive(&area->window))
            return false;
        area->commandLine->setFocus();
        return QTest::qWaitFor([this] { return QApplication::focusWidget() == area->commandLine; }, 10000);
    }

    CloudWorkspaceDialog* workspaceWindow() const
    {
        return area ? area->window.findChild<CloudWorkspaceDialog*>(QStringLiteral("LightCloudWorkspace")) : nullptr;
    }

    // A workspace window that opened by itself: on screen and idle, with every focus change the
    // window system meant for it delivered.
    bool openedByItself()
    {
        if (!QTest::qWaitFor([this] { return workspaceWindow() && workspaceWindow()->isVisible(); }, 10000) ||
            !QTest::qWaitForWindowExposed(workspaceWindow()) ||
            !QTest::qWaitFor([this] { return !workspaceWindow()->isBusy(); }, 10000))
            return false;
        for (int round = 0; round < 2; ++round) {
            QGuiApplication::sync();
            QCoreApplication::processEvents();
        }
        return true;
    }

    // Holds a request of the workspace window until the double's stalls are released.
    bool holdAWindowRequest()
    {
        cloud.hold(kHeld);
        workspaceWindow()->runRequest([client = cloud.client] { return client->request("GET", kHeld); },
                                      [](const CloudResponse&) {}, [](const CloudResponse&) {}, false);
        return QTest::qWaitFor([this] { return cloud.server->heldRequests().size() == 1; }, 10000);
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(prepare()); }
    void init() { QVERIFY(startCase()); }

    void cleanup()
    {
        cloud.server->releaseStalls();
        cloudPart.reset();
        interconnectWorkspace.reset();
        contacts.reset();
        interconnect.reset();
        area.reset();
        endCaseWithoutStrayBoxes();
    }

    void headerFollowsASignOutAtOnce_data()
    {
        QTest::addColumn<bool>("inWindow");
        QTest::newRow("the workspace window's sign-out") << true;
        QTest::newRow("a sign-out elsewhere") << false;
    }

    // The header stops naming the account as soon as it is signed out, while the workspace window
    // stays open.
    void headerFollowsASignOutAtOnce()
    {
        QFETCH(bool, inWindow);
        QVERIFY(startTyping());
        QVERIFY(cloud.signIn());
        cloudPart->updateUserAvatarButton();
        QCOMPARE(area->account->text(), QStringLiteral("Ada"));
        cloudPart->ensureCloudWorkspace();
        QVERIFY(openedByItself());
        CloudWorkspaceDialog* window = workspaceWindow();

        if (inWindow) {
            window->findChild<QPushButton*>(QStringLiteral("Cloud_session"))->click();
        } else {
            auto future = QtConcurrent::run([client = cloud.client] { return client->logout(); });
            QTRY_VERIFY(future.isFinished());
        }
        QTRY_VERIFY(!cloud.client->isSignedIn());
        QTRY_COMPARE(area->account->text(), QStringLiteral("会员登录"));
        QCOMPARE(area->account->accessibleName(), QStringLiteral("会员登录"));
        QCOMPARE(area->account->toolTip(), QStringLiteral("登录或注册"));
        QVERIFY(window->isVisible());
    }

    void windowTakesTheKeyboardOnlyWhenJustAskedFor_data()
    {
        QTest::addColumn<QString>("when");
        QTest::addColumn<bool>("takes");
        QTest::newRow("asked now") << "now" << true;
        QTest::newRow("asked during the login restore") << "restore" << false;
        QTest::newRow("asked while the window was busy") << "busy" << false;
    }

    // The user asks for the workspace and goes on typing in the command line; a window that opens
    // only after a wait appears without taking the keyboard, so the keys typed meanwhile go on
    // reaching the command line and none changes the window's theme.
    void windowTakesTheKeyboardOnlyWhenJustAskedFor()
    {
        QFETCH(QString, when);
        QFETCH(bool, takes);
        setUiLanguage(true);
        QVERIFY(cloud.signIn());
        if (when == QLatin1String("restore")) {
            // The restore waits for the session, which a request of the client holds.
            cloud.hold(kHeld);
            auto held = QtConcurrent::run([client = cloud.client] { return client->request("GET", kHeld); });
            QTRY_COMPARE(cloud.server->heldRequests().size(), 1);
            makePart();
            QTRY_VERIFY(cloudPart->restoring());
            QVERIFY(activateStandIn());
            cloudPart->ensureCloudWorkspace();
            QCOMPARE(area->status->text(), QStringLiteral("Signing in automatically, please wait…"));
            QVERIFY(!workspaceWindow());
            QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("list "));
            cloud.server->releaseStalls();
            QTRY_VERIFY(held.isFinished());
        } else {
            QVERIFY(startTyping());
            if (when == QLatin1String("busy")) {
                // Opened once and closed; asked for again while a request of the window runs.
                cloudPart->ensureCloudWorkspace();
                QVERIFY(openedByItself());
                workspaceWindow()->hide();
                QVERIFY(activateStandIn());
                QVERIFY(holdAWindowRequest());
                cloudPart->ensureCloudWorkspace();
                QVERIFY(!workspaceWindow()->isVisible());
                QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("list "));
                cloud.server->releaseStalls();
            } else {
                cloudPart->ensureCloudWorkspace();
            }
        }
        QVERIFY(openedByItself());
        CloudWorkspaceDialog* window = workspaceWindow();
        QCOMPARE(window->currentSection(), QStringLiteral("contacts"));
        if (takes) {
            QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(window));
            return;
        }
        QCOMPARE(QApplication::activeWindow(), &area->window);
        QCOMPARE(QApplication::focusWidget(), area->commandLine);
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("company"));
        QVERIFY(area->commandLine->text().endsWith(QStringLiteral("company")));
        QCOMPARE(window->findChild<QComboBox*>(QStringLiteral("cloudTheme"))->currentData().toString(),
                 QStringLiteral("dark"));
        QVERIFY(!QSettings().contains(QStringLiteral("cloud/workspaceTheme")));
    }
};

ORVANE_TEST_MAIN(TestCloudWorkAreaPart)
#include "tst_cloudworkareapart.moc"
