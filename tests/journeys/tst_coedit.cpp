// A co-edit between two copies of the program, each a process of its own with its own folders, settings and
// device identity, against one service that runs in the driver process: Ada invites Bob from
// the workspace's contacts, Bob accepts the request, Ada's edit (a line typed into the command box) is
// published and reaches Bob; Ada ends the co-edit from the header's sync menu, then after a second
// invitation Bob ends it. Each copy checks what its own window shows. The copies meet only through the
// service and through marks they leave in a folder of the driver's, so each waits on what the other did.
#include "JourneyDrivers.h"
#include "ProgramJourney.h"
#include "app/workbench/Workbench.h"
#include "interconnect/InterconnectController.h"
#include "support/MessageBoxAnswers.h"
#include "support/ModalDialogs.h"
#include "support/StatusLineText.h"

#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>

using namespace orvane;
using namespace orvane::journeys;

namespace {

constexpr const char* kRoleVariable = "ORVANE_COEDIT_ROLE";
constexpr const char* kBoardVariable = "ORVANE_COEDIT_BOARD";

const QString kOtherEnded = QStringLiteral("对方已结束连接，作品同步已停止。");

} // namespace

// What both copies do: sign in, find the header's sync lock, end a co-edit from its menu, leave and await
// marks.
class CoEditCopy : public ProgramJourney {
public:
    bool usesKeyring() const override { return false; }

protected:
    static void mark(const QString& name)
    {
        QFile file(qEnvironmentVariable(kBoardVariable) + QLatin1Char('/') + name);
        file.open(QIODevice::WriteOnly);
    }
    static bool marked(const QString& name)
    {
        return QFile::exists(qEnvironmentVariable(kBoardVariable) + QLatin1Char('/') + name);
    }

    InterconnectController* interconnect() const { return window->workArea()->interconnectController(); }
    QToolButton* syncLock() const { return shown<QToolButton>(QStringLiteral("WorkbenchSyncLock")); }
    QString status() const { return testing::visibleStatusText(window); }

    void signIn(const QString& name)
    {
        testing::ModalDialogDriver dialog([name](QDialog* shownDialog) { typeSignIn(shownDialog, name, false); });
        QVERIFY(clickOn(shown<QToolButton>(QStringLiteral("WorkbenchUserAvatar"))));
        QTRY_COMPARE_WITH_TIMEOUT(dialog.handled, 1, kJourneyWait);
        QTRY_VERIFY_WITH_TIMEOUT(client->isSignedIn(), kJourneyWait);
        QTRY_COMPARE_WITH_TIMEOUT(shown<QToolButton>(QStringLiteral("WorkbenchUserAvatar"))->text(), name,
                                  kJourneyWait);
        QTRY_VERIFY_WITH_TIMEOUT(interconnect()->socketOnline(), kJourneyWait);
        // The workspace window opened over the main window; the work goes on in the main window.
        QDialog* workspace = shown<QDialog>(QStringLiteral("LightCloudWorkspace"));
        QTRY_VERIFY_WITH_TIMEOUT(workspace && workspace->isVisible(), kJourneyWait);
    }

    // Ends the co-edit through the sync lock's menu ("断开连接"), as the lock's arrow opens it.
    void endFromTheSyncMenu()
    {
        QToolButton* lock = syncLock();
        QVERIFY(lock && lock->isVisible());
        MenuPathDriver driver({QStringLiteral("断开连接")});
        QTest::mousePress(lock, Qt::LeftButton, {}, QPoint(lock->width() - 4, lock->height() / 2));
        QTRY_VERIFY_WITH_TIMEOUT(driver.done(), kJourneyWait);
        QTRY_VERIFY_WITH_TIMEOUT(!lock->isVisible(), kJourneyWait);
    }
};

// Ada: invites, edits, ends the first co-edit; invites again and sees Bob end the second.
class CoEditInviter : public CoEditCopy {
    Q_OBJECT

    // Opens Bob's card in the workspace's contacts and asks his desk for a co-edit that Ada edits.
    void inviteBob()
    {
        QDialog* workspace = shown<QDialog>(QStringLiteral("LightCloudWorkspace"));
        if (!workspace->isVisible())
            QVERIFY(clickOn(shown<QToolButton>(QStringLiteral("WorkbenchCloudWorkspace"))));
        QTRY_VERIFY_WITH_TIMEOUT(workspace->isVisible(), kJourneyWait);
        auto* tree = shown<QTreeWidget>(QStringLiteral("ContactsTree"));
        auto* devices = shown<QComboBox>(QStringLiteral("CloudFriendDevices"));
        QVERIFY(tree && devices);
        // Bob's desk is online once his copy's socket is: the list is asked for again until it says so.
        const bool reachable = QTest::qWaitFor(
            [&] {
                const QList<QTreeWidgetItem*> rows =
                    tree->findItems(QStringLiteral("Bob Marley"), Qt::MatchContains | Qt::MatchRecursive, 0);
                if (rows.isEmpty() || !tree->isVisible())
                    return false;
                tree->scrollToItem(rows.first());
                const QRect place = tree->visualItemRect(rows.first());
                QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, place.center());
                if (devices->isVisible() && devices->currentText().contains(QStringLiteral("在线")))
                    return true;
                clickOn(shown<QPushButton>(QStringLiteral("ContactsRefresh")));
                QTest::qWait(500);
                return false;
            },
            kJourneyWait);
        QVERIFY2(reachable, qPrintable(QStringLiteral("Bob's desk as shown: ") + devices->currentText()));
        auto* connect = shown<QPushButton>(QStringLiteral("CloudFriendConnect"));
        QTRY_VERIFY_WITH_TIMEOUT(connect && connect->isVisible() && connect->isEnabled(), kJourneyWait);
        QVERIFY(clickOn(connect));
    }


    void firstCoEditEndedByAda()
    {
        QTRY_VERIFY_WITH_TIMEOUT(marked(QStringLiteral("bob-signed-in")), kJourneyWait);
        ORVANE_JOURNEY_STEP(inviteBob());
        QTRY_VERIFY_WITH_TIMEOUT(syncLock()->isVisible(), kJourneyWait);
        QTRY_COMPARE_WITH_TIMEOUT(syncLock()->text(), QStringLiteral("同步 · 我编辑"), kJourneyWait);
        QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("设计和动画已同步。"), kJourneyWait);
        QTRY_VERIFY_WITH_TIMEOUT(marked(QStringLiteral("bob-received-1")), kJourneyWait);

        // The edit: a line of lamps typed into the command box.
        auto* command = shown<QLineEdit>(QStringLiteral("WorkbenchCommandInput"));
        QVERIFY(command && command->isVisible());
        QTest::mouseClick(command, Qt::LeftButton, {}, command->rect().center());
        QTest::keyClicks(command, QStringLiteral("LINE 0 0 100 0"));
        QTest::keyClick(command, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("设计和动画已同步。"), kJourneyWait);
        mark(QStringLiteral("ada-edited"));
        QTRY_VERIFY_WITH_TIMEOUT(marked(QStringLiteral("bob-received-edit")), kJourneyWait);

        ORVANE_JOURNEY_STEP(endFromTheSyncMenu());
        QVERIFY(!interconnect()->isConnectionUsable(QStringLiteral("sync")));
        mark(QStringLiteral("ada-ended"));
    }

    void secondCoEditEndedByBob()
    {
        QTRY_VERIFY_WITH_TIMEOUT(marked(QStringLiteral("bob-saw-the-end")), kJourneyWait);
        ORVANE_JOURNEY_STEP(inviteBob());
        QTRY_VERIFY_WITH_TIMEOUT(syncLock()->isVisible(), kJourneyWait);
        mark(QStringLiteral("ada-connected-again"));
        QTRY_COMPARE_WITH_TIMEOUT(status(), kOtherEnded, kJourneyWait);
        QTRY_VERIFY_WITH_TIMEOUT(!syncLock()->isVisible(), kJourneyWait);
        mark(QStringLiteral("ada-saw-the-end"));
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(QTest::qWaitForWindowExposed(window)); }

    void coEditAsAda()
    {
        ORVANE_JOURNEY_STEP(signIn(QStringLiteral("ada")));
        ORVANE_JOURNEY_STEP(firstCoEditEndedByAda());
        ORVANE_JOURNEY_STEP(secondCoEditEndedByBob());
    }
};

// Bob: accepts, receives Ada's edit, sees her end the first co-edit; accepts again and ends the second.
class CoEditInvitee : public CoEditCopy {
    Q_OBJECT

    void acceptAdasRequest()
    {
        QWidget* prompt = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(
            (prompt = shown<QWidget>(QStringLiteral("ConnectionRequestPrompt"))) && prompt->isVisible(), kJourneyWait);
        QTRY_VERIFY_WITH_TIMEOUT(
            shown<QLabel>(QStringLiteral("ConnectionRequestIdentity"))->text().contains(QStringLiteral("Ada Lovelace")),
            kJourneyWait);
        QVERIFY(clickOn(shown<QPushButton>(QStringLiteral("ConnectionRequestAccept"))));
    }

    int lamps() const
    {
        int count = 0;
        if (const auto& graphs = window->projectSession().document().graphs)
            for (const auto& line : *graphs)
                count += int(line.points.size());
        return count;
    }


    void signInAsBob()
    {
        signIn(QStringLiteral("bob"));
        mark(QStringLiteral("bob-signed-in"));
    }

    void firstCoEditEndedByAda()
    {
        ORVANE_JOURNEY_STEP(acceptAdasRequest());
        QTRY_VERIFY_WITH_TIMEOUT(status().startsWith(QStringLiteral("已同步到软件：版本 ")), kJourneyWait);
        QVERIFY2(status().endsWith(QStringLiteral("对方负责编辑。")), qPrintable(status()));
        QTRY_VERIFY_WITH_TIMEOUT(syncLock()->isVisible(), kJourneyWait);
        const int lampsBefore = lamps();
        mark(QStringLiteral("bob-received-1"));

        QTRY_VERIFY_WITH_TIMEOUT(marked(QStringLiteral("ada-edited")), kJourneyWait);
        QTRY_VERIFY_WITH_TIMEOUT(lamps() > lampsBefore, kJourneyWait);
        QVERIFY2(status().startsWith(QStringLiteral("已同步到软件：版本 ")) &&
                     status().endsWith(QStringLiteral("对方负责编辑。")),
                 qPrintable(status()));
        mark(QStringLiteral("bob-received-edit"));

        QTRY_COMPARE_WITH_TIMEOUT(status(), kOtherEnded, kJourneyWait);
        QTRY_VERIFY_WITH_TIMEOUT(!syncLock()->isVisible(), kJourneyWait);
        mark(QStringLiteral("bob-saw-the-end"));
    }

    void secondCoEditEndedByBob()
    {
        ORVANE_JOURNEY_STEP(acceptAdasRequest());
        QTRY_VERIFY_WITH_TIMEOUT(syncLock()->isVisible(), kJourneyWait);
        QTRY_VERIFY_WITH_TIMEOUT(marked(QStringLiteral("ada-connected-again")), kJourneyWait);
        ORVANE_JOURNEY_STEP(endFromTheSyncMenu());
        QVERIFY(!interconnect()->isConnectionUsable(QStringLiteral("sync")));
        QTRY_VERIFY_WITH_TIMEOUT(marked(QStringLiteral("ada-saw-the-end")), kJourneyWait);
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(QTest::qWaitForWindowExposed(window)); }

    void coEditAsBob()
    {
        ORVANE_JOURNEY_STEP(signInAsBob());
        ORVANE_JOURNEY_STEP(firstCoEditEndedByAda());
        ORVANE_JOURNEY_STEP(secondCoEditEndedByBob());
    }
};

namespace {

// The driver: the service, and the two copies as processes of this program, each with its role.
int driveCoEdit(int argc, char** argv)
{
    testing::HangWatchdog watchdog(testing::HangWatchdog::secondsFromEnvironment("ORVANE_JOURNEY_LIMIT_S", 240) + 60,
                                   "the co-edit's driver");
    QCoreApplication app(argc, argv);
    JourneyService service;
    QTemporaryDir board;
    QStringList testArguments;
    for (int i = 1; i < argc; ++i)
        testArguments << QString::fromLocal8Bit(argv[i]);
    std::vector<std::unique_ptr<QProcess>> copies;
    for (const char* role : {"ada", "bob"}) {
        auto copy = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kRoleVariable), QString::fromLatin1(role));
        environment.insert(QString::fromLatin1(ProgramJourney::kServiceVariable), service.baseUrl());
        environment.insert(QString::fromLatin1(kBoardVariable), board.path());
        copy->setProcessEnvironment(environment);
        copy->setProcessChannelMode(QProcess::ForwardedChannels);
        copy->start(QCoreApplication::applicationFilePath(), testing::rerunArguments(testArguments));
        if (!copy->waitForStarted(kJourneyWait)) {
            std::fprintf(stderr, "FAIL! the copy of %s did not start\n", role);
            return 1;
        }
        copies.push_back(std::move(copy));
    }
    int result = 0;
    for (const auto& copy : copies) {
        copy->waitForFinished(-1);
        if (copy->exitStatus() != QProcess::NormalExit || copy->exitCode() != 0) {
            std::fprintf(stderr, "FAIL! a copy ended with %s %d\n",
                         copy->exitStatus() == QProcess::NormalExit ? "exit code" : "signal", copy->exitCode());
            result = 1;
        }
    }
    return result;
}

int runCoEdit(int argc, char** argv)
{
    const QString role = qEnvironmentVariable(kRoleVariable);
    if (role == QLatin1String("ada"))
        return runProgramJourney<CoEditInviter>(argc, argv);
    if (role == QLatin1String("bob"))
        return runProgramJourney<CoEditInvitee>(argc, argv);
    return driveCoEdit(argc, argv);
}

} // namespace
ORVANE_TEST_RUNNER(runCoEdit)
#include "tst_coedit.moc"
