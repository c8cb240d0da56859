// The queue of captured frames: how many it keeps for a frame size, the numbers it gives, and which frames
// go when the recording does not take them in time.
#include "recording/CapturedFrameQueue.h"

#include <QTest>

using namespace orvane;

namespace {

QImage frameOf(QSize size, int shade)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(QColor(shade, 0, 0));
    return image;
}

QList<qint64> indicesOf(const std::vector<CapturedFrame>& frames)
{
    QList<qint64> indices;
    for (const CapturedFrame& frame : frames)
        indices << frame.index;
    return indices;
}

} // namespace

class TestCapturedFrameQueue : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theCapacityFollowsTheFrameSize_data()
    {
        QTest::addColumn<qint64>("frameBytes");
        QTest::addColumn<int>("capacity");
        QTest::newRow("291 × 291") << qint64(291 * 291 * 4) << 8;
        QTest::newRow("1920 × 1080") << qint64(1920 * 1080 * 4) << 8;
        QTest::newRow("2560 × 1440") << qint64(2560 * 1440 * 4) << 4;
        QTest::newRow("3840 × 2160") << qint64(3840 * 2160 * 4) << 2;
        QTest::newRow("empty") << qint64(0) << 8;
    }
    void theCapacityFollowsTheFrameSize()
    {
        QFETCH(qint64, frameBytes);
        QFETCH(int, capacity);
        QCOMPARE(CapturedFrameQueue::capacityFor(frameBytes), std::size_t(capacity));
    }

    void framesAreNumberedInOrderAndTakenOnce()
    {
        CapturedFrameQueue queue;
        QVERIFY(queue.take().empty());
        queue.push(frameOf(QSize(16, 16), 1));
        queue.push(frameOf(QSize(16, 16), 2));
        std::vector<CapturedFrame> frames = queue.take();
        QCOMPARE(indicesOf(frames), (QList<qint64>{0, 1}));
        QCOMPARE(frames[1].image.pixelColor(0, 0), QColor(2, 0, 0));
        QVERIFY(queue.empty());
        // A frame with a number of its own: the next one follows it.
        queue.push(frameOf(QSize(16, 16), 3), 7);
        queue.push(frameOf(QSize(16, 16), 4));
        QCOMPARE(indicesOf(queue.take()), (QList<qint64>{7, 8}));
    }

    // A recording that falls behind loses the oldest frames; the numbers of the rest show the gap.
    void theOldestFramesGoWhenFull()
    {
        CapturedFrameQueue queue;
        for (int shade = 0; shade < 11; ++shade)
            queue.push(frameOf(QSize(3840, 2160), shade));
        const std::vector<CapturedFrame> frames = queue.take();
        QCOMPARE(indicesOf(frames), (QList<qint64>{9, 10}));
        QCOMPARE(frames[0].image.pixelColor(0, 0), QColor(9, 0, 0));
        queue.push(frameOf(QSize(3840, 2160), 11));
        QCOMPARE(indicesOf(queue.take()), (QList<qint64>{11}));
    }
};

ORVANE_TEST_GUILESS_MAIN(TestCapturedFrameQueue)
#include "tst_capturedframequeue.moc"
