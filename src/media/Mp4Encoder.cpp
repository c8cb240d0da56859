// MP4 encoding through the bundled ffmpeg.
#include "media/Mp4Encoder.h"

#include "media/EncoderCapabilities.h"
#include "media/MediaTools.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QUuid>

#include <cmath>
#include <cstring>
#include <exception>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace orvane {

namespace {

// Encodes a sequence of drawn images, with optional music, into an H.264 MP4 by piping raw RGB
// frames into an ffmpeg child process. encodeMp4VideoWith refuses bad input before anything is
// started, then picks the encoder and gives the job to a single-use Mp4Encode. There ffmpeg writes
// a partial file beside the target, and after a clean exit commit() copies it into a QSaveFile
// that replaces the target in one step. Failures inside the class are thrown and end in abort(),
// which stops the process, deletes the partial file and builds the message.
constexpr std::uint64_t MaxFrames = 100000;
constexpr int MaxSide = 8192;
// Equals 4096 x 4096. A side may reach MaxSide only if the other stays small enough, for example
// 8192 x 2048.
constexpr qint64 MaxPixels = 16777216;
constexpr int StartMs = 5000;
constexpr int KillWaitMs = 3000;
constexpr int WaitMs = 200;
// Bytes QProcess may hold before writeFrame() pauses. As a write adds at most 64 KiB to a queue
// below this limit, the queue stays under 1 MiB + 64 KiB.
constexpr qint64 QueuedLimit = 1048576;
constexpr qint64 WriteBytes = 65536;
constexpr qint64 NoProgressMs = 30000;
constexpr qint64 FinishMs = 120000;
constexpr qsizetype ErrorTailBytes = 16384;
constexpr qint64 MinResultBytes = 1024;
constexpr qint64 CopyBytes = 1048576;
constexpr int InputPipeBytes = 1048576;

QString general(double value)
{
    // QString::number ignores the locale, so the decimal separator is a point, as ffmpeg expects.
    // Twelve significant digits turn 100 frames at 30 fps into 3.33333333333.
    return QString::number(value, 'g', 12);
}

bool canceled(const std::atomic<bool>* cancel)
{
    // A null pointer means the caller offers no way to cancel.
    return cancel && cancel->load();
}

bool validParameters(std::uint64_t frameCount, const VideoExportOptions& options, const VideoFrameSource& source)
{
    const int w = options.width;
    const int h = options.height;
    // Both sides must be even because the output is yuv420p, which stores colour at half the width
    // and height. The frame limit also keeps the int casts for the progress callback in range.
    return frameCount >= 1 && frameCount <= MaxFrames && source && w % 2 == 0 && h % 2 == 0 && w >= 2 && w <= MaxSide &&
           h >= 2 && h <= MaxSide && qint64(w) * h <= MaxPixels && std::isfinite(options.fps) && options.fps >= 1 &&
           options.fps <= 120;
}

struct Failure {
    QString message;
};

// One encode from the start of the encoder process on: every failure passes through abort().
class Mp4Encode {
public:
    Mp4Encode(const QString& ffmpeg, std::uint64_t frameCount, const VideoExportOptions& options,
              const VideoFrameSource& source, const std::atomic<bool>* cancel, const VideoProgress& progress,
              const QString& partialPath)
        : m_ffmpeg(ffmpeg)
        , m_frameCount(frameCount)
        , m_options(options)
        , m_source(source)
        , m_cancel(cancel)
        , m_progress(progress)
        , m_partialPath(partialPath)
    {}

    // Call once per object, since the process and the collected error text are not reset. The
    // target file is not touched until encode() has returned normally.
    bool run(const QString& encoder, QString* error)
    {
        try {
            encode(encoder);
            commit();
            return true;
        } catch (const Failure& failure) {
            return abort(failure.message, error);
        } catch (const std::exception& exception) {
            // Reached for instance when the frame source throws; its what() text is taken as
            // UTF-8.
            return abort(QString::fromUtf8(exception.what()), error);
        } catch (...) {
            // Not ours to explain, but the encoder and the partial file still go.
            abort(QString(), nullptr);
            throw;
        }
    }

private:
    [[noreturn]] static void fail(const QString& message) { throw Failure{message}; }

    void checkCanceled() const
    {
        if (canceled(m_cancel))
            fail(QStringLiteral("已取消视频导出。"));
    }

    void drainErrors()
    {
        // Keeps the last 16 KiB, which abort() appends to the message so the user sees ffmpeg's
        // own reason.
        m_errors += m_process.readAllStandardError();
        if (m_errors.size() > ErrorTailBytes)
            m_errors.remove(0, m_errors.size() - ErrorTailBytes);
    }

    void encode(const QString& encoder)
    {
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        // The video goes to the partial file, so standard output carries nothing of use and is
        // discarded instead of piling up unread.
        m_process.setStandardOutputFile(QProcess::nullDevice());
        // A 1 MiB input pipe lets the encoder read on while the next frame is being drawn.
        m_process.setChildProcessModifier([] { ::fcntl(STDIN_FILENO, F_SETPIPE_SZ, InputPipeBytes); });
        // Opened for both directions: writing carries the frames, reading the error channel.
        m_process.start(m_ffmpeg, buildMp4EncoderArguments(m_options, m_frameCount, encoder, m_partialPath),
                        QIODevice::ReadWrite);
        if (!m_process.waitForStarted(StartMs))
            fail(QStringLiteral("启动视频编码失败：%1").arg(m_process.errorString()));

        const int w = m_options.width;
        const int h = m_options.height;
        // Frames travel tightly packed at three bytes per pixel: 1920 x 1080 makes 5760 bytes a
        // row and 6220800 a frame.
        const qsizetype rowBytes = qsizetype(w) * 3;
        std::vector<char> frame(std::size_t(rowBytes) * std::size_t(h));
        // One timer spans all frames. It measures how long the encoder has taken no data, not how
        // long a frame lasts.
        QElapsedTimer idle;
        idle.start();
        for (std::uint64_t i = 0; i < m_frameCount; ++i) {
            checkCanceled();
            const QImage image = m_source(i).convertToFormat(QImage::Format_RGB888);
            // Raw video has no frame markers, so an image of another size would shift all the
            // pixels after it. A null image from the source or from the conversion is caught here
            // too.
            if (image.isNull() || image.width() != w || image.height() != h)
                fail(QStringLiteral("视频帧像素步长无效。"));
            // QImage pads rows to a multiple of four bytes: at width 2 a row has 6 bytes of pixels
            // but occupies 8. Copying row by row drops the padding.
            for (int y = 0; y < h; ++y)
                std::memcpy(frame.data() + qsizetype(y) * rowBytes, image.constScanLine(y), std::size_t(rowBytes));
            writeFrame(frame, idle);
            // Counts frames handed to the process; up to about 1 MiB of them may still be queued
            // and not yet encoded.
            if (m_progress)
                m_progress(int(i + 1), int(m_frameCount));
        }

        // Takes effect once the queued bytes are written. The end of input tells ffmpeg that no
        // more frames follow, so it can finish the file.
        m_process.closeWriteChannel();
        QElapsedTimer finishing;
        finishing.start();
        // Short waits keep cancellation responsive. The limit here covers the whole finishing
        // phase, unlike the idle limit while writing, because ffmpeg may work for a while without
        // visible progress.
        while (m_process.state() != QProcess::NotRunning) {
            checkCanceled();
            m_process.waitForFinished(WaitMs);
            drainErrors();
            if (finishing.elapsed() > FinishMs)
                fail(QStringLiteral("视频编码器结束超时。"));
        }
        // Needed when the process had already ended before the loop, which then never ran.
        drainErrors();
        if (m_process.exitStatus() != QProcess::NormalExit || m_process.exitCode() != 0)
            fail(QStringLiteral("H.264/AAC 视频编码失败。"));
    }

    void writeFrame(const std::vector<char>& frame, QElapsedTimer& idle)
    {
        const qint64 size = qint64(frame.size());
        qint64 offset = 0;
        // Feeds the frame in pieces so that cancellation, error output and an early exit are
        // noticed between them. A 6220800-byte frame takes 94 full writes and one of 60416 bytes.
        while (offset < size) {
            checkCanceled();
            drainErrors();
            if (m_process.state() == QProcess::NotRunning)
                fail(QStringLiteral("视频编码器提前退出。"));
            const qint64 queued = m_process.bytesToWrite();
            if (queued >= QueuedLimit) {
                // Enough is queued: wait for the encoder to take some before offering more.
                m_process.waitForBytesWritten(WaitMs);
                drainErrors();
                // A shorter queue proves the encoder took data, so it is slow rather than stuck.
                if (m_process.bytesToWrite() < queued)
                    idle.restart();
            } else {
                const qint64 written = m_process.write(frame.data() + offset, std::min(WriteBytes, size - offset));
                if (written < 0)
                    fail(QStringLiteral("无法写入视频帧。"));
                if (written > 0) {
                    offset += written;
                    idle.restart();
                } else {
                    // Nothing was accepted, so the idle timer keeps running towards its limit.
                    m_process.waitForBytesWritten(WaitMs);
                }
            }
            if (idle.elapsed() > NoProgressMs)
                fail(QStringLiteral("视频编码器连续30秒无进展。"));
        }
    }

    void commit()
    {
        QFile partial(m_partialPath);
        // Even after exit code 0, a file under 1 KiB is treated as a failed encode.
        if (!partial.open(QIODevice::ReadOnly) || partial.size() < MinResultBytes)
            fail(QStringLiteral("编码结果无效或无法读取。"));
        QSaveFile target(m_options.outputPath);
        // Without the fallback, QSaveFile reports an error when it cannot create its temporary
        // file, instead of writing straight into an existing target and risking its content.
        target.setDirectWriteFallback(false);
        if (!target.open(QIODevice::WriteOnly))
            fail(QStringLiteral("无法创建视频文件：%1").arg(target.errorString()));
        while (!partial.atEnd()) {
            if (canceled(m_cancel)) {
                target.cancelWriting();
                fail(QStringLiteral("Canceled video export."));
            }
            const QByteArray chunk = partial.read(CopyBytes);
            // An empty read can mean the end or an error; only the error state tells them apart,
            // and a truncated copy must not be committed.
            if (chunk.isEmpty()) {
                if (partial.error() != QFileDevice::NoError) {
                    target.cancelWriting();
                    fail(QStringLiteral("读取编码结果失败。"));
                }
                break;
            }
            if (target.write(chunk) < chunk.size()) {
                // Saved before cancelWriting(), which changes the file's error state.
                const QString reason = target.errorString();
                target.cancelWriting();
                fail(QStringLiteral("写入视频文件失败：%1").arg(reason));
            }
        }
        // The one point where the target changes. Until then a failure or cancellation leaves a
        // previous file at that path intact.
        if (!target.commit())
            fail(QStringLiteral("保存视频文件失败：%1").arg(target.errorString()));
        partial.close();
        QFile::remove(m_partialPath);
    }

    bool abort(const QString& message, QString* error)
    {
        // The process must be gone before the file is removed, or it could go on writing to it.
        // After a failure in commit() it has already ended.
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(KillWaitMs);
        }
        QFile::remove(m_partialPath);
        if (error) {
            *error = message;
            if (!m_errors.isEmpty())
                *error += QLatin1Char('\n') + QString::fromUtf8(m_errors);
        }
        return false;
    }

    // The reference members are not copies, so the constructor's arguments must outlive run().
    // Only the frame count, the cancel pointer and the partial path are held by value.
    const QString& m_ffmpeg;
    const std::uint64_t m_frameCount;
    const VideoExportOptions& m_options;
    const VideoFrameSource& m_source;
    const std::atomic<bool>* m_cancel;
    const VideoProgress& m_progress;
    const QString m_partialPath;
    QProcess m_process;
    QByteArray m_errors;
};

// For failures found before a process or partial file exists, so there is nothing to clean up.
bool refuse(const QString& message, QString* error)
{
    if (error)
        *error = message;
    return false;
}

} // namespace

QStringList rawVideoInputArguments(int width, int height, double fps)
{
    // Raw frames carry no header, so format, pixel layout, size and rate must be given, and before
    // "-i", since ffmpeg applies options to the input that follows. The log level keeps ordinary
    // progress text out of the error output.
    return {QStringLiteral("-hide_banner"),
            QStringLiteral("-loglevel"),
            QStringLiteral("error"),
            QStringLiteral("-f"),
            QStringLiteral("rawvideo"),
            QStringLiteral("-pix_fmt"),
            QStringLiteral("rgb24"),
            QStringLiteral("-s:v"),
            QStringLiteral("%1x%2").arg(width).arg(height),
            QStringLiteral("-r"),
            general(fps),
            QStringLiteral("-i"),
            QStringLiteral("pipe:0")};
}

QStringList buildMp4EncoderArguments(const VideoExportOptions& options, std::uint64_t frameCount,
                                     const QString& encoder, const QString& partialPath)
{
    const bool music = !options.musicFile.isEmpty();
    // The video's length in seconds, which the music is fitted to: 300 frames at 30 fps give 10.
    const QString duration = general(double(frameCount) / options.fps);
    QStringList arguments = rawVideoInputArguments(options.width, options.height, options.fps);
    if (music) {
        // An input option, so it has to precede the music's "-i"; -1 repeats without end and the
        // duration limit below stops it.
        if (options.loopMusic)
            arguments << QStringLiteral("-stream_loop") << QStringLiteral("-1");
        // Named through the file protocol: a file name that looks like another protocol or a URL is never
        // opened as one.
        arguments << QStringLiteral("-i") << QStringLiteral("file:") + QFileInfo(options.musicFile).absoluteFilePath();
    }
    // Input 0 is the frame pipe and input 1 the music. Mapping explicitly keeps cover art in a
    // music file from being chosen as the video.
    arguments << QStringLiteral("-map") << QStringLiteral("0:v:0");
    if (music)
        arguments << QStringLiteral("-map") << QStringLiteral("1:a:0");
    arguments << QStringLiteral("-c:v") << encoder;
    if (encoder == QLatin1String("libx264")) {
        // CRF sets a constant quality instead of a bitrate, and a lower number means better
        // quality.
        arguments << QStringLiteral("-preset") << QStringLiteral("medium") << QStringLiteral("-crf")
                  << (options.highQuality ? QStringLiteral("20") : QStringLiteral("26"));
    } else {
        const double pixelRate = double(options.width) * options.height * options.fps * 0.06;
        // The floor applies before the doubling. 1920 x 1080 at 30 fps gives 3732480 bit/s, or
        // 7464960 in high quality; 320 x 240 would give 138240 and is raised to 500000, or
        // 1000000.
        const double bitrate = (options.highQuality ? 2 : 1) * std::max(pixelRate, 500000.0);
        arguments << QStringLiteral("-b:v") << QString::number(std::llround(bitrate));
        // These options belong to particular encoders. -allow_sw permits a software fallback, and
        // switching off frame skipping keeps the encoder from dropping frames to hold the bitrate.
        if (encoder == QLatin1String("h264_videotoolbox"))
            arguments << QStringLiteral("-allow_sw") << QStringLiteral("1") << QStringLiteral("-realtime")
                      << QStringLiteral("0");
        else
            arguments << QStringLiteral("-allow_skip_frames") << QStringLiteral("0");
        // A keyframe about every two seconds: 29.97 fps gives 60 frames.
        arguments << QStringLiteral("-g") << QString::number(std::max<long long>(1, std::llround(2 * options.fps)));
    }
    if (music) {
        // The filters run in order: volume, delay in milliseconds on all channels, endless
        // silence, cut to the video's length, fresh timestamps. A 4 s song delayed by 1.5 s in a
        // 10 s video becomes 1.5 s silence, 4 s music and 4.5 s silence. Without apad a short song
        // would end early, and without atrim the silence would not stop.
        arguments << QStringLiteral("-c:a") << QStringLiteral("aac") << QStringLiteral("-profile:a")
                  << QStringLiteral("aac_low") << QStringLiteral("-b:a") << QStringLiteral("128k")
                  << QStringLiteral("-ar") << QString::number(options.audioSampleRate) << QStringLiteral("-ac")
                  << QStringLiteral("2") << QStringLiteral("-af")
                  << QStringLiteral("volume=%1,adelay=%2:all=1,apad,atrim=duration=%3,asetpts=N/SR/TB")
                         .arg(general(options.musicVolume))
                         .arg(std::llround(options.musicDelay * 1000))
                         .arg(duration)
                  << QStringLiteral("-t") << duration;
    } else {
        arguments << QStringLiteral("-an");
    }
    arguments << QStringLiteral("-pix_fmt") << QStringLiteral("yuv420p");
    // With music, "-t" already limits the output; without it the frame count does.
    if (!music)
        arguments << QStringLiteral("-frames:v") << QString::number(frameCount);
    // +faststart moves the index to the front so playback can begin before the whole file is
    // loaded. -y is needed because standard input carries frames and cannot answer an overwrite
    // question.
    arguments << QStringLiteral("-movflags") << QStringLiteral("+faststart") << QStringLiteral("-y") << partialPath;
    return arguments;
}

bool encodeMp4VideoWith(const QString& ffmpeg, std::uint64_t frameCount, const VideoExportOptions& options,
                        const VideoFrameSource& source, const std::atomic<bool>* cancel, const VideoProgress& progress,
                        QString* error)
{
    if (error)
        error->clear();
    // The cheap checks come first, so bad input is refused without waiting for the encoder
    // listing.
    if (!validParameters(frameCount, options, source))
        return refuse(QStringLiteral("Invalid video frame count, dimensions or FPS."), error);
    if (const QString pathError = checkMp4OutputPath(options.outputPath); !pathError.isEmpty())
        return refuse(pathError, error);
    if (options.audioSampleRate != 44100 && options.audioSampleRate != 48000)
        return refuse(QStringLiteral("Audio sample rate must be 44100 or 48000 Hz."), error);
    if (ffmpeg.isEmpty())
        return refuse(QStringLiteral("未找到随程序提供的视频编码组件。"), error);
    // Learnt once and shared: usually known long before an export.
    const EncoderListing encoders = EncoderCapabilities::wait(ffmpeg);
    if (const QString encoderError = encoderListingProblem(encoders, !options.musicFile.isEmpty());
        !encoderError.isEmpty())
        return refuse(encoderError, error);

    const QFileInfo target(options.outputPath);
    // Placed in the target's folder with a unique name, so parallel exports to one target do not
    // collide: my.clip.mp4 becomes .my.clip.UUID.partial.mp4. The .mp4 ending matters, as ffmpeg
    // picks the container from it.
    const QString partialPath =
        QDir(target.absolutePath())
            .filePath(QStringLiteral(".%1.%2.partial.mp4")
                          .arg(target.completeBaseName(), QUuid::createUuid().toString(QUuid::WithoutBraces)));
    const QString encoder = pickH264Encoder(encoders.listing);
    // The temporary lives until run() returns, so the references it holds stay valid throughout.
    return Mp4Encode(ffmpeg, frameCount, options, source, cancel, progress, partialPath).run(encoder, error);
}

bool encodeMp4Video(std::uint64_t frameCount, const VideoExportOptions& options, const VideoFrameSource& source,
                    const std::atomic<bool>* cancel, const VideoProgress& progress, QString* error)
{
    // When no bundled ffmpeg is found the path is empty, which encodeMp4VideoWith refuses with its
    // own message.
    return encodeMp4VideoWith(bundledFfmpegPath(), frameCount, options, source, cancel, progress, error);
}

} // namespace orvane
