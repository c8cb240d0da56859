// Encodes the frames and mixed sound of one screen recording into an MP4 through the bundled ffmpeg.
#include "recording/RecordingEncoder.h"

#include "media/MediaTools.h"
#include "media/Mp4Encoder.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cstring>
#include <unistd.h>

namespace orvane {

namespace {

constexpr qsizetype ErrorLogLimit = 16384;
constexpr qsizetype ErrorTailLimit = 2000;
constexpr int ProbeTimeoutMs = 15000;
constexpr int VideoEndTimeoutMs = 60000;
constexpr int MuxTimeoutMs = 600000;
constexpr int CancelWaitMs = 1000;
constexpr qint64 MaxFramePixels = 8294400;

const char* const ProcessingTimeoutText = "录制文件处理超时，临时文件已保留。";

// Whether ffmpeg's encoder list has `name` on a line whose flag column starts with `kind` (V or A).
bool listsEncoder(const QString& listing, QChar kind, const QString& name)
{
    const QRegularExpression line(QStringLiteral("(?m)^\\s*") + kind + QStringLiteral("\\S*\\s+") +
                                  QRegularExpression::escape(name) + QStringLiteral("\\s"));
    return line.match(listing).hasMatch();
}

} // namespace

RecordingEncoder::RecordingEncoder(QObject* parent, const QString& toolFolder)
    : QObject(parent)
    , m_toolFolder(toolFolder)
{
    m_timeout.setSingleShot(true);
    connect(&m_process, &QProcess::readyReadStandardError, this, &RecordingEncoder::appendErrorOutput);
    connect(&m_process, &QProcess::finished, this, [this](int exitCode, QProcess::ExitStatus status) {
        onProcessFinished(status == QProcess::NormalExit ? exitCode : -1);
    });
    connect(&m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart && m_stage != Stage::Idle)
            fail(QStringLiteral("无法启动录制视频组件：") + m_process.errorString());
    });
    connect(&m_timeout, &QTimer::timeout, this, [this] {
        m_filesKept = true;
        fail(QString::fromUtf8(ProcessingTimeoutText));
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
    m_videoFile = outputPath + QStringLiteral(".video.mp4");
    m_audioFileName = outputPath + QStringLiteral(".audio.f32");
    m_finishingFile = outputPath + QStringLiteral(".finishing.mp4");
    m_frameSize = frameSize;
    m_fps = fps;
    m_sampleRate = sampleRate;
    m_audio = audio;
    m_framesWritten = 0;
    m_inputFinished = false;
    m_filesKept = false;
    m_errorLog.clear();
    m_videoEncoder.clear();

    const qint64 width = frameSize.width();
    const qint64 height = frameSize.height();
    if (outputPath.isEmpty() || width < 0 || height < 0 || width % 2 != 0 || height % 2 != 0 ||
        width * height > MaxFramePixels || fps < 1 || fps > 60 || (sampleRate != 44100 && sampleRate != 48000)) {
        fail(QStringLiteral("录制视频参数无效。"));
        return;
    }
    m_toolPath = findBundledTool(QStringLiteral("ffmpeg"), m_toolFolder);
    if (m_toolPath.isEmpty()) {
        fail(QStringLiteral("未找到Orvane视频组件。"));
        return;
    }
    m_stage = Stage::ProbingEncoders;
    m_timeout.start(ProbeTimeoutMs);
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.start(m_toolPath, {QStringLiteral("-hide_banner"), QStringLiteral("-encoders")}, QIODevice::ReadOnly);
}

QStringList RecordingEncoder::videoArguments(const QString& encoder, QSize frameSize, int fps, const QString& videoFile)
{
    QStringList arguments = rawVideoInputArguments(frameSize.width(), frameSize.height(), fps);
    arguments << QStringLiteral("-an") << QStringLiteral("-c:v") << encoder;
    if (encoder == QStringLiteral("libx264")) {
        arguments << QStringLiteral("-preset") << QStringLiteral("veryfast") << QStringLiteral("-crf")
                  << QStringLiteral("20");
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
    arguments << QStringLiteral("-pix_fmt") << QStringLiteral("yuv420p") << QStringLiteral("-movflags")
              << QStringLiteral("+faststart") << QStringLiteral("-n") << videoFile;
    return arguments;
}

void RecordingEncoder::onProcessFinished(int code)
{
    // A process ended by cancel or fail finishes unseen.
    if (m_stage == Stage::Idle)
        return;
    m_timeout.stop();
    appendErrorOutput();
    if (code != 0) {
        fail(QStringLiteral("录制视频处理失败：") + errorTail());
        return;
    }
    switch (m_stage) {
    case Stage::ProbingEncoders:
        onProbeFinished();
        break;
    case Stage::EncodingVideo:
        onVideoFinished();
        break;
    case Stage::Muxing:
        finishWith(m_finishingFile);
        break;
    case Stage::Idle:
        break;
    }
}

void RecordingEncoder::onProbeFinished()
{
    const QString listing = QString::fromUtf8(m_process.readAllStandardOutput());
    for (const QString& candidate :
         {QStringLiteral("h264_videotoolbox"), QStringLiteral("libx264"), QStringLiteral("libopenh264")}) {
        if (listsEncoder(listing, u'V', candidate)) {
            m_videoEncoder = candidate;
            break;
        }
    }
    if (m_videoEncoder.isEmpty() || (m_audio && !listsEncoder(listing, u'A', QStringLiteral("aac")))) {
        fail(QStringLiteral("视频组件不支持H.264或AAC录音编码。"));
        return;
    }
    if (m_audio) {
        m_audioFile.setFileName(m_audioFileName);
        if (!m_audioFile.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            fail(QStringLiteral("无法创建录音文件。"));
            return;
        }
    }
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
    const QString pipeError = m_input.open(frameBytes);
    if (!pipeError.isEmpty()) {
        fail(QStringLiteral("无法启动录制视频组件：") + pipeError);
        return;
    }
    // The frames go through a pipe of this object's own, which the child takes as its standard input.
    const int inputFd = m_input.readFd();
    m_process.setStandardInputFile(QProcess::nullDevice());
    m_process.setChildProcessModifier([inputFd] { ::dup2(inputFd, STDIN_FILENO); });
    m_process.start(m_toolPath, videoArguments(m_videoEncoder, m_frameSize, m_fps, m_videoFile), QIODevice::ReadOnly);
    m_process.setChildProcessModifier({});
    m_process.setStandardInputFile(QString());
    m_input.closeReadEnd();
}

void RecordingEncoder::onVideoFinished()
{
    if (!m_inputFinished) {
        fail(QStringLiteral("视频编码提前结束。"));
        return;
    }
    m_audioFile.close();
    if (m_framesWritten == 0) {
        fail(QStringLiteral("没有录到有效画面。"));
        return;
    }
    if (!m_audio) {
        finishWith(m_videoFile);
        return;
    }
    m_stage = Stage::Muxing;
    m_errorLog.clear();
    const QString rate = QString::number(m_sampleRate);
    const QString duration = QString::number(double(m_framesWritten) / double(m_fps), 'f', 6);
    const QStringList arguments{QStringLiteral("-hide_banner"),
                                QStringLiteral("-loglevel"),
                                QStringLiteral("error"),
                                QStringLiteral("-i"),
                                m_videoFile,
                                QStringLiteral("-f"),
                                QStringLiteral("f32le"),
                                QStringLiteral("-ar"),
                                rate,
                                QStringLiteral("-ac"),
                                QStringLiteral("2"),
                                QStringLiteral("-i"),
                                m_audioFileName,
                                QStringLiteral("-map"),
                                QStringLiteral("0:v:0"),
                                QStringLiteral("-map"),
                                QStringLiteral("1:a:0"),
                                QStringLiteral("-c:v"),
                                QStringLiteral("copy"),
                                QStringLiteral("-c:a"),
                                QStringLiteral("aac"),
                                QStringLiteral("-b:a"),
                                QStringLiteral("192k"),
                                QStringLiteral("-ar"),
                                rate,
                                QStringLiteral("-af"),
                                QStringLiteral("apad"),
                                QStringLiteral("-t"),
                                duration,
                                QStringLiteral("-movflags"),
                                QStringLiteral("+faststart"),
                                QStringLiteral("-n"),
                                m_finishingFile};
    m_process.start(m_toolPath, arguments, QIODevice::ReadOnly);
    m_timeout.start(MuxTimeoutMs);
}

void RecordingEncoder::finishWith(const QString& file)
{
    if (QFileInfo(file).size() < 1 || !QFile::rename(file, m_outputPath)) {
        m_filesKept = true;
        fail(QStringLiteral("无法完成录屏文件保存，临时文件保留在：") + file);
        return;
    }
    if (m_audio) {
        QFile::remove(m_videoFile);
        QFile::remove(m_audioFileName);
    }
    m_stage = Stage::Idle;
    Q_EMIT completed(m_outputPath);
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
        m_refusal = Refusal::WriteFailed;
        fail(QStringLiteral("录制视频写入失败。"));
        return false;
    }
    ++m_framesWritten;
    return true;
}

bool RecordingEncoder::writeAudio(std::span<const float> samples)
{
    if (!m_audio)
        return true;
    if (samples.size() % 2 != 0 || !m_audioFile.isOpen())
        return false;
    const auto bytes = qint64(samples.size_bytes());
    if (m_audioFile.write(reinterpret_cast<const char*>(samples.data()), bytes) != bytes) {
        fail(QStringLiteral("录音写入失败，可能磁盘空间不足。"));
        return false;
    }
    return true;
}

void RecordingEncoder::finishInput()
{
    if (m_stage != Stage::EncodingVideo || m_inputFinished)
        return;
    m_inputFinished = true;
    if (m_audioFile.isOpen())
        m_audioFile.flush();
    m_input.finish();
    m_timeout.start(VideoEndTimeoutMs);
}

void RecordingEncoder::cancel()
{
    m_timeout.stop();
    m_stage = Stage::Idle;
    m_input.close();
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(CancelWaitMs);
    }
    m_audioFile.close();
}

void RecordingEncoder::fail(const QString& message)
{
    m_stage = Stage::Idle;
    m_timeout.stop();
    m_input.close();
    if (m_process.state() != QProcess::NotRunning)
        m_process.kill();
    m_audioFile.close();
    Q_EMIT failed(message + QStringLiteral("\n录制位置：") + m_outputPath);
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
