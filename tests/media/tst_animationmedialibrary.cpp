// The animation media library's files: inspection into asset records (images, video, audio, known and
// repeated files, failures, cancellation) and collecting asset files into one folder.
#include "MediaTestSupport.h"
#include "media/AnimationMediaLibrary.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

using namespace orvane;
using namespace orvane::mediatest;

namespace {

// Runs inspectAnimationMedia and collectAnimationMedia on real files, which initTestCase makes
// with ffmpeg or writes as text. The tests share one temporary folder, so a file made by one test
// stays there for those that run later. The helper here gives each inspection a fresh
// GenerationControl; tests that cancel or read the progress counters make their own. Inspection
// reports a failure in the result's error field, whereas collecting throws, so those checks go
// through thrownMessage.
AnimationMediaResult inspect(const QStringList& paths, const std::vector<AnimationAsset>& existing = {})
{
    GenerationControl control;
    return inspectAnimationMedia(paths, existing, control);
}

// Hands the path back as the sign of success and an empty string when the file cannot be opened,
// so callers test isEmpty(). The bytes reach the disk when the QFile is destroyed on return.
QString writeText(const QString& path, const QByteArray& text)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(text);
    return path;
}

// A file that cannot be opened reads as empty, so comparing two files proves a copy only where the
// source is known to have content, as sine.wav does.
QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestAnimationMediaLibrary : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

    // Only builds a name inside the folder; the file need not exist, which missing.wav relies on.
    QString file(const QString& name) const { return dir.filePath(name); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        // runFfmpeg answers an empty string on success, so comparing with QString() puts its
        // message into the test output on failure. Three seconds here become the 3'000'000 us of
        // the "audio" row.
        QCOMPARE(runFfmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=3", file("sine.wav")}),
                 QString());
        // Both generated inputs are endless; -t 2 ends the file, and without it ffmpeg would go on
        // writing.
        QCOMPARE(runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25", "-f", "lavfi", "-i",
                            "sine=sample_rate=48000", "-t", "2", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a",
                            "aac", file("talking.mp4")}),
                 QString());
        QCOMPARE(makeClip(file("landscape.mp4"), "320x240", 25, 1), QString());
        // Copies the coded pictures as they are and only tags them as turned, so a reader has to
        // apply the rotation to see 240 x 320 instead of 320 x 240.
        QCOMPARE(runFfmpeg(
                     {"-i", file("landscape.mp4"), "-c", "copy", "-metadata:s:v:0", "rotate=90", file("portrait.mp4")}),
                 QString());
        // The two text files fail differently: the subtitles open as media but hold no video or
        // audio, while the plain words do not decode at all.
        QVERIFY(!writeText(file("notes.srt"), "1\n00:00:00,000 --> 00:00:01,000\nHello\n").isEmpty());
        QVERIFY(!writeText(file("notes.txt"), "plain words, not media").isEmpty());
    }

    void imageSizeLimits_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("accepted");
        // Lies exactly on both limits: the longest side allowed, and 8192 * 2048 = 16'777'216
        // pixels.
        QTest::newRow("8192 x 2048") << QSize(8192, 2048) << true;
        // Few pixels, but one side is over 8192, so only the side limit can refuse it.
        QTest::newRow("8193 x 1") << QSize(8193, 1) << false;
        // Both sides are well under 8192; the area of 16'785'409 pixels is what refuses it.
        QTest::newRow("4097 x 4097") << QSize(4097, 4097) << false;
        QTest::newRow("small") << QSize(30, 20) << true;
    }
    void imageSizeLimits()
    {
        QFETCH(QSize, size);
        QFETCH(bool, accepted);
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        // The size is part of the name, so the rows do not overwrite each other's file in the
        // shared folder.
        const QString path = file(QStringLiteral("image-%1x%2.png").arg(size.width()).arg(size.height()));
        QVERIFY(image.save(path));
        const AnimationMediaResult result = inspect({path});
        if (!accepted) {
            QCOMPARE(result.error, QStringLiteral("Image exceeds supported dimensions."));
            QVERIFY(result.assets.empty());
            return;
        }
        QCOMPARE(result.error, QString());
        QCOMPARE(result.assets.size(), std::size_t(1));
        const AnimationAsset& asset = result.assets[0];
        QCOMPARE(asset.kind, AnimationLayerKind::Image);
        QCOMPARE(QSize(asset.width, asset.height), size);
        QCOMPARE(asset.durationUs, 0);
        // The record holds the canonical path, with links resolved, even when the caller passed
        // another spelling of it.
        QCOMPARE(asset.path, QFileInfo(path).canonicalFilePath().toStdString());
        QCOMPARE(asset.name, QFileInfo(path).fileName().toStdString());
        // Size and modification time identify the file later: the renderer refuses media whose
        // file no longer matches them.
        QCOMPARE(asset.sourceBytes, QFileInfo(path).size());
        QCOMPARE(asset.sourceModifiedMs, QFileInfo(path).lastModified().toMSecsSinceEpoch());
        // The id is not known beforehand, so the test asks only that it parses as a UUID.
        QVERIFY(!QUuid::fromString(QString::fromStdString(asset.id)).isNull());
    }

    void videoAndAudio_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<qint64>("durationUs");
        QTest::addColumn<bool>("hasAudio");
        QTest::newRow("video with sound")
            << "talking.mp4" << int(AnimationLayerKind::Video) << QSize(320, 240) << qint64(2'000'000) << true;
        // Width and height are swapped against the coded 320 x 240 because the record gives the
        // size as displayed.
        QTest::newRow("turned video") << "portrait.mp4" << int(AnimationLayerKind::Video) << QSize(240, 320)
                                      << qint64(1'000'000) << false;
        // Sound has no picture, and its record carries 1 x 1 rather than an empty size.
        QTest::newRow("audio") << "sine.wav" << int(AnimationLayerKind::Audio) << QSize(1, 1) << qint64(3'000'000)
                               << true;
    }
    void videoAndAudio()
    {
        QFETCH(QString, name);
        QFETCH(int, kind);
        QFETCH(QSize, size);
        QFETCH(qint64, durationUs);
        QFETCH(bool, hasAudio);
        const AnimationMediaResult result = inspect({file(name)});
        QCOMPARE(result.error, QString());
        QCOMPARE(result.assets.size(), std::size_t(1));
        const AnimationAsset& asset = result.assets[0];
        QCOMPARE(int(asset.kind), kind);
        QCOMPARE(QSize(asset.width, asset.height), size);
        QCOMPARE(asset.durationUs, durationUs);
        QCOMPARE(asset.hasAudio, hasAudio);
        // The waveform has 1024 entries whatever the length, here for 2 s and for 3 s of sound,
        // and none without sound.
        QCOMPARE(asset.waveform.size(), std::size_t(hasAudio ? 1024 : 0));
    }

    void notPlayable()
    {
        QCOMPARE(inspect({file("notes.srt")}).error, QStringLiteral("Media has no playable video or audio stream."));
        // Only the start is compared, since the rest of the message depends on the decoder.
        QVERIFY(inspect({file("notes.txt")}).error.startsWith(QStringLiteral("Cannot decode audio: ")));
    }

    void knownAndRepeatedFiles()
    {
        // A link to a file the library holds gives the stored record, unprobed.
        const QString link = file("link.wav");
        QVERIFY(QFile::link(file("sine.wav"), link));
        AnimationAsset known;
        known.id = "known";
        known.name = "Known sound";
        // The record names the real file while the request names the link, so the match has to
        // resolve the link first.
        known.path = file("sine.wav").toStdString();
        known.kind = AnimationLayerKind::Audio;
        // Probing a three-second tone could not give 123, so finding it in the result shows the
        // stored record came back.
        known.durationUs = 123;
        const AnimationMediaResult reused = inspect({link}, {known});
        QCOMPARE(reused.error, QString());
        QCOMPARE(reused.assets.size(), std::size_t(1));
        QCOMPARE(reused.assets[0], known);

        // The same file twice gives one record.
        const AnimationMediaResult twice = inspect({file("sine.wav"), link});
        QCOMPARE(twice.error, QString());
        QCOMPARE(twice.assets.size(), std::size_t(1));
    }

    void firstFailureStops()
    {
        // The third file would fail another way: it is never looked at.
        const QString missing = file("missing.wav");
        // The first file is good, yet its record is dropped too: a failure leaves no partial list.
        const AnimationMediaResult result = inspect({file("sine.wav"), missing, file("notes.txt")});
        QCOMPARE(result.error, QStringLiteral("Cannot read media: ") + missing);
        QVERIFY(result.assets.empty());
    }

    void cancelDiscardsTheRecords()
    {
        GenerationControl control;
        control.canceled = true;
        const AnimationMediaResult result = inspectAnimationMedia({file("sine.wav")}, {}, control);
        QVERIFY(result.assets.empty());
        // Cancelling is not an error. The caller has to look at its control to tell a cancelled
        // run from one that found nothing.
        QCOMPARE(result.error, QString());
    }

    void collectCopiesIntoTheFolder()
    {
        QTemporaryDir destination;
        AnimationAsset asset;
        asset.id = "a1";
        asset.name = "Sound";
        asset.path = file("sine.wav").toStdString();
        asset.kind = AnimationLayerKind::Audio;
        GenerationControl control;
        const AnimationMediaResult result = collectAnimationMedia({asset}, destination.filePath("media"), control);
        // The target name is the asset's id, a hyphen and the source's file name, so files of
        // equal name from different folders do not collide.
        const QString target = destination.filePath("media/a1-sine.wav");
        QCOMPARE(result.assets.size(), std::size_t(1));
        QCOMPARE(result.assets[0].path, target.toStdString());
        QCOMPARE(result.assets[0].name, std::string("Sound"));
        // The asset went in without a size; the returned record describes the copy.
        QCOMPARE(result.assets[0].sourceBytes, QFileInfo(target).size());
        QCOMPARE(contentOf(target), contentOf(file("sine.wav")));
        // Progress counts assets, not bytes: one asset gives 1 of 1.
        QCOMPARE(control.total.load(), 1);
        QCOMPARE(control.completed.load(), 1);

        // Collecting the collected record into the same folder again finds it in place: nothing is copied,
        // and the file's size and time are read again.
        AnimationAsset stale = result.assets[0];
        // Neither value can be true of the file, so correct ones in the result must have been read
        // from disk.
        stale.sourceBytes = 1;
        stale.sourceModifiedMs = 1;
        GenerationControl again;
        const AnimationMediaResult inPlace = collectAnimationMedia({stale}, destination.filePath("media"), again);
        QCOMPARE(inPlace.assets.size(), std::size_t(1));
        QCOMPARE(inPlace.assets[0].sourceBytes, QFileInfo(target).size());
        QCOMPARE(inPlace.assets[0].path, target.toStdString());
        QCOMPARE(inPlace.assets[0].sourceModifiedMs, QFileInfo(target).lastModified().toMSecsSinceEpoch());
        // A second copy would show up here as a1-a1-sine.wav.
        QCOMPARE(QDir(destination.filePath("media")).entryList(QDir::Files), QStringList{"a1-sine.wav"});

        // Another file under the target name is never replaced.
        AnimationAsset other = asset;
        // The id stays a1, so the target becomes a1-talking.mp4, the name occupied next.
        other.path = file("talking.mp4").toStdString();
        QVERIFY(!writeText(destination.filePath("media/a1-talking.mp4"), "someone else's").isEmpty());
        QCOMPARE(thrownMessage([&] { collectAnimationMedia({other}, destination.filePath("media"), again); }),
                 QStringLiteral("Media destination already exists: ") + destination.filePath("media/a1-talking.mp4"));
        QCOMPARE(contentOf(destination.filePath("media/a1-talking.mp4")), QByteArray("someone else's"));

        QCOMPARE(thrownMessage([&] { collectAnimationMedia({asset}, QString(), again); }),
                 QStringLiteral("Cannot create media directory."));
    }

    void collectCancelLeavesNoFile()
    {
        QTemporaryDir destination;
        AnimationAsset asset;
        asset.id = "a2";
        asset.name = "Clip";
        asset.path = file("talking.mp4").toStdString();
        asset.kind = AnimationLayerKind::Video;
        GenerationControl control;
        control.canceled = true;
        // The control is cancelled before the call, which keeps the outcome independent of how
        // fast the copy runs.
        const AnimationMediaResult result = collectAnimationMedia({asset}, destination.path(), control);
        QVERIFY(result.assets.empty());
        QCOMPARE(result.error, QString());
        QVERIFY(QDir(destination.path()).isEmpty());
    }
};

ORVANE_TEST_GUILESS_MAIN(TestAnimationMediaLibrary)
#include "tst_animationmedialibrary.moc"
