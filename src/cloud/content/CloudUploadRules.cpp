// What an upload to the workspace may be: kinds and extensions, boards, size limit and metadata.
#include "cloud/content/CloudUploadRules.h"

#include "cloud/account/ServiceLabel.h"
#include "cloud/client/CloudResponse.h"
#include "cloud/content/CloudDownloadRules.h"
#include "cloud/content/WorkspaceJson.h"
#include "i18n/UiText.h"

namespace orvane {

// Narrows what the service offers for upload to what this client can send, and words it for the
// dialogs. The constant kind table is the base: usableUploadTypes cuts the service's types down to
// it, and the captions fall back on its labels. takenUploadExtensions and uploadFileFilter then
// turn such a reduced type into a dialog filter, relying on its lower-case extensions. Once a file
// is picked, its suffix decides which metadata is asked for, and controllerFieldsValid belongs
// before controllerMetadata, which checks nothing itself.
const QList<CloudUploadKind>& cloudUploadKinds()
{
    static const QList<CloudUploadKind> kinds = {
        {QStringLiteral("video"), {"mp4", "mov", "avi", "webm", "mkv"}, "视频"},
        {QStringLiteral("image"), {"jpg", "jpeg", "png", "bmp"}, "图片"},
        {QStringLiteral("project"), {"vqx", "vq", "zkt"}, "工程"},
        {QStringLiteral("controller"), {"bin", "zip"}, "控制器文件"},
    };
    return kinds;
}

namespace {

// Matches the exact, case-sensitive key. The pointer leads into the static table, so it stays
// valid after the call; nullptr means the kind is unknown.
const CloudUploadKind* findKind(const QString& kind)
{
    for (const CloudUploadKind& entry : cloudUploadKinds())
        if (entry.kind == kind)
            return &entry;
    return nullptr;
}

} // namespace

QString cloudUploadKindLabel(const QString& kind)
{
    const CloudUploadKind* entry = findKind(kind);
    return entry ? QString::fromUtf8(entry->label) : QString();
}

QString uploadTypeCaptionSource(const QJsonObject& fileType)
{
    const QString label = jsonText(fileType, QStringLiteral("label"));
    if (label.isEmpty())
        return cloudUploadKindLabel(jsonText(fileType, QStringLiteral("kind")));
    // Getting the label back unchanged is taken to mean that it has no mapping.
    const QString source = serviceLabelSource(label);
    return source == label ? QString() : source;
}

QString uploadTypeCaption(const QJsonObject& fileType)
{
    const QString label = jsonText(fileType, QStringLiteral("label"));
    if (label.isEmpty())
        return translateUiText(cloudUploadKindLabel(jsonText(fileType, QStringLiteral("kind"))), uiLanguageIsEnglish());
    return localizeServiceLabel(label);
}

QString uploadDialogTitle(const QJsonObject& fileType)
{
    const QString caption = uploadTypeCaption(fileType);
    // A caption in Latin letters (a service label) stands apart from the Chinese verb.
    const bool latin = !caption.isEmpty() && caption.at(0).unicode() < 0x2e80;
    // Only the first character decides: "P" (U+0050) gets the space, "视" (U+89C6) does not.
    return uiText(latin ? "上传 %1" : "上传%1").arg(caption);
}

QList<QJsonObject> usableUploadTypes(const QJsonArray& fileTypes)
{
    QList<QJsonObject> usable;
    for (const QJsonValue& value : fileTypes) {
        QJsonObject type = value.toObject();
        const CloudUploadKind* kind = findKind(jsonText(type, QStringLiteral("kind")));
        if (!kind || !jsonBool(type, QStringLiteral("is_active")))
            continue;
        QJsonArray allowed;
        QStringList taken;
        // For the image kind, ".JPG", "jpg" and "gif" leave just "jpg": the second is a repeat and
        // the third is not in the table. With only one dot dropped, "..jpg" matches nothing.
        for (const QJsonValue& extension : type.value(QStringLiteral("allowed_extensions")).toArray()) {
            QString text = extension.toString().toLower();
            if (text.startsWith(QLatin1Char('.')))
                text.remove(0, 1);
            if (kind->extensions.contains(text) && !taken.contains(text)) {
                taken << text;
                allowed.append(text);
            }
        }
        if (allowed.isEmpty())
            continue;
        // Replaces the list in this copy only; the other fields, such as label and
        // effective_max_bytes, stay for the functions that read them later.
        type.insert(QStringLiteral("allowed_extensions"), allowed);
        usable << type;
    }
    return usable;
}

QList<CloudUploadBoard> usableUploadBoards(const QJsonArray& boards)
{
    QList<CloudUploadBoard> usable;
    for (const QJsonValue& value : boards) {
        const QJsonObject board = value.toObject();
        const QString id = jsonText(board, QStringLiteral("id"));
        if (isUuidString(id) && jsonBool(board, QStringLiteral("is_active")) &&
            jsonBool(jsonObject(board, QStringLiteral("permissions")), QStringLiteral("upload")))
            usable << CloudUploadBoard{id, jsonText(board, QStringLiteral("name"))};
    }
    return usable;
}

QString uploadKindForVersion(const QString& versionKind)
{
    // Versions say "package" where upload types say "controller"; other kinds pass through
    // unchanged, even those outside the table.
    return versionKind == QLatin1String("package") ? QStringLiteral("controller") : versionKind;
}

QStringList takenUploadExtensions(const QJsonObject& fileType, const QString& category)
{
    QStringList taken;
    // The comparison is exact, so a category must be lower case and without a dot: "zip" picks
    // "zip" from "bin" and "zip", ".zip" picks nothing.
    for (const QJsonValue& extension : fileType.value(QStringLiteral("allowed_extensions")).toArray())
        if (category.isEmpty() || extension.toString() == category)
            taken << extension.toString();
    return taken;
}

QString uploadFileFilter(const QString& label, const QStringList& extensions)
{
    QStringList patterns;
    for (const QString& extension : extensions)
        patterns << QStringLiteral("*.") + extension;
    return label + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
}

qint64 uploadSizeLimit(const QJsonObject& fileType)
{
    // With text not allowed, a limit written as text counts as 0, the same as none; a negative one
    // is raised to 0.
    return std::max<qint64>(0, cloudByteCount(fileType.value(QStringLiteral("effective_max_bytes")), false));
}

UploadMetadataPrompt uploadMetadataPrompt(const QString& suffix)
{
    // The suffix is expected without its dot. Kind and prompt do not coincide: "vqx" and "zip" ask
    // for nothing, although "vq" and "bin" of the same kinds do.
    const QString lower = suffix.toLower();
    if (lower == QLatin1String("vq") || lower == QLatin1String("zkt"))
        return UploadMetadataPrompt::Fps;
    if (lower == QLatin1String("bin"))
        return UploadMetadataPrompt::Controller;
    return UploadMetadataPrompt::None;
}

bool controllerFieldsValid(const QStringList& values)
{
    if (values.size() != 3)
        return false;
    for (const QString& value : values)
        if (value.trimmed().isEmpty() || value.size() > 120)
            return false;
    return true;
}

QJsonObject controllerMetadata(const QStringList& values)
{
    // The order of the fields is fixed: model, profile, format version. value() gives an empty
    // string for a missing entry where at() would assert.
    return QJsonObject{{QStringLiteral("controller_model"), values.value(0).trimmed()},
                       {QStringLiteral("profile_id"), values.value(1).trimmed()},
                       {QStringLiteral("format_version"), values.value(2).trimmed()}};
}

} // namespace orvane
