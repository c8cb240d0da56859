// A co-edit between two copies of the program, each a process of its own with its own folders, settings and
// device identity, against one service that runs in the driver process: Ada invites Bob from
// the workspace's contacts, Bob accepts the request, Ada's edit (a line typed into the command box) is
// published and reaches Bob; Ada ends the co-edit from the header's sync menu, then after a second
// invitation Bob ends it; after a third, Bob quits the program from its main menu, and Ada's copy, which
// learns it only from the service's presence (no direct channel here), tells that he left and releases
// the sync lock. Each copy checks what its own window shows. The copies meet only through the
// service and through marks they leave in a folder of the driver's, so each waits on what the other did.
#include "CoEditCopies.h"
#include "interconnect/ContactsController.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QTimer>

using namespace orvane;
using namespace orvane::journeys;

namespace {

const QString kOtherEnded = QStringLiteral("对方已结束连接，作品同步已停止。");
const QString kOtherLeft = QStringLiteral("对方已离开，作品同步已停止。");
// How long a copy may take to see that the other one quit, with its lists reloaded every kReloadEveryMs.
constexpr int kOtherLeftWait = 150000;
constexpr int kReloadEveryMs = 1000;

} // namespace

// Ada: invites, edits, ends the first co-edit; invites again and sees Bob end the second; invites a third
// time and sees him leave.
class CoEditInviter : public CoEditCopy {
    Q_OBJECT

    void firstCoEditEndedByAda()
    {
        ORVANE_COPY_TRY_VERIFY(marked(QStringLiteral("bob-signed-in")));
        ORVANE_JOURNEY_STEP(inviteBob());
        ORVANE_COPY_TRY_VERIFY(syncLock()->isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(syncLock()->text(), QStringLiteral("同步 · 我编辑"), kJourneyWait);
        QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("设计和动画已同步。"), kJourneyWait);
        ORVANE_COPY_TRY_VERIFY(marked(QStringLiteral("bob-received-1")));

        // The edit: a line of lamps typed into the command box.
        auto* command = shown<QLineEdit>(QStringLiteral("WorkbenchCommandInput"));
        QVERIFY(command && command->isVisible());
        QTest::mouseClick(command, Qt::LeftButton, {}, command->rect().center());
        QTest::keyClicks(command, QStringLiteral("LINE 0 0 100 0"));
        QTest::keyClick(command, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("设计和动画已同步。"), kJourneyWait);
        mark(QStringLiteral("ada-edited"));
        ORVANE_COPY_TRY_VERIFY(marked(QStringLiteral("bob-received-edit")));

        ORVANE_JOURNEY_STEP(endFromTheSyncMenu());
        QVERIFY(!interconnect()->isConnectionUsable(QStringLiteral("sync")));
        mark(QStringLiteral("ada-ended"));
    }

    void secondCoEditEndedByBob()
    {
        ORVANE_COPY_TRY_VERIFY(marked(QStringLiteral("bob-saw-the-end")));
        ORVANE_JOURNEY_STEP(inviteBob());
        ORVANE_COPY_TRY_VERIFY(syncLock()->isVisible());
        mark(QStringLiteral("ada-connected-again"));
        ORVANE_COPY_TRY_COMPARE(status(), kOtherEnded);
        QTRY_VERIFY_WITH_TIMEOUT(!syncLock()->isVisible(), kJourneyWait);
        mark(QStringLiteral("ada-saw-the-end"));
    }

    // Once Bob quit, the service lists his desk offline; this copy learns it at its next reload of the
    // contacts and counts him gone once he stayed offline for the interconnect's bound. Both timers run
    // as the program runs them; the journey runs their steps instead of sitting through their 30 s and
    // 45 s, and fires the bound only once the contacts' offline entry has started it.
    void seeBobListedOffline()
    {
        auto* contacts = window->findChild<ContactsController*>();
        QTimer* reload = contacts ? contacts->findChild<QTimer*>(QStringLiteral("refreshTimer")) : nullptr;
        QTimer* gone = interconnect()->findChild<QTimer*>(QStringLiteral("otherSideGoneTimer"));
        QVERIFY(reload && gone);
        QElapsedTimer sinceReload;
        sinceReload.start();
        const bool listedOffline = QTest::qWaitFor(
            [&] {
                if (gone->isActive() || !reload->isActive())
                    return true;
                if (sinceReload.elapsed() >= kReloadEveryMs) {
                    QMetaObject::invokeMethod(reload, "timeout", Qt::DirectConnection);
                    sinceReload.restart();
                }
                return false;
            },
            kOtherLeftWait);
        QVERIFY2(reload->isActive(), "the contacts are no longer reloaded");
        QVERIFY2(listedOffline, qPrintable(QStringLiteral("Bob was not taken for offline; status: ") + status()));
        QVERIFY(QMetaObject::invokeMethod(gone, "timeout", Qt::DirectConnection));
    }

    void thirdCoEditLeftByBob()
    {
        ORVANE_JOURNEY_STEP(inviteBob());
        ORVANE_COPY_TRY_VERIFY(syncLock()->isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(syncLock()->text(), QStringLiteral("同步 · 我编辑"), kJourneyWait);
        mark(QStringLiteral("ada-connected-a-third-time"));
        ORVANE_JOURNEY_STEP(seeBobListedOffline());
        QTRY_COMPARE_WITH_TIMEOUT(status(), kOtherLeft, kJourneyWait);
        QTRY_VERIFY_WITH_TIMEOUT(!syncLock()->isVisible(), kJourneyWait);
        QVERIFY(interconnect()->selectedConnectionId().isEmpty());
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(QTest::qWaitForWindowExposed(window)); }

    void coEditAsAda()
    {
        ORVANE_JOURNEY_STEP(signIn(QStringLiteral("ada")));
        ORVANE_JOURNEY_STEP(firstCoEditEndedByAda());
        ORVANE_JOURNEY_STEP(secondCoEditEndedByBob());
        ORVANE_JOURNEY_STEP(thirdCoEditLeftByBob());
    }
};

// Bob: accepts, receives Ada's edit, sees her end the first co-edit; accepts again and ends the second;
// accepts a third time and quits.
class CoEditInvitee : public CoEditCopy {
    Q_OBJECT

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
        ORVANE_COPY_TRY_VERIFY(status().startsWith(QStringLiteral("已同步到软件：版本 ")));
        QVERIFY2(status().endsWith(QStringLiteral("对方负责编辑。")), qPrintable(status()));
        QTRY_VERIFY_WITH_TIMEOUT(syncLock()->isVisible(), kJourneyWait);
        const int lampsBefore = lamps();
        mark(QStringLiteral("bob-received-1"));

        ORVANE_COPY_TRY_VERIFY(marked(QStringLiteral("ada-edited")));
        QTRY_VERIFY_WITH_TIMEOUT(lamps() > lampsBefore, kJourneyWait);
        QVERIFY2(status().startsWith(QStringLiteral("已同步到软件：版本 ")) &&
                     status().endsWith(QStringLiteral("对方负责编辑。")),
                 qPrintable(status()));
        mark(QStringLiteral("bob-received-edit"));

        ORVANE_COPY_TRY_COMPARE(status(), kOtherEnded);
        QTRY_VERIFY_WITH_TIMEOUT(!syncLock()->isVisible(), kJourneyWait);
        mark(QStringLiteral("bob-saw-the-end"));
    }

    void secondCoEditEndedByBob()
    {
        ORVANE_JOURNEY_STEP(acceptAdasRequest());
        QTRY_VERIFY_WITH_TIMEOUT(syncLock()->isVisible(), kJourneyWait);
        ORVANE_COPY_TRY_VERIFY(marked(QStringLiteral("ada-connected-again")));
        ORVANE_JOURNEY_STEP(endFromTheSyncMenu());
        QVERIFY(!interconnect()->isConnectionUsable(QStringLiteral("sync")));
        ORVANE_COPY_TRY_VERIFY(marked(QStringLiteral("ada-saw-the-end")));
    }

    void thirdCoEditLeftByQuitting()
    {
        ORVANE_JOURNEY_STEP(acceptAdasRequest());
        QTRY_VERIFY_WITH_TIMEOUT(syncLock()->isVisible(), kJourneyWait);
        ORVANE_COPY_TRY_VERIFY(marked(QStringLiteral("ada-connected-a-third-time")));
        // What the co-edit brought is not kept.
        testing::MessageBoxAnswers discard({}, QMessageBox::Discard);
        QVERIFY(chooseFromMainMenu(*this, {QStringLiteral("退出")}));
        QTRY_VERIFY_WITH_TIMEOUT(!window->isVisible(), kJourneyWait);
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(QTest::qWaitForWindowExposed(window)); }

    void coEditAsBob()
    {
        ORVANE_JOURNEY_STEP(signInAsBob());
        ORVANE_JOURNEY_STEP(firstCoEditEndedByAda());
        ORVANE_JOURNEY_STEP(secondCoEditEndedByBob());
        ORVANE_JOURNEY_STEP(thirdCoEditLeftByQuitting());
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
    return runCopies(testArguments, service.baseUrl(), board.path());
}

} // namespace
ORVANE_TEST_RUNNER((runCopyOrDriver<CoEditInviter, CoEditInvitee, driveCoEdit>))
#include "tst_coedit.moc"
