// Project packages: the whole project as one uploaded container whose media travel as separate
// pinned versions, and putting those media in place beside a received project.
#include "cloud/client/CloudClient.h"
#include "cloud/client/CanonicalUuid.h"
#include "interconnect/InterconnectDocumentService.h"
#include "model/ProjectDocument.h"
#include "storage/ProjectFileFrontEnd.h"
#include "storage/ProjectLoadResult.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QTemporaryDir>

namespace orvane {

namespace {

// 134217728 is 128 * 1024 * 1024. It takes the place of the snapshot limit that live publication
// passes to prepareDocument.
constexpr qint64 kPackageDocumentBytes = 134217728;

CloudResponse failure(const QString& text)
{
    CloudResponse response;
    response.error = text;
    return response;
}

} // namespace

// Returns the reply to the package's own upload, with the media references added under
// "dependencies". The document comes by value because its asset paths are rewritten before saving.
CloudResponse InterconnectDocumentService::uploadProjectPackage(ProjectDocument document, CloudClient& cloud,
                                                                qint64 accountId, quint64 sessionGeneration,
                                                                const QString& projectFolder, const Progress& progress,
                                                                const QString& spaceConnectionId,
                                                                QHash<QString, QJsonObject> assetCache)
{
    const QString fileName = QStringLiteral("Orvane.vqx");
    // An empty Progress is allowed, and calling an empty std::function would throw.
    if (progress)
        progress(fileName, tr("准备作品及素材"), 0, 0);
    // This copy must be taken before the paths are rewritten below: preparation needs the real
    // file locations, and whatever it changes stays out of the saved package.
    ProjectDocument prepared = document;
    const InterconnectPreparedDocument preparation =
        prepareDocument(prepared, cloud, accountId, sessionGeneration, kPackageDocumentBytes, std::move(assetCache),
                        projectFolder, false, {}, {}, progress, spaceConnectionId);
    // A project too large for live sync still travels as a file; its media were uploaded all the same.
    if (!preparation.response.ok() && preparation.response.status != 413)
        return preparation.response;
    // Also read after a 413. A body without "references" gives an empty list, not an error.
    const QJsonArray dependencies = preparation.response.body.value(QStringLiteral("references")).toArray();

    AnimationAuthoring& authoring = document.mutableAnimationAuthoring();
    for (AnimationAsset& asset : authoring.assets) {
        if (asset.path.empty())
            continue;
        const QString path = QString::fromStdString(asset.path);
        // openReceivedProject builds the same name from id and suffix and refuses any other, so
        // both places must change together. An asset with id X is stored as "media/X" plus its
        // suffix, whatever its file was called here.
        const QString logical = QStringLiteral("media/") + QString::fromStdString(asset.id) + mediaFileSuffix(path);
        asset.path = logical.toStdString();
    }
    // The folder and the package in it are deleted when this object goes out of scope, so it has
    // to outlive the upload.
    QTemporaryDir folder;
    if (!folder.isValid())
        return failure(tr("无法创建传送文件。"));
    const QString packagePath = folder.filePath(fileName);
    const ProjectSaveResult saved = ProjectFileFrontEnd().saveProjectFile(packagePath, document, {}, {});
    if (!saved.ok)
        return failure(saved.error);
    CloudResponse upload =
        uploadReference(cloud, packagePath, accountId, sessionGeneration, {}, progress, spaceConnectionId);
    if (upload.ok())
        upload.body.insert(QStringLiteral("dependencies"), dependencies);
    return upload;
}

// Hands back no document: success means that each external asset has its file in place. It stops
// at the first failure and leaves files already downloaded where they are.
CloudResponse InterconnectDocumentService::openReceivedProject(const QString& projectPath, const QJsonObject& reference,
                                                               CloudClient& cloud, qint64 accountId,
                                                               quint64 sessionGeneration, const Progress& progress)
{
    const ProjectLoadResult loaded = ProjectFileFrontEnd().loadProjectFile(projectPath);
    if (!loaded.document)
        return failure(loaded.error);
    // If two dependencies name the same asset, the later one replaces the earlier.
    QHash<QString, QJsonObject> byAsset;
    for (const QJsonValue& value : reference.value(QStringLiteral("dependencies")).toArray()) {
        const QJsonObject dependency = value.toObject();
        byAsset.insert(dependency.value(QStringLiteral("authoring_asset_id")).toString(), dependency);
    }
    const QString mediaFolder = QFileInfo(projectPath).absoluteDir().filePath(QStringLiteral("media"));
    // A link named "media" would lead the downloads into whatever folder it points at.
    if (QFileInfo(mediaFolder).isSymLink() || !QDir().mkpath(mediaFolder) || !QFileInfo(mediaFolder).isDir())
        return failure(tr("无法创建作品素材目录。"));

    for (const AnimationAsset& asset : loaded.document->animationAuthoring->assets) {
        if (asset.path.empty())
            continue;
        const QString id = QString::fromStdString(asset.id);
        // The id becomes a file name below, so its form is checked before a path is built from it.
        if (!isCanonicalUuid(id) || !byAsset.contains(id))
            return failure(tr("作品素材缺失，原件已保存但不能完整打开。"));
        const QString path = QString::fromStdString(asset.path);
        const QString expected = QDir(mediaFolder).filePath(id + mediaFileSuffix(path));
        // The expected path is absolute, so this relies on the loader having resolved the stored
        // "media/" path against the project's folder. cleanPath only evens out the spelling, such
        // as "a/../b" to "b", and follows no links.
        if (QDir::cleanPath(path) != QDir::cleanPath(expected))
            return failure(tr("作品素材路径不符，未打开作品。"));
        const QJsonObject dependency = byAsset.value(id);
        const QJsonValue size = dependency.value(QStringLiteral("byte_size"));
        // A file already there under this name is never overwritten with other content. A size
        // that is missing or not a whole number is passed as -1.
        if (QFileInfo::exists(expected) && !fileMatchesDigest(expected, size.isDouble() ? size.toInteger(-1) : -1,
                                                              dependency.value(QStringLiteral("sha256")).toString()))
            return failure(tr("接收目录已有不同版本素材，请选择新目录。"));
        const CloudResponse download =
            downloadReference(cloud, dependency, accountId, sessionGeneration, expected, progress);
        if (!download.ok())
            return download;
    }
    // A project without external media makes no request at all, so the successful reply is built
    // here.
    CloudResponse done;
    done.status = 200;
    return done;
}

} // namespace orvane
