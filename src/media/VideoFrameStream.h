// A video opened for time-addressed frame reads through one long-running ffmpeg decoder.
#pragma once

#include "jobs/GenerationControl.h"
#include "media/VideoProbe.h"

#include <QDateTime>
#include <QImage>
#include <QProcess>
#include <QSize>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <deque>
#include <memory>
#include <utility>
#include <vector>

namespace orvane {

// Serves frames of one local video by time. The decoder keeps running forward while requests move
// forward, is restarted (with a seek when the frames carry timestamps) on backward requests and far
// jumps, and refuses to go on once the file changed underneath it. Used by one thread at a time.
class VideoFrameStream {
public:
    VideoFrameStream(const VideoFrameStream&) = delete;
    VideoFrameStream& operator=(const VideoFrameStream&) = delete;
    ~VideoFrameStream();

    // The frame shown at `timeUs` (microseconds from the first frame), RGBA8888 without premultiplication,
    // turned for display. Throws std::runtime_error with the user's message.
    QImage frameAt(std::int64_t timeUs, GenerationControl& control);

    // End of the last frame in microseconds.
    std::int64_t durationUs() const { return m_durationUs; }
    // Size of the frames served (after the display rotation).
    QSize frameSize() const;
    bool hasTimestamps() const { return m_hasTimestamps; }
    // The decoder arguments that make frame `index` the first one delivered.
    QStringList decoderArguments(std::int64_t index) const;

    // Read-only counters for tests and benchmarks: decoder starts (the first one included) and frames
    // read from the decoder.
    std::int64_t decoderStarts() const { return m_decoderStarts; }
    std::int64_t framesDecoded() const { return m_framesDecoded; }

    // Kills a running decoder and waits for it at most 3 seconds.
    void stopDecoder();

private:
    friend std::unique_ptr<VideoFrameStream> openVideoFrameStream(const QString& path, GenerationControl& control,
                                                                  int maxDimension);
    VideoFrameStream() = default;

    void restartDecoder(std::int64_t index);
    void readFrame(GenerationControl& control);
    bool collectErrors();
    [[noreturn]] void failReading(const QString& message);

    QString m_sourcePath;
    QString m_ffmpegPath;
    VideoInfo m_info;
    QSize m_outputSize;
    bool m_reducedOutput = false;
    std::deque<std::pair<std::int64_t, QImage>> m_recentFrames;
    std::vector<std::int64_t> m_frameStartsUs;
    std::int64_t m_durationUs = 0;
    std::int64_t m_nextFrameIndex = 0;
    std::int64_t m_lastFrameIndex = -1;
    std::unique_ptr<QProcess> m_decoder;
    int m_outputFd = -1; // reading ends of the decoder's standard output and error pipes
    int m_errorFd = -1;
    QByteArray m_errorTail;
    QImage m_currentImage;
    QImage m_spareFrame; // a decoded frame's buffer, reused when no one else holds it
    std::int64_t m_fileSize = 0;
    bool m_hasTimestamps = false;
    double m_firstTimestamp = 0;
    QDateTime m_modified;
    bool m_fileChanged = false;   // permanent: the stream never serves that file again
    bool m_decoderBroken = false; // a read failed: the next request restarts the decoder
    std::int64_t m_decoderStarts = 0;
    std::int64_t m_framesDecoded = 0;
};

// Opens `path` for frame reads: probes it, lists its frames (at most 100,000) and starts the decoder at
// the first frame. A `maxDimension` above 0 decodes frames fitted into a square of that side and keeps
// the last 12 frames served; 0 or less decodes full size without a cache. Throws std::runtime_error.
std::unique_ptr<VideoFrameStream> openVideoFrameStream(const QString& path, GenerationControl& control,
                                                       int maxDimension);

} // namespace orvane
