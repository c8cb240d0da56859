// The recording encoder: its checks, the choice of H.264 encoder, the exact runs of ffmpeg (with fake tools
// that record their arguments), the failures with the end of the tool's error output, the read-back of the
// file, cancel, and real recordings: one whose picture and sound last exactly as long as the frames written,
// and ones cut short by a killed ffmpeg, which still play up to about where they were cut.
#include "recording/RecordingEncoder.h"

#include "RecordingTestSupport.h"
#include "i18n/UiText.h"
#include "media/MediaTools.h"
#include "recording/RecordingFileCheck.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <vector>

using namespace orvane;
using namespace orvane::recordingtest;

namespace {

// One row of an encoder listing: a flags column whose first letter is V for video or A for audio,
// then the encoder's name, then its description. The tests join such rows into the listing the
// fake tool gives out, so the flags and the name must stay in their columns.
const QString OpenH264Line = QStringLiteral(" V....D libopenh264          OpenH264 H.264 / AVC (codec h264)\n");
// How long a test waits for ffmpeg or its fake to act: far more than they need even on a loaded machine.
constexpr int WaitMs = 60000;

const QString ToolboxLine = QStringLiteral(" V....D h264_videotoolbox    VideoToolbox H.264 Encoder (codec h264)\n");

// Looks for characters from U+4E00 to U+9FFF, the common Chinese ideographs. Full-width
// punctuation such as ： (U+FF1A) and 。 (U+3002) lies outside that range, so a translation that
// still carries it passes.
bool holdsChinese(const QString& text)
{
    return std::any_of(text.begin(), text.end(),
                       [](QChar c) { return c.unicode() >= 0x4e00 && c.unicode() <= 0x9fff; });
}

// Makes a picture of one colour with four bytes per pixel. The encoder hands ffmpeg three bytes
// per pixel (rgb24), so each such frame also goes through the conversion on its way out.
QImage filled(QSize size, QColor colour)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

} // namespace

// Every test works in a temporary folder of its own. The target lies at its top and the fake tools
// with their records lie below app/tools/ffmpeg, so a listing of the top folder's files shows just
// what a recording left behind. The encoder is driven through start, ready, writes and finishInput
// or cancel, and judged by its signals, its stage and the files.
class TestRecordingEncoder : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> dir;

    QString target() const { return dir->filePath(QStringLiteral("T.mp4")); }
    QString toolFolder() const { return dir->filePath(QStringLiteral("app")); }
    // The fake tools sit here and keep their records beside themselves: the arguments of run N in
    // runN.args, and the bytes they were fed in frames0.raw and sound0.raw for run 0.
    QString toolData(const QString& name) const { return dir->filePath(QStringLiteral("app/tools/ffmpeg/") + name); }

    // Replaces the contents of an existing file but leaves its permissions, so a tool script
    // overwritten this way keeps its executable bit. A failed check here returns from the helper
    // alone; the calling test is marked as failed but runs on.
    void writeFile(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    // Installs the fake tool listing `encoders`; `modes` are the modes of the runs after the probe.
    void installFake(const QString& encoders, const QStringList& modes = {})
    {
        QVERIFY(!installFakeFfmpeg(toolFolder(), encoders, modes).isEmpty());
    }

    // Gives the arguments of the given run, counted from 0, or an empty list while the record is
    // absent or still empty, which lets a test poll until the fake has started.
    QStringList runArguments(int run) const
    {
        QFile file(toolData(QStringLiteral("run%1.args").arg(run)));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QString text = QString::fromUtf8(file.readAll());
        if (text.isEmpty())
            return {};
        // The record ends each argument with a newline. Without dropping the last one,
        // "-n\nfile:x\n" would split into three entries, the third of them empty, instead of two.
        text.chop(1);
        return text.split(u'\n');
    }

    // The full message for a recording that fails at the usual target: the reason, then the file's
    // location on a line of its own.
    QString failureFor(const QString& text) const { return text + QStringLiteral("\n录制位置：") + target(); }

    // Writes `count` frames, waiting while two are still queued.
    void writeFrames(RecordingEncoder& encoder, int count, QSize size, QColor colour = QColor(200, 40, 90))
    {
        const QImage image = filled(size, colour);
        // The count rises just for an accepted frame, so a refused one is offered again after 2
        // ms. The wait runs the event loop, which the encoder needs to pass queued bytes on to
        // ffmpeg. A count of 0 writes and checks nothing.
        for (int written = 0; written < count;) {
            if (encoder.writeFrame(image))
                ++written;
            else
                QTest::qWait(2);
            // Also ends the retries: once the run is over writeFrame refuses every frame, and
            // without this check the loop would never finish.
            QVERIFY2(encoder.stage() == RecordingEncoder::Stage::EncodingVideo, "the video run ended early");
        }
    }

    // Names the files beside the target. Folders are not listed, so the fake tools below app do
    // not count.
    QStringList leftovers() const
    {
        QStringList names = QDir(dir->path()).entryList(QDir::Files);
        names.removeAll(QStringLiteral("T.mp4"));
        return names;
    }

private Q_SLOTS:
    // Qt Test calls this before each test and again before each data row. Assigning the new folder
    // deletes the one of the previous row with its contents, so no target or run record carries
    // over.
    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
    }

    // Each row spoils one value of an otherwise usable start, so the refusal can be put down to
    // that value. The height of -2 and the width of 3842 are even on purpose: a check for odd
    // sizes alone would let them through.
    void startRefusesWhatCannotBeRecorded_data()
    {
        QTest::addColumn<QString>("path"); // "T" for the target
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("fps");
        QTest::addColumn<int>("rate");
        QTest::addColumn<bool>("tool");
        QTest::addColumn<QString>("text");
        const QString invalid = QStringLiteral("录制视频参数无效。");
        QTest::newRow("empty path") << "" << QSize(320, 240) << 25 << 48000 << true << invalid;
        QTest::newRow("odd width") << "T" << QSize(1281, 720) << 25 << 48000 << true << invalid;
        QTest::newRow("negative height") << "T" << QSize(320, -2) << 25 << 48000 << true << invalid;
        QTest::newRow("above 4K") << "T" << QSize(3842, 2160) << 25 << 48000 << true << invalid;
        QTest::newRow("0 fps") << "T" << QSize(320, 240) << 0 << 48000 << true << invalid;
        QTest::newRow("61 fps") << "T" << QSize(320, 240) << 61 << 48000 << true << invalid;
        QTest::newRow("32 kHz") << "T" << QSize(320, 240) << 25 << 32000 << true << invalid;
        QTest::newRow("no tool") << "T" << QSize(320, 240) << 25 << 48000 << false
                                 << QStringLiteral("未找到Orvane视频组件。");
        // This message carries the path itself in place of %1, so unlike the other rows it has no
        // location line after it.
        QTest::newRow("the target exists")
            << "T exists" << QSize(320, 240) << 25 << 48000 << true << QStringLiteral("录制文件已存在：%1");
    }
    void startRefusesWhatCannotBeRecorded()
    {
        QFETCH(QString, path);
        QFETCH(QSize, size);
        QFETCH(int, fps);
        QFETCH(int, rate);
        QFETCH(bool, tool);
        QFETCH(QString, text);
        if (tool)
            installFake(X264Line + AacLine);
        const bool exists = path == QStringLiteral("T exists");
        // Both "T" and "T exists" stand for the real target, which is known only once the
        // temporary folder is made. The empty path goes to the encoder as it is.
        const QString output = path.startsWith(QStringLiteral("T")) ? target() : path;
        if (exists)
            writeFile(target(), "kept");
        RecordingEncoder encoder(nullptr, toolFolder());
        QSignalSpy failed(&encoder, &RecordingEncoder::failed);
        encoder.start(output, size, fps, true, rate);
        // Checked with no wait in between, so the refusal has to be emitted from within start
        // itself.
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed.at(0).at(0).toString(),
                 exists ? text.arg(output) : text + QStringLiteral("\n录制位置：") + output);
        QCOMPARE(encoder.stage(), RecordingEncoder::Stage::Idle);
        // The fake records its arguments when it runs, so the absent record shows that the refusal
        // came before any encoding run.
        QVERIFY(!QFile::exists(toolData(QStringLiteral("run0.args"))));
        // A file already at the target must survive the refused start byte for byte; its mere
        // presence would not show that it had not been truncated.
        if (exists) {
            QFile kept(target());
            QVERIFY(kept.open(QIODevice::ReadOnly));
            QCOMPARE(kept.readAll(), QByteArray("kept"));
        }
    }

    void theProbePicksTheEncoderAndItsOptions_data()
    {
        QTest::addColumn<QString>("encoders");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("fps");
        QTest::addColumn<QStringList>("options"); // between "-c:v" <encoder> and "-pix_fmt" "yuv420p"
        QTest::addColumn<bool>("sound");
        // The better encoder is listed last here, so taking the first H.264 row would fail. The
        // bit rate is a fifth of a bit per pixel: 1280 x 720 x 30 = 27648000 pixels a second,
        // divided by 5, gives 5529600.
        QTest::newRow("VideoToolbox first")
            << (OpenH264Line + X264Line + ToolboxLine) << QSize(1280, 720) << 30
            << QStringList{"h264_videotoolbox", "-b:v", "5529600", "-allow_sw", "1", "-realtime", "1"} << false;
        QTest::newRow("libx264 before OpenH264, with sound")
            << (OpenH264Line + X264Line) << QSize(320, 240) << 10
            << QStringList{"libx264", "-preset", "veryfast", "-tune", "zerolatency", "-crf", "20", "-bf", "0"} << true;
        // By the same rule 320 x 240 x 10 / 5 would give 153600 bit/s, which is below the floor,
        // so 1000000 is expected.
        QTest::newRow("OpenH264 alone, at least 1 Mbit/s")
            << OpenH264Line << QSize(320, 240) << 10
            << QStringList{"libopenh264", "-b:v", "1000000", "-allow_skip_frames", "0"} << false;
    }
    void theProbePicksTheEncoderAndItsOptions()
    {
        QFETCH(QString, encoders);
        QFETCH(QSize, size);
        QFETCH(int, fps);
        QFETCH(QStringList, options);
        QFETCH(bool, sound);
        // The AAC row is added for every case because a start with sound is refused without it.
        // The hanging run stays open while its arguments are read.
        installFake(encoders + AacLine, {QStringLiteral("hang")});
        RecordingEncoder encoder(nullptr, toolFolder());
        QSignalSpy ready(&encoder, &RecordingEncoder::ready);
        encoder.start(target(), size, fps, sound, 44100);
        QVERIFY(ready.wait(WaitMs));
        QCOMPARE(encoder.stage(), RecordingEncoder::Stage::EncodingVideo);
        // The fake is a process of its own and may not have written its record yet when ready
        // arrives, so the record is polled.
        QTRY_VERIFY_WITH_TIMEOUT(!runArguments(0).isEmpty(), WaitMs);
        // ffmpeg applies options to the input that follows them, so the format, size and rate of
        // the raw picture must stand before its -i. The small probe size and the zero analysis
        // time keep ffmpeg from gathering data to guess at a format that is already given.
        const QStringList expected = QStringList{"-hide_banner",
                                                 "-loglevel",
                                                 "error",
                                                 "-probesize",
                                                 "32",
                                                 "-analyzeduration",
                                                 "0",
                                                 "-f",
                                                 "rawvideo",
                                                 "-pix_fmt",
                                                 "rgb24",
                                                 "-s:v",
                                                 QStringLiteral("%1x%2").arg(size.width()).arg(size.height()),
                                                 "-r",
                                                 QString::number(fps),
                                                 "-i",
                                                 "pipe:0"};
        // Standard input already carries the picture, so the sound comes in through file
        // descriptor 3, as interleaved 32-bit float stereo at the rate given to start.
        const QStringList soundInput{
            "-probesize", "32", "-analyzeduration", "0", "-f", "f32le", "-ar", "44100", "-ac", "2", "-i", "pipe:3"};
        const QStringList maps = sound ? QStringList{"-map", "0:v:0", "-map", "1:a:0"} : QStringList{"-map", "0:v:0"};
        // The first frame written is a primer and not part of the recording. The filter drops it
        // and restarts the timestamps, so that the first real frame is shown at time 0 and the
        // picture keeps step with the sound.
        const QStringList trim{"-vf", "trim=start_frame=1,setpts=PTS-STARTPTS", "-c:v"};
        const QStringList soundCodec{"-c:a", "aac", "-b:a", "192k"};
        // The index goes out empty at the start and the media follows in fragments of 500000
        // microseconds, half a second each, so a file cut short stays readable up to its last
        // whole fragment. With -n ffmpeg does not overwrite an existing file, and the file: prefix
        // keeps a colon in the path from being read as a protocol.
        const QStringList fragments{"-avoid_negative_ts",
                                    "disabled",
                                    "-movflags",
                                    "+empty_moov+default_base_moof",
                                    "-frag_duration",
                                    "500000",
                                    "-flush_packets",
                                    "1",
                                    "-f",
                                    "mp4",
                                    "-n",
                                    QStringLiteral("file:") + target()};
        const QStringList all = expected + (sound ? soundInput : QStringList()) + maps + trim + options +
                                QStringList{"-pix_fmt", "yuv420p"} + (sound ? soundCodec : QStringList()) + fragments;
        QCOMPARE(runArguments(0), all);
        // Ends the hanging run, which would not finish by itself.
        encoder.cancel();
    }

    void theProbeRefusesWhatItCannotUse_data()
    {
        QTest::addColumn<QString>("encoders");
        QTest::addColumn<bool>("audio");
        QTest::addColumn<bool>("learnt"); // the listing is known before the start
        QTest::newRow("no H.264") << QStringLiteral(" V....D mpeg4   MPEG-4 part 2\n") + AacLine << false << true;
        // The name is right but the flags mark an audio encoder, so a search for the name alone
        // would wrongly accept this row.
        QTest::newRow("H.264 only as audio-flagged line")
            << QStringLiteral(" A....D libx264   odd\n") + AacLine << false << true;
        QTest::newRow("sound without AAC") << X264Line << true << true;
        // Started with libx264 before the listing came; ffmpeg refuses it, and the listing explains why.
        QTest::newRow("an encoder the tool lacks, taken before its listing")
            << OpenH264Line + AacLine << false << false;
    }
    void theProbeRefusesWhatItCannotUse()
    {
        QFETCH(QString, encoders);
        QFETCH(bool, audio);
        QFETCH(bool, learnt);
        // Installed directly rather than through installFake, because the last argument decides
        // whether the listing is known beforehand. The noisy mode makes a run that does get
        // started fail, as ffmpeg does when asked for an encoder it lacks.
        QVERIFY(!installFakeFfmpeg(toolFolder(), encoders, {QStringLiteral("noisy")}, learnt).isEmpty());
        RecordingEncoder encoder(nullptr, toolFolder());
        QSignalSpy failed(&encoder, &RecordingEncoder::failed);
        encoder.start(target(), QSize(16, 16), 25, audio, 48000);
        // The failure may come from within start or only after a run. Waiting on the spy would
        // miss a signal already emitted and time out, so its count is polled instead.
        QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, WaitMs);
        QCOMPARE(failed.at(0).at(0).toString(), failureFor(QStringLiteral("视频组件不支持H.264或AAC录音编码。")));
        QCOMPARE(leftovers(), QStringList());
        QVERIFY(!QFile::exists(target()));
    }

    // One run takes the frames (the primer first) and the sound, writes the target itself and the file is read
    // back before it completes; nothing else is left beside it.
    void aFakeRecordingIsReadBackBeforeItCompletes()
    {
        installFake(X264Line + AacLine);
        RecordingEncoder encoder(nullptr, toolFolder());
        QSignalSpy ready(&encoder, &RecordingEncoder::ready);
        QSignalSpy completed(&encoder, &RecordingEncoder::completed);
        QSignalSpy failed(&encoder, &RecordingEncoder::failed);
        encoder.start(target(), QSize(16, 16), 25, true, 44100);
        QVERIFY(ready.wait(WaitMs));
        QVERIFY(!encoder.primed());
        // The first accepted frame is the primer: it turns primed on but leaves framesWritten at
        // 0. Its blue sets it apart from the later frames when the raw bytes are checked below.
        writeFrames(encoder, 1, QSize(16, 16), Qt::blue);
        QVERIFY(encoder.primed());
        QCOMPARE(encoder.framesWritten(), 0);
        writeFrames(encoder, 101, QSize(16, 16));
        QCOMPARE(encoder.framesWritten(), 101);
        // 882 floats are 441 stereo pairs, 10 ms of sound at 44100 Hz.
        const std::vector<float> sound(882, 0.25f);
        QVERIFY(encoder.writeAudio(sound));
        // 881 floats would end in half a stereo pair. The block is refused whole, which the size
        // of the recorded sound confirms further down.
        QVERIFY(!encoder.writeAudio(std::span<const float>(sound.data(), 881)));
        encoder.finishInput();
        // Once the input is finished both kinds of write are refused, although the run itself may
        // still be going on.
        QVERIFY(!encoder.writeFrame(filled(QSize(16, 16), Qt::red)));
        QVERIFY(!encoder.writeAudio(sound));
        QVERIFY2(completed.wait(WaitMs), failed.isEmpty() ? "" : qPrintable(failed.at(0).at(0).toString()));
        QCOMPARE(completed.at(0).at(0).toString(), target());
        // The second value tells how a run was interrupted; it is empty for a recording that ended
        // normally.
        QCOMPARE(completed.at(0).at(1).toString(), QString());
        // The fake ffprobe reads one frame of 40 ms back.
        QCOMPARE(completed.at(0).at(2).toLongLong(), 1);
        QCOMPARE(completed.at(0).at(3).toLongLong(), 40);
        QFile frames(toolData(QStringLiteral("frames0.raw")));
        QVERIFY(frames.open(QIODevice::ReadOnly));
        // The fake stores what it is fed without applying the filter, so the primer counts here:
        // 102 frames of 16 x 16 x 3 = 768 bytes make 78336.
        QCOMPARE(frames.size(), 102 * 16 * 16 * 3);
        // The first pixel belongs to the blue primer. The bytes 00 00 ff show both that it came
        // first and that the order is red, green, blue.
        QCOMPARE(frames.read(3), QByteArray::fromHex("0000ff"));
        QFile soundFile(toolData(QStringLiteral("sound0.raw")));
        QVERIFY(soundFile.open(QIODevice::ReadOnly));
        QCOMPARE(soundFile.size(), qint64(882 * sizeof(float)));
        QCOMPARE(QDir(dir->path()).entryList(QDir::Files), QStringList{"T.mp4"});
        QCOMPARE(encoder.stage(), RecordingEncoder::Stage::Idle);
    }

    void writesAreRefusedOutsideTheVideoRun()
    {
        installFake(X264Line + AacLine, {QStringLiteral("hang")});
        RecordingEncoder encoder(nullptr, toolFolder());
        const std::vector<float> sound(4, 0.0f);
        QVERIFY(!encoder.writeFrame(filled(QSize(16, 16), Qt::red)));
        QVERIFY(encoder.writeAudio(sound)); // no sound recorded: dropped
        QSignalSpy ready(&encoder, &RecordingEncoder::ready);
        encoder.start(target(), QSize(16, 16), 25, true, 48000);
        QVERIFY(ready.wait(WaitMs));
        // The size is even and would be valid for a start, but it differs from the one this run
        // was started with. ffmpeg cuts the raw stream by a fixed frame length, so one frame of
        // another size would shift all the frames after it.
        QVERIFY(!encoder.writeFrame(filled(QSize(18, 16), Qt::red)));
        QVERIFY(encoder.writeFrame(filled(QSize(16, 16), Qt::red)));
        QVERIFY(encoder.writeFrame(filled(QSize(16, 16), Qt::red)));
        // Two frames were accepted, but the first was the primer.
        QCOMPARE(encoder.framesWritten(), 1);
        QVERIFY(encoder.writeAudio(sound));
        encoder.cancel();
        QVERIFY(!encoder.writeAudio(sound)); // the run is over
        QVERIFY(!encoder.writeFrame(filled(QSize(16, 16), Qt::red)));
    }

    // A run that fails before a frame of the video leaves nothing; one that ends with frames written is read
    // back, and a file that does not play is not kept either.
    void failuresLeaveNothingThatDoesNotPlay_data()
    {
        QTest::addColumn<QStringList>("modes");
        QTest::addColumn<bool>("audio");
        QTest::addColumn<int>("frames"); // the primer included
        QTest::addColumn<bool>("finish");
        QTest::addColumn<QString>("text"); // "TAIL": the last 2000 bytes of the error output
        // This run and the next end without being fed, so no frames are written: writeFrames would
        // fail its own check if the run ended while it was writing.
        QTest::newRow("the run fails with much error output") << QStringList{"noisy"} << false << 0 << false << "TAIL";
        QTest::newRow("the run ends before its input")
            << QStringList{"early"} << true << 0 << false << QStringLiteral("视频编码提前结束。");
        QTest::newRow("only the primer written")
            << QStringList{"ok"} << true << 1 << true << QStringLiteral("没有录到有效画面。");
        // Three frames are the primer and two of the video, enough to get past the check for an
        // empty picture and reach the read-back. The text ends in a full-width colon, which makes
        // the test compare just the beginning of the message.
        QTest::newRow("the file does not play")
            << QStringList{"broken"} << true << 3 << true << QStringLiteral("录制文件无法播放，未保留：");
    }
    void failuresLeaveNothingThatDoesNotPlay()
    {
        QFETCH(QStringList, modes);
        QFETCH(bool, audio);
        QFETCH(int, frames);
        QFETCH(bool, finish);
        QFETCH(QString, text);
        installFake(X264Line + AacLine, modes);
        RecordingEncoder encoder(nullptr, toolFolder());
        QSignalSpy ready(&encoder, &RecordingEncoder::ready);
        QSignalSpy failed(&encoder, &RecordingEncoder::failed);
        QSignalSpy completed(&encoder, &RecordingEncoder::completed);
        encoder.start(target(), QSize(16, 16), 25, audio, 48000);
        QVERIFY(ready.wait(WaitMs));
        writeFrames(encoder, frames, QSize(16, 16));
        if (finish)
            encoder.finishInput();
        QVERIFY(failed.wait(WaitMs));
        QCOMPARE(completed.size(), 0);
        QString expected = failureFor(text);
        if (text == QStringLiteral("TAIL")) {
            // The expected error output is 100000 letters running through A to Z, of which the
            // message keeps the last 2000. Byte 98000 is the first kept: 98000 % 26 = 6 gives G;
            // byte 99999 gives 3, a D. Keeping the beginning, or a different length, would not
            // match.
            QByteArray tail;
            for (int i = 100000 - 2000; i < 100000; ++i)
                tail.append(char(65 + i % 26));
            expected = failureFor(QStringLiteral("录制视频处理失败：") + QString::fromLatin1(tail));
        }
        // The read-back's own words follow a text that ends in a colon.
        if (text.endsWith(u'：'))
            QVERIFY2(failed.at(0).at(0).toString().startsWith(text), qPrintable(failed.at(0).at(0).toString()));
        else
            QCOMPARE(failed.at(0).at(0).toString(), expected);
        QCOMPARE(encoder.stage(), RecordingEncoder::Stage::Idle);
        // Neither a part of the video nor a helper file may stay behind.
        QCOMPARE(QDir(dir->path()).entryList(QDir::Files), QStringList());
    }

    void aToolThatCannotStartIsReported()
    {
        installFake(X264Line);
        // Overwritten after the install, so the tool is found when the encoder looks for it but
        // cannot be executed, as its interpreter does not exist.
        writeFile(toolData(QStringLiteral("ffmpeg")), "#!/nonexistent/interpreter\n");
        RecordingEncoder encoder(nullptr, toolFolder());
        QSignalSpy failed(&encoder, &RecordingEncoder::failed);
        encoder.start(target(), QSize(16, 16), 25, false, 48000);
        QVERIFY(failed.wait(WaitMs));
        // Just the beginning and the end are compared, because the system's own description of the
        // error stands between them.
        QVERIFY2(failed.at(0).at(0).toString().startsWith(QStringLiteral("无法启动录制视频组件：")),
                 qPrintable(failed.at(0).at(0).toString()));
        QVERIFY(failed.at(0).at(0).toString().endsWith(QStringLiteral("\n录制位置：") + target()));
    }

    void cancelIsSilent()
    {
        installFake(X264Line + AacLine, {QStringLiteral("hang")});
        RecordingEncoder encoder(nullptr, toolFolder());
        QSignalSpy ready(&encoder, &RecordingEncoder::ready);
        encoder.start(target(), QSize(16, 16), 25, true, 48000);
        QVERIFY(ready.wait(WaitMs));
        QSignalSpy failed(&encoder, &RecordingEncoder::failed);
        QSignalSpy completed(&encoder, &RecordingEncoder::completed);
        encoder.cancel();
        // Runs the event loop for a while, so that a signal caused by the end of the cancelled
        // process would still arrive and be counted.
        QTest::qWait(200);
        QCOMPARE(failed.size(), 0);
        QCOMPARE(completed.size(), 0);
        QCOMPARE(encoder.stage(), RecordingEncoder::Stage::Idle);
        // Nothing of the video was written: the file ffmpeg began goes.
        QCOMPARE(QDir(dir->path()).entryList(QDir::Files), QStringList());
    }

    // A read-back whose ffprobe fails itself says nothing about the file: the file stays, and the user is told
    // that it could not be checked, why, and where it is.
    void aCheckThatFailsItselfKeepsTheFile_data()
    {
        // Replaces the ffprobe behind the check, so that the checking program goes wrong while the
        // recording itself is sound.
        QTest::addColumn<QByteArray>("ffprobe"); // the whole file of the wrapped ffprobe
        QTest::addColumn<QString>("reason");     // the message's last line
        QTest::addColumn<bool>("hangs");         // then it is given up on after a second without a word
        QTest::newRow("crashes") << QByteArray("#!/bin/sh\nkill -SEGV $$\n")
                                 << QStringLiteral("检查程序意外终止（信号 11）。") << false;
        QTest::newRow("exits 1 for its own reasons")
            << QByteArray("#!/bin/sh\necho 'Cannot allocate memory' >&2\nexit 1\n")
            << QStringLiteral("检查程序意外退出（退出码 1）。") << false;
        QTest::newRow("hangs") << QByteArray("#!/bin/sh\nexec sleep 30\n")
                               << QStringLiteral(
                                      "检查录制文件超时，电脑当前过于繁忙。可关闭占用处理器的程序后自行打开文件查看。")
                               << true;
        QTest::newRow("does not start") << QByteArray("#!/nonexistent/interpreter\n")
                                        << QStringLiteral("无法启动检查程序：execvp: No such file or directory")
                                        << false;
    }
    void aCheckThatFailsItselfKeepsTheFile()
    {
        QFETCH(QByteArray, ffprobe);
        QFETCH(QString, reason);
        QFETCH(bool, hangs);
        installFake(X264Line + AacLine);
        writeFile(toolData(QStringLiteral("ffprobe")), ffprobe);
        RecordingEncoder encoder(nullptr, toolFolder());
        if (hangs) {
            // Starts from the limits the check normally has and shortens just the time without
            // output, so this row ends after about a second and not with the 30-second sleep.
            MediaToolLimits limits = recordingCheckLimits();
            limits.idleMs = 1000;
            encoder.setCheckLimits(limits);
        }
        QSignalSpy ready(&encoder, &RecordingEncoder::ready);
        QSignalSpy completed(&encoder, &RecordingEncoder::completed);
        QSignalSpy failed(&encoder, &RecordingEncoder::failed);
        encoder.start(target(), QSize(16, 16), 25, false, 48000);
        QVERIFY(ready.wait(WaitMs));
        writeFrames(encoder, 3, QSize(16, 16));
        encoder.finishInput();
        QVERIFY(failed.wait(WaitMs));
        QCOMPARE(completed.size(), 0);
        const QString message = failed.at(0).at(0).toString();
        QVERIFY2(message.startsWith(QStringLiteral("无法检查录制文件，文件已保留：") + target() + u'\n'),
                 qPrintable(message));
        // The message may have further lines between the path and the reason, so the reason is
        // taken as the text after the last newline.
        QCOMPARE(message.section(u'\n', -1), reason);
        QVERIFY(encoder.filesKept());
        QFile kept(target());
        QVERIFY(kept.open(QIODevice::ReadOnly));
        // These are the bytes the fake writes as its recording. Comparing them shows that the file
        // was neither cut nor rewritten when the check failed.
        QCOMPARE(kept.readAll(), QByteArray("headx"));
        // The whole message, reason included, has to be covered by the translation; a part it does
        // not know would remain in Chinese and be found here.
        const QString english = translateUiText(message, true);
        QVERIFY2(!holdsChinese(english), qPrintable(english));
    }

    // ffmpeg killed while recording: the encoder is said to have stopped, with how it ended, and the file keeps
    // what it wrote.
    void aKilledEncoderIsNamed()
    {
        installFake(X264Line + AacLine, {QStringLiteral("killed")});
        RecordingEncoder encoder(nullptr, toolFolder());
        QSignalSpy ready(&encoder, &RecordingEncoder::ready);
        QSignalSpy interrupted(&encoder, &RecordingEncoder::interrupted);
        QSignalSpy completed(&encoder, &RecordingEncoder::completed);
        QSignalSpy failed(&encoder, &RecordingEncoder::failed);
        encoder.start(target(), QSize(16, 16), 25, false, 48000);
        // Written directly and not through writeFrames, which insists that the run is still going
        // after each frame: here it may end as soon as the second frame has been read.
        QVERIFY(ready.wait(WaitMs));
        // The primer and one frame, which the fake reads before it is killed.
        QVERIFY(encoder.writeFrame(filled(QSize(16, 16), Qt::red)));
        QVERIFY(encoder.writeFrame(filled(QSize(16, 16), Qt::red)));
        QVERIFY2(completed.wait(WaitMs), failed.isEmpty() ? "" : qPrintable(failed.at(0).at(0).toString()));
        const QString text = QStringLiteral("视频编码器意外停止（信号 9），录制文件保留了此前写入的画面。");
        // The interruption is announced once, and the recording still completes, since the file
        // passes the read-back. The same text comes again as the second value of completed.
        QCOMPARE(interrupted.size(), 1);
        QCOMPARE(interrupted.at(0).at(0).toString(), text);
        QCOMPARE(completed.at(0).at(1).toString(), text);
        QCOMPARE(translateUiText(text, true),
                 QStringLiteral("The video encoder stopped unexpectedly (signal 9); the recording file keeps the "
                                "picture written until then."));
        QVERIFY(QFile::exists(target()));
    }

    // The folder removed while ffmpeg writes into it (the open file lives on until ffmpeg ends): the user is
    // told the folder is gone, and with it the file.
    void aRemovedFolderIsNamed()
    {
        installFake(X264Line + AacLine);
        const QString folder = dir->filePath(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(folder));
        const QString output = QDir(folder).filePath(QStringLiteral("T.mp4"));
        RecordingEncoder encoder(nullptr, toolFolder());
        QSignalSpy ready(&encoder, &RecordingEncoder::ready);
        QSignalSpy failed(&encoder, &RecordingEncoder::failed);
        encoder.start(output, QSize(16, 16), 25, false, 48000);
        QVERIFY(ready.wait(WaitMs));
        writeFrames(encoder, 3, QSize(16, 16));
        // The folder may go only after the fake has opened its output there. Removed any earlier,
        // it would make the opening fail, which is a different case.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(output), WaitMs);
        QVERIFY(QDir(folder).removeRecursively());
        encoder.finishInput();
        QVERIFY(failed.wait(WaitMs));
        const QString message = failed.at(0).at(0).toString();
        // The folder is named in place of the file, and no location line follows, as there is no
        // file left to point to.
        QCOMPARE(message, QStringLiteral("录制文件夹已不存在，录制文件随之丢失：") + QDir::toNativeSeparators(folder));
        QCOMPARE(translateUiText(message, true),
                 QStringLiteral("The recording folder no longer exists; the recording file went with it: ") +
                     QDir::toNativeSeparators(folder));
    }

    // Covers a fixed sentence, a message with a location line and messages that end in a tool's
    // own words; paths and tool output must come through unchanged.
    void failureTextsReadInEnglish_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("english");
        QTest::newRow("with the location")
            << QStringLiteral("视频编码提前结束。\n录制位置：/tmp/T.mp4")
            << QStringLiteral("Video encoding ended early.\nRecording location: /tmp/T.mp4");
        QTest::newRow("with the tool's words") << QStringLiteral("录制视频处理失败：broken pipe")
                                               << QStringLiteral("Recording video processing failed: broken pipe");
        QTest::newRow("screen") << QStringLiteral("屏幕录制需要 X11 桌面会话。")
                                << QStringLiteral("Screen recording needs an X11 desktop session.");
        QTest::newRow("system sound") << QStringLiteral("系统声音采集失败：Connection refused")
                                      << QStringLiteral("System audio capture failed: Connection refused");
    }
    void failureTextsReadInEnglish()
    {
        QFETCH(QString, text);
        QFETCH(QString, english);
        QCOMPARE(translateUiText(text, true), english);
        // With English switched off the text is returned as it was given.
        QCOMPARE(translateUiText(text, false), text);
    }

    void packingLeavesOutRowPadding()
    {
        // 3 pixels of RGB888 take 9 bytes; QImage pads each row to 12.
        QImage image(3, 2, QImage::Format_ARGB32);
        // Every pixel gets its own value, so a swapped channel or a shifted row shows. The pixel
        // at x = 2, y = 1 is 21, 22, 3, the last three bytes 15 16 03. The packed frame holds 18
        // bytes; with the padding it would be 24.
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x)
                image.setPixel(x, y, qRgb(10 * x + 1, 20 * y + 2, 3));
        QByteArray packed;
        RecordingEncoder::packFrame(image, packed);
        QCOMPARE(packed, QByteArray::fromHex("010203"
                                             "0b0203"
                                             "150203"
                                             "011603"
                                             "0b1603"
                                             "151603"));
    }

    void aRealRecordingLastsAsLongAsItsFrames()
    {
        const QString ffmpeg = findBundledTool(QStringLiteral("ffmpeg"));
        if (ffmpeg.isEmpty())
            QSKIP("the bundled ffmpeg is missing beside the test");
        RecordingEncoder encoder; // the application's folder
        QSignalSpy ready(&encoder, &RecordingEncoder::ready);
        QSignalSpy completed(&encoder, &RecordingEncoder::completed);
        QSignalSpy failed(&encoder, &RecordingEncoder::failed);
        encoder.start(target(), QSize(64, 48), 25, true, 48000);
        QVERIFY(ready.wait(WaitMs));
        QCOMPARE(encoder.videoEncoder(), QStringLiteral("libx264"));
        // The primer, then each frame with its 40 ms of sound, as the recording hands them over.
        writeFrames(encoder, 1, QSize(64, 48));
        // One frame at 25 fps lasts 40 ms, which at 48000 Hz is 1920 stereo pairs, or 3840 floats.
        std::vector<float> sound(2 * 1920);
        for (int frame = 0; frame < 101; ++frame) {
            writeFrames(encoder, 1, QSize(64, 48));
            // Both channels get the same value, as i / 2 is the number of the pair. Adding frame *
            // 1920 carries the phase on from block to block, so the tone of about 440 Hz has no
            // jumps at the block edges.
            for (std::size_t i = 0; i < sound.size(); ++i)
                sound[i] = float(0.3 * std::sin(double(frame * 1920 + int(i / 2)) * 0.0576));
            QVERIFY(encoder.writeAudio(sound));
        }
        encoder.finishInput();
        QVERIFY2(completed.wait(60000), failed.isEmpty() ? "" : qPrintable(failed.at(0).at(0).toString()));
        QCOMPARE(QDir(dir->path()).entryList(QDir::Files), QStringList{"T.mp4"});

        QProcess probe;
        probe.start(findBundledTool(QStringLiteral("ffprobe")),
                    {"-v", "error", "-show_entries", "stream=codec_type,duration", "-of", "json", target()});
        QVERIFY(probe.waitForFinished(30000));
        const QJsonArray streams = QJsonDocument::fromJson(probe.readAllStandardOutput())["streams"].toArray();
        QStringList durations;
        for (const QJsonValue& stream : streams)
            durations << stream["codec_type"].toString() + QStringLiteral(" ") + stream["duration"].toString();
        // The order of the streams in the file does not matter: after sorting, "audio" stands
        // before "video", and the first entry is the sound.
        durations.sort();
        QCOMPARE(durations.size(), 2);
        // The picture, frame by frame: all 101, and 4.04 s from the first to the end of the last.
        GenerationControl control;
        const RecordingFileFacts facts =
            readRecordingFile(findBundledTool(QStringLiteral("ffprobe")), target(), control);
        QCOMPARE(facts.frames, 101);
        // 101 frames of 40 ms each. The primer would have made it 102 frames and 4080 ms had it
        // not been trimmed away.
        QCOMPARE(facts.durationMs, 4040);
        QCOMPARE(completed.at(0).at(2).toLongLong(), 101);
        QCOMPARE(completed.at(0).at(3).toLongLong(), 4040);
        // The sound as long, but for the one AAC frame (1024 samples) the encoder puts before it, which a
        // fragmented file keeps.
        const double soundSeconds = durations.at(0).section(u' ', 1).toDouble();
        // 1024 samples at 48000 Hz last about 21.3 ms, so the sound may run from 4.04 s to about
        // 4.0613 s. The last millionth of a second allows for the rounding of the printed
        // duration.
        QVERIFY2(soundSeconds >= 4.04 && soundSeconds <= 4.04 + 1024.0 / 48000.0 + 1e-6, qPrintable(durations.at(0)));
    }

    // A run cut short inside the header of a fragment (the disk filled up as ffmpeg wrote it) is read back up to
    // the fragments before it once cut back to its whole boxes; as it was, no reader opened it at all.
    void aRecordingCutInsideAFragmentHeaderReadsBack()
    {
        const QString ffmpeg = findBundledTool(QStringLiteral("ffmpeg"));
        const QString ffprobe = findBundledTool(QStringLiteral("ffprobe"));
        if (ffmpeg.isEmpty() || ffprobe.isEmpty())
            QSKIP("the bundled ffmpeg is missing beside the test");
        RecordingEncoder encoder;
        QSignalSpy ready(&encoder, &RecordingEncoder::ready);
        QSignalSpy completed(&encoder, &RecordingEncoder::completed);
        QSignalSpy failed(&encoder, &RecordingEncoder::failed);
        encoder.start(target(), QSize(64, 48), 25, true, 48000);
        QVERIFY2(ready.wait(WaitMs), failed.isEmpty() ? "" : qPrintable(failed.at(0).at(0).toString()));
        // With sound, as a recording has it: each fragment's header then lists the samples of both.
        writeFrames(encoder, 1, QSize(64, 48));
        // One frame's worth of sound, 40 ms of a constant value; what it sounds like does not
        // matter here.
        const std::vector<float> sound(2 * 1920, 0.2f);
        for (int frame = 0; frame < 101; ++frame) {
            writeFrames(encoder, 1, QSize(64, 48));
            QVERIFY(encoder.writeAudio(sound));
        }
        encoder.finishInput();
        QVERIFY(completed.wait(60000));

        // The third fragment's header, cut in its middle.
        QFile file(target());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        file.close();
        qint64 at = 0;
        qint64 size = 0;
        int fragments = 0;
        // Walks the top-level boxes of the MP4 file. Each starts with its size in four bytes,
        // highest first and with the header counted in, followed by a four-letter type. The bytes
        // 00 00 02 0c, for example, mean 524, and the next box begins 524 bytes on.
        while (at + 8 <= bytes.size()) {
            const auto byteAt = [&](qint64 i) { return quint32(quint8(bytes[i])); };
            size = qint64(byteAt(at) << 24 | byteAt(at + 1) << 16 | byteAt(at + 2) << 8 | byteAt(at + 3));
            // A box cannot be smaller than its own 8-byte header. A size of 0 would also keep the
            // walk on the same spot for ever.
            QVERIFY(size >= 8);
            // The counter rises just for a moof box, the header of a fragment. Leaving the loop
            // here keeps the offset and the size of the third one for the cut.
            if (bytes.mid(at + 4, 4) == "moof" && ++fragments == 3)
                break;
            at += size;
        }
        // Makes sure that the walk stopped at a fragment header and did not run off the end of the
        // file, in which case the offsets below would mean nothing. About four seconds in
        // half-second fragments give more than three.
        QCOMPARE(fragments, 3);
        // Into the list of its samples, near the header's end.
        QVERIFY(QFile::resize(target(), at + size - 8));
        GenerationControl control;
        // Shows that the damage is real: without the cut back to whole boxes the read-back throws,
        // so the success further down is due to that cut.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, readRecordingFile(ffprobe, target(), control));

        // The return value is the number of bytes taken off. All that remained of the third header
        // goes, size - 8 bytes, and the file then ends where that header began.
        QCOMPARE(cutToWholeBoxes(target()), size - 8);
        const RecordingFileFacts facts = readRecordingFile(ffprobe, target(), control);
        // The two whole fragments before the cut must still give frames, but fewer than the 101
        // written. The exact number depends on where ffmpeg divided the fragments, so it is left
        // open.
        QVERIFY2(facts.frames > 0 && facts.frames < 101, qPrintable(QString::number(facts.frames)));
    }
};

ORVANE_TEST_GUILESS_MAIN(TestRecordingEncoder)
#include "tst_recordingencoder.moc"
