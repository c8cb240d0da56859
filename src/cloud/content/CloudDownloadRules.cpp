// Which pinned version file a workspace download fetches, under which name, and how it is checked.
#include "cloud/content/CloudDownloadRules.h"

#include "cloud/client/CloudResponse.h"
#include "cloud/content/WorkspaceJson.h"

#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <stdexcept>

namespace orvane {

// Turns service JSON into a CloudDownloadPlan: request path, local file name, size and SHA-256.
// Both planners return nothing when the item is not eligible or an id is malformed, but throw when
// an eligible one lacks its size or hash, so callers must handle both. They share
// cloudFileNamePart() for the name and cloudByteCount() for the size; looksLikeVideoFile()
// inspects a file on disk independently of a plan.
QString cloudFileNamePart(const QString& originalName)
{
    // Directories are cut off, so "../a/clip.mp4" becomes "clip.mp4"; a bare "." or ".." would
    // survive that and is emptied, which makes the planners use a default name.
    const QString name = QFileInfo(originalName).fileName();
    return name == QLatin1String(".") || name == QLatin1String("..") ? QString() : name;
}

// Gives 0 for anything that is not a whole number: 12.0 gives 12, 12.5 gives 0, and " 2048 " gives
// 2048 only with textAllowed. Negative values pass through; the planners' test for less than 1
// catches them.
qint64 cloudByteCount(const QJsonValue& value, bool textAllowed)
{
    if (value.isDouble()) {
        const double number = value.toDouble();
        // Beyond 2^53 a double no longer holds every whole value; such sizes are refused later anyway.
        if (std::isfinite(number) && number == std::floor(number) && std::fabs(number) <= 9007199254740992.0)
            return qint64(number);
        return 0;
    }
    if (textAllowed && value.isString()) {
        bool ok = false;
        const qint64 number = value.toString().trimmed().toLongLong(&ok);
        return ok ? number : 0;
    }
    return 0;
}

std::optional<CloudDownloadPlan> planCloudOpen(const QJsonObject& item, bool videoPick, const QString& section)
{
    const QJsonObject version = jsonObject(item, QStringLiteral("current_version"));
    CloudDownloadPlan plan;
    plan.assetId = jsonText(item, QStringLiteral("id"));
    plan.versionId = jsonText(version, QStringLiteral("id"));
    const QString kind = jsonText(version, QStringLiteral("kind"));
    // The ids go into the request path unescaped, so they must be UUIDs.
    if (!jsonBool(jsonObject(item, QStringLiteral("permissions")), QStringLiteral("download")) ||
        section == QLatin1String("trash") || kind != (videoPick ? QLatin1String("video") : QLatin1String("project")) ||
        !isUuidString(plan.assetId) || !isUuidString(plan.versionId))
        return std::nullopt;
    plan.fileName = cloudFileNamePart(jsonText(version, QStringLiteral("original_name")));
    if (plan.fileName.isEmpty())
        plan.fileName = videoPick ? QStringLiteral("cloud-video.mp4") : QStringLiteral("Orvane-cloud.vqx");
    // The default project name passes this, "Scene.VQX" passes after lowering, and a name without
    // a suffix is refused.
    const QString suffix = QFileInfo(plan.fileName).suffix().toLower();
    if (!videoPick && suffix != QLatin1String("vq") && suffix != QLatin1String("vqx"))
        return std::nullopt;
    plan.size = cloudByteCount(version.value(QStringLiteral("byte_size")), false);
    plan.sha256 = jsonText(version, QStringLiteral("sha256"));
    if (plan.size < 1 || plan.sha256.isEmpty())
        throw std::runtime_error("服务未提供完整的文件版本信息，请刷新后重试。");
    plan.path = QStringLiteral("/api/v1/assets/%1/files/original/?version=%2").arg(plan.assetId, plan.versionId);
    return plan;
}

std::optional<CloudDownloadPlan> planVersionDownload(const QString& assetId, const QJsonObject& version, bool package)
{
    CloudDownloadPlan plan;
    plan.assetId = assetId;
    plan.versionId = jsonText(version, QStringLiteral("id"));
    if (!isUuidString(plan.assetId) || !isUuidString(plan.versionId))
        return std::nullopt;
    plan.fileName = cloudFileNamePart(jsonText(version, QStringLiteral("original_name")));
    if (plan.fileName.isEmpty())
        plan.fileName = QStringLiteral("Orvane-download");
    // A package has its own size and hash in the metadata; the name loses only its last suffix, so
    // "rig.v2.json" becomes "rig.v2.zip".
    if (package) {
        const QJsonObject metadata = jsonObject(version, QStringLiteral("metadata"));
        plan.size = cloudByteCount(metadata.value(QStringLiteral("package_byte_size")), true);
        plan.sha256 = jsonText(metadata, QStringLiteral("package_sha256"));
        plan.fileName = QFileInfo(plan.fileName).completeBaseName() + QStringLiteral(".zip");
    } else {
        plan.size = cloudByteCount(version.value(QStringLiteral("byte_size")), true);
        plan.sha256 = jsonText(version, QStringLiteral("sha256"));
    }
    if (plan.size < 1 || plan.sha256.isEmpty())
        throw std::runtime_error("服务未提供固定版本的长度或 SHA-256，无法安全下载。");
    plan.path =
        QStringLiteral("/api/v1/assets/%1/files/%2/?version=%3")
            .arg(plan.assetId, package ? QStringLiteral("package") : QStringLiteral("original"), plan.versionId);
    return plan;
}

bool looksLikeVideoFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // A shorter file just yields fewer bytes, so the size test guards the match at offset 4 and
    // startsWith() fails on its own.
    const QByteArray head = file.read(12);
    return (head.size() >= 8 && head.mid(4, 4) == "ftyp") || head.startsWith("\x1A\x45\xDF\xA3");
}

} // namespace orvane
