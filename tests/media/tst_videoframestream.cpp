// Frame reads by time from a running decoder: output sizes and arguments, restarts, the reduced-size
// cache, the duration boundary, file changes and streams without timestamps, on clips made at test time.
#include "MediaTestSupport.h"
#include "media/VideoFrameStream.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace orvane;
using namespace orvane::mediatest;

namespace {

constexpr std::int64_t FrameUs = 40000; // 25 frames a second

std::unique_ptr<VideoFrameStream> open(const QString& path, int maxDimension = 0)
{
    GenerationControl control;
    return openVideoFrameStream(path, control, maxDimension);
}

QImage frameAt(VideoFrameStream& stream, std::int64_t timeUs)
{
    GenerationControl control;
    return stream.frameAt(timeUs, control);
}

// Images that differ in any pixel differ here too (the clips are a moving test pattern).
bool samePixels(const QImage& a, const QImage& b)
{
    return a.size() == b.size() &&
           a.convertToFormat(QImage::Format_RGBA8888) == b.convertToFormat(QImage::Format_RGBA8888);
}

} // namespace

class TestVideoFrameStream : public QObject {
    Q_OBJECT
    QTemporaryDir clips;

    QString clip(const QString& name) const { return clips.filePath(name); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(clips.isValid());
        QCOMPARE(makeClip(clip("small.mp4"), "320x240", 25, 4), QString());
        QCOMPARE(makeClip(clip("full.mp4"), "1920x1080", 25, 1), QString());
        QCOMPARE(
            runFfmpeg({"-i", clip("small.mp4"), "-c", "copy", "-metadata:s:v:0", "rotate=270", clip("portrait.mp4")}),
            QString());
        // A raw Annex-B stream: the probe lists its frames without timestamps.
        QCOMPARE(makeClip(clip("raw.h264"), "320x240", 25, 10,
                          {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-bsf:v", "h264_mp4toannexb"}),
                 QString());
        // Only the coded size matters in these, so one grey PNG frame each: it encodes in a fraction of
        // the time a lossless video codec takes at 20 megapixels.
        for (const auto& [name, size] : {std::pair{"wide.mkv", "9000x10"}, std::pair{"large.mkv", "5000x4000"},
                                         std::pair{"square.mkv", "4096x4096"}, std::pair{"strip.mkv", "8192x2"}}) {
            QCOMPARE(runFfmpeg({"-f", "lavfi", "-i", QStringLiteral("color=black:size=%1:rate=25").arg(size),
                                "-frames:v", "1", "-c:v", "png", "-pix_fmt", "gray", clip(name)}),
                     QString());
        }
    }

    void outputSizeFollowsMaximumDimension_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("maxDimension");
        QTest::addColumn<QSize>("frameSize");
        QTest::addColumn<QString>("scale"); // the filter argument, or "" for none
        QTest::newRow("reduced") << "full.mp4" << 480 << QSize(480, 270) << "scale=480:270";
        QTest::newRow("maximum above the size still filters")
            << "full.mp4" << 4000 << QSize(1920, 1080) << "scale=1920:1080";
        QTest::newRow("full size") << "full.mp4" << 0 << QSize(1920, 1080) << "";
        QTest::newRow("portrait turned") << "portrait.mp4" << 0 << QSize(240, 320) << "";
        QTest::newRow("portrait reduced") << "portrait.mp4" << 160 << QSize(120, 160) << "scale=160:120";
        // Truncation would leave no row at all: the reduced side keeps one pixel.
        QTest::newRow("thin strip") << "strip.mkv" << 480 << QSize(480, 1) << "scale=480:1";
    }
    void outputSizeFollowsMaximumDimension()
    {
        QFETCH(QString, name);
        QFETCH(int, maxDimension);
        QFETCH(QSize, frameSize);
        QFETCH(QString, scale);
        auto stream = open(clip(name), maxDimension);
        const QStringList arguments = stream->decoderArguments(0);
        QCOMPARE(arguments.contains("-vf"), !scale.isEmpty());
        if (!scale.isEmpty())
            QCOMPARE(arguments.at(arguments.indexOf("-vf") + 1), scale);
        const QImage image = frameAt(*stream, 0);
        QCOMPARE(image.size(), frameSize);
        QCOMPARE(image.format(), QImage::Format_RGBA8888);
        QCOMPARE(stream->frameSize(), frameSize);
    }

    void argumentsAreExact()
    {
        auto stream = open(clip("small.mp4"));
        QVERIFY(stream->hasTimestamps());
        const QStringList head{"-hide_banner",        "-loglevel", "error",         "-xerror",  "-nostdin",
                               "-protocol_whitelist", "file,pipe", "-noautorotate", "-threads", "2"};
        const QStringList tail{"-i",       clip("small.mp4"), "-map",        "0:V:0",    "-an", "-sn",
                               "-dn",      "-fps_mode",       "passthrough", "-threads", "2",   "-f",
                               "rawvideo", "-pix_fmt",        "rgba",        "pipe:1"};
        QCOMPARE(stream->decoderArguments(0), head + tail);
        // Frame 10 starts 0.4 s after the first frame, which the mp4 clip puts at 0.
        const QStringList seek{"-seek_timestamp", "1", "-accurate_seek", "-ss", "0.399998"};
        QCOMPARE(stream->decoderArguments(10), head + seek + tail);

        auto raw = open(clip("raw.h264"));
        QVERIFY(!raw->hasTimestamps());
        QVERIFY(!raw->decoderArguments(10).contains("-ss"));
    }

    void codedSizeLimits_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("9000 x 10") << "wide.mkv" << false;
        QTest::newRow("5000 x 4000") << "large.mkv" << false;
        QTest::newRow("4096 x 4096") << "square.mkv" << true;
    }
    void codedSizeLimits()
    {
        QFETCH(QString, name);
        QFETCH(bool, accepted);
        const QString message = thrownMessage([&] { open(clip(name)); });
        QCOMPARE(message, accepted ? QString() : QStringLiteral("视频尺寸超出支持范围。"));
    }

    void offlineFileIsRefused()
    {
        const QString missing = clip("missing.mp4");
        QCOMPARE(thrownMessage([&] { open(missing); }),
                 QStringLiteral("视频素材离线或内置解码器缺失：%1").arg(missing));
    }

    void sameFrameIsServedWithoutReading()
    {
        auto stream = open(clip("small.mp4"));
        const QImage first = frameAt(*stream, 5 * FrameUs);
        const std::int64_t decoded = stream->framesDecoded();
        QCOMPARE(decoded, 6);
        const QImage again = frameAt(*stream, 5 * FrameUs + FrameUs - 1);
        QCOMPARE(stream->framesDecoded(), decoded);
        QVERIFY(samePixels(first, again));
    }

    void oneFrameBack_data()
    {
        QTest::addColumn<int>("maxDimension");
        QTest::addColumn<int>("restarts");
        QTest::newRow("reduced: from the cache") << 160 << 0;
        QTest::newRow("full size: a restart") << 0 << 1;
    }
    void oneFrameBack()
    {
        QFETCH(int, maxDimension);
        QFETCH(int, restarts);
        auto stream = open(clip("small.mp4"), maxDimension);
        const QImage earlier = frameAt(*stream, 20 * FrameUs);
        const QImage later = frameAt(*stream, 21 * FrameUs);
        QVERIFY(!samePixels(earlier, later));
        const std::int64_t starts = stream->decoderStarts();
        QVERIFY(samePixels(frameAt(*stream, 20 * FrameUs), earlier));
        QCOMPARE(stream->decoderStarts() - starts, restarts);
    }

    // The stream reuses the buffer of a frame no one holds any more; a frame a caller still holds
    // keeps its pixels while later frames are read. Every other frame is kept here, the rest dropped.
    void heldFramesKeepTheirPixels_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("maxDimension");
        QTest::newRow("coded size") << QStringLiteral("small.mp4") << 0;
        QTest::newRow("reduced, with recent frames") << QStringLiteral("small.mp4") << 160;
        QTest::newRow("turned") << QStringLiteral("portrait.mp4") << 0;
    }

    void heldFramesKeepTheirPixels()
    {
        QFETCH(QString, name);
        QFETCH(int, maxDimension);
        auto stream = open(clip(name), maxDimension);
        QList<std::pair<QImage, QImage>> kept; // as served, and a copy made then
        QImage previous;
        for (std::int64_t frame = 0; frame < 12; ++frame) {
            const QImage image = frameAt(*stream, frame * FrameUs);
            const QImage copy = image.copy();
            QVERIFY(!samePixels(copy, previous)); // the pattern moves, so an overwrite would show
            previous = copy;
            if (frame % 2 == 1)
                kept.append({image, copy});
        }
        QCOMPARE(stream->framesDecoded(), 12);
        for (const auto& [image, copy] : kept)
            QVERIFY(samePixels(image, copy));
    }

    void seekLandsOnTheRequestedFrame()
    {
        auto sequential = open(clip("small.mp4"));
        auto seeking = open(clip("small.mp4"));
        QImage expected;
        for (std::int64_t frame = 0; frame <= 95; ++frame)
            expected = frameAt(*sequential, frame * FrameUs);
        const QImage sought = frameAt(*seeking, 95 * FrameUs + 123);
        QCOMPARE(seeking->decoderStarts(), 2); // the jump of 95 frames seeks
        QCOMPARE(seeking->framesDecoded(), 1);
        QVERIFY(samePixels(sought, expected));
    }

    void durationBoundary()
    {
        auto stream = open(clip("small.mp4"));
        QCOMPARE(stream->durationUs(), 100 * FrameUs);
        QVERIFY(!frameAt(*stream, stream->durationUs() - 1).isNull());
        const QString outside = QStringLiteral("视频图层超出原始素材时长，请重新设置裁剪范围。");
        QCOMPARE(thrownMessage([&] { frameAt(*stream, stream->durationUs()); }), outside);
        QCOMPARE(thrownMessage([&] { frameAt(*stream, -1); }), outside);
    }

    void changedFileFailsForGood()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("copy.mp4");
        QVERIFY(QFile::copy(clip("small.mp4"), path));
        auto stream = open(path);
        QVERIFY(!frameAt(*stream, 0).isNull());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(QFileInfo(path).lastModified().addSecs(5), QFileDevice::FileModificationTime));
        file.close();
        const QString changed = QStringLiteral("视频素材在处理期间已改变，未提交结果。");
        QCOMPARE(thrownMessage([&] { frameAt(*stream, FrameUs); }), changed);
        // Putting the time back does not repair the stream.
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(QFileInfo(path).lastModified().addSecs(-5), QFileDevice::FileModificationTime));
        file.close();
        QCOMPARE(thrownMessage([&] { frameAt(*stream, 0); }), changed);
    }

    void withoutTimestampsTheGapIsDecoded()
    {
        auto stream = open(clip("raw.h264"));
        QCOMPARE(stream->durationUs(), 250 * FrameUs);
        frameAt(*stream, 0);
        QCOMPARE(stream->decoderStarts(), 1);
        const QImage far = frameAt(*stream, 200 * FrameUs);
        QCOMPARE(stream->decoderStarts(), 1);
        QCOMPARE(stream->framesDecoded(), 201);
        // Going back decodes again from the beginning.
        frameAt(*stream, 199 * FrameUs);
        QCOMPARE(stream->decoderStarts(), 2);
        QCOMPARE(stream->framesDecoded(), 401);
        QVERIFY(samePixels(frameAt(*stream, 200 * FrameUs), far));
    }

    // Between requests the owner's thread may run its event loop (the preview worker does): the decoder
    // then waits on a full pipe instead of pouring every frame into memory.
    void idleDecoderStaysBounded()
    {
        const auto residentBytes = [] {
            QFile statm(QStringLiteral("/proc/self/statm"));
            if (!statm.open(QIODevice::ReadOnly))
                return qint64(-1);
            return statm.readAll().split(' ').value(1).toLongLong() * 4096;
        };
        auto stream = open(clip("full.mp4"));
        frameAt(*stream, 0);
        const qint64 before = residentBytes();
        QTest::qWait(1500); // 24 more frames of 8 MiB would be ready by now
        const qint64 grown = residentBytes() - before;
        QVERIFY2(grown < 48 * 1024 * 1024, qPrintable(QString::number(grown)));
        QVERIFY(!frameAt(*stream, 24 * FrameUs).isNull());
        QCOMPARE(stream->decoderStarts(), 1);
    }

    // The frame size plays no part in cancelling, so the small clip serves.
    void cancelStopsAndTheNextRequestRestarts()
    {
        auto stream = open(clip("small.mp4"));
        GenerationControl canceled;
        canceled.canceled = true;
        QCOMPARE(thrownMessage([&] { stream->frameAt(10 * FrameUs, canceled); }), QStringLiteral("已取消"));
        auto reference = open(clip("small.mp4"));
        QImage expected;
        for (std::int64_t frame = 0; frame <= 10; ++frame)
            expected = frameAt(*reference, frame * FrameUs);
        QVERIFY(samePixels(frameAt(*stream, 10 * FrameUs), expected));
    }
};

ORVANE_TEST_GUILESS_MAIN(TestVideoFrameStream)
#include "tst_videoframestream.moc"
