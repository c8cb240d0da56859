// The MP4 writer: encoder listing and choice, the exact encoder arguments, the checks made before any
// file exists, failures that must leave no partial file and an untouched target, and real encodes
// whose video and audio tracks last exactly as long as the frames.
#include "MediaTestSupport.h"
#include "media/Mp4Encoder.h"
#include "media/VideoEncoderProbe.h"
#include "media/VideoProbe.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QElapsedTimer>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <csignal>
#include <limits>
#include <stdexcept>

using namespace orvane;
using namespace orvane::mediatest;

namespace {

// These lines imitate the listing of "ffmpeg -encoders": a flag field whose first letter is V for
// video or A for audio, then the encoder name, then free text. The free text can repeat the name,
// so a search through the whole line would not be a reliable match.
const QByteArray X264Line = " V....D libx264              libx264 H.264 / AVC / MPEG-4 AVC (codec h264)\n";
const QByteArray AacLine = " A....D aac                  AAC (Advanced Audio Coding)\n";
const QByteArray ToolboxLine = " V....D h264_videotoolbox    VideoToolbox H.264 Encoder (codec h264)\n";
const QByteArray OpenH264Line = " V....D libopenh264          OpenH264 H.264 (codec h264)\n";

// Draws in a 32-bit format while the encoder is fed rgb24, so the writer has to convert each
// picture. Hue and bar position follow the index, which makes neighbouring frames differ.
QImage testFrame(std::uint64_t index, int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor::fromHsv(int(index * 7 % 360), 200, 220));
    QPainter painter(&image);
    painter.fillRect(int(index % std::uint64_t(width)), 0, 8, height, Qt::white);
    return image;
}

// Durations of the video and audio streams of a file, in seconds (-1 for a missing stream).
QPair<double, double> streamDurations(const QString& file)
{
    QProcess probe;
    // Asks for JSON with only the type and duration of each stream.
    probe.start(bundledTool(QStringLiteral("ffprobe")),
                {"-v", "error", "-show_entries", "stream=codec_type,duration", "-of", "json", file});
    probe.waitForFinished(30000);
    // Stays at -1 if the file has no such stream, a value no real duration can have; realEncodes()
    // uses it to tell that a silent video has no audio track.
    double video = -1;
    double audio = -1;
    for (const QJsonValue& stream : QJsonDocument::fromJson(probe.readAllStandardOutput())["streams"].toArray()) {
        // ffprobe writes durations as JSON strings, so reading the value directly as a number
        // would give 0.
        const double duration = stream["duration"].toString().toDouble();
        if (stream["codec_type"].toString() == "video")
            video = duration;
        else if (stream["codec_type"].toString() == "audio")
            audio = duration;
    }
    return {video, audio};
}

} // namespace

// Tests the writer with two kinds of tool. Fake ffmpeg scripts play out failures that a real
// encoder would not produce on demand, and the bundled tools make real files that are then
// measured. The music is shared by all tests, while the work folder is new for each row.
class TestMp4Encoder : public QObject {
    Q_OBJECT
    QTemporaryDir fixtures; // music made once per run
    // Holds the target, the fake tool and its notes, and would also hold any partial file left
    // behind.
    std::unique_ptr<QTemporaryDir> dir;

    QString target() const { return dir->filePath("clip.mp4"); }

    // Puts known bytes at the target path, so that a failed export can be shown to have left them
    // alone and a successful one to have replaced them.
    void writeOldTarget() const
    {
        QFile file(target());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("previous video");
    }

    // A file that cannot be opened reads as empty, which matches neither the old bytes nor an
    // encoded result, so the comparison fails.
    QByteArray targetBytes() const
    {
        QFile file(target());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Entries of the work folder other than the fake tool's own files.
    QStringList folderEntries() const
    {
        // Hidden files are listed too, because names starting with a dot, such as
        // ".clip.x.partial.mp4", would otherwise go unnoticed.
        QStringList names = QDir(dir->path()).entryList(QDir::Files | QDir::Hidden);
        for (const char* own : {"ffmpeg", "encoded", "pid", "listing"})
            names.removeAll(QString::fromLatin1(own));
        return names;
    }

    // A fake ffmpeg: "-encoders" prints `listing`; any other run notes "encoded" and runs `encode`.
    QString fakeFfmpeg(const QByteArray& listing, const QByteArray& encode)
    {
        // Kept in a file rather than in the script text, so the listing needs no shell quoting.
        QFile file(dir->filePath("listing"));
        if (!file.open(QIODevice::WriteOnly))
            return {};
        file.write(listing);
        file.close();
        // The encoder query is recognised by its second argument, and "exec cat" ends the script
        // there, so a query leaves no notes. For an encode the process id is written before
        // "encoded" is created; whoever sees "encoded" can rely on the id being there, as
        // cancelWhileFinishing() does.
        const QString path = writeScript(dir->path(), "ffmpeg",
                                         "if [ \"$2\" = -encoders ]; then exec cat '" + file.fileName().toUtf8() +
                                             "'; fi\necho $$ > '" + dir->filePath("pid").toUtf8() + "'\ntouch '" +
                                             dir->filePath("encoded").toUtf8() + "'\n" + encode);
        return path;
    }

    // The size must match the 160 x 120 pictures the tests draw, since a frame of another size
    // ends the encode. No music is set, so AAC is not needed unless a test adds a file.
    VideoExportOptions smallOptions() const
    {
        VideoExportOptions options;
        options.outputPath = target();
        options.width = 160;
        options.height = 120;
        return options;
    }

private Q_SLOTS:
    // Runs once before all tests. The tone lasts 3 seconds, shorter than the 10-second videos with
    // music, so the encoder has to pad or loop it.
    void initTestCase()
    {
        QVERIFY(fixtures.isValid());
        QCOMPARE(runFfmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=3",
                            fixtures.filePath("sine.wav")}),
                 QString());
        // Made from the WAV file, so it has to come second.
        QCOMPARE(runFfmpeg({"-i", fixtures.filePath("sine.wav"), "-c:a", "aac", fixtures.filePath("sine.m4a")}),
                 QString());
    }

    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
    }

    void encoderChoice_data()
    {
        QTest::addColumn<QByteArray>("listing");
        QTest::addColumn<QString>("encoder");
        // VideoToolbox stands first in the listing and still loses: the choice follows a fixed
        // preference, not the order of the lines.
        QTest::newRow("x264 before the rest") << ToolboxLine + X264Line + OpenH264Line << "libx264";
        QTest::newRow("openh264 before videotoolbox") << ToolboxLine + OpenH264Line << "libopenh264";
        QTest::newRow("only videotoolbox") << ToolboxLine + AacLine << "h264_videotoolbox";
        // "libx264rgb" begins with a known name, and its description contains that name as a word
        // of its own; only the complete name column may count.
        QTest::newRow("a longer name is another encoder")
            << QByteArray(" V....D libx264rgb           libx264 H.264 RGB\n") << "";
        // The name is right but the flag says audio, so the line must not be taken for a video
        // encoder.
        QTest::newRow("audio flag") << QByteArray(" A....D libx264              not video\n") << "";
        QTest::newRow("nothing") << QByteArray() << "";
    }

    void encoderChoice()
    {
        QFETCH(QByteArray, listing);
        QFETCH(QString, encoder);
        QCOMPARE(pickH264Encoder(QString::fromUtf8(listing)), encoder);
    }

    void encoderCheck_data()
    {
        QTest::addColumn<QByteArray>("script"); // of the fake ffmpeg; "-" for no tool at all
        QTest::addColumn<bool>("requireAac");
        QTest::addColumn<QString>("error");
        QTest::newRow("no tool") << QByteArray("-") << false << QStringLiteral("未找到随程序提供的视频编码组件。");
        // A failed query is reported as such and not as a missing encoder, whether the tool exits
        // with an error or crashes.
        QTest::newRow("exits 1") << QByteArray("exit 1") << false << QStringLiteral("无法查询视频编码器。");
        QTest::newRow("crashes") << QByteArray("kill -SEGV $$") << false << QStringLiteral("无法查询视频编码器。");
        QTest::newRow("no H.264") << QByteArray("printf '%s' '" + AacLine + "'") << false
                                  << QStringLiteral("当前视频组件不支持 H.264 编码。");
        // The same listing is used twice: it fails when audio is required and passes in the next
        // row, where it is not.
        QTest::newRow("no AAC when needed") << QByteArray("printf '%s' '" + X264Line + "'") << true
                                            << QStringLiteral("当前视频组件不支持 AAC 音频编码。");
        QTest::newRow("no AAC, none needed") << QByteArray("printf '%s' '" + X264Line + "'") << false << "";
        QTest::newRow("both") << QByteArray("printf '%s' '" + X264Line + AacLine + "'") << true << "";
    }

    void encoderCheck()
    {
        QFETCH(QByteArray, script);
        QFETCH(bool, requireAac);
        QFETCH(QString, error);
        // An empty path stands for a tool that was not found; any other row gets a script that
        // answers the query.
        const QString tool = script == "-" ? QString() : writeScript(dir->path(), "ffmpeg", script);
        QCOMPARE(checkVideoEncodersWith(tool, requireAac), error);
    }

    // Here a path is given but nothing lies there, which must be told apart from the empty path of
    // the "no tool" row. The system's reason follows the prefix, so only the prefix is compared.
    void encoderCheckStartFailure()
    {
        const QString message = checkVideoEncodersWith(dir->filePath("missing"), false);
        QVERIFY2(message.startsWith(QStringLiteral("无法启动视频编码组件：")), qPrintable(message));
    }

    // Runs the real query against the tool shipped with the program, so a bundle built without one
    // of the two codecs is noticed here.
    void bundledEncoderHasH264AndAac() { QCOMPARE(checkVideoEncoders(true), QString()); }

    void encoderArguments_data()
    {
        QTest::addColumn<QString>("encoder");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<double>("fps");
        QTest::addColumn<bool>("highQuality");
        QTest::addColumn<qulonglong>("frames");
        QTest::addColumn<QStringList>("codec"); // from "-c:v" up to the audio part

        // x264 is steered by constant quality, 20 for high and 26 for normal, so it gets neither a
        // bit rate nor a keyframe distance.
        QTest::newRow("x264 high quality") << "libx264" << 1280 << 720 << 25.0 << true << qulonglong(250)
                                           << QStringList{"-c:v", "libx264", "-preset", "medium", "-crf", "20"};
        QTest::newRow("x264 normal") << "libx264" << 1280 << 720 << 25.0 << false << qulonglong(250)
                                     << QStringList{"-c:v", "libx264", "-preset", "medium", "-crf", "26"};
        // The rate is width x height x fps x 0.06: 1280 x 720 x 25 x 0.06 = 1382400. High quality
        // uses 0.12 and so doubles it to 2764800. The keyframe distance is two seconds of frames,
        // here 50.
        QTest::newRow("videotoolbox") << "h264_videotoolbox" << 1280 << 720 << 25.0 << false << qulonglong(250)
                                      << QStringList{"-c:v", "h264_videotoolbox", "-b:v", "1382400", "-allow_sw",
                                                     "1",    "-realtime",         "0",    "-g",      "50"};
        QTest::newRow("videotoolbox high quality")
            << "h264_videotoolbox" << 1280 << 720 << 25.0 << true << qulonglong(250)
            << QStringList{"-c:v", "h264_videotoolbox", "-b:v", "2764800", "-allow_sw",
                           "1",    "-realtime",         "0",    "-g",      "50"};
        // 320 x 240 x 10 x 0.12 gives only 92160, so the lower bound for high quality, 1000000,
        // applies.
        QTest::newRow("openh264 at the minimum rate")
            << "libopenh264" << 320 << 240 << 10.0 << true << qulonglong(10)
            << QStringList{"-c:v", "libopenh264", "-b:v", "1000000", "-allow_skip_frames", "0", "-g", "20"};
        // Shows the rounding: 1920 x 1080 x 29.97 x 0.06 = 3728747.52 becomes 3728748, and two
        // seconds of 59.94 frames become 60.
        QTest::newRow("NTSC rate") << "libopenh264" << 1920 << 1080 << 29.97 << false << qulonglong(100)
                                   << QStringList{"-c:v", "libopenh264", "-b:v", "3728748", "-allow_skip_frames",
                                                  "0",    "-g",          "60"};
        // The computed rate would be below 1 bit per second; the lower bound for normal quality is
        // 500000.
        QTest::newRow("one frame a second")
            << "libopenh264" << 2 << 2 << 1.0 << false << qulonglong(1)
            << QStringList{"-c:v", "libopenh264", "-b:v", "500000", "-allow_skip_frames", "0", "-g", "2"};
    }

    // Compares the complete list, order included, because ffmpeg applies options to the next input
    // or output named after them.
    void encoderArguments()
    {
        QFETCH(QString, encoder);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(double, fps);
        QFETCH(bool, highQuality);
        QFETCH(qulonglong, frames);
        QFETCH(QStringList, codec);
        VideoExportOptions options;
        options.width = width;
        options.height = height;
        options.fps = fps;
        options.highQuality = highQuality;
        const QString size = QStringLiteral("%1x%2").arg(width).arg(height);
        // Up to 12 significant digits without trailing zeros: 25.0 becomes "25" and 29.97 stays
        // "29.97".
        const QString rate = QString::number(fps, 'g', 12);
        // What stands before "-i" describes the raw pictures on the pipe, which carry no size or
        // rate of their own. The second "-pix_fmt" belongs to the output. Without music "-an"
        // rules out an audio track and "-frames:v" fixes the length.
        QCOMPARE(buildMp4EncoderArguments(options, frames, encoder, "/out/.clip.x.partial.mp4"),
                 QStringList({"-hide_banner", "-loglevel", "error", "-f", "rawvideo", "-pix_fmt", "rgb24", "-s:v", size,
                              "-r", rate, "-i", "pipe:0", "-map", "0:v:0"}) +
                     codec +
                     QStringList({"-an", "-pix_fmt", "yuv420p", "-frames:v", QString::number(frames), "-movflags",
                                  "+faststart", "-y", "/out/.clip.x.partial.mp4"}));
    }

    void encoderArgumentsWithMusic_data()
    {
        QTest::addColumn<bool>("loop");
        QTest::addColumn<QStringList>("input");
        QTest::newRow("once") << false << QStringList{"-i", "file:/music/song.wav"};
        // "-stream_loop" is an input option, so it has to stand before the "-i" of the music;
        // behind it, it would no longer apply to that file.
        QTest::newRow("looped") << true << QStringList{"-stream_loop", "-1", "-i", "file:/music/song.wav"};
    }

    void encoderArgumentsWithMusic()
    {
        QFETCH(bool, loop);
        QFETCH(QStringList, input);
        VideoExportOptions options;
        // 100 frames at 30 fps last 3.33333333333 seconds. This value appears in both "atrim" and
        // "-t", so the audio and the whole file are cut at the same point.
        options.fps = 30;
        options.musicFile = "/music/song.wav";
        options.loopMusic = loop;
        options.musicVolume = 0.5;
        // The filter takes milliseconds, so 1.5 seconds become 1500. The delay comes before "apad"
        // and "atrim", so the silence at the start counts towards the fixed length.
        options.musicDelay = 1.5;
        options.audioSampleRate = 44100;
        // No "-frames:v": with music the video ends with the input and "-t", together with the audio.
        QCOMPARE(
            buildMp4EncoderArguments(options, 100, "libx264", "/out/p.mp4"),
            QStringList({"-hide_banner", "-loglevel", "error", "-f", "rawvideo", "-pix_fmt", "rgb24", "-s:v",
                         "1280x720", "-r", "30", "-i", "pipe:0"}) +
                input +
                QStringList(
                    {"-map",       "0:v:0",
                     "-map",       "1:a:0",
                     "-c:v",       "libx264",
                     "-preset",    "medium",
                     "-crf",       "20",
                     "-c:a",       "aac",
                     "-profile:a", "aac_low",
                     "-b:a",       "128k",
                     "-ar",        "44100",
                     "-ac",        "2",
                     "-af",        "volume=0.5,adelay=1500:all=1,apad,atrim=duration=3.33333333333,asetpts=N/SR/TB",
                     "-t",         "3.33333333333",
                     "-pix_fmt",   "yuv420p",
                     "-movflags",  "+faststart",
                     "-y",         "/out/p.mp4"}));
    }

    void checksBeforeAnyFile_data()
    {
        QTest::addColumn<qulonglong>("frames");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<double>("fps");
        QTest::addColumn<int>("sampleRate");
        QTest::addColumn<QString>("error");
        const QString invalid = QStringLiteral("Invalid video frame count, dimensions or FPS.");
        // Parameters that pass go on to the encoder check, which finds no tool here.
        const QString passed = QStringLiteral("未找到随程序提供的视频编码组件。");
        // 100000 frames is the largest count accepted; the next row is one over.
        QTest::newRow("100000 frames") << qulonglong(100000) << 1280 << 720 << 25.0 << 48000 << passed;
        QTest::newRow("100001 frames") << qulonglong(100001) << 1280 << 720 << 25.0 << 48000 << invalid;
        QTest::newRow("no frame") << qulonglong(0) << 1280 << 720 << 25.0 << 48000 << invalid;
        QTest::newRow("odd width") << qulonglong(10) << 1281 << 720 << 25.0 << 48000 << invalid;
        // 8192 x 2048 is exactly 16777216 pixels, the most allowed. The next row adds two lines
        // instead of one to keep the height even, so only the pixel count can be the reason for
        // its refusal.
        QTest::newRow("16777216 pixels") << qulonglong(10) << 8192 << 2048 << 25.0 << 48000 << passed;
        QTest::newRow("more pixels") << qulonglong(10) << 8192 << 2050 << 25.0 << 48000 << invalid;
        QTest::newRow("0 height") << qulonglong(10) << 2 << 0 << 25.0 << 48000 << invalid;
        QTest::newRow("120 fps") << qulonglong(10) << 2 << 2 << 120.0 << 48000 << passed;
        QTest::newRow("0.5 fps") << qulonglong(10) << 2 << 2 << 0.5 << 48000 << invalid;
        // Every comparison with NaN is false, so a test for "too small or too large" alone would
        // let it through.
        QTest::newRow("NaN fps") << qulonglong(10) << 2 << 2 << std::numeric_limits<double>::quiet_NaN() << 48000
                                 << invalid;
        QTest::newRow("44.1 kHz") << qulonglong(10) << 2 << 2 << 25.0 << 44100 << passed;
        // The rate is refused even though no music is set.
        QTest::newRow("22.05 kHz") << qulonglong(10) << 2 << 2 << 25.0 << 22050
                                   << QStringLiteral("Audio sample rate must be 44100 or 48000 Hz.");
    }

    // With an empty tool path every row ends in an error, and the message tells how far it got:
    // either the parameters were refused or the search for the encoder was reached. No row may
    // leave a file.
    void checksBeforeAnyFile()
    {
        QFETCH(qulonglong, frames);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(double, fps);
        QFETCH(int, sampleRate);
        QFETCH(QString, error);
        VideoExportOptions options;
        options.outputPath = target();
        options.width = width;
        options.height = height;
        options.fps = fps;
        options.audioSampleRate = sampleRate;
        QString message;
        // The source returns a null image, which does not matter because no row gets as far as
        // asking for a frame.
        QVERIFY(!encodeMp4VideoWith(
            QString(), frames, options, [](std::uint64_t) { return QImage(); }, nullptr, {}, &message));
        QCOMPARE(message, error);
        QVERIFY(folderEntries().isEmpty());
    }

    void pathAndSourceChecks()
    {
        VideoExportOptions options = smallOptions();
        QString message;
        // An empty frame function is refused with the same message as bad numbers, before anything
        // could try to call it.
        QVERIFY(!encodeMp4VideoWith(QString(), 10, options, {}, nullptr, {}, &message));
        QCOMPARE(message, QStringLiteral("Invalid video frame count, dimensions or FPS."));
        // The tool path is still empty, so getting the message about the extension shows that the
        // path is checked before the encoder.
        options.outputPath = dir->filePath("clip.mov");
        QVERIFY(!encodeMp4VideoWith(
            QString(), 10, options, [](std::uint64_t) { return QImage(); }, nullptr, {}, &message));
        QCOMPARE(message, QStringLiteral("输出文件必须使用 .mp4 扩展名。"));
    }

    void aacMissingStartsNoEncoder()
    {
        // The listing offers H.264 but no AAC, which matters only because music is set below.
        const QString ffmpeg = fakeFfmpeg(X264Line, "exit 0");
        VideoExportOptions options = smallOptions();
        options.musicFile = fixtures.filePath("sine.wav");
        QString message;
        QVERIFY(!encodeMp4VideoWith(
            ffmpeg, 10, options, [](std::uint64_t) { return testFrame(0, 160, 120); }, nullptr, {}, &message));
        QCOMPARE(message, QStringLiteral("当前视频组件不支持 AAC 音频编码。"));
        // The fake tool leaves this note on any run except the query, so its absence shows that no
        // encode was started.
        QVERIFY(!QFile::exists(dir->filePath("encoded")));
        QVERIFY(folderEntries().isEmpty());
    }

    void failedEncodesLeaveTargetAlone_data()
    {
        QTest::addColumn<QByteArray>("encode"); // what the fake encoder does
        QTest::addColumn<int>("frames");
        QTest::addColumn<QString>("error");
        // 500 frames of 160 x 120 x 3 bytes are 28.8 MB, far more than a pipe holds, so the writer
        // is bound to run into the closed end.
        QTest::newRow("exits at once") << QByteArray("exit 0") << 500 << QStringLiteral("视频编码器提前退出。");
        // This encoder reads every frame and fails only afterwards, so the error has to come from
        // its exit code; its error output is appended unchanged, final newline included.
        QTest::newRow("exits 1 after reading") << QByteArray("cat > /dev/null; echo 'Conversion failed!' >&2; exit 1")
                                               << 5 << QStringLiteral("H.264/AAC 视频编码失败。\nConversion failed!\n");
        // The shell expression picks the last argument, which is the output path. Exit code 0 does
        // not suffice here: a result of 4 bytes is refused.
        QTest::newRow("writes a tiny file")
            << QByteArray("cat > /dev/null; eval last=\\${$#}; printf 'tiny' > \"$last\"") << 5
            << QStringLiteral("编码结果无效或无法读取。");
        // Unlike runMediaTool(), the writer accepts text on the error output as long as the exit
        // code is 0.
        QTest::newRow("warns but succeeds")
            << QByteArray(
                   "cat > /dev/null; echo 'a warning' >&2; eval last=\\${$#}; head -c 4096 /dev/zero > \"$last\"")
            << 5 << QString();
    }

    void failedEncodesLeaveTargetAlone()
    {
        QFETCH(QByteArray, encode);
        QFETCH(int, frames);
        QFETCH(QString, error);
        const QString ffmpeg = fakeFfmpeg(X264Line, encode);
        writeOldTarget();
        QString message;
        const bool written = encodeMp4VideoWith(
            ffmpeg, std::uint64_t(frames), smallOptions(), [](std::uint64_t i) { return testFrame(i, 160, 120); },
            nullptr, {}, &message);
        QCOMPARE(message, error);
        // The return value and the message must agree: true goes with an empty message.
        QCOMPARE(written, error.isEmpty());
        // Proves that the encode itself ran, so the row did not fail in one of the earlier checks.
        QVERIFY(QFile::exists(dir->filePath("encoded")));
        // Only the target remains: old bytes after a failure, the encoder's file after success.
        QCOMPARE(folderEntries(), QStringList{"clip.mp4"});
        QCOMPARE(targetBytes(), error.isEmpty() ? QByteArray(4096, '\0') : QByteArray("previous video"));
    }

    void badFramesAbort_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("error");
        QTest::newRow("wrong size") << "size" << QStringLiteral("视频帧像素步长无效。");
        QTest::newRow("null image") << "null" << QStringLiteral("视频帧像素步长无效。");
        QTest::newRow("source throws") << "throw" << QStringLiteral("帧数据长度与灯点布局不一致。");
    }

    // Uses the bundled encoder. The first three frames are good, so the failure strikes in the
    // middle of an encode, and both the partial file and the running encoder have to be dealt
    // with.
    void badFramesAbort()
    {
        QFETCH(QString, kind);
        QFETCH(QString, error);
        writeOldTarget();
        QString message;
        const auto source = [&](std::uint64_t i) {
            if (i < 3)
                return testFrame(i, 160, 120);
            // The text of the exception must come out unchanged as the message of the export.
            if (kind == "throw")
                throw std::runtime_error("帧数据长度与灯点布局不一致。");
            // 162 x 120 would be a valid video size; it is refused because it differs from the
            // size in the options.
            return kind == "size" ? testFrame(i, 162, 120) : QImage();
        };
        QVERIFY(!encodeMp4Video(10, smallOptions(), source, nullptr, {}, &message));
        QCOMPARE(message, error);
        QCOMPARE(folderEntries(), QStringList{"clip.mp4"});
        QCOMPARE(targetBytes(), QByteArray("previous video"));
    }

    void cancelWhileFinishing()
    {
        // The encoder takes every frame and then works for a long time.
        const QString ffmpeg = fakeFfmpeg(X264Line, "cat > /dev/null; sleep 30");
        std::atomic<bool> cancel{false};
        QString message;
        // Measures the whole call. The script would sleep for 30 seconds, so finishing in under 10
        // shows that the cancel flag cut the wait short.
        QElapsedTimer elapsed;
        elapsed.start();
        const bool written = encodeMp4VideoWith(
            ffmpeg, 5, smallOptions(), [](std::uint64_t i) { return testFrame(i, 160, 120); }, &cancel,
            [&](int done, int total) {
                // Only the last progress call matters: by then every frame has been handed over
                // and just the wait for the encoder remains.
                if (done != total)
                    return;
                // Frames may still sit in the pipe's buffers before the script has even started; cancel
                // only once it runs, so the check below sees the process it started and then killed.
                QElapsedTimer started;
                started.start();
                // Gives up after 5 seconds, so a script that never starts fails the test instead
                // of hanging it.
                while (!QFile::exists(dir->filePath("encoded")) && started.elapsed() < 5000)
                    QThread::msleep(5);
                cancel = true;
            },
            &message);
        QVERIFY(!written);
        QCOMPARE(message, QStringLiteral("已取消视频导出。"));
        QVERIFY2(elapsed.elapsed() < 10000, "the cancel flag did not end the wait for the encoder");
        QFile pidFile(dir->filePath("pid"));
        QVERIFY(pidFile.open(QIODevice::ReadOnly));
        // An error from signal 0 means the process no longer exists, so it was killed and also
        // reaped before the call returned.
        QVERIFY(::kill(pid_t(pidFile.readAll().trimmed().toLongLong()), 0) != 0);
        // No old target was written in this test, so the folder must hold neither a partial file
        // nor a clip.
        QVERIFY(folderEntries().isEmpty());
    }

    void realEncodes_data()
    {
        QTest::addColumn<int>("frames");
        QTest::addColumn<double>("fps");
        QTest::addColumn<QString>("music"); // "" for none
        QTest::addColumn<bool>("loop");
        QTest::addColumn<double>("seconds");
        QTest::newRow("silent") << 25 << 25.0 << "" << false << 1.0;
        // 250 frames at 12.5 fps last 20 seconds; at a wrongly assumed 25 fps they would last 10.
        QTest::newRow("12.5 fps") << 250 << 12.5 << "" << false << 20.0;
        // The tone ends after 3 seconds and silence has to fill the other 7; the next row fills
        // them by repeating the tone. Both must give an audio track of the full 10 seconds.
        QTest::newRow("short music padded") << 250 << 25.0 << "sine.wav" << false << 10.0;
        QTest::newRow("short music looped") << 250 << 25.0 << "sine.wav" << true << 10.0;
        QTest::newRow("AAC music") << 250 << 25.0 << "sine.m4a" << false << 10.0;
    }

    // Encodes with the bundled tools over an existing target and measures the result twice: the
    // stream durations with ffprobe directly, then frame count and size through the program's own
    // readInfo().
    void realEncodes()
    {
        QFETCH(int, frames);
        QFETCH(double, fps);
        QFETCH(QString, music);
        QFETCH(bool, loop);
        QFETCH(double, seconds);
        writeOldTarget();
        VideoExportOptions options = smallOptions();
        options.fps = fps;
        options.loopMusic = loop;
        if (!music.isEmpty())
            options.musicFile = fixtures.filePath(music);
        QList<int> progress;
        QString message;
        QVERIFY(encodeMp4Video(
            std::uint64_t(frames), options, [](std::uint64_t i) { return testFrame(i, 160, 120); }, nullptr,
            [&](int done, int total) {
                // A failure here leaves only this callback, not the test function; the encode goes
                // on, but the test is still marked as failed.
                QCOMPARE(total, frames);
                progress << done;
            },
            &message));
        QCOMPARE(message, QString());
        // Together with the last value this means one call per frame, ending at the full count.
        QCOMPARE(progress.size(), frames);
        QCOMPARE(progress.last(), frames);
        // The partial file must be gone and the clip must have taken the place of the old target.
        QCOMPARE(folderEntries(), QStringList{"clip.mp4"});
        const auto [video, audio] = streamDurations(target());
        // Compared without a tolerance of its own; QCOMPARE allows only a tiny relative error for
        // doubles, so a track that is one frame too long fails.
        QCOMPARE(video, seconds);
        QCOMPARE(audio, music.isEmpty() ? -1.0 : seconds);
        GenerationControl control;
        const VideoInfo info = readInfo(bundledTool("ffprobe"), target(), control);
        QCOMPARE(info.frameCount, frames);
        QCOMPARE(QSize(info.width, info.height), QSize(160, 120));
    }
};

ORVANE_TEST_GUILESS_MAIN(TestMp4Encoder)
#include "tst_mp4encoder.moc"
