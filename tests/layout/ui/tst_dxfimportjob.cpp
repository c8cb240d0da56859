// DXF import behind the job dialog: the dialog shows the bytes read, Cancel in the middle of a
// large drawing leaves the project as it was with nothing left behind, and a normal import
// replaces the project and reports as the session does.
#include "layout/DxfTestDrawings.h"

#include "jobs/ui/JobProgressDialog.h"
#include "layout/DxfImportFile.h"
#include "layout/ui/DxfImportJob.h"
#include "session/ProjectSession.h"
#include "support/ModalDialogs.h"
#include "support/SceneOfferRecorder.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

using namespace orvane;
using namespace orvane::fixtures;

namespace {

// What the held importer saw, shared with its worker.
struct HeldRead {
    std::atomic_bool holding{false};        // the read is past a third and waits for Cancel
    std::atomic_bool readerCanceled{false}; // the reader itself came back canceled
};

// The real importer, whose progress stops past a third of the work until the dialog cancels: the
// test then knows the import is mid-read when it presses Cancel.
DxfImportServices heldServices(const std::shared_ptr<HeldRead>& held)
{
    DxfImportServices services = dxfImportServices();
    services.importDrawing = [held](const DxfImportRequest& request) {
        DxfImportRequest inner = request;
        inner.progress = [held, outer = request.progress](std::uint64_t done, std::uint64_t total) {
            if (!outer(done, total))
                return false;
            if (done * 3 < total)
                return true;
            held->holding = true;
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (outer(done, total)) {
                if (std::chrono::steady_clock::now() > giveUp)
                    return true;
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            return false;
        };
        DxfImportResult result = importDxfFile(request.path, request.options, inner.progress);
        held->readerCanceled = result.canceled;
        return result;
    };
    return services;
}

// Presses Cancel in the job dialog once it shows progress and the read is held; records the bar.
void cancelWhenHeld(const std::shared_ptr<HeldRead>& held, int* barValue, QString* status)
{
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, timer, [=] {
        auto* dialog = qobject_cast<JobProgressDialog*>(QApplication::activeModalWidget());
        if (!dialog || !held->holding)
            return;
        dialog->updateProgress();
        auto* bar = dialog->findChild<QProgressBar*>();
        if (!bar || bar->value() <= 0)
            return;
        timer->stop();
        timer->deleteLater();
        *barValue = bar->value();
        *status = dialog->findChild<QLabel*>()->text();
        QTest::mouseClick(dialog->findChild<QPushButton*>(), Qt::LeftButton);
    });
    timer->start();
}

bool jobDialogsLeft()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<JobProgressDialog*>(widget))
            return true;
    }
    return false;
}

} // namespace

class TestDxfImportJob : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cancelMidReadLeavesTheProjectUnchanged()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("large.dxf"));
        {
            // Some 8 MB: one line to sample, then unsupported entities the reader walks past.
            DxfDrawing drawing;
            drawing.line(0, 0, 100, 0);
            std::string filler;
            for (int i = 0; i < 400000; ++i)
                filler += "0\nARC\n8\nfiller\n";
            drawing.raw(filler);
            const std::string text = drawing.file();
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(text.data(), qint64(text.size())), qint64(text.size()));
        }

        ProjectSession session;
        auto held = std::make_shared<HeldRead>();
        session.setDxfImportServices(heldServices(held));
        QString error;
        QVERIFY(session.replaceWithGrid(3, 4, 10, 1, &error));
        const ProjectDocument before = session.document();
        const std::uint64_t revision = session.revision();
        const bool dirty = session.isDirty();
        const QString filePath = session.filePath();

        int barValue = 0;
        QString status;
        cancelWhenHeld(held, &barValue, &status);
        QList<QString> report;
        const DxfImportOutcome outcome = importDxfWithProgress(
            session, DxfImportJobRequest{path, 10, 0.5, DxfImportMode::GeometrySampling, true, nullptr}, nullptr,
            &error, &report);

        QCOMPARE(int(outcome), int(DxfImportOutcome::Canceled));
        QVERIFY(barValue > 0 && barValue < 1000);
        QCOMPARE(status, QStringLiteral("Reading the DXF drawing; Cancel leaves the current project unchanged."));
        QVERIFY(held->readerCanceled);
        QVERIFY(report.isEmpty());
        QCOMPARE(session.revision(), revision);
        QCOMPARE(session.isDirty(), dirty);
        QCOMPARE(session.filePath(), filePath);
        QCOMPARE(session.document().graphs->size(), before.graphs->size());
        QCOMPARE(session.document().pointCount(), before.pointCount());
        // Nothing left behind: no dialog, no worker, no file beside the drawing.
        QVERIFY(!QApplication::activeModalWidget());
        QVERIFY(!jobDialogsLeft());
        QVERIFY(QThreadPool::globalInstance()->waitForDone(10000));
        QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{QStringLiteral("large.dxf")});
    }

    void normalImportReplacesTheProject()
    {
        DxfFolder files;
        const QString path = files.write(DxfDrawing().line(0, 0, 100, 0).circle(0, 0, 10).entity("ARC").file());
        ProjectSession session;
        session.setDxfImportServices(dxfImportServices());
        QString error;
        QVERIFY(session.replaceWithGrid(3, 4, 10, 1, &error));

        QList<QString> report;
        const DxfImportOutcome outcome = importDxfWithProgress(
            session, DxfImportJobRequest{path, 10, 0.5, DxfImportMode::GeometrySampling, false, nullptr}, nullptr,
            &error, &report);
        QVERIFY2(outcome == DxfImportOutcome::Imported, qPrintable(error));
        QCOMPARE(report, (QList<QString>{QStringLiteral("DXF 导入完成：2 个图形，19 个采样灯点。"),
                                         QStringLiteral("已跳过 1 个不支持的 ARC 图形。")}));
        QCOMPARE(session.document().graphs->size(), 2u);
        QCOMPARE(session.filePath(), QFileInfo(path).absoluteFilePath());
        QVERIFY(session.isDirty());
        QVERIFY(!jobDialogsLeft());

        // A refused drawing fails with the importer's words and keeps the imported project.
        const std::uint64_t revision = session.revision();
        const QString refused =
            files.write("0\nSECTION\n2\nENTITIES\n0\nARC\n0\nENDSEC\n0\nEOF\n", QStringLiteral("arcs.dxf"));
        QCOMPARE(int(importDxfWithProgress(
                     session, DxfImportJobRequest{refused, 10, 0.5, DxfImportMode::GeometrySampling, true, nullptr},
                     nullptr, &error, &report)),
                 int(DxfImportOutcome::Failed));
        QVERIFY2(error.contains(QStringLiteral("ARC (1)")), qPrintable(error));
        QCOMPARE(session.revision(), revision);
        QCOMPARE(session.document().graphs->size(), 2u);
    }

    void sceneIsBuiltBeforeTheSwap_data()
    {
        QTest::addColumn<QString>("during"); // what the user does while the scene is built
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QStringList>("events");
        QTest::newRow("nothing") << QString() << int(DxfImportOutcome::Imported)
                                 << QStringList{"offer", "documentChanged", "withdraw"};
        QTest::newRow("an edit") << QStringLiteral("edit") << int(DxfImportOutcome::Failed)
                                 << QStringList{"documentChanged", "offer", "withdraw"};
        QTest::newRow("cancel") << QStringLiteral("cancel") << int(DxfImportOutcome::Canceled) << QStringList{};
    }

    // The new project and the view's scene of it are built in the job; the swap offers the scene
    // just before the session announces the project. A project changed meanwhile refuses the swap,
    // and Cancel during the build leaves it as it was; neither leaves a scene waiting.
    void sceneIsBuiltBeforeTheSwap()
    {
        QFETCH(QString, during);
        QFETCH(int, outcome);
        QFETCH(QStringList, events);
        DxfFolder files;
        const QString path = files.write(DxfDrawing().line(0, 0, 100, 0).circle(0, 0, 10).file());
        testing::SceneOfferRecorder view; // outlives the session that calls it
        view.hold();
        ProjectSession session;
        session.setDxfImportServices(dxfImportServices());
        QString error;
        QVERIFY(session.replaceWithGrid(3, 4, 10, 1, &error));
        const auto graphs = session.document().graphs;

        testing::ModalDialogDriver driver([&](QDialog* dialog) {
            QTRY_VERIFY(view.started->load());
            if (during == QLatin1String("edit"))
                QVERIFY(session.replaceWithGrid(1, 2, 10, 1, &error));
            if (during == QLatin1String("cancel"))
                dialog->findChild<QPushButton*>()->click();
            view.release->store(true);
        });
        DxfImportJobRequest request{path, 10, 0.5, DxfImportMode::GeometrySampling, true, nullptr};
        request.scene = view.offer(session);
        const int eventsBefore = int(view.events.size());
        QList<QString> report{QStringLiteral("kept")};
        const DxfImportOutcome result = importDxfWithProgress(session, request, nullptr, &error, &report);
        QCOMPARE(int(result), outcome);
        QVERIFY(view.ended->load());
        QCOMPARE(view.events.mid(eventsBefore), events);
        if (result == DxfImportOutcome::Imported) {
            QVERIFY(view.offered->builtOn && view.offered->builtOn != QThread::currentThread());
            QCOMPARE(view.offered->graphs, session.document().graphs);
            QCOMPARE(session.document().graphs->size(), 2u);
            QCOMPARE(session.filePath(), QFileInfo(path).absoluteFilePath());
            return;
        }
        QCOMPARE(report, QList<QString>{QStringLiteral("kept")});
        if (during == QLatin1String("edit")) {
            QCOMPARE(error, QStringLiteral("The project changed while this was being prepared; nothing was changed."));
            QCOMPARE(session.document().pointCount(), 2u);
        } else {
            QCOMPARE(session.document().graphs, graphs);
        }
        QVERIFY(session.filePath().isEmpty());
    }
};

ORVANE_TEST_MAIN(TestDxfImportJob)
#include "tst_dxfimportjob.moc"
