// Time-addressed frame reads from one long-running ffmpeg decoder per video.
#include "media/VideoFrameStream.h"

#include "media/MediaTools.h"
#include "storage/StorageErrors.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QTransform>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <future>
#include <new>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace orvane {

namespace {

// Turns a time into a picture by keeping an ffmpeg process writing raw RGBA frames into a pipe and
// counting the frames read from it. Opening a video builds a table of frame start times. A request
// looks its time up there, restarts the decoder when the wanted frame lies behind it or far ahead,
// and reads forward until that frame arrives. The decoder's position is known only from the count,
// so a restart must set the count to the first frame the new process delivers. A failed read kills
// the process, and the next request that needs decoding starts another.
constexpr std::uint64_t MaxListedFrames = 100000;
constexpr int MaxSide = 8192;
constexpr qint64 MaxPixels = 16777216;
constexpr std::size_t RecentFrameLimit = 12;
// The gaps count from the next frame due out of the decoder. With frame 10 due, reduced output
// reads on for frames up to 13 and seeks for 14; full size reads on up to 100.
constexpr std::int64_t ReducedSeekGap = 3;
constexpr std::int64_t FullSeekGap = 90;
constexpr qint64 OutputChunkBytes = 65536;
constexpr qint64 ErrorReadBytes = 16384;
constexpr qsizetype ErrorTailBytes = 32768;
constexpr qint64 FrameSilenceMs = 30000;
constexpr int PollMs = 25;
constexpr int StartWaitMs = 5000;
constexpr int KillWaitMs = 3000;
constexpr int OutputPipeBytes = 1048576;

// The size that keeps the aspect ratio inside a square of `maxDimension`, the dependent side truncated.
QSize fittedSize(int width, int height, int maxDimension)
{
    // A video is never enlarged. 1920x1080 with a limit of 500 gives 500x281 (281.25 truncated),
    // and the lower bound of 1 keeps a very flat picture such as 5000x2 from losing its short
    // side.
    if (maxDimension <= 0 || maxDimension >= std::max(width, height) || width < 1 || height < 1)
        return QSize(width, height);
    if (width >= height)
        return QSize(maxDimension, std::max(1, int(qint64(height) * maxDimension / width)));
    return QSize(std::max(1, int(qint64(width) * maxDimension / height)), maxDimension);
}

void closeDescriptor(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    // Resetting to -1 makes a second call harmless; the system may hand the same number to another
    // file meanwhile.
    fd = -1;
}

// The decoder writes into pipes of our own instead of QProcess's channels: QProcess would read the
// output into an unbounded buffer whenever the owning thread runs an event loop (the preview worker
// does between renders), while a plain pipe holds the decoder back once a megabyte waits unread.
struct DecoderPipes {
    int output[2] = {-1, -1};
    int errors[2] = {-1, -1};

    DecoderPipes()
    {
        if (::pipe2(output, O_CLOEXEC) != 0 || ::pipe2(errors, O_CLOEXEC) != 0) {
            closeAll();
            throwRuntimeError(
                QStringLiteral("无法启动内置视频解码器：%1").arg(QString::fromLocal8Bit(strerror(errno))));
        }
        ::fcntl(output[0], F_SETFL, ::fcntl(output[0], F_GETFL) | O_NONBLOCK);
        ::fcntl(errors[0], F_SETFL, ::fcntl(errors[0], F_GETFL) | O_NONBLOCK);
    }
    void closeAll()
    {
        for (int* fd : {&output[0], &output[1], &errors[0], &errors[1]})
            closeDescriptor(*fd);
    }
};

} // namespace

VideoFrameStream::~VideoFrameStream()
{
    stopDecoder();
}

QSize VideoFrameStream::frameSize() const
{
    // The decoder writes unturned pictures, so only a quarter turn swaps the sides: 1920x1080 at
    // 90 or -90 degrees is served as 1080x1920.
    return m_info.rotation % 180 != 0 ? m_outputSize.transposed() : m_outputSize;
}

QStringList VideoFrameStream::decoderArguments(std::int64_t index) const
{
    // Automatic rotation stays off because readFrame counts bytes by the unturned size and turns
    // the picture itself.
    QStringList arguments{
        QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
        QStringLiteral("error"),        QStringLiteral("-xerror"),
        QStringLiteral("-nostdin"),     QStringLiteral("-protocol_whitelist"),
        QStringLiteral("file,pipe"),    QStringLiteral("-noautorotate"),
        QStringLiteral("-threads"),     QStringLiteral("2"),
    };
    // With a first timestamp of 1.4 s, a frame starting at 40000 µs is sought at 1.439998. Without
    // timestamps there is nothing to seek to, and output begins at the first frame.
    if (index > 0 && m_hasTimestamps) {
        // An absolute stream time 2 µs before the frame; accurate seeking drops everything before it.
        const double seconds = m_firstTimestamp + double(m_frameStartsUs[std::size_t(index)]) / 1000000.0 - 0.000002;
        arguments << QStringLiteral("-seek_timestamp") << QStringLiteral("1") << QStringLiteral("-accurate_seek")
                  << QStringLiteral("-ss") << QString::number(seconds, 'f', 6);
    }
    arguments << QStringLiteral("-i") << m_sourcePath;
    if (m_reducedOutput)
        arguments << QStringLiteral("-vf")
                  << QStringLiteral("scale=%1:%2").arg(m_outputSize.width()).arg(m_outputSize.height());
    // Passthrough writes each decoded frame once, without repeats or drops to hold a rate;
    // counting frames by position depends on it.
    arguments << QStringLiteral("-map") << QStringLiteral("0:V:0") << QStringLiteral("-an") << QStringLiteral("-sn")
              << QStringLiteral("-dn") << QStringLiteral("-fps_mode") << QStringLiteral("passthrough")
              << QStringLiteral("-threads") << QStringLiteral("2") << QStringLiteral("-f") << QStringLiteral("rawvideo")
              << QStringLiteral("-pix_fmt") << QStringLiteral("rgba") << QStringLiteral("pipe:1");
    return arguments;
}

void VideoFrameStream::stopDecoder()
{
    if (m_decoder) {
        if (m_decoder->state() != QProcess::NotRunning) {
            m_decoder->kill();
            m_decoder->waitForFinished(KillWaitMs);
        }
        m_decoder.reset();
    }
    closeDescriptor(m_outputFd);
    closeDescriptor(m_errorFd);
}

void VideoFrameStream::restartDecoder(std::int64_t index)
{
    stopDecoder();
    // Must match the first frame that decoderArguments(index) produces, or later pictures are
    // served under wrong times.
    m_nextFrameIndex = index;
    m_currentImage = QImage();
    m_errorTail.clear();
    m_decoderBroken = false;

    DecoderPipes pipes;
    auto decoder = std::make_unique<QProcess>();
    // With its own channels on the null device, QProcess creates no pipes; the modifier below then
    // puts ours in their place.
    decoder->setStandardInputFile(QProcess::nullDevice());
    decoder->setStandardOutputFile(QProcess::nullDevice());
    decoder->setStandardErrorFile(QProcess::nullDevice());
    // QProcess keeps the modifier, which outlives `pipes`, so it captures plain copies.
    const int outputWriter = pipes.output[1];
    const int errorWriter = pipes.errors[1];
    // Runs in the child after the standard channels are set up; the duplicates lose close-on-exec.
    decoder->setChildProcessModifier([outputWriter, errorWriter] {
        ::dup2(outputWriter, STDOUT_FILENO);
        ::dup2(errorWriter, STDERR_FILENO);
        ::fcntl(STDOUT_FILENO, F_SETPIPE_SZ, OutputPipeBytes);
    });
    ++m_decoderStarts;
    decoder->start(m_ffmpegPath, decoderArguments(index), QIODevice::ReadOnly);
    // Only the child may keep the writing ends, or the end of its output would never be seen.
    closeDescriptor(pipes.output[1]);
    closeDescriptor(pipes.errors[1]);
    // The stream takes over the reading ends before the start is confirmed, so stopDecoder closes
    // them if it fails.
    m_outputFd = pipes.output[0];
    m_errorFd = pipes.errors[0];
    m_decoder = std::move(decoder);
    if (!m_decoder->waitForStarted(StartWaitMs)) {
        const QString reason = m_decoder->errorString();
        stopDecoder();
        m_decoderBroken = true;
        throwRuntimeError(QStringLiteral("无法启动内置视频解码器：%1").arg(reason));
    }
}

void VideoFrameStream::failReading(const QString& message)
{
    // A read that stops partway leaves the pipe in the middle of a picture, so this process cannot
    // be read further. Cancelling takes this path too and costs a restart.
    stopDecoder();
    m_decoderBroken = true;
    throwRuntimeError(message);
}

// Whatever the error channel holds now, at most one read of 16 KiB; true when it holds text.
bool VideoFrameStream::collectErrors()
{
    char buffer[ErrorReadBytes];
    const ssize_t n = m_errorFd >= 0 ? ::read(m_errorFd, buffer, sizeof(buffer)) : 0;
    if (n > 0) {
        m_errorTail.append(buffer, qsizetype(n));
        if (m_errorTail.size() > ErrorTailBytes)
            m_errorTail.remove(0, m_errorTail.size() - ErrorTailBytes);
    }
    // Text from earlier reads counts as well, so the answer stays true until a restart clears the
    // tail. An empty or closed pipe adds nothing.
    return !m_errorTail.trimmed().isEmpty();
}

void VideoFrameStream::readFrame(GenerationControl& control)
{
    // Four bytes per pixel leave no padding between QImage rows, so a frame is one unbroken run:
    // 1920x1080 takes 8294400 bytes.
    const qint64 frameBytes = qint64(m_outputSize.width()) * m_outputSize.height() * 4;
    // The frame is read into a spare picture, so a failed read leaves the current one whole. The
    // spare is an earlier frame's buffer when nothing else holds that frame any more (a caller or
    // the recent frames may still); otherwise a fresh one.
    QImage frame = std::move(m_spareFrame);
    if (!frame.isDetached() || frame.size() != m_outputSize || frame.format() != QImage::Format_RGBA8888)
        frame = QImage(m_outputSize, QImage::Format_RGBA8888);
    if (frame.isNull())
        throw std::bad_alloc();
    uchar* data = frame.bits();
    qint64 filled = 0;
    QElapsedTimer silence;
    silence.start();
    while (filled < frameBytes) {
        if (control.canceled.load())
            failReading(QStringLiteral("已取消"));
        if (collectErrors())
            failReading(QStringLiteral("视频解码失败：%1").arg(QString::fromUtf8(m_errorTail)));
        const ssize_t n =
            ::read(m_outputFd, data + filled, std::size_t(std::min(OutputChunkBytes, frameBytes - filled)));
        if (n > 0) {
            filled += n;
            // The limit measures time without a single byte, so a slow frame that keeps arriving
            // does not time out.
            silence.restart();
            continue;
        }
        const bool ended = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
        // The decoder may have written its message after the check above; a second look reports
        // its own reason instead of the general one.
        if (ended && collectErrors())
            failReading(QStringLiteral("视频解码失败：%1").arg(QString::fromUtf8(m_errorTail)));
        if (ended || silence.elapsed() > FrameSilenceMs)
            failReading(QStringLiteral("视频被截断或解码超时，未提交采集结果。"));
        // Data on either pipe ends the wait early, and 25 ms bounds how long a cancel goes
        // unnoticed here.
        pollfd waits[2] = {{m_outputFd, POLLIN, 0}, {m_errorFd, POLLIN, 0}};
        ::poll(waits, 2, PollMs);
    }
    ++m_nextFrameIndex;
    ++m_framesDecoded;
    // Turning makes a new picture, which leaves the raw buffer free as the spare. Unturned, the
    // raw buffer becomes the current picture and the one it replaces becomes the spare.
    if (m_info.rotation != 0) {
        m_currentImage = frame.transformed(QTransform().rotate(m_info.rotation), Qt::FastTransformation);
        m_spareFrame = std::move(frame);
    } else {
        m_spareFrame = std::exchange(m_currentImage, std::move(frame));
    }
}

QImage VideoFrameStream::frameAt(std::int64_t timeUs, GenerationControl& control)
{
    const QFileInfo file(m_sourcePath);
    if (m_fileChanged || file.size() != m_fileSize || file.lastModified() != m_modified) {
        m_fileChanged = true;
        throwRuntimeError(QStringLiteral("视频素材在处理期间已改变，未提交结果。"));
    }
    if (timeUs < 0 || timeUs >= m_durationUs)
        throwRuntimeError(QStringLiteral("视频图层超出原始素材时长，请重新设置裁剪范围。"));

    // Finds the first frame starting after the time; the one before it is on show. With starts 0,
    // 40000 and 80000, time 79999 gives frame 1 and 80000 gives frame 2.
    const auto after = std::upper_bound(m_frameStartsUs.begin(), m_frameStartsUs.end(), timeUs);
    const std::int64_t h = after == m_frameStartsUs.begin() ? 0 : std::int64_t(after - m_frameStartsUs.begin()) - 1;
    if (!m_currentImage.isNull() && h == m_lastFrameIndex)
        return m_currentImage;
    if (m_reducedOutput) {
        // Lets small backward steps in reduced output avoid a restart; the decoder keeps its
        // position.
        for (const auto& [index, image] : m_recentFrames) {
            if (index == h)
                return image;
        }
    }

    // Without timestamps the decoder can only begin at frame 0, so a backward request reads and
    // drops everything before the wanted frame.
    const std::int64_t restartIndex = m_hasTimestamps ? h : 0;
    if (m_decoderBroken || !m_decoder || h < m_nextFrameIndex)
        restartDecoder(restartIndex);
    else if (m_hasTimestamps && h > m_nextFrameIndex + (m_reducedOutput ? ReducedSeekGap : FullSeekGap))
        restartDecoder(h);
    while (h >= m_nextFrameIndex)
        readFrame(control);

    m_lastFrameIndex = h;
    if (m_reducedOutput) {
        m_recentFrames.emplace_back(h, m_currentImage);
        if (m_recentFrames.size() > RecentFrameLimit)
            m_recentFrames.pop_front();
    }
    return m_currentImage;
}

std::unique_ptr<VideoFrameStream> openVideoFrameStream(const QString& path, GenerationControl& control,
                                                       int maxDimension)
{
    std::unique_ptr<VideoFrameStream> stream(new VideoFrameStream);
    const QFileInfo file(path);
    stream->m_sourcePath = file.absoluteFilePath();
    stream->m_ffmpegPath = findBundledTool(QStringLiteral("ffmpeg"));
    const QString ffprobe = findBundledTool(QStringLiteral("ffprobe"));
    if (path.isEmpty() || !file.exists() || !file.isFile() || !file.isReadable() || stream->m_ffmpegPath.isEmpty() ||
        ffprobe.isEmpty())
        throwRuntimeError(QStringLiteral("视频素材离线或内置解码器缺失：%1").arg(path));
    // Recorded before probing, so a change during the probe is noticed by the first frameAt call.
    stream->m_fileSize = file.size();
    stream->m_modified = file.lastModified();

    // Listing the packets needs nothing of the stream probe: both tools start at once. A refusal of the
    // probe waits for the listing, which reads the container without decoding.
    std::future<std::optional<std::vector<FrameTiming>>> packets =
        std::async(std::launch::async, [ffprobe, path = stream->m_sourcePath, &control] {
            // Holding `control` by reference works because the future's destructor waits for this
            // task, even when the code below throws. An exception thrown here surfaces at
            // packets.get().
            return readPacketTimings(ffprobe, path, MaxListedFrames, control);
        });
    const VideoInfo info = readInfo(ffprobe, stream->m_sourcePath, control);
    stream->m_info = info;
    stream->m_reducedOutput = maxDimension > 0;
    stream->m_outputSize = fittedSize(info.width, info.height, maxDimension);
    // Both limits apply to the source, not the reduced size: 8192x2048 just fits the pixel limit,
    // 8192x4096 does not.
    if (info.width < 1 || info.height < 1 || info.width > MaxSide || info.height > MaxSide ||
        qint64(info.width) * info.height > MaxPixels)
        throwRuntimeError(QStringLiteral("视频尺寸超出支持范围。"));

    const std::vector<FrameTiming> timings =
        packetOrDecodedTimings(packets.get(), ffprobe, stream->m_sourcePath, info, MaxListedFrames, control);
    // Besides the durations, this call refuses timestamps that do not rise, which the binary
    // search in frameAt relies on.
    const std::vector<std::int32_t> durations = computeFrameDurations(timings, info);
    bool allTimed = !timings.empty();
    for (const FrameTiming& timing : timings)
        allTimed = allTimed && timing.hasTimestamp;
    stream->m_hasTimestamps = allTimed;
    stream->m_firstTimestamp = allTimed ? timings.front().timestamp : 0;

    std::vector<std::int64_t>& starts = stream->m_frameStartsUs;
    starts.reserve(timings.size());
    std::int64_t elapsedUs = 0;
    // Timestamps keep microseconds that whole-millisecond durations lose: a frame at 0.033333 s
    // starts at 33333, not 33000. The summed durations serve only when some frame has no
    // timestamp.
    for (std::size_t i = 0; i < timings.size(); ++i) {
        if (allTimed) {
            starts.push_back(std::llround((timings[i].timestamp - stream->m_firstTimestamp) * 1000000.0));
        } else {
            starts.push_back(elapsedUs);
            elapsedUs += std::int64_t(durations[i]) * 1000;
        }
    }
    stream->m_durationUs = starts.back() + std::int64_t(durations.back()) * 1000;

    stream->restartDecoder(0);
    return stream;
}

} // namespace orvane
