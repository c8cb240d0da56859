// The pipe that carries raw frames into ffmpeg's standard input, with a buffer large enough for whole frames.
#include "recording/linux/FrameInputPipe.h"

#include "recording/linux/FramePipeCapacity.h"

#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace orvane {

namespace {

// write(2) into the pipe with SIGPIPE held back: a reader that died must end in a failed write (EPIPE), not
// in a signal that ends the program or reaches a crash handler. A SIGPIPE this write raised is taken back.
ssize_t writeWithoutSigpipe(int fd, const char* data, size_t size)
{
    sigset_t pipeSignal;
    ::sigemptyset(&pipeSignal);
    ::sigaddset(&pipeSignal, SIGPIPE);
    sigset_t previous;
    ::pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    sigset_t pending;
    ::sigpending(&pending);
    const bool alreadyPending = ::sigismember(&pending, SIGPIPE) == 1;
    const ssize_t written = ::write(fd, data, size);
    const int error = errno;
    if (written < 0 && error == EPIPE && !alreadyPending) {
        const timespec noWait{0, 0};
        ::sigtimedwait(&pipeSignal, nullptr, &noWait);
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = error;
    return written;
}

} // namespace

FrameInputPipe::FrameInputPipe() = default;

FrameInputPipe::~FrameInputPipe()
{
    close();
}

QString FrameInputPipe::open(qint64 frameBytes)
{
    close();
    int fds[2] = {-1, -1};
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    m_readFd = fds[0];
    m_writeFd = fds[1];
    m_intoPipe = 0;
    m_finishing = false;
    m_readerStarted = false;
    ::fcntl(m_writeFd, F_SETFL, ::fcntl(m_writeFd, F_GETFL) | O_NONBLOCK);
    ::fcntl(m_writeFd, F_SETPIPE_SZ, framePipeCapacity(frameBytes));
    m_notifier = std::make_unique<QSocketNotifier>(m_writeFd, QSocketNotifier::Write);
    m_notifier->setEnabled(false);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(), [this] { flush(); });
    return {};
}

void FrameInputPipe::closeReadEnd()
{
    if (m_readFd >= 0)
        ::close(m_readFd);
    m_readFd = -1;
}

bool FrameInputPipe::write(const QByteArray& bytes)
{
    if (m_writeFd < 0 || m_finishing)
        return false;
    if (bytes.isEmpty())
        return true;
    m_chunks.push_back(bytes);
    m_queued += bytes.size();
    flush();
    return m_writeFd >= 0;
}

bool FrameInputPipe::readerStarted()
{
    if (m_readerStarted || m_intoPipe == 0)
        return m_readerStarted;
    int inPipe = 0;
    if (m_writeFd >= 0 && ::ioctl(m_writeFd, FIONREAD, &inPipe) == 0 && inPipe < m_intoPipe)
        m_readerStarted = true;
    return m_readerStarted;
}

void FrameInputPipe::finish()
{
    m_finishing = true;
    if (m_chunks.empty())
        closeWriteEnd();
}

void FrameInputPipe::close()
{
    closeReadEnd();
    closeWriteEnd();
}

void FrameInputPipe::flush()
{
    while (m_writeFd >= 0 && !m_chunks.empty()) {
        const QByteArray& chunk = m_chunks.front();
        const ssize_t written =
            writeWithoutSigpipe(m_writeFd, chunk.constData() + m_offset, size_t(chunk.size() - m_offset));
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0 && errno == EAGAIN) {
            m_notifier->setEnabled(true);
            return;
        }
        if (written <= 0) {
            // The reader is gone; its exit tells why.
            closeWriteEnd();
            return;
        }
        m_offset += written;
        m_queued -= written;
        m_intoPipe += written;
        if (m_offset == chunk.size()) {
            m_chunks.pop_front();
            m_offset = 0;
        }
    }
    if (m_notifier)
        m_notifier->setEnabled(false);
    if (m_finishing)
        closeWriteEnd();
}

void FrameInputPipe::closeWriteEnd()
{
    // Only disabled: this may run inside the notifier's own signal. open() and the destructor delete it.
    if (m_notifier)
        m_notifier->setEnabled(false);
    if (m_writeFd >= 0)
        ::close(m_writeFd);
    m_writeFd = -1;
    m_chunks.clear();
    m_offset = 0;
    m_queued = 0;
}

} // namespace orvane
