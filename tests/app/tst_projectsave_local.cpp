// Local save behind the busy dialog: suffix rule, progress while the window stays live, the
// bookkeeping after success, edits made meanwhile, failures of the writer.
#include "app/commands/LocalProjectSave.h"
#include "session/ProjectSession.h"

#include <QApplication>
#include <QDialog>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

using namespace orvane;

namespace {

// Yields the dialog just while it is the active modal widget and carries the expected object name.
// Another modal window, or none at all, gives null, since qobject_cast passes a null pointer
// through.
QDialog* openSaveDialog()
{
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    return dialog && dialog->objectName() == QStringLiteral("OrvaneLocalSaveProgressDialog") ? dialog : nullptr;
}

// Runs `act` on the GUI thread every few milliseconds while the save dialog is open, until it
// returns true.
class WhileDialogOpen : public QObject {
public:
    explicit WhileDialogOpen(std::function<bool(QDialog*)> act)
        : action(std::move(act))
    {
        // The save call blocks the test body, so the ticks arrive through the event loop that runs
        // inside that call. The watcher therefore has to exist before the save starts.
        connect(&timer, &QTimer::timeout, this, [this] {
            // An action that returns false is tried again on the next tick, about 5 ms later. Once
            // it has returned true, `done` turns the remaining ticks into no-ops, so keys and
            // edits are not repeated.
            if (QDialog* dialog = openSaveDialog(); dialog && !done)
                done = action(dialog);
        });
        timer.start(5);
    }

private:
    std::function<bool(QDialog*)> action;
    bool done = false;
    QTimer timer;
};

// A writer that reports one byte count, then holds until released (or 20 s pass).
struct HeldSaver {
    // The flag and the counter are shared because saver() hands copies of these pointers to the
    // writer, while the test keeps its own to release and count. They are atomic because the
    // writer waits on one thread while the GUI thread sets the flag.
    std::shared_ptr<std::atomic<bool>> released = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);
    ProjectSaveResult result;

    // `result` is copied into the writer here, so it must be set before this call. `released` can
    // be set before or after, as the pointer is shared.
    ProjectFileSaver saver() const
    {
        return [released = released, calls = calls, result = result](
                   const QString&, ProjectDocument, const QJsonObject& metadata, const ProgressCallback& progress) {
            ++*calls;
            // 5242880 bytes are 5 × 1048576 and 10485760 are 10 × 1048576, which the dialog shows
            // as "5.0 / 10.0 MiB".
            progress(ProjectSaveStage::Writing, 5242880, 10485760);
            // The deadline keeps a test that does not release the writer from hanging: after 20 s
            // the writer returns its result anyway.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!released->load() && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            ProjectSaveResult out = result;
            // A success hands back the metadata it was given; a failure returns `result` just as
            // the test prepared it.
            if (out.ok)
                out.metadata = metadata;
            return out;
        };
    }
};

ProjectSaveResult succeeded()
{
    ProjectSaveResult result;
    result.ok = true;
    return result;
}

} // namespace

// Needed to put the saver into a test data column and fetch it again. The macro specialises a
// template, so it stands outside the anonymous namespace.
Q_DECLARE_METATYPE(orvane::ProjectFileSaver)

class TestLocalProjectSave : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void suffixRule_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("vqx") << QStringLiteral("show.vqx") << true;
        QTest::newRow("upper case") << QStringLiteral("SHOW.VQX") << true;
        // Contains ".vqx" but does not end with it, so a check for the mere presence of the text
        // would let it through.
        QTest::newRow("backup suffix") << QStringLiteral("show.vqx.bak") << false;
        QTest::newRow("no dot") << QStringLiteral("show") << false;
        QTest::newRow("legacy") << QStringLiteral("show.vq") << false;
    }

    void suffixRule()
    {
        QFETCH(QString, name);
        QFETCH(bool, accepted);
        QTemporaryDir dir;
        ProjectSession session;
        HeldSaver held;
        held.result = succeeded();
        // Released in advance, so the writer returns at once instead of holding for 20 s.
        held.released->store(true);
        // Starts with leftover text to show that a successful save clears it; the accepted rows
        // expect an empty string afterwards.
        QString error = QStringLiteral("stale");
        const bool saved = saveLocalProjectWithProgress(session, dir.filePath(name), nullptr, &error, held.saver());
        QCOMPARE(saved, accepted);
        // A refused name has to be turned away before the writer is called, so its count stays 0.
        QCOMPARE(held.calls->load(), accepted ? 1 : 0);
        QCOMPARE(error, accepted ? QString() : QStringLiteral("Orvane 工程必须保存为 .vqx 文件。"));
        if (accepted)
            QCOMPARE(session.filePath(), QFileInfo(dir.filePath(name)).absoluteFilePath());
    }

    // The real writer: the file exists, the session points at it and holds no unsaved change.
    void savesThroughTheFrontEnd()
    {
        QTemporaryDir dir;
        ProjectSession session;
        QString error;
        // The grid and the effect leave unsaved changes behind, which gives the later check for a
        // clean session something to prove.
        QVERIFY(session.replaceWithGrid(3, 4, 10, 2, &error));
        QVERIFY(session.addEffect(QStringLiteral("fx"), &error));
        QVERIFY(session.isDirty());
        const QString path = dir.filePath(QStringLiteral("grid.vqx"));
        QVERIFY(saveLocalProjectWithProgress(session, path, nullptr, &error));
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY(QFileInfo::exists(path));
        QCOMPARE(session.filePath(), path);
        QCOMPARE(session.savePath(), path);
        QVERIFY(!session.isDirty());
        QVERIFY(!QApplication::activeModalWidget());
    }

    // The dialog ends showing completion: full bar and the completion text.
    void successShowsCompletion()
    {
        QTemporaryDir dir;
        ProjectSession session;
        HeldSaver held;
        held.result = succeeded();
        QString finalMessage;
        int finalValue = -1;
        WhileDialogOpen watch([&](QDialog* dialog) {
            // The widgets are read from the finished signal because the dialog still exists then;
            // after the save call returns there is no dialog left to ask.
            connect(dialog, &QDialog::finished, this, [&, dialog] {
                finalMessage = dialog->findChild<QLabel*>(QStringLiteral("localSaveMessage"))->text();
                finalValue = dialog->findChild<QProgressBar*>(QStringLiteral("localSaveProgress"))->value();
            });
            held.released->store(true);
            return true;
        });
        QString error;
        QVERIFY(saveLocalProjectWithProgress(session, dir.filePath(QStringLiteral("a.vqx")), nullptr, &error,
                                             held.saver()));
        QCOMPARE(finalMessage, QStringLiteral("保存完成"));
        QCOMPARE(finalValue, 100);
    }

    // While the writer holds, the GUI shows its progress, refuses Escape and close, and lets the
    // user edit; the edit keeps the project unsaved although the file was written.
    void editDuringTheSaveKeepsTheProjectUnsaved()
    {
        QTemporaryDir dir;
        ProjectSession session;
        HeldSaver held;
        held.result = succeeded();
        QString seenText;
        bool stayedOpen = false;
        WhileDialogOpen watch([&](QDialog* dialog) {
            auto* label = dialog->findChild<QLabel*>(QStringLiteral("localSaveMessage"));
            // Polls until the writer's byte count has travelled to the label. Acting earlier could
            // press Escape before the writer has begun to hold.
            if (label->text() != QStringLiteral("正在写入文件 · 5.0 / 10.0 MiB"))
                return false;
            seenText = label->text();
            // Escape and close() reach a dialog by different routes, reject() and the close event,
            // so both are tried.
            QTest::keyClick(dialog, Qt::Key_Escape);
            dialog->close();
            stayedOpen = dialog->isVisible();
            QString editError;
            // The edit comes before the release: the writer already has its snapshot, and the save
            // cannot finish before the session has moved on.
            session.addEffect(QStringLiteral("late"), &editError);
            held.released->store(true);
            return true;
        });
        QString error;
        // The writer succeeds here, yet the call returns false and records no path, because the
        // written snapshot lacks the late effect.
        QVERIFY(!saveLocalProjectWithProgress(session, dir.filePath(QStringLiteral("a.vqx")), nullptr, &error,
                                              held.saver()));
        QCOMPARE(seenText, QStringLiteral("正在写入文件 · 5.0 / 10.0 MiB"));
        QVERIFY(stayedOpen);
        QCOMPARE(error, QStringLiteral("工程快照已保存，但当前工程有新修改，请再次保存。"));
        QVERIFY(session.isDirty());
        QVERIFY(session.filePath().isEmpty());
    }

    void writerFailures_data()
    {
        QTest::addColumn<ProjectFileSaver>("saver");
        QTest::addColumn<QString>("error");
        QTest::newRow("failed result") << ProjectFileSaver([](auto&&...) {
            ProjectSaveResult result;
            result.error = QStringLiteral("Cannot write x: disk full");
            return result;
        }) << QStringLiteral("Cannot write x: disk full");
        QTest::newRow("standard exception")
            << ProjectFileSaver([](auto&&...) -> ProjectSaveResult { throw std::runtime_error("broken"); })
            << QStringLiteral("broken");
        // An int does not derive from std::exception and has no what() to quote, so a fixed text
        // is expected instead.
        QTest::newRow("exception of another kind") << ProjectFileSaver([](auto&&...) -> ProjectSaveResult { throw 7; })
                                                   << QStringLiteral("后台任务发生未知异常。");
    }

    void writerFailures()
    {
        QFETCH(ProjectFileSaver, saver);
        QFETCH(QString, error);
        QTemporaryDir dir;
        ProjectSession session;
        QString addError;
        // Makes the session dirty first, so the check after the failure shows that the unsaved
        // state was kept.
        QVERIFY(session.addEffect(QStringLiteral("fx"), &addError));
        QString reported;
        QVERIFY(
            !saveLocalProjectWithProgress(session, dir.filePath(QStringLiteral("a.vqx")), nullptr, &reported, saver));
        QCOMPARE(reported, error);
        QVERIFY(session.isDirty());
        QVERIFY(session.filePath().isEmpty());
        QVERIFY(!QApplication::activeModalWidget());
        // Without an error text the failure is only the result.
        QVERIFY(!saveLocalProjectWithProgress(session, dir.filePath(QStringLiteral("a.vqx")), nullptr, nullptr, saver));
    }
};

ORVANE_TEST_MAIN(TestLocalProjectSave)
#include "tst_projectsave_local.moc"
