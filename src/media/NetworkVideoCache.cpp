// Network videos cached into local files for probing and sampling.
#include "media/NetworkVideoCache.h"

#include "media/FfmpegFrameDecoder.h"
#include "media/MediaTools.h"
#include "storage/StorageErrors.h"

#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTemporaryFile>
#include <QTimer>
#include <QUrl>

#include <exception>

namespace orvane {

namespace {

// Brings one video address into one local file, either by having ffmpeg copy a stream for a set
// number of seconds or by a plain HTTP download. cacheOrThrow checks the address and picks the
// route: 0 seconds downloads, 1 to 600 records. Both routes write under a temporary name and give
// the file its target name only after the size and cancel checks, so a failed run leaves no
// partial file at the target. Failures travel as exceptions until cacheNetworkVideoWith turns them
// into the returned message.
constexpr qint64 MaxCacheBytes = 2147483648LL;
constexpr int MaxRecordingSeconds = 600;
constexpr int NetworkTimeoutMs = 15000;
constexpr int CancelPollMs = 50;
constexpr qint64 DownloadChunkBytes = 65536;

void checkCanceled(const GenerationControl& control)
{
    if (control.canceled.load())
        throwRuntimeError(QStringLiteral("已取消"));
}

// An address (with any credentials or tokens it carries) never reaches a message.
QString withoutAddresses(QString message)
{
    static const QRegularExpression address(QStringLiteral("(?:https?|rtsp)://[^\\s]+"));
    return message.replace(address, QStringLiteral("[视频地址]"));
}

void recordLiveStream(const QString& ffmpeg, const QUrl& url, const QString& target, int seconds,
                      GenerationControl& control)
{
    if (ffmpeg.isEmpty())
        throwRuntimeError(QStringLiteral("内置视频组件缺失，请重新安装完整的 Orvane 软件包。"));
    // The template puts the partial file in the target's folder, so the final rename stays within
    // one folder. The object deletes the file on every throw below.
    QTemporaryFile partial(target + QStringLiteral(".XXXXXX.part"));
    if (!partial.open())
        throwRuntimeError(QStringLiteral("无法建立直播缓存文件。"));
    // The name is taken while the file is open, then the handle is closed so ffmpeg can write
    // there. The empty file already exists, which is why the arguments include -y.
    const QString partialName = partial.fileName();
    partial.close();

    // Only network protocols are reachable, so a playlist or redirect cannot make the tool read local files.
    QStringList arguments{QStringLiteral("-nostdin"),
                          QStringLiteral("-hide_banner"),
                          QStringLiteral("-loglevel"),
                          QStringLiteral("error"),
                          QStringLiteral("-y"),
                          QStringLiteral("-protocol_whitelist"),
                          QStringLiteral("http,https,tcp,tls,crypto,rtp,udp")};
    // ffmpeg applies options to the next file named, so these must come before -i. Both timeouts
    // are in microseconds: 15000000 is 15 seconds, the same as NetworkTimeoutMs.
    if (url.scheme() == QLatin1String("rtsp"))
        arguments << QStringLiteral("-rtsp_transport") << QStringLiteral("tcp") << QStringLiteral("-timeout")
                  << QStringLiteral("15000000") << QStringLiteral("-use_wallclock_as_timestamps")
                  << QStringLiteral("1");
    else
        arguments << QStringLiteral("-rw_timeout") << QStringLiteral("15000000");
    // From here on the options describe the output. 0:V:0 takes the first real video stream,
    // skipping cover pictures, and it is copied without re-encoding. The format is named because
    // the .part suffix tells ffmpeg nothing.
    arguments << QStringLiteral("-i") << url.toString(QUrl::FullyEncoded) << QStringLiteral("-map")
              << QStringLiteral("0:V:0") << QStringLiteral("-an") << QStringLiteral("-sn") << QStringLiteral("-dn")
              << QStringLiteral("-c:v") << QStringLiteral("copy") << QStringLiteral("-t") << QString::number(seconds)
              << QStringLiteral("-avoid_negative_ts") << QStringLiteral("make_zero") << QStringLiteral("-f")
              << QStringLiteral("matroska") << QStringLiteral("-progress") << QStringLiteral("pipe:1")
              << QStringLiteral("-nostats") << partialName;
    try {
        // The progress text itself is ignored; its arrival is only the occasion to measure the
        // growing file.
        runMediaTool(ffmpeg, arguments, control, [&partialName](const QByteArray&) {
            if (QFileInfo(partialName).size() > MaxCacheBytes)
                throwRuntimeError(QStringLiteral("直播超过2 GiB缓存上限。"));
        });
    } catch (const std::exception& error) {
        // A cancel is told apart first, so it keeps its own message instead of being wrapped as a
        // recording failure.
        checkCanceled(control);
        throwRuntimeError(QStringLiteral("直播录制失败：%1").arg(withoutAddresses(QString::fromUtf8(error.what()))));
    }
    // Measured again after the tool has ended, because the file can grow past the limit after the
    // last progress report, or stay empty.
    const qint64 size = QFileInfo(partialName).size();
    if (size < 1 || size > MaxCacheBytes)
        throwRuntimeError(QStringLiteral("直播缓存为空或超过2 GiB上限。"));
    checkCanceled(control);
    // QFile::rename never replaces an existing file.
    if (!QFile::rename(partialName, target))
        throwRuntimeError(QStringLiteral("无法保存直播缓存。"));
    // Only now does the recording stop being temporary; turning removal off earlier would leave
    // the partial file behind when the rename fails.
    partial.setAutoRemove(false);
}

void downloadFile(const QUrl& url, const QString& target, GenerationControl& control)
{
    // A playlist is a text list of segments, so downloading it would store no video. Only the path
    // is tested, without the query: "/live.M3U8?id=1" is refused too.
    if (url.scheme() == QLatin1String("rtsp") ||
        url.path(QUrl::FullyDecoded).endsWith(QStringLiteral(".m3u8"), Qt::CaseInsensitive))
        throwRuntimeError(QStringLiteral("请将 RTSP / HLS 地址的来源类型设为摄像头 / 直播流。"));
    // QSaveFile writes to a temporary file and replaces the target only in commit(); any throw
    // before that discards the data.
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly))
        throwRuntimeError(QStringLiteral("无法写入网络视频缓存。"));

    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    // This limits the time without any transfer, not the whole download, so a slow but steady
    // server is not cut off.
    request.setTransferTimeout(NetworkTimeoutMs);
    // Redirects are followed, except from https down to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply* reply = manager.get(request);

    QString error;
    qint64 written = 0;
    // Runs on each signal and once more after the loop. The first error is kept, and later calls
    // return at once, so an aborted reply writes nothing further.
    const auto take = [&] {
        if (!error.isEmpty())
            return;
        // Without an announced length this value is 0 and passes; the running count below then
        // enforces the limit.
        if (reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() > MaxCacheBytes) {
            error = QStringLiteral("网络视频超过2 GiB缓存上限。");
            reply->abort();
            return;
        }
        while (reply->bytesAvailable() > 0) {
            const QByteArray chunk = reply->read(DownloadChunkBytes);
            // Tested before writing: a total of exactly 2147483648 bytes is accepted, one more
            // byte aborts.
            if (written + chunk.size() > MaxCacheBytes) {
                error = QStringLiteral("网络视频超过2 GiB缓存上限。");
                reply->abort();
                return;
            }
            if (file.write(chunk) < chunk.size()) {
                error = QStringLiteral("网络视频缓存写入失败，请检查磁盘空间。");
                reply->abort();
                return;
            }
            written += chunk.size();
        }
    };

    QEventLoop loop;
    QTimer cancelPoll;
    cancelPoll.setInterval(CancelPollMs);
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, take);
    // The announced size is refused as soon as the headers arrive, before any body byte.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &loop, take);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // The cancel flag wakes no event loop by itself, so it is polled every 50 ms.
    QObject::connect(&cancelPoll, &QTimer::timeout, &loop, [&] {
        if (control.canceled.load()) {
            reply->abort();
            loop.quit();
        }
    });
    cancelPoll.start();
    // A reply that has already finished will not emit finished again, and the loop would then wait
    // for a signal that never comes.
    if (!reply->isFinished())
        loop.exec();
    cancelPoll.stop();

    // The order matters: a cancel aborts the reply, which would otherwise be reported as a failed
    // download.
    checkCanceled(control);
    // Collects bytes still buffered when the reply finished. An error set by take is reported
    // before the reply's own, which may merely reflect the abort.
    take();
    if (!error.isEmpty())
        throwRuntimeError(error);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // 206 means partial content, which is refused because the whole file was requested. Without
    // any HTTP response the status is 0 and fails as well.
    const bool statusOk = status != 206 && status >= 200 && status <= 299;
    const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
    // A server closing the connection before the announced length is reported by the network layer as an
    // error; to the user it is an incomplete download.
    const bool cutShort = reply->error() == QNetworkReply::RemoteHostClosedError && length > 0 && written < length;
    if (statusOk && cutShort)
        throwRuntimeError(QStringLiteral("网络视频下载不完整。"));
    if (reply->error() != QNetworkReply::NoError || !statusOk)
        throwRuntimeError(QStringLiteral("网络视频下载失败（HTTP %1），请检查地址、权限和网络连接。").arg(status));
    // With no announced length (0), only an empty body can be recognized as incomplete.
    if (written < 1 || (length > 0 && length != written))
        throwRuntimeError(QStringLiteral("网络视频下载不完整。"));
    if (!file.commit())
        throwRuntimeError(QStringLiteral("无法保存网络视频缓存。"));
}

void cacheOrThrow(const QString& ffmpeg, const QString& address, const QString& target, int seconds,
                  GenerationControl& control)
{
    QUrl url(address, QUrl::StrictMode);
    url.setScheme(url.scheme().toLower());
    const QString scheme = url.scheme();
    // 600 seconds passes and 601 fails, with the same message as a bad address. An rtsp address
    // with 0 seconds passes here and is refused by downloadFile.
    if (!url.isValid() || url.host(QUrl::FullyDecoded).isEmpty() || url.hasFragment() || seconds < 0 ||
        seconds > MaxRecordingSeconds ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https") && scheme != QLatin1String("rtsp")))
        throwRuntimeError(QStringLiteral("请输入有效的 HTTP、HTTPS 或 RTSP 视频地址。"));
    checkCanceled(control);
    if (seconds > 0)
        recordLiveStream(ffmpeg, url, target, seconds, control);
    else
        downloadFile(url, target, control);
}

} // namespace

QString cacheNetworkVideoWith(const QString& ffmpeg, const QString& address, const QString& target, int seconds,
                              GenerationControl& control)
{
    try {
        cacheOrThrow(ffmpeg, address, target, seconds, control);
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    }
    return {};
}

QString FfmpegFrameDecoder::cacheNetworkVideo(const QString& address, const QString& target, int seconds,
                                              GenerationControl& control) const
{
    return cacheNetworkVideoWith(bundledFfmpegPath(), address, target, seconds, control);
}

} // namespace orvane
