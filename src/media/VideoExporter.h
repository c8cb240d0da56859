// Effect MP4 export: one video frame per effect frame, fed to the MP4 writer.
#pragma once

#include "media/Mp4Encoder.h"
#include "media/VideoExportOptions.h"

#include <QString>

#include <atomic>
#include <functional>

namespace orvane {

class ProjectDocument;

class VideoExporter {
public:
    // Checks the options, then encodes every frame of the effect; the video's speed comes from options.fps
    // alone. Returns false with the reason in `error` (when given). Runs on a worker thread; the document must
    // stay alive and unchanged until it returns.
    static bool exportMp4(const ProjectDocument& document, unsigned long effectIndex, const VideoExportOptions& options,
                          std::atomic<bool>* cancel, const std::function<void(int, int)>& progress, QString* error);
};

} // namespace orvane
