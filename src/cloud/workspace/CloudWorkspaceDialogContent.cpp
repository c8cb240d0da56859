// The workspace window's content actions: opening and downloading pinned versions, previews, the
// details of an asset and uploads.
#include "cloud/workspace/CloudWorkspaceDialog.h"

#include "cloud/client/CloudClient.h"
#include "cloud/client/ui/SaveProgressEmitter.h"
#include "cloud/client/ui/TransferProgress.h"
#include "cloud/content/CloudDownloadRules.h"
#include "cloud/content/CloudUploadRules.h"
#include "cloud/content/WorkspaceJson.h"
#include "cloud/content/ui/CloudAssetDetails.h"
#include "cloud/content/ui/CloudPreviewDialog.h"
#include "cloud/content/ui/CloudUploadDialog.h"
#include "cloud/content/ui/WorkspaceDialogHelpers.h"
#include "cloud/workspace/FetchAllPages.h"
#include "i18n/UiText.h"
#include "i18n/ui/UiTextBindings.h"
#include "platform/DialogStartPath.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>

#include <stdexcept>

namespace orvane {

// Serves both modes of the window: the picker downloads into the video folder and hands the file
// to m_videoPicked, the normal window downloads into its temporary directory and hands it to
// m_openProject.
void CloudWorkspaceDialog::openCloudProject()
{
    const QJsonObject item = selectedItem();
    const bool videoPick = bool(m_videoPicked);
    if (!videoPick && !m_openProject)
        return;
    // A relative video folder is refused because it would be resolved against the process's
    // working directory.
    if (videoPick ? !QDir::isAbsolutePath(m_videoFolder) : !m_tempDir.isValid())
        return;
    const char* title = videoPick ? "云端视频" : "打开云端工程";
    std::optional<CloudDownloadPlan> plan;
    // Planning has three outcomes: a plan, an exception whose text is shown to the user, or no
    // plan, which ends the action without a message.
    try {
        plan = planCloudOpen(item, videoPick, m_section);
    } catch (const std::runtime_error& error) {
        QMessageBox::warning(this, uiText(title), uiText(error.what()));
        return;
    }
    if (!plan)
        return;
    // Each version gets its own folder, so two versions with the same file name do not overwrite
    // each other: scene.json of versions A and B ends up as A/scene.json and B/scene.json.
    const QString folder = QDir(videoPick ? m_videoFolder : m_tempDir.path()).filePath(plan->versionId);
    // mkpath also succeeds when the folder already exists, so opening the same version again
    // passes this point.
    if (!QDir().mkpath(folder)) {
        QMessageBox::warning(this, uiText(title), uiText("无法建立文件下载目录。"));
        return;
    }
    const QString target = QDir(folder).filePath(plan->fileName);
    CloudClient* client = &m_client;
    // The plan is copied into the worker's function, since the local one is gone when the method
    // returns. Its size and hash travel along as the expected values for the download.
    runRequest([client, plan = *plan, target,
                folder] { return client->downloadAssetFile(plan.path, target, plan.size, plan.sha256, folder); },
               [this, target](const CloudResponse&) {
                   // The callback decides whether the window closes. On true the dialog is
                   // accepted; on false it stays open, so the user can choose something else.
                   const bool taken = m_videoPicked ? m_videoPicked(target) : m_openProject(target);
                   if (taken)
                       accept();
                   else
                       bindUiText(m_status, QStringLiteral("未切换工程，当前工作保持。可再次打开或选择其他作品。"),
                                  "text");
               },
               {}, false);
}

// Works from the version object it is given and not from the selection, so versionHistory can pass
// an older version. The plan supplies the suggested file name, the request path and the expected
// size and hash; the user picks the final location.
void CloudWorkspaceDialog::downloadVersion(const QString& assetId, const QJsonObject& version, bool package)
{
    std::optional<CloudDownloadPlan> plan;
    try {
        plan = planVersionDownload(assetId, version, package);
    } catch (const std::runtime_error& error) {
        QMessageBox::warning(this, uiText("下载文件"), uiText(error.what()));
        return;
    }
    if (!plan)
        return;
    const QString target = QFileDialog::getSaveFileName(
        this, package ? uiText("下载控制器压缩包") : uiText("下载原始文件"), usableDialogStart(plan->fileName));
    // An empty path means the save dialog was cancelled.
    if (target.isEmpty())
        return;
    CloudClient* client = &m_client;
    runRequest(
        [client, plan = *plan, target] { return client->downloadAssetFile(plan.path, target, plan.size, plan.sha256); },
        [this, target](const CloudResponse&) {
            bindUiText(m_status, QStringLiteral("下载完成并通过文件校验：%1").arg(target), "text");
        },
        {}, false);
}

// Loads all pages of the version list before asking, so the choice covers the whole history, and
// then passes the chosen version to downloadVersion.
void CloudWorkspaceDialog::versionHistory()
{
    const QString assetId = jsonText(selectedItem(), QStringLiteral("id"));
    if (!isUuidString(assetId))
        return;
    const QString path = QStringLiteral("/api/v1/assets/%1/versions/").arg(assetId);
    CloudClient* client = &m_client;
    runRequest([client, path] { return orvane::fetchAllPages(*client, path); },
               [this, assetId](const CloudResponse& reply) {
                   const QJsonArray versions = reply.body.value(QStringLiteral("results")).toArray();
                   if (versions.isEmpty()) {
                       bindUiText(m_status, QStringLiteral("没有可下载的历史版本。"), "text");
                       return;
                   }
                   // One line is added for each version, in the same order and with none skipped.
                   // The position of the chosen line is used below as the index into `versions`,
                   // so filtering or sorting only one of the two would download the wrong file.
                   QStringList lines;
                   for (const QJsonValue& value : versions) {
                       const QJsonObject version = value.toObject();
                       lines << uiText("版本 %1 · %2 · %3")
                                    .arg(jsonText(version, QStringLiteral("number")),
                                         jsonText(version, QStringLiteral("original_name")),
                                         jsonText(version, QStringLiteral("created_at")));
                   }
                   bool ok = false;
                   // The list is not editable, so the returned text is one of the lines; the first
                   // one is preselected.
                   const QString chosen = QInputDialog::getItem(this, uiText("下载历史版本"), uiText("选择固定版本"),
                                                                lines, 0, false, &ok);
                   if (!ok)
                       return;
                   // Of two versions with the same line, the earlier one is taken.
                   const qsizetype index = lines.indexOf(chosen);
                   if (index >= 0)
                       downloadVersion(assetId, versions.at(index).toObject(), false);
               },
               {}, false);
}

// Downloads the preview file into the window's temporary directory and shows it according to the
// kind of the current version. The file is named after the asset id, so previewing the same asset
// again aims at the same path as long as the kind is unchanged.
void CloudWorkspaceDialog::preview()
{
    const QJsonObject item = selectedItem();
    const QString assetId = jsonText(item, QStringLiteral("id"));
    if (!isUuidString(assetId) || !m_tempDir.isValid()) {
        QMessageBox::warning(this, uiText("云端预览"), uiText("无法创建安全的临时预览目录。"));
        return;
    }
    const QString kind = jsonText(jsonObject(item, QStringLiteral("current_version")), QStringLiteral("kind"));
    // Kinds other than "video" and "project", including a missing one, are treated as images: such
    // an asset is stored as its id plus ".png" and later goes to loadImagePreview.
    const QString extension = kind == QLatin1String("video")     ? QStringLiteral("mp4")
                              : kind == QLatin1String("project") ? QStringLiteral("json")
                                                                 : QStringLiteral("png");
    const QString folder = m_tempDir.path();
    const QString target = QDir(folder).filePath(assetId + QLatin1Char('.') + extension);
    const QString path = QStringLiteral("/api/v1/assets/%1/files/preview/").arg(assetId);
    CloudClient* client = &m_client;
    // There is no download plan here to take a size or hash from, so -1 and an empty string stand
    // in their places.
    runRequest(
        [client, path, target, folder] { return client->downloadAssetFile(path, target, -1, QString(), folder); },
        [this, kind, target](const CloudResponse&) {
            // Videos leave this path early: openVideoPreview gets the file and reports through the
            // callback, where an empty text means there is nothing to show.
            if (kind == QLatin1String("video")) {
                openVideoPreview(target, this, m_status, [this](const QString& failure) {
                    if (!failure.isEmpty())
                        QMessageBox::warning(this, uiText("云端预览"), translateUiText(failure, uiLanguageIsEnglish()));
                });
                return;
            }
            CloudPreviewDialog player(this);
            player.setCloudClient(&m_client);
            QString error;
            const bool loaded = kind == QLatin1String("project") ? player.loadProjectPreview(target, &error)
                                                                 : player.loadImagePreview(target, &error);
            if (!loaded) {
                bindUiText(m_status, error, "text");
                QMessageBox::warning(this, uiText("云端预览"), translateUiText(error, uiLanguageIsEnglish()));
                return;
            }
            // exec blocks until the user closes the preview, so the status line below is not set
            // before that.
            player.exec();
            bindUiText(m_status, QStringLiteral("预览已关闭。"), "text");
        },
        {}, false);
}

// The section is tested first, so a row in "users" opens the member dialog whatever fields it has.
// Elsewhere a non-empty "current_version" marks an asset record, and the remaining rows get the
// plain summary.
void CloudWorkspaceDialog::showDetails()
{
    const QJsonObject item = selectedItem();
    if (item.isEmpty())
        return;
    if (m_section == QLatin1String("users"))
        showMemberDetails();
    else if (!jsonObject(item, QStringLiteral("current_version")).isEmpty())
        showCloudAssetDetails(m_client, item, this);
    else
        showRowSummary();
}

// Collects what the upload dialog needs in one busy period, then lets uploadToBoard continue with
// the user's choice. A new version requires the "upload_version" permission of the selected item;
// a new asset has no such test here.
void CloudWorkspaceDialog::upload(bool newVersion)
{
    const QJsonObject item = selectedItem();
    if (newVersion && !jsonBool(jsonObject(item, QStringLiteral("permissions")), QStringLiteral("upload_version")))
        return;
    CloudClient* client = &m_client;
    runRequest(
        [client, newVersion] {
            // The requests run one after the other in the worker, and the first failed reply is
            // returned unchanged so that the runner sees the failure.
            const CloudResponse types = client->request("GET", QStringLiteral("/api/v1/file-types/"));
            if (!types.ok())
                return types;
            CloudResponse reply = types;
            if (!newVersion) {
                reply = client->request("GET", QStringLiteral("/api/v1/resource-categories/?permission=upload"));
                if (!reply.ok())
                    return reply;
            }
            // The dialog reads a single body, so the file types are added under their own key. For
            // a new asset that body is the category reply, whose own "results" stay intact; for a
            // new version it is the file type reply itself.
            reply.body.insert(QStringLiteral("file_types"), types.body.value(QStringLiteral("results")));
            return reply;
        },
        [this, item, newVersion](const CloudResponse& reply) {
            CloudUploadDialog dialog(reply.body, item, newVersion, m_boardFilter, this);
            if (!dialog.problem().isEmpty()) {
                bindUiText(m_status, dialog.problem(), "text");
                return;
            }
            if (dialog.exec() == QDialog::Accepted)
                uploadToBoard(newVersion, dialog.boardId(), dialog.fileType(), dialog.fileCategory());
        },
        {}, false);
}

// Asks for the file and its metadata and checks them before anything is sent. A cancelled dialog
// ends the upload silently, a refused value explains itself. For a new asset the id and title stay
// empty and are passed on that way.
void CloudWorkspaceDialog::uploadToBoard(bool newVersion, const QString& boardId, const QJsonObject& fileType,
                                         const QString& category)
{
    QString assetId;
    QString title;
    if (newVersion) {
        const QJsonObject item = selectedItem();
        assetId = jsonText(item, QStringLiteral("id"));
        if (!isUuidString(assetId))
            return;
        title = jsonText(item, QStringLiteral("title"));
    }
    const QStringList taken = takenUploadExtensions(fileType, category);
    if (taken.isEmpty()) {
        bindUiText(m_status, QStringLiteral("所选文件分类不可上传，请重新选择。"), "text");
        return;
    }
    const QString label = uploadTypeCaption(fileType);
    const QString path = QFileDialog::getOpenFileName(this, uploadDialogTitle(fileType), usableDialogStart(QString()),
                                                      uploadFileFilter(label, taken));
    if (path.isEmpty())
        return;
    const QFileInfo file(path);
    // The name filter of a file dialog does not bind the user, who may type another name, so the
    // extension is tested again. Lower case is used for the comparison: CLIP.MP4 is looked up as
    // "mp4".
    if (!taken.contains(file.suffix().toLower())) {
        QMessageBox::warning(this, uiText("文件分类不符"), uiText("所选文件不属于当前上传类型或文件分类。"));
        return;
    }
    // A limit below 1 switches this test off. Otherwise the limit itself is still allowed: with
    // 1000, a file of 1000 bytes passes and one of 1001 is refused.
    const qint64 limit = uploadSizeLimit(fileType);
    if (limit >= 1 && file.size() > limit) {
        QMessageBox::warning(this, uiText("文件超过上传上限"),
                             uiText("当前上传类型允许的最大文件为 %1 字节。").arg(limit));
        return;
    }
    QJsonObject metadata;
    // The extra questions depend on the suffix of the chosen file; with None the metadata object
    // stays empty.
    switch (uploadMetadataPrompt(file.suffix())) {
    case UploadMetadataPrompt::Fps: {
        // getInt returns a number even when cancelled, so `ok` is needed to tell a cancelled
        // prompt from an accepted 30.
        bool ok = false;
        const int fps =
            QInputDialog::getInt(this, uiText("工程播放速度"), uiText("工程实际播放 FPS（1–120）"), 30, 1, 120, 1, &ok);
        if (!ok)
            return;
        metadata.insert(QStringLiteral("fps"), fps);
        break;
    }
    case UploadMetadataPrompt::Controller: {
        const std::optional<QStringList> values = promptTextFields(
            this, uiText("控制器导出信息"), {uiText("实际控制器型号"), uiText("文件格式 Profile"), uiText("格式版本")},
            {QString(), QString(), QString()}, false);
        if (!values)
            return;
        if (!controllerFieldsValid(*values)) {
            QMessageBox::warning(this, uiText("控制器导出信息"), uiText("请完整填写实际导出信息，每项最多 120 字符。"));
            return;
        }
        metadata = controllerMetadata(*values);
        break;
    }
    case UploadMetadataPrompt::None:
        break;
    }
    startUpload(path, metadata, assetId, title, boardId);
}

// Progress is reported on the worker's side through the emitter, whose queued signal brings it to
// the window's thread, where widgets may be changed. The request and its progress function share
// ownership of the emitter, so it outlives this method for as long as the upload needs it.
void CloudWorkspaceDialog::startUpload(const QString& path, const QJsonObject& metadata, const QString& assetId,
                                       const QString& title, const QString& boardId)
{
    const std::shared_ptr<SaveProgressEmitter> emitter = makeSaveProgressEmitter();
    connect(
        emitter.get(), &SaveProgressEmitter::uploadProgress, this,
        [this](CloudUploadStage stage, qint64 sent, qint64 total) {
            // A queued report can arrive after the request has ended and is dropped here. isHidden
            // looks at the bar's own state, so reports still count while the window itself is not
            // visible.
            if (m_busy && !m_uploadProgress->isHidden())
                showCloudUploadProgress(m_uploadProgress, m_status, stage, sent, total);
        },
        Qt::QueuedConnection);
    // A range of 0 to 0 makes the bar a busy indicator until a report sets real numbers. It must
    // be shown before reports arrive, because the handler above ignores them while it is hidden.
    m_uploadProgress->setRange(0, 0);
    m_uploadProgress->show();
    CloudClient* client = &m_client;
    runRequest(
        [client, emitter, path, metadata, assetId, title, boardId] {
            const CloudClient::UploadProgress progress = [emitter](CloudUploadStage stage, qint64 sent, qint64 total) {
                Q_EMIT emitter->uploadProgress(stage, sent, total);
            };
            return client->uploadFile(path, metadata, assetId, title, progress, boardId);
        },
        [this](const CloudResponse&) {
            // The section and the page are set before the reload, so the list fetched is the first
            // page of "mine" and not the list the upload was started from.
            rebuildNavigation(QStringLiteral("mine"));
            m_page = 1;
            refreshList();
        },
        {}, false);
}

} // namespace orvane
