// Effect frames drawn as video pictures: every lamp a disc in its colour on black, fitted into the frame,
// optionally over the visible reference images and with a logo in a corner.
#pragma once

#include "media/VideoExportOptions.h"
#include "model/EffectRecord.h"

#include <QImage>
#include <QRectF>
#include <QSize>
#include <QString>

#include <cstdint>
#include <limits>
#include <vector>

namespace orvane {

class ProjectDocument;

struct VideoLampDisc {
    double x = 0;
    double y = 0;
    double radius = 0;
    std::uint64_t colorIndex = 0;
};

struct VideoBaseImage {
    QImage image;
    double x = 0; // design position of the unrotated top-left corner
    double y = 0;
    double scale = 1;    // design units per image pixel
    double rotation = 0; // degrees, clockwise about the image centre
    double opacity = 1;
};

// Everything an effect video needs but the frames' colours; built once per export or preview.
struct EffectVideoScene {
    const std::vector<AnimationFrame>* frames = nullptr; // inside the document, which must outlive the scene
    VideoExportOptions options;
    std::vector<VideoLampDisc> lamps;
    std::vector<VideoBaseImage> baseImages;
    QImage logo;
    double minX = std::numeric_limits<double>::infinity();
    double minY = std::numeric_limits<double>::infinity();
    double maxX = -std::numeric_limits<double>::infinity();
    double maxY = -std::numeric_limits<double>::infinity();
};

// Throws std::runtime_error with the user's message for an empty effect, frames that do not fit the
// lamps, bad lamps, unusable reference images or logo, and empty bounds.
EffectVideoScene buildEffectVideoScene(const ProjectDocument& document, std::uint64_t effectIndex,
                                       const VideoExportOptions& options);

// Frame `frameIndex` as an RGB888 picture of the options' size. Throws std::runtime_error.
QImage renderEffectVideoFrame(const EffectVideoScene& scene, std::uint64_t frameIndex);

// One frame for the export dialog (720p or 1080p only); a null image and the reason in `error` on failure.
QImage renderEffectVideoPreview(const ProjectDocument& document, std::uint64_t effectIndex, std::uint64_t frameIndex,
                                const VideoExportOptions& options, QString* error);

// Where a logo of `logoSize` goes in a frame of `frameSize`, `margin` pixels from the edges: at most the
// options' width percentage wide and never taller than the frame less two margins.
QRectF videoLogoRect(QSize frameSize, QSize logoSize, const VideoExportOptions& options, double margin);

// Paints the logo onto an animation frame, 2 % of the shorter side from the edges; nothing when the logo is
// null or fully transparent.
void drawVideoLogo(QImage& frame, const QImage& logo, const VideoExportOptions& options);

// "" when an effect export with these options can start, else the message to show.
QString checkVideoExportOptions(const ProjectDocument& document, std::uint64_t effectIndex,
                                const VideoExportOptions& options);

} // namespace orvane
