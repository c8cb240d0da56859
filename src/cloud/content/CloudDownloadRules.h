// Which pinned version file a workspace download fetches, under which name, and how it is checked.
#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace orvane {

// The file-name part of a service-given name; empty for an empty name, "." and "..", so that a
// name can never point at a download folder's parent.
QString cloudFileNamePart(const QString& originalName);

// One verified download: service path, file name, expected length and SHA-256.
struct CloudDownloadPlan {
    QString assetId;
    QString versionId;
    QString path;
    QString fileName;
    qint64 size = 0;
    QString sha256;
};

// Opening the current version of `item` in the work area (project mode) or picking it as a video.
// Nothing (a silent stop) when the item may not be opened that way; throws std::runtime_error
// "服务未提供完整的文件版本信息，请刷新后重试。" when the version lacks its length or digest.
// Folder checks are the caller's.
std::optional<CloudDownloadPlan> planCloudOpen(const QJsonObject& item, bool videoPick, const QString& section);

// Saving `version` of asset `assetId`: the uploaded file or its controller package. Nothing for
// ids that are not UUIDs; throws std::runtime_error "服务未提供固定版本的长度或 SHA-256，无法安全下载。".
std::optional<CloudDownloadPlan> planVersionDownload(const QString& assetId, const QJsonObject& version, bool package);

// A byte count as the service writes it: a whole JSON number, or (`textAllowed`) a decimal
// integer written as text. 0 for anything else.
qint64 cloudByteCount(const QJsonValue& value, bool textAllowed);

// Whether the file begins like a video container (an ISO base media "ftyp" box or the EBML
// signature of Matroska/WebM), so that an unchecked preview is never handed to another program
// as something it is not.
bool looksLikeVideoFile(const QString& path);

} // namespace orvane
