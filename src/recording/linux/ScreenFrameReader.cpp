// Turns a stream of raw BGRA frames from a pipe into the newest frame of a screen capture.
#include "recording/linux/ScreenFrameReader.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace orvane {

namespace {

constexpr qsizetype ErrorTailLimit = 2000;

} // namespace

ScreenFrameReader::ScreenFrameReader(int dataFd, int errorFd, int wakeFd, QSize size)
    : dataFd_(dataFd)
    , errorFd_(errorFd)
    , wakeFd_(wakeFd)
    , size_(size)
{}

ScreenFrameReader::Result ScreenFrameReader::fill()
{
    // The image swapped out last time is still shared when the recording holds a copy of it.
    if (frame_.isNull() || !frame_.isDetached() || frame_.size() != size_)
        frame_ = QImage(size_, QImage::Format_ARGB32);
    if (frame_.isNull())
        return Result::Ended;
    auto* bits = reinterpret_cast<char*>(frame_.bits());
    const qsizetype total = frame_.sizeInBytes(); // rows of width × 4 bytes have no padding
    qsizetype filled = 0;
    while (filled < total) {
        pollfd fds[3] = {{dataFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}, {errorFd_, POLLIN, 0}};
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
        const ssize_t got = ::read(dataFd_, bits + filled, size_t(total - filled));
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
    if (errorFd_ < 0)
        return;
    char chunk[4096];
    for (;;) {
        pollfd fd{errorFd_, POLLIN, 0};
        if (::poll(&fd, 1, 0) <= 0 || (fd.revents & (POLLIN | POLLHUP)) == 0)
            return;
        const ssize_t got = ::read(errorFd_, chunk, sizeof chunk);
        if (got <= 0) {
            errorFd_ = -1; // closed: poll ignores a negative descriptor from now on
            return;
        }
        errorTail_.append(chunk, got);
        if (errorTail_.size() > ErrorTailLimit)
            errorTail_.remove(0, errorTail_.size() - ErrorTailLimit);
    }
}

} // namespace orvane
