// The pipe that carries raw frames into ffmpeg's standard input, with a buffer large enough for whole frames.
#pragma once

#include <QByteArray>
#include <QString>

#include <deque>
#include <memory>

class QSocketNotifier;

namespace orvane {

// A pipe of about two frames' capacity (the system's limit permitting) whose read end becomes a child's
// standard input. A default pipe holds 64 KiB, so a frame of a few hundred kilobytes needed many event-loop
// round trips to pass and a busy desktop could not feed 15 frames a second through it. Writes never block:
// what the pipe cannot take now waits here and follows when it can. It also tells whether the reader has
// begun to read. Used only on the thread that opened it (its notifier belongs there).
class FrameInputPipe {
public:
    FrameInputPipe();
    FrameInputPipe(const FrameInputPipe&) = delete;
    FrameInputPipe& operator=(const FrameInputPipe&) = delete;
    ~FrameInputPipe();

    // A new pipe for frames of `frameBytes` (any earlier one is closed); "" on success, else the reason.
    QString open(qint64 frameBytes);
    // The read end, to be made the child's standard input between fork and exec; -1 when not open.
    int readFd() const { return m_readFd; }
    // Closes this process's copy of the read end once the child holds its own.
    void closeReadEnd();
    // Queues `bytes` and writes what the pipe takes at once; false when the write end is closed or broken.
    bool write(const QByteArray& bytes);
    // Bytes written by write() that are not in the pipe yet.
    qint64 queuedBytes() const { return m_queued; }
    // Whether the reader has taken anything out of the pipe.
    bool readerStarted();
    // Closes the write end as soon as everything queued is in the pipe: the reader then sees the end.
    void finish();
    // Closes both ends at once and drops what is queued.
    void close();

private:
    void flush();
    void closeWriteEnd();

    int m_readFd = -1;
    int m_writeFd = -1;
    std::deque<QByteArray> m_chunks;
    qsizetype m_offset = 0; // bytes of the first chunk already in the pipe
    qint64 m_queued = 0;
    qint64 m_intoPipe = 0; // bytes handed to the pipe so far
    bool m_finishing = false;
    bool m_readerStarted = false;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace orvane
