// The update check and the installer download: requests, size caps, time limits, the reply's
// validation and the installer's verification.
#include "cloud/client/UpdateService.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTimer>
#include <QUrlQuery>
#include <memory>

namespace orvane {

namespace {

// Asks the update service for a newer release, validates the answer, downloads the installer and
// hands it to the desktop. finishCheck passes the reply to parseUpdateReply, and download accepts
// the resulting UpdateInfo only after isDownloadable has repeated the checks. The handlers of a
// download share one DownloadState: drainDownload writes and hashes the chunks, then
// finishDownload verifies the total, commits the file and calls done. Timeouts, cancellation and
// write errors also end in finishDownload, whose finished flag lets it do its work once.
constexpr qint64 kCheckReplyCap = 131072;
// This is 2^31, one more than a signed 32-bit integer holds, so sizes are kept in qint64
// throughout.
constexpr qint64 kLargestInstaller = 2147483648LL;
constexpr qint64 kDownloadChunk = 65536;
constexpr qint64 kDownloadReadBuffer = 262144;
constexpr int kDownloadTransferTimeoutMs = 30000;
constexpr int kDownloadOverallLimitMs = 3600000;
const QLatin1String kProduct("Orvane-AE");

bool isKnownPlatform(const QString& platform)
{
    return platform == QLatin1String("macos-arm64") || platform == QLatin1String("windows-x64");
}

QString installerSuffix(const QString& platform)
{
    return platform == QLatin1String("windows-x64") ? QStringLiteral(".exe") : QStringLiteral(".dmg");
}

UpdateInfo failed(const QString& error)
{
    UpdateInfo info;
    info.error = error;
    return info;
}

} // namespace

// Without a platform, check reports an error before sending anything and isDownloadable refuses
// every download.
UpdateEndpoint UpdateEndpoint::standard()
{
    UpdateEndpoint endpoint;
    endpoint.host = QStringLiteral("cloud.orvane.app");
    endpoint.port = 443;
    // Linux builds have no platform of the protocol: automatic updates do not exist there.
    endpoint.platform = std::nullopt;
    return endpoint;
}

// Accepts one to four dot-separated numbers of at most five digits, so each part is at most 99999
// and fits an int. Text such as "1.2.3.4.5" or "1.2-beta" returns before valid is set.
UpdateVersion parseUpdateVersion(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("^[0-9]{1,5}(\\.[0-9]{1,5}){0,3}$"));
    UpdateVersion version;
    if (!pattern.match(text).hasMatch())
        return version;
    const QStringList parts = text.split(QLatin1Char('.'));
    for (int i = 0; i < parts.size(); ++i)
        version.parts[i] = parts.at(i).toInt(nullptr, 10);
    version.valid = true;
    return version;
}

// Compares the parts as numbers from left to right, so 1.10 is newer than 1.9 because 10 exceeds
// 9. The valid flag is not looked at; callers test it first.
int compareUpdateVersions(const UpdateVersion& a, const UpdateVersion& b)
{
    for (int i = 0; i < 4; ++i) {
        if (a.parts[i] != b.parts[i])
            return a.parts[i] < b.parts[i] ? -1 : 1;
    }
    return 0;
}

// Builds the one path accepted for a release: windows-x64 and 1.4 give a path ending in
// "/windows-x64/releases/1.4/download/". Both parseUpdateReply and isDownloadable compare the
// address with it.
QString updateDownloadPath(const QString& platform, const QString& version)
{
    return QStringLiteral("/api/v1/software/Orvane-AE/%1/releases/%2/download/").arg(platform, version);
}

QString updateInstallerFileName(const QString& platform)
{
    return platform == QLatin1String("windows-x64") ? QStringLiteral("Orvane_Setup.exe") : QStringLiteral("orvane.dmg");
}

bool isTrustedUpdateUrl(const QUrl& url, const UpdateEndpoint& endpoint)
{
    static const QRegularExpression pathPattern(QStringLiteral(
        "^/api/v1/software/Orvane-AE/(windows-x64|macos-arm64)/releases/[0-9]{1,5}(\\.[0-9]{1,5}){0,3}/download/$"));
    // port(-1) yields -1 when the address names no port, which matches only an endpoint on 443,
    // the https default.
    const bool portMatches = url.port(-1) == endpoint.port || (url.port(-1) == -1 && endpoint.port == 443);
    return url.isValid() && url.scheme() == QLatin1String("https") && url.host() == endpoint.host && portMatches &&
           url.userInfo().isEmpty() && !url.hasQuery() && !url.hasFragment() &&
           pathPattern.match(url.path(QUrl::FullyDecoded)).hasMatch();
}

bool hasValidUpdatePayload(qint64 byteSize, const QByteArray& sha256)
{
    static const QRegularExpression digest(QStringLiteral("^[0-9a-f]{64}$"));
    // The digest must already be lower case; parseUpdateReply lowers it before calling.
    return byteSize >= 1 && byteSize <= kLargestInstaller && digest.match(QString::fromLatin1(sha256)).hasMatch();
}

UpdateInfo parseUpdateReply(const QJsonObject& reply, const QString& runningVersion, const QString& platform,
                            const UpdateEndpoint& endpoint)
{
    const UpdateVersion running = parseUpdateVersion(runningVersion);
    // Comparing QJsonValue objects checks the type along with the text, so a number or a missing
    // key never matches.
    const bool protocolOk = running.valid && isKnownPlatform(platform) &&
                            reply.value(QLatin1String("protocol")) == QJsonValue(QStringLiteral("software-updates1")) &&
                            reply.value(QLatin1String("product")) == QJsonValue(kProduct) &&
                            reply.value(QLatin1String("platform")) == QJsonValue(platform) &&
                            reply.value(QLatin1String("available")).isBool() &&
                            reply.value(QLatin1String("update_available")).isBool();
    if (!protocolOk)
        return failed(QObject::tr("更新服务返回的产品、平台或协议无效。"));
    if (!reply.value(QLatin1String("available")).toBool())
        return failed(QObject::tr("Qulendo 尚未发布当前平台的 Orvane-AE 版本。"));
    const QString fileName = reply.value(QLatin1String("file_name")).toString();
    // The name only shows that the installer type suits the platform. The file on disk is named by
    // updateInstallerFileName, not by the reply.
    if (fileName.isEmpty() || fileName.contains(QLatin1Char('/')) || fileName.contains(QLatin1Char('\\')) ||
        !fileName.endsWith(installerSuffix(platform), Qt::CaseInsensitive))
        return failed(QObject::tr("当前平台的更新包格式不支持自动安装，请在 Qulendo 下载完整安装包。"));

    UpdateInfo info;
    info.version = reply.value(QLatin1String("version")).toString();
    info.releaseNotes = reply.value(QLatin1String("release_notes")).toString();
    const UpdateVersion release = parseUpdateVersion(info.version);
    if (!release.valid) {
        // From here on an error leaves the version and release notes in info, but downloadUrl is
        // filled in only after every check has passed.
        info.error = QObject::tr("版本号格式无效，无法比较版本。");
        return info;
    }
    const QUrl url(reply.value(QLatin1String("download_url")).toString(), QUrl::StrictMode);
    // The pattern alone would accept the address of another release, so the path must also fit
    // this reply: version 1.5 with a download path for 1.4 is refused.
    if (!isTrustedUpdateUrl(url, endpoint) ||
        url.path(QUrl::FullyDecoded) != updateDownloadPath(platform, info.version)) {
        info.error = QObject::tr("更新地址无效，请通过 Qulendo 软件发布中心下载。");
        return info;
    }
    // Lower case matters later too: finishDownload compares this text with the output of toHex,
    // which is lower case.
    info.sha256 = reply.value(QLatin1String("sha256")).toString().toLatin1().toLower();
    const QJsonValue size = reply.value(QLatin1String("byte_size"));
    // A missing or non-integer size becomes -1, which the payload check below rejects.
    info.byteSize = size.isUndefined() ? -1 : size.toInteger(-1);
    if (!hasValidUpdatePayload(info.byteSize, info.sha256)) {
        info.error = QObject::tr("更新文件的大小或校验信息无效，无法安全下载安装。");
        return info;
    }
    const bool newer = compareUpdateVersions(release, running) > 0;
    // The service's verdict must agree with the local comparison. With 1.9 running and 1.10
    // released, newer is true, so a reply that says update_available is false ends as an error.
    if (newer != reply.value(QLatin1String("update_available")).toBool()) {
        info.updateAvailable = false;
        info.error = QObject::tr("服务器版本比较结果不一致，请重新检查更新。");
        return info;
    }
    info.updateAvailable = newer;
    info.downloadUrl = url;
    return info;
}

// What the handlers of one download share. The save file gives the installer its name only on
// commit, after the size and digest checks.
struct UpdateService::DownloadState {
    std::unique_ptr<QSaveFile> file;
    QCryptographicHash hash{QCryptographicHash::Sha256};
    qint64 received = 0;
    qint64 byteSize = 0;
    QByteArray sha256;
    // Set before the reply is aborted; a non-empty text stops drainDownload and takes precedence
    // over the reply's own error in finishDownload.
    QString error;
    bool cancelled = false;
    bool finished = false;
    std::function<void(qint64, qint64)> progress;
    std::function<void(const UpdateDownloadResult&)> done;
};

UpdateService::UpdateService(QObject* parent, UpdateEndpoint endpoint)
    : QObject(parent)
    , m_endpoint(std::move(endpoint))
    , m_network(new QNetworkAccessManager(this))
{}

UpdateService::~UpdateService()
{
    // A download still running reports its cancellation through done from here, while the members
    // it uses still exist.
    cancelRunningDownload();
}

void UpdateService::check(std::function<void(const UpdateInfo&)> done)
{
    const QString running = QCoreApplication::applicationVersion();
    // The error is posted through the event loop, so done does not run before check has returned,
    // just as with a real request.
    if (!m_endpoint.platform || !parseUpdateVersion(running).valid) {
        // No platform of the protocol (this build) or no comparable version: nothing is sent.
        QTimer::singleShot(0, this, [done = std::move(done)] {
            if (done)
                done(failed(tr("当前平台或软件版本不支持自动更新。")));
        });
        return;
    }
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(m_endpoint.host);
    if (m_endpoint.port != 443)
        url.setPort(m_endpoint.port);
    url.setPath(QStringLiteral("/api/v1/software/Orvane-AE/%1/update/").arg(*m_endpoint.platform));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("current_version"), running);
    url.setQuery(query);
    QNetworkRequest request(url);
    // A redirect is not followed; it arrives as a status other than 200, which finishCheck turns
    // into an error.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setRawHeader("Accept", "application/json");
    request.setTransferTimeout(10000);
    QNetworkReply* reply = m_network->get(request);
    auto body = std::make_shared<QByteArray>();
    connect(reply, &QIODevice::readyRead, reply, [reply, body] {
        body->append(reply->readAll());
        // Stops an oversized reply while it is still arriving instead of collecting all of it in
        // memory.
        if (body->size() > kCheckReplyCap)
            reply->abort();
    });
    // The transfer timeout above starts anew whenever data moves, so this limit ends a reply that
    // trickles in slowly. With the reply as context, the timer does nothing once the reply is
    // gone.
    QTimer::singleShot(12000, reply, [reply] { reply->abort(); });
    connect(reply, &QNetworkReply::finished, this, [this, reply, body, done = std::move(done)] {
        if (reply->isOpen()) // an aborted reply is closed and has nothing left
            body->append(reply->readAll());
        finishCheck(reply, *body, done);
    });
}

void UpdateService::finishCheck(QNetworkReply* reply, const QByteArray& body,
                                const std::function<void(const UpdateInfo&)>& done)
{
    UpdateInfo info;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // The size is tested again because the finished handler may have appended a last portion that
    // the readyRead handler did not measure. The platform dereferenced below is present, since
    // check sends nothing without one.
    if (reply->error() == QNetworkReply::NoError && status == 200 && body.size() <= kCheckReplyCap) {
        const QJsonDocument document = QJsonDocument::fromJson(body);
        if (!document.isObject())
            info = failed(tr("更新服务返回的数据无效。"));
        else
            info = parseUpdateReply(document.object(), QCoreApplication::applicationVersion(), *m_endpoint.platform,
                                    m_endpoint);
    } else {
        info = failed(tr("暂时无法检查更新：%1").arg(reply->errorString()));
    }
    // This runs inside a signal of the reply, so the reply may only be deleted later.
    reply->deleteLater();
    if (done)
        done(info);
}

// Repeats the tests of parseUpdateReply, because info comes from the caller and need not be its
// unchanged result. The platform is tested first since the path comparison dereferences it.
bool UpdateService::isDownloadable(const UpdateInfo& info) const
{
    return m_endpoint.platform && info.updateAvailable && info.error.isEmpty() &&
           parseUpdateVersion(info.version).valid && isTrustedUpdateUrl(info.downloadUrl, m_endpoint) &&
           info.downloadUrl.path(QUrl::FullyDecoded) == updateDownloadPath(*m_endpoint.platform, info.version) &&
           hasValidUpdatePayload(info.byteSize, info.sha256);
}

void UpdateService::failDownloadLater(const QString& error, std::function<void(const UpdateDownloadResult&)> done)
{
    QTimer::singleShot(0, this, [error, done = std::move(done)] {
        UpdateDownloadResult result;
        result.error = error;
        if (done)
            done(result);
    });
}

// Runs one download at a time, into a folder per version below `directory`, or below "updates" in
// the cache location when that is empty. Every outcome, early refusals included, reaches done
// after this method has returned or, for a running download, from finishDownload.
void UpdateService::download(const UpdateInfo& info, std::function<void(qint64, qint64)> progress,
                             std::function<void(const UpdateDownloadResult&)> done, const QString& directory)
{
    if (m_download) {
        failDownloadLater(tr("已有更新文件正在下载。"), std::move(done));
        return;
    }
    if (!isDownloadable(info)) {
        failDownloadLater(tr("更新信息无效，请重新检查更新。"), std::move(done));
        return;
    }
    QString folder = directory;
    if (folder.isEmpty()) {
        const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
        if (cache.isEmpty()) {
            failDownloadLater(tr("无法确定更新缓存目录。"), std::move(done));
            return;
        }
        folder = QDir(cache).filePath(QStringLiteral("updates"));
    }
    // The version was checked against the version pattern, so it is one plain folder name.
    const QString versionFolder = QDir(folder).filePath(info.version);
    if (!QDir().mkpath(versionFolder)) {
        failDownloadLater(tr("无法创建更新缓存目录。"), std::move(done));
        return;
    }
    auto state = std::make_shared<DownloadState>();
    state->file =
        std::make_unique<QSaveFile>(QDir(versionFolder).filePath(updateInstallerFileName(*m_endpoint.platform)));
    // Without the fallback, open fails where no temporary file can be created. With it, unchecked
    // bytes could be written straight to the installer's final name.
    state->file->setDirectWriteFallback(false);
    if (!state->file->open(QIODevice::WriteOnly)) {
        failDownloadLater(tr("无法写入更新文件：%1").arg(state->file->errorString()), std::move(done));
        return;
    }
    // The file is open, so nothing below can refuse the download; the early returns above leave
    // m_download unset and a later attempt possible.
    state->byteSize = info.byteSize;
    state->sha256 = info.sha256;
    state->progress = std::move(progress);
    state->done = std::move(done);

    QNetworkRequest request(info.downloadUrl);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // No compressed transfer: the bytes counted are the bytes of the declared size.
    request.setRawHeader("Accept-Encoding", "identity");
    request.setTransferTimeout(kDownloadTransferTimeoutMs);
    QNetworkReply* reply = m_network->get(request);
    // The reply holds at most 256 KiB, four chunks, so a slow disk slows the transfer down instead
    // of filling memory.
    reply->setReadBufferSize(kDownloadReadBuffer);
    m_download = reply;
    m_downloadState = state;
    // Set only while a download runs; finishDownload empties it again.
    cancelDownload = [this] { cancelRunningDownload(); };
    // Allows one hour in total however steadily data arrives, while the 30-second transfer timeout
    // catches a stall. The error is set before the abort because the abort can run finishDownload
    // at once, which reads it.
    QTimer::singleShot(kDownloadOverallLimitMs, reply, [reply, state] {
        if (state->finished)
            return;
        state->error = tr("更新下载超时，请重试。");
        reply->abort();
    });
    connect(reply, &QIODevice::readyRead, this, [this, reply, state] { drainDownload(reply, *state); });
    connect(reply, &QNetworkReply::finished, this, [this, reply, state] { finishDownload(reply, state); });
}

void UpdateService::cancelRunningDownload()
{
    // This copy keeps the state alive while finishDownload, called from within the abort, resets
    // m_downloadState.
    const std::shared_ptr<DownloadState> state = m_downloadState;
    if (!state)
        return;
    // Must precede the abort, so that finishDownload reports a cancellation and not a network
    // error.
    state->cancelled = true;
    const QPointer<QNetworkReply> reply = m_download;
    if (reply)
        reply->abort();
    // Qt reports an aborted reply as finished at once; should it not, the download still ends here.
    if (!state->finished && reply)
        finishDownload(reply, state);
}

// Runs on each readyRead and once more from finishDownload for the bytes still buffered at the
// end. It does nothing after a cancellation, a recorded error or the release of the file.
void UpdateService::drainDownload(QNetworkReply* reply, DownloadState& state)
{
    if (state.cancelled || !state.error.isEmpty() || !state.file)
        return;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Zero means that no HTTP status is known; it is let through here, but finishDownload insists
    // on 200 before it commits.
    if (status != 200 && status != 0) {
        // Redirects included: the installer comes only from the checked address.
        state.error = tr("更新服务器返回异常状态：%1").arg(status);
        // When called from finishDownload the reply has usually finished already, and there is
        // nothing left to abort.
        if (!reply->isFinished())
            reply->abort();
        return;
    }
    // Aborting finishes the reply at once, which releases the file: the loop watches for that.
    while (reply->bytesAvailable() > 0 && !state.cancelled && state.file && state.error.isEmpty()) {
        const QByteArray chunk = reply->read(std::min(reply->bytesAvailable(), kDownloadChunk));
        if (chunk.isEmpty())
            break;
        // Tested before writing, so the file never grows past the declared size: with 100 bytes
        // declared and 90 received, an 11-byte chunk is refused because only 10 remain.
        if (state.byteSize - state.received < chunk.size()) {
            state.error = tr("更新文件超过声明大小，已停止下载。");
            if (!reply->isFinished())
                reply->abort();
            break;
        }
        if (state.file->write(chunk) != chunk.size()) {
            state.error = tr("写入更新文件失败：%1").arg(state.file->errorString());
            if (!reply->isFinished())
                reply->abort();
            break;
        }
        // Hash and count advance only after a complete write, so both describe the bytes handed to
        // the file.
        state.hash.addData(chunk);
        state.received += chunk.size();
        if (state.progress)
            state.progress(state.received, state.byteSize);
    }
}

void UpdateService::finishDownload(QNetworkReply* reply, const std::shared_ptr<DownloadState>& state)
{
    if (state->finished)
        return;
    // The remaining bytes must be written and hashed before finished is set and the totals are
    // compared.
    drainDownload(reply, *state);
    state->finished = true;
    UpdateDownloadResult result;
    result.cancelled = state->cancelled;
    // A cancelled download reports neither an error nor a file path.
    if (!result.cancelled) {
        QString error = state->error;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // The checks run from general to specific and the first failure is kept: a truncated file
        // is reported as incomplete, not as a digest mismatch.
        if (error.isEmpty() && (reply->error() != QNetworkReply::NoError || status != 200))
            error = tr("下载更新失败：%1").arg(reply->errorString());
        if (error.isEmpty() && state->received != state->byteSize)
            error = tr("更新文件不完整，请重新下载。");
        if (error.isEmpty() && state->hash.result().toHex() != state->sha256)
            error = tr("更新文件校验失败，安装程序未启动。请重新下载。");
        if (error.isEmpty()) {
            // Only now does the installer appear under its final name, so a file found there has
            // passed the size and digest checks of its download.
            if (state->file->commit())
                result.filePath = state->file->fileName();
            else
                error = tr("保存更新文件失败：%1").arg(state->file->errorString());
        }
        result.error = error;
    }
    if (result.filePath.isEmpty())
        state->file->cancelWriting();
    state->file.reset(); // an uncommitted save file removes its temporary file
    // The service's own state is cleared before done is called, so done may start the next
    // download straight away.
    m_download = nullptr;
    m_downloadState.reset();
    cancelDownload = nullptr;
    reply->deleteLater();
    // Moved into a local, so the callback and whatever it captured are released when this method
    // ends, even if a handler still holds the state.
    const auto done = std::move(state->done);
    state->done = nullptr;
    if (done)
        done(result);
}

// Returns an empty string on success, which means the desktop accepted the request to open the
// file, not that the installation completed.
QString UpdateService::openInstaller(const QString& installerPath)
{
    const QFileInfo file(installerPath);
    if (!file.exists() || !file.isFile())
        return tr("更新文件不存在，请重新下载。");
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(file.absoluteFilePath())))
        return tr("无法打开更新安装文件，请重试。");
    return {};
}

} // namespace orvane
