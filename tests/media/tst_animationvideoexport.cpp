// Animation MP4 export: frame count and sound length, solo for the sound, letterboxing, refusals before any
// frame, checked by reading the written file back.
#include "AnimationTestSupport.h"
#include "MediaTestSupport.h"
#include "media/AnimationAudio.h"
#include "media/AnimationVideoExport.h"
#include "media/VideoFrameStream.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace orvane;
using namespace orvane::animationtest;
using orvane::mediatest::runFfmpeg;

namespace {

struct Export {
    bool written = false;
    QString error;
};

Export exportTo(const ProjectDocument& document, const QString& path, VideoExportOptions options = {})
{
    options.outputPath = path;
    std::atomic<bool> cancel{false};
    Export result;
    result.written = exportAnimationVideo(document, "comp", options, cancel, {}, &result.error);
    return result;
}

AnimationAsset soundAsset(const QString& path, std::string id = "sound")
{
    AnimationAsset asset = fileAsset(std::move(id), AnimationLayerKind::Audio, path, 1, 1, 3'000'000);
    asset.hasAudio = true;
    return asset;
}

AnimationLayer soundLayer(std::string id, const AnimationAsset& asset, std::int64_t durationUs)
{
    AnimationLayer layer = mediaLayer(std::move(id), asset, 0, 0, 10, 10, durationUs);
    return layer;
}

// A canvas of `size` filled red, lasting `durationUs` at `fps`, with the given extra layers and assets.
ProjectDocument redDocument(QSize size, std::int64_t durationUs, int fps, std::vector<AnimationLayer> extra = {},
                            std::vector<AnimationAsset> assets = {})
{
    AnimationLayer fill = boxLayer("fill", AnimationLayerKind::Solid, 0, 0, size.width(), size.height(), 0xFF0000FFu);
    fill.durationUs = durationUs;
    extra.insert(extra.begin(), fill);
    ProjectDocument document = canvasDocument(size);
    setAnimation(document, std::move(assets), {composition(std::move(extra), durationUs, fps)});
    return document;
}

AnimationAudioInfo probe(const QString& path)
{
    GenerationControl control;
    return inspectAnimationAudio(path, control);
}

} // namespace

class TestAnimationVideoExport : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

    QString file(const QString& name) const { return dir.filePath(name); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        QCOMPARE(runFfmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=3", file("sine.wav")}),
                 QString());
    }

    void silentCompositionIgnoresTheMusicFile()
    {
        const QString output = file("silent.mp4");
        VideoExportOptions options;
        options.musicFile = file("sine.wav");
        const Export result = exportTo(redDocument(QSize(1280, 720), 1'010'000, 24), output, options);
        QVERIFY2(result.written, qPrintable(result.error));
        const AnimationAudioInfo info = probe(output);
        QVERIFY(info.hasVideo);
        QVERIFY(!info.hasAudio);
        GenerationControl control;
        // 1.01 s at 24 fps: 25 frames (timed in whole milliseconds).
        const std::int64_t duration = openVideoFrameStream(output, control, 0)->durationUs();
        QVERIFY2(std::abs(duration - 1'041'667) <= 1000, qPrintable(QString::number(duration)));
    }

    void soundLastsAsLongAsThePicture()
    {
        const AnimationAsset sound = soundAsset(file("sine.wav"));
        const QString output = file("sound.mp4");
        const Export result = exportTo(
            redDocument(QSize(1280, 720), 1'010'000, 24, {soundLayer("music", sound, 1'010'000)}, {sound}), output);
        QVERIFY2(result.written, qPrintable(result.error));
        const AnimationAudioInfo info = probe(output);
        QVERIFY(info.hasAudio);
        // The mix is 25 / 24 s long, and so is the sound track.
        QVERIFY2(std::abs(info.durationUs - 1'041'667) <= 25'000, qPrintable(QString::number(info.durationUs)));
    }

    void soloedSoundMutesTheOthers_data()
    {
        QTest::addColumn<bool>("solo");
        QTest::addColumn<double>("peak");
        QTest::newRow("both sound") << false << 0.25;
        QTest::newRow("one soloed") << true << 0.125;
    }
    void soloedSoundMutesTheOthers()
    {
        QFETCH(bool, solo);
        QFETCH(double, peak);
        const AnimationAsset sound = soundAsset(file("sine.wav"));
        AnimationLayer first = soundLayer("first", sound, 1'000'000);
        first.solo = solo;
        const AnimationLayer second = soundLayer("second", sound, 1'000'000);
        const QString output = file(solo ? "solo.mp4" : "both.mp4");
        const Export result = exportTo(redDocument(QSize(1280, 720), 1'000'000, 25, {first, second}, {sound}), output);
        QVERIFY2(result.written, qPrintable(result.error));
        const AnimationAudioInfo info = probe(output);
        const double loudest = *std::max_element(info.waveform.begin(), info.waveform.end());
        QVERIFY2(std::abs(loudest - peak) < 0.03, qPrintable(QString::number(loudest)));
        // For the picture a soloed audio layer does not count: the fill is still shown.
        GenerationControl control;
        const QImage frame = openVideoFrameStream(output, control, 0)->frameAt(0, control);
        QVERIFY(qRed(frame.pixel(640, 360)) > 200);
    }

    void squareCanvasIsLetterboxed()
    {
        const QString output = file("square.mp4");
        const Export result = exportTo(redDocument(QSize(1000, 1000), 200'000, 25), output);
        QVERIFY2(result.written, qPrintable(result.error));
        GenerationControl control;
        const QImage frame = openVideoFrameStream(output, control, 0)->frameAt(0, control);
        QCOMPARE(frame.size(), QSize(1280, 720));
        // 720 x 720 at (280, 0), black bands on both sides.
        for (const int x : {290, 640, 990})
            QVERIFY2(qRed(frame.pixel(x, 360)) > 200, qPrintable(QString::number(x)));
        for (const int x : {5, 270, 1010, 1275})
            QVERIFY2(qRed(frame.pixel(x, 360)) < 40, qPrintable(QString::number(x)));
    }

    void refusedBeforeAnyFrame()
    {
        // A touched sound file is refused before rendering: no file is written.
        const QString copy = file("touched.wav");
        QVERIFY(QFile::copy(file("sine.wav"), copy));
        const AnimationAsset sound = soundAsset(copy, "touched");
        QFile touched(copy);
        QVERIFY(touched.open(QIODevice::ReadWrite));
        QVERIFY(touched.setFileTime(QFileInfo(copy).lastModified().addSecs(9), QFileDevice::FileModificationTime));
        touched.close();
        const QString output = file("refused.mp4");
        Export result =
            exportTo(redDocument(QSize(640, 360), 500'000, 25, {soundLayer("music", sound, 500'000)}, {sound}), output);
        QVERIFY(!result.written);
        QCOMPARE(result.error, QStringLiteral("Audio media is missing or was replaced: touched"));

        const ProjectDocument plain = redDocument(QSize(640, 360), 500'000, 25);
        VideoExportOptions rate;
        rate.audioSampleRate = 22050;
        QCOMPARE(exportTo(plain, output, rate).error, QStringLiteral("Audio sample rate must be 44100 or 48000 Hz."));
        VideoExportOptions logo;
        logo.logoFile = copy; // not a picture
        QCOMPARE(exportTo(plain, output, logo).error, QStringLiteral("Logo image is invalid or too large."));
        VideoExportOptions options;
        options.outputPath = output;
        std::atomic<bool> cancel{true};
        QString error;
        QVERIFY(!exportAnimationVideo(plain, "comp", options, cancel, {}, &error));
        QCOMPARE(error, QStringLiteral("Canceled."));
        cancel = false;
        QVERIFY(!exportAnimationVideo(plain, "other", options, cancel, {}, &error));
        QCOMPARE(error, QStringLiteral("Animation no longer exists."));
        QVERIFY(!QFileInfo::exists(output));
    }
};

ORVANE_TEST_MAIN(TestAnimationVideoExport)
#include "tst_animationvideoexport.moc"
