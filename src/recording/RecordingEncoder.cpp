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
    , toolFolder_(toolFolder)
{
    timeout_.setSingleShot(true);
    connect(&process_, &QProcess::readyReadStandardError, this, &RecordingEncoder::appendErrorOutput);
    connect(&process_, &QProcess::finished, this, [this](int exitCode, QProcess::ExitStatus status) {
        onProcessFinished(status == QProcess::NormalExit ? exitCode : -1);
    });
    connect(&process_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart && stage_ != Stage::Idle)
            fail(QStringLiteral("无法启动录制视频组件：") + process_.errorString());
    });
    connect(&timeout_, &QTimer::timeout, this, [this] {
        filesKept_ = true;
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
    outputPath_ = outputPath;
    videoFile_ = outputPath + QStringLiteral(".video.mp4");
    audioFileName_ = outputPath + QStringLiteral(".audio.f32");
    finishingFile_ = outputPath + QStringLiteral(".finishing.mp4");
    frameSize_ = frameSize;
    fps_ = fps;
    sampleRate_ = sampleRate;
    audio_ = audio;
    framesWritten_ = 0;
    inputFinished_ = false;
    filesKept_ = false;
    errorLog_.clear();
    videoEncoder_.clear();

    const qint64 width = frameSize.width();
    const qint64 height = frameSize.height();
    if (outputPath.isEmpty() || width < 0 || height < 0 || width % 2 != 0 || height % 2 != 0 ||
        width * height > MaxFramePixels || fps < 1 || fps > 60 || (sampleRate != 44100 && sampleRate != 48000)) {
        fail(QStringLiteral("录制视频参数无效。"));
        return;
    }
    toolPath_ = findBundledTool(QStringLiteral("ffmpeg"), toolFolder_);
    if (toolPath_.isEmpty()) {
        fail(QStringLiteral("未找到Orvane视频组件。"));
        return;
    }
    stage_ = Stage::ProbingEncoders;
    timeout_.start(ProbeTimeoutMs);
    process_.setProcessChannelMode(QProcess::SeparateChannels);
    process_.start(toolPath_, {QStringLiteral("-hide_banner"), QStringLiteral("-encoders")}, QIODevice::ReadOnly);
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
    if (stage_ == Stage::Idle)
        return;
    timeout_.stop();
    appendErrorOutput();
    if (code != 0) {
        fail(QStringLiteral("录制视频处理失败：") + errorTail());
        return;
    }
    switch (stage_) {
    case Stage::ProbingEncoders:
        onProbeFinished();
        break;
    case Stage::EncodingVideo:
        onVideoFinished();
        break;
    case Stage::Muxing:
        finishWith(finishingFile_);
        break;
    case Stage::Idle:
        break;
    }
}

void RecordingEncoder::onProbeFinished()
{
    const QString listing = QString::fromUtf8(process_.readAllStandardOutput());
    for (const QString& candidate :
         {QStringLiteral("h264_videotoolbox"), QStringLiteral("libx264"), QStringLiteral("libopenh264")}) {
        if (listsEncoder(listing, u'V', candidate)) {
            videoEncoder_ = candidate;
            break;
        }
    }
    if (videoEncoder_.isEmpty() || (audio_ && !listsEncoder(listing, u'A', QStringLiteral("aac")))) {
        fail(QStringLiteral("视频组件不支持H.264或AAC录音编码。"));
        return;
    }
    if (audio_) {
        audioFile_.setFileName(audioFileName_);
        if (!audioFile_.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            fail(QStringLiteral("无法创建录音文件。"));
            return;
        }
    }
    stage_ = Stage::EncodingVideo;
    errorLog_.clear();
    process_.setProcessChannelMode(QProcess::SeparateChannels);
    // A video run that never started leaves its connection behind; one ready per run.
    disconnect(readyConnection_);
    readyConnection_ = connect(
        &process_, &QProcess::started, this,
        [this] {
            if (stage_ == Stage::EncodingVideo)
                Q_EMIT ready();
        },
        Qt::SingleShotConnection);
    const qint64 frameBytes = qint64(frameSize_.width()) * 3 * frameSize_.height();
    const QString pipeError = input_.open(frameBytes);
    if (!pipeError.isEmpty()) {
        fail(QStringLiteral("无法启动录制视频组件：") + pipeError);
        return;
    }
    // The frames go through a pipe of this object's own, which the child takes as its standard input.
    const int inputFd = input_.readFd();
    process_.setStandardInputFile(QProcess::nullDevice());
    process_.setChildProcessModifier([inputFd] { ::dup2(inputFd, STDIN_FILENO); });
    process_.start(toolPath_, videoArguments(videoEncoder_, frameSize_, fps_, videoFile_), QIODevice::ReadOnly);
    process_.setChildProcessModifier({});
    process_.setStandardInputFile(QString());
    input_.closeReadEnd();
}

void RecordingEncoder::onVideoFinished()
{
    if (!inputFinished_) {
        fail(QStringLiteral("视频编码提前结束。"));
        return;
    }
    audioFile_.close();
    if (framesWritten_ == 0) {
        fail(QStringLiteral("没有录到有效画面。"));
        return;
    }
    if (!audio_) {
        finishWith(videoFile_);
        return;
    }
    stage_ = Stage::Muxing;
    errorLog_.clear();
    const QString rate = QString::number(sampleRate_);
    const QString duration = QString::number(double(framesWritten_) / double(fps_), 'f', 6);
    const QStringList arguments{QStringLiteral("-hide_banner"),
                                QStringLiteral("-loglevel"),
                                QStringLiteral("error"),
                                QStringLiteral("-i"),
                                videoFile_,
                                QStringLiteral("-f"),
                                QStringLiteral("f32le"),
                                QStringLiteral("-ar"),
                                rate,
                                QStringLiteral("-ac"),
                                QStringLiteral("2"),
                                QStringLiteral("-i"),
                                audioFileName_,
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
                                finishingFile_};
    process_.start(toolPath_, arguments, QIODevice::ReadOnly);
    timeout_.start(MuxTimeoutMs);
}

void RecordingEncoder::finishWith(const QString& file)
{
    if (QFileInfo(file).size() < 1 || !QFile::rename(file, outputPath_)) {
        filesKept_ = true;
        fail(QStringLiteral("无法完成录屏文件保存，临时文件保留在：") + file);
        return;
    }
    if (audio_) {
        QFile::remove(videoFile_);
        QFile::remove(audioFileName_);
    }
    stage_ = Stage::Idle;
    Q_EMIT completed(outputPath_);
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

bool RecordingEncoder::writeFrame(const QImage& image)
{
    const qint64 frameBytes = qint64(frameSize_.width()) * 3 * frameSize_.height();
    if (stage_ != Stage::EncodingVideo)
        refusal_ = Refusal::NotEncoding;
    else if (inputFinished_)
        refusal_ = Refusal::InputFinished;
    else if (image.size() != frameSize_)
        refusal_ = Refusal::OtherSize;
    else if (process_.state() != QProcess::Running)
        refusal_ = Refusal::NotRunning;
    else if (input_.queuedBytes() > 2 * frameBytes)
        refusal_ = Refusal::Backlog;
    else
        refusal_ = Refusal::None;
    if (refusal_ != Refusal::None)
        return false;
    packFrame(image, frameBuffer_);
    if (!input_.write(frameBuffer_)) {
        refusal_ = Refusal::WriteFailed;
        fail(QStringLiteral("录制视频写入失败。"));
        return false;
    }
    ++framesWritten_;
    return true;
}

bool RecordingEncoder::writeAudio(std::span<const float> samples)
{
    if (!audio_)
        return true;
    if (samples.size() % 2 != 0 || !audioFile_.isOpen())
        return false;
    const auto bytes = qint64(samples.size_bytes());
    if (audioFile_.write(reinterpret_cast<const char*>(samples.data()), bytes) != bytes) {
        fail(QStringLiteral("录音写入失败，可能磁盘空间不足。"));
        return false;
    }
    return true;
}

void RecordingEncoder::finishInput()
{
    if (stage_ != Stage::EncodingVideo || inputFinished_)
        return;
    inputFinished_ = true;
    if (audioFile_.isOpen())
        audioFile_.flush();
    input_.finish();
    timeout_.start(VideoEndTimeoutMs);
}

void RecordingEncoder::cancel()
{
    timeout_.stop();
    stage_ = Stage::Idle;
    input_.close();
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(CancelWaitMs);
    }
    audioFile_.close();
}

void RecordingEncoder::fail(const QString& message)
{
    stage_ = Stage::Idle;
    timeout_.stop();
    input_.close();
    if (process_.state() != QProcess::NotRunning)
        process_.kill();
    audioFile_.close();
    Q_EMIT failed(message + QStringLiteral("\n录制位置：") + outputPath_);
}

void RecordingEncoder::appendErrorOutput()
{
    errorLog_.append(process_.readAllStandardError());
    if (errorLog_.size() > ErrorLogLimit)
        errorLog_.remove(0, errorLog_.size() - ErrorLogLimit);
}

QString RecordingEncoder::errorTail() const
{
    return QString::fromUtf8(errorLog_.right(ErrorTailLimit));
}

} // namespace orvane
