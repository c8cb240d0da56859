// The frame pipe into ffmpeg: whole frames fit where the system allows, what does not fit waits and follows,
// the reader's first read is seen, the end comes only after the last byte, and a vanished reader fails the
// write instead of ending the program.
#include "recording/linux/FrameInputPipe.h"

#include <QElapsedTimer>
#include <QTest>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

using namespace orvane;

namespace {

constexpr qint64 FrameBytes = 300000;

// Reads what the pipe holds now, without waiting; -1 at its end.
qint64 drain(int fd, QByteArray& into)
{
    char chunk[65536];
    qint64 total = 0;
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got > 0) {
            into.append(chunk, got);
            total += got;
            continue;
        }
        return got == 0 ? -1 : total;
    }
}

} // namespace

class TestFrameInputPipe : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void framesFollowInOrderAndEndAfterTheLastByte()
    {
        FrameInputPipe pipe;
        QCOMPARE(pipe.open(FrameBytes), QString());
        // This test reads the pipe itself, from its own copy of the read end.
        const int reader = ::fcntl(pipe.readFd(), F_DUPFD_CLOEXEC, 0);
        QVERIFY(reader >= 0);
        pipe.closeReadEnd();
        ::fcntl(reader, F_SETFL, ::fcntl(reader, F_GETFL) | O_NONBLOCK);
        const int capacity = ::fcntl(reader, F_GETPIPE_SZ);
        // Two frames fit, unless the system allows no pipe that large.
        QVERIFY(capacity >= 2 * FrameBytes || capacity == 65536);

        QByteArray sent;
        for (int frame = 0; frame < 5; ++frame) {
            const QByteArray bytes(FrameBytes, char('a' + frame));
            QVERIFY(pipe.write(bytes));
            sent += bytes;
        }
        // What the pipe could not take waits here (the pipe fills by pages, so a little less than its size).
        QVERIFY(pipe.queuedBytes() >= 5 * FrameBytes - capacity);
        QVERIFY(pipe.queuedBytes() < 5 * FrameBytes - (capacity >= 2 * FrameBytes ? 2 * FrameBytes : 0));
        QVERIFY(!pipe.readerStarted());
        pipe.finish();
        QVERIFY(!pipe.write(QByteArray(10, 'x'))); // nothing after the end

        QByteArray received;
        QElapsedTimer timer;
        timer.start();
        qint64 got = 0;
        while ((got = drain(reader, received)) >= 0 && timer.elapsed() < 60000) {
            if (!received.isEmpty())
                QVERIFY(pipe.readerStarted() || pipe.queuedBytes() == 0);
            QTest::qWait(1);
        }
        QCOMPARE(got, -1);
        QCOMPARE(received.size(), sent.size());
        QVERIFY(received == sent);
        QCOMPARE(pipe.queuedBytes(), 0);
        ::close(reader);
    }

    void aVanishedReaderFailsTheWrite()
    {
        FrameInputPipe pipe;
        QCOMPARE(pipe.open(FrameBytes), QString());
        pipe.closeReadEnd();
        QVERIFY(!pipe.write(QByteArray(FrameBytes, 'a')));
        QCOMPARE(pipe.queuedBytes(), 0);
        QVERIFY(!pipe.readerStarted());
    }
};

ORVANE_TEST_GUILESS_MAIN(TestFrameInputPipe)
#include "tst_frameinputpipe.moc"
