// The recording's sound mix: validation of chunks, resampling with carried phase, wall-clock anchoring,
// limiting, the ring's bounds and silence after a pull, and pushes that allocate nothing.
#include "recording/RecordingAudioMix.h"

#include <QTest>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>
#include <stdexcept>

using namespace orvane;

// Counts heap allocations of this thread while `countAllocations` is set.
namespace {
// Per thread, so that what other threads allocate during a measurement is not counted.
thread_local bool countAllocations = false;
std::atomic<int> allocations{0};
} // namespace

// Replaces the global operator for the whole test program, so allocations inside the mix are seen
// as well as those written here. The memory comes from malloc, which the two deletes below rely
// on.
void* operator new(std::size_t size)
{
    if (countAllocations)
        ++allocations;
    // malloc(0) may return null, which would look like a lack of memory, so an empty request asks
    // for one byte.
    if (void* memory = std::malloc(size ? size : 1))
        return memory;
    throw std::bad_alloc();
}
void operator delete(void* memory) noexcept
{
    std::free(memory);
}
// The sized form is replaced too, so whichever delete the compiler picks ends in free.
void operator delete(void* memory, std::size_t) noexcept
{
    std::free(memory);
}

namespace {

using Clock = std::chrono::steady_clock;

// One step of a scenario: a push of `frames` frames holding `left`/`right` (more channels hold 0.9, which
// must not be heard) at `atMs` after the reset, or a pull of `frames` when `pull` is set.
struct Step {
    bool pull = false;
    int source = 0;
    double atMs = 0;
    int rate = 48000;
    int channels = 1;
    int frames = 0;
    float left = 0;
    float right = 0;
    int samples = -1; // a sample count other than frames × channels
};

// For a mono chunk `right` has no effect, since `chunkOf` writes it only when there is a second
// channel.
Step pushAt(double atMs, int rate, int channels, int frames, float left, float right = 0, int source = 0)
{
    return Step{false, source, atMs, rate, channels, frames, left, right};
}

Step withSamples(Step step, int samples)
{
    step.samples = samples;
    return step;
}

Step pullAt(double atMs, int frames)
{
    return Step{true, 0, atMs, 0, 0, frames, 0, 0};
}

std::vector<float> chunkOf(const Step& step)
{
    // Everything starts at 0.9 and only the first two channels are overwritten below, so a later
    // channel that leaks into the mix shows up in the result. At least one channel is assumed for
    // the size.
    std::vector<float> samples(std::size_t(step.frames) * std::size_t(std::max(step.channels, 1)), 0.9f);
    for (int frame = 0; frame < step.frames; ++frame) {
        samples[std::size_t(frame * step.channels)] = step.left;
        if (step.channels > 1)
            samples[std::size_t(frame * step.channels + 1)] = step.right;
    }
    // Done after the filling, so the loop above can index by frames × channels. 4 stereo frames
    // make 8 samples; cut to 7, the last frame is incomplete.
    if (step.samples >= 0)
        samples.resize(std::size_t(step.samples));
    return samples;
}

// The pulled frames as runs: "left|right*count" separated by spaces, values rounded to three decimals.
QString runs(const std::vector<float>& pulled)
{
    QStringList parts;
    QString previous;
    int count = 0;
    for (std::size_t i = 0; i + 1 < pulled.size(); i += 2) {
        // Three significant digits hide small float errors of resampling and adding, and 'g' drops
        // trailing zeros, so silence is written as "0|0".
        const QString value =
            QStringLiteral("%1|%2").arg(double(pulled[i]), 0, 'g', 3).arg(double(pulled[i + 1]), 0, 'g', 3);
        // `count` is 0 only before the first frame, when `previous` holds no value yet.
        if (count > 0 && value != previous) {
            parts << QStringLiteral("%1*%2").arg(previous).arg(count);
            count = 0;
        }
        previous = value;
        ++count;
    }
    // The last run has no following change of value to close it. An empty pull gives an empty
    // string.
    if (count > 0)
        parts << QStringLiteral("%1*%2").arg(previous).arg(count);
    return parts.join(u' ');
}

} // namespace

// Lets steps be stored in the test tables and fetched from them.
Q_DECLARE_METATYPE(Step)
Q_DECLARE_METATYPE(std::vector<Step>)

class TestRecordingAudioMix : public QObject {
    Q_OBJECT

    Clock::time_point base = Clock::time_point(std::chrono::hours(1));
    // The time the mix sees. It stands still until `setTime` moves it, so positions on the
    // timeline do not depend on how fast the test runs.
    Clock::time_point now = base;

    RecordingAudioMix::Clock clock()
    {
        // Reads `now` at each call, so a mix made earlier follows later changes of the time.
        return [this] { return now; };
    }
    void setTime(double ms)
    {
        now = base + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::milli>(ms));
    }

    // Runs `steps` after a reset at time 0 (unless `reset` is false); the result of the last pull.
    std::vector<float> play(RecordingAudioMix& mix, const std::vector<Step>& steps, bool reset = true)
    {
        // The time is set before the reset because the moment of the reset becomes frame 0 of the
        // timeline.
        setTime(0);
        if (reset)
            mix.reset();
        std::vector<float> last;
        for (const Step& step : steps) {
            // Set before the push, since the mix places a chunk by the time at which it arrives:
            // 480 frames at 48 kHz arriving at 10 ms fill frames 0 to 479.
            setTime(step.atMs);
            if (step.pull) {
                // Earlier results are replaced; those pulls matter only for moving the read
                // position.
                last = mix.pull(step.frames);
                continue;
            }
            const std::vector<float> samples = chunkOf(step);
            mix.push(step.source, samples.data(), samples.size(), step.rate, step.channels);
        }
        return last;
    }

private Q_SLOTS:
    void init() { now = base; }

    void constructionChecksTheRate_data()
    {
        QTest::addColumn<int>("rate");
        // The capacity is two seconds of output frames, for example 2 × 44100 = 88200.
        QTest::addColumn<int>("capacity"); // 0: refused
        QTest::newRow("44.1 kHz") << 44100 << 88200;
        QTest::newRow("48 kHz") << 48000 << 96000;
        QTest::newRow("32 kHz") << 32000 << 0;
        QTest::newRow("0") << 0 << 0;
    }
    void constructionChecksTheRate()
    {
        QFETCH(int, rate);
        QFETCH(int, capacity);
        try {
            RecordingAudioMix mix(rate);
            QCOMPARE(mix.capacity(), capacity);
            // A rate that should be refused must throw; this fails the row if the constructor
            // returned.
            QVERIFY(capacity != 0);
        } catch (const std::invalid_argument& error) {
            QCOMPARE(capacity, 0);
            QCOMPARE(QString::fromUtf8(error.what()),
                     QStringLiteral("Recording audio sample rate must be 44100 or 48000 Hz."));
        }
    }

    void mixesChunksOntoTheTimeline_data()
    {
        QTest::addColumn<int>("outputRate");
        QTest::addColumn<std::vector<Step>>("steps");
        QTest::addColumn<QString>("expected"); // runs of the last pull

        QTest::newRow("mono feeds both sides")
            << 48000 << std::vector<Step>{pushAt(10, 48000, 1, 480, 0.25f), pullAt(10, 480)} << "0.25|0.25*480";
        QTest::newRow("stereo keeps its sides, later channels ignored")
            << 48000 << std::vector<Step>{pushAt(10, 48000, 6, 480, 0.25f, -0.5f), pullAt(10, 500)}
            << "0.25|-0.5*480 0|0*20";
        // The 1321 input frames last about 1437.8 output frames. One unbroken run of 1437 shows
        // that the chunks join without a gap, and 63 of the 1500 pulled frames stay silent.
        QTest::newRow("44.1 kHz carries its phase: 441, 440, 440 give 480, 478, 479")
            << 48000
            << std::vector<Step>{pushAt(10, 44100, 1, 441, 0.5f), pushAt(20, 44100, 1, 440, 0.5f),
                                 pushAt(30, 44100, 1, 440, 0.5f), pullAt(30, 1500)}
            << "0.5|0.5*1437 0|0*63";
        // By the clock the second chunk would begin at 40 ms, 30 ms after the first one ended. It
        // is placed at frame 480 instead, so late delivery leaves no hole.
        QTest::newRow("chunks 30 ms late land back to back")
            << 48000
            << std::vector<Step>{pushAt(10, 48000, 2, 480, 0.5f, 0.5f), pushAt(50, 48000, 2, 480, -0.5f, -0.5f),
                                 pullAt(50, 1000)}
            << "0.5|0.5*480 -0.5|-0.5*480 0|0*40";
        // The second chunk spans 160 to 170 ms and so starts at frame 7680. After the first 480
        // frames that leaves 7200 silent ones.
        QTest::newRow("a 150 ms pause re-anchors to the clock")
            << 48000
            << std::vector<Step>{pushAt(10, 48000, 1, 480, 0.5f), pushAt(170, 48000, 1, 480, 0.5f), pullAt(170, 8160)}
            << "0.5|0.5*480 0|0*7200 0.5|0.5*480";
        // Both chunks cover frames 0 to 479. The result is -0.25 and not the sum 0.25, so a source
        // replaces its own earlier sound, while different sources add.
        QTest::newRow("a rate change re-anchors and overwrites")
            << 48000
            << std::vector<Step>{pushAt(10, 48000, 1, 480, 0.5f), pushAt(10, 44100, 1, 441, -0.25f), pullAt(10, 480)}
            << "-0.25|-0.25*480";
        QTest::newRow("44.1 kHz output") << 44100 << std::vector<Step>{pushAt(10, 48000, 1, 480, 0.5f), pullAt(10, 441)}
                                         << "0.5|0.5*441";
        QTest::newRow("values limited") << 48000
                                        << std::vector<Step>{pushAt(10, 48000, 2, 480, 1.5f, -2.0f), pullAt(10, 480)}
                                        << "1|-1*480";
        // Infinity is not limited to 1 as 1.5 is in the row above; it counts as no sound.
        QTest::newRow("NaN and infinity are silence")
            << 48000
            << std::vector<Step>{pushAt(10, 48000, 2, 480, std::numeric_limits<float>::quiet_NaN(),
                                        std::numeric_limits<float>::infinity()),
                                 pullAt(10, 480)}
            << "0|0*480";
        // Each source is within range and only the sum of 1.5 is not, so limiting has to happen
        // after the adding.
        QTest::newRow("the sum is limited") << 48000
                                            << std::vector<Step>{pushAt(10, 48000, 1, 480, 0.8f, 0, 0),
                                                                 pushAt(10, 48000, 1, 480, 0.7f, 0, 1), pullAt(10, 480)}
                                            << "1|1*480";
        QTest::newRow("two sources add") << 48000
                                         << std::vector<Step>{pushAt(10, 48000, 1, 480, 0.25f, 0, 0),
                                                              pushAt(10, 48000, 2, 480, 0.5f, -0.5f, 1),
                                                              pullAt(10, 480)}
                                         << "0.75|-0.25*480";
        // The first pull moves the read position to frame 960, ahead of the clock. The chunk
        // belongs to frames 0 to 479, which are gone, and must not turn up in frames 960 to 1439.
        QTest::newRow("frames already pulled are skipped")
            << 48000 << std::vector<Step>{pullAt(10, 960), pushAt(10, 48000, 1, 480, 0.5f), pullAt(10, 480)}
            << "0|0*480";
        // The chunk belongs at 2990 ms, frame 143520, beyond the 96000 frames of the ring. Pulling
        // the whole ring shows that it did not wrap round into an earlier slot.
        QTest::newRow("frames more than two seconds ahead are skipped")
            << 48000 << std::vector<Step>{pushAt(3000, 48000, 1, 480, 0.5f), pullAt(3000, 96000)} << "0|0*96000";
        QTest::newRow("7 samples of 2 channels dropped")
            << 48000 << std::vector<Step>{withSamples(pushAt(10, 48000, 2, 4, 0.5f), 7), pullAt(10, 480)} << "0|0*480";
        QTest::newRow("empty chunk dropped")
            << 48000 << std::vector<Step>{pushAt(10, 48000, 1, 0, 0.5f), pullAt(10, 480)} << "0|0*480";
        // 80 frames are about 10 ms at this rate, so the rate alone is the reason for dropping the
        // chunk.
        QTest::newRow("rate below 8000 dropped")
            << 48000 << std::vector<Step>{pushAt(10, 7999, 1, 80, 0.5f), pullAt(10, 480)} << "0|0*480";
        QTest::newRow("rate above 384000 dropped")
            << 48000 << std::vector<Step>{pushAt(10, 384001, 1, 3841, 0.5f), pullAt(10, 480)} << "0|0*480";
        QTest::newRow("33 channels dropped")
            << 48000 << std::vector<Step>{pushAt(10, 48000, 33, 480, 0.5f), pullAt(10, 480)} << "0|0*480";
        QTest::newRow("source 2 dropped")
            << 48000 << std::vector<Step>{pushAt(10, 48000, 1, 480, 0.5f, 0, 2), pullAt(10, 480)} << "0|0*480";
        // 16001 frames at 8 kHz last 2.000125 s, so the chunk would begin near frame 474. If it
        // were accepted, it would be heard at the end of the 480 frames pulled.
        QTest::newRow("more than two seconds in one chunk dropped")
            << 48000 << std::vector<Step>{pushAt(2010, 8000, 1, 16001, 0.5f), pullAt(2010, 480)} << "0|0*480";
    }
    void mixesChunksOntoTheTimeline()
    {
        QFETCH(int, outputRate);
        QFETCH(std::vector<Step>, steps);
        QFETCH(QString, expected);
        RecordingAudioMix mix(outputRate, clock());
        QCOMPARE(runs(play(mix, steps)), expected);
    }

    void pushesBeforeTheFirstResetAreIgnored()
    {
        RecordingAudioMix mix(48000, clock());
        // No reset here, so the mix has no start of its timeline when the chunk arrives.
        play(mix, {pushAt(0, 48000, 1, 480, 0.5f)}, false);
        setTime(10);
        // The reset comes later but at the same moment, so the chunk would land in frames 0..479.
        mix.reset();
        QCOMPARE(runs(mix.pull(480)), QStringLiteral("0|0*480"));
    }

    void pullsOfAnInvalidSizeChangeNothing_data()
    {
        QTest::addColumn<int>("frames");
        QTest::newRow("0") << 0;
        QTest::newRow("-1") << -1;
        QTest::newRow("capacity + 1") << 96001;
    }
    void pullsOfAnInvalidSizeChangeNothing()
    {
        QFETCH(int, frames);
        RecordingAudioMix mix(48000, clock());
        play(mix, {pushAt(10, 48000, 1, 480, 0.5f)});
        QVERIFY(mix.pull(frames).empty());
        QCOMPARE(mix.pulledFrames(), 0);
        // The refused pull consumed nothing: the same 480 frames are still there from the first
        // one on.
        QCOMPARE(runs(mix.pull(480)), QStringLiteral("0.5|0.5*480"));
        QCOMPARE(mix.pulledFrames(), 480);
    }

    void pulledSlotsAreSilentAfterwards()
    {
        RecordingAudioMix mix(48000, clock());
        play(mix, {pushAt(10, 48000, 1, 480, 0.5f)});
        // A pull returns two floats per frame. Taking exactly the capacity brings the read
        // position back to the slot where the sound was.
        QCOMPARE(mix.pull(mix.capacity()).size(), std::size_t(2 * mix.capacity()));
        // The same ring slots again, two seconds later: nothing was written there since.
        QCOMPARE(runs(mix.pull(480)), QStringLiteral("0|0*480"));
        // The count of pulled frames keeps growing past the capacity and does not wrap with the
        // ring.
        QCOMPARE(mix.pulledFrames(), mix.capacity() + 480);
    }

    void resetForgetsEverything()
    {
        RecordingAudioMix mix(48000, clock());
        // 380 frames of sound are still waiting when the reset comes, so both the read position
        // and the stored sound have to be cleared.
        play(mix, {pushAt(10, 48000, 1, 480, 0.5f), pullAt(10, 100)});
        setTime(0);
        mix.reset();
        QCOMPARE(mix.pulledFrames(), 0);
        QCOMPARE(runs(mix.pull(480)), QStringLiteral("0|0*480"));
    }

    void pushAllocatesNothing_data()
    {
        QTest::addColumn<Step>("step");
        QTest::newRow("48 kHz stereo") << pushAt(10, 48000, 2, 480, 0.5f, 0.5f);
        QTest::newRow("44.1 kHz mono") << pushAt(10, 44100, 1, 441, 0.5f);
        // The highest rate and channel count that a push accepts: 3840 frames of 32 channels are
        // 122,880 samples.
        QTest::newRow("32 channels at 384 kHz") << pushAt(10, 384000, 32, 3840, 0.5f);
        QTest::newRow("re-anchored far ahead") << pushAt(5000, 48000, 2, 480, 0.5f);
        QTest::newRow("dropped") << pushAt(10, 48000, 33, 480, 0.5f);
    }
    void pushAllocatesNothing()
    {
        QFETCH(Step, step);
        RecordingAudioMix mix(48000, clock());
        // Without a reset the pushes would be ignored, and the test would measure nothing.
        mix.reset();
        // Built before the counting starts, because the vector allocates.
        const std::vector<float> samples = chunkOf(step);
        setTime(step.atMs);
        allocations = 0;
        countAllocations = true;
        mix.push(step.source, samples.data(), samples.size(), step.rate, step.channels);
        // The first push anchors the source to the clock; the second one finds it already
        // anchored.
        mix.push(step.source, samples.data(), samples.size(), step.rate, step.channels);
        // Switched off before the comparison, so that nothing the test framework allocates is
        // counted.
        countAllocations = false;
        QCOMPARE(allocations.load(), 0);
        // The count sees allocations at all: a pull allocates its result.
        countAllocations = true;
        const std::vector<float> pulled = mix.pull(10);
        countAllocations = false;
        // Exactly one: the result has to be allocated at its full size, as a vector growing step
        // by step would count more.
        QCOMPARE(allocations.load(), 1);
    }
};

ORVANE_TEST_GUILESS_MAIN(TestRecordingAudioMix)
#include "tst_recordingaudiomix.moc"
