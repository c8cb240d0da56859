// Save and Save As of a signed-in user: the project save dialog comes first, and its answer
// decides whether the window saves locally, stops, or reports the finished cloud save.
#include "app/MainWindow.h"
#include "app/workbench/Workbench.h"
#include "cloud/client/CloudClient.h"
#include "support/LoopbackHttpServer.h"
#include "support/GlDriverPin.h"
#include "support/StatusLineText.h"
#include "support/WorkbenchWindowFixture.h"
#include "tst_projectcommands_support.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace orvane;
using namespace orvane::testing;
using testing::ScriptedFileDialogsScope;

namespace {

// The same string registers the upload route in init and looks up the logged requests in the test,
// so the count of uploads holds only while both use it.
const QString kAssets = QStringLiteral("/api/v1/assets/");
const QString kBoard = QStringLiteral("11111111-1111-4111-8111-111111111111");
const QString kUploaded = QStringLiteral("55555555-5555-4555-8555-555555555555");

// Served by both the login and the "me" route, so the client gets the same user whichever reply it
// reads.
QJsonObject uploader()
{
    return {{QStringLiteral("id"), 42},
            {QStringLiteral("username"), QStringLiteral("ada")},
            {QStringLiteral("can_upload"), true}};
}

// Answers the save dialog once it is shown: "cancel", "local" or "cloud" (after the boards came).
class SaveDialogAnswer : public QObject {
public:
    // Polling starts here and needs a running event loop. The object therefore has to exist before
    // the save is called, and its ticks arrive while that call is waiting on the dialog.
    explicit SaveDialogAnswer(QString answer)
        : m_answer(std::move(answer))
    {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { step(); });
        m_timer.start();
    }

    // Read after the save returns. It tells a save refused through the dialog from one that
    // returned false without asking.
    bool shown = false;
    QString windowTitle;

private:
    // Runs on every tick. Until a visible dialog with the expected object name exists it does
    // nothing and leaves the timer running, so the next tick looks again.
    void step()
    {
        QDialog* dialog = nullptr;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->objectName() == QStringLiteral("OrvaneProjectSaveDialog") && widget->isVisible())
                dialog = qobject_cast<QDialog*>(widget);
        if (!dialog)
            return;
        shown = true;
        windowTitle = dialog->windowTitle();
        auto* submit = dialog->findChild<QPushButton*>(QStringLiteral("projectSaveSubmit"));
        if (m_answer == QStringLiteral("cancel")) {
            // Stopped before the click, so that no later tick can press a button a second time
            // while the click is still being handled.
            m_timer.stop();
            dialog->findChild<QPushButton*>(QStringLiteral("projectSaveCancel"))->click();
        } else if (m_answer == QStringLiteral("local")) {
            // No radio button is touched here: this answer relies on the dialog opening with the
            // local choice selected.
            m_timer.stop();
            submit->click();
        } else {
            // Takes at least two ticks unless the cloud choice is already set: one selects it, and
            // later ones wait until the submit button is enabled. The timer stops only at the
            // submit.
            auto* cloud = dialog->findChild<QRadioButton*>(QStringLiteral("projectSaveCloud"));
            if (!cloud->isChecked())
                cloud->click();
            else if (submit->isEnabled()) {
                m_timer.stop();
                submit->click();
            }
        }
    }

    QString m_answer;
    QTimer m_timer;
};

} // namespace

// Each data row gets a new folder, server and signed-in client from init, so no upload or file of
// one row can be seen by the next.
class TestProjectCommandsCloud : public QObject {
    Q_OBJECT
    std::unique_ptr<LoopbackHttpServer> server;
    std::shared_ptr<CloudClient> client;
    std::unique_ptr<QTemporaryDir> folder;

private Q_SLOTS:
    void init()
    {
        folder = std::make_unique<QTemporaryDir>();
        QVERIFY(folder->isValid());
        server = std::make_unique<LoopbackHttpServer>();
        client = std::make_shared<CloudClient>(server->baseUrl(), nullptr);
        // Routes are registered before the login at the end of init, which already needs this one.
        server->route("POST", QStringLiteral("/api/v1/auth/login/"),
                      LoopbackReply::json(200, {{QStringLiteral("access_token"), QStringLiteral("access-1")},
                                                {QStringLiteral("refresh_token"), QStringLiteral("refresh-1")},
                                                {QStringLiteral("user"), uploader()}}));
        server->route("GET", QStringLiteral("/api/v1/auth/me/"), LoopbackReply::json(200, uploader()));
        server->route(
            "GET", QStringLiteral("/api/v1/resource-categories/"),
            LoopbackReply::json(200, {{QStringLiteral("results"),
                                       QJsonArray{QJsonObject{{QStringLiteral("id"), kBoard},
                                                              {QStringLiteral("name"), QStringLiteral("Projects")},
                                                              {QStringLiteral("kind_key"), QStringLiteral("project")},
                                                              {QStringLiteral("is_active"), true},
                                                              {QStringLiteral("permissions"),
                                                               QJsonObject{{QStringLiteral("upload"), true}}}}}}}));
        // The id returned here is the one the session's cloud binding must hold after a cloud
        // save.
        server->route("POST", kAssets,
                      LoopbackReply::json(201, {{QStringLiteral("id"), kUploaded},
                                                {QStringLiteral("current_version"),
                                                 QJsonObject{{QStringLiteral("kind"), QStringLiteral("project")}}}}));
        QVERIFY(client->login(QStringLiteral("ada"), QStringLiteral("secret password")).ok());
    }

    void cleanup()
    {
        // Released in the reverse order of init: the client goes before the server whose address
        // it was given. The test's window, a local variable, is already gone.
        client.reset();
        server.reset();
        folder.reset();
    }

    void saveThroughTheDialog_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("saveAs");
        QTest::addColumn<bool>("saved");
        QTest::newRow("cancelled") << QStringLiteral("cancel") << false << false;
        QTest::newRow("local file") << QStringLiteral("local") << false << true;
        QTest::newRow("cloud board") << QStringLiteral("cloud") << false << true;
        QTest::newRow("cloud board, save as") << QStringLiteral("cloud") << true << true;
    }

    void saveThroughTheDialog()
    {
        QFETCH(QString, answer);
        QFETCH(bool, saveAs);
        QFETCH(bool, saved);
        ScriptedFileDialogsScope files;
        const QString path = QDir(folder->path()).filePath(QStringLiteral("show.vqx"));
        // Queued for every row, though only the local one may use it. In the others the file
        // dialog must never be asked.
        files.dialogs->answers << path;
        const std::unique_ptr<MainWindow> shown = chineseMainWindow(client);
        MainWindow& window = *shown;
        window.show();
        // A recognisable value, looked for again in the metadata of the upload.
        window.findChild<QDoubleSpinBox*>(QStringLiteral("WorkbenchPlaybackFps"))->setValue(48);
        // Drops what was logged during login and window start, leaving only the requests of the
        // save to be counted.
        server->clearLog();

        SaveDialogAnswer dialog(answer);
        QCOMPARE(window.saveProject(saveAs), saved);
        QVERIFY(dialog.shown);
        QCOMPARE(dialog.windowTitle, saveAs ? QStringLiteral("另存 Orvane 工程") : QStringLiteral("保存 Orvane 工程"));
        ProjectSession& session = window.projectSession();
        const bool local = answer == QStringLiteral("local");
        const bool cloud = answer == QStringLiteral("cloud");
        // Local expects one file dialog, a file on disk, no upload and no binding. Cloud expects
        // no file dialog, no file, one upload and a binding. Cancel expects none of these.
        QCOMPARE(files.dialogs->requests.size(), local ? 1 : 0);
        QCOMPARE(QFileInfo::exists(path), local);
        QCOMPARE(server->requests(kAssets).size(), cloud ? 1 : 0);
        QCOMPARE(session.cloudBinding().isBound(), cloud);
        if (cloud) {
            QCOMPARE(session.cloudBinding().assetId, kUploaded);
            QCOMPARE(visibleStatusText(&window), QStringLiteral("Orvane 工程已保存到云端，可在“我的内容”中查看。"));
            const LoopbackRequest upload = server->requests(kAssets).first();
            // Stays false if the metadata part is absent, is not a JSON object or lacks the rate,
            // since a missing value reads as 0 and not 48. One check covers all these cases.
            bool rateSent = false;
            for (const LoopbackPart& part : upload.parts())
                if (part.header("Content-Disposition").contains("name=\"metadata\""))
                    rateSent =
                        QJsonDocument::fromJson(part.body).object().value(QStringLiteral("fps")).toDouble() == 48;
            QVERIFY(rateSent);
        }
    }
};

ORVANE_TEST_MAIN(TestProjectCommandsCloud)
#include "tst_projectcommands_cloud.moc"
