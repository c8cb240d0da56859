// What an upload to the workspace may be: kinds and extensions, boards, size limit and metadata.
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

namespace orvane {

// The upload kinds this client accepts, in table order, with their extensions (lower case).
struct CloudUploadKind {
    QString kind;
    QStringList extensions;
    const char* label; // Chinese source text used when the service gives no label
};
const QList<CloudUploadKind>& cloudUploadKinds();

// The source label of an upload kind; empty for kinds outside the table.
QString cloudUploadKindLabel(const QString& kind);

// The Chinese source caption of an upload type, for a caption that follows language switches: the
// kind's own label when the service gives none, the table's caption for a service label it maps,
// else empty (an unknown service label is shown as uploadTypeCaption gives it, never looked up
// backwards among interface captions).
QString uploadTypeCaptionSource(const QJsonObject& fileType);

// An upload type's caption in the current interface language.
QString uploadTypeCaption(const QJsonObject& fileType);

// The title of the file dialog that picks a file of an upload type, in the current interface
// language: "上传视频", "上传 Project", "Upload Project".
QString uploadDialogTitle(const QJsonObject& fileType);

// The service's active file types of the built-in kinds, each with `allowed_extensions` reduced to
// the kind's own extensions (lower case, one leading dot dropped, no repeats, service order);
// types left without an extension are dropped.
QList<QJsonObject> usableUploadTypes(const QJsonArray& fileTypes);

struct CloudUploadBoard {
    QString id;
    QString name;
};
// The active boards with a UUID id and the `upload` permission, in reply order.
QList<CloudUploadBoard> usableUploadBoards(const QJsonArray& boards);

// The upload-type kind a new version of a current version of `versionKind` preselects.
QString uploadKindForVersion(const QString& versionKind);

// The type's extensions that the file category allows (all of them for an empty category).
QStringList takenUploadExtensions(const QJsonObject& fileType, const QString& category);

// The open-dialog filter: "<label> (*.a *.b)".
QString uploadFileFilter(const QString& label, const QStringList& extensions);

// The type's size limit in bytes, or 0 when it checks none (missing or below 1).
qint64 uploadSizeLimit(const QJsonObject& fileType);

// What the upload asks before sending a file with this (any case) suffix.
enum class UploadMetadataPrompt { None, Fps, Controller };
UploadMetadataPrompt uploadMetadataPrompt(const QString& suffix);

// The three controller fields as typed: each non-empty after trimming and at most 120 characters
// before it.
bool controllerFieldsValid(const QStringList& values);

// The metadata of a controller file from the fields as typed (trimmed).
QJsonObject controllerMetadata(const QStringList& values);

} // namespace orvane
