// Animation audio: probing (streams, cover art, durations, waveform), float decoding through the platform
// decoder, and mixing clips into a float WAVE file, on sound files made at test time.
#include "MediaTestSupport.h"
#include "media/AnimationAudio.h"

#include <QAudioBuffer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <cmath>
#include <limits>

using namespace orvane;
using namespace orvane::mediatest;

namespace {

// Builds a set of small sound and video files once with ffmpeg, then runs the audio code on them.
// The probing tests compare stream flags, durations and waveform bins, the decoding tests count
// the frames handed to a callback, and the mixing tests write a WAVE file and read it back. Mixed
// files are mostly read through one helper that rejects a wrong header or size by returning no
// samples, so the tests look at the sample count before they trust a silent stretch. The fixtures
// share one temporary directory and are only read after setup.
const QString InvalidClip = QStringLiteral("Invalid animation audio clip.");

// Gives each probe a fresh control whose canceled flag nobody sets. The cancellation test calls
// the probe directly instead.
AnimationAudioInfo inspect(const QString& path)
{
    GenerationControl control;
    return inspectAnimationAudio(path, control);
}

// The cancel flag is local and stays false, so a test that needs cancellation has to call
// mixAnimationAudio itself.
void mix(const std::vector<VideoAudioClip>& clips, double seconds, const QString& path, int rate = 48000)
{
    std::atomic<bool> cancel{false};
    mixAnimationAudio(clips, seconds, path, cancel, rate);
}

// The float samples of a mixed file after checking its header.
std::vector<float> mixedSamples(const QString& path, std::int64_t frames, int rate)
{
    QFile file(path);
    // A frame is two channels of 4-byte floats, 8 bytes, after a 44-byte header: 96000 frames make
    // a file of 768044 bytes. Any mismatch returns an empty vector.
    if (!file.open(QIODevice::ReadOnly) || file.size() != 44 + frames * 8)
        return {};
    const QByteArray bytes = file.readAll();
    const char* h = bytes.constData();
    // The RIFF size counts everything after its own first 8 bytes, hence the data size plus 36.
    // Format 3 is IEEE float, and the remaining fields must agree with each other: 2 channels, 8
    // bytes per frame, 32 bits per sample and a byte rate of 8 times the sample rate.
    if (bytes.left(4) != "RIFF" || qFromLittleEndian<quint32>(h + 4) != quint32(frames * 8 + 36) ||
        bytes.mid(8, 8) != "WAVEfmt " || qFromLittleEndian<quint16>(h + 20) != 3 ||
        qFromLittleEndian<quint16>(h + 22) != 2 || qFromLittleEndian<quint32>(h + 24) != quint32(rate) ||
        qFromLittleEndian<quint32>(h + 28) != quint32(rate * 8) || qFromLittleEndian<quint16>(h + 32) != 8 ||
        qFromLittleEndian<quint16>(h + 34) != 32 || bytes.mid(36, 4) != "data" ||
        qFromLittleEndian<quint32>(h + 40) != quint32(frames * 8))
        return {};
    std::vector<float> samples(std::size_t(frames) * 2);
    // The bytes are copied unconverted, which relies on the host storing floats in little-endian
    // order as WAVE does.
    std::memcpy(samples.data(), h + 44, samples.size() * 4);
    return samples;
}

// The argument order differs from the struct: the source offset comes last here because few tests
// need it, but it is the second member of VideoAudioClip.
VideoAudioClip clipOf(const QString& path, double start, double duration, double volume = 1, double offset = 0)
{
    return VideoAudioClip{path, offset, start, duration, volume};
}

// The bounds index interleaved samples, not frames, so callers pass twice the frame number. The
// end is clamped to the vector, and an empty range gives 0, the same value as silence.
double peakOf(const std::vector<float>& samples, std::size_t from, std::size_t to)
{
    double peak = 0;
    for (std::size_t i = from; i < std::min(to, samples.size()); ++i)
        peak = std::max(peak, double(std::fabs(samples[i])));
    return peak;
}

} // namespace

class TestAnimationAudio : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

    QString file(const QString& name) const { return dir.filePath(name); }

private Q_SLOTS:
    // Qt Test calls this once before the other tests and skips them if it fails, so they can rely
    // on every fixture being there.
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        // The shared input is 3 s long. The expected durations and frame counts below follow from
        // that.
        const QStringList sine{"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=3"};
        QCOMPARE(runFfmpeg(sine + QStringList{file("sine.wav")}), QString());
        QCOMPARE(runFfmpeg(sine + QStringList{"-c:a", "aac", file("sine.m4a")}), QString());
        QCOMPARE(runFfmpeg(sine + QStringList{"-c:a", "flac", file("sine.flac")}), QString());
        // Matroska keeps no duration per stream: only the container's.
        QCOMPARE(runFfmpeg(sine + QStringList{file("sine.mka")}), QString());
        QCOMPARE(runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25", "-f", "lavfi", "-i",
                            "sine=sample_rate=48000", "-t", "2", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a",
                            "aac", file("talking.mp4")}),
                 QString());
        QCOMPARE(makeClip(file("silent.mp4"), "320x240", 25, 1), QString());
        QImage cover(64, 64, QImage::Format_RGB32);
        cover.fill(Qt::red);
        QVERIFY(cover.save(file("cover.png")));
        // The attached_pic flag marks the image stream as cover art. Without it the file would
        // look like a sound with a real video stream, which is the case that the hasVideo check
        // must tell apart.
        QCOMPARE(runFfmpeg({"-i", file("sine.wav"), "-i", file("cover.png"), "-map", "0:a", "-map", "1:v", "-c:a",
                            "libmp3lame", "-c:v", "mjpeg", "-disposition:v:0", "attached_pic", file("cover.mp3")}),
                 QString());
        // The lengths sit around the accepted limits: just under 1 ms, exactly one hour, and half
        // a second more. Mono 8-bit sound at 8 kHz keeps the hour at about 29 MB.
        for (const auto& [name, seconds] :
             {std::pair{"short.wav", "0.0009"}, std::pair{"hour.wav", "3600"}, std::pair{"toolong.wav", "3600.5"}}) {
            QCOMPARE(runFfmpeg(
                         {"-f", "lavfi", "-i", "anullsrc=r=8000:cl=mono", "-t", seconds, "-c:a", "pcm_u8", file(name)}),
                     QString());
        }
    }

    void streamsAndDuration_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("hasAudio");
        QTest::addColumn<bool>("hasVideo");
        QTest::addColumn<qint64>("durationUs");
        QTest::newRow("wave") << "sine.wav" << true << false << qint64(3'000'000);
        QTest::newRow("container duration") << "sine.mka" << true << false << qint64(3'003'000);
        // A file without sound is not refused: the probe reports duration 0 and, as checked below,
        // an empty waveform.
        QTest::newRow("video only") << "silent.mp4" << false << true << qint64(0);
        // A duration of -1 stands for a value that is checked only against a range.
        QTest::newRow("cover art is no video") << "cover.mp3" << true << false << qint64(-1);
        QTest::newRow("video with sound") << "talking.mp4" << true << true << qint64(-1);
        QTest::newRow("one hour") << "hour.wav" << true << false << qint64(3'600'000'000);
    }
    void streamsAndDuration()
    {
        QFETCH(QString, name);
        QFETCH(bool, hasAudio);
        QFETCH(bool, hasVideo);
        QFETCH(qint64, durationUs);
        const AnimationAudioInfo info = inspect(file(name));
        QCOMPARE(info.hasAudio, hasAudio);
        QCOMPARE(info.hasVideo, hasVideo);
        // The range from 1.9 s to 3.1 s has to cover both the 2 s video and the 3 s MP3, whose
        // exact lengths depend on encoder padding.
        if (durationUs >= 0)
            QCOMPARE(info.durationUs, durationUs);
        else
            QVERIFY(info.durationUs > 1'900'000 && info.durationUs < 3'100'000);
        QCOMPARE(info.waveform.size(), std::size_t(hasAudio ? AudioWaveformBins : 0));
    }

    // The hour.wav row above covers the upper limit from the other side: exactly 3600 s is
    // accepted.
    void durationLimits_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("0.0009 s") << "short.wav";
        QTest::newRow("3600.5 s") << "toolong.wav";
    }
    void durationLimits()
    {
        QFETCH(QString, name);
        QCOMPARE(thrownMessage([&] { inspect(file(name)); }),
                 QStringLiteral("Audio duration must be between 1 ms and 1 hour."));
    }

    void inspectionRefusals()
    {
        GenerationControl canceled;
        // The flag is set before the call, so the probe has to report it by throwing rather than
        // by returning a partial result.
        canceled.canceled = true;
        QCOMPARE(thrownMessage([&] { inspectAnimationAudio(file("sine.wav"), canceled); }),
                 QStringLiteral("Canceled."));
        // Not media at all: the probe's refusal, not the decoder's.
        QFile text(file("notes.txt"));
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("plain words");
        text.close();
        // Only the prefix is compared, because the detail after it is not fixed by this test.
        QVERIFY(thrownMessage([&] { inspect(file("notes.txt")); }).startsWith(QStringLiteral("Cannot decode audio: ")));
    }

    void waveformFollowsTheSound()
    {
        // The sine's amplitude is 1/8 over the whole file.
        const AnimationAudioInfo info = inspect(file("sine.wav"));
        // Each of the 1024 bins covers about 2.9 ms of the 3 s, longer than the 2.3 ms period of
        // 440 Hz, so a single bin already holds a full peak. Reading the first, middle and last
        // bins shows that the waveform spans the whole file.
        for (const double bin : {info.waveform.front(), info.waveform[512], info.waveform.back()})
            QVERIFY2(std::abs(bin - 0.125) < 0.01, qPrintable(QString::number(bin)));
        const AnimationAudioInfo silence = inspect(file("hour.wav"));
        // Unsigned 8-bit sound stores silence as 128, so an exact 0.0 also shows that this offset
        // is removed.
        QCOMPARE(*std::max_element(silence.waveform.begin(), silence.waveform.end()), 0.0);
    }

    void waveformBins()
    {
        std::vector<double> bins(AudioWaveformBins, 0.0);
        // The position is passed in and advanced by each call, so a file can be fed in several
        // buffers.
        std::int64_t index = 0;
        const float nan = std::numeric_limits<float>::quiet_NaN();
        // Expected 2048 samples: two per bin. The NaN is skipped but moves the position on.
        const float first[] = {nan, 0.5f, -0.75f, 2.0f};
        addWaveformSamples(bins, index, 2048, first, 4);
        // Samples 0 and 1 belong to bin 0, samples 2 and 3 to bin 1. All four count towards the
        // position, the NaN included.
        QCOMPARE(index, 4);
        QCOMPARE(bins[0], 0.5);
        QCOMPARE(bins[1], 1.0); // |2| is capped at 1
        // Samples past the expected count all land in the last bin.
        index = 5000;
        const float late[] = {0.25f, 0.125f};
        addWaveformSamples(bins, index, 2048, late, 2);
        // Position 5000 would map to bin 2500, beyond the end, so it is held at 1023. The bin
        // keeps the larger value: 0.125 does not replace the earlier 0.25.
        QCOMPARE(bins[1023], 0.25);
        // Sample 4 would be the first one in bin 2, so the first batch must leave it untouched.
        QCOMPARE(bins[2], 0.0);
    }

    void decodesToTheRequestedFormat_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("expectedFrames");
        QTest::addColumn<int>("tolerance"); // compressed formats pad or trim a little
        // The expected count is 3 s times the requested rate, for example 3 x 8000 = 24000. Frames
        // are counted per channel set, so mono and stereo give the same number.
        QTest::newRow("wave stereo 48 kHz") << "sine.wav" << 48000 << 2 << 144000 << 0;
        QTest::newRow("wave mono 8 kHz") << "sine.wav" << 8000 << 1 << 24000 << 0;
        QTest::newRow("aac 44.1 kHz") << "sine.m4a" << 44100 << 2 << 132300 << 3000;
        QTest::newRow("flac") << "sine.flac" << 48000 << 2 << 144000 << 2000;
    }
    void decodesToTheRequestedFormat()
    {
        QFETCH(QString, name);
        QFETCH(int, rate);
        QFETCH(int, channels);
        QFETCH(int, expectedFrames);
        QFETCH(int, tolerance);
        std::atomic<bool> cancel{false};
        qint64 frames = 0;
        decodeAudioPcm(file(name), rate, channels, cancel, [&](const QAudioBuffer& buffer) {
            // A failed comparison inside the lambda returns from the lambda only. The test is
            // marked as failed while decoding goes on.
            QCOMPARE(buffer.format().sampleFormat(), QAudioFormat::Float);
            frames += buffer.frameCount();
        });
        QVERIFY2(std::abs(frames - expectedFrames) <= tolerance, qPrintable(QString::number(frames)));
    }

    void decodeFailures()
    {
        std::atomic<bool> cancel{false};
        const auto ignore = [](const QAudioBuffer&) {};
        // The text for a missing file is left open. The test only asks that some message is
        // thrown.
        QVERIFY(!thrownMessage([&] { decodeAudioPcm(file("missing.wav"), 48000, 2, cancel, ignore); }).isEmpty());
        // An exception of the callback ends decoding with its own text.
        QCOMPARE(thrownMessage([&] {
                     decodeAudioPcm(file("sine.wav"), 48000, 2, cancel,
                                    [](const QAudioBuffer&) { throw std::runtime_error("stop here"); });
                 }),
                 QStringLiteral("stop here"));
        // The lambdas use this same flag by reference, so it is raised last, after the cases that
        // need decoding to run.
        cancel = true;
        QCOMPARE(thrownMessage([&] { decodeAudioPcm(file("sine.wav"), 48000, 2, cancel, ignore); }),
                 QStringLiteral("Canceled."));
    }

    void mixRefusals_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<int>("rate");
        QTest::addColumn<QString>("message");
        const QString limits = QStringLiteral("Mixed audio exceeds WAVE size limits.");
        QTest::newRow("rate") << 1.0 << 22050 << QStringLiteral("Audio sample rate must be 44100 or 48000 Hz.");
        QTest::newRow("no duration") << 0.0 << 48000 << limits;
        QTest::newRow("not a number") << std::nan("") << 48000 << limits;
        // 11184.82 s at 384000 bytes per second is 4294970880 bytes, more than a 32-bit size can
        // hold. The longest accepted mix, tested further down, is about 11184.8105 s.
        QTest::newRow("past the 48 kHz limit") << 11184.82 << 48000 << limits;
    }
    void mixRefusals()
    {
        QFETCH(double, seconds);
        QFETCH(int, rate);
        QFETCH(QString, message);
        // The clip list is empty, so a refusal can come only from the duration or the rate.
        QCOMPARE(thrownMessage([&] { mix({}, seconds, file("refused.wav"), rate); }), message);
    }

    void mixLayout()
    {
        const QString path = file("layout.wav");
        // Volume 0 and a start at the end are skipped without decoding (their files do not exist).
        mix({clipOf(file("missing.wav"), 0, 1, 0), clipOf(file("missing.wav"), 2, 1),
             clipOf(file("sine.wav"), 1.5, 1.0, 1, 0.5)},
            2, path);
        const std::vector<float> samples = mixedSamples(path, 96000, 48000);
        // Two seconds at 48 kHz are 96000 frames of two samples. This check comes first because an
        // empty vector would also have a peak of 0 in the next comparison.
        QCOMPARE(samples.size(), std::size_t(192000));
        // Silence before 1.5 s, the sine after: cut at the end of the mix.
        QCOMPARE(peakOf(samples, 0, 2 * 72000), 0.0);
        QVERIFY(std::abs(peakOf(samples, 2 * 72000, samples.size()) - 0.125) < 0.002);

        // A source shorter than its clip leaves the rest silent; at 44.1 kHz the frame count is rounded.
        const QString shortPath = file("short-source.wav");
        // 4.00001 s at 44.1 kHz is 176400.441 frames, which must become 176400 and not 176401.
        mix({clipOf(file("sine.wav"), 0, 5)}, 4.00001, shortPath, 44100);
        const std::vector<float> longer = mixedSamples(shortPath, 176400, 44100);
        QCOMPARE(longer.size(), std::size_t(2 * 176400));
        // The 3 s source ends at frame 132300. Stopping at 132000 and starting again at 132400
        // leaves a small gap around that point, where resampling may blur the edge.
        QVERIFY(peakOf(longer, 0, 2 * 132000) > 0.1);
        QCOMPARE(peakOf(longer, 2 * 132400, longer.size()), 0.0);
    }

    // The longest 48 kHz mix: its RIFF size is above 2^31 and is stored as an unsigned 32-bit value. The
    // data area is never written, so the file stays sparse.
    void longestMixHasAnUnsignedHeader()
    {
        const QString path = file("longest.wav");
        // 4294967251 is the largest 32-bit value less the 44 header bytes, and 384000 is the byte
        // rate. The quotient gives 536870906.375 frames, rounded down to 536870906, or 4294967248
        // data bytes.
        mix({}, 4294967251.0 / 384000.0, path);
        QFile written(path);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.size(), qint64(44) + qint64(536870906) * 8);
        // Only the header is read. The helper mixedSamples would load the whole file of about 4 GB
        // into memory.
        const QByteArray header = written.read(44);
        // The data size of 4294967248 plus 36. Both header fields are above 2147483647, so a
        // signed conversion on the way would spoil them.
        QCOMPARE(qFromLittleEndian<quint32>(header.constData() + 4), 4294967284u);
        QCOMPARE(qFromLittleEndian<quint32>(header.constData() + 40), 4294967248u);
        written.close();
        QFile::remove(path);
    }

    void overlappingClipsAdd()
    {
        const QString single = file("single.wav");
        const QString both = file("both.wav");
        mix({clipOf(file("sine.wav"), 0, 3)}, 3, single);
        mix({clipOf(file("sine.wav"), 0, 3, 0.5), clipOf(file("sine.wav"), 0, 3, 0.25)}, 3, both);
        const std::vector<float> one = mixedSamples(single, 144000, 48000);
        const std::vector<float> two = mixedSamples(both, 144000, 48000);
        // The loop below uses the length of the first vector to index both, so the sizes have to
        // match.
        QCOMPARE(two.size(), one.size());
        float worst = 0;
        for (std::size_t i = 0; i < one.size(); ++i)
            worst = std::max(worst, std::fabs(two[i] - 0.75f * one[i]));
        QVERIFY2(worst < 1e-6f, qPrintable(QString::number(worst)));
    }

    // Clips are checked one at a time as the mix reaches them, not all up front. A bad second clip
    // therefore stops the mix after the first one has been written.
    void invalidClipFailsAfterEarlierClips_data()
    {
        QTest::addColumn<double>("volume");
        QTest::addColumn<double>("start");
        QTest::newRow("volume 2.5") << 2.5 << 0.0;
        QTest::newRow("negative start") << 1.0 << -0.5;
    }
    void invalidClipFailsAfterEarlierClips()
    {
        QFETCH(double, volume);
        QFETCH(double, start);
        const QString path = file("invalid.wav");
        QCOMPARE(thrownMessage([&] {
                     mix({clipOf(file("sine.wav"), 0, 1), clipOf(file("sine.wav"), start, 1, volume)}, 1, path);
                 }),
                 InvalidClip);
        // The file left behind by the failed mix still has a complete header for 48000 frames and
        // contains the first clip's sound.
        QVERIFY(peakOf(mixedSamples(path, 48000, 48000), 0, 96000) > 0.1);
    }

    void cancelStopsTheMix()
    {
        // The flag is already true at the start, and the call goes straight to mixAnimationAudio
        // because the mix helper keeps its own flag.
        std::atomic<bool> cancel{true};
        QCOMPARE(thrownMessage([&] {
                     mixAnimationAudio({clipOf(file("sine.wav"), 0, 3)}, 3, file("canceled.wav"), cancel, 48000);
                 }),
                 QStringLiteral("Canceled."));
    }
};

ORVANE_TEST_GUILESS_MAIN(TestAnimationAudio)
#include "tst_animationaudio.moc"
