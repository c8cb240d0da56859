// Address checks and verified downloads of the cloud client.
#include "cloud/client/CloudClient.h"

#include "cloud/client/CloudExchange.h"
#include "cloud/client/DownloadTarget.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSaveFile>
#include <QThread>
#include <QUrlQuery>
#include <algorithm>

namespace orvane {

namespace {

constexpr qint64 kLargestDownload = CloudClient::LargestDownloadBytes;
// 30 minutes for the whole download, a token rotation and second try included.
constexpr int kDownloadDeadlineMs = 1800000;
constexpr qint64 kReadBuffer = 1024 * 1024;
constexpr qsizetype kKeptErrorBytes = 65536;
// Thumbnails are fetched without an expected size, so this cap is what stops an overlong one.
constexpr qint64 kThumbnailCap = 4 * 1024 * 1024;

const QRegularExpression& assetFilePattern()
{
    static const QRegularExpression pattern(QStringLiteral(
        "^/api/v1/assets/[0-9a-fA-F-]{36}/files/(original|preview|thumbnail|package)/(\\?version=[0-9a-fA-F-]{36})?$"));
    return pattern;
}

const QRegularExpression& referencePattern()
{
    // Three lower-case ids, one for the connection and two after "references", and no query:
    // upper-case digits or anything after "original/" fail the match.
    static const QRegularExpression pattern(QStringLiteral(
        "^/api/v1/interop/connections/[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}/references/"
        "[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}/"
        "[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}/original/$"));
    return pattern;
}

// The service closed the download's connection before any answer arrived.
QString closedBeforeAnswerText()
{
    return QStringLiteral("下载连接在服务应答前断开，文件未保存。");
}

// The connection broke after the head, in the body.
QString brokenOffText()
{
    return QStringLiteral("下载在传送中断开，文件未保存。");
}

// The length the head announced for the bytes as they reach the file; -1 when it gave none, or
// when the body came compressed (the announced length is then the packed one).
qint64 announcedLength(const QNetworkReply& reply)
{
    const QByteArray encoding = reply.rawHeader("Content-Encoding").trimmed().toLower();
    if (!encoding.isEmpty() && encoding != "identity")
        return -1;
    // A missing header gives an invalid variant. It is turned into -1 and not 0, since 0 would
    // claim an empty body and make each download without a length look broken off.
    const QVariant length = reply.header(QNetworkRequest::ContentLengthHeader);
    return length.isValid() ? length.toLongLong() : -1;
}

bool matches(const QRegularExpression& pattern, const QString& text)
{
    return pattern.match(text).hasMatch();
}

} // namespace

// Turns a reference into a full address on the base URL's own scheme, host and port, or returns an
// empty URL, which callers test as the refusal. The text is checked before it is resolved and the
// result is compared with the base again afterwards.
QUrl CloudClient::resolveUrl(const QString& reference) const
{
    // The decoded text is checked as well, since escapes can hide what the raw text does not show:
    // "/a/%2e%2e/b" becomes "/a/../b" and "/%2Fhost/x" becomes "//host/x", and both are refused.
    const QString decoded = QUrl::fromPercentEncoding(reference.toUtf8());
    const QUrl parsed(reference, QUrl::StrictMode);
    if (!reference.startsWith(QLatin1Char('/')) || reference.startsWith(QLatin1String("//")) || !parsed.isRelative() ||
        decoded.startsWith(QLatin1String("//")) || !parsed.host().isEmpty() || decoded.contains(QLatin1Char('\\')) ||
        decoded.contains(QLatin1String("..")) || decoded.contains(QChar(u'\0')) ||
        decoded.contains(QLatin1Char('\r')) || decoded.contains(QLatin1Char('\n')))
        return {};
    const QUrl resolved = m_baseUrl.resolved(parsed);
    if (resolved.host() != m_baseUrl.host() || resolved.port(-1) != m_baseUrl.port(-1) ||
        resolved.scheme() != m_baseUrl.scheme() || !resolved.userInfo().isEmpty())
        return {};
    return resolved;
}

// Streams the body into a temporary file, hashing it on the way, and puts it in place of the
// target only after status, length and digest have passed. It takes no lock itself: callers
// working on the shared session hold the session mutex, because a 401 here may rotate the tokens
// or end the sign-in.
CloudResponse CloudClient::downloadToFile(const QString& path, const QString& targetPath, qint64 expectedSize,
                                          const QString& expectedSha256, bool refreshAllowed,
                                          const QDeadlineTimer& deadline, const DownloadProgress& progress,
                                          qint64 maxBytes, const CancelFlag& cancel, const QString& folder)
{
    if (cancel && cancel->load())
        return cloudFailure(0, QStringLiteral("封面加载已取消。"));
    if (deadline.hasExpired())
        return cloudFailure(0, QStringLiteral("下载超时。"));
    // Before the request: a refused target costs no transfer and leaves no file anywhere.
    if (const QString refusal = downloadTargetRefusal(folder, targetPath); !refusal.isEmpty())
        return localRefusal(refusal);
    QSaveFile file(targetPath);
    // With the fallback on, Qt could write straight into the target when it cannot create a
    // temporary file, and a broken download would then leave a damaged target behind.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        return cloudFailure(0, QStringLiteral("无法创建下载文件：%1").arg(file.errorString()));

    QNetworkAccessManager* manager = m_networkPool->managerForCurrentThread();
    QElapsedTimer elapsed;
    elapsed.start();
    qint64 firstByteMs = -1;
    QNetworkReply* reply = manager->get(makeCloudRequest(apiUrl(path), m_accessToken, QByteArrayLiteral("*/*")));
    // Bounds what Qt holds in memory: when the disk is slower than the network, the transfer waits
    // instead of piling up.
    reply->setReadBufferSize(kReadBuffer);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [&] {
        // The signal can come more than once; the first one counts. Without any head the value
        // stays -1 and is traced as such.
        if (firstByteMs < 0)
            firstByteMs = elapsed.elapsed();
    });

    QEventLoop loop;
    QString error;
    QByteArray errorBody;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    qint64 received = 0;
    QElapsedTimer progressTimer;
    progressTimer.start();
    if (progress)
        progress(CloudDownloadStage::Receiving, 0, expectedSize);

    // Runs for each arrival and once more after the wait. The order matters: drain the reply, keep
    // the start for an error text, check the status, check the limits, write, and only then hash
    // and count, so that hash and count cover just the bytes that were written.
    const auto handleChunk = [&] {
        const QByteArray chunk = reply->readAll();
        if (chunk.isEmpty())
            return;
        // Keeps no more than the first 64 KiB: with 65000 bytes held, a chunk of 1000 adds 536.
        if (errorBody.size() < kKeptErrorBytes)
            errorBody.append(chunk.left(kKeptErrorBytes - errorBody.size()));
        // An error reply's body only explains the error: it is no part of the file, so the file's
        // size does not limit it (only the kept part above is held).
        const int replyStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (replyStatus != 0 && (replyStatus < 200 || replyStatus > 299))
            return;
        // Checked before writing, so an oversized download stops at the first chunk past the limit.
        if (maxBytes - received < chunk.size() || (expectedSize >= 0 && expectedSize - received < chunk.size())) {
            error = QStringLiteral("下载超过预期大小，文件未保存。");
            reply->abort();
            return;
        }
        if (file.write(chunk) != chunk.size()) {
            error = QStringLiteral("写入下载文件失败：%1").arg(file.errorString());
            reply->abort();
            return;
        }
        hash.addData(chunk);
        received += chunk.size();
        // Reports at most every 50 ms, so small chunks do not flood the receiver. The chunk that
        // reaches the expected size is reported regardless, so the display ends at the full count.
        if (progress && (progressTimer.elapsed() >= 50 || received == expectedSize)) {
            progress(CloudDownloadStage::Receiving, received, expectedSize);
            progressTimer.restart();
        }
    };
    // Once an error is set, later chunks are ignored, so nothing is written after a failed write
    // or a passed limit.
    QObject::connect(reply, &QIODevice::readyRead, reply, [&] {
        if (error.isEmpty())
            handleChunk();
    });
    const QString waitError =
        waitForNetworkReply(reply, loop, static_cast<int>(std::max<qint64>(0, deadline.remainingTime())), cancel);
    bool brokeOff = false;
    // An error set by handleChunk() wins over the wait's own: its abort() also ends the wait, and
    // the user should read the cause, not the consequence.
    if (!waitError.isEmpty() && error.isEmpty()) {
        error = waitError;
        brokeOff = true;
        reply->abort();
    }
    // The reply can finish with bytes still in its buffer; without this last read the file would
    // lack its end.
    if (error.isEmpty() && reply->bytesAvailable() > 0)
        handleChunk();
    int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const bool accepted = status >= 200 && status <= 299;
    // Qt reports an error for statuses such as 404 as well. Neither branch takes those, so the
    // error text stays empty and the reply's own body is described further down.
    if (error.isEmpty() && reply->error() != QNetworkReply::NoError) {
        if (accepted) {
            error = brokenOffText();
            brokeOff = true;
        } else if (status == 0) {
            // Qt words this one in English only; the user reads it in the program's own language.
            error = reply->error() == QNetworkReply::RemoteHostClosedError ? closedBeforeAnswerText()
                                                                           : reply->errorString();
        }
    }
    // A connection closed in the body can also end the reply without any error: only the length the
    // head announced tells the file is short.
    if (error.isEmpty() && accepted) {
        // If 1000 bytes were announced and 600 arrived, the download counts as broken off even
        // though Qt reported no error.
        const qint64 announced = announcedLength(*reply);
        if (announced >= 0 && announced != received) {
            error = brokenOffText();
            brokeOff = true;
        }
    }
    // The head said yes, then the transfer broke off in the body: no answer arrived whole, so this
    // is a failure on the way, like one without any answer, that another try may not meet.
    if (brokeOff && accepted)
        status = 0;
    traceNetworkRequest(reply->url(), status, received, firstByteMs, elapsed.elapsed());
    // The connected lambdas refer to this call's local variables, so they are cut off before the
    // reply is destroyed.
    QObject::disconnect(reply, nullptr, nullptr, nullptr);
    delete reply;

    // The second try opens its own temporary file, so this one is dropped first. It runs with
    // refreshAllowed false, which limits it to one repeat, and on the same deadline, so the repeat
    // gains no extra time.
    if (refreshAllowed && status == 401 && !m_refreshToken.isEmpty()) {
        file.cancelWriting();
        if (deadline.hasExpired())
            return cloudFailure(0, QStringLiteral("下载超时。"));
        const CloudResponse rotation =
            rotateTokens(static_cast<int>(std::min<qint64>(deadline.remainingTime(), 30000)));
        if (!rotation.ok())
            return rotation;
        return downloadToFile(path, targetPath, expectedSize, expectedSha256, false, deadline, progress, maxBytes,
                              cancel, folder);
    }
    // Reached when no rotation was allowed or possible, or when the second try was refused too.
    if (status == 401) {
        endSignIn(true);
        file.cancelWriting();
        return cloudFailure(401, error.isEmpty() ? describeHttpError(errorBody, status) : error);
    }
    if (!error.isEmpty()) {
        file.cancelWriting();
        return cloudFailure(status, error);
    }
    // Stricter than the range used above: a 204 or 206 counts as accepted while receiving, but
    // does not stand for a whole file and is refused here.
    if (status != 200) {
        file.cancelWriting();
        return cloudFailure(status, describeHttpError(errorBody, status));
    }
    if (progress)
        progress(CloudDownloadStage::Verifying, received, expectedSize);
    const QString mismatch = QStringLiteral("下载长度或 SHA-256 校验失败，文件未保存。");
    // An empty body is refused even when no size was expected.
    if (received == 0 || (expectedSize >= 0 && expectedSize != received)) {
        file.cancelWriting();
        return cloudFailure(200, mismatch);
    }
    // An empty digest skips this check. Case is ignored because downloadAssetFile() also lets
    // upper-case digests through to here.
    if (!expectedSha256.isEmpty() &&
        QString::fromLatin1(hash.result().toHex()).compare(expectedSha256, Qt::CaseInsensitive) != 0) {
        file.cancelWriting();
        return cloudFailure(200, mismatch);
    }
    // Again before the commit: a link put in place while the body arrived is refused as well.
    if (const QString refusal = downloadTargetRefusal(folder, targetPath); !refusal.isEmpty()) {
        file.cancelWriting();
        return localRefusal(refusal);
    }
    // Until this point the target is untouched. The status stays 200 on failure, as the service
    // did its part and the fault is local.
    if (!file.commit())
        return cloudFailure(200, QStringLiteral("保存下载文件失败：%1").arg(file.errorString()));
    CloudResponse response;
    response.status = 200;
    return response;
}

CloudResponse CloudClient::downloadImage(const QString& reference, const QString& targetPath, int timeoutMs,
                                         const QString& folder)
{
    if (resolveUrl(reference).isEmpty())
        return cloudFailure(0, QStringLiteral("图片地址无效。"));
    // The prefixes are compared with the decoded path without its query, while the reference
    // itself is what gets requested.
    const QString path = QUrl(reference, QUrl::TolerantMode).path(QUrl::FullyDecoded);
    static const QStringList prefixes = {QStringLiteral("/static/"), QStringLiteral("/media/"),
                                         QStringLiteral("/account/avatars/"), QStringLiteral("/api/v1/me/avatar/"),
                                         QStringLiteral("/api/v1/shop/products/")};
    if (std::none_of(prefixes.begin(), prefixes.end(), [&](const QString& prefix) { return path.startsWith(prefix); }))
        return cloudFailure(0, QStringLiteral("不支持的图片地址。"));
    std::unique_lock<QMutex> locker(m_sessionMutex, std::defer_lock);
    if (const QString stop = lockUnlessInterrupted(locker); !stop.isEmpty())
        return cloudFailure(0, stop);
    // Started after the lock is held, so time spent waiting for another request does not shorten
    // the download. Zero or less means the 30-minute default.
    const QDeadlineTimer deadline(timeoutMs > 0 ? timeoutMs : kDownloadDeadlineMs);
    return downloadToFile(reference, targetPath, -1, QString(), true, deadline, {}, kLargestDownload, {}, folder);
}

// Two ways lead to the file. With a signed-in account, a known size and a digest, the background
// path downloads without holding the session mutex. Otherwise the transfer runs under the mutex on
// the live session, where it may rotate the tokens.
CloudResponse CloudClient::downloadAssetFile(const QString& path, const QString& targetPath, qint64 size,
                                             const QString& sha256, const QString& folder)
{
    static const QRegularExpression digest(QStringLiteral("^[a-fA-F0-9]{64}$"));
    // -1 stands for an unknown size; 0 is refused, as an empty file would fail the later check
    // anyway.
    const bool sizeValid = size == -1 || (size >= 1 && size <= kLargestDownload);
    if (!matches(assetFilePattern(), path) || !sizeValid || (!sha256.isEmpty() && !matches(digest, sha256)))
        return localRefusal(QStringLiteral("无效的下载参数。"));
    const auto session = snapshot();
    // Lower case is required here: the background path's own digest pattern knows no upper-case
    // letters.
    if (session && size >= 1 && session->account.id >= 1 && !sha256.isEmpty())
        return backgroundDownloadFile(path, targetPath, size, sha256.toLower(), session->account.id,
                                      session->sessionSerial, {}, folder);
    std::unique_lock<QMutex> locker(m_sessionMutex, std::defer_lock);
    if (const QString stop = lockUnlessInterrupted(locker); !stop.isEmpty())
        return cloudFailure(0, stop);
    return downloadToFile(path, targetPath, size, sha256, true, QDeadlineTimer(kDownloadDeadlineMs), {},
                          kLargestDownload, {}, folder);
}

// Shares the network pool but has its own mutex and session state. It gets no refresh token, so it
// cannot rotate tokens and use up the one the main client depends on.
std::shared_ptr<CloudClient> CloudClient::makePrivateClient(const QString& accessToken) const
{
    auto client = std::make_shared<CloudClient>(m_baseUrl.toString(), nullptr);
    client->m_networkPool = m_networkPool;
    client->m_rememberLogin = false;
    client->m_accessToken = accessToken;
    return client;
}

CloudResponse CloudClient::backgroundDownloadFile(const QString& path, const QString& targetPath, qint64 size,
                                                  const QString& sha256, qint64 accountId, quint64 sessionSerial,
                                                  const DownloadProgress& progress, const QString& folder)
{
    static const QRegularExpression digest(QStringLiteral("^[a-f0-9]{64}$"));
    const bool pathValid = path.startsWith(QLatin1String("/api/v1/assets/")) || matches(referencePattern(), path);
    if (!pathValid || resolveUrl(path).isEmpty() || size < 1 || size > kLargestDownload || !matches(digest, sha256))
        return localRefusal(QStringLiteral("下载地址、容量或摘要无效。"));
    if (const QString refusal = downloadTargetRefusal(folder, targetPath); !refusal.isEmpty())
        return localRefusal(refusal);
    // Besides confirming the account, this request may rotate an expired access token. The
    // download itself cannot do that, so this comes first, and the snapshot is taken afterwards to
    // pick up the new token.
    const CloudResponse check = accountBoundRequest(QByteArrayLiteral("GET"), QStringLiteral("/api/v1/auth/me/"), {},
                                                    accountId, sessionSerial, 10000, true, false);
    if (!check.ok())
        return check;
    const auto session = snapshot();
    // The id is tested by itself because accountBoundRequest() takes an id below 1 as "bound to no
    // account" and would let it pass.
    if (accountId < 1 || !session || session->account.id != accountId || session->sessionSerial != sessionSerial)
        return sessionChangedFailure();
    // A 401 on the private client drops only its own session.
    const auto privateClient = makePrivateClient(session->accessToken);
    const CloudResponse result =
        privateClient->downloadToFile(path, targetPath, size, sha256, false, QDeadlineTimer(kDownloadDeadlineMs),
                                      progress, kLargestDownload, {}, folder);
    // The transfer can last many minutes without the lock, so the live session is compared once
    // more before the result is handed over as this account's.
    if (m_currentAccountId.load() != accountId || m_sessionSerial.load() != sessionSerial)
        return sessionChangedFailure();
    // This download never rotates the tokens; the service's own refusal ("token_not_valid ...") says
    // nothing a user can act on.
    if (result.status == 401)
        return cloudFailure(401,
                            QStringLiteral("下载未获授权，登录可能已过期，文件未保存。请刷新后重试，或重新登录。"));
    return result;
}

CloudResponse CloudClient::fetchThumbnail(const QString& url, const QString& targetPath, const CancelFlag& cancel,
                                          int timeoutMs, const QString& folder)
{
    // A client from clone() belongs to no thread; the first thread to fetch with it takes it over.
    // Qt allows this pull only while the object has no thread.
    if (!thread())
        moveToThread(QThread::currentThread());
    const QUrl parsed(url);
    const QStringList parts = parsed.path().split(QLatin1Char('/'));
    const QUrlQuery query(parsed);
    // The path "/api/v1/assets/<id>/files/thumbnail/" splits into 8 parts, the first and last of
    // them empty because of the outer slashes. The query must hold the version and nothing else.
    const bool valid = !resolveUrl(url).isEmpty() && parts.size() == 8 && parts.at(1) == QLatin1String("api") &&
                       parts.at(2) == QLatin1String("v1") && parts.at(3) == QLatin1String("assets") &&
                       isUuidString(parts.at(4)) && parts.at(5) == QLatin1String("files") &&
                       parts.at(6) == QLatin1String("thumbnail") && parts.at(7).isEmpty() &&
                       isUuidString(query.queryItemValue(QStringLiteral("version"))) && query.queryItems().size() == 1;
    if (!valid)
        return cloudFailure(0, QStringLiteral("封面地址或版本无效。"));
    std::unique_lock<QMutex> locker(m_sessionMutex, std::defer_lock);
    if (const QString stop = lockUnlessInterrupted(locker, cancel); !stop.isEmpty())
        return cloudFailure(0, stop);
    // The time is held between 100 ms and 30 s: 0 becomes 100 and 60000 becomes 30000. No rotation
    // is allowed, so a 401 ends at once.
    return downloadToFile(url, targetPath, -1, QString(), false, QDeadlineTimer(std::clamp(timeoutMs, 100, 30000)), {},
                          kThumbnailCap, cancel, folder);
}

// The copy starts from the published snapshot, not the live fields, so no lock is needed. It
// carries the access token but no refresh token, and later rotations in this client do not reach
// it.
std::shared_ptr<CloudClient> CloudClient::clone() const
{
    const auto session = snapshot();
    auto client = makePrivateClient(QString());
    if (session) {
        client->m_accessToken = session->accessToken;
        client->m_account = session->account;
        client->m_currentAccountId.store(session->account.id);
        client->m_sessionSerial.store(session->sessionSerial);
        client->publishSnapshot();
    }
    // Last step: leaves the copy without a thread so that fetchThumbnail() can move it to the one
    // that uses it.
    client->moveToThread(nullptr);
    return client;
}

} // namespace orvane
