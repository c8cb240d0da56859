// Opening and saving project files of every kind. JSON files are bounded at
// 512 MiB both ways and written through a save file, so a failed save never
// touches the target.
#include "storage/ProjectFileFrontEnd.h"

#include "storage/BoundedFile.h"
#include "storage/JsonProjectTextSize.h"
#include "storage/LegacyProjectFile.h"
#include "storage/ProjectDocumentJson.h"
#include "storage/StorageErrors.h"
#include "storage/VqxRepository.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QSaveFile>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <algorithm>
#include <exception>
#include <limits>
#include <optional>

namespace orvane {
namespace {

constexpr std::uint64_t kMaxJsonColorSamples = 50000000;
constexpr qint64 kWriteChunkBytes = 1048576;

QString suffixOf(const QString& path)
{
    return QFileInfo(path).suffix();
}

bool hasSuffix(const QString& path, QLatin1String suffix)
{
    return suffixOf(path).compare(suffix, Qt::CaseInsensitive) == 0;
}

ProjectSaveResult saveFailure(const QString& text)
{
    ProjectSaveResult result;
    result.ok = false;
    result.error = text;
    return result;
}

// Colour samples a JSON file would carry; nothing when the sum leaves 64 bits.
std::optional<std::uint64_t> colorSampleCount(const ProjectDocument& document)
{
    std::uint64_t total = 0;
    for (const EffectRecord& effect : document.effects) {
        for (const AnimationFrame& frame : effect.frames) {
            const std::uint64_t count = frame.colors.resident ? frame.colors.resident->size() : frame.colors.lampCount;
            if (count > std::numeric_limits<std::uint64_t>::max() - total)
                return std::nullopt;
            total += count;
        }
    }
    return total;
}

// An open parses far more than it keeps (the whole text, then every value of it); the allocator
// holds on to what was freed unless asked to give it back.
void returnFreedMemory()
{
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

ProjectLoadResult fileTooLarge(qint64 size, qint64 limit)
{
    return ProjectLoadResult::failure(
        QStringLiteral("Project file size %1 bytes exceeds the %2-byte safety limit.").arg(size).arg(limit));
}

ProjectLoadResult loadJsonProject(const QString& path, qint64 limit)
{
    // Read in parts, with the limit applied to what really arrives (the file may grow while it is
    // read), and counted on the way: a native project with more points than a project may hold,
    // or nested deeper than the parser follows, is refused before its text is parsed.
    JsonEntryCounter counter = nativeProjectTextCounter({"format"});
    const auto isNative = [&counter] { return counter.rootString(0) && *counter.rootString(0) == "orvane-project"; };
    std::optional<QString> refusal;
    const BoundedFileRead read = readBoundedFile(path, limit, [&](const char* part, qsizetype size) {
        counter.feed(part, std::size_t(size));
        if (counter.tooDeep())
            refusal = jsonTooDeepText();
        else if (isNative())
            refusal = nativeProjectCountRefusal(counter);
        return !refusal;
    });
    switch (read.fault) {
    case BoundedFileFault::None:
        break;
    case BoundedFileFault::Stopped:
        return ProjectLoadResult::failure(*refusal);
    case BoundedFileFault::NotRegular:
        return ProjectLoadResult::failure(notRegularFileText(path));
    case BoundedFileFault::TooLarge:
        return fileTooLarge(read.size, limit);
    case BoundedFileFault::CannotOpen:
        return ProjectLoadResult::failure(QStringLiteral("Cannot open %1: %2").arg(path, read.reason));
    case BoundedFileFault::ReadFailed:
        return ProjectLoadResult::failure(QStringLiteral("Cannot read %1: %2").arg(path, read.reason));
    }
    const QByteArray& bytes = read.bytes;

    QJsonParseError parseError{};
    const QJsonDocument parsed = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError || !parsed.isObject())
        return ProjectLoadResult::failure(
            QStringLiteral("Invalid JSON at offset %1: %2").arg(parseError.offset).arg(parseError.errorString()));
    const QJsonObject root = parsed.object();

    if (root.value(QLatin1String("format")) == QJsonValue(QStringLiteral("orvane-project")))
        return projectDocumentFromJson(root);
    if (root.contains(QLatin1String("Graphs")) || root.contains(QLatin1String("BgPoints")) ||
        root.contains(QLatin1String("Canvas")))
        return loadLegacyProjectFile(root);
    return ProjectLoadResult::failure(
        QStringLiteral("The file is neither a Orvane project nor a supported Rarovo project."));
}

ProjectSaveResult canceledSave()
{
    ProjectSaveResult result;
    result.canceled = true;
    return result;
}

QString tooLargeText(qint64 limit)
{
    return QStringLiteral("Project exceeds the %1-byte file limit.").arg(limit);
}

// A JSON save's settings and its way of asking whether to stop.
struct JsonSave {
    const QString& path;
    const ProgressCallback& progress;
    const FileDataSync& sync;
    qint64 limit;
    const std::function<bool()>& canceled;

    bool stopAsked() const { return canceled && canceled(); }
    void report(ProjectSaveStage stage, qint64 done, qint64 total) const
    {
        if (progress)
            reportSaveStage(progress, stage, done, total);
    }
};

ProjectSaveResult writeJsonText(const JsonSave& save, const QByteArray& text)
{
    const QString& path = save.path;
    try {
        checkFileNameLength(path);
    } catch (const std::exception& error) {
        return saveFailure(QString::fromUtf8(error.what()));
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return saveFailure(QStringLiteral("Cannot create %1: %2").arg(path, file.errorString()));

    const qint64 length = text.size();
    save.report(ProjectSaveStage::Writing, 0, length);
    qint64 written = 0;
    while (written < length) {
        // Until the commit the target is untouched; the save file goes with its cancel.
        if (save.stopAsked()) {
            file.cancelWriting();
            return canceledSave();
        }
        const qint64 chunk = std::min(kWriteChunkBytes, length - written);
        const qint64 count = file.write(text.constData() + written, chunk);
        if (count <= 0) {
            const QString reason = file.errorString();
            file.cancelWriting();
            return saveFailure(QStringLiteral("Cannot write %1: %2").arg(path, reason));
        }
        written += count;
        save.report(ProjectSaveStage::Writing, written, length);
    }

    save.report(ProjectSaveStage::Finalizing, 0, 0);
    if (!file.flush()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return saveFailure(QStringLiteral("Cannot write %1: %2").arg(path, reason));
    }
    // The save file's commit would go on after a failed sync.
    if (const int error = syncFileData(file.handle(), save.sync); error != 0) {
        file.cancelWriting();
        return saveFailure(QStringLiteral("Cannot commit %1 atomically: %2").arg(path, qt_error_string(error)));
    }
    if (!file.commit())
        return saveFailure(QStringLiteral("Cannot commit %1 atomically: %2").arg(path, file.errorString()));
    save.report(ProjectSaveStage::Committed, length, length);
    ProjectSaveResult result;
    result.ok = true;
    return result;
}

ProjectSaveResult saveJsonProject(const JsonSave& save, ProjectDocument& document, const QJsonObject& metadata)
{
    const std::optional<std::uint64_t> samples = colorSampleCount(document);
    if (!samples || *samples > kMaxJsonColorSamples)
        return saveFailure(QStringLiteral("兼容工程导出超过 5,000 万颜色样本限制，请保存为 .vqx 或减少导出的帧。"));
    save.report(ProjectSaveStage::Preparing, 0, 0);

    const std::vector<std::string> errors = document.validate();
    if (!errors.empty())
        return saveFailure(QStringLiteral("Project validation failed:\n%1").arg(summarizeValidationErrors(errors)));

    if (save.stopAsked())
        return canceledSave();

    // Making the text of a design that cannot fit would take minutes and many times the limit in
    // memory, only to be dropped: its least size refuses it first.
    const bool legacy = hasSuffix(save.path, QLatin1String("vq"));
    const std::uint64_t least =
        legacy ? legacyProjectTextBytesAtLeast(document) : nativeProjectTextBytesAtLeast(document);
    if (least > std::uint64_t(save.limit))
        return saveFailure(tooLargeText(save.limit));
    if (save.stopAsked())
        return canceledSave();

    std::optional<QJsonObject> object;
    if (legacy) {
        // The embedded document is compressed first, so that the native object is let go of before
        // the records are built.
        const QString embedded = compressedNativeDocument(projectDocumentToJson(document, true));
        if (save.stopAsked())
            return canceledSave();
        try {
            object = legacyProjectToJson(document, save.path, metadata);
            attachCompressedNativeDocument(*object, embedded);
        } catch (const std::exception& error) {
            return saveFailure(QStringLiteral("Cannot prepare Rarovo VQ: %1").arg(QString::fromUtf8(error.what())));
        }
    } else {
        object = projectDocumentToJson(document, true);
    }
    if (save.stopAsked())
        return canceledSave();

    const QByteArray text = QJsonDocument(*object).toJson(QJsonDocument::Indented);
    if (text.size() > save.limit)
        return saveFailure(tooLargeText(save.limit));
    if (!legacy)
        object.reset();

    ProjectSaveResult result = writeJsonText(save, text);
    if (result.ok && legacy)
        result.metadata = *object;
    return result;
}

} // namespace

void reportSaveStage(const ProgressCallback& progress, ProjectSaveStage stage, std::int64_t done, std::int64_t total)
{
    progress(stage, done, total);
}

ProjectLoadResult ProjectFileFrontEnd::loadProjectFile(const QString& path) const
{
    ProjectLoadResult result;
    if (hasSuffix(path, QLatin1String("vqx"))) {
        result = VqxRepository().load(path);
    } else {
        try {
            result = loadJsonProject(path, maxJsonFileBytes);
        } catch (const std::exception& error) {
            result = ProjectLoadResult::failure(QString::fromUtf8(error.what()));
        }
    }
    returnFreedMemory();
    return result;
}

ProjectSaveResult ProjectFileFrontEnd::saveProjectFile(const QString& path, ProjectDocument document,
                                                       const QJsonObject& metadata,
                                                       const ProgressCallback& progress) const
{
    if (path.trimmed().isEmpty())
        return saveFailure(QStringLiteral("Project path is empty."));
    // Lamp-id exhaustion and unreadable frames surface here as exceptions; a save
    // runs on a worker thread, so they become a failed result like every other fault.
    try {
        document.assignPersistentLampIds();
        if (hasSuffix(path, QLatin1String("vqx"))) {
            VqxRepository repository;
            repository.syncData = syncData;
            return repository.save(path, document, progress);
        }
        return saveJsonProject({path, progress, syncData, maxJsonFileBytes, canceled}, document, metadata);
    } catch (const std::exception& error) {
        return saveFailure(QString::fromUtf8(error.what()));
    }
}

} // namespace orvane
