// Stream probing and frame timing through ffprobe.
#include "media/VideoProbe.h"

#include "media/MediaTools.h"
#include "storage/StorageErrors.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <optional>

namespace orvane {

namespace {

// Runs ffprobe and turns its text into stream facts, frame times and whole-millisecond durations.
// The stream probe gathers one JSON reply and parses it when complete, while the listings are
// parsed line by line as chunks arrive. Packet times are the cheaper source because nothing is
// decoded; where they cannot tell which frames the decoder will deliver, that listing yields no
// list and the frames are decoded to time them. The chosen list then goes through the duration
// calculation, which also checks order and range. Refusals leave as exceptions carrying the user's
// message.
constexpr qsizetype MaxInfoBytes = 131072;
constexpr qsizetype MaxFrameLineBytes = 16384;
constexpr double MaxEstimatedFrames = 100000;
constexpr double MaxRotation = 3600;
constexpr double RightAngleTolerance = 0.00001;
constexpr qint64 MaxMatrixEntry = 65536;
constexpr qint64 MatrixUnit30 = 1073741824;    // 1.0 in 2.30 fixed point
constexpr qint64 UnitDeterminant = 4294967296; // 1.0 as the product of two 16.16 values
constexpr double MaxTimingMagnitude = 1000000000;
// Equal to 100000 frames of the longest permitted duration, 60000 ms each.
constexpr double MaxEndSeconds = 6000000;
constexpr std::int64_t MaxFrameMs = 60000;

[[noreturn]] void refuseMatrix()
{
    throwRuntimeError(QStringLiteral("视频包含镜像、缩放或非标准显示矩阵，请先转换为标准视频。"));
}

// Only a pure rotation passes: rows (a, b, 0), (c, d, 0), (0, 0, 1.0) with |entries| <= 1.0 and
// determinant exactly 1.0. Mirrors, scales and translations are refused.
void checkDisplayMatrix(const QString& text)
{
    // Matches one matrix row of the dump: a hexadecimal offset, a colon and three integers. The
    // multiline option lets the anchor match at the start of each row.
    static const QRegularExpression row(QStringLiteral("^\\s*[0-9a-fA-F]+:\\s*(-?\\d+)\\s+(-?\\d+)\\s+(-?\\d+)"),
                                        QRegularExpression::MultilineOption);
    std::vector<qint64> values;
    for (auto it = row.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        for (int i = 1; i <= 3; ++i) {
            bool ok = false;
            values.push_back(match.capturedView(i).toLongLong(&ok));
            // A number too large for 64 bits fails the conversion and is refused here.
            if (!ok)
                refuseMatrix();
        }
    }
    if (values.size() != 9)
        refuseMatrix();
    // The nine values are stored row by row, so the second row starts at index 3.
    const qint64 a = values[0], b = values[1], c = values[3], d = values[4];
    if (values[2] != 0 || values[5] != 0 || values[6] != 0 || values[7] != 0 || values[8] != MatrixUnit30)
        refuseMatrix();
    // Must run before the determinant: with entries of at most 65536 in size, each product is at
    // most 4294967296 and the difference fits easily in 64 bits.
    for (const qint64 v : {a, b, c, d}) {
        if (v < -MaxMatrixEntry || v > MaxMatrixEntry)
            refuseMatrix();
    }
    // A quarter turn (0, 65536, -65536, 0) gives 0 + 4294967296 and passes. A mirror (-65536, 0,
    // 0, 65536) gives -4294967296 and is refused.
    if (a * d - b * c != UnitDeterminant)
        refuseMatrix();
}

int sideDataRotation(const QJsonObject& element)
{
    const QJsonValue value = element.value(QStringLiteral("rotation"));
    // A missing or non-numeric rotation becomes a number far outside the limit, so the check below
    // refuses it.
    const double r = value.isDouble() ? value.toDouble() : 1e20;
    if (!std::isfinite(r) || std::abs(r) > MaxRotation || std::abs(r / 90 - std::round(r / 90)) > RightAngleTolerance)
        throwRuntimeError(QStringLiteral("视频包含非直角旋转，请先转换为标准横向或竖向视频。"));
    // ffprobe reports counterclockwise angles while QTransform turns clockwise, hence the sign
    // change. The result may be negative: 90 becomes -90, and 450 becomes -450 and then -90.
    return int(-std::round(r)) % 360;
}

VideoInfo parseInfo(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    const QJsonValue streams = document.object().value(QStringLiteral("streams"));
    // The probe selects a single stream, so an empty list means the file has no usable video
    // stream.
    if (error.error != QJsonParseError::NoError || !streams.isArray() || streams.toArray().size() != 1)
        throwRuntimeError(QStringLiteral("视频中没有可用画面流，或流元数据无效。"));
    const QJsonObject stream = streams.toArray().at(0).toObject();

    VideoInfo info;
    info.width = stream.value(QStringLiteral("width")).toInt(0);
    info.height = stream.value(QStringLiteral("height")).toInt(0);
    info.frameRate = parseFrameRate(stream.value(QStringLiteral("avg_frame_rate")).toString());
    // An average of "0/0" parses to 0, which hands over to the other rate field.
    if (!(info.frameRate > 0))
        info.frameRate = parseFrameRate(stream.value(QStringLiteral("r_frame_rate")).toString());
    bool ok = false;
    // ffprobe writes this count as a JSON string; a missing field gives an empty string, fails to
    // convert and counts as 0.
    info.frameCount = stream.value(QStringLiteral("nb_frames")).toString().toInt(&ok);
    if (!ok)
        info.frameCount = 0;
    if (info.frameCount < 1) {
        const double duration = stream.value(QStringLiteral("duration")).toString().toDouble(&ok);
        // 12.5 seconds at 30 frames per second gives an estimate of 375 frames. A missing duration
        // or rate makes the product 0 and leaves the count unknown.
        const double product = (ok ? duration : 0) * info.frameRate;
        if (std::isfinite(product) && product > 0 && product <= MaxEstimatedFrames) {
            info.frameCount = int(std::round(product));
            info.frameCountEstimated = true;
        }
    }
    for (const QJsonValue& value : stream.value(QStringLiteral("side_data_list")).toArray()) {
        const QJsonObject element = value.toObject();
        if (!element.contains(QStringLiteral("rotation")))
            continue;
        // If several entries carry a rotation, the last one sets the result, but each one has to
        // pass the checks.
        info.rotation = sideDataRotation(element);
        const QString matrix = element.value(QStringLiteral("displaymatrix")).toString();
        if (!matrix.isEmpty())
            checkDisplayMatrix(matrix);
    }
    return info;
}

// A timing value is usable when it is a finite number of at most 1e9 seconds; the tool's "N/A" is not.
void readTimingValue(QByteArrayView text, double& value, bool& valid)
{
    bool ok = false;
    const double parsed = text.toDouble(&ok);
    valid = ok && std::isfinite(parsed) && std::abs(parsed) <= MaxTimingMagnitude;
    value = valid ? parsed : 0;
}

int readInt(QByteArrayView text)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok ? value : 0;
}

// Splits the tool's output into lines, whatever the chunk borders; a line may hold at most 16 KiB.
class LineReader {
public:
    template<typename ParseLine>
    void append(const QByteArray& chunk, ParseLine&& parseLine)
    {
        // Holds the unfinished end of the previous chunk. Chunks "frame|wid" and "th=16\nfr"
        // produce the line "frame|width=16" and leave "fr" waiting.
        m_pending += chunk;
        qsizetype start = 0;
        for (qsizetype end; (end = m_pending.indexOf('\n', start)) >= 0; start = end + 1)
            parseLine(QByteArrayView(m_pending).sliced(start, end - start).trimmed());
        m_pending.remove(0, start);
        // Measured after whole lines are taken out, so output without line breaks cannot grow the
        // buffer without limit.
        if (m_pending.size() > MaxFrameLineBytes)
            throwRuntimeError(QStringLiteral("视频帧元数据行超过安全上限。"));
    }

    template<typename ParseLine>
    void finish(ParseLine&& parseLine)
    {
        // Output may end without a line break. If it did end with one, this passes an empty line,
        // which isSectionLine skips.
        parseLine(QByteArrayView(m_pending).trimmed());
        m_pending.clear();
    }

private:
    QByteArray m_pending;
};

// Calls `take(key, value)` for every "key=value" field of a compact line after its section name.
template<typename Take>
void forEachField(QByteArrayView line, Take&& take)
{
    // The section name has no equals sign and so drops out by itself: "frame|width=16|height=8"
    // yields only width and height. Setting start past the end of the line after the last field
    // stops the loop.
    qsizetype start = 0;
    while (start <= line.size()) {
        qsizetype end = line.indexOf('|', start);
        if (end < 0)
            end = line.size();
        const QByteArrayView field = line.sliced(start, end - start);
        start = end + 1;
        // Only the first equals sign separates, so a value may contain others.
        const qsizetype equals = field.indexOf('=');
        if (equals >= 0)
            take(field.first(equals), field.sliced(equals + 1));
    }
}

// True for a line of `section` ("frame|" or "packet|"), false for a blank line or side data; refuses
// anything else. ffprobe 5.1 continues a frame's or packet's side data on lines of their own (exactly
// "side_data|" for MPEG-2 video, even when no side data was asked for); they carry no field of ours.
bool isSectionLine(QByteArrayView line, QByteArrayView section)
{
    if (line.isEmpty() || line == "side_data" || line.startsWith("side_data|"))
        return false;
    if (!line.startsWith(section))
        throwRuntimeError(QStringLiteral("视频帧元数据格式异常。"));
    return true;
}

// Feeds the tool's output to Parser::parseLine line by line.
template<typename Parser>
class LineParser {
public:
    void append(const QByteArray& chunk)
    {
        // The cast is valid only if Parser derives from LineParser<Parser>, and parseLine has to
        // be public there because this base class calls it.
        m_lines.append(chunk, [this](QByteArrayView line) { static_cast<Parser*>(this)->parseLine(line); });
    }

protected:
    void finishLines()
    {
        m_lines.finish([this](QByteArrayView line) { static_cast<Parser*>(this)->parseLine(line); });
    }

private:
    LineReader m_lines;
};

[[noreturn]] void refuseTooManyFrames(std::uint64_t maximum)
{
    throwRuntimeError(
        QStringLiteral("视频超过当前工程可容纳的%1帧。未截断、未写入任何帧；请减少现有效果或分段视频。").arg(maximum));
}

[[noreturn]] void refuseNoFrames()
{
    throwRuntimeError(QStringLiteral("视频没有可解码的画面帧。"));
}

class FrameListParser : public LineParser<FrameListParser> {
public:
    // The parser keeps references to `info` and `control`, so both must outlive it.
    FrameListParser(const VideoInfo& info, std::uint64_t maximum, GenerationControl& control)
        : m_info(info)
        , m_maximum(maximum)
        , m_control(control)
    {}

    std::vector<FrameTiming> finish()
    {
        // The last line may still be waiting, so it is parsed before the list is judged empty. The
        // list is moved out, which makes this a call to use once, after the tool has ended.
        finishLines();
        if (m_timings.empty())
            refuseNoFrames();
        return std::move(m_timings);
    }

    void parseLine(QByteArrayView line)
    {
        if (!isSectionLine(line, "frame|"))
            return;
        FrameTiming timing;
        // A line without a size keeps -1 and is refused just like a frame of another size.
        int width = -1;
        int height = -1;
        forEachField(line, [&](QByteArrayView key, QByteArrayView value) {
            if (key == "width")
                width = readInt(value);
            else if (key == "height")
                height = readInt(value);
            else if (key == "best_effort_timestamp_time")
                readTimingValue(value, timing.timestamp, timing.hasTimestamp);
            else if (key == "duration_time")
                readTimingValue(value, timing.duration, timing.hasDuration);
        });
        if (width != m_info.width || height != m_info.height)
            throwRuntimeError(QStringLiteral("视频帧分辨率变化，不能保证固定灯点映射。"));
        // Checked before adding, so exactly `maximum` frames are accepted and the next one is
        // refused.
        if (m_timings.size() >= m_maximum)
            refuseTooManyFrames(m_maximum);
        m_timings.push_back(timing);
        m_control.scanned.store(std::int32_t(m_timings.size()));
    }

private:
    const VideoInfo& m_info;
    const std::uint64_t m_maximum;
    GenerationControl& m_control;
    std::vector<FrameTiming> m_timings;
};

// Thrown through the tool runner to stop a packet listing as soon as it cannot time the frames.
struct PacketsCannotTimeFrames {};

// A decoder delivers one frame per kept packet in presentation order, except where it drops pictures:
// before the first key frame, and leading pictures (presented before the key frame that starts the
// stream, as in a cut open GOP) whose references are missing. Those streams, packets without a
// presentation time and repeated times are left to the decoding listing.
class PacketListParser : public LineParser<PacketListParser> {
public:
    PacketListParser(std::uint64_t maximum, GenerationControl& control)
        : m_maximum(maximum)
        , m_control(control)
    {}

    std::optional<std::vector<FrameTiming>> finish()
    {
        finishLines();
        if (m_timings.empty())
            refuseNoFrames();
        // Packets come in decoding order; B-frames are presented before the frames they follow there.
        std::sort(m_timings.begin(), m_timings.end(),
                  [](const FrameTiming& a, const FrameTiming& b) { return a.timestamp < b.timestamp; });
        // After sorting, equal times are neighbours, so comparing adjacent pairs finds any repeat.
        // Giving no list sends the caller to the decoding listing.
        for (std::size_t i = 1; i < m_timings.size(); ++i) {
            if (m_timings[i].timestamp == m_timings[i - 1].timestamp)
                return std::nullopt;
        }
        return std::move(m_timings);
    }

    void parseLine(QByteArrayView line)
    {
        if (!isSectionLine(line, "packet|"))
            return;
        FrameTiming timing;
        bool key = false;
        bool discarded = false;
        forEachField(line, [&](QByteArrayView name, QByteArrayView value) {
            if (name == "pts_time") {
                readTimingValue(value, timing.timestamp, timing.hasTimestamp);
            } else if (name == "flags") {
                // ffprobe marks a key packet with K and one whose picture is to be discarded with
                // D. Without a flags field both stay false.
                key = value.contains('K');
                discarded = value.contains('D');
            }
        });
        const bool first = !m_seenPacket;
        m_seenPacket = true;
        // The first packet is examined even when it is marked for discard, because it decides
        // whether decoding starts cleanly and sets the earliest time allowed. This therefore has
        // to come before the discard return.
        if (first) {
            if (!key || !timing.hasTimestamp)
                throw PacketsCannotTimeFrames{};
            m_firstTimestamp = timing.timestamp;
        }
        // An edit list hides these; the decoder reads them for their references and drops their pictures.
        if (discarded)
            return;
        // With a first time of 0.08, a later packet at 0.04 gives up the packet listing rather
        // than refusing the video.
        if (!timing.hasTimestamp || timing.timestamp < m_firstTimestamp)
            throw PacketsCannotTimeFrames{};
        if (m_timings.size() >= m_maximum)
            refuseTooManyFrames(m_maximum);
        m_timings.push_back(timing);
        m_control.scanned.store(std::int32_t(m_timings.size()));
    }

private:
    const std::uint64_t m_maximum;
    GenerationControl& m_control;
    std::vector<FrameTiming> m_timings;
    bool m_seenPacket = false;
    double m_firstTimestamp = 0;
};

// ffprobe's arguments for one line per frame or packet of the first video stream, in compact form.
QStringList listingArguments(const QStringList& options, const QString& section, const QString& entries,
                             const QString& videoPath)
{
    // The compact format prints the section name first and a key with each value, as isSectionLine
    // and forEachField expect. "V:0" names the same stream the frame decoder maps, so listed
    // frames and decoded pictures correspond.
    return QStringList{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-protocol_whitelist"),
                       QStringLiteral("file,pipe")} +
           options +
           QStringList{QStringLiteral("-select_streams"),
                       QStringLiteral("V:0"),
                       section,
                       QStringLiteral("-show_entries"),
                       entries,
                       QStringLiteral("-of"),
                       QStringLiteral("compact=p=1:nk=0"),
                       QStringLiteral("-i"),
                       videoPath};
}

[[noreturn]] void refuseDuplicate()
{
    throwRuntimeError(QStringLiteral("视频时间戳重复或倒退，无法保留原帧时间。"));
}

[[noreturn]] void refuseUntimed()
{
    throwRuntimeError(QStringLiteral("视频缺少可用帧时间戳和帧时长。"));
}

std::int64_t roundedEndMs(double endSeconds)
{
    // The explicit finite check is needed because NaN would pass both comparisons.
    if (!std::isfinite(endSeconds) || endSeconds < 0 || endSeconds > MaxEndSeconds)
        throwRuntimeError(QStringLiteral("视频时间范围异常。"));
    return std::llround(endSeconds * 1000);
}

std::int32_t checkedDuration(std::int64_t ms)
{
    // A duration of 0 arises when two ends round to the same millisecond, such as 1000.1 and
    // 1000.4 ms.
    if (ms < 1 || ms > MaxFrameMs)
        throwRuntimeError(QStringLiteral("原视频帧时长超出工程支持的1至60000毫秒，未重采样或丢帧。"));
    return std::int32_t(ms);
}

} // namespace

VideoInfo readInfo(const QString& ffprobe, const QString& videoPath, GenerationControl& control)
{
    // The empty tag and disposition lists keep those sections out of the reply.
    const QStringList arguments{
        QStringLiteral("-v"),
        QStringLiteral("error"),
        QStringLiteral("-protocol_whitelist"),
        QStringLiteral("file,pipe"),
        QStringLiteral("-select_streams"),
        QStringLiteral("V:0"),
        QStringLiteral("-show_streams"),
        QStringLiteral("-show_entries"),
        QStringLiteral("stream=width,height,avg_frame_rate,r_frame_rate,nb_frames,duration:stream_side_data="
                       "rotation,displaymatrix:stream_tags=:stream_disposition="),
        QStringLiteral("-of"),
        QStringLiteral("json"),
        QStringLiteral("-i"),
        videoPath,
    };
    QByteArray json;
    runMediaTool(ffprobe, arguments, control, [&json](const QByteArray& chunk) {
        // Tested before appending, so the buffer itself stays within the limit.
        if (json.size() + chunk.size() > MaxInfoBytes)
            throwRuntimeError(QStringLiteral("视频流元数据超过安全上限。"));
        json += chunk;
    });
    return parseInfo(json);
}

double parseFrameRate(const QString& text)
{
    // "30000/1001" gives about 29.97. "0/0", a bare "25" and anything unreadable give 0, which
    // callers treat as an unknown rate.
    const QStringList parts = text.split(QLatin1Char('/'), Qt::KeepEmptyParts);
    if (parts.size() != 2)
        return 0;
    bool numeratorOk = false;
    bool denominatorOk = false;
    const double numerator = parts[0].toDouble(&numeratorOk);
    const double denominator = parts[1].toDouble(&denominatorOk);
    if (!numeratorOk || !denominatorOk || !(denominator > 0))
        return 0;
    const double rate = numerator / denominator;
    return std::isfinite(rate) && rate > 0 ? rate : 0;
}

std::vector<FrameTiming> readFrameTimings(const QString& ffprobe, const QString& videoPath, const VideoInfo& info,
                                          std::uint64_t maximumFrames, GenerationControl& control)
{
    // Showing frames makes ffprobe decode the whole stream, which is why the packet listing is
    // tried first.
    const QStringList arguments = listingArguments(
        {QStringLiteral("-threads"), QStringLiteral("2")}, QStringLiteral("-show_frames"),
        QStringLiteral("frame=width,height,best_effort_timestamp_time,duration_time:frame_side_data="), videoPath);
    FrameListParser parser(info, maximumFrames, control);
    runMediaTool(ffprobe, arguments, control, [&parser](const QByteArray& chunk) { parser.append(chunk); });
    return parser.finish();
}

std::optional<std::vector<FrameTiming>> readPacketTimings(const QString& ffprobe, const QString& videoPath,
                                                          std::uint64_t maximumFrames, GenerationControl& control)
{
    const QStringList arguments = listingArguments(
        {}, QStringLiteral("-show_packets"), QStringLiteral("packet=pts_time,flags:packet_side_data="), videoPath);
    PacketListParser parser(maximumFrames, control);
    // The marker is thrown inside the chunk callback and ends the listing early. Only that type is
    // caught; refusals such as too many frames go on to the caller.
    try {
        runMediaTool(ffprobe, arguments, control, [&parser](const QByteArray& chunk) { parser.append(chunk); });
    } catch (const PacketsCannotTimeFrames&) {
        return std::nullopt;
    }
    return parser.finish();
}

std::vector<FrameTiming> packetOrDecodedTimings(std::optional<std::vector<FrameTiming>> packets, const QString& ffprobe,
                                                const QString& videoPath, const VideoInfo& info,
                                                std::uint64_t maximumFrames, GenerationControl& control)
{
    if (packets)
        return std::move(*packets);
    // The abandoned packet listing may already have counted packets, so the progress count starts
    // again.
    control.scanned.store(0);
    return readFrameTimings(ffprobe, videoPath, info, maximumFrames, control);
}

std::vector<std::int32_t> computeFrameDurations(const std::vector<FrameTiming>& timings, const VideoInfo& info)
{
    const std::size_t n = timings.size();
    std::vector<std::int32_t> durations;
    if (n == 0)
        return durations;
    durations.reserve(n);
    // One missing timestamp rules out timestamps for the whole list, since that frame's time is
    // stored as 0 and would spoil the differences.
    bool allTimed = true;
    for (const FrameTiming& timing : timings)
        allTimed = allTimed && timing.hasTimestamp;
    const double rate = info.frameRate;
    const double ts0 = timings[0].timestamp;

    // The end of the current frame in seconds after the first frame's start. Each duration is the
    // difference of two rounded ends, so rounding errors do not add up: at 30 frames per second
    // the ends 33, 67 and 100 give 33, 34 and 33 ms.
    double end = 0;
    if (n >= 2 && allTimed) {
        if (timings[1].timestamp <= ts0)
            refuseDuplicate();
        end = timings[1].timestamp - ts0;
    } else {
        const FrameTiming& first = timings[0];
        // A lone or untimed first frame uses its stated duration, then the frame rate: 25 frames
        // per second gives 0.04 s, or 40 ms.
        end = first.hasDuration && first.duration > 0 ? first.duration : (rate > 0 ? 1 / rate : 0);
        if (!(end > 0))
            refuseUntimed();
    }
    std::int64_t endMs = roundedEndMs(end);
    durations.push_back(checkedDuration(endMs));

    for (std::size_t k = 1; k < n; ++k) {
        // The last frame has no successor to mark its end, so it takes the other branch even when
        // all frames are timed.
        if (allTimed && k + 1 < n) {
            if (timings[k + 1].timestamp <= timings[k].timestamp)
                refuseDuplicate();
            end = timings[k + 1].timestamp - ts0;
        } else {
            const FrameTiming& frame = timings[k];
            double step = 0;
            // The frame's own duration comes first, then the gap since the previous frame, then
            // the rate. The gap needs timestamps on all frames.
            if (frame.hasDuration && frame.duration > 0)
                step = frame.duration;
            else if (allTimed && frame.timestamp - timings[k - 1].timestamp > 0)
                step = frame.timestamp - timings[k - 1].timestamp;
            else if (rate > 0)
                step = 1 / rate;
            if (!(step > 0))
                refuseUntimed();
            // In a timed list `end` already equals this last frame's start, so adding the step
            // gives its end.
            end += step;
        }
        const std::int64_t nextMs = roundedEndMs(end);
        durations.push_back(checkedDuration(nextMs - endMs));
        endMs = nextMs;
    }
    return durations;
}

} // namespace orvane
