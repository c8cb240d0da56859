// Media inspection for the animation library, and collecting its files into one folder.
#include "media/AnimationMediaLibrary.h"

#include "effects/PaletteVideoSidecar.h"
#include "media/AnimationAudio.h"
#include "media/FfmpegFrameDecoder.h"
#include "media/VideoFrameStream.h"
#include "storage/StorageErrors.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QSaveFile>
#include <QUuid>

#include <stdexcept>

namespace orvane {

namespace {

// Probes media files into asset records and copies the files of such records into one folder.
// Probing tries a still image first and then the audio and video streams, reusing the records of
// files already known. Collecting writes each copy through a temporary file and returns records
// whose path, size and time describe the copy. Both tasks check the shared control for
// cancellation as they go, and a cancel they notice gives an empty result.
constexpr int MaxImageSide = 8192;
constexpr qint64 MaxImagePixels = 16777216;
constexpr qint64 CopyChunkBytes = 1048576;

AnimationAsset inspectFile(const QString& canonicalPath, GenerationControl& control)
{
    const QFileInfo file(canonicalPath);
    AnimationAsset asset;
    asset.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    asset.name = file.fileName().toStdString();
    asset.path = canonicalPath.toStdString();
    asset.kind = AnimationLayerKind::Image;
    // The 1 by 1 size stays for pure audio; the image and video branches replace it.
    asset.width = 1;
    asset.height = 1;
    // Size and time are recorded so that a later change of the file can be noticed; the audio
    // preview refuses a file that no longer matches them.
    asset.sourceBytes = file.size();
    asset.sourceModifiedMs = file.lastModified().toMSecsSinceEpoch();

    QImageReader reader(canonicalPath);
    reader.setAutoTransform(true);
    if (reader.canRead()) {
        const QSize size = reader.size();
        // Checked on the size the reader reports before decoding, so an oversized picture is
        // refused without its pixels being loaded. Both limits apply: 8192 by 2048 is exactly
        // 16777216 pixels and passes, 8192 by 8192 does not.
        if (size.width() < 1 || size.height() < 1 || size.width() > MaxImageSide || size.height() > MaxImageSide ||
            qint64(size.width()) * size.height() > MaxImagePixels)
            throw std::runtime_error("Image exceeds supported dimensions.");
        const QImage image = reader.read();
        if (image.isNull())
            throwRuntimeError(reader.errorString());
        // Taken from the decoded image because auto-transform may have turned it, which swaps the
        // width and height the reader reported.
        asset.width = image.width();
        asset.height = image.height();
        return asset;
    }

    // This probe runs for video files too, since it supplies their sound and waveform and tells
    // whether there is a picture stream.
    const AnimationAudioInfo audio = inspectAnimationAudio(canonicalPath, control);
    asset.hasAudio = audio.hasAudio;
    asset.waveform = audio.waveform;
    if (audio.hasVideo) {
        const MediaSourceInfo video = FfmpegFrameDecoder().inspect(canonicalPath, control);
        if (!video.error.isEmpty())
            throwRuntimeError(video.error);
        asset.kind = AnimationLayerKind::Video;
        asset.width = video.width;
        asset.height = video.height;
        // The length of a video comes from its frame stream, not from the audio probe, whose
        // duration is used only for files without video.
        asset.durationUs = openVideoFrameStream(canonicalPath, control, 0)->durationUs();
    } else if (audio.hasAudio) {
        asset.kind = AnimationLayerKind::Audio;
        asset.durationUs = audio.durationUs;
    } else {
        throw std::runtime_error("Media has no playable video or audio stream.");
    }
    return asset;
}

} // namespace

AnimationMediaResult inspectAnimationMedia(const QStringList& paths, const std::vector<AnimationAsset>& existing,
                                           GenerationControl& control)
{
    AnimationMediaResult result;
    try {
        QStringList taken; // canonical paths appended by this call
        for (const QString& path : paths) {
            if (control.canceled.load())
                return {};
            const QFileInfo file(path);
            if (!file.isFile() || !file.isReadable())
                throwRuntimeError(QStringLiteral("Cannot read media: ") + path);
            // Links and relative paths to one file resolve to the same canonical path, so the
            // comparisons below treat them as one file.
            const QString canonical = file.canonicalFilePath();
            if (taken.contains(canonical))
                continue;
            const AnimationAsset* known = nullptr;
            for (const AnimationAsset& asset : existing) {
                const QString existingPath = QFileInfo(QString::fromStdString(asset.path)).canonicalFilePath();
                // A record whose file no longer exists has an empty canonical path and must not
                // match.
                if (!existingPath.isEmpty() && existingPath == canonical) {
                    known = &asset;
                    break;
                }
            }
            // A known file keeps its record and id, so whatever refers to that id still fits.
            result.assets.push_back(known ? *known : inspectFile(canonical, control));
            taken << canonical;
        }
    } catch (const std::exception& error) {
        result.assets.clear();
        // A cancelled probe may end in an exception; that is reported as a cancel, with no error
        // text.
        if (!control.canceled.load())
            result.error = QString::fromUtf8(error.what());
    }
    return result;
}

AnimationMediaResult collectAnimationMedia(const std::vector<AnimationAsset>& assets, const QString& destination,
                                           GenerationControl& control)
{
    if (destination.isEmpty() || !QDir().mkpath(destination))
        throw std::runtime_error("Cannot create media directory.");
    control.total.store(std::int32_t(assets.size()));
    AnimationMediaResult result;
    for (const AnimationAsset& asset : assets) {
        // Copies finished before a cancel stay on disk, although the returned result is empty.
        if (control.canceled.load())
            return {};
        const QString source = QString::fromStdString(asset.path);
        // "<id>-<file name>"; a file collected before already carries its id and keeps its name, so
        // collecting into the same folder again finds it in place instead of copying it once more.
        const QString prefix = QString::fromStdString(asset.id) + QLatin1Char('-');
        const QString sourceName = QFileInfo(source).fileName();
        const QString targetName = sourceName.startsWith(prefix) ? sourceName : prefix + sourceName;
        // Made absolute so that it can be compared with the source path as text; equal paths mean
        // the file is already in place and only its record is refreshed.
        const QString target = QFileInfo(QDir(destination).filePath(targetName)).absoluteFilePath();
        if (QFileInfo(source).absoluteFilePath() != target) {
            // An existing file of that name is never overwritten, since it may belong to another
            // record.
            if (QFileInfo::exists(target))
                throwRuntimeError(QStringLiteral("Media destination already exists: ") + target);
            QFile input(source);
            QSaveFile output(target);
            // Without the fallback, opening fails when no temporary file can be made, instead of
            // writing into the target directly. The target name therefore appears only at commit,
            // and leaving early discards the partial data.
            output.setDirectWriteFallback(false);
            if (!input.open(QIODevice::ReadOnly) || !output.open(QIODevice::WriteOnly))
                throw std::runtime_error("Cannot open media for copying.");
            while (!input.atEnd()) {
                if (control.canceled.load()) {
                    output.cancelWriting();
                    return {};
                }
                const QByteArray chunk = input.read(CopyChunkBytes);
                // An empty chunk before the end of the input means a read error; without this test
                // the loop could run forever.
                if (chunk.isEmpty() || output.write(chunk) != chunk.size())
                    throw std::runtime_error("Media copy failed.");
            }
            if (!output.commit())
                throw std::runtime_error("Cannot finish media copy.");
            // Done after the commit, when the target exists under its final name.
            copyPaletteVideoSidecar(source, target);
        }
        const QFileInfo copied(target);
        AnimationAsset record = asset;
        record.path = target.toStdString();
        // The copy has a modification time of its own, so keeping the old one would make the audio
        // preview treat the file as replaced.
        record.sourceBytes = copied.size();
        record.sourceModifiedMs = copied.lastModified().toMSecsSinceEpoch();
        result.assets.push_back(std::move(record));
        // Files already in place count too, so progress still reaches the total.
        control.completed.fetch_add(1);
    }
    return result;
}

} // namespace orvane
