// Asking the bundled ffmpeg for its encoders.
#include "media/VideoEncoderProbe.h"

#include "media/EncoderCapabilities.h"
#include "media/MediaTools.h"

#include <QObject>
#include <QProcess>
#include <QRegularExpression>

namespace orvane {

namespace {

// Runs ffmpeg's encoder listing and reads from its text whether H.264 and AAC can be written.
// listVideoEncoders classifies one run, and encoderListingProblem turns that outcome into a
// message, or an empty string when nothing is missing. The check functions differ in how they get
// the listing from EncoderCapabilities: by waiting, only if already known, or through a callback.
// An empty ffmpeg path is answered without consulting it.
constexpr int KillWaitMs = 3000;

} // namespace

EncoderListing listVideoEncoders(const QString& ffmpeg, int startMs, int finishMs)
{
    EncoderListing result;
    QProcess process;
    // Keeps error output apart, so that only standard output is searched for encoder names.
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(ffmpeg, {QStringLiteral("-hide_banner"), QStringLiteral("-encoders")}, QIODevice::ReadOnly);
    if (!process.waitForStarted(startMs)) {
        result.outcome = EncoderListing::Outcome::NotStarted;
        // Read before the kill below, which can replace the process error with one about the
        // crash.
        result.startError = process.errorString();
        // A start that merely took too long may still be under way, so it is ended and reaped; a
        // program that could not be started is already NotRunning.
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(KillWaitMs);
        }
        return result;
    }
    if (!process.waitForFinished(finishMs)) {
        process.kill();
        process.waitForFinished(KillWaitMs);
        result.outcome = EncoderListing::Outcome::TimedOut;
        return result;
    }
    // The outcome is still the default Failed here, which covers a crash as well as a non-zero
    // exit code.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return result;
    result.outcome = EncoderListing::Outcome::Listed;
    result.listing = QString::fromUtf8(process.readAllStandardOutput());
    return result;
}

bool listsEncoder(const QString& listing, QChar kind, const QString& name)
{
    // In a line such as " V....D libx264 ..." the kind matches V, \S* takes the other flags, and
    // the name must follow as a whole word. The closing \s keeps "libx264" from matching
    // "libx264rgb".
    const QRegularExpression line(QStringLiteral("(?m)^\\s*") + kind + QStringLiteral("\\S*\\s+") +
                                  QRegularExpression::escape(name) + QStringLiteral("\\s"));
    return line.match(listing).hasMatch();
}

QString pickH264Encoder(const QString& listing)
{
    for (const QString& candidate :
         {QStringLiteral("libx264"), QStringLiteral("libopenh264"), QStringLiteral("h264_videotoolbox")}) {
        if (listsEncoder(listing, u'V', candidate))
            return candidate;
    }
    return {};
}

QString encoderListingProblem(const EncoderListing& listing, bool requireAac)
{
    switch (listing.outcome) {
    case EncoderListing::Outcome::NotStarted:
        return QStringLiteral("无法启动视频编码组件：%1").arg(listing.startError);
    case EncoderListing::Outcome::TimedOut:
        return QStringLiteral("查询视频编码器超时：电脑当前过于繁忙。请关闭占用处理器的程序后重试。");
    case EncoderListing::Outcome::Failed:
        return QStringLiteral("无法查询视频编码器。");
    case EncoderListing::Outcome::Listed:
        break;
    }
    // Video is tested first, so a listing that lacks both encoders reports only H.264.
    if (pickH264Encoder(listing.listing).isEmpty())
        return QStringLiteral("当前视频组件不支持 H.264 编码。");
    if (requireAac && !listsEncoder(listing.listing, u'A', QStringLiteral("aac")))
        return QStringLiteral("当前视频组件不支持 AAC 音频编码。");
    return {};
}

QString checkVideoEncodersWith(const QString& ffmpeg, bool requireAac)
{
    if (ffmpeg.isEmpty())
        return QStringLiteral("未找到随程序提供的视频编码组件。");
    return encoderListingProblem(EncoderCapabilities::wait(ffmpeg), requireAac);
}

std::optional<QString> knownVideoEncoderProblem(const QString& ffmpeg, bool requireAac)
{
    if (ffmpeg.isEmpty())
        return checkVideoEncodersWith(ffmpeg, requireAac);
    const std::optional<EncoderListing> listing = EncoderCapabilities::known(ffmpeg);
    // No value means not known yet, while an empty string means known and without a problem;
    // callers must not treat them alike.
    if (!listing)
        return std::nullopt;
    return encoderListingProblem(*listing, requireAac);
}

void whenVideoEncodersChecked(const QString& ffmpeg, bool requireAac, QObject* context,
                              std::function<void(const QString&)> apply)
{
    if (ffmpeg.isEmpty()) {
        // Queued so that apply does not run inside this call, even though the answer is already
        // certain. The empty path passed on yields the missing-tool message.
        QMetaObject::invokeMethod(
            context, [apply = std::move(apply), requireAac] { apply(checkVideoEncodersWith({}, requireAac)); },
            Qt::QueuedConnection);
        return;
    }
    EncoderCapabilities::whenKnown(ffmpeg, context,
                                   [apply = std::move(apply), requireAac](const EncoderListing& listing) {
                                       apply(encoderListingProblem(listing, requireAac));
                                   });
}

QString checkVideoEncoders(bool requireAac)
{
    return checkVideoEncodersWith(bundledFfmpegPath(), requireAac);
}

} // namespace orvane
