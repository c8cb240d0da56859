// Encodes the frames and mixed sound of one screen recording into an MP4 through the bundled ffmpeg.
#include "recording/RecordingEncoder.h"

#include "media/EncoderCapabilities.h"
#include "media/MediaTools.h"
#include "media/Mp4Encoder.h"
#include "recording/RecordingFileCheck.h"

#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <utility>
#include <fcntl.h>
#include <unistd.h>

namespace orvane {

namespace {

constexpr qsizetype ErrorLogLimit = 16384;
constexpr qsizetype ErrorTailLimit = 2000;
constexpr int VideoEndTimeoutMs = 60000;
constexpr int CancelWaitMs = 1000;
constexpr qint64 MaxFramePixels = 8294400;
// The file descriptor on which ffmpeg reads the sound.
constexpr int SoundDescriptor = 3;
// Sound queued for a pipe ffmpeg does not empty: the pump never writes more than the video's frames cover
// plus a tenth of a second, and ten seconds of it mean ffmpeg stopped reading.
constexpr qint64 SoundQueueSeconds = 10;
// How often the file gets a fragment: each is readable without the end of the file.
constexpr int FragmentMicroseconds = 500000;

const char* const UnsupportedText = "视频组件不支持H.264或AAC录音编码。";

// The H.264 encoder a recording uses from ffmpeg's listing, in this order of preference (the hardware one
// first); "" when none is listed, or sound is recorded and no AAC encoder is.
QString recordingEncoderFrom(const QString& listing, bool audio)
{
    if (audio && !listsEncoder(listing, u'A', QStringLiteral("aac")))
        return {};
    for (const QString& candidate :
         {QStringLiteral("h264_videotoolbox"), QStringLiteral("libx264"), QStringLiteral("libopenh264")}) {
        if (listsEncoder(listing, u'V', candidate))
            return candidate;
    }
    return {};
}

// The encoder the bundled ffmpeg of this platform has, for a start before its listing is learnt.
QString likelyEncoder()
{
#ifdef Q_OS_MACOS
    return QStringLiteral("h264_videotoolbox");
#else
    return QStringLiteral("libx264");
#endif
}


// Between fork and exec: `descriptor` becomes `target` in the child, open across exec.
void placeDescriptor(int descriptor, int target)
{
    if (descriptor == target)
        ::fcntl(target, F_SETFD, 0);
    else
        ::dup2(descriptor, target);
}

} // namespace

RecordingEncoder::RecordingEncoder(QObject* parent, const QString& toolFolder)
    : QObject(parent)
    , m_toolFolder(toolFolder)
{
    m_timeout.setSingleShot(true);
    connect(&m_process, &QProcess::readyReadStandardError, this, &RecordingEncoder::appendErrorOutput);
    connect(&m_process, &QProcess::finished, this, [this](int exitCode, QProcess::ExitStatus status) {
        onProcessFinished(exitCode, status != QProcess::NormalExit);
    });
    connect(&m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart && m_stage != Stage::Idle)
            fail(QStringLiteral("无法启动录制视频组件：") + m_process.errorString());
    });
    connect(&m_timeout, &QTimer::timeout, this, [this] {
        // A recording run that does not finish its file after its input ended is ended; what it wrote is
        // read back.
        if (m_stage == Stage::EncodingVideo)
            endRun(
                QStringLiteral("视频编码器在停止后一分钟内没有写完文件，电脑当前过于繁忙；文件保留了它写下的画面。"));
    });
}

RecordingEncoder::~RecordingEncoder()
{
    cancel();
}

void RecordingEncoder::start(const QString& outputPath, QSize frameSize, int fps, bool audio, int sampleRate)
{
    cancel();
    m_outputPath = outputPath;
    m_frameSize = frameSize;
    m_fps = fps;
    m_sampleRate = sampleRate;
    m_audio = audio;
    m_framesWritten = 0;
    m_primed = false;
    m_inputFinished = false;
    m_filesKept = false;
    m_outputCreated = false;
    m_note.clear();
    m_errorLog.clear();
    m_videoEncoder.clear();
    m_guessed = false;

    const qint64 width = frameSize.width();
    const qint64 height = frameSize.height();
    if (outputPath.isEmpty() || width < 0 || height < 0 || width % 2 != 0 || height % 2 != 0 ||
        width * height > MaxFramePixels || fps < 1 || fps > 60 || (sampleRate != 44100 && sampleRate != 48000)) {
        fail(QStringLiteral("录制视频参数无效。"));
        return;
    }
    // ffmpeg writes the target itself; a file of that name is never touched.
    if (QFileInfo::exists(outputPath) || QFileInfo(outputPath).isSymLink()) {
        fail(QStringLiteral("录制文件已存在：%1").arg(outputPath), false);
        return;
    }
    m_toolPath = findBundledTool(QStringLiteral("ffmpeg"), m_toolFolder);
    if (m_toolPath.isEmpty()) {
        fail(QStringLiteral("未找到Orvane视频组件。"));
        return;
    }
    // What the tool can encode is learnt ahead, once; a start never waits for it. Before it is known, the
    // encoder this platform's tool has is taken, and a run that refuses it is explained by the listing.
    const std::optional<EncoderListing> known = EncoderCapabilities::known(m_toolPath);
    if (known) {
        m_videoEncoder = recordingEncoderFrom(known->listing, m_audio);
        if (m_videoEncoder.isEmpty()) {
            fail(QString::fromUtf8(UnsupportedText));
            return;
        }
    } else {
        m_videoEncoder = likelyEncoder();
        m_guessed = true;
    }
    startVideoRun();
}

QStringList RecordingEncoder::videoArguments(const QString& encoder, QSize frameSize, int fps, int sampleRate,
                                             const QString& outputFile)
{
    // ffmpeg opens its inputs one after the other and reads each until it knows enough of it, by default
    // seconds of it. The sound follows the frames ffmpeg took, so it would wait for sound that waits for it:
    // both inputs are fully described by their options, and one packet of each is enough.
    const QStringList briefProbe{QStringLiteral("-probesize"), QStringLiteral("32"), QStringLiteral("-analyzeduration"),
                                 QStringLiteral("0")};
    QStringList arguments = rawVideoInputArguments(frameSize.width(), frameSize.height(), fps);
    const qsizetype format = arguments.indexOf(QStringLiteral("-f"));
    for (qsizetype i = 0; i < briefProbe.size(); ++i)
        arguments.insert(format + i, briefProbe[i]);
    if (sampleRate > 0)
        arguments << briefProbe << QStringLiteral("-f") << QStringLiteral("f32le") << QStringLiteral("-ar")
                  << QString::number(sampleRate) << QStringLiteral("-ac") << QStringLiteral("2") << QStringLiteral("-i")
                  << QStringLiteral("pipe:%1").arg(SoundDescriptor);
    arguments << QStringLiteral("-map") << QStringLiteral("0:v:0");
    if (sampleRate > 0)
        arguments << QStringLiteral("-map") << QStringLiteral("1:a:0");
    // The primer leaves the video; the frame after it is the video's first, at time 0.
    arguments << QStringLiteral("-vf") << QStringLiteral("trim=start_frame=1,setpts=PTS-STARTPTS");
    arguments << QStringLiteral("-c:v") << encoder;
    if (encoder == QStringLiteral("libx264")) {
        // No B-frames: a fragmented file has no edit list to hide their delay, which would put the picture
        // behind the sound. And no frame waits inside the encoder (no look-ahead, slices instead of frames
        // in its threads): what a recording cut short loses is what lay in the encoder, which could be a
        // second of frames on a busy machine.
        arguments << QStringLiteral("-preset") << QStringLiteral("veryfast") << QStringLiteral("-tune")
                  << QStringLiteral("zerolatency") << QStringLiteral("-crf") << QStringLiteral("20")
                  << QStringLiteral("-bf") << QStringLiteral("0");
    } else {
        // One fifth of a bit per pixel and frame, at least 1 Mbit/s.
        const qint64 bitRate =
            std::max<qint64>(1000000, qint64(frameSize.width()) * qint64(frameSize.height()) * fps / 5);
        arguments << QStringLiteral("-b:v") << QString::number(bitRate);
        if (encoder == QStringLiteral("h264_videotoolbox"))
            arguments << QStringLiteral("-allow_sw") << QStringLiteral("1") << QStringLiteral("-realtime")
                      << QStringLiteral("1");
        else
            arguments << QStringLiteral("-allow_skip_frames") << QStringLiteral("0");
    }
    arguments << QStringLiteral("-pix_fmt") << QStringLiteral("yuv420p");
    if (sampleRate > 0)
        arguments << QStringLiteral("-c:a") << QStringLiteral("aac") << QStringLiteral("-b:a")
                  << QStringLiteral("192k");
    // Fragments that stand alone from an empty index on, each flushed to the file as it is done. Time stamps
    // stay as the inputs give them: shifting them for the sound encoder's lead-in moved every frame of the
    // picture after the first by its length.
    arguments << QStringLiteral("-avoid_negative_ts") << QStringLiteral("disabled");
    arguments << QStringLiteral("-movflags") << QStringLiteral("+empty_moov+default_base_moof")
              << QStringLiteral("-frag_duration") << QString::number(FragmentMicroseconds)
              << QStringLiteral("-flush_packets") << QStringLiteral("1") << QStringLiteral("-f")
              << QStringLiteral("mp4") << QStringLiteral("-n") << QStringLiteral("file:") + outputFile;
    return arguments;
}

void RecordingEncoder::onProcessFinished(int code, bool crashed)
{
    // A process ended by cancel or fail finishes unseen.
    if (m_stage != Stage::EncodingVideo)
        return;
    m_timeout.stop();
    appendErrorOutput();
    const bool early = !m_inputFinished;
    if (early && m_guessed && (crashed || code != 0)) {
        // The tool may lack the encoder taken before its listing was known: the listing tells.
        m_stage = Stage::ProbingEncoders;
        EncoderCapabilities::whenKnown(m_toolPath, this, [this, code, crashed](const EncoderListing& listing) {
            if (m_stage != Stage::ProbingEncoders)
                return;
            m_stage = Stage::EncodingVideo;
            m_guessed = false;
            if (listing.outcome == EncoderListing::Outcome::Listed &&
                recordingEncoderFrom(listing.listing, m_audio) != m_videoEncoder) {
                m_framesWritten = 0;
                fail(QString::fromUtf8(UnsupportedText));
                return;
            }
            onRunEnded(code, crashed);
        });
        return;
    }
    onRunEnded(code, crashed);
}

void RecordingEncoder::startVideoRun()
{
    m_stage = Stage::EncodingVideo;
    m_errorLog.clear();
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    // A video run that never started leaves its connection behind; one ready per run.
    disconnect(m_readyConnection);
    m_readyConnection = connect(
        &m_process, &QProcess::started, this,
        [this] {
            if (m_stage == Stage::EncodingVideo)
                Q_EMIT ready();
        },
        Qt::SingleShotConnection);
    const qint64 frameBytes = qint64(m_frameSize.width()) * 3 * m_frameSize.height();
    QString pipeError = m_input.open(frameBytes);
    if (pipeError.isEmpty() && m_audio)
        pipeError = m_audioInput.open(qint64(m_sampleRate) * 2 * qint64(sizeof(float)) / 10);
    if (!pipeError.isEmpty()) {
        fail(QStringLiteral("无法启动录制视频组件：") + pipeError);
        return;
    }
    // The frames and the sound go through pipes of this object's own, which the child takes as its standard
    // input and its descriptor 3.
    const int inputFd = m_input.readFd();
    const int soundFd = m_audio ? m_audioInput.readFd() : -1;
    m_process.setStandardInputFile(QProcess::nullDevice());
    m_process.setChildProcessModifier([inputFd, soundFd] {
        placeDescriptor(inputFd, STDIN_FILENO);
        if (soundFd >= 0)
            placeDescriptor(soundFd, SoundDescriptor);
    });
    m_outputCreated = true;
    m_process.start(m_toolPath,
                    videoArguments(m_videoEncoder, m_frameSize, m_fps, m_audio ? m_sampleRate : 0, m_outputPath),
                    QIODevice::ReadOnly);
    m_process.setChildProcessModifier({});
    m_process.setStandardInputFile(QString());
    m_input.closeReadEnd();
    m_audioInput.closeReadEnd();
}

// The recording run ended: after its input (the end of a recording), or before it (ffmpeg died, was killed
// or gave up on a write). Either way what it wrote is read back before anything is called saved.
void RecordingEncoder::onRunEnded(int code, bool crashed)
{
    const bool early = !m_inputFinished;
    const QString tail = errorTail().trimmed();
    QString problem = std::exchange(m_endReason, QString());
    if (problem.isEmpty() && (crashed || (code != 0 && tail.isEmpty()))) {
        // Killed, crashed, or gone without a word: the file holds what it wrote until then.
        problem = (crashed ? QStringLiteral("视频编码器意外停止（信号 %1），录制文件保留了此前写入的画面。")
                           : QStringLiteral("视频编码器意外停止（退出码 %1），录制文件保留了此前写入的画面。"))
                      .arg(code);
        if (!tail.isEmpty())
            problem += QLatin1Char('\n') + tail;
    } else if (problem.isEmpty() && (code != 0 || (!early && !tail.isEmpty()))) {
        problem = QStringLiteral("录制视频处理失败：") + errorTail(); // also: the end of the file not written
    } else if (problem.isEmpty() && early) {
        problem = QStringLiteral("视频编码提前结束。");
    }
    const bool video = mayHoldVideo();
    m_input.close();
    m_audioInput.close();
    if (!video) {
        removeOutput();
        fail(early ? problem : QStringLiteral("没有录到有效画面。"));
        return;
    }
    m_note = problem;
    check();
    if (early)
        Q_EMIT interrupted(problem);
}

void RecordingEncoder::check()
{
    m_stage = Stage::Checking;
    const QString ffprobe = findBundledTool(QStringLiteral("ffprobe"), m_toolFolder);
    if (ffprobe.isEmpty()) {
        m_filesKept = true;
        fail(QStringLiteral("无法检查录制文件，文件已保留：%1").arg(m_outputPath) + QLatin1Char('\n') +
                 QStringLiteral("未找到Orvane视频组件。"),
             false);
        return;
    }
    const QString path = m_outputPath;
    const MediaToolLimits limits = m_checkLimits;
    m_check = startTask<CheckedFile>(
        this,
        [ffprobe, path, limits](TaskContext& context) {
            // A run cut short may have stopped inside a fragment's header, which would hide every fragment.
            cutToWholeBoxes(path);
            CheckedFile checked;
            try {
                checked.facts = readRecordingFile(ffprobe, path, context.control(), limits);
            } catch (const RecordingUnplayable& verdict) {
                checked.unplayable = QString::fromUtf8(verdict.what());
            }
            return checked;
        },
        [this](TaskResult<CheckedFile> result) {
            if (result.canceled || m_stage != Stage::Checking)
                return;
            m_check = TaskHandle();
            QString text;
            if (!result.error.isEmpty()) {
                // The check did not come to a verdict: the file stays, and the user is told where it is.
                m_filesKept = true;
                text = QStringLiteral("无法检查录制文件，文件已保留：%1").arg(m_outputPath) + QLatin1Char('\n') +
                       result.error;
            } else if (!result.value.unplayable.isEmpty()) {
                // Nothing in it plays: it goes, and the user is told what happened before. A file that went
                // with its folder is only named as gone.
                const bool gone = !QFileInfo::exists(m_outputPath);
                removeOutput();
                text = gone ? result.value.unplayable
                            : QStringLiteral("录制文件无法播放，未保留：%1").arg(result.value.unplayable);
            } else {
                m_stage = Stage::Idle;
                Q_EMIT completed(m_outputPath, m_note, result.value.facts.frames, result.value.facts.durationMs);
                return;
            }
            if (!m_note.isEmpty())
                text = m_note + QLatin1Char('\n') + text;
            fail(text, false);
        });
}

void RecordingEncoder::removeOutput()
{
    if (m_outputCreated)
        QFile::remove(m_outputPath);
    m_outputCreated = false;
}

void RecordingEncoder::packFrame(const QImage& image, QByteArray& buffer)
{
    const QImage rgb = image.format() == QImage::Format_RGB888 ? image : image.convertToFormat(QImage::Format_RGB888);
    const qsizetype rowBytes = qsizetype(rgb.width()) * 3;
    buffer.resize(rowBytes * rgb.height());
    char* out = buffer.data();
    for (int y = 0; y < rgb.height(); ++y, out += rowBytes)
        std::memcpy(out, rgb.constScanLine(y), size_t(rowBytes));
}

bool RecordingEncoder::writeFrame(const QImage& image, bool pastBacklog)
{
    const qint64 frameBytes = qint64(m_frameSize.width()) * 3 * m_frameSize.height();
    if (m_stage != Stage::EncodingVideo)
        m_refusal = Refusal::NotEncoding;
    else if (m_inputFinished)
        m_refusal = Refusal::InputFinished;
    else if (image.size() != m_frameSize)
        m_refusal = Refusal::OtherSize;
    else if (m_process.state() != QProcess::Running)
        m_refusal = Refusal::NotRunning;
    else if (!pastBacklog && m_input.queuedBytes() > 2 * frameBytes)
        m_refusal = Refusal::Backlog;
    else
        m_refusal = Refusal::None;
    if (m_refusal != Refusal::None)
        return false;
    packFrame(image, m_frameBuffer);
    if (!m_input.write(m_frameBuffer)) {
        // ffmpeg stopped reading: its exit tells why, and what it wrote is checked then.
        m_refusal = Refusal::WriteFailed;
        return false;
    }
    if (m_primed)
        ++m_framesWritten;
    m_primed = true;
    return true;
}

bool RecordingEncoder::writeAudio(std::span<const float> samples)
{
    if (!m_audio)
        return true;
    if (samples.size() % 2 != 0 || m_stage != Stage::EncodingVideo || m_inputFinished)
        return false;
    if (m_audioInput.queuedBytes() > SoundQueueSeconds * m_sampleRate * 2 * qint64(sizeof(float))) {
        endRun(QStringLiteral("录音写入失败，可能磁盘空间不足。"));
        return false;
    }
    // A broken pipe is ffmpeg gone: its exit tells why.
    return m_audioInput.write(
        QByteArray(reinterpret_cast<const char*>(samples.data()), qsizetype(samples.size_bytes())));
}

void RecordingEncoder::finishInput()
{
    if (m_stage != Stage::EncodingVideo || m_inputFinished)
        return;
    m_inputFinished = true;
    m_input.finish();
    m_audioInput.finish();
    m_timeout.start(VideoEndTimeoutMs);
}

void RecordingEncoder::endRun(const QString& reason)
{
    m_endReason = reason;
    m_process.kill();
}

// Frames wait in the pipe while ffmpeg starts: only one that began to read can have put them into the file.
// Once the input is finished that can no longer be asked, and the read-back decides.
bool RecordingEncoder::mayHoldVideo()
{
    return m_framesWritten > 0 && (m_inputFinished || m_input.readerStarted());
}

void RecordingEncoder::cancel()
{
    const bool video = mayHoldVideo();
    m_timeout.stop();
    if (m_check.isValid())
        m_check.abandon();
    m_check = TaskHandle();
    m_stage = Stage::Idle;
    m_input.close();
    m_audioInput.close();
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(CancelWaitMs);
    }
    // Without a frame the file holds nothing; with frames it plays as far as ffmpeg got.
    if (!video)
        removeOutput();
}

void RecordingEncoder::fail(const QString& message, bool withLocation)
{
    const bool video = mayHoldVideo();
    m_stage = Stage::Idle;
    m_timeout.stop();
    m_input.close();
    m_audioInput.close();
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(CancelWaitMs);
    }
    if (!video)
        removeOutput();
    Q_EMIT failed(withLocation ? message + QStringLiteral("\n录制位置：") + m_outputPath : message);
}

void RecordingEncoder::appendErrorOutput()
{
    m_errorLog.append(m_process.readAllStandardError());
    if (m_errorLog.size() > ErrorLogLimit)
        m_errorLog.remove(0, m_errorLog.size() - ErrorLogLimit);
}

QString RecordingEncoder::errorTail() const
{
    return QString::fromUtf8(m_errorLog.right(ErrorTailLimit));
}

} // namespace orvane
