// Live-sync preparation: the project JSON without effects, its media as pinned uploads named by
// logical paths, and the composite file that carries the frames.
#include "cloud/client/CloudClient.h"
#include "cloud/client/CanonicalUuid.h"
#include "interconnect/InterconnectDocumentService.h"
#include "model/ProjectDocument.h"
#include "storage/ProjectDocumentJson.h"
#include "storage/ProjectFileFrontEnd.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <charconv>
#include <cstdint>
#include <exception>
#include <string>

namespace orvane {

namespace {

// Status 0 marks a failure found here rather than answered by the service. The optional body lets
// a failure still hand back data, as the oversize case does with its references.
CloudResponse failure(int status, const QString& text, const QJsonObject& body = {})
{
    CloudResponse response;
    response.status = status;
    response.error = text;
    response.body = body;
    return response;
}

// Depends only on the id and the suffix, so the JSON and the composite file name the same media
// alike: id X stored as "art/Cat.PNG" gives "media/X.png". Applying it to its own result changes
// nothing.
QString logicalMediaPath(const QString& assetId, const QString& storedPath)
{
    return QStringLiteral("media/") + assetId + InterconnectDocumentService::mediaFileSuffix(storedPath);
}

} // namespace

QString InterconnectDocumentService::mediaFileSuffix(const QString& path)
{
    static const QRegularExpression pattern(QStringLiteral("^[a-z0-9]{1,12}$"));
    const QString name = QFileInfo(path).fileName();
    // Only the last dot counts: "a.tar.gz" gives ".gz" and ".gitignore" gives ".gitignore", while
    // "name." leaves an empty suffix that the pattern rejects.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return {};
    const QString suffix = name.mid(dot + 1).toLower();
    return pattern.match(suffix).hasMatch() ? QLatin1Char('.') + suffix : QString();
}

// Writes "id:count;" for an effect, then "id:duration:identity:index;" for each of its frames, and
// hashes that text. Effect 7 with one resident frame 3 of 40 ms at address 4096 becomes
// "7:1;3:40:4096:0;". The identities are memory addresses, so a fingerprint can only be compared
// within the same process run.
QByteArray InterconnectDocumentService::compositeFingerprint(const std::vector<EffectRecord>& effects)
{
    std::size_t frames = 0;
    for (const EffectRecord& effect : effects)
        frames += effect.frames.size();
    // One growing buffer and no temporary strings: the text is about 50 bytes a frame.
    std::string text;
    text.reserve(effects.size() * 32 + frames * 64);
    // The longest 64-bit value has 20 digits, so 24 characters always suffice and the error code
    // of to_chars needs no check. No terminator is written, hence the append by range.
    char digits[24];
    // The separator keeps neighbouring numbers apart: without it 1 and 23 would read the same as
    // 12 and 3.
    const auto put = [&](auto value, char separator) {
        const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
        text.append(digits, end);
        text.push_back(separator);
    };
    for (const EffectRecord& effect : effects) {
        put(std::uint64_t(effect.id), ':');
        // The count fixes where this effect's frames end, so moving a frame to the next effect
        // changes the text.
        put(std::uint64_t(effect.frames.size()), ';');
        for (const AnimationFrame& frame : effect.frames) {
            const FrameColorRef& colors = frame.colors;
            const bool fromSource = colors.isSourceBacked();
            // Frames can share one source, so a source-backed frame is told apart by address and
            // frame index together. A resident frame has its own address and index 0; a frame with
            // neither gets 0 for both.
            const std::uintptr_t identity = fromSource            ? std::uintptr_t(colors.source.get())
                                            : colors.isResident() ? std::uintptr_t(colors.resident.get())
                                                                  : 0;
            put(std::uint64_t(frame.id), ':');
            put(std::int32_t(frame.durationMs), ':');
            put(std::uint64_t(identity), ':');
            put(std::uint64_t(fromSource ? colors.frameIndex : 0), ';');
        }
    }
    return QCryptographicHash::hash(QByteArrayView(text.data(), qsizetype(text.size())), QCryptographicHash::Sha256);
}

// Works in a fixed order: media uploads, size limit, account check, then the composite. Each early
// return still carries `result.assetCache`, so media uploaded before a failure need not be sent
// again if the caller passes that cache back.
InterconnectPreparedDocument InterconnectDocumentService::prepareDocument(
    ProjectDocument& document, CloudClient& cloud, qint64 accountId, quint64 sessionGeneration, qint64 maxDocumentBytes,
    QHash<QString, QJsonObject> assetCache, const QString& projectFolder, bool includeComposite,
    const QByteArray& previousFingerprint, const QJsonObject& previousCompositeReference, const Progress& progress,
    const QString& spaceConnectionId)
{
    InterconnectPreparedDocument result;
    result.assetCache = std::move(assetCache);
    try {
        QJsonObject project = projectDocumentToJson(document, false);
        QJsonObject authoring = project.value(QStringLiteral("animationAuthoring")).toObject();
        const QJsonArray assets = authoring.value(QStringLiteral("assets")).toArray();
        QJsonArray newAssets;
        QJsonArray references;
        for (const QJsonValue& value : assets) {
            QJsonObject asset = value.toObject();
            const QString id = asset.value(QStringLiteral("id")).toString();
            // The id becomes part of the logical path, so one bad id stops the whole preparation
            // instead of dropping the asset.
            if (!isCanonicalUuid(id)) {
                result.response = failure(0, tr("素材编号无效，无法同步。"));
                return result;
            }
            const QString path = asset.value(QStringLiteral("path")).toString();
            // An asset without a path has no file to send: it stays as it is, gets no reference
            // and does not count towards the limit.
            if (path.isEmpty()) {
                newAssets.append(asset);
                continue;
            }
            // Tested before the append, so 64 files pass and the 65th asset with a path is
            // refused.
            if (references.size() >= MaxMediaAssets) {
                result.response = failure(0, tr("实时同步最多支持 64 个外部素材，请传送完整作品。"));
                return result;
            }
            const QString absolute = QDir::isRelativePath(path) ? QDir(projectFolder).absoluteFilePath(path) : path;
            const QFileInfo file(absolute);
            if (!file.isFile() || !file.isReadable() || file.size() < 1) {
                const QJsonValue name = asset.value(QStringLiteral("name"));
                result.response =
                    failure(0, tr("素材无法读取：%1。实时同步尚未完成。").arg(name.isString() ? name.toString() : id));
                return result;
            }
            // A change of location, size or modification time gives a new key and thus a new
            // upload. Entries for earlier states of the file stay in the cache.
            const QString key = QStringLiteral("%1|%2|%3|%4")
                                    .arg(id, file.canonicalFilePath())
                                    .arg(file.size())
                                    .arg(file.lastModified().toMSecsSinceEpoch());
            // A missing key yields an empty object, which serves as the miss marker; stored
            // references are never empty because two fields are added before they are cached.
            QJsonObject reference = result.assetCache.value(key);
            if (reference.isEmpty()) {
                const CloudResponse upload = uploadReference(cloud, file.absoluteFilePath(), accountId,
                                                             sessionGeneration, {}, progress, spaceConnectionId);
                if (!upload.ok()) {
                    result.response = upload;
                    return result;
                }
                reference = upload.body;
                // Replaces the component uploadReference chose, which would be "design" for a file
                // the service classes as a project.
                reference.insert(QStringLiteral("component"), QStringLiteral("material"));
                reference.insert(QStringLiteral("authoring_asset_id"), id);
                result.assetCache.insert(key, reference);
            }
            references.append(reference);
            // Only the JSON copy changes here; `document` keeps its own paths until the composite
            // is built.
            asset.insert(QStringLiteral("path"), logicalMediaPath(id, path));
            newAssets.append(asset);
        }
        // JSON objects are values, so the edited array goes back into `authoring` and that into
        // `project`; leaving out either step would lose the logical paths.
        authoring.insert(QStringLiteral("assets"), newAssets);
        project.insert(QStringLiteral("animationAuthoring"), authoring);

        const QByteArray compact =
            QJsonDocument(QJsonObject{{QStringLiteral("project"), project}}).toJson(QJsonDocument::Compact);
        // Counts the UTF-8 bytes of the project wrapper without the references; a document of
        // exactly the limit still passes.
        if (compact.size() > maxDocumentBytes) {
            result.response = failure(413, tr("工程超过实时同步容量，请传送完整作品。实时同步尚未完成。"),
                                      {{QStringLiteral("references"), references}});
            return result;
        }
        // Needed even though uploadReference checks the session itself: when all media come from
        // the cache, no upload has run and nothing has compared the account yet.
        if (accountId < 1 || cloud.currentAccountId() != accountId || cloud.sessionSerial() != sessionGeneration) {
            result.response = failure(0, tr("账号已改变，同步已取消。"));
            return result;
        }

        if (includeComposite && !document.effects.empty()) {
            // The copy is fingerprinted itself, so the returned effects and fingerprint describe
            // the same frames.
            result.compositeEffects = std::make_shared<const std::vector<EffectRecord>>(document.effects);
            result.compositeFingerprint = compositeFingerprint(*result.compositeEffects);
            // An equal fingerprint is not enough: without a reference from an earlier upload there
            // is nothing to reuse, and the file is built again.
            if (result.compositeFingerprint == previousFingerprint && !previousCompositeReference.isEmpty()) {
                result.compositeReference = previousCompositeReference;
            } else {
                // Overwrites the paths in `document`, so that the saved file names media as the
                // JSON does. Afterwards the document can no longer be used to find its media on
                // disk.
                AnimationAuthoring& media = document.mutableAnimationAuthoring();
                for (AnimationAsset& asset : media.assets) {
                    if (!asset.path.empty())
                        asset.path =
                            logicalMediaPath(QString::fromStdString(asset.id), QString::fromStdString(asset.path))
                                .toStdString();
                }
                // Deletes the folder and the file in it on leaving this branch, also on an early
                // return, so the upload has to finish within it.
                QTemporaryDir folder;
                if (!folder.isValid()) {
                    result.response = failure(0, tr("无法创建综合作品传送文件。"));
                    return result;
                }
                const QString composite = folder.filePath(QStringLiteral("Orvane-sampled.vqx"));
                const ProjectSaveResult saved = ProjectFileFrontEnd().saveProjectFile(composite, document, {}, {});
                if (!saved.ok) {
                    result.response = failure(0, saved.error);
                    return result;
                }
                const CloudResponse upload =
                    uploadReference(cloud, composite, accountId, sessionGeneration, {}, progress, spaceConnectionId);
                if (!upload.ok()) {
                    result.response = upload;
                    return result;
                }
                result.compositeReference = upload.body;
                result.compositeReference.insert(QStringLiteral("component"), QStringLiteral("sampled"));
            }
        }

        // Reached only when every step succeeded. The composite's reference is not among
        // "references"; it travels in `compositeReference`.
        result.response.status = 200;
        result.response.body = {{QStringLiteral("project"), project}, {QStringLiteral("references"), references}};
    } catch (const std::exception& error) {
        result.response = failure(0, QString::fromUtf8(error.what()));
    }
    return result;
}

} // namespace orvane
