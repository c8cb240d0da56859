// A capture's child program: its output pipe holds the whole frames it was asked to, so the child hands
// them over without waiting for the reader.
#include "recording/linux/ChildProcess.h"
#include "recording/linux/FramePipeCapacity.h"

#include <QTest>

#include <poll.h>
#include <unistd.h>

using namespace orvane;

class TestChildProcess : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Two frames of a 290 × 290 capture go into the pipe while nobody reads it; only then does the child
    // report on its error output. A default pipe (64 KiB) would hold the child in its first frame.
    void twoFramesPassWithoutAReader()
    {
        constexpr qint64 FrameBytes = 290 * 290 * 4;
        ChildProcess child;
        QCOMPARE(child.start(
                     QStringLiteral("/bin/sh"),
                     {QStringLiteral("-c"),
                      QStringLiteral("head -c %1 /dev/zero && echo written >&2 && exec sleep 60").arg(2 * FrameBytes)},
                     framePipeCapacity(FrameBytes)),
                 QString());
        pollfd error{child.errorFd(), POLLIN, 0};
        QCOMPARE(::poll(&error, 1, 60000), 1);
        char text[16] = {};
        QVERIFY(::read(child.errorFd(), text, sizeof text - 1) > 0);
        QCOMPARE(QByteArray(text).trimmed(), QByteArray("written"));
        child.killAndReap();
    }
};

ORVANE_TEST_GUILESS_MAIN(TestChildProcess)
#include "tst_childprocess.moc"
