// Palette video generation through the shared MP4 encoder, registered by the media inspection.
#include "media/PaletteVideoGeneration.h"

#include "effects/PaletteVideoSidecar.h"
#include "media/Mp4Encoder.h"

#include <QDir>
#include <QFile>
#include <QUuid>

#include <stdexcept>

namespace orvane {

namespace {

// Renders a palette recipe into an MP4 and has the finished file inspected to obtain the asset
// that is returned. The steps depend on each other: encode, write the parameter file beside the
// video, then inspect. Each unsuccessful exit removes both files, and a cancel leaves the error
// empty. Deleting existing assets goes through the same removal, so a video and its parameter file
// disappear together.
void removeVideoFiles(const QString& videoPath)
{
    QFile::remove(videoPath);
    QFile::remove(paletteVideoSidecarPath(videoPath));
}

} // namespace

AnimationMediaResult generatePaletteVideo(const PaletteVideoRecipe& recipe, const QString& folder,
                                          GenerationControl& control)
{
    AnimationMediaResult result;
    QString videoPath;
    try {
        validatePaletteVideoRecipe(recipe);
        if (folder.isEmpty() || !QDir().mkpath(folder))
            throw std::runtime_error("Cannot create palette media storage.");
        // A fresh UUID keeps videos with the same recipe name apart. From here on a non-empty
        // videoPath also tells the catch block that there may be files to remove.
        videoPath =
            QDir(folder).absoluteFilePath(QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".mp4"));
        VideoExportOptions options;
        options.outputPath = videoPath;
        options.width = recipe.width;
        options.height = recipe.height;
        options.fps = recipe.fps;
        control.total.store(recipe.frameCount);

        QString encoderError;
        // Frames are rendered one at a time as the encoder asks for their index.
        const bool encoded = encodeMp4Video(
            std::uint64_t(recipe.frameCount), options,
            [&recipe](std::uint64_t index) { return renderPaletteVideoFrame(recipe, index, QSize()); },
            &control.canceled,
            [&control](int done, int total) {
                control.completed.store(done);
                control.total.store(total);
            },
            &encoderError);
        if (!encoded) {
            removeVideoFiles(videoPath);
            if (!control.canceled.load())
                result.error = encoderError;
            return result;
        }
        // A cancel can arrive after the last frame, when encoding has already succeeded; the
        // finished file is dropped all the same.
        if (control.canceled.load()) {
            removeVideoFiles(videoPath);
            return {};
        }
        if (recipe.keepParameters)
            savePaletteVideoRecipe(recipe, videoPath);

        AnimationMediaResult inspected = inspectAnimationMedia({videoPath}, {}, control);
        // One path went in, so anything but exactly one asset counts as a failure, even when the
        // inspection reports no error.
        if (control.canceled.load() || !inspected.error.isEmpty() || inspected.assets.size() != 1) {
            removeVideoFiles(videoPath);
            if (!control.canceled.load())
                result.error = inspected.error.isEmpty() ? QStringLiteral("Cannot register generated palette video.")
                                                         : inspected.error;
            return result;
        }
        // The file is named by UUID, so the readable name has to come from the recipe.
        inspected.assets[0].name = recipe.name.toStdString();
        result.assets = std::move(inspected.assets);
    } catch (const std::exception& error) {
        // The path is still empty when validation or creating the folder failed, and then there is
        // nothing to remove.
        if (!videoPath.isEmpty())
            removeVideoFiles(videoPath);
        result.assets.clear();
        if (!control.canceled.load())
            result.error = QString::fromUtf8(error.what());
    }
    return result;
}

void deletePaletteVideoFiles(const std::vector<AnimationAsset>& assets)
{
    for (const AnimationAsset& asset : assets)
        removeVideoFiles(QString::fromStdString(asset.path));
}

} // namespace orvane
