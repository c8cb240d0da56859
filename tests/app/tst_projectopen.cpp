// Opening a project in the background: a cancelled open leaves the project as it was, a finished
// one swaps the document in with the session's signals, failures leave the project alone.
#include "app/commands/ProjectOpen.h"
#include "jobs/ui/JobProgressDialog.h"
#include "support/ModalDialogs.h"
#include "session/ProjectSession.h"
#include "storage/ProjectFileFrontEnd.h"
#include "support/SessionFixtures.h"

#include <QApplication>
#include <QCloseEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>

using namespace orvane;
using testing::ModalDialogDriver;
using testing::SignalLog;

namespace {

// A session holding a 3 × 4 grid with unsaved changes.
void buildGrid(ProjectSession& session)
{
    QString error;
    QVERIFY2(session.replaceWithGrid(3, 4, 10.0, 2.0, &error), qPrintable(error));
}

ProjectLoadResult loadedGrid(int rows, int columns)
{
    ProjectSession source;
    QString error;
    if (!source.replaceWithGrid(rows, columns, 10.0, 2.0, &error))
        throw std::runtime_error(error.toStdString());
    ProjectLoadResult result;
    result.document = source.document();
    result.warnings = {QStringLiteral("note")};
    return result;
}

} // namespace

Q_DECLARE_METATYPE(ProjectFileLoader)

class TestProjectOpen : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cancelledOpenLeavesTheProjectUnchanged_data()
    {
        QTest::addColumn<int>("how");
        QTest::newRow("cancel button") << 0;
        QTest::newRow("escape") << 1;
        QTest::newRow("close button") << 2;
    }

    void cancelledOpenLeavesTheProjectUnchanged()
    {
        QFETCH(int, how);
        ProjectSession session;
        buildGrid(session);
        const std::uint64_t revision = session.revision();
        const std::uint64_t lamps = session.document().pointCount();
        const bool dirty = session.isDirty();
        SignalLog log(session);

        auto release = std::make_shared<std::atomic_bool>(false);
        auto ended = std::make_shared<std::atomic_bool>(false);
        const ProjectFileLoader slowLoader = [release, ended](const QString&) {
            // A reader that cannot stop part-way: it ends only when the test lets it.
            while (!release->load())
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            ProjectLoadResult result = loadedGrid(1, 2);
            ended->store(true);
            return result;
        };
        ModalDialogDriver driver([how](QDialog* dialog) {
            QVERIFY(qobject_cast<JobProgressDialog*>(dialog));
            if (how == 0) {
                dialog->findChild<QPushButton*>()->click();
            } else if (how == 1) {
                QTest::keyClick(dialog, Qt::Key_Escape);
            } else {
                QCloseEvent close;
                QApplication::sendEvent(dialog, &close);
            }
        });
        QString error;
        QList<QString> notes{QStringLiteral("kept")};
        const ProjectOpenOutcome outcome = openProjectWithProgress(session, QStringLiteral("/nowhere/big.vqx"), false,
                                                                   nullptr, &error, &notes, slowLoader);
        QCOMPARE(outcome, ProjectOpenOutcome::Canceled);
        QVERIFY(!ended->load());
        QVERIFY(error.isEmpty());
        QCOMPARE(notes, QList<QString>{QStringLiteral("kept")});

        // The read finishes later; its document never reaches the session.
        release->store(true);
        QTRY_VERIFY(ended->load());
        QTest::qWait(50);
        QCOMPARE(session.revision(), revision);
        QCOMPARE(session.document().pointCount(), lamps);
        QCOMPARE(session.isDirty(), dirty);
        QVERIFY(session.filePath().isEmpty());
        QVERIFY(log.names.isEmpty());
    }

    void finishedOpenSwapsTheDocumentIn_data()
    {
        QTest::addColumn<bool>("asCopy");
        QTest::newRow("own file") << false;
        QTest::newRow("cloud copy") << true;
    }

    void finishedOpenSwapsTheDocumentIn()
    {
        QFETCH(bool, asCopy);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("show.vqx"));
        {
            ProjectSession source;
            buildGrid(source);
            const ProjectSaveResult saved =
                ProjectFileFrontEnd().saveProjectFile(path, source.document(), QJsonObject(), ProgressCallback());
            QVERIFY2(saved.ok, qPrintable(saved.error));
        }
        ProjectSession session;
        SignalLog log(session);
        QString error;
        QList<QString> notes;
        QCOMPARE(openProjectWithProgress(session, path, asCopy, nullptr, &error, &notes), ProjectOpenOutcome::Opened);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(session.document().pointCount(), std::uint64_t(12));
        QCOMPARE(log.names, (QStringList{QStringLiteral("projectReplaced"), QStringLiteral("documentChanged"),
                                         QStringLiteral("stateChanged")}));
        QCOMPARE(session.needsSaveAs(), asCopy);
        QCOMPARE(session.isDirty(), asCopy);
        QCOMPARE(session.savePath(), asCopy ? QString() : path);
        QVERIFY(!QApplication::activeModalWidget());
    }

    void failedOpenLeavesTheProjectUnchanged_data()
    {
        QTest::addColumn<ProjectFileLoader>("loader");
        QTest::addColumn<QString>("error");
        QTest::newRow("reader refuses") << ProjectFileLoader([](const QString&) {
            return ProjectLoadResult::failure(QStringLiteral("不是工程文件"));
        }) << QStringLiteral("不是工程文件");
        QTest::newRow("reader throws") << ProjectFileLoader([](const QString&) -> ProjectLoadResult {
            throw std::runtime_error("read failed");
        }) << QStringLiteral("read failed");
    }

    void failedOpenLeavesTheProjectUnchanged()
    {
        QFETCH(ProjectFileLoader, loader);
        QFETCH(QString, error);
        ProjectSession session;
        buildGrid(session);
        const std::uint64_t revision = session.revision();
        SignalLog log(session);
        QString reason;
        QList<QString> notes;
        QCOMPARE(openProjectWithProgress(session, QStringLiteral("/x/y.vqx"), false, nullptr, &reason, &notes, loader),
                 ProjectOpenOutcome::Failed);
        QCOMPARE(reason, error);
        QCOMPARE(session.revision(), revision);
        QCOMPARE(session.document().pointCount(), std::uint64_t(12));
        QVERIFY(log.names.isEmpty());
    }
};

ORVANE_TEST_MAIN(TestProjectOpen)
#include "tst_projectopen.moc"
