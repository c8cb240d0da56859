// Animation export: audible clips and their mix, frames fitted into the video size, then the MP4 encoder.
#include "media/AnimationVideoExport.h"

#include "media/AnimationAudio.h"
#include "media/AnimationRenderer.h"
#include "media/EffectVideo.h"
#include "media/Mp4Encoder.h"
#include "model/AnimationLookup.h"
#include "storage/StorageErrors.h"

#include <QDateTime>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QTemporaryDir>

#include <stdexcept>

namespace orvane {

namespace {

constexpr qint64 MaxLogoPixels = 16000000;
constexpr qint64 MaxLogoBytes = 16777216;

// An empty path gives a null image, which drawVideoLogo later takes as "no logo". A named file
// that cannot be used is an error instead.
QImage loadLogo(const QString& path)
{
    if (path.isEmpty())
        return {};
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    // An unreadable file reports a negative size and is refused here along with large ones. The
    // limits are inclusive, so 4000 x 4000 pixels still pass; the product is formed in 64 bits.
    if (size.width() < 0 || size.height() < 0 || qint64(size.width()) * size.height() > MaxLogoPixels ||
        QFileInfo(path).size() > MaxLogoBytes)
        throw std::runtime_error("Logo image is invalid or too large.");
    const QImage logo = reader.read();
    if (logo.isNull())
        throw std::runtime_error("Cannot decode Logo image.");
    return logo;
}

// The sound of every audible layer; for the sound a soloed layer of any kind mutes the others.
std::vector<VideoAudioClip> audibleClips(const AnimationAuthoring& authoring, const AnimationComposition& composition)
{
    // Unlike the solo rule for drawing, audio layers count here: soloing a single audio layer
    // silences the others but hides no picture.
    bool solo = false;
    for (const AnimationLayer& layer : composition.layers)
        solo = solo || layer.solo;
    std::vector<VideoAudioClip> clips;
    for (const AnimationLayer& layer : composition.layers) {
        const AnimationAsset* asset = findAsset(authoring, layer.assetId);
        // The volume test is written as a negation so that NaN is skipped too. A layer starting at
        // or after the composition's end is left out, which keeps the clip length computed below
        // above zero for a layer with a positive duration.
        if (!asset || !asset->hasAudio || !layer.visible || !layer.audioEnabled || !(layer.audioVolume > 0) ||
            (solo && !layer.solo) || layer.startUs >= composition.durationUs)
            continue;
        const QString path = QString::fromStdString(asset->path);
        const QFileInfo file(path);
        const bool same =
            asset->sourceBytes < 1 ||
            (file.size() == asset->sourceBytes && file.lastModified().toMSecsSinceEpoch() == asset->sourceModifiedMs);
        if (!file.isFile() || !file.isReadable() || !same)
            throwRuntimeError(QStringLiteral("Audio media is missing or was replaced: ") +
                              QString::fromStdString(asset->name));
        // Times change from microseconds to seconds, and the clip is cut at the composition's end:
        // in a 10 s composition, a layer starting at 8 s with a duration of 5 s contributes 2 s.
        clips.push_back(VideoAudioClip{
            file.absoluteFilePath(), double(layer.sourceOffsetUs) / 1000000.0, double(layer.startUs) / 1000000.0,
            double(std::min(composition.durationUs - layer.startUs, layer.durationUs)) / 1000000.0, layer.audioVolume});
    }
    return clips;
}

} // namespace

bool exportAnimationVideo(ProjectDocument document, const std::string& compositionId, VideoExportOptions options,
                          std::atomic<bool>& cancel, const std::function<void(int, int)>& progress, QString* error)
{
    try {
        if (cancel.load())
            throw std::runtime_error("Canceled.");
        // This shared pointer keeps the animation data alive for the whole export; the composition
        // pointer found below points into it.
        const std::shared_ptr<const AnimationAuthoring> authoring = document.animationAuthoring;
        const AnimationComposition* composition = nullptr;
        for (const AnimationComposition& candidate : authoring->compositions) {
            if (candidate.id == compositionId)
                composition = &candidate;
        }
        if (!composition)
            throw std::runtime_error("Animation no longer exists.");
        if (const std::optional<std::string> invalid = authoring->validate())
            throw std::runtime_error(*invalid);
        if (options.audioSampleRate != 44100 && options.audioSampleRate != 48000)
            throw std::runtime_error("Audio sample rate must be 44100 or 48000 Hz.");
        const std::int64_t fps = composition->fps;
        options.fps = double(fps);
        // The encoder's music input is needed for the mixed layer sound, so a music file chosen by
        // the user is dropped. It stays empty when no layer is audible.
        options.musicFile.clear();
        const QImage logo = loadLogo(options.logoFile);
        const std::vector<VideoAudioClip> clips = audibleClips(*authoring, *composition);

        // A preview side of 0 makes the renderer draw at the full canvas size; fitting into the
        // video size happens afterwards, per frame.
        AnimationRenderer renderer(document, compositionId, 0);
        // Rounds up, so a partial last frame is still written: 1010000 at 30 fps is 30.3 frames
        // and gives 31. The last index, 30, falls at 1000000, still before the end, so
        // renderFrame's time check holds for each index.
        const std::int64_t frames = (composition->durationUs * fps + 999999) / 1000000;
        // Declared outside the block below because its destructor deletes the directory, and the
        // encoder reads the mixed file until the function returns.
        QTemporaryDir mixing;
        if (!clips.empty()) {
            if (!mixing.isValid())
                throw std::runtime_error("Cannot create audio mixing directory.");
            const QString mixed = mixing.filePath(QStringLiteral("mixed.wav"));
            // The mix lasts as long as the rounded-up frames, not the composition: 31 frames at 30
            // fps need about 1.033 s of sound.
            mixAnimationAudio(clips, double(frames) / double(fps), mixed, cancel, options.audioSampleRate);
            options.musicFile = mixed;
            // Start times and volumes are already in the mix, so delay and volume are set to
            // neutral values; others would apply a second time.
            options.musicDelay = 0;
            options.musicVolume = 1.0;
            options.loopMusic = false;
        }

        GenerationControl control;
        const QSize videoSize(options.width, options.height);
        const auto source = [&](std::uint64_t index) {
            // The renderer looks at its own control's flag, so the caller's flag is copied over
            // before each frame. A cancel arriving while a frame is being drawn takes effect at
            // the next copy or through the encoder's own pointer to the flag.
            control.canceled.store(cancel.load());
            // Multiplying before dividing keeps the times from drifting: at 30 fps, index 1 gives
            // 33333 and index 3 gives exactly 100000.
            QImage picture = renderer.renderFrame(std::int64_t(index) * 1000000 / fps, control);
            if (picture.size() != videoSize) {
                QImage frame(videoSize, QImage::Format_RGB888);
                if (frame.isNull())
                    throw std::runtime_error("Not enough memory for export.");
                frame.fill(Qt::black);
                // A 1000 x 1000 canvas in a 1920 x 1080 video is scaled to 1080 x 1080 and placed
                // at x = 420, leaving black bands left and right. A canvas that already has the
                // video size skips this and keeps its own pixel format.
                const QSize fitted = picture.size().scaled(videoSize, Qt::KeepAspectRatio);
                QPainter painter(&frame);
                painter.setRenderHint(QPainter::SmoothPixmapTransform);
                painter.drawImage(
                    QRect(QPoint((videoSize.width() - fitted.width()) / 2, (videoSize.height() - fitted.height()) / 2),
                          fitted),
                    picture);
                painter.end();
                picture = std::move(frame);
            }
            // The logo goes on after the fitting, so its size and corner refer to the video frame
            // and it may lie over the bands.
            drawVideoLogo(picture, logo, options);
            return picture;
        };
        return encodeMp4Video(std::uint64_t(frames), options, source, &cancel, progress, error);
    } catch (const std::exception& failure) {
        if (error)
            *error = QString::fromUtf8(failure.what());
        return false;
    }
}

} // namespace orvane
