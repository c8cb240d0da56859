// Signing in through the main window's sign-in dialog while the header's announcements scroll: the
// window lives on and the ticker keeps scrolling.
#include "../cloud/client/CloudTestFixtures.h"
#include "app/MainWindow.h"
#include "cloud/account/ui/AnnouncementTicker.h"
#include "cloud/client/CloudClient.h"
#include "support/LoopbackHttpServer.h"
#include "support/MessageBoxAnswers.h"
#include "support/ModalDialogs.h"
#include "support/WorkbenchWindowFixture.h"

#include <QJsonArray>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <QToolButton>

#include <memory>

#include "support/GlDriverPin.h"

using namespace orvane;
using namespace orvane::testing;

namespace {

// Turns n into eight hexadecimal digits at the front of a UUID-shaped id, so 1 gives
// "00000001-0000-4000-8000-0000000000ab" and different numbers give different announcements. The
// title also serves as the body.
QJsonObject announcement(int n, const QString& title)
{
    return {{QStringLiteral("id"), QStringLiteral("%1-0000-4000-8000-0000000000ab").arg(n, 8, 16, QLatin1Char('0'))},
            {QStringLiteral("revision"), QStringLiteral("1")},
            {QStringLiteral("title"), title},
            {QStringLiteral("body"), title},
            {QStringLiteral("url"), QString()}};
}

} // namespace

// Runs the main window against a local HTTP server with fixed replies. The ticker must be
// scrolling before the avatar button opens the sign-in dialog, and must still be moving some
// seconds after the client reports that it is signed in.
class TestAnnouncementSignIn : public QObject {
    Q_OBJECT
    static constexpr int Wait = 20000;

private Q_SLOTS:
    // Qt's test mode moves the standard locations elsewhere, which keeps the run away from the
    // user's own data.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void signingInWhileAnnouncementsScroll()
    {
        // Declared before the client and the window, so it is destroyed after them and can answer
        // for as long as they exist.
        LoopbackHttpServer server;
        const QJsonObject empty{{QStringLiteral("results"), QJsonArray()}};
        // The routes are set up before the window is created, so that its first requests already
        // find their replies.
        server.route(
            "GET", QStringLiteral("/api/v1/announcements/"),
            LoopbackReply::json(200, {{QStringLiteral("results"),
                                       QJsonArray{announcement(1, QStringLiteral("Maintenance on Sunday")),
                                                  announcement(2, QStringLiteral("New lamp templates")),
                                                  announcement(3, QStringLiteral("Boards in share groups"))}}}));
        // Login and the account request below describe the same account, number 42, so the client
        // gets one consistent identity.
        server.route("POST", QStringLiteral("/api/v1/auth/login/"),
                     orvane::test::signInReply(QStringLiteral("access-1"), QStringLiteral("refresh-1"),
                                               orvane::test::accountJson(42, QStringLiteral("newcomer"))));
        server.route("GET", QStringLiteral("/api/v1/auth/me/"),
                     LoopbackReply::json(200, orvane::test::accountJson(42, QStringLiteral("newcomer"))));
        server.route("GET", QStringLiteral("/api/v1/resource-categories/"), LoopbackReply::json(200, empty));
        server.route("GET", QStringLiteral("/api/v1/assets/"), LoopbackReply::json(200, empty));
        auto client = std::make_shared<CloudClient>(server.baseUrl(), nullptr);
        auto window = chineseMainWindow(client);
        QVERIFY(showExposed(*window));
        auto* ticker = window->findChild<AnnouncementTicker*>(QStringLiteral("WorkbenchAnnouncementTicker"));
        QVERIFY(ticker);
        QTRY_VERIFY_WITH_TIMEOUT(ticker->isVisible() && ticker->scrolling(), Wait);
        QCOMPARE(ticker->entries().size(), 3);

        MessageBoxAnswers boxes;
        // Must exist before the avatar is clicked: a modal dialog can hold up that click until it
        // closes, and this callback is what fills it in and submits it.
        ModalDialogDriver signIn([](QDialog* dialog) {
            QCOMPARE(dialog->objectName(), QStringLiteral("OrvaneAccountDialog"));
            dialog->findChild<QLineEdit*>(QStringLiteral("cloudLoginName"))->setText(QStringLiteral("newcomer"));
            dialog->findChild<QLineEdit*>(QStringLiteral("cloudLoginPassword"))->setText(QStringLiteral("secret"));
            dialog->findChild<QPushButton*>(QStringLiteral("cloudAccountSubmit"))->click();
        });
        window->findChild<QToolButton*>(QStringLiteral("WorkbenchUserAvatar"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(client->isSignedIn(), Wait);
        // Exactly one dialog was handled, so signing in did not ask a second time.
        QCOMPARE(signIn.handled, 1);

        // Scrolling on for a few seconds while the work area settles after the sign-in.
        QTRY_VERIFY_WITH_TIMEOUT(ticker->isVisible() && ticker->scrolling(), Wait);
        // The scrolling flag could stay set while the picture stands still. Comparing the painted
        // offset across three seconds shows real movement.
        const double before = ticker->paintedOffset();
        QTest::qWait(3000);
        QVERIFY(ticker->isVisible());
        QVERIFY(ticker->scrolling());
        QVERIFY(ticker->paintedOffset() != before);
        QVERIFY(window->isVisible());
    }
};

// The moc include that follows supplies the meta-object code for the test class defined above.
ORVANE_TEST_MAIN(TestAnnouncementSignIn)
#include "tst_announcementsignin.moc"
