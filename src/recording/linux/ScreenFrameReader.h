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
            std::swap(latest, m_frame);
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
    QByteArray m_errorTail;
};

} // namespace orvane
