// Capturing a composition into lamp frames: the millisecond frame grid, the refusals checked before any
// render, the sampled colours, the result record and cancellation between frames.
#include "AnimationTestSupport.h"
#include "MediaTestSupport.h"
#include "media/AnimationCapture.h"

#include <QTest>

#include <numeric>
#include <thread>

using namespace orvane;
using namespace orvane::animationtest;
using orvane::mediatest::thrownMessage;

namespace {

// Captures small compositions and checks the frames that come back: their durations, their colours
// and the state of the control. Most tests build a document on a 200 x 100 canvas and go through a
// helper that supplies an untouched control, while those about progress or cancellation keep their
// own control to read it afterwards. Refusals arrive as exceptions whose text is compared, whereas
// cancellation is a normal return with a flag set. Several tests pick layers that cannot be
// rendered, so that the message shows how far the capture came.
const QString RangeMessage = QStringLiteral("Create a light layout and choose a valid capture range first.");
// Covers two limits: 100,000 frames, and frames times lamps at 80,000 x 200,000.
const QString CapacityMessage = QStringLiteral("Capture exceeds the project frame capacity.");

// Two lamps on a 200 x 100 canvas: one on the left half, one on the right half.
ProjectDocument capturedDocument(std::int64_t durationUs, std::int32_t fps, std::vector<AnimationLayer> layers = {})
{
    ProjectDocument document = canvasDocument(QSize(200, 100), {QPoint(20, 50), QPoint(150, 50)});
    setAnimation(document, {}, {composition(std::move(layers), durationUs, fps)});
    return document;
}

QList<int> durationsOf(const GeneratedFrames& result)
{
    QList<int> durations;
    for (const AnimationFrame& frame : result.frames)
        durations << int(frame.durationMs);
    return durations;
}

// The control is local, so progress cannot be read by the caller. An end of -1 means the end of
// the composition.
GeneratedFrames capture(const ProjectDocument& document, std::int64_t firstUs, std::int64_t endUs,
                        const std::string& id = "comp")
{
    GenerationControl control;
    return captureAnimationFrames(document, id, control, firstUs, endUs);
}

} // namespace

class TestAnimationCapture : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Frame boundaries are rounded to milliseconds and durations are the differences between them,
    // so rounding errors do not add up.
    void frameGrid_data()
    {
        QTest::addColumn<qint64>("durationUs");
        QTest::addColumn<int>("fps");
        QTest::addColumn<qint64>("firstUs");
        QTest::addColumn<qint64>("endUs");
        QTest::addColumn<QList<int>>("head"); // the first durations
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("totalMs");
        // The boundaries 33.3, 66.7, 100, 133.3, 166.7 and 200 ms round to 33, 67, 100, 133, 167
        // and 200, which gives these durations. Rounding each duration by itself would give 30 x
        // 33 = 990 ms instead of 1000.
        QTest::newRow("1 s at 30 fps") << qint64(1'000'000) << 30 << qint64(0) << qint64(1'000'000)
                                       << QList<int>{33, 34, 33, 33, 34, 33} << 30 << 1000;
        QTest::newRow("1 s at 120 fps") << qint64(1'000'000) << 120 << qint64(0) << qint64(1'000'000)
                                        << QList<int>{8, 9, 8, 8, 9, 8} << 120 << 1000;
        // The second frame starts at 1000 ms and the end of 1000.4 ms rounds to 1000 too, so
        // nothing is left for it. In the next row 1000.6 rounds to 1001 and leaves 1 ms.
        QTest::newRow("a last frame of 0 ms is dropped")
            << qint64(2'000'000) << 1 << qint64(0) << qint64(1'000'400) << QList<int>{1000} << 1 << 1000;
        QTest::newRow("a last frame of 1 ms is kept")
            << qint64(2'000'000) << 1 << qint64(0) << qint64(1'000'600) << QList<int>{1000, 1} << 2 << 1001;
        // 500 ms hold twelve frames of 40 ms and a thirteenth cut to 20 ms.
        QTest::newRow("end -1 is the composition's end")
            << qint64(500'000) << 25 << qint64(0) << qint64(-1) << QList<int>{40, 40} << 13 << 500;
        // The grid starts at the first time given, not at the composition's start: 10.4, 43.7 and
        // 77.1 ms with the end at 110 round to 10, 44, 77 and 110.
        QTest::newRow("from inside") << qint64(1'000'000) << 30 << qint64(10'400) << qint64(110'000)
                                     << QList<int>{34, 33, 33} << 3 << 100;
    }
    void frameGrid()
    {
        QFETCH(qint64, durationUs);
        QFETCH(int, fps);
        QFETCH(qint64, firstUs);
        QFETCH(qint64, endUs);
        QFETCH(QList<int>, head);
        QFETCH(int, count);
        QFETCH(int, totalMs);
        GenerationControl control;
        const GeneratedFrames result =
            captureAnimationFrames(capturedDocument(durationUs, fps), "comp", control, firstUs, endUs);
        const QList<int> durations = durationsOf(result);
        QCOMPARE(durations.size(), count);
        QCOMPARE(durations.mid(0, head.size()), head);
        QCOMPARE(std::accumulate(durations.begin(), durations.end(), 0), totalMs);
        QCOMPARE(result.sourceFrameCount, count);
        // The total counts the frames that are kept, so progress reaches it exactly even when a
        // last frame of 0 ms was dropped.
        QCOMPARE(control.total.load(), count);
        QCOMPARE(control.completed.load(), count);
        QVERIFY(!result.canceled);
    }

    void refusals_data()
    {
        QTest::addColumn<qint64>("durationUs");
        QTest::addColumn<int>("fps");
        QTest::addColumn<qint64>("firstUs");
        QTest::addColumn<qint64>("endUs");
        QTest::addColumn<QString>("message");
        QTest::newRow("end past the composition")
            << qint64(1'000'000) << 25 << qint64(0) << qint64(1'000'001) << RangeMessage;
        QTest::newRow("empty range") << qint64(1'000'000) << 25 << qint64(500) << qint64(500) << RangeMessage;
        QTest::newRow("negative start") << qint64(1'000'000) << 25 << qint64(-1) << qint64(-1) << RangeMessage;
        QTest::newRow("frame rate 0") << qint64(1'000'000) << 0 << qint64(0) << qint64(-1)
                                      << QStringLiteral("Invalid animation frame rate.");
        QTest::newRow("frame rate 121") << qint64(1'000'000) << 121 << qint64(0) << qint64(-1)
                                        << QStringLiteral("Invalid animation frame rate.");
        // 1.0 ms and 1.4 ms both round to 1, so the range is not empty in microseconds but has no
        // millisecond to show.
        QTest::newRow("both ends round to 1 ms")
            << qint64(1'000'000) << 25 << qint64(1'000) << qint64(1'400)
            << QStringLiteral("The capture range is too short for millisecond timing.");
        // 100,001 frames at 100 fps; the composition itself would not validate, but the count is refused first.
        QTest::newRow("100,001 frames") << qint64(1'000'010'000) << 100 << qint64(0) << qint64(-1) << CapacityMessage;
    }
    void refusals()
    {
        QFETCH(qint64, durationUs);
        QFETCH(int, fps);
        QFETCH(qint64, firstUs);
        QFETCH(qint64, endUs);
        QFETCH(QString, message);
        QCOMPARE(thrownMessage([&] { capture(capturedDocument(durationUs, fps), firstUs, endUs); }), message);
    }

    void refusedBeforeRendering()
    {
        // A layer whose media is gone fails any render: these refusals come first.
        AnimationAsset gone = fileAsset("gone", AnimationLayerKind::Image, "/nonexistent/gone.png", 10, 10);
        AnimationLayer layer = mediaLayer("image", gone, 0, 0, 10, 10);
        // This document has no lamps. The range itself is valid, so the refusal below comes from
        // the missing layout.
        ProjectDocument document = canvasDocument(QSize(200, 100), {});
        setAnimation(document, {gone}, {composition({layer})});
        QCOMPARE(thrownMessage([&] { capture(document, 0, -1); }), RangeMessage);
        QCOMPARE(thrownMessage([&] { capture(document, 0, -1, "other"); }),
                 QStringLiteral("Animation source is missing."));

        ProjectDocument crowded = testing::documentWithLines({testing::numberedLine(1, 200'000)});
        // 800.01 s at 100 fps are 80,001 frames. With 200,000 lamps that is 16,000,200,000
        // colours, just above the limit of 16,000,000,000, although the frame count alone would be
        // allowed.
        setAnimation(crowded, {gone}, {composition({layer}, 800'010'000, 100)});
        QCOMPARE(thrownMessage([&] { capture(crowded, 0, -1); }), CapacityMessage);
        // 80,000 frames of 200,000 lamps are exactly at the limit: the render is reached and fails.
        QVERIFY(thrownMessage([&] { capture(crowded, 0, 800'000'000); }).startsWith("Media is missing"));
    }

    void hundredThousandFramesAreAccepted()
    {
        GenerationControl control;
        // Setting the flag in advance ends the capture before it renders 100,000 frames. The total
        // is still filled in, which shows that the size was accepted first.
        control.canceled = true;
        const GeneratedFrames result =
            captureAnimationFrames(capturedDocument(1'000'000'000, 100), "comp", control, 0, -1);
        QVERIFY(result.canceled);
        QCOMPARE(control.total.load(), 100'000);
    }

    void samplesTheRenderedCanvas()
    {
        // Left half red for the first 100 ms, then the right half green.
        AnimationLayer left = boxLayer("left", AnimationLayerKind::Rectangle, 0, 0, 100, 100, 0xFF0000FFu);
        left.durationUs = 100'000;
        AnimationLayer right = boxLayer("right", AnimationLayerKind::Rectangle, 100, 0, 100, 100, 0x00FF00FFu);
        right.startUs = 100'000;
        right.durationUs = 100'000;
        // Without layers the capture still succeeds and yields both frames, with a summary built
        // from the composition.
        const GeneratedFrames result = capture(capturedDocument(200'000, 10), 0, -1);
        QCOMPARE(result.frames.size(), std::size_t(2));
        QCOMPARE(result.summary, QStringLiteral("Animation comp"));
        QVERIFY(result.error.isEmpty());

        const GeneratedFrames painted = capture(capturedDocument(200'000, 10, {left, right}), 0, -1);
        QCOMPARE(painted.preview.size(), QSize(200, 100));
        // The left half is red only during the first frame, so the preview must have been taken
        // from that one.
        QCOMPARE(rgbAt(painted.preview, 50, 50), 0xFF0000u);
        const ColorRead first = painted.frames[0].colors.colors();
        const ColorRead second = painted.frames[1].colors.colors();
        QCOMPARE(first->size(), std::size_t(2));
        QCOMPARE((*first)[0], (Color{255, 0, 0, 255, 0}));
        // A lamp over an empty part of the canvas reads as black with alpha 255, not as
        // transparent.
        QCOMPARE((*first)[1], (Color{0, 0, 0, 255, 0}));
        // The second frame is sampled at exactly 100,000, where the left layer has ended and the
        // right one has begun.
        QCOMPARE((*second)[0], (Color{0, 0, 0, 255, 0}));
        QCOMPARE((*second)[1], (Color{0, 255, 0, 255, 0}));
    }

    // A composition without layers never looks at the flag inside a render: it is seen between frames.
    void cancelBetweenFrames()
    {
        ProjectDocument document = canvasDocument(QSize(1920, 1080), {QPoint(5, 5)});
        // 60 s at 120 fps are 7200 full HD frames, which leaves plenty of work when the flag is
        // raised after five.
        setAnimation(document, {}, {composition({}, 60'000'000, 120)});
        GenerationControl control;
        GeneratedFrames result;
        std::thread job([&] { result = captureAnimationFrames(document, "comp", control, 0, -1); });
        QVERIFY(QTest::qWaitFor([&] { return control.completed.load() >= 5; }, 30000));
        control.canceled = true;
        // The job writes the result from its own thread, so it may be read only after the join.
        job.join();
        QVERIFY(result.canceled);
        // Frames finished before the cancellation are thrown away, and a cancelled capture carries
        // no error text.
        QVERIFY(result.frames.empty());
        QVERIFY(result.error.isEmpty());
        QVERIFY(control.completed.load() < control.total.load());
    }
};

ORVANE_TEST_MAIN(TestAnimationCapture)
#include "tst_animationcapture.moc"
