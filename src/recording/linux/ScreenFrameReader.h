// Turns a stream of raw BGRA frames from a pipe into the numbered frames of a screen capture.
#pragma once

#include "recording/CapturedFrameQueue.h"

#include <QByteArray>
#include <QImage>
#include <QSize>

#include <mutex>
#include <utility>

namespace orvane {

// Reads whole frames of width × height × 4 bytes from `dataFd` straight into an image of its own and appends
// it to the caller's queue under the caller's mutex; every frame of the stream gets the next number, also
// one the queue cannot keep. Error output of `errorFd` (-1: none) is
// drained meanwhile and its last 2000 bytes kept; a byte on `wakeFd` (-1: none) interrupts the wait.
class ScreenFrameReader {
public:
    enum class Result { Frame, Woken, Ended };

    ScreenFrameReader(int dataFd, int errorFd, int wakeFd, QSize size);

    // Reads the next frame into `frames` (under `mutex`, only while `accept` holds): Frame when one arrived,
    // Woken when `wakeFd` became readable first, Ended when the data stream ended or failed.
    template<typename Accept>
    Result next(std::mutex& mutex, CapturedFrameQueue& frames, Accept accept)
    {
        const Result result = fill();
        if (result != Result::Frame)
            return result;
        const qint64 index = m_frames++;
        std::lock_guard lock(mutex);
        if (accept())
            frames.push(std::exchange(m_frame, QImage()), index);
        return result;
    }

    QByteArray errorTail() const { return m_errorTail; }

private:
    // Reads until the frame image holds one whole frame.
    Result fill();
    void drainErrors();

    int m_dataFd;
    int m_errorFd;
    int m_wakeFd;
    QSize m_size;
    QImage m_frame;
    qint64 m_frames = 0; // frames read so far
    QByteArray m_errorTail;
};

} // namespace orvane
