// Stream probing, frame lists and frame timing: canned ffprobe output for the refusals the real tool
// cannot produce, and small clips made at test time for the real tool's output.
#include "MediaTestSupport.h"
#include "media/FfmpegFrameDecoder.h"
#include "media/VideoProbe.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <limits>
#include <optional>

using namespace orvane;
using namespace orvane::mediatest;

namespace {

// Follows ffprobe's text until it has become frame durations in milliseconds. readInfo yields
// size, rotation and rate; readPacketTimings lists times from packets or returns nothing, in which
// case packetOrDecodedTimings falls back on the decoded list of readFrameTimings;
// computeFrameDurations turns either list into durations. Canned rows run a script in place of
// ffprobe that also records its arguments, and the other tests run the bundled tool on clips that
// initTestCase makes once. init supplies a new folder for each row, so recorded arguments belong
// to that row's run.
constexpr double Missing = std::numeric_limits<double>::quiet_NaN();

// ffprobe's JSON for one stream with the given members and side data.
QByteArray streamJson(const QByteArray& members, const QByteArray& sideData = {})
{
    // The stream object stays open here so that side data can still be appended; the return line
    // closes it. The comma is added only when there are members, since JSON allows no trailing
    // one.
    QByteArray stream = "{\"width\": 320, \"height\": 240" + (members.isEmpty() ? QByteArray() : ", " + members);
    if (!sideData.isEmpty())
        stream += ", \"side_data_list\": [" + sideData + "]";
    return "{\"programs\": [], \"streams\": [" + stream + "}]}";
}

// The degrees are pasted in unquoted, so a row can pass "\"90\"" to get a JSON string instead of a
// number. The default matrix belongs to -90; rows with an odd angle such as 45 keep it, and still
// expect the message about the angle.
QByteArray rotation(const QByteArray& degrees, const QByteArray& matrix = "0 65536 0|-65536 0 0|0 0 1073741824")
{
    QByteArray printed;
    int row = 0;
    // Each row gets a prefix with its number, so the first row of the default reads "00000000: 0
    // 65536 0". The doubled backslash puts \n into the JSON as an escape, which the parser turns
    // into a line feed.
    for (const QByteArray& line : matrix.split('|'))
        printed += QByteArray("\\n0000000") + QByteArray::number(row++) + ": " + line;
    return "{\"displaymatrix\": \"" + printed + "\\n\", \"rotation\": " + degrees + "}";
}

QByteArray frameLine(double timestamp, int width = 320, int height = 240)
{
    // NaN is written as N/A, and other times with six decimals, so 0.04 becomes 0.040000.
    const QByteArray time = std::isnan(timestamp) ? QByteArray("N/A") : QByteArray::number(timestamp, 'f', 6);
    return "frame|best_effort_timestamp_time=" + time + "|width=" + QByteArray::number(width) +
           "|height=" + QByteArray::number(height);
}

// Turns two lists into one timing per frame. The lists may differ in length: the longer one sets
// the number of frames, and frames past the end of the shorter one keep the defaults of
// FrameTiming. A NaN entry only clears the flag and stores 0, so no NaN reaches the code under
// test.
std::vector<FrameTiming> timingsOf(const QList<double>& timestamps, const QList<double>& durations)
{
    std::vector<FrameTiming> timings(std::size_t(std::max(timestamps.size(), durations.size())));
    for (qsizetype i = 0; i < timestamps.size(); ++i) {
        timings[std::size_t(i)].hasTimestamp = !std::isnan(timestamps[i]);
        timings[std::size_t(i)].timestamp = timings[std::size_t(i)].hasTimestamp ? timestamps[i] : 0;
    }
    for (qsizetype i = 0; i < durations.size(); ++i) {
        timings[std::size_t(i)].hasDuration = !std::isnan(durations[i]);
        timings[std::size_t(i)].duration = timings[std::size_t(i)].hasDuration ? durations[i] : 0;
    }
    return timings;
}

// Fills in only what the timing functions are given here; rotation and frame count keep their
// defaults.
VideoInfo infoOf(int width, int height, double rate = 25)
{
    VideoInfo info;
    info.width = width;
    info.height = height;
    info.frameRate = rate;
    return info;
}

} // namespace

class TestVideoProbe : public QObject {
    Q_OBJECT
    QTemporaryDir clips; // made once per run with the bundled ffmpeg
    // Holds the script, its output and the recorded arguments of a single row.
    std::unique_ptr<QTemporaryDir> dir;
    // Path of the bundled tool, for the tests on real clips; canned tests use the path that
    // probePrinting returns.
    QString ffprobe;

    QString clip(const QString& name) const { return clips.filePath(name); }

    // A fake ffprobe printing `output`; its arguments are kept in "arguments" beside it.
    QString probePrinting(const QByteArray& output)
    {
        // The output goes through a file, so quotes, backslashes and more than 128 KiB of text
        // reach the reader unchanged, without any shell quoting.
        QFile file(dir->filePath("output"));
        if (!file.open(QIODevice::WriteOnly))
            return {};
        file.write(output);
        file.close();
        // "$@" in quotes keeps an argument with a space whole, and each is written on a line of
        // its own. The arguments are recorded before the output starts, and exec lets cat take
        // over the shell's process, so stopping the tool early leaves no child behind.
        return writeScript(dir->path(), "ffprobe",
                           "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + dir->filePath("arguments").toUtf8() +
                               "'\nexec cat '" + file.fileName().toUtf8() + "'");
    }

    QStringList recordedArguments() const
    {
        QFile file(dir->filePath("arguments"));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        // The last argument also ends in a line feed, which would give an empty last entry;
        // skipping empty parts drops it. An empty argument would vanish in the same way.
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(clips.isValid());
        ffprobe = bundledTool(QStringLiteral("ffprobe"));
        QVERIFY(!ffprobe.isEmpty());
        // 25 frames a second for 2 seconds make the 50 frames that realClips and
        // inspectReportsDisplaySize expect. The helpers return an empty text on success, so a
        // failure shows its message in the comparison.
        QCOMPARE(makeClip(clip("clip.mp4"), "320x240", 25, 2), QString());
        // Only the tag is written and the stream is copied, so the coded size stays 320 x 240 and
        // just the reported rotation differs.
        for (const QString& degrees : {QStringLiteral("270"), QStringLiteral("90")})
            QCOMPARE(runFfmpeg({"-i", clip("clip.mp4"), "-c", "copy", "-metadata:s:v:0", "rotate=" + degrees,
                                clip("rotate" + degrees + ".mp4")}),
                     QString());
        // Frames 0 to 4 lie 40 ms apart; from frame 5 on the time is 80 * N - 200 ms, so frame 5
        // is at 200, frame 6 at 280 and frame 7 at 360. This gives the five durations of 40 and
        // the 80s after them in realClips.
        QCOMPARE(makeClip(clip("vfr.mkv"), "160x120", 25, 0.4,
                          {"-vf", "setpts='(N*40+if(gte(N,5),N*40-200,0))/1000/TB'", "-fps_mode", "vfr"}),
                 QString());
        // The raw stream has no container to carry times, which forces the path without
        // timestamps.
        QCOMPARE(makeClip(clip("clip.h264"), "160x120", 25, 1, {"-c:v", "libx264", "-bsf:v", "h264_mp4toannexb"}),
                 QString());
        QCOMPARE(makeClip(clip("mpeg2.ts"), "160x120", 25, 1, {"-c:v", "mpeg2video"}), QString());
        // Cut without re-encoding: an edit list hides the packets before 0.5 s, which the decoder still reads.
        QCOMPARE(runFfmpeg({"-ss", "0.5", "-i", clip("clip.mp4"), "-c", "copy", clip("trimmed.mp4")}), QString());
        // An open GOP cut at its second key frame: the B-frames presented before it lose their references.
        QCOMPARE(makeClip(clip("opengop.mkv"), "160x120", 25, 4,
                          {"-c:v", "libx264", "-bf", "3", "-g", "25", "-x264-params",
                           "open-gop=1:keyint-min=25:scenecut=0"}),
                 QString());
        QCOMPARE(runFfmpeg({"-ss", "1.5", "-i", clip("opengop.mkv"), "-c", "copy", "-avoid_negative_ts", "make_zero",
                            clip("opengop-cut.mkv")}),
                 QString());
        QCOMPARE(runFfmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=2", clip("sine.m4a")}), QString());
    }

    void init()
    {
        // Runs before every row, so neither a script nor recorded arguments survive from the row
        // before.
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
    }

    void frameRateText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("rate");
        // 30000 / 1001 is 29.97002997. The rows below show that a rate needs exactly two numbers,
        // both positive; everything else gives 0, which stands for an unknown rate.
        QTest::newRow("NTSC") << "30000/1001" << 29.97002997002997;
        QTest::newRow("whole") << "25/1" << 25.0;
        QTest::newRow("unknown") << "0/0" << 0.0;
        QTest::newRow("bare number") << "25" << 0.0;
        QTest::newRow("empty") << "" << 0.0;
        QTest::newRow("zero denominator") << "25/0" << 0.0;
        QTest::newRow("negative") << "-25/1" << 0.0;
        QTest::newRow("three parts") << "25/1/1" << 0.0;
        QTest::newRow("words") << "a/b" << 0.0;
    }

    void frameRateText()
    {
        QFETCH(QString, text);
        QFETCH(double, rate);
        // Allows for rounding in the division, and prints the parsed value with 12 digits when the
        // difference is too large.
        QVERIFY2(std::abs(parseFrameRate(text) - rate) < 1e-9,
                 qPrintable(QString::number(parseFrameRate(text), 'g', 12)));
    }

    // An empty error means that the stream is accepted. For refused rows the remaining columns are
    // only fillers, as streamInfo returns before it compares them.
    void streamInfo_data()
    {
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("rotation");
        QTest::addColumn<double>("rate");
        QTest::addColumn<int>("frames");
        QTest::addColumn<bool>("estimated");

        const QString nonRightAngle = QStringLiteral("视频包含非直角旋转，请先转换为标准横向或竖向视频。");
        const QString badMatrix = QStringLiteral("视频包含镜像、缩放或非标准显示矩阵，请先转换为标准视频。");
        const QString noStream = QStringLiteral("视频中没有可用画面流，或流元数据无效。");
        const QByteArray rates = "\"avg_frame_rate\": \"25/1\", \"r_frame_rate\": \"25/1\"";

        QTest::newRow("counted") << streamJson(rates + ", \"nb_frames\": \"50\"") << "" << 0 << 25.0 << 50 << false;
        // The average 0/0 parses to 0, so the rate has to come from r_frame_rate.
        QTest::newRow("average rate unknown")
            << streamJson("\"avg_frame_rate\": \"0/0\", \"r_frame_rate\": \"25/1\", \"nb_frames\": \"7\"") << "" << 0
            << 25.0 << 7 << false;
        // Without nb_frames the count is 10 s * 25 = 250 and is marked as an estimate.
        QTest::newRow("count from duration")
            << streamJson(rates + ", \"duration\": \"10.000000\"") << "" << 0 << 25.0 << 250 << true;
        // 5000 s * 25 would be 125,000 frames. That is no error: the count is dropped to 0 and not
        // marked as an estimate.
        QTest::newRow("estimate above limit")
            << streamJson(rates + ", \"duration\": \"5000.000000\"") << "" << 0 << 25.0 << 0 << false;
        // The reported rotation has the opposite sign of ffprobe's: -90 becomes 90, and 180
        // becomes -180 below.
        QTest::newRow("side data -90") << streamJson(rates, rotation("-90")) << "" << 90 << 25.0 << 0 << false;
        // Tiny deviations are rounded to the right angle, while 90.01 further down is refused, so
        // the tolerance lies between the two.
        QTest::newRow("near right angle")
            << streamJson(rates, rotation("90.000001", "0 -65536 0|65536 0 0|0 0 1073741824")) << "" << -90 << 25.0 << 0
            << false;
        QTest::newRow("upside down") << streamJson(rates, rotation("180", "-65536 0 0|0 -65536 0|0 0 1073741824")) << ""
                                     << -180 << 25.0 << 0 << false;
        QTest::newRow("full turn") << streamJson(rates, rotation("360", "65536 0 0|0 65536 0|0 0 1073741824")) << ""
                                   << 0 << 25.0 << 0 << false;
        // The first element alone would give 90; the result of -180 shows that the second one
        // replaced it.
        QTest::newRow("later element wins")
            << streamJson(rates, rotation("-90") + ", " + rotation("180", "-65536 0 0|0 -65536 0|0 0 1073741824")) << ""
            << -180 << 25.0 << 0 << false;
        // This matrix is incomplete and would fail the check, but without a rotation member it is
        // not looked at and the stream counts as upright.
        QTest::newRow("matrix without rotation is not examined")
            << streamJson(rates, "{\"displaymatrix\": \"\\n00000000: -65536 0 0\\n\"}") << "" << 0 << 25.0 << 0
            << false;
        QTest::newRow("45 degrees") << streamJson(rates, rotation("45")) << nonRightAngle << 0 << 0.0 << 0 << false;
        QTest::newRow("90.01 degrees") << streamJson(rates, rotation("90.01")) << nonRightAngle << 0 << 0.0 << 0
                                       << false;
        // 3690 is ten full turns plus 90, so it would reduce to a right angle; it is refused for
        // its size alone.
        QTest::newRow("beyond 3600") << streamJson(rates, rotation("3690")) << nonRightAngle << 0 << 0.0 << 0 << false;
        QTest::newRow("rotation as text")
            << streamJson(rates, rotation("\"90\"")) << nonRightAngle << 0 << 0.0 << 0 << false;
        // The angle of 0 is fine by itself. The matrix has to agree with it, and the negative
        // first entry flips the picture left to right.
        QTest::newRow("mirror") << streamJson(rates, rotation("0", "-65536 0 0|0 65536 0|0 0 1073741824")) << badMatrix
                                << 0 << 0.0 << 0 << false;
        // One axis is doubled and the other halved, so the area is unchanged; a check of the
        // determinant alone would let this pass.
        QTest::newRow("scaled") << streamJson(rates, rotation("0", "131072 0 0|0 32768 0|0 0 1073741824")) << badMatrix
                                << 0 << 0.0 << 0 << false;
        // The upper rows are those of an unturned picture; only the offset of 100 in the last row
        // makes it refused.
        QTest::newRow("translated") << streamJson(rates, rotation("0", "65536 0 0|0 65536 0|100 0 1073741824"))
                                    << badMatrix << 0 << 0.0 << 0 << false;
        QTest::newRow("two rows") << streamJson(rates, rotation("0", "65536 0 0|0 65536 0")) << badMatrix << 0 << 0.0
                                  << 0 << false;
        QTest::newRow("no stream") << QByteArray("{\"streams\": []}") << noStream << 0 << 0.0 << 0 << false;
        // Exactly one stream is expected, so two are refused just like none.
        QTest::newRow("two streams") << QByteArray("{\"streams\": [{}, {}]}") << noStream << 0 << 0.0 << 0 << false;
        QTest::newRow("not JSON") << QByteArray("{\"streams\": [") << noStream << 0 << 0.0 << 0 << false;
        // The JSON is valid and the padding is only blanks, so nothing but the length can cause
        // the refusal: 131072 blanks come on top of the text itself.
        QTest::newRow("metadata above 128 KiB")
            << streamJson(rates) + QByteArray(131072, ' ') << QStringLiteral("视频流元数据超过安全上限。") << 0 << 0.0
            << 0 << false;
    }

    void streamInfo()
    {
        QFETCH(QByteArray, output);
        QFETCH(QString, error);
        QFETCH(int, rotation);
        QFETCH(double, rate);
        QFETCH(int, frames);
        QFETCH(bool, estimated);
        const QString tool = probePrinting(output);
        GenerationControl control;
        VideoInfo info;
        // The path names no real file, as only the script receives it. Its blank shows in the
        // recorded arguments that the path is passed as one piece.
        QCOMPARE(thrownMessage([&] { info = readInfo(tool, QStringLiteral("/videos/a b.mp4"), control); }), error);
        // After a refusal the assignment never happened, so info holds nothing to compare.
        if (!error.isEmpty())
            return;
        QCOMPARE(info.width, 320);
        QCOMPARE(info.height, 240);
        QCOMPARE(info.rotation, rotation);
        QCOMPARE(info.frameRate, rate);
        QCOMPARE(info.frameCount, frames);
        QCOMPARE(info.frameCountEstimated, estimated);
        // The whole command line is fixed, order included: a changed option or an added field
        // fails here even if the parsed values stay right.
        QCOMPARE(recordedArguments(),
                 QStringList({"-v", "error", "-protocol_whitelist", "file,pipe", "-select_streams", "V:0",
                              "-show_streams", "-show_entries",
                              "stream=width,height,avg_frame_rate,r_frame_rate,nb_frames,duration:stream_side_data="
                              "rotation,displaymatrix:stream_tags=:stream_disposition=",
                              "-of", "json", "-i", "/videos/a b.mp4"}));
    }

    void frameList_data()
    {
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<qulonglong>("maximum");
        QTest::addColumn<QString>("error");
        // Frames counted in control.scanned, which is compared for refused rows too: it tells how
        // far the reading got before the error.
        QTest::addColumn<int>("frames");

        const QByteArray four = frameLine(0) + "\n" + frameLine(0.04) + "\n" + frameLine(0.08) + "\n" + frameLine(0.12);
        // The maximum equals the number of frames here and is still allowed; the row with a
        // maximum of 3 fails at the fourth frame.
        QTest::newRow("all frames") << four + "\n" << qulonglong(4) << "" << 4;
        QTest::newRow("last line without line feed") << four << qulonglong(100) << "" << 4;
        QTest::newRow("over the maximum")
            << four + "\n"
            << qulonglong(3)
            << QStringLiteral("视频超过当前工程可容纳的3帧。未截断、未写入任何帧；请减少现有效果或分段视频。") << 3;
        // ffprobe 5.1: a bare side_data field, an empty line after the first frame, and MPEG-2's
        // continuation lines of side data.
        QTest::newRow("side data lines") << frameLine(0) + "|side_data|\n\nside_data|\n" + frameLine(0.04) +
                                                "|duration_time=0.040000\r\n"
                                         << qulonglong(10) << "" << 2;
        // A line that starts with an unknown section name is an error, unlike the empty and
        // side_data lines above, which are skipped.
        QTest::newRow("other section") << frameLine(0) + "\nstream|index=0\n"
                                       << qulonglong(10) << QStringLiteral("视频帧元数据格式异常。") << 1;
        QTest::newRow("resolution change")
            << frameLine(0) + "\n" + frameLine(0.04, 640, 480) + "\n"
            << qulonglong(10) << QStringLiteral("视频帧分辨率变化，不能保证固定灯点映射。") << 1;
        // A frame without a height is treated like one of another size, and it is not counted.
        QTest::newRow("missing height") << QByteArray("frame|best_effort_timestamp_time=0.0|width=320\n")
                                        << qulonglong(10) << QStringLiteral("视频帧分辨率变化，不能保证固定灯点映射。")
                                        << 0;
        // There is no line feed after the 20,000 characters, so the reader has to give up on an
        // unfinished line instead of collecting it without end.
        QTest::newRow("endless line") << frameLine(0) + "\n" + "frame|" + QByteArray(20000, 'x') << qulonglong(10)
                                      << QStringLiteral("视频帧元数据行超过安全上限。") << 1;
        // Empty lines are no error in themselves, but a list that ends without a single frame is.
        QTest::newRow("no frame") << QByteArray("\n\n") << qulonglong(10) << QStringLiteral("视频没有可解码的画面帧。")
                                  << 0;
    }

    void frameList()
    {
        QFETCH(QByteArray, output);
        QFETCH(qulonglong, maximum);
        QFETCH(QString, error);
        QFETCH(int, frames);
        const QString tool = probePrinting(output);
        GenerationControl control;
        std::vector<FrameTiming> timings;
        QCOMPARE(thrownMessage([&] { timings = readFrameTimings(tool, "/v.mp4", infoOf(320, 240), maximum, control); }),
                 error);
        // Stands before the early return on purpose, so that refusals must report their count as
        // well.
        QCOMPARE(control.scanned.load(), frames);
        if (!error.isEmpty())
            return;
        QCOMPARE(int(timings.size()), frames);
        // Index 1 exists because each accepted row has at least two frames, the second of them at
        // 0.04 s.
        QVERIFY(timings[1].hasTimestamp);
        QCOMPARE(timings[1].timestamp, 0.04);
        QCOMPARE(recordedArguments(),
                 QStringList({"-v", "error", "-protocol_whitelist", "file,pipe", "-threads", "2", "-select_streams",
                              "V:0", "-show_frames", "-show_entries",
                              "frame=width,height,best_effort_timestamp_time,duration_time:frame_side_data=", "-of",
                              "compact=p=1:nk=0", "-i", "/v.mp4"}));
    }

    void frameListLinesSplitAcrossChunks()
    {
        // Lines arrive in pieces, fields cut anywhere; N/A and durations parse per field.
        const QString tool = writeScript(dir->path(), "ffprobe",
                                         "printf 'frame|best_effort_timestamp_time=N/'; sleep 0.1\n"
                                         "printf 'A|width=32'; sleep 0.1\n"
                                         "printf '0|height=240|duration_time=0.040000\\nfram'; sleep 0.1\n"
                                         "printf 'e|width=320|height=240|duration_time=N/A'");
        GenerationControl control;
        const std::vector<FrameTiming> timings = readFrameTimings(tool, "/v.mp4", infoOf(320, 240), 10, control);
        // Put together, the four pieces are two lines, the second without a line feed. "N/" and
        // "A" have to join to N/A, "32" and "0" to 320, and "fram" and "e" to the section name of
        // the second frame.
        QCOMPARE(int(timings.size()), 2);
        QVERIFY(!timings[0].hasTimestamp);
        QVERIFY(timings[0].hasDuration);
        QCOMPARE(timings[0].duration, 0.04);
        QVERIFY(!timings[1].hasTimestamp);
        QVERIFY(!timings[1].hasDuration);
    }

    // Three outcomes are possible: a list, an error, or neither. In the last case the error is
    // empty and listed is false, which means that the packets alone cannot tell the times.
    void packetList_data()
    {
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<qulonglong>("maximum");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("listed");            // false: the caller has to list decoded frames
        QTest::addColumn<QList<double>>("expected"); // presentation times

        // Packets come in decoding order 0, 0.12, 0.04, 0.08 and have to be sorted by time.
        QTest::newRow("B-frames come out in presentation order")
            << QByteArray("packet|pts_time=0.000000|flags=K_\npacket|pts_time=0.120000|flags=__\n"
                          "packet|pts_time=0.040000|flags=__\npacket|pts_time=0.080000|flags=__\n")
            << qulonglong(10) << "" << true << QList<double>{0, 0.04, 0.08, 0.12};
        // The D flag marks the discarded packets. Two of the four remain, which just fits the
        // maximum of 2, so discarded ones do not count towards it. The key frame at the start is
        // itself discarded and still serves as the first one.
        QTest::newRow("discarded packets are left out")
            << QByteArray("packet|pts_time=-0.080000|flags=KD\npacket|pts_time=-0.040000|flags=_D\n"
                          "packet|pts_time=0.040000|flags=__\npacket|pts_time=0.000000|flags=__\n")
            << qulonglong(2) << "" << true << QList<double>{0, 0.04};
        QTest::newRow("side data lines")
            << QByteArray("packet|pts_time=1.440000|flags=K_|side_data|\n\npacket|pts_time=1.480000|flags=__|"
                          "side_data|\nside_data|side_data_type=MPEGTS Stream ID|id=224\n")
            << qulonglong(10) << "" << true << QList<double>{1.44, 1.48};
        QTest::newRow("first packet not a key frame")
            << QByteArray("packet|pts_time=0.000000|flags=__\npacket|pts_time=0.040000|flags=K_\n") << qulonglong(10)
            << "" << false << QList<double>{};
        QTest::newRow("packet without a time")
            << QByteArray("packet|pts_time=0.000000|flags=K_\npacket|pts_time=N/A|flags=__\n") << qulonglong(10) << ""
            << false << QList<double>{};
        // The stream starts with a key frame at 0.08, but a later packet is shown at 0.04, before
        // it. Such a picture may not be decodable, so the packets give no list.
        QTest::newRow("picture presented before the first key frame")
            << QByteArray("packet|pts_time=0.080000|flags=K_\npacket|pts_time=0.040000|flags=__\n") << qulonglong(10)
            << "" << false << QList<double>{};
        // Two pictures at the same time leave their order and durations open, so this falls back
        // as well.
        QTest::newRow("repeated time") << QByteArray(
                                              "packet|pts_time=0.000000|flags=K_\npacket|pts_time=0.040000|flags=__\n"
                                              "packet|pts_time=0.040000|flags=__\n")
                                       << qulonglong(10) << "" << false << QList<double>{};
        // Too many frames is a refusal and not a reason to fall back.
        QTest::newRow("more frames than allowed")
            << QByteArray("packet|pts_time=0.000000|flags=K_\npacket|pts_time=0.040000|flags=__\n") << qulonglong(1)
            << QStringLiteral("视频超过当前工程可容纳的1帧。未截断、未写入任何帧；请减少现有效果或分段视频。") << false
            << QList<double>{};
        QTest::newRow("every packet discarded")
            << QByteArray("packet|pts_time=0.000000|flags=KD\n") << qulonglong(10)
            << QStringLiteral("视频没有可解码的画面帧。") << false << QList<double>{};
        QTest::newRow("not a packet line") << QByteArray("frame|pts_time=0.000000\n") << qulonglong(10)
                                           << QStringLiteral("视频帧元数据格式异常。") << false << QList<double>{};
    }

    void packetList()
    {
        QFETCH(QByteArray, output);
        QFETCH(qulonglong, maximum);
        QFETCH(QString, error);
        QFETCH(bool, listed);
        QFETCH(QList<double>, expected);
        const QString tool = probePrinting(output);
        GenerationControl control;
        std::optional<std::vector<FrameTiming>> timings;
        QCOMPARE(thrownMessage([&] { timings = readPacketTimings(tool, "/v.mp4", maximum, control); }), error);
        // When the call throws, the optional was never assigned, so refused rows also arrive here
        // without a value.
        QCOMPARE(timings.has_value(), listed);
        if (!listed)
            return;
        QList<double> times;
        for (const FrameTiming& timing : *timings) {
            QVERIFY(timing.hasTimestamp);
            // Packet lists carry times only. Durations then have to come from the gaps between
            // them.
            QVERIFY(!timing.hasDuration);
            times.push_back(timing.timestamp);
        }
        QCOMPARE(times, expected);
        // Only kept packets count: the row with discarded packets expects 2, not 4.
        QCOMPARE(control.scanned.load(), int(expected.size()));
        QCOMPARE(recordedArguments(),
                 QStringList({"-v", "error", "-protocol_whitelist", "file,pipe", "-select_streams", "V:0",
                              "-show_packets", "-show_entries", "packet=pts_time,flags:packet_side_data=", "-of",
                              "compact=p=1:nk=0", "-i", "/v.mp4"}));
    }

    // What the decoder shows is the reference: wherever the packets give a list, it is the decoded one,
    // and where they do not, the decoding listing answers (also with its refusal).
    void packetsAgreeWithDecodedFrames_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("fromPackets");
        QTest::addColumn<bool>("decodes"); // the decoding listing runs without an error
        QTest::newRow("H.264 MP4 with B-frames") << "clip.mp4" << true << true;
        QTest::newRow("variable rate with B-frames") << "vfr.mkv" << true << true;
        QTest::newRow("edit list discarding a head") << "trimmed.mp4" << true << true;
        QTest::newRow("MPEG-2 transport stream") << "mpeg2.ts" << true << true;
        QTest::newRow("open GOP cut at a key frame") << "opengop-cut.mkv" << false << false;
        QTest::newRow("Annex B without timestamps") << "clip.h264" << false << true;
    }

    void packetsAgreeWithDecodedFrames()
    {
        QFETCH(QString, file);
        QFETCH(bool, fromPackets);
        QFETCH(bool, decodes);
        GenerationControl control;
        const VideoInfo info = readInfo(ffprobe, clip(file), control);
        // The limit of 100000 lies far above the few frames of these clips, so it plays no part in
        // the result.
        QCOMPARE(readPacketTimings(ffprobe, clip(file), 100000, control).has_value(), fromPackets);
        std::vector<FrameTiming> decoded;
        // The tool's messages name addresses of its run.
        const auto withoutAddresses = [](QString text) {
            // Two runs of the tool print different addresses for the same fault, so these are
            // removed before the messages are compared.
            return text.replace(QRegularExpression(QStringLiteral("0x[0-9a-f]+")), QString());
        };
        const QString error =
            thrownMessage([&] { decoded = readFrameTimings(ffprobe, clip(file), info, 100000, control); });
        QCOMPARE(error.isEmpty(), decodes);
        std::vector<FrameTiming> listed;
        QCOMPARE(withoutAddresses(thrownMessage([&] {
                     // Takes the packet list if there is one and otherwise runs the decoding
                     // listing, whose error must then be the same as in the direct call above.
                     listed = packetOrDecodedTimings(readPacketTimings(ffprobe, clip(file), 100000, control), ffprobe,
                                                     clip(file), info, 100000, control);
                 })),
                 withoutAddresses(error));
        // If both calls were refused, both lists are empty and the loop compares nothing.
        QCOMPARE(listed.size(), decoded.size());
        for (std::size_t i = 0; i < listed.size(); ++i) {
            QCOMPARE(listed[i].hasTimestamp, decoded[i].hasTimestamp);
            QCOMPARE(listed[i].timestamp, decoded[i].timestamp);
        }
        if (decodes) {
            // The same control has been through several listings by now, so this holds only if a
            // listing starts its count anew instead of adding to the last one.
            QCOMPARE(control.scanned.load(), int(listed.size()));
            QCOMPARE(computeFrameDurations(listed, info), computeFrameDurations(decoded, info));
        }
    }

    void frameDurations_data()
    {
        QTest::addColumn<QList<double>>("timestamps"); // NaN: no timestamp
        QTest::addColumn<QList<double>>("durations");  // NaN: no duration
        QTest::addColumn<double>("rate");
        QTest::addColumn<QList<int>>("expected");
        QTest::addColumn<QString>("error");

        const QString duplicate = QStringLiteral("视频时间戳重复或倒退，无法保留原帧时间。");
        const QString untimed = QStringLiteral("视频缺少可用帧时间戳和帧时长。");
        const QString outOfRange = QStringLiteral("原视频帧时长超出工程支持的1至60000毫秒，未重采样或丢帧。");
        const double third = 1.0 / 30;
        // The boundaries are rounded, not the single durations: 33.3, 66.7, 100, 133.3 and 166.7
        // ms become 33, 67, 100, 133 and 167, which gives 33, 34, 33, 33, 34. Rounding each
        // duration to 33 would lose 2 ms over the six frames.
        QTest::newRow("30 fps without accumulation")
            << QList<double>{0, third, 2 * third, 3 * third, 4 * third, 5 * third} << QList<double>{} << 30.0
            << QList<int>{33, 34, 33, 33, 34, 33} << "";
        // The times count from 10 s, giving gaps of 40 and 80 ms. The last frame has no successor
        // and repeats the gap before it: 80, not the 40 of the nominal rate.
        QTest::newRow("relative to the first timestamp")
            << QList<double>{10, 10.04, 10.12} << QList<double>{} << 25.0 << QList<int>{40, 80, 80} << "";
        // A duration given for the last frame comes before the repeated gap, which would be 40.
        QTest::newRow("last frame takes its own duration")
            << QList<double>{0, 0.04, 0.08} << QList<double>{Missing, Missing, 0.5} << 25.0 << QList<int>{40, 40, 500}
            << "";
        QTest::newRow("duplicate") << QList<double>{0, 0.04, 0.04} << QList<double>{} << 25.0 << QList<int>{}
                                   << duplicate;
        QTest::newRow("backward first pair")
            << QList<double>{0.04, 0} << QList<double>{} << 25.0 << QList<int>{} << duplicate;
        QTest::newRow("one frame with duration")
            << QList<double>{0} << QList<double>{0.04} << 0.0 << QList<int>{40} << "";
        // With no gap and no duration, 1 / 25 s = 40 ms is left as the only source; the next row
        // takes the rate away too and is refused.
        QTest::newRow("one frame at the nominal rate")
            << QList<double>{0} << QList<double>{Missing} << 25.0 << QList<int>{40} << "";
        QTest::newRow("one frame without any timing")
            << QList<double>{0} << QList<double>{Missing} << 0.0 << QList<int>{} << untimed;
        // One missing timestamp is enough to drop all of them: the frames take 40, 50 and 60 ms
        // from their durations, and the 0.5 s of the last timestamp is ignored.
        QTest::newRow("missing timestamp switches to durations")
            << QList<double>{0, Missing, 0.5} << QList<double>{0.04, 0.05, 0.06} << 25.0 << QList<int>{40, 50, 60}
            << "";
        QTest::newRow("no timestamps at the nominal rate")
            << QList<double>{Missing, Missing, Missing} << QList<double>{} << 25.0 << QList<int>{40, 40, 40} << "";
        // The second frame has neither a duration nor a rate to fall back on, so the whole list is
        // refused although the first frame is known.
        QTest::newRow("no timestamps, no rate")
            << QList<double>{Missing, Missing} << QList<double>{0.04, Missing} << 0.0 << QList<int>{} << untimed;
        // 0.4 ms rounds to 0, below the smallest duration of 1 ms. It is refused, not raised to 1.
        QTest::newRow("0.4 ms frame") << QList<double>{0} << QList<double>{0.0004} << 25.0 << QList<int>{}
                                      << outOfRange;
        // The gap is 70,000 ms, above the limit of 60,000.
        QTest::newRow("70 s still") << QList<double>{0, 70} << QList<double>{} << 25.0 << QList<int>{} << outOfRange;
        // 7,000,000 s is also far above the limit for one frame, yet the message is the one about
        // the time range, so that check comes first.
        QTest::newRow("end beyond the time range") << QList<double>{Missing} << QList<double>{7000000} << 25.0
                                                   << QList<int>{} << QStringLiteral("视频时间范围异常。");
        // No frames give no durations and no error; refusing an empty video is left to the
        // functions that list the frames.
        QTest::newRow("empty") << QList<double>{} << QList<double>{} << 25.0 << QList<int>{} << "";
    }

    void frameDurations()
    {
        QFETCH(QList<double>, timestamps);
        QFETCH(QList<double>, durations);
        QFETCH(double, rate);
        QFETCH(QList<int>, expected);
        QFETCH(QString, error);
        std::vector<std::int32_t> result;
        QCOMPARE(thrownMessage(
                     [&] { result = computeFrameDurations(timingsOf(timestamps, durations), infoOf(1, 1, rate)); }),
                 error);
        // Refused rows expect an empty list, which result still is when the call throws.
        QCOMPARE(QList<int>(result.begin(), result.end()), expected);
    }

    void realClips_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QSize>("coded");
        QTest::addColumn<int>("rotation");
        // 0 means that the count is not compared, as for the clips whose stream is not expected to
        // state one.
        QTest::addColumn<int>("frameCount"); // as the stream tells it
        QTest::addColumn<bool>("timestamps");
        QTest::addColumn<QList<int>>("durations"); // the first ones, then all equal to the last

        QTest::newRow("H.264 MP4") << "clip.mp4" << QSize(320, 240) << 0 << 50 << true << QList<int>{40};
        QTest::newRow("rotate 270") << "rotate270.mp4" << QSize(320, 240) << 90 << 50 << true << QList<int>{40};
        QTest::newRow("rotate 90") << "rotate90.mp4" << QSize(320, 240) << -90 << 50 << true << QList<int>{40};
        QTest::newRow("variable rate") << "vfr.mkv" << QSize(160, 120) << 0 << 0 << true
                                       << QList<int>{40, 40, 40, 40, 40, 80, 80, 80};
        QTest::newRow("Annex B without timestamps")
            << "clip.h264" << QSize(160, 120) << 0 << 0 << false << QList<int>{40};
        QTest::newRow("MPEG-2 transport stream") << "mpeg2.ts" << QSize(160, 120) << 0 << 0 << true << QList<int>{40};
    }

    void realClips()
    {
        QFETCH(QString, file);
        QFETCH(QSize, coded);
        QFETCH(int, rotation);
        QFETCH(int, frameCount);
        QFETCH(bool, timestamps);
        QFETCH(QList<int>, durations);
        GenerationControl control;
        const VideoInfo info = readInfo(ffprobe, clip(file), control);
        QCOMPARE(QSize(info.width, info.height), coded);
        QCOMPARE(info.rotation, rotation);
        QCOMPARE(info.frameRate, 25.0);
        if (frameCount > 0)
            QCOMPARE(info.frameCount, frameCount);
        // Calls the decoding listing directly, so the clip without timestamps gets a list as well.
        const std::vector<FrameTiming> timings = readFrameTimings(ffprobe, clip(file), info, 100000, control);
        QCOMPARE(control.scanned.load(), int(timings.size()));
        for (const FrameTiming& timing : timings) {
            QCOMPARE(timing.hasTimestamp, timestamps);
            QVERIFY(!timing.hasDuration); // ffprobe 5.1 prints no duration_time
        }
        const std::vector<std::int32_t> result = computeFrameDurations(timings, info);
        QCOMPARE(result.size(), timings.size());
        // The index stops at the last expected value: with the single entry 40 all 50 frames are
        // compared with 40, and in the clip of variable rate frames 8 and 9 are compared with the
        // final 80.
        for (std::size_t i = 0; i < result.size(); ++i)
            QCOMPARE(result[i], durations[qsizetype(std::min<std::size_t>(i, std::size_t(durations.size()) - 1))]);
        if (file == "clip.mp4" || file.startsWith("rotate"))
            QCOMPARE(int(timings.size()), 50);
    }

    void audioOnlyHasNoPictureStream()
    {
        GenerationControl control;
        // Here the error arrives as an exception, while inspect below puts the same text into the
        // error field of its result.
        QCOMPARE(thrownMessage([&] { readInfo(ffprobe, clip("sine.m4a"), control); }),
                 QStringLiteral("视频中没有可用画面流，或流元数据无效。"));
    }

    void inspectReportsDisplaySize_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("error");
        const QString unreadable = QStringLiteral("请选择可读取的视频文件；内置视频组件必须完整。");
        QTest::newRow("plain") << clip("clip.mp4") << QSize(320, 240) << "";
        // The coded 320 x 240 comes back as 240 x 320: inspect swaps the sides for a quarter turn,
        // where readInfo reports the coded size and the rotation separately.
        QTest::newRow("quarter turn") << clip("rotate270.mp4") << QSize(240, 320) << "";
        QTest::newRow("missing") << clip("missing.mp4") << QSize(-1, -1) << unreadable;
        // A folder exists but is no file, so it gets the same message as a missing path.
        QTest::newRow("folder") << clips.path() << QSize(-1, -1) << unreadable;
        QTest::newRow("empty path") << QString() << QSize(-1, -1) << unreadable;
        QTest::newRow("audio only") << clip("sine.m4a") << QSize(-1, -1)
                                    << QStringLiteral("视频中没有可用画面流，或流元数据无效。");
    }

    void inspectReportsDisplaySize()
    {
        QFETCH(QString, file);
        QFETCH(QSize, size);
        QFETCH(QString, error);
        GenerationControl control;
        const MediaSourceInfo info = FfmpegFrameDecoder().inspect(file, control);
        QCOMPARE(info.error, error);
        // On an error the width and height are -1, which is also what the refused rows expect.
        QCOMPARE(QSize(info.width, info.height), size);
        QCOMPARE(info.frameRate, error.isEmpty() ? 25.0 : 0.0);
        // The copies with a rotation tag keep all 50 frames, so one number serves both accepted
        // rows.
        QCOMPARE(info.frameCount, error.isEmpty() ? 50 : 0);
        QVERIFY(!info.frameCountEstimated);
    }

    void inspectHonoursCancel()
    {
        GenerationControl control;
        // The flag is set before the call and the clip itself is readable, so the cancel is the
        // only possible reason for the error. It is reported in the result and not thrown.
        control.canceled = true;
        const MediaSourceInfo info = FfmpegFrameDecoder().inspect(clip("clip.mp4"), control);
        QCOMPARE(info.error, QStringLiteral("已取消"));
        QCOMPARE(info.width, -1);
    }
};

ORVANE_TEST_GUILESS_MAIN(TestVideoProbe)
#include "tst_videoprobe.moc"
