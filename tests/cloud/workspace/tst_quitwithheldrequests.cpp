// Windows and controllers that go while the double holds their requests: each one's work has ended
// by the time it is gone and nothing of it arrives later; and a program that quits with the
// workspace window, the community centre, the announcements and both interconnect controllers
// waiting on held requests ends cleanly.
#include "cloud/account/ui/AnnouncementController.h"
#include "cloud/account/ui/CloudCommunityWidget.h"
#include "cloud/client/CloudClient.h"
#include "cloud/workspace/CloudWorkspaceDialog.h"
#include "i18n/UiLanguage.h"
#include "interconnect/ContactsController.h"
#include "interconnect/InterconnectController.h"
#include "support/LoopbackHttpServer.h"
#include "support/SettingsSandbox.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

using namespace orvane;
using namespace orvane::testing;

namespace {

// Set in the child that quits with its requests held.
const char* const kQuittingChild = "ORVANE_TEST_QUIT_WITH_HELD_REQUESTS";

// The child's double, which lives on until the application object has begun to go.
std::unique_ptr<LoopbackHttpServer>& childServer()
{
    static std::unique_ptr<LoopbackHttpServer> server;
    return server;
}

// A double that signs "ada" in and holds every other request under the service's API.
std::unique_ptr<LoopbackHttpServer> holdingServer()
{
    auto server = std::make_unique<LoopbackHttpServer>();
    const QJsonObject user{{"id", 42}, {"username", "ada"}, {"display_name", "Ada L."}};
    server->route("POST", QStringLiteral("/api/v1/auth/login/"),
                  LoopbackReply::json(200, {{"access_token", "a1"}, {"refresh_token", "r1"}, {"user", user}}));
    server->route("GET", QStringLiteral("/api/v1/auth/me/"), LoopbackReply::json(200, user));
    const auto hold = [](const LoopbackRequest&) {
        LoopbackReply held = LoopbackReply::json(200, {});
        held.stall = true;
        return held;
    };
    server->handlePrefix("GET", QStringLiteral("/api/v1/"), hold);
    server->handlePrefix("POST", QStringLiteral("/api/v1/"), hold);
    return server;
}

bool holds(const LoopbackHttpServer& server, const QString& pathPrefix)
{
    for (const LoopbackHeld& held : server.heldRequests()) {
        if (held.request.path.startsWith(pathPrefix))
            return true;
    }
    return false;
}

} // namespace

class TestQuitWithHeldRequests : public QObject {
    Q_OBJECT
    QTemporaryDir settingsFolder;
    std::unique_ptr<LoopbackHttpServer> server;
    std::shared_ptr<CloudClient> client;
    // The child's parts, in the order the work area makes them; they go with the test object,
    // before the application object, as the work area's go with the main window.
    std::unique_ptr<InterconnectController> interconnect;
    std::unique_ptr<ContactsController> contacts;
    std::unique_ptr<QWidget> announcementHost;
    std::unique_ptr<CloudCommunityWidget> community;
    std::unique_ptr<CloudWorkspaceDialog> workspace;

    bool signIn(LoopbackHttpServer& loopback)
    {
        client = std::make_shared<CloudClient>(loopback.baseUrl(), nullptr);
        return client->login(QStringLiteral("ada"), QStringLiteral("secret")).ok();
    }

    // The child: every part waits on a request (held by the double, or queued behind one for the
    // session) when the program quits as the real one does: its event loop ends, then the test
    // object with the parts goes, then the application object.
    void quitWhileEveryPartWaits()
    {
        // Registered before the first client, so that it runs after the client's own clean-up.
        qAddPostRoutine([] { childServer().reset(); });
        childServer() = holdingServer();
        LoopbackHttpServer& loopback = *childServer();
        QVERIFY(loopback.listening());
        QVERIFY(signIn(loopback));
        interconnect = std::make_unique<InterconnectController>(client, nullptr);
        interconnect->request("GET", QStringLiteral("capabilities/"), {}, [](const CloudResponse&) {});
        contacts = std::make_unique<ContactsController>(client, interconnect.get(), nullptr);
        contacts->refresh();
        announcementHost = std::make_unique<QWidget>();
        (new AnnouncementController(client, announcementHost.get()))->refresh();
        community = std::make_unique<CloudCommunityWidget>(*client, nullptr);
        community->show();
        community->showSection(QStringLiteral("shop"));
        for (const char* path : {"/api/v1/interop/capabilities/", "/api/v1/interop/contacts/", "/api/v1/announcements/",
                                 "/api/v1/shop/products/"})
            QTRY_VERIFY2(holds(loopback, QLatin1String(path)), path);
        // Its first load waits for the session the community centre's request holds.
        workspace = std::make_unique<CloudWorkspaceDialog>(*client, nullptr, nullptr, false, nullptr, QString());
        workspace->show();
        QTRY_VERIFY(workspace->isBusy());
        qInfo("quitting with %d requests held", int(loopback.heldRequests().size()));
        // Exit, not quit: a busy window refuses to close and would keep the program running.
        QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
        QCoreApplication::exec();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(settingsFolder.isValid());
        useSettingsFolder(settingsFolder.path());
        setUiLanguage(false);
    }

    void init()
    {
        if (qEnvironmentVariableIsSet(kQuittingChild))
            return;
        server = holdingServer();
        QVERIFY(server->listening());
        QVERIFY(signIn(*server));
    }

    void cleanup()
    {
        if (qEnvironmentVariableIsSet(kQuittingChild))
            return;
        client.reset();
        server.reset();
    }

    void anOwnerThatGoesEndsItsRequests_data()
    {
        QTest::addColumn<QString>("owner");
        QTest::addColumn<QString>("held"); // the path its request waits on
        QTest::newRow("community centre") << "community"
                                          << "/api/v1/shop/products/";
        QTest::newRow("announcements") << "announcements"
                                       << "/api/v1/announcements/";
        QTest::newRow("interconnect controller") << "interconnect"
                                                 << "/api/v1/interop/capabilities/";
        QTest::newRow("contacts controller") << "contacts"
                                             << "/api/v1/interop/contacts/";
    }

    void anOwnerThatGoesEndsItsRequests()
    {
        QFETCH(QString, owner);
        QFETCH(QString, held);
        auto replies = std::make_shared<int>(0);
        std::unique_ptr<InterconnectController> hub;
        std::unique_ptr<QObject> made;
        if (owner == QLatin1String("community")) {
            auto widget = std::make_unique<CloudCommunityWidget>(*client, nullptr);
            widget->contentChanged = [replies] { ++*replies; };
            widget->showSection(QStringLiteral("shop"));
            made = std::move(widget);
        } else if (owner == QLatin1String("announcements")) {
            auto host = std::make_unique<QWidget>();
            (new AnnouncementController(client, host.get()))->refresh();
            made = std::move(host);
        } else if (owner == QLatin1String("interconnect")) {
            auto controller = std::make_unique<InterconnectController>(client, nullptr);
            controller->request("GET", QStringLiteral("capabilities/"), {},
                                [replies](const CloudResponse&) { ++*replies; });
            made = std::move(controller);
        } else {
            hub = std::make_unique<InterconnectController>(client, nullptr);
            auto controller = std::make_unique<ContactsController>(client, hub.get(), nullptr);
            QObject::connect(controller.get(), &ContactsController::changed, [replies] { ++*replies; });
            controller->refresh();
            made = std::move(controller);
        }
        QTRY_VERIFY(holds(*server, held));
        *replies = 0;
        made.reset();
        // Its request ended with it, well before its own time-out (10 s and more), although the
        // double still holds the answer.
        QVERIFY(QThreadPool::globalInstance()->waitForDone(3000));
        QVERIFY(holds(*server, held));
        server->releaseStalls();
        QTest::qWait(50);
        QCOMPARE(*replies, 0);
    }

    void quitWithRequestsHeld()
    {
        if (qEnvironmentVariableIsSet(kQuittingChild)) {
            quitWhileEveryPartWaits();
            return;
        }
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kQuittingChild), QStringLiteral("1"));
        // Without a session bus, the accessibility bridge would have D-Bus start one: a fork of a
        // busy sanitized program, which can hang in the allocator before it ever runs.
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/bus"));
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(),
                    orvane::testing::rerunArguments({QStringLiteral("quitWithRequestsHeld")}));
        QVERIFY(child.waitForFinished(120000));
        const QString output = QString::fromLocal8Bit(child.readAllStandardOutput());
        const QString errors = QString::fromLocal8Bit(child.readAllStandardError());
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, qPrintable(output + errors));
        QVERIFY2(output.contains(QStringLiteral("quitting with ")), qPrintable(output));
        for (const char* report : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:", "QFATAL"})
            QVERIFY2(!errors.contains(QLatin1String(report)) && !output.contains(QLatin1String(report)),
                     qPrintable(output + errors));
    }
};

ORVANE_TEST_MAIN(TestQuitWithHeldRequests)
#include "tst_quitwithheldrequests.moc"
