// Probing a local video for the sampling dialog and decoding its frames into lamp colours.
#include "media/FfmpegFrameDecoder.h"

#include "effects/FrameCapacity.h"
#include "effects/LampSamplingMap.h"
#include "media/MediaTools.h"
#include "media/VideoProbe.h"
#include "model/ProjectDocument.h"
#include "storage/FrameFileStore.h"
#include "storage/StorageErrors.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QTransform>

#include <cstring>
#include <exception>

namespace orvane {

namespace {

// A preview skips the timing scan, so its one frame has no measured duration and gets this fixed
// one.
constexpr int PreviewDurationMs = 40;
// Limit for the timing scan when only part of the video is wanted. The lamp frame capacity would
// be the wrong bound there: the scan lists source frames from the start, while only the chosen
// range uses capacity.
constexpr std::uint64_t PartialRangeMaximum = 100000;

QString decodedMessage(const std::exception& error)
{
    return QString::fromUtf8(error.what());
}

// An empty or relative path fails the absolute-path test, so a tool is never looked up against the
// current directory.
bool isUsableTool(const QString& path)
{
    const QFileInfo file(path);
    return QDir::isAbsolutePath(path) && file.isFile() && file.isExecutable();
}

// Clockwise quarter turns of a rotation, 0 to 3.
int quarterTurns(int rotation)
{
    // The second modulo brings negative angles into range: -90 gives -1, then 3, the same as 270.
    // 450 gives 5, then 1.
    return ((rotation / 90) % 4 + 4) % 4;
}

// The map of `displayMap` moved onto the coded (unrotated) frame: sampling a coded frame through it gives
// exactly the colours of sampling the frame turned by `rotation`, without turning every frame.
LampSamplingMap codedSamplingMap(const LampSamplingMap& displayMap, int codedWidth, int codedHeight, int rotation)
{
    const int turns = quarterTurns(rotation);
    LampSamplingMap coded = displayMap;
    // The map must carry the size of the frames it is applied to, which is the coded size, not the
    // turned one.
    coded.rasterSize = QSize(codedWidth, codedHeight);
    for (QPoint& pixel : coded.samplePixels) {
        // Points with a negative coordinate stay as they are. Turning them would spoil the mark:
        // (-1, -1) under a half turn would become (codedWidth, codedHeight).
        if (pixel.x() < 0 || pixel.y() < 0)
            continue;
        const int x = pixel.x();
        const int y = pixel.y();
        switch (turns) {
        case 1: // a quarter turn clockwise puts coded (cx, cy) at (H - 1 - cy, cx)
            // With a coded frame of 1920×1080, display pixel (0, 0) is read from coded (0, 1079),
            // the bottom-left corner.
            pixel = QPoint(y, codedHeight - 1 - x);
            break;
        case 2:
            // With 1920×1080, display (0, 0) is read from coded (1919, 1079); width and height
            // keep their places.
            pixel = QPoint(codedWidth - 1 - x, codedHeight - 1 - y);
            break;
        case 3: // a quarter turn anticlockwise puts coded (cx, cy) at (cy, W - 1 - cx)
            // With 1920×1080, display (0, 0) is read from coded (1919, 0), the top-right corner.
            pixel = QPoint(codedWidth - 1 - y, x);
            break;
        default:
            break;
        }
    }
    return coded;
}

// Size and modification time of the video, taken before the first probe and again after decoding;
// a difference discards the result.
struct FileStamp {
    qint64 size = -1;
    QDateTime modified;

    static FileStamp of(const QString& path)
    {
        const QFileInfo file(path);
        return FileStamp{file.size(), file.lastModified()};
    }
    bool operator==(const FileStamp& other) const { return size == other.size && modified == other.modified; }
};

// The options keep ffmpeg's output in step with the probed data. -noautorotate leaves frames in
// coded orientation, which the buffer size and codedSamplingMap rely on. Passthrough neither
// repeats nor drops frames to hold a rate, so the decoded count can be compared with the frame
// list. The first -threads applies to decoding the input, the second to the output.
QStringList decodeArguments(const QString& videoPath, bool preview, int firstFrame)
{
    QStringList arguments{
        QStringLiteral("-hide_banner"),
        QStringLiteral("-loglevel"),
        QStringLiteral("error"),
        QStringLiteral("-xerror"),
        QStringLiteral("-nostdin"),
        QStringLiteral("-protocol_whitelist"),
        QStringLiteral("file,pipe"),
        QStringLiteral("-noautorotate"),
        QStringLiteral("-threads"),
        QStringLiteral("2"),
        QStringLiteral("-i"),
        videoPath,
        QStringLiteral("-map"),
        QStringLiteral("0:V:0"),
        QStringLiteral("-an"),
        QStringLiteral("-sn"),
        QStringLiteral("-dn"),
        QStringLiteral("-fps_mode"),
        QStringLiteral("passthrough"),
        QStringLiteral("-threads"),
        QStringLiteral("2"),
    };
    // Decoding starts at frame 0, so previewing frame 12 needs 13 frames. The 64-bit sum keeps the
    // largest int from overflowing.
    if (preview)
        arguments << QStringLiteral("-frames:v") << QString::number(qint64(firstFrame) + 1);
    // Raw RGBA has no headers or row padding, so frames can be cut from the pipe purely by byte
    // count.
    arguments << QStringLiteral("-f") << QStringLiteral("rawvideo") << QStringLiteral("-pix_fmt")
              << QStringLiteral("rgba") << QStringLiteral("pipe:1");
    return arguments;
}

// One decode call: the steps in order, with the state the output handler shares.
class DecodeRun {
public:
    // Only references are kept, so the arguments must outlive the run. The result is filled in
    // place, and decode() clears its frames if a step throws.
    DecodeRun(const MediaDecodeOptions& options, const ProjectDocument& document, GenerationControl& control,
              GeneratedFrames& result)
        : m_options(options)
        , m_document(document)
        , m_control(control)
        , m_result(result)
    {}

    // Checks the input, probes the video, builds the sampling map, settles the frame range and
    // then decodes. Each step uses what the earlier ones stored, and any failure leaves by
    // exception.
    void run()
    {
        if (m_control.canceled.load())
            throwRuntimeError(QStringLiteral("已取消"));
        const QFileInfo video(m_options.videoPath);
        if (m_options.videoPath.isEmpty() || !video.exists() || !video.isFile() || !video.isReadable())
            throwRuntimeError(QStringLiteral("请选择有效的本地视频文件。"));
        m_videoPath = video.absoluteFilePath();
        // Taken before ffprobe runs, so that a change between probing and decoding shows up in the
        // comparison at the end.
        const FileStamp before = FileStamp::of(m_videoPath);

        const QString ffmpeg =
            m_options.ffmpegPath.isEmpty() ? findBundledTool(QStringLiteral("ffmpeg")) : m_options.ffmpegPath;
        const QString ffprobe =
            m_options.ffprobePath.isEmpty() ? findBundledTool(QStringLiteral("ffprobe")) : m_options.ffprobePath;
        if (!isUsableTool(ffmpeg) || !isUsableTool(ffprobe))
            throwRuntimeError(QStringLiteral("内置视频组件缺失或不可用，请重新安装完整的Orvane软件包。"));

        // The smaller of the project's remaining room and the caller's limit counts.
        const std::uint64_t capacity = std::min(remainingFrameCapacity(m_document, -1), m_options.frameLimit);
        if (capacity == 0)
            throwRuntimeError(QStringLiteral("当前工程没有剩余的灯点帧容量。"));
        // A last frame of -1 means up to the end of the video; otherwise both ends are included
        // and must be in order.
        if (m_options.firstFrame < 0 || m_options.lastFrame < -1 ||
            (m_options.lastFrame >= 0 && m_options.lastFrame < m_options.firstFrame))
            throwRuntimeError(QStringLiteral("视频采集帧范围无效。"));

        // Stays set while the number of frames to keep is still unknown, and is cleared once the
        // total is stored.
        m_control.scanning.store(true);
        m_info = readInfo(ffprobe, m_videoPath, m_control);
        // Quarter turns swap width and height; a half turn does not.
        const bool turned = m_info.rotation % 180 != 0;
        const QSize displaySize = turned ? QSize(m_info.height, m_info.width) : QSize(m_info.width, m_info.height);
        QString mapError;
        m_displayMap = buildLampSamplingMap(m_document, displaySize, LampSamplingMode::DesignCoordinates, &mapError);
        if (m_displayMap.samplePixels.empty())
            throwRuntimeError(mapError);
        // Lamps are placed on the picture as displayed, then their pixels are moved back onto the
        // coded frame. Turning a few points once replaces turning every decoded picture.
        if (m_info.rotation != 0)
            m_codedMap = codedSamplingMap(m_displayMap, m_info.width, m_info.height, m_info.rotation);
        m_sampling = m_info.rotation == 0 ? &m_displayMap : &m_codedMap;
        m_turnedSize = displaySize;

        bool timestampsMissing = false;
        if (m_options.preview) {
            m_durations = {PreviewDurationMs};
            // The frames before the previewed one are decoded too and count towards the expected
            // number, though only one is kept.
            m_expected = std::uint64_t(m_options.firstFrame) + 1;
        } else {
            const bool wholeVideo = m_options.firstFrame == 0 && m_options.lastFrame == -1;
            const std::vector<FrameTiming> timings =
                readFrameTimings(ffprobe, m_videoPath, m_info, wholeVideo ? capacity : PartialRangeMaximum, m_control);
            for (const FrameTiming& timing : timings)
                timestampsMissing = timestampsMissing || !timing.hasTimestamp;
            // Durations are computed for the full list before the range is cut out, so their
            // indices equal source frame numbers.
            const std::vector<std::int32_t> all = computeFrameDurations(timings, m_info);
            const std::uint64_t count = all.size();
            const std::uint64_t first = std::uint64_t(m_options.firstFrame);
            // One past the last frame: a range of 10 to 19 gives first 10 and end 20, so 10
            // frames.
            const std::uint64_t end = m_options.lastFrame == -1 ? count : std::uint64_t(m_options.lastFrame) + 1;
            // Testing count against first comes first: it ensures that end - first cannot wrap
            // below zero when the range runs to the end of the video.
            if (count <= first || end > count || end - first > capacity)
                throwRuntimeError(QStringLiteral("采集帧范围超过视频或当前工程容量。"));
            m_durations.assign(all.begin() + qsizetype(first), all.begin() + qsizetype(end));
            // Even for a partial range ffmpeg decodes the entire video, so the full count is
            // expected, not the range's length.
            m_expected = count;
        }
        const int kept = int(m_durations.size());
        m_result.sourceFrameCount = m_options.preview ? 0 : kept;
        const QString range = m_options.preview ? QStringLiteral("预览源帧%1").arg(m_options.firstFrame)
                                                : QStringLiteral("源帧%1至%2，完整采集%3帧（包含两端）")
                                                      .arg(m_options.firstFrame)
                                                      .arg(qint64(m_options.firstFrame) + kept - 1)
                                                      .arg(kept);
        m_result.summary = QStringLiteral("原帧%1×%2像素；DXF灯点%3；%4")
                               .arg(displaySize.width())
                               .arg(displaySize.height())
                               .arg(m_displayMap.samplePixels.size())
                               .arg(range);
        if (timestampsMissing)
            m_result.summary += QStringLiteral("；时间戳缺失，按源帧时长／标称帧率计时");
        m_control.total.store(kept);
        m_control.scanning.store(false);

        const QStringList arguments = decodeArguments(m_videoPath, m_options.preview, m_options.firstFrame);
        // Widened before multiplying, so a large picture cannot overflow int. A 1920×1080 frame
        // takes 8294400 bytes.
        m_frameBytes = std::size_t(m_info.width) * std::size_t(m_info.height) * 4;
        m_frame.resize(m_frameBytes);
        m_result.frames.reserve(m_durations.size());
        // Only a real capture writes its frames to a file store; a preview leaves m_store null and
        // keeps its single frame in memory.
        if (!m_options.preview) {
            FrameBlockSettings settings;
            settings.blockBytes = 8388608;
            settings.codec = FrameBlockCodec::Zstd;
            settings.zstdLevel = 3;
            settings.minimumSaving = 0.05;
            m_store = FrameFileStore::create(m_document.frameReadCache, settings);
        }

        runMediaTool(ffmpeg, arguments, m_control, [this](const QByteArray& chunk) { take(chunk); });

        // Leftover bytes mean the stream ended inside a frame. The other two tests compare all
        // decoded frames with the list and the kept frames with their durations, so a shortened
        // capture is never returned as complete.
        if (m_filled != 0 || m_decoded != m_expected || m_result.frames.size() != m_durations.size())
            throwRuntimeError(QStringLiteral("预期解码%1帧，实际%2帧；采集范围预期%3帧，实际%4帧。未提交截短结果。")
                                  .arg(m_expected)
                                  .arg(m_decoded)
                                  .arg(m_durations.size())
                                  .arg(m_result.frames.size()));
        if (m_store)
            m_store->finishWriting();
        // Compared last, so the stamp covers the whole time the file was being read.
        if (!(FileStamp::of(m_videoPath) == before))
            throwRuntimeError(QStringLiteral("视频文件在采集过程中变化，未提交结果。"));
    }

private:
    // Reassembles raw frames across chunk borders; each whole frame is handled where it lies.
    void take(const QByteArray& chunk)
    {
        const char* data = chunk.constData();
        std::size_t position = 0;
        const std::size_t size = std::size_t(chunk.size());
        while (position < size) {
            // Takes what the current frame still lacks or what the chunk still holds, whichever is
            // less. With 100-byte frames, a 150-byte chunk completes one frame and leaves 50 bytes
            // for the next call.
            const std::size_t n = std::min(m_frameBytes - m_filled, size - position);
            std::memcpy(m_frame.data() + m_filled, data + position, n);
            m_filled += n;
            position += n;
            if (m_filled == m_frameBytes) {
                // The frame is sampled before the fill count is reset, because the following bytes
                // overwrite the same buffer.
                frameComplete();
                m_filled = 0;
            }
        }
    }

    // Counts every decoded frame, but samples only those inside the chosen range.
    void frameComplete()
    {
        const std::uint64_t index = m_decoded;
        if (index >= m_expected)
            throwRuntimeError(QStringLiteral("实际解码帧数超过源帧清单，视频可能在处理中变化。"));
        // Counted before the range test, so that skipped frames are included in the final
        // comparison with m_expected.
        m_decoded = index + 1;
        const std::uint64_t first = std::uint64_t(m_options.firstFrame);
        if (index < first || (m_options.preview && index != first) ||
            (!m_options.preview && m_options.lastFrame >= 0 && index > std::uint64_t(m_options.lastFrame)))
            return;
        std::vector<AnimationFrame>& frames = m_result.frames;
        // Also keeps the duration lookup below within bounds.
        if (frames.size() >= m_durations.size())
            throwRuntimeError(QStringLiteral("采集帧范围与源帧清单不一致。"));
        // Laid over the frame buffer: no copy of the raw frame.
        const QImage coded(m_frame.data(), m_info.width, m_info.height, qsizetype(m_info.width) * 4,
                           QImage::Format_RGBA8888);
        if (m_turnedSize != m_displayMap.rasterSize)
            throwRuntimeError(QStringLiteral("视频方向与采样尺寸不一致。"));
        // The first kept frame doubles as the preview picture. It needs its own pixels, since the
        // wrapped buffer is reused; a rotated video is turned upright here, the one place where a
        // whole picture is turned.
        if (frames.empty()) {
            m_result.preview = m_info.rotation == 0
                                   ? coded.copy()
                                   : coded.transformed(QTransform().rotate(m_info.rotation), Qt::FastTransformation);
        }
        // Durations are indexed by kept frames, not source frames: in a range from 10, source
        // frame 12 uses entry 2.
        AnimationFrame frame = m_sampling->sampleFrame(coded, m_durations[frames.size()]);
        frames.push_back(m_store ? m_store->appendFrame(std::move(frame)) : std::move(frame));
        m_control.completed.store(std::int32_t(frames.size()));
        if (m_control.canceled.load())
            throwRuntimeError(QStringLiteral("已取消"));
    }

    const MediaDecodeOptions& m_options;
    const ProjectDocument& m_document;
    GenerationControl& m_control;
    GeneratedFrames& m_result;
    QString m_videoPath;
    VideoInfo m_info;
    LampSamplingMap m_displayMap;
    LampSamplingMap m_codedMap;                  // only for a rotated video
    // Points at one of the two maps above, so it is valid only as long as this object stays in
    // place.
    const LampSamplingMap* m_sampling = nullptr; // the map coded frames are sampled through
    QSize m_turnedSize;
    // One entry per kept frame, in milliseconds.
    std::vector<std::int32_t> m_durations;
    // Both counts start at source frame 0, whatever the chosen range.
    std::uint64_t m_expected = 0;
    std::uint64_t m_decoded = 0;
    std::vector<uchar> m_frame;
    std::size_t m_frameBytes = 0;
    std::size_t m_filled = 0;
    std::shared_ptr<FrameFileStore> m_store;
};

} // namespace

// Reports failures in the result's error instead of throwing. Width and height are given as
// displayed, after rotation.
MediaSourceInfo FfmpegFrameDecoder::inspect(const QString& videoPath, GenerationControl& control) const
{
    MediaSourceInfo result;
    try {
        const QString ffprobe = findBundledTool(QStringLiteral("ffprobe"));
        const QFileInfo file(videoPath);
        if (ffprobe.isEmpty() || videoPath.isEmpty() || !file.exists() || !file.isFile() || !file.isReadable()) {
            result.error = QStringLiteral("请选择可读取的视频文件；内置视频组件必须完整。");
            return result;
        }
        const VideoInfo info = readInfo(ffprobe, file.absoluteFilePath(), control);
        const bool turned = info.rotation % 180 != 0;
        result.width = turned ? info.height : info.width;
        result.height = turned ? info.width : info.height;
        result.frameRate = info.frameRate;
        result.frameCount = info.frameCount;
        result.frameCountEstimated = info.frameCountEstimated;
    } catch (const std::exception& error) {
        // Drops fields filled in before the failure, so that an error never comes with partial
        // data.
        result = MediaSourceInfo{};
        result.error = decodedMessage(error);
    }
    return result;
}

// Turns the exceptions of the run into a result: either the frames, or an empty list with a
// cancellation flag or a message.
GeneratedFrames FfmpegFrameDecoder::decode(const MediaDecodeOptions& options, const ProjectDocument& document,
                                           GenerationControl& control) const
{
    GeneratedFrames result;
    try {
        DecodeRun(options, document, control, result).run();
    } catch (const std::exception& error) {
        result.frames.clear();
        result.preview = QImage();
        // Any exception after a cancel request counts as the cancellation, so no error text is set
        // for it.
        result.canceled = control.canceled.load();
        if (!result.canceled)
            result.error = decodedMessage(error);
    }
    return result;
}

} // namespace orvane
