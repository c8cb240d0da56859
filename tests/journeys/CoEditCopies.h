// The two copies of a co-edit journey, each a process of its own with its own folders, settings and
// device identity, against one service that runs in the driver process. What both copies do (sign in,
// find the header's sync lock, end a co-edit from its menu), Ada's invitation from the workspace's
// contacts and Bob's answer to it. The copies meet only through the service and through marks they
// leave in a folder of the driver's (the board), so each waits on what the other did.
#pragma once

#include "JourneyDrivers.h"
#include "ProgramJourney.h"
#include "app/workbench/Workbench.h"
#include "interconnect/InterconnectController.h"
#include "support/HangWatchdog.h"
#include "support/ModalDialogs.h"
#include "support/StatusLineText.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>

#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace orvane::journeys {

// Which copy a process is ("ada" or "bob"; none in the driver), and the board's folder.
constexpr const char* kCopyRoleVariable = "ORVANE_COEDIT_ROLE";
constexpr const char* kCopyBoardVariable = "ORVANE_COEDIT_BOARD";

// The board's mark the driver leaves once the process of the copy `role` ended, however it ended (the
// journeys' own marks say what a copy did).
inline QString endedMark(const QString& role)
{
    return role + QStringLiteral("-process-ended");
}

// As QTRY_VERIFY and QTRY_COMPARE inside a copy, for what comes only once the other copy did its part: the
// wait lasts as long as the other copy goes on (see CoEditCopy::whileTheOtherRuns), then the check runs.
#define ORVANE_COPY_TRY_VERIFY(expr)                                                                                   \
    do {                                                                                                               \
        whileTheOtherRuns([&] { return bool(expr); });                                                                 \
        QVERIFY(expr);                                                                                                 \
    } while (false)
#define ORVANE_COPY_TRY_COMPARE(expr, expected)                                                                        \
    do {                                                                                                               \
        whileTheOtherRuns([&] { return (expr) == (expected); });                                                       \
        QCOMPARE(expr, expected);                                                                                      \
    } while (false)

class CoEditCopy : public ProgramJourney {
public:
    bool usesKeyring() const override { return false; }

protected:
    static QString boardPath(const QString& name)
    {
        return qEnvironmentVariable(kCopyBoardVariable) + QLatin1Char('/') + name;
    }
    static void mark(const QString& name)
    {
        QFile file(boardPath(name));
        file.open(QIODevice::WriteOnly);
    }
    static bool marked(const QString& name) { return QFile::exists(boardPath(name)); }

    // Waits until `done` holds, for as long as the other copy goes on with its journey. What waits on the
    // other copy waits on a whole program of its own, as slow as a loaded machine makes it, so no fixed time
    // suits it: the wait ends as soon as the other copy ended (the driver marks that, however it ended), and
    // otherwise only at the hang watchdog's limit, which then shows where it stuck. Use it through
    // ORVANE_COPY_TRY_VERIFY and ORVANE_COPY_TRY_COMPARE.
    static void whileTheOtherRuns(const std::function<bool()>& done)
    {
        const QString other = qEnvironmentVariable(kCopyRoleVariable) == QLatin1String("ada") ? QStringLiteral("bob")
                                                                                              : QStringLiteral("ada");
        const int limitMs = testing::HangWatchdog::secondsFromEnvironment("ORVANE_JOURNEY_LIMIT_S", 240) * 1000;
        [[maybe_unused]] const bool settled =
            QTest::qWaitFor([&] { return done() || marked(endedMark(other)); }, limitMs);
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

    // Shows the workspace window's contacts with the card of `displayName`, as a click on the row does;
    // `ready` says when the card shows what the caller waits for, and the list is asked for again until
    // then. A card that never gets there fails with `shownNow`.
    void openContactCard(const QString& displayName, const std::function<bool()>& ready,
                         const std::function<QString()>& shownNow)
    {
        QDialog* workspace = shown<QDialog>(QStringLiteral("LightCloudWorkspace"));
        if (!workspace->isVisible())
            QVERIFY(clickOn(shown<QToolButton>(QStringLiteral("WorkbenchCloudWorkspace"))));
        QTRY_VERIFY_WITH_TIMEOUT(workspace->isVisible(), kJourneyWait);
        auto* tree = shown<QTreeWidget>(QStringLiteral("ContactsTree"));
        QVERIFY(tree);
        const bool shownAsWanted = QTest::qWaitFor(
            [&] {
                const QList<QTreeWidgetItem*> rows =
                    tree->findItems(displayName, Qt::MatchContains | Qt::MatchRecursive, 0);
                if (rows.isEmpty() || !tree->isVisible())
                    return false;
                tree->scrollToItem(rows.first());
                const QRect place = tree->visualItemRect(rows.first());
                QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, place.center());
                if (ready())
                    return true;
                clickOn(shown<QPushButton>(QStringLiteral("ContactsRefresh")));
                QTest::qWait(500);
                return false;
            },
            kJourneyWait);
        QVERIFY2(shownAsWanted, qPrintable(shownNow()));
    }

    // Opens Bob's card in the workspace's contacts and asks his desk for a co-edit that Ada edits.
    void inviteBob()
    {
        auto* devices = shown<QComboBox>(QStringLiteral("CloudFriendDevices"));
        QVERIFY(devices);
        // Bob's desk is online once his copy's socket is.
        ORVANE_JOURNEY_STEP(openContactCard(
            QStringLiteral("Bob Marley"),
            [devices] { return devices->isVisible() && devices->currentText().contains(QStringLiteral("在线")); },
            [devices]() -> QString { return QStringLiteral("Bob's desk as shown: ") + devices->currentText(); }));
        auto* connect = shown<QPushButton>(QStringLiteral("CloudFriendConnect"));
        QTRY_VERIFY_WITH_TIMEOUT(connect && connect->isVisible() && connect->isEnabled(), kJourneyWait);
        QVERIFY(clickOn(connect));
    }

    void acceptAdasRequest()
    {
        QWidget* prompt = nullptr;
        ORVANE_COPY_TRY_VERIFY((prompt = shown<QWidget>(QStringLiteral("ConnectionRequestPrompt"))) &&
                               prompt->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(
            shown<QLabel>(QStringLiteral("ConnectionRequestIdentity"))->text().contains(QStringLiteral("Ada Lovelace")),
            kJourneyWait);
        QVERIFY(clickOn(shown<QPushButton>(QStringLiteral("ConnectionRequestAccept"))));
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

// The driver's part: starts the copies "ada" and "bob" as processes of this program, each told its role,
// the service's address and the board, and waits for both to end. Non-zero when either failed.
inline int runCopies(const QStringList& testArguments, const QString& serviceUrl, const QString& board)
{
    const std::vector<QString> roles{QStringLiteral("ada"), QStringLiteral("bob")};
    std::vector<std::unique_ptr<QProcess>> copies;
    for (const QString& role : roles) {
        auto copy = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kCopyRoleVariable), role);
        environment.insert(QString::fromLatin1(ProgramJourney::kServiceVariable), serviceUrl);
        environment.insert(QString::fromLatin1(kCopyBoardVariable), board);
        copy->setProcessEnvironment(environment);
        copy->setProcessChannelMode(QProcess::ForwardedChannels);
        copy->start(QCoreApplication::applicationFilePath(), testing::rerunArguments(testArguments));
        if (!copy->waitForStarted(kJourneyWait)) {
            std::fprintf(stderr, "FAIL! the copy of %s did not start\n", qPrintable(role));
            return 1;
        }
        copies.push_back(std::move(copy));
    }
    // Each copy's end goes to the board at once, so the other copy stops waiting for what it would have done.
    int result = 0;
    std::vector<bool> ended(copies.size(), false);
    for (std::size_t left = copies.size(); left > 0;) {
        for (std::size_t i = 0; i < copies.size(); ++i) {
            QProcess& copy = *copies[i];
            if (ended[i] || !copy.waitForFinished(50))
                continue;
            ended[i] = true;
            --left;
            QFile(board + QLatin1Char('/') + endedMark(roles[i])).open(QIODevice::WriteOnly);
            if (copy.exitStatus() != QProcess::NormalExit || copy.exitCode() != 0) {
                std::fprintf(stderr, "FAIL! the copy of %s ended with %s %d\n", qPrintable(roles[i]),
                             copy.exitStatus() == QProcess::NormalExit ? "exit code" : "signal", copy.exitCode());
                result = 1;
            }
        }
    }
    return result;
}

// A two-copy journey's runner: in a copy, the program with the journey of its role (Ada's `Inviter`, Bob's
// `Invitee`); in the driver process, which has no role, `drive`.
template<typename Inviter, typename Invitee, int (*drive)(int argc, char** argv)>
int runCopyOrDriver(int argc, char** argv)
{
    const QString role = qEnvironmentVariable(kCopyRoleVariable);
    if (role == QLatin1String("ada"))
        return runProgramJourney<Inviter>(argc, argv);
    if (role == QLatin1String("bob"))
        return runProgramJourney<Invitee>(argc, argv);
    return drive(argc, argv);
}

} // namespace orvane::journeys
