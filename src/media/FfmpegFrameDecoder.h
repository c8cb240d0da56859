// Videos into lamp frames: probing for the sampling dialog, caching network videos and decoding frames.
#pragma once

#include "jobs/GeneratedFrames.h"
#include "jobs/GenerationControl.h"

#include <QString>

#include <cstdint>

namespace orvane {

class ProjectDocument;

// What the sampling dialog learns of a video before it decodes it.
struct MediaSourceInfo {
    int width = -1;  // display width (the coded size turned by the rotation); -1 when the probe failed
    int height = -1; // display height
    double frameRate = 0;
    int frameCount = 0;
    bool frameCountEstimated = false;
    QString error; // empty on success
};

// One decode job: a range of source frames (or one preview frame) of a local video file.
struct MediaDecodeOptions {
    QString videoPath;
    QString ffmpegPath;  // empty: the bundled ffmpeg
    QString ffprobePath; // empty: the bundled ffprobe
    bool preview = false;
    int firstFrame = 0;                // first source frame of the range, or the preview frame
    int lastFrame = -1;                // last source frame, inclusive; -1 up to the end of the video
    std::uint64_t frameLimit = 100000; // the most frames the caller accepts
};

// Holds no state; every operation blocks the calling worker thread and honours control.canceled.
class FfmpegFrameDecoder {
public:
    // Size, rate and count of a video's first stream for display. Never throws: failures fill `error`.
    MediaSourceInfo inspect(const QString& videoPath, GenerationControl& control) const;

    // Caches an http/https download (`seconds` 0) or records `seconds` (1..600) of an http/https/rtsp
    // live stream into the local file `target`. Returns "" on success, else the user's message; on failure
    // the target is left as it was. Never throws.
    QString cacheNetworkVideo(const QString& address, const QString& target, int seconds,
                              GenerationControl& control) const;

    // Samples every source frame of the range at the project's lamps (one frame per source frame, with
    // its own duration, colours in a new frame store), or one 40 ms preview frame held in memory. Refuses
    // rather than shortens: nothing partial is returned. Never throws a std::exception: failures empty the
    // frames and fill `error` (or `canceled`).
    GeneratedFrames decode(const MediaDecodeOptions& options, const ProjectDocument& document,
                           GenerationControl& control) const;
};

} // namespace orvane
