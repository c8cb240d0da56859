// The one MP4 writer: images from a callback through ffmpeg into H.264 (with optional AAC music),
// committed over the target only after a complete encode.
#pragma once

#include "media/VideoExportOptions.h"

#include <QImage>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>

namespace orvane {

// Returns frame `index` (called once per index, in order from 0) at exactly the options' size.
using VideoFrameSource = std::function<QImage(std::uint64_t index)>;
// (frames done, frame count) after every frame.
using VideoProgress = std::function<void(int done, int total)>;

// ffmpeg's quiet start and its first input: raw RGB frames of this size and rate read from standard input.
QStringList rawVideoInputArguments(int width, int height, double fps);

// ffmpeg's arguments for reading raw RGB frames from standard input and writing `partialPath`. With music,
// the audio is scaled, delayed, padded and cut at the video's end; the video is then bounded by "-t" and the
// end of the input rather than "-frames:v", which would close the file while the encoder still holds video
// ahead of the audio and leave the sound track short.
QStringList buildMp4EncoderArguments(const VideoExportOptions& options, std::uint64_t frameCount,
                                     const QString& encoder, const QString& partialPath);

// Encodes `frameCount` frames into options.outputPath. Returns true when the target was written; otherwise
// false with the reason in `error` (when given). An existing target is unchanged after any failure, and no
// partial file or encoder process outlives the call. `cancel` and `progress` may be null/empty.
bool encodeMp4Video(std::uint64_t frameCount, const VideoExportOptions& options, const VideoFrameSource& source,
                    const std::atomic<bool>* cancel, const VideoProgress& progress, QString* error);
// encodeMp4Video with the ffmpeg at `ffmpeg` ("" means none was found).
bool encodeMp4VideoWith(const QString& ffmpeg, std::uint64_t frameCount, const VideoExportOptions& options,
                        const VideoFrameSource& source, const std::atomic<bool>* cancel, const VideoProgress& progress,
                        QString* error);

} // namespace orvane
