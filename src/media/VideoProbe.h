// What ffprobe tells about a video: stream size, rotation, rate and count, and the list of its frames.
#pragma once

#include "jobs/GenerationControl.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace orvane {

// The first video stream of a file.
struct VideoInfo {
    int width = -1;                   // coded width (before rotation); 0 when the stream does not give it
    int height = -1;                  // coded height
    int rotation = 0;                 // clockwise display rotation in degrees, a multiple of 90 in (-360, 360)
    double frameRate = 0;             // nominal frames per second; 0 when unusable
    int frameCount = 0;               // 0 when unknown
    bool frameCountEstimated = false; // frameCount comes from duration times rate
};

// One frame as listed by the probe.
struct FrameTiming {
    double timestamp = 0; // presentation time in seconds
    bool hasTimestamp = false;
    double duration = 0; // seconds
    bool hasDuration = false;
};

// Probes the first video stream. Refuses mirrored, scaled or non-right-angle displays and metadata
// above 128 KiB; throws std::runtime_error with the user's message (also those of runMediaTool).
VideoInfo readInfo(const QString& ffprobe, const QString& videoPath, GenerationControl& control);

// "num/den" as frames per second; 0 for anything that is not a positive, finite quotient.
double parseFrameRate(const QString& text);

// Lists every frame of the first video stream, parsed while the tool runs; control.scanned follows the
// count. Refuses a frame of another size than `info`, more than `maximumFrames` frames and no frame at all.
std::vector<FrameTiming> readFrameTimings(const QString& ffprobe, const QString& videoPath, const VideoInfo& info,
                                          std::uint64_t maximumFrames, GenerationControl& control);

// Lists the frames of the first video stream from its packets, reading the container without decoding:
// the presentation times of the packets a decoder shows, in presentation order, without durations.
// Returns nothing where packets cannot time the frames exactly (a packet without a time, a repeated time,
// a stream that does not start on a key frame or starts with pictures presented before it); the caller
// then lists decoded frames. Refuses more than `maximumFrames` frames and no frame at all.
std::optional<std::vector<FrameTiming>> readPacketTimings(const QString& ffprobe, const QString& videoPath,
                                                          std::uint64_t maximumFrames, GenerationControl& control);

// The frames of the first video stream: `packets` (what readPacketTimings returned) or, where it has
// none, readFrameTimings with control.scanned counted again. The packets cannot tell a change of frame size.
std::vector<FrameTiming> packetOrDecodedTimings(std::optional<std::vector<FrameTiming>> packets, const QString& ffprobe,
                                                const QString& videoPath, const VideoInfo& info,
                                                std::uint64_t maximumFrames, GenerationControl& control);

// One duration per frame in whole milliseconds (1 to 60,000). Each is the difference of rounded end times,
// so rounding never accumulates. Without timestamps on every frame, durations or the nominal rate time the
// frames. Throws std::runtime_error for duplicate or backward timestamps and untimeable frames.
std::vector<std::int32_t> computeFrameDurations(const std::vector<FrameTiming>& timings, const VideoInfo& info);

} // namespace orvane
