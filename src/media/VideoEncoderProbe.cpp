// Asking the bundled ffmpeg for its encoders.
#include "media/VideoEncoderProbe.h"

#include "media/MediaTools.h"

#include <QProcess>
#include <QRegularExpression>

namespace orvane {

namespace {

constexpr int StartMs = 5000;
constexpr int FinishMs = 8000;
constexpr int KillWaitMs = 3000;

} // namespace

EncoderListing listVideoEncoders(const QString& ffmpeg)
{
    EncoderListing result;
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(ffmpeg, {QStringLiteral("-hide_banner"), QStringLiteral("-encoders")}, QIODevice::ReadOnly);
    if (!process.waitForStarted(StartMs)) {
        result.outcome = EncoderListing::Outcome::NotStarted;
        result.startError = process.errorString();
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(KillWaitMs);
        }
        return result;
    }
    if (!process.waitForFinished(FinishMs)) {
        process.kill();
        process.waitForFinished(KillWaitMs);
        result.outcome = EncoderListing::Outcome::TimedOut;
        return result;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return result;
    result.outcome = EncoderListing::Outcome::Listed;
    result.listing = QString::fromUtf8(process.readAllStandardOutput());
    return result;
}

QString pickH264Encoder(const QString& listing)
{
    static const QRegularExpression x264(QStringLiteral("(?m)^\\s*V\\S*\\s+libx264\\s"));
    static const QRegularExpression openH264(QStringLiteral("(?m)^\\s*V\\S*\\s+libopenh264\\s"));
    static const QRegularExpression videoToolbox(QStringLiteral("(?m)^\\s*V\\S*\\s+h264_videotoolbox\\s"));
    if (x264.match(listing).hasMatch())
        return QStringLiteral("libx264");
    if (openH264.match(listing).hasMatch())
        return QStringLiteral("libopenh264");
    if (videoToolbox.match(listing).hasMatch())
        return QStringLiteral("h264_videotoolbox");
    return {};
}

QString checkVideoEncodersWith(const QString& ffmpeg, bool requireAac)
{
    if (ffmpeg.isEmpty())
        return QStringLiteral("未找到随程序提供的视频编码组件。");
    const EncoderListing encoders = listVideoEncoders(ffmpeg);
    switch (encoders.outcome) {
    case EncoderListing::Outcome::NotStarted:
        return QStringLiteral("无法启动视频编码组件：%1").arg(encoders.startError);
    case EncoderListing::Outcome::TimedOut:
        return QStringLiteral("查询视频编码器超时。");
    case EncoderListing::Outcome::Failed:
        return QStringLiteral("无法查询视频编码器。");
    case EncoderListing::Outcome::Listed:
        break;
    }
    if (pickH264Encoder(encoders.listing).isEmpty())
        return QStringLiteral("当前视频组件不支持 H.264 编码。");
    static const QRegularExpression aac(QStringLiteral("(?m)^\\s*A\\S*\\s+aac\\s"));
    if (requireAac && !aac.match(encoders.listing).hasMatch())
        return QStringLiteral("当前视频组件不支持 AAC 音频编码。");
    return {};
}

QString checkVideoEncoders(bool requireAac)
{
    return checkVideoEncodersWith(bundledFfmpegPath(), requireAac);
}

} // namespace orvane
