// The workspace window's content actions over the double: opening a cloud project downloads the
// pinned version, checks it and hands it to the work area; refused and faulty versions leave
// nothing behind.
#include "cloud/content/ui/WorkspaceContentRoutes.h"
#include "WorkspaceWindowFixture.h"
#include "cloud/content/ui/CloudPreviewDialog.h"
#include "cloud/workspace/CloudVideoPicking.h"
#include "cloud/workspace/CloudWorkspaceTheme.h"

#include "platform/DesktopOpener.h"
#include "support/ModalDialogs.h"

#include <QComboBox>
#include <QCryptographicHash>
#include <QFileDialog>
#include <QInputDialog>
#include <QJsonDocument>
#include <QSettings>
#include <QTemporaryDir>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QTableWidget>
#include <QScopeGuard>

using namespace orvane;
using namespace orvane::testing;

namespace {

// These two ids tie the fixture together: the asset JSON, the store's file keys, the request paths
// that are counted and the expected download folder name are all built from them.
const QString assetId = QStringLiteral("7d1f0c2a-3b4e-4f5a-9b6c-1d2e3f4a5b6c");
const QString versionId = QStringLiteral("0b6c2f3e-1d2a-4c5b-8e9f-0a1b2c3d4e5f");
// Both the content the server hands out and the source of the announced size and digest, so a
// served file matches its record unless a fault is set.
const QByteArray projectBytes("a small project file");

// Builds one asset record as the server lists it. Size and SHA-256 are computed from projectBytes
// instead of written out, so changing the bytes keeps the record valid. The kind is "project";
// tests that need a video take the nested version object out, change it and put it back.
QJsonObject projectAsset(const QString& name, bool download)
{
    return {{"id", assetId},
            {"title", "Show"},
            {"permissions", QJsonObject{{"download", download}}},
            {"current_version",
             QJsonObject{{"id", versionId},
                         {"kind", "project"},
                         {"status", "ready"},
                         {"original_name", name},
                         {"byte_size", projectBytes.size()},
                         {"sha256", QString::fromLatin1(
                                        QCryptographicHash::hash(projectBytes, QCryptographicHash::Sha256).toHex())}}}};
}

} // namespace

// Each test describes one asset, publishes it with serve(), opens the window or picker and drives
// it through its actions while ModalDialogDriver and MessageBoxAnswers deal with the dialogs that
// come up. Results are then read from three sides: the requests the loopback server counted, what
// the store recorded, and what the window shows. The store is shared with the server routes, so
// serve() has to run before a test adjusts m_store, and those adjustments have to be made before
// the action that depends on them.
class TestCloudWorkspaceContent : public WorkspaceWindowFixture {
    Q_OBJECT

    std::shared_ptr<WorkspaceContentStore> m_store;

    // The public list holds `asset`; its original file is served with `fault`.
    void serve(const QJsonObject& asset, WorkspaceContentStore::FileFault fault)
    {
        // A new store for each call, so that faults, uploads and previews of an earlier data row
        // cannot leak into this one. Anything a test set on the previous m_store is gone after
        // this line.
        m_store = std::make_shared<WorkspaceContentStore>();
        m_store->files.insert(WorkspaceContentStore::fileKey(assetId, "original", versionId), projectBytes);
        // The fault is filed under the same key as the bytes, so it affects only the original file
        // of this version; the "package" file a test may add later is served unharmed.
        m_store->fileFaults.insert(WorkspaceContentStore::fileKey(assetId, "original", versionId), fault);
        installWorkspaceContentRoutes(*cloud.server, m_store, false);
        // The list answers with a single page: one result and a null "next". Tests can therefore
        // rely on the asset being in row 0.
        cloud.server->route(
            "GET", QStringLiteral("/api/v1/assets/"),
            LoopbackReply::json(200,
                                QJsonObject{{"count", 1}, {"next", QJsonValue()}, {"results", QJsonArray{asset}}}));
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(prepare()); }
    // Qt Test runs init and cleanup around every data row, not just around every test function, so
    // each row begins with a case of its own. A failed check here keeps the row's body from
    // running.
    void init() { QVERIFY(startCase(false)); }
    void cleanup() { endCase(); }

    // The outcome column selects which branch of the test judges the row: two words for a project
    // that was handed over, one for an action that does nothing, and any other text is taken as
    // the exact message box content. fileName matters only for the rows that hand a file over.
    void openingHandsOverOnlyVerifiedProjects_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("download");
        // Held as an int and cast back in the test, which spares the enum a meta type declaration.
        QTest::addColumn<int>("fault");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<QString>("outcome"); // "accepted", "kept", "silent" or the box text
        QTest::addColumn<QString>("fileName");

        using Fault = WorkspaceContentStore::FileFault;
        const QString unverified = QStringLiteral("下载长度或 SHA-256 校验失败，文件未保存。");
        // The folders in the uploaded name must not reach the disk: "a/b/show.vqx" arrives as
        // plain "show.vqx" in the version's folder.
        QTest::newRow("taken") << "a/b/show.vqx" << true << int(Fault::None) << true << "accepted"
                               << "show.vqx";
        QTest::newRow("refused by the work area") << "show.vqx" << true << int(Fault::None) << false << "kept"
                                                  << "show.vqx";
        // An empty original name still opens, under a fixed fallback name.
        QTest::newRow("no name") << "" << true << int(Fault::None) << true << "accepted"
                                 << "Orvane-cloud.vqx";
        QTest::newRow("other bytes") << "show.vqx" << true << int(Fault::OtherBytes) << true << unverified << "";
        QTest::newRow("cut in half") << "show.vqx" << true << int(Fault::CutInHalf) << true
                                     << QStringLiteral("下载在传送中断开，文件未保存。") << "";
        QTest::newRow("more than announced") << "show.vqx" << true << int(Fault::MoreThanAnnounced) << true
                                             << QStringLiteral("下载超过预期大小，文件未保存。") << "";
        // The error reply's own text, not a size complaint about its body.
        QTest::newRow("file not found") << "show.vqx" << true << int(Fault::NotFound) << true
                                        << QStringLiteral("not found（HTTP 404）") << "";
        // In both silent rows the action ends before any file request and without a box: here the
        // download permission is false, below the version's kind is "project" but its name ends in
        // .json.
        QTest::newRow("no download right") << "show.vqx" << false << int(Fault::None) << true << "silent"
                                           << "";
        QTest::newRow("json name") << "show.json" << true << int(Fault::None) << true << "silent"
                                   << "";
    }

    void openingHandsOverOnlyVerifiedProjects()
    {
        QFETCH(QString, name);
        QFETCH(bool, download);
        QFETCH(int, fault);
        QFETCH(bool, answer);
        QFETCH(QString, outcome);
        QFETCH(QString, fileName);
        serve(projectAsset(name, download), WorkspaceContentStore::FileFault(fault));
        QStringList handed;
        QByteArray handedBytes;
        // The file is read inside the callback, so the bytes compared later are those present at
        // the moment of handing over, whatever happens to the file afterwards. The returned answer
        // plays the work area's decision to take or refuse the project.
        QVERIFY(openWindow(Options().opening([&](const QString& path) {
            handed << path;
            QFile file(path);
            if (file.open(QIODevice::ReadOnly))
                handedBytes = file.readAll();
            return answer;
        })));
        QVERIFY(chooseSection(QStringLiteral("public")));
        auto* table = part<QTableWidget>("cloudContentTable");
        QCOMPARE(table->rowCount(), 1);
        // The action works on the table's current row, so a row has to be chosen before it is
        // triggered.
        table->setCurrentCell(0, 0);

        // Has to exist before the action starts, because the boxes are raised while the download
        // runs.
        MessageBoxAnswers boxes;
        window->handleAction(QStringLiteral("open"));
        QVERIFY(waitUntilIdle());
        const int fileRequests =
            cloud.server->requestCount("GET", QStringLiteral("/api/v1/assets/%1/files/original/").arg(assetId));
        if (outcome == QLatin1String("silent")) {
            QCOMPARE(fileRequests, 0);
            QVERIFY(handed.isEmpty());
            QVERIFY(boxes.texts().isEmpty());
            return;
        }
        // Qt's network access may send an idempotent GET once more when the connection closes
        // under it; what matters for a cut body is that nothing is handed over.
        if (WorkspaceContentStore::FileFault(fault) == WorkspaceContentStore::FileFault::CutInHalf)
            QVERIFY(fileRequests == 1 || fileRequests == 2);
        else
            QCOMPARE(fileRequests, 1);
        // The download error rows. Exactly one box with exactly this text is expected, the
        // callback is never reached, and the window stays open for another try.
        if (outcome != QLatin1String("accepted") && outcome != QLatin1String("kept")) {
            QCOMPARE(boxes.texts(), QStringList{outcome});
            QVERIFY(handed.isEmpty());
            QVERIFY(window->isVisible());
            return;
        }
        QCOMPARE(handed.size(), 1);
        QCOMPARE(QFileInfo(handed.first()).fileName(), fileName);
        // The file lies in a folder named after the version id, as in .../<version id>/show.vqx,
        // so two versions with the same file name do not collide.
        QCOMPARE(QFileInfo(handed.first()).dir().dirName(), versionId);
        QCOMPARE(handedBytes, projectBytes);
        // The callback's answer decides the window's fate: true closes it as accepted, false
        // leaves it open with a status line saying that the current work was kept.
        if (answer) {
            QCOMPARE(window->result(), int(QDialog::Accepted));
            QVERIFY(!window->isVisible());
        } else {
            QVERIFY(window->isVisible());
            QCOMPARE(part<QLabel>("cloudStatus")->text(),
                     QStringLiteral("未切换工程，当前工作保持。可再次打开或选择其他作品。"));
            // Opening again replaces the file in the same folder.
            window->handleAction(QStringLiteral("open"));
            QVERIFY(waitUntilIdle());
            // The path must be identical the second time. A numbered copy beside the first file
            // would make the two entries differ.
            QCOMPARE(handed.size(), 2);
            QCOMPARE(handed.at(1), handed.at(0));
        }
    }

    // The two statuses share everything up to the recorded upload and part only in what the window
    // does with the reply.
    void uploadsSendTheChosenFileToTheChosenBoard_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("created") << 201;
        QTest::newRow("too large") << 413;
    }

    // Walks through the whole upload: the board dialog, the file dialog, the request, and the
    // window's state afterwards. The dialog contents are copied into local lists while the dialogs
    // are open and checked once the upload has ended.
    void uploadsSendTheChosenFileToTheChosenBoard()
    {
        QFETCH(int, status);
        // Forces Qt's own file dialog, whose filters can be read and whose selection can be set
        // from code; a native one would be out of the driver's reach. The attribute applies to the
        // whole application and stays set for later tests.
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
        const QString board = QStringLiteral("11111111-2222-4333-8444-555555555555");
        serve(projectAsset("show.vqx", true), WorkspaceContentStore::FileFault::None);
        m_store->uploadStatus = status;
        // The extensions are deliberately uneven: ".MP4" has a dot and capitals, "MOV" has no dot.
        // The dialog is expected to offer the first as "mp4" and to build the filter "*.mp4" from
        // it. The limit of 5 bytes equals the size of the clip written below, so the boundary
        // itself must be accepted.
        m_store->fileTypes =
            QJsonArray{QJsonObject{{"kind", "video"},
                                   {"is_active", true},
                                   {"label", "视频"},
                                   {"allowed_extensions", QJsonArray{".MP4", "MOV"}},
                                   {"effective_max_bytes", 5}},
                       QJsonObject{{"kind", "audio"}, {"is_active", true}, {"allowed_extensions", QJsonArray{"mp3"}}}};
        // The first board is active and allows uploads just like the second, but its id "7" does
        // not have the UUID form of the other. Only "Shows" may appear in the board list.
        m_store->uploadBoards = QJsonArray{
            QJsonObject{
                {"id", "7"}, {"name", "bad"}, {"is_active", true}, {"permissions", QJsonObject{{"upload", true}}}},
            QJsonObject{
                {"id", board}, {"name", "Shows"}, {"is_active", true}, {"permissions", QJsonObject{{"upload", true}}}}};
        WorkspaceAccount account;
        account.canUpload = true;
        // Signing in comes before the window is opened, so the window meets an account that
        // already has the upload right.
        QVERIFY(cloud.signIn(account));
        QVERIFY(openWindow());
        chooseSection(QStringLiteral("public"));

        QTemporaryDir folder;
        const QString clip = folder.filePath(QStringLiteral("CLIP.MP4"));
        QFile file(clip);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("12345"); // exactly the type's limit
        // Closing flushes the buffered bytes; without it the upload could find an empty file.
        file.close();

        QStringList boards;
        QStringList types;
        QString filter;
        QString caption;
        // Serves the two dialogs of one upload in turn. The board dialog is recognised by its
        // object name, the file dialog by its type.
        ModalDialogDriver driver([&](QDialog* dialog) {
            if (dialog->objectName() == QLatin1String("CloudUploadBoardDialog")) {
                auto* boardBox = dialog->findChild<QComboBox*>(QStringLiteral("CloudUploadBoard"));
                auto* typeBox = dialog->findChild<QComboBox*>(QStringLiteral("CloudUploadType"));
                auto* category = dialog->findChild<QComboBox*>(QStringLiteral("CloudUploadFileCategory"));
                for (int i = 0; i < boardBox->count(); ++i)
                    boards << boardBox->itemText(i);
                for (int i = 0; i < typeBox->count(); ++i)
                    types << typeBox->itemText(i);
                // The entry is looked up by its data, not its label. Choosing "mp4" narrows the
                // file filter to that extension, so "MOV" is absent from the filter checked below.
                category->setCurrentIndex(category->findData(QStringLiteral("mp4")));
                dialog->accept();
            } else if (auto* files = qobject_cast<QFileDialog*>(dialog)) {
                caption = files->windowTitle();
                filter = files->nameFilters().join(QStringLiteral(";;"));
                files->selectFile(clip);
                // QFileDialog declares accept() protected, while QDialog has it public. Calling
                // through the base class is allowed and still runs the file dialog's override.
                static_cast<QDialog*>(files)->accept();
            }
        });
        MessageBoxAnswers boxes;
        window->handleAction(QStringLiteral("upload"));
        // The first wait ends when the store has the upload or the window has already given up;
        // the second waits until the window has dealt with the reply. The checks below need both.
        QVERIFY(QTest::qWaitFor([this] { return !m_store->uploads.isEmpty() || !window->isBusy(); }, 60000));
        QVERIFY(QTest::qWaitFor([this] { return !window->isBusy(); }, 60000));

        QCOMPARE(boards, QStringList{QStringLiteral("Shows")});
        QCOMPARE(types, QStringList{QStringLiteral("视频")});
        QCOMPARE(caption, QStringLiteral("上传视频"));
        QCOMPARE(filter, QStringLiteral("视频 (*.mp4)"));
        // Taken before the upload is read, since the reference below points into the store's own
        // list.
        QMutexLocker lock(&m_store->mutex);
        QCOMPARE(m_store->uploads.size(), 1);
        const WorkspaceContentStore::Upload& upload = m_store->uploads.first();
        // The title is the file name with its capitals kept, although the extension was lowered
        // for the filter.
        QCOMPARE(upload.fields.value("title"), QStringLiteral("CLIP.MP4"));
        QCOMPARE(upload.fields.value("category_id"), board);
        QVERIFY(!upload.fields.contains("asset_id"));
        QCOMPARE(upload.fields.value("metadata"), QStringLiteral("{}"));
        // The digest sent as a form field must agree with the one the store holds for the file
        // part, which shows that both describe the same bytes.
        QCOMPARE(upload.fields.value("sha256").toLatin1(), upload.fileSha256);
        QVERIFY(!upload.idempotencyKey.isEmpty());
        QVERIFY(part<QWidget>("cloudUploadProgress")->isHidden());
        // Success switches to the "mine" section at page 1 without a box. With 413 there is one
        // box and the section stays "public", so the user does not lose the place.
        if (status == 201) {
            QVERIFY(boxes.texts().isEmpty());
            QCOMPARE(window->currentSection(), QStringLiteral("mine"));
            QCOMPARE(window->pageNumber(), 1);
        } else {
            QCOMPARE(boxes.texts().size(), 1);
            QCOMPARE(window->currentSection(), QStringLiteral("public"));
        }
    }
    void uploadDialogScreenshots_data() { addWorkspaceThemeRows(); }

    // The upload dialog over the window in each theme, written next to the test binary for a
    // person to look at (not compared).
    void uploadDialogScreenshots()
    {
        QFETCH(QString, theme);
        // The setting is written before the window is created, so the window and the dialogs over
        // it come up in the row's theme.
        QSettings().setValue(QStringLiteral("cloud/workspaceTheme"), theme);
        serve(projectAsset("show.vqx", true), WorkspaceContentStore::FileFault::None);
        m_store->fileTypes = QJsonArray{QJsonObject{
            {"kind", "video"}, {"is_active", true}, {"label", "视频"}, {"allowed_extensions", QJsonArray{"mp4"}}}};
        m_store->uploadBoards = QJsonArray{QJsonObject{{"id", QStringLiteral("11111111-2222-4333-8444-555555555555")},
                                                       {"name", "Shows"},
                                                       {"is_active", true},
                                                       {"permissions", QJsonObject{{"upload", true}}}}};
        WorkspaceAccount account;
        account.canUpload = true;
        QVERIFY(cloud.signIn(account));
        QVERIFY(openWindow());
        chooseSection(QStringLiteral("public"));
        // Becomes true only if the picture was also written to disk, so the wait below covers the
        // saving as well.
        bool shot = false;
        ModalDialogDriver driver([&](QDialog* dialog) {
            // Any other dialog is dismissed; left open, its modal loop would hold the test up.
            if (dialog->objectName() != QLatin1String("CloudUploadBoardDialog")) {
                dialog->reject();
                return;
            }
            const QImage image = dialog->grab().toImage();
            QVERIFY(!image.isNull());
            shot =
                image.save(QCoreApplication::applicationDirPath() + QStringLiteral("/cloudupload_%1.png").arg(theme));
            // Turning the board dialog down ends the upload before a file is asked for, after
            // which the window has to become idle again.
            dialog->reject();
        });
        QTest::mouseClick(part<QPushButton>("Cloud_upload"), Qt::LeftButton);
        QTRY_VERIFY(shot);
        QTRY_VERIFY(!window->isBusy());
    }

    // A video preview goes to the desktop's opener, whose failure (no application for the file)
    // reaches the user instead of passing for success.
    void videoPreviewReportsTheOpener_data()
    {
        QTest::addColumn<int>("exitStatus");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<QString>("box");
        // An empty box column stands for no message box at all; success is reported in the status
        // line alone.
        QTest::newRow("player found") << 0 << QStringLiteral("预览已交给系统播放器。") << QString();
        const QString failed =
            QStringLiteral("无法打开系统视频播放器。\n没有应用程序能打开此文件（系统打开程序退出代码 3）。");
        QTest::newRow("no player") << 3 << failed << failed;
    }

    void videoPreviewReportsTheOpener()
    {
        QFETCH(int, exitStatus);
        QFETCH(QString, outcome);
        QFETCH(QString, box);
        QJsonObject asset = projectAsset("clip.mp4", true);
        // toObject() returns a copy, so the changed version has to be inserted into the asset
        // again to have any effect.
        QJsonObject version = asset.value("current_version").toObject();
        version.insert("kind", "video");
        version.insert("has_preview", true);
        asset.insert("current_version", version);
        serve(asset, WorkspaceContentStore::FileFault::None);
        // The length is given explicitly because the data starts with zero bytes, at which a plain
        // C string would end: 4 bytes in the first literal and 22 in the second make 26. The
        // literal is split after \x18 because the following "f" is a hex digit and would otherwise
        // become part of the escape.
        m_store->previews.insert(assetId, QByteArray("\0\0\0\x18"
                                                     "ftypmp42 a small video",
                                                     26));
        // Puts a shell in the opener's place that does nothing but exit with the row's status. The
        // word after the script becomes the shell's $0, so further arguments would be positional
        // parameters, which the script ignores.
        setDesktopOpenerCommand(
            QStringLiteral("/bin/sh"),
            {QStringLiteral("-c"), QStringLiteral("exit %1").arg(exitStatus), QStringLiteral("opener")});
        // The opener command outlives this function, so it is reset by a guard that also runs when
        // a failed check returns early.
        const auto restore = qScopeGuard([] { setDesktopOpenerCommand(QString()); });
        QVERIFY(openWindow());
        QVERIFY(chooseSection(QStringLiteral("public")));
        selectRow(0);
        MessageBoxAnswers boxes({}, QMessageBox::Ok);
        QTest::mouseClick(action(QStringLiteral("preview")), Qt::LeftButton);
        // Polled, because the status line changes only after the preview has been fetched and the
        // opener has exited.
        QTRY_COMPARE(status(), outcome);
        QVERIFY(waitUntilIdle());
        QCOMPARE(boxes.texts(), box.isEmpty() ? QStringList() : QStringList{box});
    }

    void previewPlayerScreenshots_data() { addWorkspaceThemeRows(); }

    // The preview player over the window in each theme, reached through the bar's preview button
    // and written next to the test binary for a person to look at; the lamps of the first frame,
    // the pattern and the theme's background must be on it.
    void previewPlayerScreenshots()
    {
        QFETCH(QString, theme);
        QSettings().setValue(QStringLiteral("cloud/workspaceTheme"), theme);
        QJsonObject asset = projectAsset("show.vqx", true);
        QJsonObject version = asset.value("current_version").toObject();
        version.insert("has_preview", true);
        asset.insert("current_version", version);
        serve(asset, WorkspaceContentStore::FileFault::None);
        // Three bytes per lamp in slot order, so two lamps need 6. The explicit length keeps the
        // zero bytes from ending the array early.
        const QByteArray firstFrame("\xff\x00\x00\x00\xff\x00", 6); // lamp "a" red, "b" green
        // Both frames hold the same colours, so the picture is the same whichever of them is
        // showing when it is taken.
        const QJsonObject pattern{{"name", "Chase"},
                                  {"fps", 10},
                                  {"lamp_ids_by_slot", QJsonArray{"a", "b"}},
                                  {"frames_rgb_base64", QJsonArray{QString::fromLatin1(firstFrame.toBase64()),
                                                                   QString::fromLatin1(firstFrame.toBase64())}}};
        // The lamps' own colour is blue, which no frame uses. Any pure blue pixel on the canvas
        // would therefore mean that a lamp was drawn without its frame colour.
        const QJsonArray lamps{
            QJsonObject{{"id", "a"}, {"x", 0}, {"y", 0}, {"radius", 10}, {"rgb", QJsonArray{0, 0, 255}}},
            QJsonObject{{"id", "b"}, {"x", 100}, {"y", 0}, {"radius", 10}, {"rgb", QJsonArray{0, 0, 255}}}};
        m_store->previews.insert(
            assetId,
            QJsonDocument(QJsonObject{{"preview_schema", 1}, {"lamps", lamps}, {"patterns", QJsonArray{pattern}}})
                .toJson());
        QVERIFY(openWindow());
        QVERIFY(chooseSection(QStringLiteral("public")));
        selectRow(0);

        QImage shot;
        QImage canvas;
        QString chosenPattern;
        QString info;
        bool playOffered = false;
        ModalDialogDriver driver([&](QDialog* dialog) {
            auto* player = qobject_cast<CloudPreviewDialog*>(dialog);
            if (!player) {
                dialog->reject();
                return;
            }
            (void)QTest::qWaitForWindowExposed(player);
            auto* pictures = player->findChild<QWidget*>(QStringLiteral("CloudPreviewCanvas"));
            // The canvas is grabbed separately from the dialog, so that the pixel counts and the
            // corner check are not mixed up with the dialog's theme colours.
            canvas = pictures->grab().toImage();
            shot = player->grab().toImage();
            chosenPattern = player->findChild<QComboBox*>(QStringLiteral("CloudPreviewPattern"))->currentText();
            auto* label = player->findChild<QLabel*>(QStringLiteral("CloudPreviewInfo"));
            // A hidden label yields an empty string, which then fails the lamp count check, so the
            // text has to be visible and not merely set.
            info = label->isVisible() ? label->text() : QString();
            auto* play = player->findChild<QPushButton*>(QStringLiteral("CloudPreviewPlay"));
            playOffered = play->isVisible() && play->isEnabled();
            player->reject();
        });
        MessageBoxAnswers boxes;
        QTest::mouseClick(action(QStringLiteral("preview")), Qt::LeftButton);
        QTRY_VERIFY(!shot.isNull());
        QVERIFY(waitUntilIdle());
        QVERIFY(boxes.texts().isEmpty());
        QVERIFY(shot.save(QCoreApplication::applicationDirPath() + QStringLiteral("/cloudpreview_%1.png").arg(theme)));

        QCOMPARE(chosenPattern, QStringLiteral("Chase"));
        QVERIFY2(info.startsWith(QStringLiteral("2 灯")), qPrintable(info)); // the lamp count is shown
        QVERIFY(playOffered);
        // The dialog's own background is the theme's; the canvas is black with both lamps in the
        // first frame's colours, not in their own blue.
        QCOMPARE(shot.pixelColor(2, shot.height() - 2), QColor(cloudWorkspaceTheme(theme).bg));
        // Only exact pure colours are counted, each match adding 1. Blended pixels at a lamp's
        // edge fall into none of the three counts, which is why the check asks for more than 100
        // and not for a precise area.
        int red = 0;
        int green = 0;
        int blue = 0;
        for (int y = 0; y < canvas.height(); ++y)
            for (int x = 0; x < canvas.width(); ++x) {
                const QRgb pixel = canvas.pixel(x, y);
                red += pixel == qRgb(255, 0, 0);
                green += pixel == qRgb(0, 255, 0);
                blue += pixel == qRgb(0, 0, 255);
            }
        QVERIFY2(red > 100 && green > 100 && blue == 0,
                 qPrintable(QStringLiteral("%1 %2 %3").arg(red).arg(green).arg(blue)));
        QCOMPARE(canvas.pixelColor(2, 2), QColor(Qt::black));
    }

    // The first two rows expect a suggested file name, the last one the text of a box, because an
    // archive without a digest must not be fetched.
    void savingFetchesTheChosenPinnedFile_data()
    {
        QTest::addColumn<bool>("package");
        QTest::addColumn<bool>("packageDigest");
        QTest::addColumn<QString>("outcome"); // suggested name, or the box text
        QTest::newRow("uploaded file") << false << true << "show.final.vqx";
        QTest::newRow("controller archive") << true << true << "show.final.zip";
        QTest::newRow("archive without digest")
            << true << false << "服务未提供固定版本的长度或 SHA-256，无法安全下载。";
    }

    // Saves either the original file or the archive of the same version. The two differ in action,
    // caption, suggested name and in where the announced size and digest come from: the version
    // record itself or its metadata.
    void savingFetchesTheChosenPinnedFile()
    {
        QFETCH(bool, package);
        QFETCH(bool, packageDigest);
        QFETCH(QString, outcome);
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
        QJsonObject asset = projectAsset("show.final.vqx", true);
        QJsonObject version = asset.value("current_version").toObject();
        const QByteArray archive("PK archive bytes");
        // The archive size travels as a string, here "16", unlike the numeric byte_size of the
        // original file. The digest is added only when the row asks for it.
        QJsonObject metadata{{"package_byte_size", QString::number(archive.size())}};
        if (packageDigest)
            metadata.insert("package_sha256",
                            QString::fromLatin1(QCryptographicHash::hash(archive, QCryptographicHash::Sha256).toHex()));
        version.insert("metadata", metadata);
        asset.insert("current_version", version);
        serve(asset, WorkspaceContentStore::FileFault::None);
        // The archive gets its own key and its own bytes, so saving the wrong one of the two files
        // would show in the content check.
        m_store->files.insert(WorkspaceContentStore::fileKey(assetId, "package", versionId), archive);
        QVERIFY(openWindow());
        chooseSection(QStringLiteral("public"));
        part<QTableWidget>("cloudContentTable")->setCurrentCell(0, 0);

        QTemporaryDir folder;
        const QString target = folder.filePath(QStringLiteral("saved.bin"));
        QString suggested;
        QString caption;
        ModalDialogDriver driver([&](QDialog* dialog) {
            if (auto* files = qobject_cast<QFileDialog*>(dialog)) {
                caption = files->windowTitle();
                // Read before selectFile() replaces it, since this is the only moment the proposed
                // name can be seen. For the archive only the last suffix changes: "show.final.vqx"
                // becomes "show.final.zip".
                suggested = QFileInfo(files->selectedFiles().value(0)).fileName();
                files->selectFile(target);
                static_cast<QDialog*>(files)->accept();
            }
        });
        MessageBoxAnswers boxes;
        window->handleAction(package ? QStringLiteral("package") : QStringLiteral("download"));
        QVERIFY(waitUntilIdle());
        // Without a digest the refusal comes before the user is asked for a place to save; the
        // driver has handled no dialog.
        if (!packageDigest) {
            QCOMPARE(boxes.texts(), QStringList{outcome});
            QCOMPARE(driver.handled, 0);
            return;
        }
        QVERIFY(boxes.texts().isEmpty());
        QCOMPARE(caption, package ? QStringLiteral("下载控制器压缩包") : QStringLiteral("下载原始文件"));
        QCOMPARE(suggested, outcome);
        QFile saved(target);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), package ? archive : projectBytes);
        QCOMPARE(part<QLabel>("cloudStatus")->text(), QStringLiteral("下载完成并通过文件校验：") + target);
    }

    // The version chooser returns only a line of text, so two versions with equal number, name and
    // date cannot be told apart by the answer. This pins the rule that the first of them is used.
    void historyTakesTheFirstOfEqualLines()
    {
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
        serve(projectAsset("show.vqx", true), WorkspaceContentStore::FileFault::None);
        const QString second = QStringLiteral("1b6c2f3e-1d2a-4c5b-8e9f-0a1b2c3d4e5f");
        const QJsonObject current = projectAsset("show.vqx", true).value("current_version").toObject();
        QJsonObject older = current;
        older.insert("id", second);
        QJsonObject first = current;
        // Both records get the same number and date and already share the file name, so their
        // lines are equal while their ids differ.
        for (QJsonObject* record : {&first, &older}) {
            record->insert("number", "2");
            record->insert("created_at", "2026-01-01");
        }
        QJsonObject third = current;
        third.insert("number", "1");
        m_store->versions.insert(assetId, QJsonArray{first, older, third});
        QVERIFY(openWindow());
        chooseSection(QStringLiteral("public"));
        part<QTableWidget>("cloudContentTable")->setCurrentCell(0, 0);

        QTemporaryDir folder;
        QStringList lines;
        ModalDialogDriver driver([&](QDialog* dialog) {
            if (auto* chooser = qobject_cast<QInputDialog*>(dialog)) {
                lines = chooser->comboBoxItems();
                // Setting the text passes on the words but not the position, so asking for the
                // second line is the same as asking for the first.
                chooser->setTextValue(lines.value(1)); // the second of two equal lines
                chooser->accept();
            } else if (auto* files = qobject_cast<QFileDialog*>(dialog)) {
                files->selectFile(folder.filePath(QStringLiteral("old.vqx")));
                static_cast<QDialog*>(files)->accept();
            }
        });
        window->handleAction(QStringLiteral("history"));
        // The file's appearance shows that the chosen version went all the way to disk; the idle
        // wait after it lets the window finish its own work before the requests are counted.
        QVERIFY(QTest::qWaitFor([&] { return QFile::exists(folder.filePath(QStringLiteral("old.vqx"))); }, 10000));
        QVERIFY(waitUntilIdle());
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines.at(0), QStringLiteral("版本 2 · show.vqx · 2026-01-01"));
        QCOMPARE(lines.at(0), lines.at(1));
        const QList<LoopbackRequest> downloads =
            cloud.server->requests(QStringLiteral("/api/v1/assets/%1/files/original/").arg(assetId));
        QCOMPARE(downloads.size(), 1);
        // The request names the first record's version, not the id held in `second`, although the
        // driver took its text from the second line.
        QCOMPARE(downloads.first().queryItem("version"), versionId);
        // One history action is expected to ask for the version list twice, so a change in how
        // often it is fetched will show up here.
        QCOMPARE(cloud.server->requests(QStringLiteral("/api/v1/assets/%1/versions/").arg(assetId)).size(), 2);
    }
    void pickingAVideoReturnsItsPathInTheGivenFolder_data()
    {
        QTest::addColumn<bool>("absolute");
        QTest::newRow("absolute folder") << true;
        QTest::newRow("relative folder") << false;
    }

    // Runs the picker as a caller would, through pickCloudVideo(). A relative target folder leaves
    // the open button disabled and gives back an empty path; an absolute one gives the path of the
    // downloaded video.
    void pickingAVideoReturnsItsPathInTheGivenFolder()
    {
        QFETCH(bool, absolute);
        QJsonObject video = projectAsset("clips/clip.mp4", true);
        QJsonObject version = video.value("current_version").toObject();
        version.insert("kind", "video");
        video.insert("current_version", version);
        serve(video, WorkspaceContentStore::FileFault::None);
        QTemporaryDir folder;
        const QString given = absolute ? folder.path() : QStringLiteral("relative/videos");
        bool openEnabled = false;
        QString openText;
        // Runs while pickCloudVideo() is still waiting on its dialog, so everything done to the
        // picker has to happen in here. Dialogs that are not the picker are left alone.
        ModalDialogDriver driver([&](QDialog* dialog) {
            auto* picker = dynamic_cast<CloudWorkspaceDialog*>(dialog);
            if (!picker)
                return;
            // A loaded machine may take a while for the first list; the picker must be idle first.
            (void)QTest::qWaitFor(
                [picker] {
                    return !picker->isBusy() &&
                           picker->findChild<QTableWidget*>(QStringLiteral("cloudContentTable"))->rowCount() > 0;
                },
                30000);
            auto* table = picker->findChild<QTableWidget*>(QStringLiteral("cloudContentTable"));
            if (table->rowCount() > 0)
                table->setCurrentCell(0, 0);
            auto* open = picker->findChild<QPushButton*>(QStringLiteral("Cloud_open"));
            openEnabled = open->isEnabled();
            openText = open->text();
            if (openEnabled)
                open->click();
            // Closes a picker that stayed open once it is idle; one that has just accepted may still
            // be inside its exec, where a late reject would overwrite the accepted result.
            auto* retry = new QTimer(dialog);
            QObject::connect(retry, &QTimer::timeout, dialog, [dialog] {
                if (dialog->isVisible())
                    dialog->reject();
            });
            retry->start(50);
        });
        const QString picked = pickCloudVideo(*cloud.client, nullptr, given);
        QCOMPARE(openText, QStringLiteral("用于视频采集"));
        QCOMPARE(openEnabled, absolute);
        // The path is the given folder, then the version id, then the bare name: "clips/clip.mp4"
        // loses its folder and ends as <folder>/<version id>/clip.mp4.
        QCOMPARE(picked, absolute ? QDir(folder.path()).filePath(versionId + QStringLiteral("/clip.mp4")) : QString());
        if (absolute) {
            QFile file(picked);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), projectBytes);
        }
        const QList<LoopbackRequest> lists = cloud.server->requests(QStringLiteral("/api/v1/assets/"));
        QVERIFY(!lists.isEmpty());
        // Already the first list request carries the video filter, so the picker does not start
        // from an unfiltered list.
        QCOMPARE(lists.first().queryItem(QStringLiteral("kind")), QStringLiteral("video"));
    }
};

ORVANE_TEST_MAIN(TestCloudWorkspaceContent)
#include "tst_cloudworkspacecontent.moc"
