// The first start, signed out: signing in through the header's account button and the dialog over the
// main window (name, password, Return) in Chinese, the announcements scrolling in the header, the cloud
// workspace, signing out there, and signing in again after switching the window to English.
#include "JourneyDrivers.h"
#include "ProgramJourney.h"
#include "cloud/account/ui/AnnouncementTicker.h"
#include "support/ModalDialogs.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>

using namespace orvane;
using namespace orvane::journeys;

class FirstSignInJourney : public ProgramJourney {
    Q_OBJECT

    QToolButton* accountButton() const { return shown<QToolButton>(QStringLiteral("WorkbenchUserAvatar")); }
    AnnouncementTicker* ticker() const
    {
        return shown<AnnouncementTicker>(QStringLiteral("WorkbenchAnnouncementTicker"));
    }
    QDialog* workspaceWindow() const { return shown<QDialog>(QStringLiteral("LightCloudWorkspace")); }

    // Clicks the account button and signs in as `name` in the dialog it opens; returns the dialog's title.
    QString signInThroughTheHeader(const QString& name)
    {
        QString title;
        testing::ModalDialogDriver driver([&](QDialog* dialog) { title = typeSignIn(dialog, name); });
        if (!clickOn(accountButton()))
            return QStringLiteral("<no account button to click>");
        // The button's click opens the dialog from the event loop.
        if (!QTest::qWaitFor([&] { return driver.handled == 1; }, kJourneyWait))
            return QStringLiteral("<no sign-in dialog>");
        return title;
    }

    // Scrolls for a while: the ticker's title moves steadily from right to left, by at least `pixels`.
    bool tickerScrolls(double pixels)
    {
        AnnouncementTicker* strip = ticker();
        if (!strip)
            return false;
        const double start = strip->offset();
        const qint64 index = strip->currentIndex();
        return QTest::qWaitFor([&] { return strip->currentIndex() != index || start - strip->offset() >= pixels; },
                               kJourneyWait);
    }


    void signInInChinese()
    {
        QCOMPARE(accountButton()->text(), QStringLiteral("会员登录"));
        QVERIFY(!client->isSignedIn());

        const QString title = signInThroughTheHeader(QStringLiteral("ada"));
        QCOMPARE(title, QStringLiteral("Orvane · 登录 / 注册"));
        QTRY_VERIFY_WITH_TIMEOUT(client->isSignedIn(), kJourneyWait);
        QTRY_COMPARE_WITH_TIMEOUT(accountButton()->text(), QStringLiteral("ada"), kJourneyWait);
        // Signing in from the header goes on to the workspace window, on the contacts with the friends.
        QTRY_VERIFY_WITH_TIMEOUT(workspaceWindow() && workspaceWindow()->isVisible(), kJourneyWait);
        auto* contacts = shown<QTreeWidget>(QStringLiteral("ContactsTree"));
        QVERIFY(contacts);
        for (const QString& friendName : {QStringLiteral("Bob Marley"), QStringLiteral("Carol Chen")})
            QTRY_VERIFY_WITH_TIMEOUT(
                !contacts->findItems(friendName, Qt::MatchContains | Qt::MatchRecursive, 0).isEmpty(), kJourneyWait);
    }

    void announcementsScroll()
    {
        QTRY_VERIFY_WITH_TIMEOUT(ticker() && ticker()->isVisible() && ticker()->scrolling(), kJourneyWait);
        QCOMPARE(ticker()->entries().size(), journeyAnnouncements().size());
        QCOMPARE(ticker()->accessibleName(), journeyAnnouncements().first().toObject().value("title").toString());
        // A few seconds of scrolling, with the workspace window open over the main window.
        QElapsedTimer scrolled;
        scrolled.start();
        QVERIFY(tickerScrolls(120));
        QVERIFY(tickerScrolls(120));
        QVERIFY(scrolled.elapsed() >= 1000);
        QVERIFY(window->isVisible());
    }

    void openTheCloudWorkspace()
    {
        QDialog* workspace = workspaceWindow();
        QVERIFY(workspace);
        workspace->close();
        QTRY_VERIFY(!workspace->isVisible());
        QVERIFY(clickOn(shown<QToolButton>(QStringLiteral("WorkbenchCloudWorkspace"))));
        QTRY_VERIFY_WITH_TIMEOUT(workspace->isVisible(), kJourneyWait);
        QCOMPARE(workspaceWindow(), workspace);
        auto* session = shown<QPushButton>(QStringLiteral("Cloud_session"));
        QVERIFY(session);
        QTRY_COMPARE_WITH_TIMEOUT(session->text(), QStringLiteral("退出账号"), kJourneyWait);
        QVERIFY(tickerScrolls(60));
    }

    void signOutInTheWorkspace()
    {
        auto* session = shown<QPushButton>(QStringLiteral("Cloud_session"));
        QTRY_VERIFY_WITH_TIMEOUT(session && session->isEnabled(), kJourneyWait);
        QVERIFY(clickOn(session));
        QTRY_VERIFY_WITH_TIMEOUT(!client->isSignedIn(), kJourneyWait);
        QTRY_COMPARE_WITH_TIMEOUT(session->text(), QStringLiteral("登录账号"), kJourneyWait);
        // The window shows signed out at once; the header follows when the window closes. While its public
        // list loads the window stays, as it does for a person closing it then.
        QDialog* workspace = workspaceWindow();
        QTRY_VERIFY_WITH_TIMEOUT((workspace->close(), !workspace->isVisible()), kJourneyWait);
        QCOMPARE(accountButton()->text(), QStringLiteral("会员登录"));
    }

    void signInAgainInEnglish()
    {
        QVERIFY(chooseFromMainMenu(*this, {QStringLiteral("语言"), QStringLiteral("英文")}));
        QTRY_COMPARE_WITH_TIMEOUT(accountButton()->text(), QStringLiteral("Sign in"), kJourneyWait);

        const QString title = signInThroughTheHeader(QStringLiteral("ada"));
        QCOMPARE(title, QStringLiteral("Orvane · Sign in / Register"));
        QTRY_VERIFY_WITH_TIMEOUT(client->isSignedIn(), kJourneyWait);
        QTRY_COMPARE_WITH_TIMEOUT(accountButton()->text(), QStringLiteral("ada"), kJourneyWait);
        QTRY_VERIFY_WITH_TIMEOUT(workspaceWindow() && workspaceWindow()->isVisible(), kJourneyWait);
        auto* session = shown<QPushButton>(QStringLiteral("Cloud_session"));
        QTRY_COMPARE_WITH_TIMEOUT(session->text(), QStringLiteral("Sign out"), kJourneyWait);
        QTRY_VERIFY_WITH_TIMEOUT(ticker()->isVisible() && ticker()->scrolling(), kJourneyWait);
        QVERIFY(tickerScrolls(120));
    }

private Q_SLOTS:
    void initTestCase()
    {
        ORVANE_JOURNEY_REQUIRE_KEYRING();
        QVERIFY(QTest::qWaitForWindowExposed(window));
    }

    void firstStartSignedOut()
    {
        ORVANE_JOURNEY_STEP(signInInChinese());
        ORVANE_JOURNEY_STEP(announcementsScroll());
        ORVANE_JOURNEY_STEP(openTheCloudWorkspace());
        ORVANE_JOURNEY_STEP(signOutInTheWorkspace());
        ORVANE_JOURNEY_STEP(signInAgainInEnglish());
    }
};

namespace {
int runFirstSignIn(int argc, char** argv)
{
    return runProgramJourney<FirstSignInJourney>(argc, argv);
}
} // namespace
ORVANE_TEST_RUNNER(runFirstSignIn)
#include "tst_firstsignin.moc"
