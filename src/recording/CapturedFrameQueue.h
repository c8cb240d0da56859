// The frames of a screen capture that the recording has not taken yet, in capture order and numbered.
#pragma once

#include <QImage>

#include <deque>
#include <vector>

namespace orvane {

// One captured image and its number in the capture: the capture delivers one frame per period of its frame
// rate from its start, so the number is also the frame's time stamp.
struct CapturedFrame {
    QImage image;
    qint64 index = 0;
};

// A bounded queue: a reader pushes every frame it captured, the recording takes them all at once. When the
// recording falls behind, the oldest frames go; the numbers of the frames that stay show the gap. Not
// thread-safe: the capture guards it with its own lock.
class CapturedFrameQueue {
public:
    // Keeps at most as many frames as fit into 64 MiB (at least two, at most eight) of `frameBytes` each.
    static std::size_t capacityFor(qint64 frameBytes);

    // Appends a frame numbered one past the previous one (0 first).
    void push(QImage image);
    // Appends a frame with its own number, which is above every earlier number.
    void push(QImage image, qint64 index);
    // Every frame not taken yet, oldest first; the queue is empty afterwards.
    std::vector<CapturedFrame> take();
    void clear();
    bool empty() const { return m_frames.empty(); }

private:
    std::deque<CapturedFrame> m_frames;
    qint64 m_next = 0;
};

} // namespace orvane
