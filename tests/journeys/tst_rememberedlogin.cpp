// A start with a remembered login: the program signs in by itself while its window comes up (no dialog),
// the header shows the account and scrolls the announcements, and the cloud workspace opens on the
// contacts without asking for a password and lists the account's files.
#include "ProgramJourney.h"
#include "cloud/account/ui/AnnouncementTicker.h"
#include "support/ModalDialogs.h"

#include <QDialog>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>

using namespace orvane;
using namespace orvane::journeys;

class RememberedLoginJourney : public ProgramJourney {
    Q_OBJECT

    QToolButton* accountButton() const { return shown<QToolButton>(QStringLiteral("WorkbenchUserAvatar")); }

public:
    // What the previous run left: the choice to stay signed in and the login in the keyring.
    bool prepareService() override
    {
        if (!keyringReady)
            return true; // the journey's function says why it cannot run
        CloudSessionStore store;
        QString error;
        if (!store.setRememberLogin(true, &error) ||
            !store.save(
                RememberedSession{service->baseUrl(), QStringLiteral("refresh-%1").arg(service->ada), service->ada},
                &error)) {
            std::fprintf(stderr, "error: the login could not be remembered: %s\n", qPrintable(error));
            return false;
        }
        return true;
    }

private:
    void signedInAtStart()
    {
        testing::ModalDialogDriver dialogs([](QDialog* dialog) { dialog->reject(); });
        QTRY_VERIFY_WITH_TIMEOUT(client->isSignedIn(), kJourneyWait);
        QTRY_COMPARE_WITH_TIMEOUT(accountButton()->text(), QStringLiteral("ada"), kJourneyWait);
        QCOMPARE(client->currentAccountId(), service->ada);
        auto* ticker = shown<AnnouncementTicker>(QStringLiteral("WorkbenchAnnouncementTicker"));
        QTRY_VERIFY_WITH_TIMEOUT(ticker && ticker->isVisible() && ticker->scrolling(), kJourneyWait);
        QCOMPARE(ticker->entries().size(), journeyAnnouncements().size());
        const double start = ticker->offset();
        QTRY_VERIFY_WITH_TIMEOUT(start - ticker->offset() >= 60, kJourneyWait);
        QCOMPARE(dialogs.handled, 0);
    }

    void workspaceOpensWithoutASignIn()
    {
        testing::ModalDialogDriver dialogs([](QDialog* dialog) { dialog->reject(); });
        QVERIFY(clickOn(shown<QToolButton>(QStringLiteral("WorkbenchCloudWorkspace"))));
        QTRY_VERIFY_WITH_TIMEOUT(shown<QDialog>(QStringLiteral("LightCloudWorkspace")) &&
                                     shown<QDialog>(QStringLiteral("LightCloudWorkspace"))->isVisible(),
                                 kJourneyWait);
        auto* session = shown<QPushButton>(QStringLiteral("Cloud_session"));
        QTRY_COMPARE_WITH_TIMEOUT(session->text(), QStringLiteral("退出账号"), kJourneyWait);
        QCOMPARE(dialogs.handled, 0);
        // The account's files, from the section of everything it may see.
        auto* sections = shown<QListWidget>(QStringLiteral("cloudNavigation"));
        QVERIFY(sections);
        QListWidgetItem* everything = nullptr;
        for (int row = 0; row < sections->count(); ++row) {
            if (sections->item(row)->data(Qt::UserRole).toString() == QLatin1String("all"))
                everything = sections->item(row);
        }
        QVERIFY(everything);
        QTRY_VERIFY_WITH_TIMEOUT(session->isEnabled(), kJourneyWait);
        QTest::mouseClick(sections->viewport(), Qt::LeftButton, {}, sections->visualItemRect(everything).center());
        auto* table = shown<QTableWidget>(QStringLiteral("cloudContentTable"));
        auto* gallery = shown<QListWidget>(QStringLiteral("cloudAssetGallery"));
        QVERIFY(table && gallery);
        const auto showsFile = [&](const QString& title) {
            return !table->findItems(title, Qt::MatchContains).isEmpty() ||
                   !gallery->findItems(title, Qt::MatchContains).isEmpty();
        };
        QTRY_VERIFY_WITH_TIMEOUT(showsFile(QStringLiteral("外滩灯光秀")), kJourneyWait);
        QVERIFY(showsFile(QStringLiteral("Harbour bridge strips")));
        // The restore rotated the remembered token once.
        QCOMPARE(service->server->requestCount("POST", QStringLiteral("/api/v1/auth/refresh/")), 1);
    }

private Q_SLOTS:
    void initTestCase()
    {
        ORVANE_JOURNEY_REQUIRE_KEYRING();
        QVERIFY(QTest::qWaitForWindowExposed(window));
    }

    void startSignedIn()
    {
        ORVANE_JOURNEY_STEP(signedInAtStart());
        ORVANE_JOURNEY_STEP(workspaceOpensWithoutASignIn());
    }
};

namespace {
int runRememberedLogin(int argc, char** argv)
{
    return runProgramJourney<RememberedLoginJourney>(argc, argv);
}
} // namespace
ORVANE_TEST_RUNNER(runRememberedLogin)
#include "tst_rememberedlogin.moc"
