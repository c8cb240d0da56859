// The legacy export behind its progress dialog: the file is made on a worker while the window
// stays live, a design too large is refused there with the limit's text, and Cancel leaves no file
// and the earlier one whole.
#include "app/commands/LegacyProjectExport.h"
#include "i18n/UiLanguage.h"
#include "storage/JsonProjectTextSize.h"
#include "support/FileBytes.h"
#include "support/DocumentBuilders.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <thread>

using namespace orvane;

namespace {

// One line of `lamps` lamps sharing a label of `labelBytes`.
ProjectDocument labelledDesign(std::uint64_t lamps, std::size_t labelBytes)
{
    ProjectDocument document;
    LightGraph line = testing::numberedLine(1, lamps);
    const LampLabel label(std::string(labelBytes, 'L'));
    for (LightPoint& point : line.points)
        point.label = label;
    document.mutableGraphs() = {std::move(line)};
    return document;
}

// Waits on the worker until `flag` is set on the GUI thread; false when it never is (the GUI
// thread was blocked), after a minute rather than for ever.
bool waitFor(const std::atomic<bool>& flag)
{
    for (int i = 0; i < 6000 && !flag.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return flag.load();
}

// The export's progress dialog while it is open.
QDialog* openExportDialog()
{
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    return dialog && dialog->windowTitle() == QStringLiteral("导出 Rarovo 兼容工程") ? dialog : nullptr;
}

} // namespace

class TestLegacyExport : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { setUiLanguage(false); }

    // 20,000 lamps with a 2 KiB label need some 40 MB of text; the limit is 1 MiB. The export is
    // refused on a worker while the window's event loop runs, with the limit's text, and nothing
    // is written.
    void tooLargeDesignRefusedOnAWorker()
    {
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("show.vq"));
        QVERIFY(testing::writeFileBytes(target, "previous content"));
        const ProjectDocument design = labelledDesign(20000, 2048);
        QVERIFY(legacyProjectTextBytesAtLeast(design) > 40000000);

        std::atomic<bool> guiRan{false};
        QTimer tick;
        connect(&tick, &QTimer::timeout, this, [&] {
            if (openExportDialog())
                guiRan = true;
        });
        tick.start(5);
        std::atomic<QThread*> worker{nullptr};
        std::atomic<bool> sawGui{false};
        ProjectFileFrontEnd files;
        files.maxJsonFileBytes = 1048576;
        files.canceled = [&] {
            if (!worker.load()) {
                worker = QThread::currentThread();
                sawGui = waitFor(guiRan);
            }
            return false;
        };
        QString error;
        QWidget parent;
        const LegacyExportOutcome outcome = exportLegacyProjectWithProgress(design, target, &parent, &error, files);
        QCOMPARE(outcome, LegacyExportOutcome::Failed);
        QCOMPARE(error, QStringLiteral("Project exceeds the 1048576-byte file limit."));
        QVERIFY(worker.load() && worker.load() != QThread::currentThread());
        QVERIFY(sawGui);
        QVERIFY(!openExportDialog());
        QCOMPARE(testing::fileBytes(target), QByteArray("previous content"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"show.vq"});
    }

    // Cancel in the dialog stops the export: no file of its own, the earlier one whole.
    void cancelLeavesTheEarlierFile()
    {
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("show.vq"));
        QVERIFY(testing::writeFileBytes(target, "previous content"));
        std::atomic<bool> canceled{false};
        QTimer tick;
        connect(&tick, &QTimer::timeout, this, [&] {
            if (QDialog* dialog = openExportDialog(); dialog && !canceled) {
                dialog->reject(); // as Cancel, Escape or the close button
                canceled = true;
            }
        });
        tick.start(5);
        ProjectFileFrontEnd files;
        files.canceled = [&] { return !waitFor(canceled); };
        QWidget parent;
        QString error;
        const LegacyExportOutcome outcome =
            exportLegacyProjectWithProgress(labelledDesign(2000, 16), target, &parent, &error, files);
        QCOMPARE(outcome, LegacyExportOutcome::Canceled);
        QVERIFY(error.isEmpty());
        QCOMPARE(testing::fileBytes(target), QByteArray("previous content"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"show.vq"});
    }

    // Not stopped, the export replaces the earlier file with one that opens as the design.
    void exportReplacesTheEarlierFile()
    {
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("show.vq"));
        QVERIFY(testing::writeFileBytes(target, "previous content"));
        QWidget parent;
        QString error;
        const LegacyExportOutcome outcome =
            exportLegacyProjectWithProgress(labelledDesign(2000, 16), target, &parent, &error);
        QCOMPARE(outcome, LegacyExportOutcome::Exported);
        const ProjectLoadResult opened = ProjectFileFrontEnd().loadProjectFile(target);
        QVERIFY2(opened.document, qPrintable(opened.error));
        QCOMPARE(opened.document->pointCount(), std::uint64_t(2000));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"show.vq"});
    }
};

ORVANE_TEST_MAIN(TestLegacyExport)
#include "tst_legacyexport.moc"
