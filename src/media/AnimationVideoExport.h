// Writing one animation composition as an MP4 video with its mixed sound.
#pragma once

#include "media/VideoExportOptions.h"
#include "model/ProjectDocument.h"

#include <QString>

#include <atomic>
#include <functional>
#include <string>

namespace orvane {

// Mixes the sound of the composition's audible layers into a temporary WAVE file, renders every frame at
// the full canvas size, fits it into the video size with black bands, lays the logo over it and encodes the
// frames with the sound. The frame rate is the composition's and a music file of the options is ignored.
// Returns true when the MP4 was written; otherwise false with the reason in `error` (when given). Never
// throws.
bool exportAnimationVideo(ProjectDocument document, const std::string& compositionId, VideoExportOptions options,
                          std::atomic<bool>& cancel, const std::function<void(int, int)>& progress, QString* error);

} // namespace orvane
