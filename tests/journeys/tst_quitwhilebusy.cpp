// Quitting through the main menu while the service holds back its answers: the window closes at once, the
// program ends with exit code 0, without a crash, a hang on the held requests or a leak report.
#include "JourneyDrivers.h"
#include "ProgramJourney.h"
#include "support/ModalDialogs.h"

#include <QDialog>
#include <QToolButton>

using namespace orvane;
using namespace orvane::journeys;

class QuitWhileBusyJourney : public ProgramJourney {
    Q_OBJECT
    // Armed at the quit: the program's end (the window's and the application's teardown) must follow
    // within a minute although requests still wait.
    std::unique_ptr<testing::HangWatchdog> m_quitWatch;

public:
    bool usesKeyring() const override { return false; }

private Q_SLOTS:
    void initTestCase() { QVERIFY(QTest::qWaitForWindowExposed(window)); }

    void quitWithRequestsInFlight()
    {
        {
            testing::ModalDialogDriver signIn(
                [](QDialog* dialog) { typeSignIn(dialog, QStringLiteral("ada"), false); });
            service->holdReplies(true);
            QVERIFY(clickOn(shown<QToolButton>(QStringLiteral("WorkbenchUserAvatar"))));
            QTRY_COMPARE_WITH_TIMEOUT(signIn.handled, 1, kJourneyWait);
        }
        QTRY_VERIFY_WITH_TIMEOUT(client->isSignedIn(), kJourneyWait);
        // The announcements and the contact list are asked for and wait for their answers.
        QTRY_VERIFY_WITH_TIMEOUT(service->server->heldRequests().size() >= 2, kJourneyWait);
        QTRY_VERIFY_WITH_TIMEOUT(shown<QDialog>(QStringLiteral("LightCloudWorkspace")), kJourneyWait);

        m_quitWatch = std::make_unique<testing::HangWatchdog>(60, "quitting with requests in flight");
        QVERIFY(chooseFromMainMenu(*this, {QStringLiteral("退出")}));
        QTRY_VERIFY_WITH_TIMEOUT(!window->isVisible(), kJourneyWait);
        QVERIFY(service->server->heldRequests().size() >= 2);
    }
};

namespace {
int runQuitWhileBusy(int argc, char** argv)
{
    return runProgramJourney<QuitWhileBusyJourney>(argc, argv);
}
} // namespace
ORVANE_TEST_RUNNER(runQuitWhileBusy)
#include "tst_quitwhilebusy.moc"
