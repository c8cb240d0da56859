// Decoding video frames into lamp frames: whole and partial captures, previews, rotation, and every
// refusal that keeps a partial or changed result from reaching the project.
#include "MediaTestSupport.h"
#include "effects/LampSamplingMap.h"
#include "media/FfmpegFrameDecoder.h"
#include "support/DocumentBuilders.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <thread>

using namespace orvane;
using namespace orvane::mediatest;
using orvane::testing::documentWithLines;
using orvane::testing::lamp;
using orvane::testing::lampLine;

namespace {

// Lamps on a 12 x 9 grid, so they cover the whole picture of any clip.
ProjectDocument gridDocument()
{
    // 108 lamps, 10 units apart, over x 0 to 110 and y 0 to 80. The id keeps counting across the
    // rows; restarting it in each row would repeat 1 to 12.
    std::vector<LightPoint> points;
    std::uint64_t id = 1;
    for (int y = 0; y < 9; ++y) {
        for (int x = 0; x < 12; ++x, ++id)
            points.push_back(lamp(id, id, x * 10.0, y * 10.0));
    }
    return documentWithLines({lampLine(1, std::move(points))});
}

// A read that gives nothing becomes an empty list, so it shows up as a failed comparison with the
// sampled colours instead of a bad dereference.
std::vector<Color> colorsOf(const AnimationFrame& frame)
{
    const ColorRead colors = frame.colors.colors();
    return colors ? *colors : std::vector<Color>{};
}

// Makes the durations comparable with QList<int>(50, 40), which in round brackets means fifty
// entries of 40 and not the two numbers.
QList<int> durationsOf(const GeneratedFrames& result)
{
    QList<int> durations;
    for (const AnimationFrame& frame : result.frames)
        durations << int(frame.durationMs);
    return durations;
}

} // namespace

// The clips are encoded once and shared as input, while scripts and their logs live in a folder
// made anew for each test or row. Scripts in place of ffmpeg and ffprobe note their arguments,
// fail, or alter what the real tool gives, so the tests see which tools ran and how the decoder
// treats their output.
class TestFfmpegFrameDecoder : public QObject {
    Q_OBJECT
    QTemporaryDir clips;
    std::unique_ptr<QTemporaryDir> dir;
    QString ffmpeg;
    QString ffprobe;

    QString clip(const QString& name) const { return clips.filePath(name); }

    // Leaves the tool paths and the range at their defaults, with which the decoder finds working
    // tools and captures from the first frame to the last.
    MediaDecodeOptions options(const QString& file) const
    {
        MediaDecodeOptions result;
        result.videoPath = clip(file);
        return result;
    }

    // A tool that notes its arguments (one per line, runs separated by "--") and then runs `command`.
    QString recordingTool(const QString& name, const QByteArray& command)
    {
        // Appending keeps several runs of one tool in order. The arguments are noted before the
        // command runs, so a command that fails, or that replaces the shell with exec, is recorded
        // as well.
        const QByteArray log = dir->filePath(name + ".log").toUtf8();
        return writeScript(dir->path(), name,
                           "for a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" + log + "'\necho -- >> '" + log +
                               "'\n" + command);
    }

    // Gives one entry per run. No log file means that the script never started, and the empty list
    // is how tests show that no tool ran. The separator after the last run would leave an empty
    // entry, which is skipped.
    QStringList toolRuns(const QString& name) const
    {
        QFile file(dir->filePath(name + ".log"));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QStringLiteral("--\n"), Qt::SkipEmptyParts);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(clips.isValid());
        ffmpeg = bundledTool(QStringLiteral("ffmpeg"));
        ffprobe = bundledTool(QStringLiteral("ffprobe"));
        QVERIFY(!ffmpeg.isEmpty() && !ffprobe.isEmpty());
        // The numbers are frames a second and seconds: 25 x 2 gives 50 frames, 25 x 4 gives 100
        // and 25 x 0.2 gives 5. The expected counts below depend on them.
        QCOMPARE(makeClip(clip("clip.mp4"), "320x240", 25, 2), QString());
        QCOMPARE(makeClip(clip("hundred.mp4"), "160x120", 25, 4), QString());
        QCOMPARE(makeClip(clip("five.mp4"), "160x120", 25, 0.2), QString());
        // The stream is copied and just a rotation mark is added, so the stored pixels stay those
        // of clip.mp4 and turning the picture is left to the decoder.
        for (const QString& degrees : {QStringLiteral("270"), QStringLiteral("90")})
            QCOMPARE(runFfmpeg({"-i", clip("clip.mp4"), "-c", "copy", "-metadata:s:v:0", "rotate=" + degrees,
                                clip("rotate" + degrees + ".mp4")}),
                     QString());
        // The filter makes a bare H.264 stream without a container, so the frames carry no
        // timestamps. The test missingTimestampsAreNamed needs such a file.
        QCOMPARE(makeClip(clip("clip.h264"), "160x120", 25, 1, {"-c:v", "libx264", "-bsf:v", "h264_mp4toannexb"}),
                 QString());
    }

    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
    }

    // Both scripts would fail if started and leave a log. A cancel is not an error: the canceled
    // flag is set and the error text stays empty.
    void cancelBeforeStartRunsNothing()
    {
        MediaDecodeOptions job = options("clip.mp4");
        job.ffprobePath = recordingTool("ffprobe", "exit 1");
        job.ffmpegPath = recordingTool("ffmpeg", "exit 1");
        GenerationControl control;
        control.canceled = true;
        const GeneratedFrames result = FfmpegFrameDecoder().decode(job, gridDocument(), control);
        QVERIFY(result.canceled);
        QCOMPARE(result.error, QString());
        QVERIFY(result.frames.empty());
        QVERIFY(toolRuns("ffprobe").isEmpty());
        QVERIFY(toolRuns("ffmpeg").isEmpty());
    }

    void refusalsBeforeAnyTool_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("error");
        // One text covers three causes: the effect list is full, there are no lamps to colour, or
        // no frames are left to use.
        const QString capacity = QStringLiteral("当前工程没有剩余的灯点帧容量。");
        const QString range = QStringLiteral("视频采集帧范围无效。");
        const QString tools = QStringLiteral("内置视频组件缺失或不可用，请重新安装完整的Orvane软件包。");
        QTest::newRow("folder") << "folder" << QStringLiteral("请选择有效的本地视频文件。");
        QTest::newRow("missing file") << "missing" << QStringLiteral("请选择有效的本地视频文件。");
        QTest::newRow("relative tool") << "relative tool" << tools;
        QTest::newRow("tool not executable") << "plain tool" << tools;
        QTest::newRow("128 effects") << "128 effects" << capacity;
        QTest::newRow("background points only") << "background" << capacity;
        QTest::newRow("frame limit 0") << "limit 0" << capacity;
        QTest::newRow("128 effects, preview") << "128 effects preview" << capacity;
        QTest::newRow("negative first frame") << "first -1" << range;
        // As last frame -1 is valid and means up to the end, so -2 is the first value refused. As
        // first frame -1 is already refused.
        QTest::newRow("last frame below -1") << "last -2" << range;
        QTest::newRow("last before first") << "last before first" << range;
    }

    void refusalsBeforeAnyTool()
    {
        QFETCH(QString, kind);
        QFETCH(QString, error);
        MediaDecodeOptions job = options("clip.mp4");
        job.ffprobePath = recordingTool("ffprobe", "exit 1");
        job.ffmpegPath = recordingTool("ffmpeg", "exit 1");
        ProjectDocument document = gridDocument();
        if (kind == "folder")
            job.videoPath = clips.path();
        if (kind == "missing")
            job.videoPath = clip("missing.mp4");
        if (kind == "relative tool")
            job.ffmpegPath = QStringLiteral("ffmpeg");
        // Without the execute right the file still exists and can be read, so this row fails if
        // the decoder checks no more than existence.
        if (kind == "plain tool")
            QVERIFY(QFile::setPermissions(job.ffprobePath, QFile::ReadOwner | QFile::WriteOwner));
        // The prefix matches both rows with 128 effects. The preview row then also sets preview,
        // which shows that a preview needs free capacity as well.
        if (kind.startsWith("128 effects"))
            document.effects.resize(128);
        if (kind == "128 effects preview")
            job.preview = true;
        // The document now has background points and no lines. Such points do not count as lamps,
        // so the capture has nothing to fill.
        if (kind == "background") {
            document = ProjectDocument();
            document.mutableBackgroundPoints() = {lamp(1, 1, 0, 0), lamp(2, 2, 10, 10)};
        }
        if (kind == "limit 0")
            job.frameLimit = 0;
        if (kind == "first -1")
            job.firstFrame = -1;
        if (kind == "last -2")
            job.lastFrame = -2;
        if (kind == "last before first") {
            job.firstFrame = 5;
            job.lastFrame = 4;
        }
        GenerationControl control;
        const GeneratedFrames result = FfmpegFrameDecoder().decode(job, document, control);
        QCOMPARE(result.error, error);
        QVERIFY(!result.canceled);
        QVERIFY(result.frames.empty());
        QVERIFY(result.preview.isNull());
        QVERIFY(toolRuns("ffprobe").isEmpty());
        QVERIFY(toolRuns("ffmpeg").isEmpty());
    }

    void wholeClipCapture()
    {
        GenerationControl control;
        const ProjectDocument document = gridDocument();
        const GeneratedFrames result = FfmpegFrameDecoder().decode(options("clip.mp4"), document, control);
        QCOMPARE(result.error, QString());
        QCOMPARE(int(result.frames.size()), 50);
        QCOMPARE(result.sourceFrameCount, 50);
        QCOMPARE(durationsOf(result), QList<int>(50, 40));
        QCOMPARE(result.summary, QStringLiteral("原帧320×240像素；DXF灯点108；源帧0至49，完整采集50帧（包含两端）"));
        // After a finished capture the progress stands at the full count. The scanning flag is
        // down again, while the scanned count is kept.
        QCOMPARE(control.total.load(), 50);
        QCOMPARE(control.completed.load(), 50);
        QVERIFY(!control.scanning.load());
        QCOMPARE(control.scanned.load(), 50);
        // The colours live in a frame store on disk and are the preview picture's pixels at the lamps.
        QVERIFY(result.frames.front().colors.isSourceBacked());
        QCOMPARE(result.preview.size(), QSize(320, 240));
        QString mapError;
        // Builds the lamp map a second time from the same document and picture size and samples
        // the preview with it. Equal colours tie the stored first frame to the preview picture.
        const LampSamplingMap map =
            buildLampSamplingMap(document, QSize(320, 240), LampSamplingMode::DesignCoordinates, &mapError);
        QCOMPARE(colorsOf(result.frames.front()), colorsOf(map.sampleFrame(result.preview, 40)));
        // The test pattern moves: the last frame differs from the first.
        QVERIFY(colorsOf(result.frames.back()) != colorsOf(result.frames.front()));
    }

    void partialRangeDecodesWholeStream()
    {
        MediaDecodeOptions job = options("hundred.mp4");
        job.firstFrame = 0;
        job.lastFrame = 9;
        job.ffprobePath = recordingTool("ffprobe", "exec '" + ffprobe.toUtf8() + "' \"$@\"");
        GenerationControl control;
        const GeneratedFrames result = FfmpegFrameDecoder().decode(job, gridDocument(), control);
        QCOMPARE(result.error, QString());
        QCOMPARE(int(result.frames.size()), 10);
        // Counts the ten frames of the range, not the hundred of the clip.
        QCOMPARE(result.sourceFrameCount, 10);
        QCOMPARE(durationsOf(result), QList<int>(10, 40));
        QVERIFY(result.summary.endsWith(QStringLiteral("；源帧0至9，完整采集10帧（包含两端）")));
        // A partial range lists frames up to the per-effect maximum.
        const QStringList runs = toolRuns("ffprobe");
        QCOMPARE(runs.size(), 2);
        QVERIFY(runs[1].contains("-show_frames"));
    }

    void previewOfOneFrame()
    {
        GenerationControl control;
        const ProjectDocument document = gridDocument();
        // The whole capture is the reference: its frame 5 must have the same colours as the single
        // preview frame.
        MediaDecodeOptions capture = options("hundred.mp4");
        const GeneratedFrames all = FfmpegFrameDecoder().decode(capture, document, control);
        QCOMPARE(all.error, QString());

        MediaDecodeOptions job = options("hundred.mp4");
        job.preview = true;
        job.firstFrame = 5;
        job.frameLimit = 1;
        job.ffprobePath = recordingTool("ffprobe", "exec '" + ffprobe.toUtf8() + "' \"$@\"");
        job.ffmpegPath = recordingTool("ffmpeg", "exec '" + ffmpeg.toUtf8() + "' \"$@\"");
        GenerationControl previewControl;
        const GeneratedFrames result = FfmpegFrameDecoder().decode(job, document, previewControl);
        QCOMPARE(result.error, QString());
        QCOMPARE(int(result.frames.size()), 1);
        QCOMPARE(result.frames[0].durationMs, 40u);
        // A preview frame is held in memory, whereas a capture's frames are backed by a store. The
        // source count stays 0 because no frame list was made.
        QVERIFY(result.frames[0].colors.isResident());
        QCOMPARE(result.sourceFrameCount, 0);
        QVERIFY(result.summary.endsWith(QStringLiteral("；预览源帧5")));
        QCOMPARE(colorsOf(result.frames[0]), colorsOf(all.frames[5]));
        QCOMPARE(result.preview.size(), QSize(160, 120));
        // No frame list, and the decode stops after the preview frame.
        const QStringList probes = toolRuns("ffprobe");
        QCOMPARE(probes.size(), 1);
        QVERIFY(!probes[0].contains("-show_frames"));
        const QStringList arguments = toolRuns("ffmpeg").value(0).split('\n', Qt::SkipEmptyParts);
        // Six frames are asked for, because frames 0 to 4 come before frame 5. With passthrough
        // ffmpeg neither repeats nor drops frames, so the position in the output is the source
        // frame number. With noautorotate the turning is left to the decoder, and rgba gives four
        // bytes per pixel.
        QCOMPARE(
            arguments,
            QStringList({"-hide_banner", "-loglevel",     "error",    "-xerror",   "-nostdin", "-protocol_whitelist",
                         "file,pipe",    "-noautorotate", "-threads", "2",         "-i",       clip("hundred.mp4"),
                         "-map",         "0:V:0",         "-an",      "-sn",       "-dn",      "-fps_mode",
                         "passthrough",  "-threads",      "2",        "-frames:v", "6",        "-f",
                         "rawvideo",     "-pix_fmt",      "rgba",     "pipe:1"}));
    }

    void previewBeyondTheEnd()
    {
        MediaDecodeOptions job = options("five.mp4");
        job.preview = true;
        job.firstFrame = 10;
        job.frameLimit = 1;
        GenerationControl control;
        const GeneratedFrames result = FfmpegFrameDecoder().decode(job, gridDocument(), control);
        // Reaching frame 10 takes 11 frames, 0 to 10, but the clip has 5, so the one wanted frame
        // never arrives. A preview makes no frame list, so this comes out after decoding and not
        // as a range error.
        QCOMPARE(result.error, QStringLiteral("预期解码11帧，实际5帧；采集范围预期1帧，实际0帧。未提交截短结果。"));
        QVERIFY(result.frames.empty());
        // A failure after the summary keeps both texts.
        QVERIFY(result.summary.endsWith(QStringLiteral("；预览源帧10")));
    }

    void rotatedClipIsSampledUpright_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("rotate 270 (a quarter turn clockwise)") << "rotate270.mp4";
        QTest::newRow("rotate 90") << "rotate90.mp4";
    }

    void rotatedClipIsSampledUpright()
    {
        QFETCH(QString, file);
        GenerationControl control;
        const ProjectDocument document = gridDocument();
        MediaDecodeOptions job = options(file);
        job.lastFrame = 4;
        const GeneratedFrames result = FfmpegFrameDecoder().decode(job, document, control);
        QCOMPARE(result.error, QString());
        QCOMPARE(int(result.frames.size()), 5);
        // A quarter turn swaps the sides: the stored 320 x 240 becomes 240 x 320, and the summary
        // and the preview both use the turned size.
        QVERIFY(result.summary.startsWith(QStringLiteral("原帧240×320像素；")));
        QCOMPARE(result.preview.size(), QSize(240, 320));
        // Each lamp takes the pixel of the upright picture.
        QString mapError;
        const LampSamplingMap map =
            buildLampSamplingMap(document, QSize(240, 320), LampSamplingMode::DesignCoordinates, &mapError);
        QCOMPARE(colorsOf(result.frames.front()), colorsOf(map.sampleFrame(result.preview, 40)));
        // And the upright picture is the plain clip's first frame turned.
        MediaDecodeOptions plain = options("clip.mp4");
        plain.preview = true;
        plain.frameLimit = 1;
        const GeneratedFrames unturned = FfmpegFrameDecoder().decode(plain, document, control);
        QCOMPARE(unturned.error, QString());
        // The rotation mark runs against QTransform: 270 needs +90 and 90 needs -90. In a picture
        // y points down, so a positive angle turns clockwise. Quarter turns blend no pixels, which
        // allows an exact comparison.
        const int degrees = file == "rotate270.mp4" ? 90 : -90;
        QCOMPARE(result.preview, unturned.preview.transformed(QTransform().rotate(degrees)));
    }

    void rangeMustFitVideoAndCapacity_data()
    {
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("last");
        QTest::addColumn<qulonglong>("limit");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("frames");
        const QString tooLong = QStringLiteral("采集帧范围超过视频或当前工程容量。");
        // The clip has the frames 0 to 49, so 50 is one past the end, both as last and as first
        // frame.
        QTest::newRow("last equal to the count") << 0 << 50 << qulonglong(100000) << tooLong << 0;
        QTest::newRow("first beyond the end") << 50 << -1 << qulonglong(100000) << tooLong << 0;
        // Both ends count: 10 to 19 is 10 frames and exceeds 9, while 10 to 18 is 9 and just fits.
        QTest::newRow("one longer than capacity") << 10 << 19 << qulonglong(9) << tooLong << 0;
        QTest::newRow("exactly the capacity") << 10 << 18 << qulonglong(9) << "" << 9;
        QTest::newRow("one frame") << 7 << 7 << qulonglong(100000) << "" << 1;
        QTest::newRow("to the end") << 45 << -1 << qulonglong(100000) << "" << 5;
        // A request for the whole video has its own text that names the capacity: 50 frames do not
        // fit into 10, and the capture is refused rather than cut.
        QTest::newRow("whole video above capacity")
            << 0 << -1 << qulonglong(10)
            << QStringLiteral("视频超过当前工程可容纳的10帧。未截断、未写入任何帧；请减少现有效果或分段视频。") << 0;
    }

    void rangeMustFitVideoAndCapacity()
    {
        QFETCH(int, first);
        QFETCH(int, last);
        QFETCH(qulonglong, limit);
        QFETCH(QString, error);
        QFETCH(int, frames);
        MediaDecodeOptions job = options("clip.mp4");
        job.firstFrame = first;
        job.lastFrame = last;
        job.frameLimit = limit;
        GenerationControl control;
        const GeneratedFrames result = FfmpegFrameDecoder().decode(job, gridDocument(), control);
        QCOMPARE(result.error, error);
        QCOMPARE(int(result.frames.size()), frames);
    }

    void changedOrShortenedDecodeIsRefused_data()
    {
        QTest::addColumn<QByteArray>("ffmpegCommand"); // %F: the real ffmpeg, %V: the video
        QTest::addColumn<QByteArray>("ffprobeCommand");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("listed"); // frames in the frame list
        const QByteArray realFfmpeg = "exec '%F' \"$@\"";
        const QByteArray realFfprobe = "exec '%P' \"$@\"";
        // The touch happens when ffmpeg starts, after the probing, and the decode itself is
        // complete. The changed file time is left as the cause of the refusal.
        QTest::newRow("video touched while decoding")
            << QByteArray("touch -d '2001-01-01' '%V'\n") + realFfmpeg << realFfprobe
            << QStringLiteral("视频文件在采集过程中变化，未提交结果。") << 50;
        // One rgba frame takes 320 x 240 x 4 = 307200 bytes, so 1000000 bytes hold three whole
        // frames and 78400 bytes of a fourth. The pipeline returns the status of head, so the loss
        // has to be noticed by counting and not by an exit code.
        QTest::newRow("output ends inside a frame")
            << QByteArray("'%F' \"$@\" 2>/dev/null | head -c 1000000") << realFfprobe
            << QStringLiteral("预期解码50帧，实际3帧；采集范围预期50帧，实际3帧。未提交截短结果。") << 50;
        // Just the call with -show_frames is shortened, to 30 lines that hold 29 frames. The full
        // decode then brings a thirtieth frame that the list does not have.
        QTest::newRow("more frames than listed")
            << realFfmpeg
            << QByteArray("case \"$*\" in *-show_frames*) '%P' \"$@\" 2>/dev/null | head -n 30;; *) exec '%P' \"$@\";; "
                          "esac")
            << QStringLiteral("实际解码帧数超过源帧清单，视频可能在处理中变化。") << 29;
    }

    void changedOrShortenedDecodeIsRefused()
    {
        QFETCH(QByteArray, ffmpegCommand);
        QFETCH(QByteArray, ffprobeCommand);
        QFETCH(QString, error);
        QFETCH(int, listed);
        // A copy of its own, so that touching it leaves the shared clip alone.
        const QString video = dir->filePath("clip.mp4");
        QVERIFY(QFile::copy(clip("clip.mp4"), video));
        const auto fill = [&](QByteArray command) {
            return command.replace("%F", ffmpeg.toUtf8()).replace("%P", ffprobe.toUtf8()).replace("%V", video.toUtf8());
        };
        MediaDecodeOptions job;
        job.videoPath = video;
        job.ffmpegPath = writeScript(dir->path(), "ffmpeg", fill(ffmpegCommand));
        job.ffprobePath = writeScript(dir->path(), "ffprobe", fill(ffprobeCommand));
        GenerationControl control;
        const GeneratedFrames result = FfmpegFrameDecoder().decode(job, gridDocument(), control);
        QCOMPARE(result.error, error);
        QVERIFY(result.frames.empty());
        QVERIFY(result.preview.isNull());
        QVERIFY(!result.canceled);
        // What was learned before the failure stays in the result: the summary and the number of
        // listed frames. The frames and the preview are dropped.
        QVERIFY(result.summary.startsWith(QStringLiteral("原帧320×240像素；")));
        QCOMPARE(result.sourceFrameCount, listed);
    }

    void missingTimestampsAreNamed()
    {
        GenerationControl control;
        const GeneratedFrames result = FfmpegFrameDecoder().decode(options("clip.h264"), gridDocument(), control);
        QCOMPARE(result.error, QString());
        QCOMPARE(int(result.frames.size()), 25);
        // Without timestamps the time comes from the frame duration or the nominal rate: 1000 / 25
        // = 40 ms. The capture succeeds, and the summary ends with a note on this.
        QCOMPARE(durationsOf(result), QList<int>(25, 40));
        QVERIFY(result.summary.endsWith(
            QStringLiteral("源帧0至24，完整采集25帧（包含两端）；时间戳缺失，按源帧时长／标称帧率计时")));
    }

    void cancelDuringCapture()
    {
        GenerationControl control;
        // Cancels from a second thread once three frames are done, so the capture is under way but
        // well short of its 100 frames. The loop ends when completed reaches 3, so the clip must
        // have more frames than that.
        std::thread canceler([&control] {
            while (control.completed.load() < 3)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            control.canceled = true;
        });
        const GeneratedFrames result = FfmpegFrameDecoder().decode(options("hundred.mp4"), gridDocument(), control);
        // Joined before the first check, because a failing check returns at once, and destroying a
        // thread that is still joinable ends the program.
        canceler.join();
        QVERIFY(result.canceled);
        QCOMPARE(result.error, QString());
        QVERIFY(result.frames.empty());
        QVERIFY(result.preview.isNull());
    }

    void mapRefusalIsReported()
    {
        // Lamps only on one spot: the sampling area has no extent.
        ProjectDocument document = documentWithLines({lampLine(1, {lamp(1, 1, 5, 5, 0)})});
        GenerationControl control;
        const GeneratedFrames result = FfmpegFrameDecoder().decode(options("five.mp4"), document, control);
        // Checked first, since two empty texts would also pass the comparison at the end.
        QVERIFY(!result.error.isEmpty());
        QVERIFY(result.frames.empty());
        QString mapError;
        // The size has to be that of five.mp4. The map builder's own text is the expected one, so
        // the decoder must pass it on unchanged.
        buildLampSamplingMap(document, QSize(160, 120), LampSamplingMode::DesignCoordinates, &mapError);
        QCOMPARE(result.error, mapError);
    }
};

ORVANE_TEST_GUILESS_MAIN(TestFfmpegFrameDecoder)
#include "tst_ffmpegframedecoder.moc"
