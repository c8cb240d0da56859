// Turns a stream of raw BGRA frames from a pipe into the numbered frames of a screen capture.
#include "recording/linux/ScreenFrameReader.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace orvane {

namespace {

constexpr qsizetype ErrorTailLimit = 2000;

} // namespace

ScreenFrameReader::ScreenFrameReader(int dataFd, int errorFd, int wakeFd, QSize size)
    : m_dataFd(dataFd)
    , m_errorFd(errorFd)
    , m_wakeFd(wakeFd)
    , m_size(size)
{}

ScreenFrameReader::Result ScreenFrameReader::fill()
{
    // A frame handed over is the queue's; a frame left over from an interrupted read is filled again.
    if (m_frame.isNull() || !m_frame.isDetached() || m_frame.size() != m_size)
        m_frame = QImage(m_size, QImage::Format_ARGB32);
    if (m_frame.isNull())
        return Result::Ended;
    auto* bits = reinterpret_cast<char*>(m_frame.bits());
    const qsizetype total = m_frame.sizeInBytes(); // rows of width × 4 bytes have no padding
    qsizetype filled = 0;
    while (filled < total) {
        pollfd fds[3] = {{m_dataFd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}, {m_errorFd, POLLIN, 0}};
        if (::poll(fds, 3, -1) < 0) {
            if (errno == EINTR)
                continue;
            return Result::Ended;
        }
        if (fds[1].revents != 0)
            return Result::Woken;
        if (fds[2].revents != 0)
            drainErrors();
        if (fds[0].revents == 0)
            continue;
        const ssize_t got = ::read(m_dataFd, bits + filled, size_t(total - filled));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            drainErrors();
            return Result::Ended;
        }
        filled += got;
    }
    return Result::Frame;
}

void ScreenFrameReader::drainErrors()
{
    if (m_errorFd < 0)
        return;
    char chunk[4096];
    for (;;) {
        pollfd fd{m_errorFd, POLLIN, 0};
        if (::poll(&fd, 1, 0) <= 0 || (fd.revents & (POLLIN | POLLHUP)) == 0)
            return;
        const ssize_t got = ::read(m_errorFd, chunk, sizeof chunk);
        if (got <= 0) {
            m_errorFd = -1; // closed: poll ignores a negative descriptor from now on
            return;
        }
        m_errorTail.append(chunk, got);
        if (m_errorTail.size() > ErrorTailLimit)
            m_errorTail.remove(0, m_errorTail.size() - ErrorTailLimit);
    }
}

} // namespace orvane
