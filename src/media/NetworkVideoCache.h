// Caching a network video into a local file: an http/https download or a recording of a live stream.
#pragma once

#include "jobs/GenerationControl.h"

#include <QString>

namespace orvane {

// FfmpegFrameDecoder::cacheNetworkVideo with the ffmpeg executable named by the caller (an empty path
// means the tool is missing). Returns "" on success, else the user's message; never throws.
QString cacheNetworkVideoWith(const QString& ffmpeg, const QString& address, const QString& target, int seconds,
                              GenerationControl& control);

} // namespace orvane
