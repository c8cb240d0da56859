// The project save dialog against a stand-in cloud service on the loopback host: the destination
// choice, the names and bindings it starts from, board loading, the background cloud save and
// what it records in the session.
#include "app/commands/ProjectSaveDialog.h"
#include "app/commands/LocalProjectSave.h"
#include "cloud/client/CloudClient.h"
#include "i18n/UiLanguage.h"
#include "support/LoopbackHttpServer.h"
#include "session/ProjectSession.h"

#include <QComboBox>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <cmath>
#include <limits>
#include <thread>

using namespace orvane;
using namespace orvane::testing;

namespace {

// Upper limit for the polling waits. They return as soon as their condition holds, so a generous
// value costs time just when a test fails.
constexpr int kWaitMs = 30000;
// The route for a single asset is made from kAssets by adding the id and a closing slash.
const QString kBoards = QStringLiteral("/api/v1/resource-categories/");
const QString kAssets = QStringLiteral("/api/v1/assets/");
// Well-formed UUIDs, because the dialog turns down board and asset ids of another form. Rows that
// want such a refusal use texts like "board-3" or "asset-9".
const QString kBoardA = QStringLiteral("11111111-1111-4111-8111-111111111111");
const QString kBoardB = QStringLiteral("22222222-2222-4222-8222-222222222222");
const QString kBoardC = QStringLiteral("33333333-3333-4333-8333-333333333333");
const QString kBound = QStringLiteral("44444444-4444-4444-8444-444444444444");
const QString kUploaded = QStringLiteral("55555555-5555-4555-8555-555555555555");

// The id 42 has to agree with accountKey(), which ends in "#42"; otherwise bindings made by the
// tests would count as those of another account.
QJsonObject uploader(bool canUpload = true)
{
    return {{QStringLiteral("id"), 42},
            {QStringLiteral("username"), QStringLiteral("ada")},
            {QStringLiteral("display_name"), QStringLiteral("Ada L.")},
            {QStringLiteral("can_upload"), canUpload}};
}

// The defaults describe a board the dialog offers; tests change one flag or the id to make it
// unusable.
QJsonObject board(const QString& id, const QString& name, const QString& kind, bool active = true, bool upload = true)
{
    return {{QStringLiteral("id"), id},
            {QStringLiteral("name"), name},
            {QStringLiteral("kind_key"), kind},
            {QStringLiteral("is_active"), active},
            {QStringLiteral("permissions"), QJsonObject{{QStringLiteral("upload"), upload}}}};
}

QJsonObject boardList(const QJsonArray& boards)
{
    return {{QStringLiteral("results"), boards}};
}

// The category defaults to kBoardC, while the board list routed in init() holds kBoardA. An upload
// that names kBoardC therefore shows that the board was taken from the asset.
QJsonObject boundAsset(bool uploadVersion, const QString& boardId = kBoardC)
{
    return {{QStringLiteral("id"), kBound},
            {QStringLiteral("category"),
             QJsonObject{{QStringLiteral("id"), boardId}, {QStringLiteral("name"), QStringLiteral("Stage shows")}}},
            {QStringLiteral("permissions"), QJsonObject{{QStringLiteral("upload_version"), uploadVersion}}}};
}

// The dialog accepts an upload reply when its id is a UUID and the kind of the current version is
// "project"; the parameters let a test break one of the two.
QJsonObject uploadedAsset(const QString& id = kUploaded, const QString& kind = QStringLiteral("project"))
{
    return {{QStringLiteral("id"), id},
            {QStringLiteral("current_version"), QJsonObject{{QStringLiteral("kind"), kind}}}};
}

// Looks widgets up by object name at any depth and gives null when there is none. Callers use the
// result directly, so the names here must follow those set in the dialog.
template<typename T>
T* child(QObject& dialog, const char* name)
{
    return dialog.findChild<T*>(QString::fromLatin1(name));
}

QString messageOf(QObject& dialog)
{
    return child<QLabel>(dialog, "projectSaveMessage")->text();
}

// The form field `name` of a multipart upload, or the file name of the file part for "filename".
QByteArray formValue(const LoopbackRequest& request, const QByteArray& name)
{
    for (const LoopbackPart& part : request.parts()) {
        const QByteArray disposition = part.header("Content-Disposition");
        // The file part is recognised by its field name. `filename="` has 10 characters, so
        // `start` is the first character of the name and the copy ends before the next quote:
        // `filename="Finale.vqx"` gives Finale.vqx.
        if (name == "filename" && disposition.contains("name=\"file\"")) {
            const int start = disposition.indexOf("filename=\"") + 10;
            return disposition.mid(start, disposition.indexOf('"', start) - start);
        }
        // The closing quote belongs to the pattern, so asking for "asset" would not match a field
        // called "asset_id".
        if (disposition.contains(QByteArray(QByteArray("name=\"") + name + "\"")))
            return part.body;
    }
    // A missing field and an empty one look the same to the caller; the test of new projects uses
    // this to check that no asset id was sent.
    return {};
}

} // namespace

// Fixture in which init() builds a server, client, session and temporary folder for each test row
// and cleanup() takes them down again. Dialogs are locals of the test functions, so they are gone
// before cleanup() releases what they refer to.
class TestProjectSaveDialog : public QObject {
    Q_OBJECT
    std::unique_ptr<LoopbackHttpServer> server;
    std::shared_ptr<CloudClient> client;
    std::unique_ptr<ProjectSession> session;
    std::unique_ptr<QTemporaryDir> scratch;
    // Value of TMPDIR before the test, put back by cleanup().
    QByteArray savedTmpDir;

    // Identifies an account as server address, "#" and user id. The dialog treats a binding as its
    // own when this key matches the signed-in account, so a key ending in "#7" stands for somebody
    // else.
    QString accountKey() const { return server->baseUrl() + QStringLiteral("#42"); }

    void signIn(bool canUpload = true)
    {
        server->route("POST", QStringLiteral("/api/v1/auth/login/"),
                      LoopbackReply::json(200, {{QStringLiteral("access_token"), QStringLiteral("access-1")},
                                                {QStringLiteral("refresh_token"), QStringLiteral("refresh-1")},
                                                {QStringLiteral("user"), uploader(canUpload)}}));
        server->route("GET", QStringLiteral("/api/v1/auth/me/"), LoopbackReply::json(200, uploader(canUpload)));
        QVERIFY(client->login(QStringLiteral("ada"), QStringLiteral("secret password")).ok());
        QVERIFY(client->isSignedIn());
        // Drops the login traffic, so a test can later demand an empty request log or count
        // requests from zero.
        server->clearLog();
    }

    // Records a local save at `path` without writing anything: the dialog reads only the paths.
    void giveSessionPath(const QString& path)
    {
        ProjectSaveResult saved;
        saved.ok = true;
        // Passes the current revision, so the recorded save covers the session as it stands now.
        QVERIFY(session->markSavedLocally(path, saved, session->revision()));
    }

    void bindSession(const QString& key, const QString& asset, const QString& name)
    {
        // Binds at the current revision without sending a request. A test that needs unsaved
        // changes has to edit the session after this call.
        QVERIFY(session->markSavedToCloud(CloudBinding{key, asset, name}, session->revision()));
    }

    // Checks the cloud radio (when needed) and waits until the board loading has ended.
    void chooseCloudAndWaitForBoards(ProjectSaveDialog& dialog)
    {
        auto* cloud = child<QRadioButton>(dialog, "projectSaveCloud");
        // A project bound to the signed-in account opens with the cloud already chosen, so a click
        // is needed just in the other cases.
        if (!cloud->isChecked())
            QTest::mouseClick(cloud, Qt::LeftButton);
        // Success and failure both replace the loading text, so the end of this wait says nothing
        // about the outcome; callers check the message or the board list for that.
        QTRY_VERIFY_WITH_TIMEOUT(messageOf(dialog) != QStringLiteral("正在读取允许上传的版块…"), kWaitMs);
    }

private Q_SLOTS:
    void init()
    {
        // The expected texts are mostly the Chinese ones. Setting the language for each test also
        // undoes a switch left behind by a test that stopped early.
        setUiLanguage(false);
        // Created before TMPDIR is redirected, because the new value is a folder inside it.
        scratch = std::make_unique<QTemporaryDir>();
        QVERIFY(scratch->isValid());
        QVERIFY(QDir(scratch->path()).mkpath(QStringLiteral("tmp")));
        // The dialog's temporary folders land where the test can look for leftovers.
        savedTmpDir = qgetenv("TMPDIR");
        // Must be set before a dialog saves, so that its temporary files are created under the
        // scratch folder, where the test can list them.
        qputenv("TMPDIR", QDir(scratch->path()).filePath(QStringLiteral("tmp")).toLocal8Bit());
        server = std::make_unique<LoopbackHttpServer>();
        client = std::make_shared<CloudClient>(server->baseUrl(), nullptr);
        session = std::make_unique<ProjectSession>();
        // These default routes describe a service where everything succeeds. A test that needs
        // another answer routes the same method and path again before it opens its dialog.
        server->route("GET", kBoards,
                      LoopbackReply::json(
                          200, boardList({board(kBoardA, QStringLiteral("Projects"), QStringLiteral("project"))})));
        server->route("GET", kAssets + kBound + QLatin1Char('/'), LoopbackReply::json(200, boundAsset(true)));
        server->route("POST", kAssets, LoopbackReply::json(201, uploadedAsset()));
    }

    void cleanup()
    {
        // Session and client go before the server, so the client is released while the address it
        // talks to is still served.
        session.reset();
        client.reset();
        server.reset();
        // qgetenv returns an empty array for an unset variable, so an empty value is restored by
        // unsetting it.
        if (savedTmpDir.isEmpty())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", savedTmpDir);
        // Destroying the QTemporaryDir deletes the folder with whatever a test left in it, so it
        // goes after TMPDIR has stopped pointing inside.
        scratch.reset();
    }

    // What the dialog starts from: the name, whether it updates the bound asset, and the choice.
    void startingState_data()
    {
        QTest::addColumn<bool>("saveAs");
        QTest::addColumn<QString>("bindingAccount"); // "same", "other" or empty for no binding
        QTest::addColumn<QString>("expectedName");
        QTest::addColumn<bool>("newVersion");

        // The empty text gives the session neither a path nor a binding, so the name falls back to
        // the default for untitled projects.
        QTest::newRow("unsaved project") << false << QString() << QStringLiteral("未命名工程") << false;
        // "none" is neither "same" nor "other": it gives the session a file path and no binding.
        // From Stage.Lights.vqx just the last suffix is dropped, so the inner dot survives.
        QTest::newRow("named by its file")
            << false << QStringLiteral("none") << QStringLiteral("Stage.Lights") << false;
        // The session has a file path here too, so this row shows that the cloud name wins over
        // the file name.
        QTest::newRow("bound project") << false << QStringLiteral("same") << QStringLiteral("Cloud show") << true;
        // Saving under a new name starts a separate cloud project: the binding supplies the name,
        // marked as a copy, but the dialog does not offer a new version.
        QTest::newRow("save as of a bound project")
            << true << QStringLiteral("same") << QStringLiteral("Cloud show 副本") << false;
        // A binding of account 7 is of no use to account 42, so the dialog falls back to the file
        // name and to a new project.
        QTest::newRow("binding of another account")
            << false << QStringLiteral("other") << QStringLiteral("Stage.Lights") << false;
    }

    void startingState()
    {
        QFETCH(bool, saveAs);
        QFETCH(QString, bindingAccount);
        QFETCH(QString, expectedName);
        QFETCH(bool, newVersion);
        signIn();
        if (!bindingAccount.isEmpty())
            giveSessionPath(QDir(scratch->path()).filePath(QStringLiteral("Stage.Lights.vqx")));
        if (bindingAccount == QStringLiteral("same"))
            bindSession(accountKey(), kBound, QStringLiteral("Cloud show"));
        else if (bindingAccount == QStringLiteral("other"))
            bindSession(server->baseUrl() + QStringLiteral("#7"), kBound, QStringLiteral("Other show"));

        ProjectSaveDialog dialog(*session, client, saveAs, nullptr, 30);
        // Has to come before the visibility checks, since a child of a hidden window reports
        // itself as invisible and they would pass without proving anything.
        dialog.show();
        QCOMPARE(dialog.objectName(), QStringLiteral("OrvaneProjectSaveDialog"));
        QCOMPARE(dialog.windowTitle(),
                 saveAs ? QStringLiteral("另存 Orvane 工程") : QStringLiteral("保存 Orvane 工程"));
        auto* name = child<QLineEdit>(dialog, "projectSaveTitle");
        QCOMPARE(name->text(), expectedName);
        // A new version keeps the title of its asset, so the name can be edited just for a new
        // project.
        QCOMPARE(name->isReadOnly(), newVersion);
        QCOMPARE(name->maxLength(), 160);
        QCOMPARE(child<QRadioButton>(dialog, "projectSaveCloud")->isChecked(), newVersion);
        QCOMPARE(child<QRadioButton>(dialog, "projectSaveLocal")->isChecked(), !newVersion);
        QVERIFY(child<QRadioButton>(dialog, "projectSaveCloud")->isEnabled());
        QVERIFY(!child<QProgressBar>(dialog, "projectSaveProgress")->isVisible());
        const QString modeLine =
            newVersion ? QStringLiteral("保存为该云端工程的新版本") : QStringLiteral("保存为新的云端工程");
        // The line is found by its text among the dialog's labels, so the check does not depend on
        // an object name.
        bool found = false;
        for (const QLabel* label : dialog.findChildren<QLabel*>())
            found = found || label->text() == modeLine;
        QVERIFY2(found, qPrintable(modeLine));
        // With a new version the cloud is chosen from the start and boards are already being
        // loaded, so the message and the request log depend on timing and are not checked.
        if (!newVersion) {
            QCOMPARE(messageOf(dialog), QStringLiteral("保存为本机 .vqx 工程文件。"));
            QCOMPARE(child<QPushButton>(dialog, "projectSaveSubmit")->text(), QStringLiteral("保存到本机"));
            QVERIFY(server->requests().isEmpty()); // boards load only for the cloud
        }
    }

    // The dialog speaks the interface language, and follows a switch while it is open.
    void interfaceLanguage()
    {
        signIn();
        // Set before the dialog is built, to test the texts it is created with; the switch back
        // further down tests the texts of an open dialog.
        setUiLanguage(true);
        ProjectSaveDialog dialog(*session, client, true, nullptr, 12.5);
        dialog.show();
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Save Orvane Project As"));
        QCOMPARE(child<QRadioButton>(dialog, "projectSaveLocal")->text(), QStringLiteral("Local"));
        QCOMPARE(child<QRadioButton>(dialog, "projectSaveCloud")->text(), QStringLiteral("Cloud"));
        QCOMPARE(child<QLineEdit>(dialog, "projectSaveTitle")->text(), QStringLiteral("Untitled project"));
        QCOMPARE(messageOf(dialog), QStringLiteral("Save as a local .vqx project file."));
        QCOMPARE(child<QPushButton>(dialog, "projectSaveSubmit")->text(), QStringLiteral("Save locally"));
        QCOMPARE(child<QPushButton>(dialog, "projectSaveCancel")->text(), QStringLiteral("Cancel"));
        chooseCloudAndWaitForBoards(dialog);
        QCOMPARE(child<QPushButton>(dialog, "projectSaveSubmit")->text(), QStringLiteral("Save to cloud"));
        bool rateShown = false;
        for (const QLabel* label : dialog.findChildren<QLabel*>())
            rateShown = rateShown || label->text() == QStringLiteral("12.5 FPS (current setting)");
        QVERIFY(rateShown);
        // The checks follow without running the event loop, so the switch has to reach the open
        // dialog within this call.
        setUiLanguage(false);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("另存 Orvane 工程"));
        QCOMPARE(child<QLabel>(dialog, "projectSaveType")->text(),
                 QStringLiteral("Orvane projects（Orvane 工程 · .vqx）"));
    }

    // Signed out, only the local choice exists; it is accepted without any request.
    void localChoice_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::newRow("signed in") << true;
        QTest::newRow("signed out") << false;
    }

    void localChoice()
    {
        QFETCH(bool, signedIn);
        if (signedIn)
            signIn();
        ProjectSaveDialog dialog(*session, client, false, nullptr, 25);
        dialog.show();
        QCOMPARE(child<QRadioButton>(dialog, "projectSaveCloud")->isEnabled(), signedIn);
        // The name belongs to the cloud form, which stays hidden while the local choice is active.
        QVERIFY(!child<QWidget>(dialog, "projectSaveTitle")->isVisible());
        QTest::mouseClick(child<QPushButton>(dialog, "projectSaveSubmit"), Qt::LeftButton);
        // Accepted together with savedToCloud() being false is how the caller learns that the
        // project is to be saved locally.
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(!dialog.savedToCloud());
        QVERIFY(server->requests().isEmpty());
        QVERIFY(!session->cloudBinding().isBound());
    }

    // A bound project keeps its board: the one board of the asset, shown but not changeable.
    void boardOfBoundProject_data()
    {
        QTest::addColumn<QJsonObject>("reply");
        QTest::addColumn<bool>("loaded");
        QTest::newRow("new version allowed") << boundAsset(true) << true;
        QTest::newRow("new version refused") << boundAsset(false) << false;
        // Permission is granted in this reply, but an unusable board id leads to the same refusal
        // as a missing permission.
        QTest::newRow("board id is no UUID") << boundAsset(true, QStringLiteral("board-3")) << false;
    }

    void boardOfBoundProject()
    {
        QFETCH(QJsonObject, reply);
        QFETCH(bool, loaded);
        signIn();
        server->route("GET", kAssets + kBound + QLatin1Char('/'), LoopbackReply::json(200, reply));
        bindSession(accountKey(), kBound, QStringLiteral("Cloud show"));
        ProjectSaveDialog dialog(*session, client, false, nullptr, 25);
        dialog.show();
        chooseCloudAndWaitForBoards(dialog);
        // The board comes from the bound asset itself, so the general board list is not requested.
        QCOMPARE(server->requests(kBoards).size(), 0);
        QCOMPARE(server->requests(kAssets + kBound + QLatin1Char('/')).size(), 1);
        auto* boards = child<QComboBox>(dialog, "projectSaveBoard");
        // Disabled in the successful case as well, because a new version stays in the board of its
        // asset.
        QVERIFY(!boards->isEnabled());
        QCOMPARE(child<QPushButton>(dialog, "projectSaveSubmit")->isEnabled(), loaded);
        if (loaded) {
            QCOMPARE(boards->count(), 1);
            QCOMPARE(boards->currentText(), QStringLiteral("Stage shows"));
            QCOMPARE(boards->currentData().toString(), kBoardC);
            QCOMPARE(messageOf(dialog), QStringLiteral("保存当前工程全部内容到“我的内容”；已有工程沿用云端权限。"));
        } else {
            QCOMPARE(boards->count(), 0);
            QCOMPARE(messageOf(dialog), QStringLiteral("原版块未允许更新版本，须同时具备编辑及上传权限。"));
        }
    }

    // A bound asset id that is no UUID is never put into a request path.
    void malformedBoundAssetIdNotRequested()
    {
        signIn();
        // Put after the asset route, this text would make /api/v1/assets/../auth/logout/, which
        // resolves to /api/v1/auth/logout/, a different endpoint.
        bindSession(accountKey(), QStringLiteral("../auth/logout"), QStringLiteral("Cloud show"));
        ProjectSaveDialog dialog(*session, client, false, nullptr, 25);
        dialog.show();
        chooseCloudAndWaitForBoards(dialog);
        QCOMPARE(messageOf(dialog), QStringLiteral("无法读取上传版块：内容编号无效。"));
        // The log must be wholly empty: the dialog does not fall back to the general board list
        // either.
        QVERIFY(server->requests().isEmpty());
        QVERIFY(!child<QPushButton>(dialog, "projectSaveSubmit")->isEnabled());
    }

    // Boards that arrive after the account changed are not offered.
    void accountChangedWhileLoadingBoards()
    {
        signIn();
        LoopbackReply stalled =
            LoopbackReply::json(200, boardList({board(kBoardA, QStringLiteral("Shows"), QStringLiteral("project"))}));
        // The server holds this reply back until releaseStalls() is called.
        stalled.stall = true;
        server->route("GET", kBoards, stalled);
        ProjectSaveDialog dialog(*session, client, false, nullptr, 25);
        dialog.show();
        QTest::mouseClick(child<QRadioButton>(dialog, "projectSaveCloud"), Qt::LeftButton);
        // Waits for the request to reach the server, so the change of account falls between the
        // question and its answer.
        QTRY_VERIFY_WITH_TIMEOUT(!server->requests(kBoards).isEmpty(), kWaitMs);
        QCOMPARE(messageOf(dialog), QStringLiteral("正在读取允许上传的版块…"));

        // Another account signs in while the boards are on their way; this thread handles no
        // events until the new session is in place.
        QJsonObject other = uploader();
        // Another id is what makes this a different account; the remaining fields stay those of
        // the first user.
        other.insert(QStringLiteral("id"), 43);
        server->route("POST", QStringLiteral("/api/v1/auth/login/"),
                      LoopbackReply::json(200, {{QStringLiteral("access_token"), QStringLiteral("access-2")},
                                                {QStringLiteral("refresh_token"), QStringLiteral("refresh-2")},
                                                {QStringLiteral("user"), other}}));
        bool signedInAgain = false;
        // The login runs on its own thread so that this one can release the stalled reply in the
        // meantime. `signedInAgain` is read after join(), which makes a plain bool sufficient.
        std::thread login(
            [&] { signedInAgain = client->login(QStringLiteral("bob"), QStringLiteral("another password")).ok(); });
        // Gives the login time to get under way. A plain sleep is used because QTest::qWait would
        // process events and could hand the boards to the dialog before the account has changed.
        QThread::msleep(200);
        server->releaseStalls();
        login.join();
        QVERIFY(signedInAgain);
        QCOMPARE(client->currentAccountId(), 43);

        // Events are handled again from here on, so the board reply now meets a client that is
        // signed in as account 43.
        QTRY_COMPARE_WITH_TIMEOUT(messageOf(dialog), QStringLiteral("账号已改变，请重新打开保存窗口。"), kWaitMs);
        QCOMPARE(child<QComboBox>(dialog, "projectSaveBoard")->count(), 0);
        QVERIFY(!child<QPushButton>(dialog, "projectSaveSubmit")->isEnabled());
    }

    // Boards for a new project: only active, uploadable boards with UUIDs; the last project board
    // is preselected.
    void boardsForNewProject_data()
    {
        QTest::addColumn<QJsonObject>("reply");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QString>("message");
        const QString ready = QStringLiteral("保存当前工程全部内容到“我的内容”；已有工程沿用云端权限。");
        // Two boards are of the project kind, the first and the third. The third is expected to be
        // selected, which rules out both the first entry and the first match.
        QTest::newRow("two project boards")
            << boardList({board(kBoardA, QStringLiteral("Shows"), QStringLiteral("project")),
                          board(kBoardB, QStringLiteral("Media"), QStringLiteral("video")),
                          board(kBoardC, QStringLiteral("Installations"), QStringLiteral("project"))})
            << QStringList{QStringLiteral("Shows"), QStringLiteral("Media"), QStringLiteral("Installations")} << kBoardC
            << ready;
        // Three of the boards break one rule apiece: not active, no upload permission, an id that
        // is no UUID. The fourth is what remains.
        QTest::newRow("unusable boards skipped")
            << boardList({board(kBoardA, QStringLiteral("Closed"), QStringLiteral("project"), false),
                          board(kBoardB, QStringLiteral("Read only"), QStringLiteral("project"), true, false),
                          board(QStringLiteral("not-a-uuid"), QStringLiteral("Odd"), QStringLiteral("project")),
                          board(kBoardC, QStringLiteral("Open"), QStringLiteral("Project"))})
            << QStringList{QStringLiteral("Open")} << kBoardC << ready;
        // An empty combo box has no current data, which converts to an empty string, hence the
        // empty expected selection.
        QTest::newRow("no usable board") << boardList({board(kBoardA, QStringLiteral("Closed"),
                                                             QStringLiteral("project"), false)})
                                         << QStringList{} << QString()
                                         << QStringLiteral("没有允许上传的版块，可先保存到本机。");
    }

    void boardsForNewProject()
    {
        QFETCH(QJsonObject, reply);
        QFETCH(QStringList, names);
        QFETCH(QString, selected);
        QFETCH(QString, message);
        signIn();
        server->route("GET", kBoards, LoopbackReply::json(200, reply));
        ProjectSaveDialog dialog(*session, client, false, nullptr, 25);
        dialog.show();
        chooseCloudAndWaitForBoards(dialog);
        const QList<LoopbackRequest> requests = server->requests(kBoards);
        QCOMPARE(requests.size(), 1);
        // The service is asked to filter by upload permission. The loopback reply ignores that
        // query, so the skipped boards show that the dialog filters again itself.
        QCOMPARE(requests.first().query, QStringLiteral("permission=upload"));
        auto* boards = child<QComboBox>(dialog, "projectSaveBoard");
        QStringList shown;
        for (int i = 0; i < boards->count(); ++i)
            shown << boards->itemText(i);
        QCOMPARE(shown, names);
        QCOMPARE(boards->currentData().toString(), selected);
        QCOMPARE(boards->isEnabled(), !names.isEmpty());
        QCOMPARE(messageOf(dialog), message);
        QCOMPARE(child<QPushButton>(dialog, "projectSaveSubmit")->isEnabled(), !names.isEmpty());
        QCOMPARE(child<QPushButton>(dialog, "projectSaveSubmit")->text(), QStringLiteral("保存到云端"));
        // Boards once loaded are not asked for again.
        QTest::mouseClick(child<QRadioButton>(dialog, "projectSaveLocal"), Qt::LeftButton);
        chooseCloudAndWaitForBoards(dialog);
        // An empty result does not count as loaded: coming back to the cloud asks once more, which
        // makes 2 requests, while a usable list is kept and leaves the count at 1.
        QCOMPARE(server->requests(kBoards).size(), names.isEmpty() ? 2 : 1);
    }

    // A failed loading is reported and repeated when the user comes back to the cloud.
    void failedBoardLoadingRetried()
    {
        signIn();
        // The replies are served in order: the first request gets the 503, the second the board
        // list.
        server->route("GET", kBoards,
                      QList<LoopbackReply>{
                          LoopbackReply::json(503, {{QStringLiteral("detail"), QStringLiteral("down")}}),
                          LoopbackReply::json(
                              200, boardList({board(kBoardA, QStringLiteral("Shows"), QStringLiteral("project"))}))});
        ProjectSaveDialog dialog(*session, client, false, nullptr, 25);
        dialog.show();
        chooseCloudAndWaitForBoards(dialog);
        // Just the start is compared, because the rest of the message carries the error text of
        // the client.
        QVERIFY2(messageOf(dialog).startsWith(QStringLiteral("无法读取上传版块：")), qPrintable(messageOf(dialog)));
        QCOMPARE(child<QComboBox>(dialog, "projectSaveBoard")->count(), 0);
        QVERIFY(!child<QPushButton>(dialog, "projectSaveSubmit")->isEnabled());
        QTest::mouseClick(child<QRadioButton>(dialog, "projectSaveLocal"), Qt::LeftButton);
        QCOMPARE(messageOf(dialog), QStringLiteral("保存为本机 .vqx 工程文件。"));
        // The local choice is active at this point, so the helper clicks the cloud again, and that
        // click starts the second loading.
        chooseCloudAndWaitForBoards(dialog);
        QCOMPARE(server->requests(kBoards).size(), 2);
        QCOMPARE(child<QComboBox>(dialog, "projectSaveBoard")->count(), 1);
        QVERIFY(child<QPushButton>(dialog, "projectSaveSubmit")->isEnabled());
    }

    // Without upload permission the cloud form explains why nothing can be saved there.
    void accountWithoutUploadPermission()
    {
        signIn(false);
        ProjectSaveDialog dialog(*session, client, false, nullptr, 25);
        dialog.show();
        QTest::mouseClick(child<QRadioButton>(dialog, "projectSaveCloud"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!server->requests(kBoards).isEmpty(), kWaitMs);
        // Waiting for the board to appear shows that loading succeeded, so the disabled button
        // comes from the missing permission of the account and not from an empty list.
        QTRY_COMPARE_WITH_TIMEOUT(child<QComboBox>(dialog, "projectSaveBoard")->count(), 1, kWaitMs);
        QCOMPARE(messageOf(dialog), QStringLiteral("账号尚未取得上传权限，请完成邮箱验证及审核。可先保存到本机。"));
        QVERIFY(!child<QPushButton>(dialog, "projectSaveSubmit")->isEnabled());
    }

    // A new cloud project: the file name made from the project name, the full title, the board,
    // the rate, the binding recorded and the temporary file gone.
    void cloudSaveOfNewProject_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("fileName");
        QTest::newRow("plain") << QStringLiteral("  Night Parade  ") << QStringLiteral("Night Parade.vqx");
        // The slashes are replaced one by one, so three of them give three underscores and the
        // name does not become empty.
        QTest::newRow("slashes only") << QStringLiteral("///") << QStringLiteral("___.vqx");
        // For `a:b*c?"<d>|e\f` the run `?"<` becomes three underscores and `>|` two, which gives
        // a_b_c___d__e_f.
        QTest::newRow("reserved characters")
            << QStringLiteral("a:b*c?\"<d>|e\\f") << QStringLiteral("a_b_c___d__e_f.vqx");
        // The base name is cut to 100 characters before the suffix is added, 104 in total. The
        // title keeps its 120, which fits the field's limit of 160.
        QTest::newRow("120 characters") << QString(120, QLatin1Char('x')) << QString(100, QLatin1Char('x')) + ".vqx";
        // A suffix typed in another case is replaced by the lower-case one, not doubled into
        // Finale.VQX.vqx.
        QTest::newRow("upper-case suffix") << QStringLiteral("Finale.VQX") << QStringLiteral("Finale.vqx");
        // The dots leave no usable file name, so a fixed one takes their place; the title sent
        // along is still "..".
        QTest::newRow("dot dot") << QStringLiteral("..") << QStringLiteral("Orvane.vqx");
    }

    void cloudSaveOfNewProject()
    {
        QFETCH(QString, name);
        QFETCH(QString, fileName);
        signIn();
        ProjectSaveDialog dialog(*session, client, false, nullptr, 29.97);
        dialog.show();
        chooseCloudAndWaitForBoards(dialog);
        child<QLineEdit>(dialog, "projectSaveTitle")->setText(name);
        QTest::mouseClick(child<QPushButton>(dialog, "projectSaveSubmit"), Qt::LeftButton);
        // The dialog closes by itself after a recorded save, so its disappearance marks the end of
        // the upload.
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.isVisible(), kWaitMs);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(dialog.savedToCloud());

        const QList<LoopbackRequest> uploads = server->requests(kAssets);
        QCOMPARE(uploads.size(), 1);
        const LoopbackRequest& upload = uploads.first();
        QCOMPARE(QString::fromUtf8(formValue(upload, "filename")), fileName);
        // The title is trimmed but otherwise sent as typed: the row "///" uploads the file ___.vqx
        // under the title "///".
        QCOMPARE(QString::fromUtf8(formValue(upload, "title")), name.trimmed());
        QCOMPARE(QString::fromUtf8(formValue(upload, "category_id")), kBoardA);
        // Without an asset id the upload creates a new asset; the test of new versions expects the
        // bound id in this field.
        QVERIFY(formValue(upload, "asset_id").isEmpty());
        const QJsonObject metadata = QJsonDocument::fromJson(formValue(upload, "metadata")).object();
        QCOMPARE(metadata.value(QStringLiteral("fps")).toDouble(), 29.97);

        // The extra parentheses are required: QCOMPARE is a macro, and the commas inside the
        // braces would otherwise split its arguments.
        QCOMPARE(session->cloudBinding(), (CloudBinding{accountKey(), kUploaded, name.trimmed()}));
        QVERIFY(!session->isDirty());
        QCOMPARE(messageOf(dialog), QStringLiteral("保存完成"));
        const QDir tmp(QDir(scratch->path()).filePath(QStringLiteral("tmp")));
        // The dialog object still exists here, so the temporary file must have been removed by the
        // save itself and not by the dialog's destructor.
        QVERIFY2(tmp.entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty(),
                 qPrintable(tmp.entryList(QDir::NoDotAndDotDot | QDir::AllEntries).join(',')));
    }

    // A bound project gets a new version of its asset in its own board.
    void cloudSaveOfNewVersion()
    {
        signIn();
        // The reply names the bound asset, as a new version belongs to the asset that already
        // exists.
        server->route("POST", kAssets, LoopbackReply::json(201, uploadedAsset(kBound)));
        bindSession(accountKey(), kBound, QStringLiteral("Cloud show"));
        QString error;
        // Comes after the binding, which recorded the session as saved; this edit is what the
        // upload has to make clean again.
        QVERIFY(session->addEffect(QStringLiteral("Sparkle"), &error));
        QVERIFY(session->isDirty());
        ProjectSaveDialog dialog(*session, client, false, nullptr, 25);
        dialog.show();
        chooseCloudAndWaitForBoards(dialog);
        QTest::mouseClick(child<QPushButton>(dialog, "projectSaveSubmit"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.isVisible(), kWaitMs);
        QVERIFY(dialog.savedToCloud());
        // value(0) yields a default-constructed request when nothing was uploaded, so the
        // comparisons fail instead of reading past the end of the list.
        const LoopbackRequest upload = server->requests(kAssets).value(0);
        QCOMPARE(QString::fromUtf8(formValue(upload, "asset_id")), kBound);
        QCOMPARE(QString::fromUtf8(formValue(upload, "category_id")), kBoardC);
        QCOMPARE(QString::fromUtf8(formValue(upload, "title")), QStringLiteral("Cloud show"));
        QVERIFY(!session->isDirty());
    }

    // Refusals before anything is written: no request, the dialog stays idle.
    void refusedBeforeSaving_data()
    {
        QTest::addColumn<double>("fps");
        QTest::newRow("zero") << 0.0;
        // Lies just past the upper limit, so a rate that was rounded down to 120 before the check
        // would be noticed.
        QTest::newRow("above 120") << 120.5;
        // Comparisons with NaN are false, so a check written as "below 1 or above 120" would let
        // this value through.
        QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("infinite") << std::numeric_limits<double>::infinity();
    }

    void refusedBeforeSaving()
    {
        QFETCH(double, fps);
        signIn();
        ProjectSaveDialog dialog(*session, client, false, nullptr, fps);
        dialog.show();
        chooseCloudAndWaitForBoards(dialog);
        QTest::mouseClick(child<QPushButton>(dialog, "projectSaveSubmit"), Qt::LeftButton);
        QCOMPARE(messageOf(dialog), QStringLiteral("当前播放速度必须介于 1–120 FPS。"));
        QVERIFY(dialog.isVisible());
        // The refusal leaves the button enabled: the boards are loaded and the dialog has not
        // entered its saving state.
        QVERIFY(child<QPushButton>(dialog, "projectSaveSubmit")->isEnabled());
        QCOMPARE(server->requests(kAssets).size(), 0);
    }

    // Replies and failures that record nothing keep the dialog open with its inputs usable.
    void saveNotRecorded_data()
    {
        QTest::addColumn<LoopbackReply>("reply");
        QTest::addColumn<bool>("writeFails");
        QTest::addColumn<QString>("message");
        const QString incomplete = QStringLiteral("云端返回的工程信息不完整，请到云工作台确认保存结果。");
        // The upload reply would be a good one, so the failure can come from the writer alone.
        QTest::newRow("writer fails") << LoopbackReply::json(201, uploadedAsset()) << true
                                      << QStringLiteral("保存失败：disk full");
        QTest::newRow("upload refused") << LoopbackReply::json(
                                               413, {{QStringLiteral("detail"), QStringLiteral("too large")}})
                                        << false << QStringLiteral("保存失败：");
        // The service answers 201 here and in the next row, so something was stored there. That is
        // why the expected message sends the user to check the result instead of reporting a
        // failed save.
        QTest::newRow("id is no UUID") << LoopbackReply::json(201, uploadedAsset(QStringLiteral("asset-9"))) << false
                                       << incomplete;
        QTest::newRow("another kind") << LoopbackReply::json(201, uploadedAsset(kUploaded, QStringLiteral("video")))
                                      << false << incomplete;
    }

    void saveNotRecorded()
    {
        QFETCH(LoopbackReply, reply);
        QFETCH(bool, writeFails);
        QFETCH(QString, message);
        signIn();
        server->route("POST", kAssets, reply);
        // The rows about replies use the real writer, because a file has to exist before it can be
        // uploaded.
        ProjectFileSaver saver = projectFileFrontEndSaver();
        if (writeFails) {
            saver = [](const QString&, ProjectDocument, const QJsonObject&, const ProgressCallback&) {
                ProjectSaveResult result;
                result.error = QStringLiteral("disk full");
                return result;
            };
        }
        ProjectSaveDialog dialog(*session, client, false, nullptr, 25, saver);
        dialog.show();
        chooseCloudAndWaitForBoards(dialog);
        QTest::mouseClick(child<QPushButton>(dialog, "projectSaveSubmit"), Qt::LeftButton);
        // Cancel is disabled while a save runs, so finding it enabled again marks the end of the
        // save.
        QTRY_VERIFY_WITH_TIMEOUT(child<QPushButton>(dialog, "projectSaveCancel")->isEnabled(), kWaitMs);
        QVERIFY2(messageOf(dialog).startsWith(message), qPrintable(messageOf(dialog)));
        QVERIFY(dialog.isVisible());
        QVERIFY(!dialog.savedToCloud());
        QVERIFY(!child<QProgressBar>(dialog, "projectSaveProgress")->isVisible());
        QVERIFY(child<QPushButton>(dialog, "projectSaveSubmit")->isEnabled());
        QVERIFY(child<QRadioButton>(dialog, "projectSaveLocal")->isEnabled());
        QVERIFY(child<QComboBox>(dialog, "projectSaveBoard")->isEnabled());
        // A failed writer stops the save before the upload, hence 0 requests. In the other rows
        // there is exactly 1, so the upload is not repeated after a bad reply.
        QCOMPARE(server->requests(kAssets).size(), writeFails ? 0 : 1);
        QVERIFY(!session->cloudBinding().isBound());
    }

    // While the upload runs nothing can be changed or dismissed; an edit made meanwhile keeps the
    // project unbound and unsaved although the snapshot reached the cloud.
    void editDuringUpload()
    {
        signIn();
        LoopbackReply stalled = LoopbackReply::json(201, uploadedAsset());
        stalled.stall = true;
        server->route("POST", kAssets, stalled);
        ProjectSaveDialog dialog(*session, client, false, nullptr, 25);
        dialog.show();
        chooseCloudAndWaitForBoards(dialog);
        QTest::mouseClick(child<QPushButton>(dialog, "projectSaveSubmit"), Qt::LeftButton);
        // Once the request has arrived, the snapshot has been written and sent, and the held reply
        // keeps the save running for the checks below.
        QTRY_VERIFY_WITH_TIMEOUT(!server->requests(kAssets).isEmpty(), kWaitMs);

        for (const char* name : {"projectSaveLocal", "projectSaveCloud", "projectSaveTitle", "projectSaveBoard",
                                 "projectSaveSubmit", "projectSaveCancel"})
            QVERIFY2(!child<QWidget>(dialog, name)->isEnabled(), name);
        QVERIFY(child<QProgressBar>(dialog, "projectSaveProgress")->isVisible());
        QTest::keyClick(&dialog, Qt::Key_Escape);
        // Escape goes through reject() and this call through the close event, so the dialog has to
        // withstand both while it is saving.
        dialog.close();
        QVERIFY(dialog.isVisible());

        QString error;
        // Changes the session between the sent snapshot and the reply. The upload then succeeds
        // for an older state, which must not be recorded as the current one.
        QVERIFY(session->addEffect(QStringLiteral("Late edit"), &error));
        server->releaseStalls();
        QTRY_COMPARE_WITH_TIMEOUT(messageOf(dialog), QStringLiteral("快照已保存到云端；工程已有新修改，请再次保存。"),
                                  kWaitMs);
        QVERIFY(dialog.isVisible());
        QVERIFY(!dialog.savedToCloud());
        QVERIFY(!session->cloudBinding().isBound());
        QVERIFY(session->isDirty());
        // The save is over although the dialog stays open, so the user must be able to leave it
        // again.
        QVERIFY(child<QPushButton>(dialog, "projectSaveCancel")->isEnabled());
    }

    // A progress report that arrives after the save ended changes nothing.
    void lateProgressIgnored()
    {
        signIn();
        // Shared between the test and the writer, so the stored callback stays usable after the
        // writer has returned.
        auto stored = std::make_shared<ProgressCallback>();
        const ProjectFileSaver saver = [stored](const QString&, ProjectDocument, const QJsonObject&,
                                                const ProgressCallback& progress) {
            *stored = progress;
            // Failing at once ends the save while the dialog stays open, which leaves a message
            // that a late report could overwrite.
            ProjectSaveResult result;
            result.error = QStringLiteral("disk full");
            return result;
        };
        ProjectSaveDialog dialog(*session, client, false, nullptr, 25, saver);
        dialog.show();
        chooseCloudAndWaitForBoards(dialog);
        QTest::mouseClick(child<QPushButton>(dialog, "projectSaveSubmit"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(messageOf(dialog), QStringLiteral("保存失败：disk full"), kWaitMs);
        // An empty std::function would throw when called, so the test first makes sure that the
        // writer did run and left its callback here.
        QVERIFY(*stored);
        (*stored)(ProjectSaveStage::Writing, 10, 100);
        // Delivers a report that was queued for the GUI thread. Without this step the checks could
        // pass just because the report had not arrived yet.
        QCoreApplication::processEvents();
        QCOMPARE(messageOf(dialog), QStringLiteral("保存失败：disk full"));
        QVERIFY(!child<QProgressBar>(dialog, "projectSaveProgress")->isVisible());
    }
};

ORVANE_TEST_MAIN(TestProjectSaveDialog)
#include "tst_projectsavedialog.moc"
