// Drawing video frames one ahead of the encoder: the frames, their order and the drawing calls are those of
// the plain source; a drawing failure or a cancel still ends the encode with no partial file; nothing is
// drawn more than one frame ahead, and no drawing outlives the object.
#include "media/FramesAhead.h"
#include "media/Mp4Encoder.h"

#include <QDir>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <vector>

using namespace orvane;

namespace {

// Index drives both hue and bar position: frame 20 has hue 140 and the bar at x 20. The pair
// repeats only after 1440 frames, so within these short runs a picture delivered for the wrong
// index fails the comparison.
QImage testFrame(std::uint64_t index)
{
    QImage image(160, 120, QImage::Format_RGB888);
    image.fill(QColor::fromHsv(int(index * 7 % 360), 200, 220));
    QPainter painter(&image);
    painter.fillRect(int(index % 160), 0, 8, 120, Qt::white);
    return image;
}

// A drawing function that notes each call and checks that calls never overlap and never run more than one
// frame ahead of the last frame asked for.
struct DrawLog {
    std::mutex mutex;
    std::vector<std::uint64_t> drawn;
    std::atomic<int> running{0};
    // Starts at -1 so that drawing frame 0 before the first request still counts as one ahead (0 >
    // -1 + 1 is false).
    std::atomic<std::int64_t> asked{-1};
    std::atomic<bool> overlapped{false};
    std::atomic<bool> tooFarAhead{false};
    // No test reaches this index, so by default nothing throws.
    std::uint64_t throwAt = std::numeric_limits<std::uint64_t>::max();

    // What the writer calls: notes the index asked for, then takes it.
    QImage take(FramesAhead& frames, std::uint64_t index)
    {
        // Stored before take(), because the drawing of index + 1 may start while take() is still
        // running and must already be allowed.
        asked = std::int64_t(index);
        return frames.take(index);
    }

    VideoFrameSource draw()
    {
        // The returned function keeps a pointer to this log, so the log has to outlive the
        // FramesAhead that holds it; the tests declare the log first for that reason.
        return [this](std::uint64_t index) {
            if (running.fetch_add(1) != 0)
                overlapped = true;
            if (std::int64_t(index) > asked.load() + 1)
                tooFarAhead = true;
            // Keeps the call open long enough for an overlapping one to find the counter above
            // zero.
            QThread::msleep(2);
            {
                std::lock_guard lock(mutex);
                drawn.push_back(index);
            }
            // Counted down before the throw, otherwise a failed drawing would make the next call
            // look like an overlap.
            running.fetch_sub(1);
            if (index == throwAt)
                throw std::runtime_error("帧数据长度与灯点布局不一致。");
            return testFrame(index);
        };
    }
};

} // namespace

class TestFramesAhead : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void framesComeInOrderOnceEach()
    {
        DrawLog log;
        std::vector<std::uint64_t> expected;
        {
            // The inner scope destroys the object before the log is read, so no drawing can still
            // be appending to it.
            FramesAhead frames(20, log.draw());
            for (std::uint64_t i = 0; i < 20; ++i) {
                QCOMPARE(log.take(frames, i), testFrame(i));
                expected.push_back(i);
            }
        }
        QCOMPARE(log.drawn, expected);
        QVERIFY(!log.overlapped);
        QVERIFY(!log.tooFarAhead);
    }

    void unexpectedIndexIsDrawnDirectly()
    {
        DrawLog log;
        FramesAhead frames(10, log.draw());
        QCOMPARE(log.take(frames, 0), testFrame(0));
        // Jumps from 0 to 4, although frame 1 may already have been drawn ahead. The call list is
        // not compared here, since it may contain that unused frame.
        QCOMPARE(log.take(frames, 4), testFrame(4));
        QCOMPARE(log.take(frames, 5), testFrame(5));
        QVERIFY(!log.overlapped);
    }

    void failureReachesTheFrameThatFailed()
    {
        DrawLog log;
        log.throwAt = 3;
        FramesAhead frames(10, log.draw());
        // Frame 3 may fail in the background while frame 2 is being taken; that must not disturb
        // frames 0 to 2.
        for (std::uint64_t i = 0; i < 3; ++i)
            QCOMPARE(log.take(frames, i), testFrame(i));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, log.take(frames, 3));
        // A single 3 shows that the failed drawing was not tried again.
        QCOMPARE(log.drawn, (std::vector<std::uint64_t>{0, 1, 2, 3}));
    }

    void destructionWaitsForTheDrawing()
    {
        std::atomic<bool> finished{false};
        {
            // Taking frame 0 sets off frame 1, which needs 200 ms. The scope ends well before
            // that, so the flag is set only if the destructor waits.
            FramesAhead frames(2, [&](std::uint64_t index) {
                if (index == 1) {
                    QThread::msleep(200);
                    finished = true;
                }
                return testFrame(index);
            });
            frames.take(0);
        }
        QVERIFY(finished);
    }

    void encodeAbortsCleanly_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("error");
        QTest::newRow("drawing throws") << "throw" << QStringLiteral("帧数据长度与灯点布局不一致。");
        QTest::newRow("canceled") << "cancel" << QStringLiteral("已取消视频导出。");
    }

    void encodeAbortsCleanly()
    {
        QFETCH(QString, kind);
        QFETCH(QString, error);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        VideoExportOptions options;
        options.outputPath = dir.filePath("clip.mp4");
        options.width = 160;
        options.height = 120;
        DrawLog log;
        if (kind == "throw")
            log.throwAt = 3;
        std::atomic<bool> cancel{false};
        QString message;
        {
            FramesAhead frames(10, log.draw());
            QVERIFY(!encodeMp4Video(
                10, options, [&](std::uint64_t index) { return log.take(frames, index); }, &cancel,
                [&](int done, int) {
                    // After three finished frames, at most indices 0 to 3 can have been drawn,
                    // which gives the limit of 4 below; throwing at index 3 gives the same count.
                    if (kind == "cancel" && done == 3)
                        cancel = true;
                },
                &message));
        }
        QCOMPARE(message, error);
        QVERIFY(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
        QVERIFY(!log.tooFarAhead);
        QVERIFY(log.drawn.size() <= 4);
    }
};

ORVANE_TEST_GUILESS_MAIN(TestFramesAhead)
#include "tst_framesahead.moc"
