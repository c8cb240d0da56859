// Draws the next video frame on a worker while the current one is being encoded.
#pragma once

#include "media/Mp4Encoder.h"

#include <QImage>
#include <QThreadPool>

#include <cstdint>
#include <future>

namespace orvane {

// Wraps a frame source that the MP4 writer asks for frames 0, 1, 2, ... in order: handing out frame i starts
// drawing frame i + 1 on a private thread, so drawing overlaps the encoder taking frame i. At most one frame
// is drawn ahead. The drawing function is never called twice at once, but it must be safe to call from
// another thread than the caller's. An exception from drawing a frame reaches the caller when that frame is
// asked for, exactly as without the look-ahead.
class FramesAhead {
public:
    FramesAhead(std::uint64_t frameCount, VideoFrameSource draw);
    // Waits for a frame still being drawn, so nothing the drawing uses may go away before this object.
    ~FramesAhead();

    FramesAhead(const FramesAhead&) = delete;
    FramesAhead& operator=(const FramesAhead&) = delete;

    // Frame `index`: the one drawn ahead when it is the expected one, else drawn now.
    QImage take(std::uint64_t index);
    // A source for encodeMp4Video that takes its frames from this object, which must outlive it.
    VideoFrameSource source();

private:
    void settle();

    const std::uint64_t m_frameCount;
    const VideoFrameSource m_draw;
    QThreadPool m_pool;
    std::future<QImage> m_ahead;
    std::uint64_t m_aheadIndex = 0;
};

} // namespace orvane
