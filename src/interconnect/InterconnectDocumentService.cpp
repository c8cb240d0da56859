// Reference upload and download: the account guard around each transfer, the pinned reference and
// the checks of a received reference.
#include "interconnect/InterconnectDocumentService.h"

#include "cloud/client/CloudClient.h"
#include "cloud/client/CanonicalUuid.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace orvane {

namespace {

// Files are hashed 1,048,576 bytes at a time, so memory use does not grow with their size.
constexpr qint64 kDigestChunk = 1 << 20;

// An id of 0 or below never matches, even if the client reports the same value. The same account
// under another session serial counts as changed too.
bool sameSession(const CloudClient& cloud, long long accountId, unsigned long long sessionGeneration)
{
    return accountId > 0 && cloud.currentAccountId() == accountId && cloud.sessionSerial() == sessionGeneration;
}

// Status 0 is a refusal of this program's own, final whatever the status says.
CloudResponse refusal(int status, const QString& text)
{
    if (status == 0)
        return localRefusal(text);
    CloudResponse response;
    response.status = status;
    response.error = text;
    return response;
}

// Qt reports Windows shortcuts (.lnk) as links as well, so such a target is refused too.
bool isSymbolicLink(const QString& path)
{
    return QFileInfo(path).isSymLink();
}

} // namespace

// Checks the session before and after the blocking upload, then reduces the service's answer to
// the few fields of a pinned reference. A caller may add to or replace those fields, as
// prepareDocument does with "component".
CloudResponse InterconnectDocumentService::uploadReference(CloudClient& cloud, const QString& path, long long accountId,
                                                           unsigned long long sessionGeneration,
                                                           const QJsonObject& fields, const Progress& progress,
                                                           const QString& spaceConnectionId)
{
    const QString changed = tr("账号已改变，传送已取消。");
    if (!sameSession(cloud, accountId, sessionGeneration))
        return refusal(409, changed);
    const QString fileName = QFileInfo(path).fileName();
    // Captures locals by reference, so the client must not call it after this function has
    // returned.
    const CloudClient::UploadProgress stages = [&](CloudUploadStage stage, qint64 done, qint64 total) {
        if (!progress)
            return;
        QString text;
        switch (stage) {
        case CloudUploadStage::CheckingAccount:
            text = tr("检查上传权限");
            break;
        case CloudUploadStage::CheckingFile:
            text = tr("计算文件摘要");
            break;
        case CloudUploadStage::Uploading:
            text = tr("上传中");
            break;
        case CloudUploadStage::AwaitingConfirmation:
            text = tr("等待服务器确认");
            break;
        }
        progress(fileName, text, done, total);
    };
    const CloudResponse upload =
        cloud.backgroundUploadFile(path, fields, accountId, sessionGeneration, stages, spaceConnectionId);
    // The service may have taken the file, but for an account that is no longer signed in here.
    if (!sameSession(cloud, accountId, sessionGeneration))
        return refusal(409, changed);
    // Comes after the session check on purpose: when the account changed, the caller gets 409 even
    // if the upload failed for another reason.
    if (!upload.ok())
        return upload;
    const QString assetId = upload.body.value(QStringLiteral("id")).toString();
    const QString versionId =
        upload.body.value(QStringLiteral("current_version")).toObject().value(QStringLiteral("id")).toString();
    // Absent fields read as empty strings and fail here, so a reply without a version id is never
    // passed on as a pinned reference.
    if (!isCanonicalUuid(assetId) || !isCanonicalUuid(versionId))
        return refusal(0, tr("上传成功但缺少固定版本编号，文件尚未发送。"));
    // Any kind other than "project", or none at all, counts as material.
    const bool project = upload.body.value(QStringLiteral("kind")).toString() == QLatin1String("project");
    CloudResponse response;
    response.status = 200;
    response.body = {{QStringLiteral("asset_id"), assetId},
                     {QStringLiteral("version_id"), versionId},
                     {QStringLiteral("component"), project ? QStringLiteral("design") : QStringLiteral("material")},
                     {QStringLiteral("purpose"), QStringLiteral("open")}};
    return response;
}

// Builds the one download path the ids allow and demands that the given one equals it, so a
// reference cannot name one version and point at another.
QString InterconnectDocumentService::referenceProblem(CloudClient& cloud, const QJsonObject& reference)
{
    const QString assetId = reference.value(QStringLiteral("asset_id")).toString();
    const QString versionId = reference.value(QStringLiteral("version_id")).toString();
    const QString originalUrl = reference.value(QStringLiteral("original_url")).toString();
    const QString sha256 = reference.value(QStringLiteral("sha256")).toString();
    const QJsonValue sizeValue = reference.value(QStringLiteral("byte_size"));
    // Text such as "12" and fractions such as 12.5 become -1, which the validity test below
    // rejects.
    const qint64 byteSize = sizeValue.isDouble() ? sizeValue.toInteger(-1) : -1;
    const QString connectionId = reference.value(QStringLiteral("connection_id")).toString();

    // Asset A in version V must give "/api/v1/assets/A/files/original/?version=V"; with a
    // connection id, all three ids are part of the path instead.
    const QString expected =
        connectionId.isEmpty() ? QStringLiteral("/api/v1/assets/%1/files/original/?version=%2").arg(assetId, versionId)
                               : QStringLiteral("/api/v1/interop/connections/%1/references/%2/%3/original/")
                                     .arg(connectionId, assetId, versionId);
    // Upper-case digits are refused because fileMatchesDigest compares with lower-case hex and
    // would never find them equal.
    static const QRegularExpression digestPattern(QStringLiteral("^[a-f0-9]{64}$"));
    // A connection id may be absent but not malformed. Size 0 passes here so that it gets the more
    // exact message about empty files below.
    const bool valid = (connectionId.isEmpty() || isCanonicalUuid(connectionId)) && originalUrl == expected &&
                       isCanonicalUuid(assetId) && isCanonicalUuid(versionId) &&
                       !cloud.resolveUrl(originalUrl).isEmpty() && digestPattern.match(sha256).hasMatch() &&
                       byteSize >= 0;
    if (!valid)
        return tr("文件版本或下载权限无效，未接收文件。");
    // A download takes no empty file and none above its limit: said here, once, with the reason.
    if (byteSize < 1 || byteSize > CloudClient::LargestDownloadBytes)
        return tr("文件为空或超过 2 GiB，未接收文件。");
    return {};
}

// Settles the session, the reference and the target before any transfer, then looks for a file
// already in place, and only then downloads. Both ways to success record the target in `verified`.
CloudResponse InterconnectDocumentService::downloadReference(CloudClient& cloud, const QJsonObject& reference,
                                                             long long accountId, unsigned long long sessionGeneration,
                                                             const QString& targetPath, const Progress& progress,
                                                             VerifiedFiles* verified)
{
    const QString changed = tr("账号已改变，接收已取消。");
    if (!sameSession(cloud, accountId, sessionGeneration))
        return refusal(409, changed);
    // Has to precede the reads below, which take the address, digest and size without checking
    // them again.
    if (const QString problem = referenceProblem(cloud, reference); !problem.isEmpty())
        return refusal(0, problem);
    const QString originalUrl = reference.value(QStringLiteral("original_url")).toString();
    const QString sha256 = reference.value(QStringLiteral("sha256")).toString();
    const qint64 byteSize = reference.value(QStringLiteral("byte_size")).toInteger(-1);
    // A save file commits through a link to wherever the link points, even outside the folder.
    if (isSymbolicLink(targetPath))
        return refusal(0, tr("接收目标是符号链接，未接收文件。"));

    const QString fileName = QFileInfo(targetPath).fileName();
    // Without a map the iterator is a mere placeholder; the leading test of `verified` below keeps
    // it from being compared or dereferenced.
    const auto known = verified ? verified->constFind(targetPath) : VerifiedFiles::const_iterator();
    // The recorded size, the reference and the file on disk must all agree. A target deleted since
    // then reports size 0, which no accepted reference has, so it is fetched again.
    const bool verifiedBefore =
        verified && known != verified->cend() && known.value() == byteSize && QFileInfo(targetPath).size() == byteSize;
    // The remembered result is tested first, which spares reading and hashing a large file again.
    if (verifiedBefore || fileMatchesDigest(targetPath, byteSize, sha256)) {
        if (verified)
            verified->insert(targetPath, byteSize);
        if (progress)
            progress(fileName, tr("文件校验完成"), byteSize, byteSize);
        // The body stays empty, so callers learn of success from the status alone.
        CloudResponse present;
        present.status = 200;
        return present;
    }
    const CloudClient::DownloadProgress stages = [&](CloudDownloadStage stage, qint64 done, qint64 total) {
        if (progress)
            progress(fileName, stage == CloudDownloadStage::Receiving ? tr("接收中") : tr("校验并保存"), done, total);
    };
    const CloudResponse download =
        cloud.backgroundDownloadFile(originalUrl, targetPath, byteSize, sha256, accountId, sessionGeneration, stages);
    // A finished transfer is still reported as 409 when the account changed meanwhile, and its
    // target is not recorded as verified.
    if (!sameSession(cloud, accountId, sessionGeneration))
        return refusal(409, changed);
    if (verified && download.ok())
        verified->insert(targetPath, byteSize);
    return download;
}

bool InterconnectDocumentService::fileMatchesDigest(const QString& path, long long size, const QString& digest)
{
    const QFileInfo info(path);
    // Rules out most mismatches without reading the file. The link test is separate because
    // isFile() is also true for a link that leads to a file.
    if (info.isSymLink() || !info.isFile() || info.size() != size)
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // The buffer may start uninitialised because only the bytes just read are hashed.
    QByteArray buffer(kDigestChunk, Qt::Uninitialized);
    qint64 total = 0;
    while (true) {
        const qint64 read = file.read(buffer.data(), buffer.size());
        // A negative count is a read error and must not pass for the end of the file, which is 0.
        if (read < 0)
            return false;
        if (read == 0)
            break;
        hash.addData(QByteArrayView(buffer.constData(), read));
        total += read;
    }
    // The bytes are counted again because the file may have grown or shrunk since its size was
    // looked up.
    return total == size && QString::fromLatin1(hash.result().toHex()) == digest;
}

} // namespace orvane
