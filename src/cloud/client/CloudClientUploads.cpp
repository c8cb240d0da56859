// Asset uploads: account check, size limit, hashing, one Idempotency-Key per logical upload, and a
// streamed multipart POST with one rotation and resend after a 401.
#include "cloud/client/CloudClient.h"

#include "cloud/client/CloudExchange.h"
#include "cloud/client/FormDataBody.h"
#include "cloud/client/OneShotBody.h"
#include "cloud/client/UploadProgressTracker.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUuid>
#include <cmath>

namespace orvane {

namespace {

// 128 MiB, used when the account reply does not contain max_upload_bytes.
constexpr qint64 kDefaultUploadLimit = 134217728;
// 2 GiB, the highest limit accepted from the service. The value is one above the largest 32-bit
// signed integer, so sizes and limits must stay qint64.
constexpr qint64 kLargestUploadLimit = 2147483648LL;
constexpr qint64 kHashChunk = 1024 * 1024;
// Thirty minutes for the whole post: uploadAsset starts one deadline, and the first send, a token
// rotation and the resend all draw on it.
constexpr int kPostDeadlineMs = 1800000;
constexpr int kRetryRecords = 256;

QString newKey()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Decides whether the service has settled an upload, so that its key is no longer needed. A 422 is
// final and releases the record. A 503, a 429 or a status of 0 leaves the outcome open, so the
// record stays and a retry sends the same key.
bool releasesRetryRecord(const CloudResponse& response)
{
    const int status = response.status;
    return response.ok() || (status >= 400 && status <= 499 && status != 408 && status != 425 && status != 429);
}

} // namespace

// Holds the session mutex for the whole transfer, which also guards the last fingerprint and key
// that uploadAsset keeps in members. The empty key provider selects that pair.
CloudResponse CloudClient::uploadFile(const QString& filePath, const QJsonObject& metadata, const QString& assetId,
                                      const QString& title, const UploadProgress& progress, const QString& categoryId)
{
    std::unique_lock<QMutex> locker(m_sessionMutex, std::defer_lock);
    if (const QString stop = lockUnlessInterrupted(locker); !stop.isEmpty())
        return cloudFailure(0, stop);
    return uploadAsset(filePath, metadata, assetId, title, categoryId, QString(), progress, {}, true);
}

// Uploads without holding the session mutex, so the user can go on working or sign out meanwhile.
// In exchange the account id and session serial are compared again at each stage: before the
// check, after it, when the key is handed out and after the transfer.
CloudResponse CloudClient::backgroundUploadFile(const QString& filePath, const QJsonObject& metadata, qint64 accountId,
                                                quint64 sessionSerial, const UploadProgress& progress,
                                                const QString& connectionId)
{
    // The account id alone would not tell two sessions of the same account apart, so the serial
    // must match too.
    const auto matches = [&](const std::shared_ptr<const SessionSnapshot>& session) {
        return accountId > 0 && session && session->account.id == accountId && session->sessionSerial == sessionSerial;
    };
    if (!matches(snapshot()))
        return sessionChangedFailure();
    const CloudResponse check = accountBoundRequest(QByteArrayLiteral("GET"), QStringLiteral("/api/v1/auth/me/"), {},
                                                    accountId, sessionSerial, 10000, true, false);
    if (!check.ok())
        return check;
    // The session may have changed during the account check, so a new snapshot is matched and the
    // token is copied from that one.
    const auto session = snapshot();
    if (!matches(session))
        return sessionChangedFailure();

    // Only a copy of the access token, and a pool of its own: the transfer can never rotate or
    // drop the shared session.
    auto working = std::make_shared<CloudClient>(m_baseUrl.toString(), nullptr);
    working->m_accessToken = session->accessToken;
    // Only the last suffix is removed, so "a.b.png" gives "a.b"; the title is cut to 160
    // characters.
    const QString title = QFileInfo(filePath).completeBaseName().left(160);

    // Both are filled by the provider, which uploadAsset calls after hashing. They stay empty if
    // the upload fails earlier, and then there is no record to release.
    QString recordKey;
    QString usedKey;
    const KeyProvider provider = [&](const QString& fingerprint) -> QString {
        QMutexLocker locker(&m_uploadRetryMutex);
        // Hashing a large file takes time, so the session is checked again before a key is given
        // out. The empty key makes uploadAsset stop with a 409 before sending the file.
        if (m_currentAccountId.load() != accountId || m_sessionSerial.load() != sessionSerial)
            return {};
        // The record belongs to one account and one session, as in "7|3|" followed by the
        // fingerprint, so another session never picks up this key.
        recordKey = QStringLiteral("%1|%2|%3").arg(accountId).arg(sessionSerial).arg(fingerprint);
        // The lookup comes before the size check, so a retry of a known upload still gets its key
        // when the table is full.
        const auto it = m_uploadRetryKeys.constFind(recordKey);
        if (it != m_uploadRetryKeys.constEnd())
            return usedKey = it.value();
        // A full table refuses new uploads instead of evicting a record, because an evicted key
        // would make a later retry look like a new upload.
        if (m_uploadRetryKeys.size() >= kRetryRecords)
            return {};
        usedKey = newKey();
        m_uploadRetryKeys.insert(recordKey, usedKey);
        return usedKey;
    };
    const CloudResponse result =
        working->uploadAsset(filePath, metadata, QString(), title, QString(), connectionId, progress, provider, false);
    if (!recordKey.isEmpty() && releasesRetryRecord(result)) {
        QMutexLocker locker(&m_uploadRetryMutex);
        // Removes the record only while it still holds the key this call used. If the table was
        // full, both sides are empty and there is nothing to remove.
        if (m_uploadRetryKeys.value(recordKey) == usedKey)
            m_uploadRetryKeys.remove(recordKey);
    }
    // The service may have taken the file, but it belongs to an account that is no longer here.
    if (m_currentAccountId.load() != accountId || m_sessionSerial.load() != sessionSerial)
        return sessionChangedFailure();
    return result;
}

// Checks the account, then the file, then hashes it and picks the key before postAssetUpload sends
// it. It works on the tokens and account of the client it is called on, which is the temporary one
// for background uploads.
CloudResponse CloudClient::uploadAsset(const QString& filePath, const QJsonObject& metadata, const QString& assetId,
                                       const QString& title, const QString& categoryId, const QString& connectionId,
                                       const UploadProgress& progress, const KeyProvider& keyProvider,
                                       bool refreshAllowed)
{
    const auto report = [&](CloudUploadStage stage, qint64 done, qint64 total) {
        if (progress)
            progress(stage, done, total);
    };
    if (m_accessToken.isEmpty())
        return cloudFailure(0, QStringLiteral("请先登录。"));
    if (!connectionId.isEmpty() && !isUuidString(connectionId))
        return cloudFailure(0, QStringLiteral("互联会话编号无效，文件未上传。"));
    report(CloudUploadStage::CheckingAccount, 0, 0);
    // The profile is fetched afresh because both the upload permission and the size limit are
    // taken from this reply.
    const CloudResponse account =
        performRequest(QByteArrayLiteral("GET"), QStringLiteral("/api/v1/auth/me/"), {}, true, refreshAllowed, 30000);
    if (!account.ok())
        return account;
    applyAccount(account.body);
    if (!m_account.canUpload)
        return cloudFailure(0, QStringLiteral("请先验证邮箱并等待负责人审核。"));
    if (!assetId.isEmpty() && !isUuidString(assetId))
        return cloudFailure(0, QStringLiteral("内容编号无效。"));
    if (!categoryId.isEmpty() && !isUuidString(categoryId))
        return cloudFailure(0, QStringLiteral("板块编号无效。"));

    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return cloudFailure(0, QStringLiteral("无法读取上传文件：%1").arg(file.errorString()));
    qint64 limit = kDefaultUploadLimit;
    // Only a missing member falls back to the default. A member that is null or a string is an
    // error, so a malformed limit is never quietly replaced by 128 MiB.
    if (account.body.contains(QLatin1String("max_upload_bytes"))) {
        const QJsonValue value = account.body.value(QLatin1String("max_upload_bytes"));
        const double number = value.isDouble() ? value.toDouble() : 0;
        // JSON numbers arrive as doubles, so 1.5 is caught by the floor comparison and 0 by the
        // lower bound. What passes is a whole number within range, which makes the cast to qint64
        // exact.
        if (!value.isDouble() || !std::isfinite(number) || number < 1 ||
            number > static_cast<double>(kLargestUploadLimit) || std::floor(number) != number)
            return cloudFailure(0,
                                QStringLiteral("云端单文件上传上限无效：max_upload_bytes 必须是 1 至 %1 字节的整数。")
                                    .arg(kLargestUploadLimit));
        limit = static_cast<qint64>(number);
    }
    const qint64 size = file.size();
    // Empty files are refused as well. For the default limit the message shows 128 MiB, since the
    // 'g' format leaves out trailing zeros.
    if (size < 1 || size > limit)
        return cloudFailure(0, QStringLiteral("单文件体积必须介于 1 字节和 %1 MiB（%2 字节），当前文件为 %3 字节。")
                                   .arg(QString::number(double(limit) / 1048576.0, 'g', 12))
                                   .arg(limit)
                                   .arg(size));

    report(CloudUploadStage::CheckingFile, 0, size);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QElapsedTimer timer;
    timer.start();
    // The buffer may start uninitialized because only the bytes actually read are passed to the
    // hash.
    QByteArray buffer(kHashChunk, Qt::Uninitialized);
    qint64 position = 0;
    while (position < size) {
        const qint64 read = file.read(buffer.data(), kHashChunk);
        // A read of 0 bytes before the expected size means the file became shorter, and it ends
        // the loop that would otherwise never finish.
        if (read <= 0)
            return cloudFailure(0, QStringLiteral("读取上传文件失败：%1").arg(file.errorString()));
        hash.addData(QByteArrayView(buffer.constData(), read));
        position += read;
        // Reports are at least 50 ms apart, except that the one reaching the full size is always
        // sent.
        if (progress && (timer.elapsed() > 49 || position >= size)) {
            progress(CloudUploadStage::CheckingFile, position, size);
            timer.restart();
        }
    }
    file.close();
    const QString sha256 = QString::fromLatin1(hash.result().toHex());
    const QString fileName = QFileInfo(filePath).fileName();
    // The fingerprint covers what makes two uploads the same: content, metadata, target and names.
    // A JSON array keeps the fields apart, so title "ab" with category "c" differs from "a" with
    // "bc".
    const QJsonArray identity{sha256, metadata, assetId, title, categoryId, fileName, connectionId};
    const QString fingerprint = QString::fromLatin1(
        QCryptographicHash::hash(QJsonDocument(identity).toJson(QJsonDocument::Compact), QCryptographicHash::Sha256)
            .toHex());

    QString key;
    // A provider keeps its own records, so background uploads leave the member pair alone.
    // Otherwise an unchanged fingerprint reuses the last key, and a different one replaces both
    // members together.
    if (keyProvider) {
        key = keyProvider(fingerprint);
    } else if (fingerprint == m_lastUploadFingerprint) {
        key = m_lastUploadKey;
    } else {
        m_lastUploadFingerprint = fingerprint;
        m_lastUploadKey = newKey();
        key = m_lastUploadKey;
    }
    // Only a provider can return an empty key; the other two branches always have one.
    if (key.isEmpty())
        return cloudFailure(409, QStringLiteral("上传重试记录已满或账号已改变，文件未上传。"));
    const CloudResponse response = postAssetUpload(filePath, title, assetId, categoryId, connectionId, metadata, sha256,
                                                   key, QDeadlineTimer(kPostDeadlineMs), progress, refreshAllowed);
    // After a success the pair is cleared, so sending the same file again on purpose counts as a
    // new upload. After a failure it stays, and the next identical attempt repeats the key.
    if (!keyProvider && response.ok()) {
        m_lastUploadFingerprint.clear();
        m_lastUploadKey.clear();
    }
    return response;
}

// Makes one attempt and calls itself at most once more after a 401. The file is reopened and the
// form rebuilt for the resend, because a sent body cannot be rewound.
CloudResponse CloudClient::postAssetUpload(const QString& filePath, const QString& title, const QString& assetId,
                                           const QString& categoryId, const QString& connectionId,
                                           const QJsonObject& metadata, const QString& sha256, const QString& key,
                                           const QDeadlineTimer& deadline, const UploadProgress& progress,
                                           bool refreshAllowed)
{
    if (deadline.hasExpired())
        return cloudFailure(0, QStringLiteral("上传超时。"));
    auto* file = new QFile(filePath);
    if (!file->open(QIODevice::ReadOnly)) {
        const QString reason = file->errorString();
        // The file has not been handed to the form yet, so this path must delete it itself.
        delete file;
        return cloudFailure(0, QStringLiteral("无法读取上传文件：%1").arg(reason));
    }
    const QString fileName = QFileInfo(filePath).fileName();
    FormDataBody form;
    // An empty title falls back to the file name, while the optional ids below are left out of the
    // form when empty.
    form.addField("title", (title.isEmpty() ? fileName : title).toUtf8());
    if (!assetId.isEmpty())
        form.addField("asset_id", assetId.toUtf8());
    if (!categoryId.isEmpty())
        form.addField("category_id", categoryId.toUtf8());
    if (!connectionId.isEmpty())
        form.addField("interconnect_connection_id", connectionId.toUtf8());
    form.addField("metadata", QJsonDocument(metadata).toJson(QJsonDocument::Compact));
    form.addField("sha256", sha256.toUtf8());
    form.addFile("file", fileName, file, file->size());

    QNetworkRequest request = makeCloudRequest(apiUrl(QStringLiteral("/api/v1/assets/")), m_accessToken,
                                               QByteArrayLiteral("application/json"));
    // The resend carries the same key, so the service can recognise both requests as one upload.
    request.setRawHeader("Idempotency-Key", key.toUtf8());
    // The multipart boundary is part of this header, so it must come from the same form as the
    // body.
    request.setHeader(QNetworkRequest::ContentTypeHeader, form.contentType());
    // Every signal reaches the tracker, which thins them out by bytes, never by time.
    request.setAttribute(QNetworkRequest::EmitAllUploadProgressSignalsAttribute, true);
    if (progress)
        progress(CloudUploadStage::Uploading, 0, 0);
    OneShotBody* body = form.finish();
    // The size is read now because sendOnce makes the body a child of the reply, and
    // readCloudReply deletes the reply.
    const qint64 bodySize = body->size();
    QNetworkReply* reply = sendOnce(request, QByteArrayLiteral("POST"), body);
    // Connected before readCloudReply, whose event loop delivers these signals on this thread. The
    // tracker lives inside the lambda and goes with the reply; it measures against the body size,
    // not the total in the signal.
    if (progress) {
        QObject::connect(
            reply, &QNetworkReply::uploadProgress, reply,
            [tracker = UploadProgressTracker(bodySize, progress)](qint64 sent, qint64) mutable { tracker.sent(sent); });
    }
    // Time already used counts against the wait, and a deadline that has passed gives 0 rather
    // than a negative timeout. The reply is deleted inside, so it must not be used afterwards.
    const CloudResponse response =
        makeCloudResponse(readCloudReply(reply, static_cast<int>(std::max<qint64>(0, deadline.remainingTime()))));
    if (response.status != 401)
        return response;
    if (refreshAllowed && !m_refreshToken.isEmpty()) {
        if (deadline.hasExpired())
            return cloudFailure(0, QStringLiteral("上传超时。"));
        // The rotation gets at most 30 seconds, or less if the deadline is nearer: with 12 seconds
        // left it gets 12.
        const CloudResponse rotation =
            rotateTokens(static_cast<int>(std::min<qint64>(deadline.remainingTime(), 30000)));
        if (!rotation.ok())
            return rotation;
        // Passing false for refreshAllowed ends the recursion: a second 401 goes to endSignIn
        // below.
        return postAssetUpload(filePath, title, assetId, categoryId, connectionId, metadata, sha256, key, deadline,
                               progress, false);
    }
    // Reached on a 401 that no rotation may answer. For a background upload this ends only the
    // temporary client's sign-in, not the shared session.
    endSignIn(true);
    return response;
}

} // namespace orvane
