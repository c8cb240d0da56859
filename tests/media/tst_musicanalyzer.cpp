// Tests of the music analysis engine: the transform, feeding limits, snapshots, onset picking and the beat grid.
#include "media/MusicAnalyzer.h"

#include "MediaTestSupport.h"

#include <QTest>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

using namespace orvane;

// Lets the options be stored in a QVariant, which the addColumn and QFETCH calls of
// optionsAreChecked need. The macro has to stand outside any namespace and before the first use of
// the type.
Q_DECLARE_METATYPE(orvane::MusicAnalysisOptions)
using orvane::mediatest::thrownMessage;

namespace {

constexpr double Pi = std::numbers::pi;

// Interleaved stereo at 24000 Hz: a 10 ms 1 kHz click every `beatSeconds` (the lavfi click-track formula).
std::vector<float> clickTrack(double seconds, double beatSeconds = 0.5)
{
    const auto frames = static_cast<std::size_t>(seconds * MusicSampleRate);
    std::vector<float> samples(frames * 2);
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / MusicSampleRate;
        // The beat at 0.5 s starts at frame 12000, where the remainder is 0, and sounds for 240
        // frames. 1 kHz completes whole periods in half a second, so with the default spacing each
        // click begins at phase zero.
        const double value = std::fmod(t, beatSeconds) < 0.01 ? 0.8 * std::sin(2 * Pi * 1000 * t) : 0.0;
        samples[2 * i] = samples[2 * i + 1] = static_cast<float>(value);
    }
    return samples;
}

// Feeds the samples in blocks of 8192 floats, that is 4096 stereo frames, with a shorter last
// block. The even size never splits a frame, and windows of 1024 frames overlap the joins, so the
// analyzer has to carry samples from one call to the next.
MusicAnalyzer fedWith(const std::vector<float>& samples, MusicAnalysisOptions options = {})
{
    MusicAnalyzer analyzer(options);
    for (std::size_t at = 0; at < samples.size(); at += 8192)
        analyzer.feed(samples.data() + at, std::min<std::size_t>(8192, samples.size() - at));
    return analyzer;
}

// A fed-looking snapshot of `count` hops whose novelty is `base` except where `peaks` says otherwise.
MusicAnalyzerSnapshot syntheticSnapshot(std::size_t count, double base,
                                        const std::vector<std::pair<int, double>>& peaks)
{
    MusicAnalyzerSnapshot snapshot;
    snapshot.frameCount = static_cast<std::int64_t>(count) * MusicHopFrames + MusicWindowFrames;
    for (std::size_t i = 0; i < count; ++i) {
        // Number of audio frames consumed when window i is complete. Its centre lies 512 frames
        // earlier: for i = 0 that is frame 512, or 21333 us after integer division.
        const std::int64_t n = static_cast<std::int64_t>(i) * MusicHopFrames + MusicWindowFrames;
        MusicFeatureFrame frame;
        frame.centerUs = (n - 512) * 1'000'000 / MusicSampleRate;
        frame.peakUs = frame.centerUs;
        frame.flux = base;
        frame.energy = 0.01;
        snapshot.frames.push_back(frame);
    }
    for (const auto& [index, value] : peaks)
        snapshot.frames[static_cast<std::size_t>(index)].flux = value;
    // One value per started millisecond of 24 frames, rounded up. 200 hops give 200 * 256 + 1024 =
    // 52224 frames and so 2176 values; another length would be refused when the analyzer is built
    // from the snapshot.
    snapshot.envelope.assign(static_cast<std::size_t>((snapshot.frameCount + 23) / 24), 0.5f);
    return snapshot;
}

} // namespace

// The tests need no decoder: they feed computed samples, or build a snapshot by hand where exact
// novelty values matter. Refusals are compared by exception text through thrownMessage, where an
// empty string stands for no exception.
class TestMusicAnalyzer : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void transformMatchesPlainDft()
    {
        std::vector<std::complex<double>> data(MusicWindowFrames);
        for (int j = 0; j < MusicWindowFrames; ++j)
            data[j] = {std::sin(0.37 * j) + 0.25 * std::cos(3.1 * j) + (j % 7) * 0.01, 0.0};
        // musicFft1024 works in place and overwrites its argument, so the direct sum needs its own
        // copy of the input.
        const std::vector<std::complex<double>> input = data;
        musicFft1024(data.data());
        double worst = 0;
        for (int k = 0; k < MusicWindowFrames; ++k) {
            std::complex<double> sum = 0;
            // Fixes the convention as well as the accuracy: negative exponent and no scaling by
            // the length. A transform divided by 1024 or with the opposite sign would miss the
            // bound.
            for (int j = 0; j < MusicWindowFrames; ++j)
                sum += input[j] * std::polar(1.0, -2 * Pi * double(k) * j / MusicWindowFrames);
            worst = std::max(worst, std::abs(sum - data[k]));
        }
        QVERIFY2(worst < 1e-9, qPrintable(QString::number(worst)));
        QCOMPARE(musicHannWindow()[0], 0.0);
        // The window is symmetric, so its last value is zero too, apart from rounding in the
        // cosine. A periodic window of the same length would end at about 9.4e-6 and fail here.
        QVERIFY(std::abs(musicHannWindow()[1023]) < 1e-15);
    }

    void optionsAreChecked_data()
    {
        QTest::addColumn<MusicAnalysisOptions>("options");
        QTest::addColumn<bool>("valid");
        const MusicAnalysisOptions defaults;
        QTest::newRow("defaults") << defaults << true;
        // Changes one setting in a copy of the defaults, so each refused row has a single cause.
        auto with = [&](auto change) {
            MusicAnalysisOptions o = defaults;
            change(o);
            return o;
        };
        QTest::newRow("sensitivity 1") << with([](auto& o) { o.sensitivity = 1; }) << true;
        QTest::newRow("sensitivity above 1") << with([](auto& o) { o.sensitivity = 1.01; }) << false;
        // NaN makes every ordering comparison false, so a test for "below 0 or above 1" alone
        // would let it through.
        QTest::newRow("sensitivity nan") << with([](auto& o) { o.sensitivity = std::nan(""); }) << false;
        // The shortest interval is inclusive: 20'000 us is accepted and 19'999 is not.
        QTest::newRow("interval 20 ms") << with([](auto& o) { o.minimumIntervalUs = 20'000; }) << true;
        QTest::newRow("interval too short") << with([](auto& o) { o.minimumIntervalUs = 19'999; }) << false;
        QTest::newRow("interval too long") << with([](auto& o) { o.minimumIntervalUs = 2'000'001; }) << false;
        QTest::newRow("negative start") << with([](auto& o) { o.rangeStartUs = -1; }) << false;
        QTest::newRow("empty range") << with([](auto& o) { o.rangeEndUs = o.rangeStartUs; }) << false;
        QTest::newRow("past an hour") << with([](auto& o) { o.rangeEndUs = 3'600'000'001; }) << false;
    }
    void optionsAreChecked()
    {
        QFETCH(MusicAnalysisOptions, options);
        QFETCH(bool, valid);
        const QString expected = valid ? QString() : QStringLiteral("Invalid music analysis settings.");
        // The options come in by two ways, the constructor and analyze, and both must apply the
        // same check. The second is tried on an analyzer without samples, so valid options must
        // not fail on empty input either.
        QCOMPARE(thrownMessage([&] { MusicAnalyzer analyzer(options); }), expected);
        const MusicAnalyzer analyzer;
        QCOMPARE(thrownMessage([&] { analyzer.analyze(options, {}); }), expected);
    }

    void feedRefusesBadInput()
    {
        MusicAnalyzer analyzer;
        const float three[3] = {0.1f, 0.2f, 0.3f};
        QCOMPARE(thrownMessage([&] { analyzer.feed(three, 3); }), QStringLiteral("Incomplete stereo audio frame."));
        // The refused block must leave no trace: not even its one complete frame is counted.
        QCOMPARE(analyzer.frameCount(), std::int64_t(0));
        // Only the last value is infinite, so the check has to go through the whole block.
        const float bad[4] = {0.1f, 0.2f, 0.3f, std::numeric_limits<float>::infinity()};
        QCOMPARE(thrownMessage([&] { analyzer.feed(bad, 4); }), QStringLiteral("Audio contains non-finite samples."));
    }

    void feedStopsAfterOneHour()
    {
        // A narrow range keeps the hour of zeros cheap: feature frames are only computed near its start.
        MusicAnalyzer analyzer(MusicAnalysisOptions{0.5, 200'000, 0, 20'000, false});
        const std::vector<float> zeros(2 * 1'200'000, 0.0f);
        // 72 blocks of 1'200'000 frames make 86'400'000 frames, exactly 3600 s at 24000 Hz. The
        // full hour is still accepted; a single frame more is refused.
        for (int block = 0; block < 72; ++block)
            analyzer.feed(zeros.data(), zeros.size());
        QCOMPARE(analyzer.frameCount(), MusicMaxFrames);
        QCOMPARE(thrownMessage([&] { analyzer.feed(zeros.data(), 2); }),
                 QStringLiteral("Music exceeds the one-hour limit."));
        // 3600 s at one value per millisecond. The refused frame has added none.
        QCOMPARE(analyzer.snapshot().envelope.size(), std::size_t(3'600'000));
    }

    void envelopeHoldsOnePeakPerMillisecond()
    {
        MusicAnalyzer analyzer;
        std::vector<float> samples(2 * 25, 0.0f);
        // Index 2 * 3 is the left channel of frame 3, while 2 * 24 + 1 below is the right channel
        // of frame 24. Each envelope value is the largest magnitude over both channels, so the
        // sign is lost.
        samples[2 * 3] = -1.5f;      // clamped to 1 in the envelope
        samples[2 * 24 + 1] = 0.25f; // the 25th frame opens a second, partial millisecond
        analyzer.feed(samples.data(), samples.size());
        const MusicAnalyzerSnapshot snapshot = analyzer.snapshot();
        QCOMPARE(snapshot.envelope, (std::vector<float>{1.0f, 0.25f}));
        // 25 frames are far short of the 1024 that the first window needs. Analysis must still
        // work without any feature frame.
        QVERIFY(snapshot.frames.empty());
        const MusicAnalysisResult result = analyzer.analyze({}, {});
        QCOMPARE(result.waveform, snapshot.envelope);
        // Integer division drops the fraction: 25 frames last 1041 us.
        QCOMPARE(result.durationUs, std::int64_t(25 * 1'000'000 / 24'000));
        QVERIFY(result.onsets.empty());
    }

    void silenceGivesNothing()
    {
        const MusicAnalyzer analyzer = fedWith(std::vector<float>(2 * 5 * MusicSampleRate, 0.0f));
        // One feature frame for the first full window and one for each further hop of 256: (120000
        // - 1024) / 256 + 1 = 465. The samples left after the last hop give none.
        QCOMPARE(analyzer.frames().size(), std::size_t((5 * MusicSampleRate - 1024) / 256 + 1));
        const MusicAnalysisResult result = analyzer.analyze({}, {});
        QVERIFY(result.onsets.empty());
        QVERIFY(!result.beatGrid);
        QCOMPARE(result.waveform.size(), std::size_t(5000));
        QVERIFY(std::all_of(result.waveform.begin(), result.waveform.end(), [](float v) { return v == 0.0f; }));
    }

    void clickTrackGivesBeatGrid_data()
    {
        QTest::addColumn<qint64>("rangeStartUs");
        QTest::addColumn<qint64>("expectedOriginUs");
        QTest::newRow("whole file") << qint64(0) << qint64(0);
        // The clicks lie at multiples of 0.5 s, so the first one inside a range that starts at 1.2
        // s is at 1.5 s.
        QTest::newRow("from 1.2 s") << qint64(1'200'000) << qint64(1'500'000);
    }
    void clickTrackGivesBeatGrid()
    {
        QFETCH(qint64, rangeStartUs);
        QFETCH(qint64, expectedOriginUs);
        const MusicAnalyzer analyzer = fedWith(clickTrack(8));
        MusicAnalysisOptions options;
        options.rangeStartUs = rangeStartUs;
        const MusicAnalysisResult result = analyzer.analyze(options, {});
        // The shorter range still holds 13 clicks, from 1.5 s to 7.5 s, so the bound tolerates a
        // few that are not picked.
        QVERIFY(result.onsets.size() >= 8);
        for (std::size_t i = 1; i < result.onsets.size(); ++i)
            QVERIFY(result.onsets[i - 1].timeUs < result.onsets[i].timeUs);
        QVERIFY(result.beatGrid.has_value());
        QVERIFY2(std::abs(result.beatGrid->bpm - 120) < 1, qPrintable(QString::number(result.beatGrid->bpm)));
        QVERIFY(result.gridFit > 0.95);
        // 35 ms is a little more than three hops of 256 frames, each about 10.7 ms.
        QVERIFY2(std::llabs(result.beatGrid->originUs - expectedOriginUs) <= 35'000,
                 qPrintable(QString::number(result.beatGrid->originUs)));
        // The grid covers the analysed range, not the stretch between its first and last beat: it
        // starts at 1.2 s even though the origin is near 1.5 s.
        QCOMPARE(result.beatGrid->firstUs, std::int64_t(rangeStartUs));
        QCOMPARE(result.beatGrid->endUs, std::int64_t(8'000'000));
        QCOMPARE(result.beatGrid->beatsPerBar, 4);
        QVERIFY(result.beatGrid->enabled && !result.beatGrid->edited && result.beatGrid->analysisId.empty());

        // Analysis leaves the analyzer alone: the same settings give the same result again.
        const MusicAnalysisResult again = analyzer.analyze(options, {});
        QCOMPARE(again.onsets, result.onsets);
        QCOMPARE(again.beatGrid, result.beatGrid);
    }

    void shortRangeGivesNoGrid()
    {
        const MusicAnalyzer analyzer = fedWith(clickTrack(8));
        MusicAnalysisOptions options;
        options.rangeStartUs = 1'000'000;
        options.rangeEndUs = 4'900'000;
        const MusicAnalysisResult result = analyzer.analyze(options, {});
        // Clicks fall at 1.0 s, 1.5 s and so on up to 4.5 s, eight in all; the one right on the
        // range start may be missed. The grid is withheld although steady onsets are found.
        QVERIFY(result.onsets.size() >= 7);
        QVERIFY(!result.beatGrid);
    }

    void analysisCanBeCanceled()
    {
        const MusicAnalyzer analyzer = fedWith(clickTrack(16));
        try {
            // The callback asks for cancellation each time it is polled, so analyze has to throw
            // instead of returning a partial result.
            analyzer.analyze({}, [] { return true; });
            // The two exception types are unrelated branches of std::exception, so a caller can
            // tell a cancel from bad settings by type alone.
            QFAIL("no cancel");
        } catch (const std::invalid_argument&) {
            QFAIL("cancel is not a settings error");
        } catch (const std::runtime_error& error) {
            QCOMPARE(QString::fromUtf8(error.what()), QStringLiteral("Canceled."));
        }
    }

    void thresholdFollowsSensitivity_data()
    {
        QTest::addColumn<double>("sensitivity");
        QTest::addColumn<double>("expected");
        // m = 1, a = 2, G = 10
        QTest::newRow("0") << 0.0 << 1 + 4 * 2 + 0.04 * 10;
        // With these inputs the threshold falls from 9.4 at sensitivity 0 to 2.15 at sensitivity
        // 1: a higher sensitivity lets weaker peaks pass.
        QTest::newRow("1") << 1.0 << 1 + 0.5 * 2 + 0.015 * 10;
    }
    void thresholdFollowsSensitivity()
    {
        QFETCH(double, sensitivity);
        QFETCH(double, expected);
        QVERIFY(std::abs(musicOnsetThreshold(1, 2, 10, sensitivity) - expected) < 1e-12);
    }

    void minimumIntervalKeepsTheStrongerCandidate_data()
    {
        QTest::addColumn<double>("first");
        QTest::addColumn<double>("second");
        QTest::addColumn<int>("kept");
        // Frames 50 and 64 lie 14 hops (149 ms) apart.
        QTest::newRow("second stronger") << 1.0 << 2.0 << 64;
        QTest::newRow("first stronger") << 2.0 << 1.0 << 50;
    }
    void minimumIntervalKeepsTheStrongerCandidate()
    {
        QFETCH(double, first);
        QFETCH(double, second);
        QFETCH(int, kept);
        MusicAnalyzerSnapshot snapshot = syntheticSnapshot(200, 0.01, {{50, first}, {64, second}});
        // Taken before the snapshot is moved into the analyzer, after which its frames must not be
        // read.
        const std::int64_t keptTime = snapshot.frames[static_cast<std::size_t>(kept)].peakUs;
        const MusicAnalyzer analyzer(std::move(snapshot));
        const MusicAnalysisResult result = analyzer.analyze({}, {});
        // Both peaks stand far above the base of 0.01, so each would count alone. The default
        // minimum interval is longer than their 149 ms distance and leaves one.
        QCOMPARE(result.onsets.size(), std::size_t(1));
        QCOMPARE(result.onsets[0].timeUs, keptTime);
        // Works out as 1 in both rows, since the kept peak has novelty 2 each time and strength is
        // relative to the strongest.
        QCOMPARE(result.onsets[0].strength, kept == 64 ? second / 2 : 1.0);
    }

    void snapshotRoundTripsAndRestoreChecksIt_data()
    {
        QTest::addColumn<int>("defect");
        QTest::newRow("intact") << 0;
        QTest::newRow("envelope one short") << 1;
        QTest::newRow("centres not rising") << 2;
        QTest::newRow("low flux above flux") << 3;
        QTest::newRow("energy above 1") << 4;
        QTest::newRow("envelope value above 1") << 5;
        QTest::newRow("frame count past an hour") << 6;
        QTest::newRow("peak past the end") << 7;
    }
    // Each defect breaks one rule in an otherwise real snapshot, taken from 2 s of clicks. That
    // gives 184 feature frames and 2000 envelope values, so the indexes used below exist.
    void snapshotRoundTripsAndRestoreChecksIt()
    {
        QFETCH(int, defect);
        const MusicAnalyzer fed = fedWith(clickTrack(2));
        MusicAnalyzerSnapshot snapshot = fed.snapshot();
        QCOMPARE(snapshot.envelope.size(), std::size_t((snapshot.frameCount + 23) / 24));
        switch (defect) {
        case 1:
            snapshot.envelope.pop_back();
            break;
        case 2:
            // Equal centres are already wrong: they have to rise strictly from frame to frame.
            snapshot.frames[3].centerUs = snapshot.frames[2].centerUs;
            break;
        case 3:
            snapshot.frames[3].lowFlux = snapshot.frames[3].flux + 1;
            break;
        case 4:
            snapshot.frames[3].energy = 1.01;
            break;
        case 5:
            snapshot.envelope[7] = 1.5f;
            break;
        case 6:
            snapshot.frameCount = MusicMaxFrames + 1;
            break;
        case 7:
            // One microsecond beyond the end of the audio: 48000 frames last 2'000'000 us, so the
            // peak is put at 2'000'001.
            snapshot.frames[3].peakUs = snapshot.frameCount * 1'000'000 / 24'000 + 1;
            break;
        default:
            break;
        }
        if (defect != 0) {
            QCOMPARE(thrownMessage([&] { MusicAnalyzer restored(std::move(snapshot)); }),
                     QStringLiteral("Invalid music analysis cache."));
            // The snapshot was moved from inside the lambda, so the checks below must not use it.
            return;
        }
        const MusicAnalyzer restored(std::move(snapshot));
        QCOMPARE(restored.frames(), fed.frames());
        // The snapshot has to carry everything the analysis reads, since the restored analyzer was
        // never fed a sample and must still find the same onsets.
        QCOMPARE(restored.analyze({}, {}).onsets, fed.analyze({}, {}).onsets);
        QCOMPARE(restored.snapshot().envelope, fed.snapshot().envelope);
    }
};

ORVANE_TEST_GUILESS_MAIN(TestMusicAnalyzer)
#include "tst_musicanalyzer.moc"
