// Turns a stream of raw BGRA frames from a pipe into the newest frame of a screen capture.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>

#include <mutex>

namespace orvane {

// Reads whole frames of width × height × 4 bytes from `dataFd` straight into an image of its own and swaps
// it in as the latest frame under the caller's mutex: newest wins, nothing queues. The image that was
// replaced is reused for a later frame once nobody else holds it. Error output of `errorFd` (-1: none) is
// drained meanwhile and its last 2000 bytes kept; a byte on `wakeFd` (-1: none) interrupts the wait.
class ScreenFrameReader {
public:
    enum class Result { Frame, Woken, Ended };

    ScreenFrameReader(int dataFd, int errorFd, int wakeFd, QSize size);

    // Reads the next frame into `latest` (under `mutex`, only while `accept` holds): Frame when one arrived,
    // Woken when `wakeFd` became readable first, Ended when the data stream ended or failed.
    template<typename Accept>
    Result next(std::mutex& mutex, QImage& latest, Accept accept)
    {
        const Result result = fill();
        if (result != Result::Frame)
            return result;
        std::lock_guard lock(mutex);
        if (accept())
            std::swap(latest, frame_);
        return result;
    }

    QByteArray errorTail() const { return errorTail_; }

private:
    // Reads until the frame image holds one whole frame.
    Result fill();
    void drainErrors();

    int dataFd_;
    int errorFd_;
    int wakeFd_;
    QSize size_;
    QImage frame_;
    QByteArray errorTail_;
};

} // namespace orvane
