// Cover images of asset cards.
#include "cloud/workspace/CloudThumbnailLoader.h"

#include "cloud/content/WorkspaceJson.h"
#include "cloud/workspace/WorkspacePainting.h"

#include <QImageReader>
#include <QPainter>
#include <QTemporaryDir>

#include <exception>

namespace orvane {

namespace {

// Turns an asset record into a cache key and a request path, and a path into a decoded cover
// image. The load runs as one sequence: download to a temporary file, check the size in the
// header, decode at reduced size. A failed step ends it with a result that has no image, and
// standard exceptions become such results too. The placeholder painter works independently of the
// load.
constexpr int kTimeoutMs = 12000;
constexpr int kMaxSide = 8192;
constexpr qint64 kMaxPixels = 16000000;
const QSize kDecodedBounds(640, 360);

// The image stays null, so ok() is false even when `status` is the 200 of a download that
// succeeded.
CloudThumbnailResult failure(int status, const QString& error)
{
    CloudThumbnailResult result;
    result.status = status;
    result.error = error;
    return result;
}

} // namespace

// A new current version changes the key, so a cover stored for the previous version no longer
// matches.
QString assetCoverKey(const QJsonObject& record)
{
    return jsonText(record, QStringLiteral("id")) + QLatin1Char('/') +
           jsonText(jsonObject(record, QStringLiteral("current_version")), QStringLiteral("id"));
}

QString assetCoverPath(const QJsonObject& record)
{
    const QJsonObject version = jsonObject(record, QStringLiteral("current_version"));
    const QString assetId = jsonText(record, QStringLiteral("id"));
    const QString versionId = jsonText(version, QStringLiteral("id"));
    // Both ids go into the path as they are, so they must pass the UUID test before the address is
    // built.
    if (!jsonBool(version, QStringLiteral("has_thumbnail")) ||
        version.value(QLatin1String("status")).toString() != QLatin1String("ready") || !isUuidString(assetId) ||
        !isUuidString(versionId))
        return {};
    return QStringLiteral("/api/v1/assets/%1/files/thumbnail/?version=%2").arg(assetId, versionId);
}

CloudThumbnailResult loadCloudThumbnail(const std::shared_ptr<CloudClient>& client, const QString& path,
                                        const CloudClient::CancelFlag& cancel)
{
    try {
        // Removes the folder and the downloaded file on every way out, exceptions included; the
        // returned QImage holds its own pixels and doesn't need the file.
        const QTemporaryDir folder;
        if (!folder.isValid())
            return failure(0, QStringLiteral("无法创建封面缓存。"));
        const QString target = folder.filePath(QStringLiteral("thumbnail"));
        const CloudResponse download = client->fetchThumbnail(path, target, cancel, kTimeoutMs, folder.path());
        if (!download.ok()) {
            // Copied field by field because failure() would drop the body and the storeFailed
            // flag.
            CloudThumbnailResult result;
            result.status = download.status;
            result.body = download.body;
            result.error = download.error;
            result.storeFailed = download.storeFailed;
            return result;
        }

        QImageReader reader(target);
        reader.setAutoTransform(true);
        // The size comes from the header alone, so an oversized cover is never decoded.
        const QSize size = reader.size();
        // An unreadable header gives an invalid size of -1 × -1, which the first tests catch. Both
        // limits matter: 5000 × 4000 passes the side limit but has 20,000,000 pixels and is
        // refused.
        if (size.width() <= 0 || size.height() <= 0 || size.width() > kMaxSide || size.height() > kMaxSide ||
            qint64(size.width()) * size.height() > kMaxPixels)
            return failure(download.status, QStringLiteral("封面图片尺寸无效。"));
        // The last look at the flag, which may be null; once decoding starts it runs to its end.
        if (cancel && cancel->load())
            return failure(0, QStringLiteral("封面加载已取消。"));
        // Keeps the proportions: 1920 × 1200 decodes to 576 × 360, and a cover smaller than the
        // bounds is enlarged to meet them.
        reader.setScaledSize(size.scaled(kDecodedBounds, Qt::KeepAspectRatio));
        const QImage image = reader.read();
        if (image.isNull())
            return failure(download.status, QStringLiteral("封面图片解码失败。"));

        CloudThumbnailResult result;
        result.status = download.status;
        result.body = download.body;
        result.error = download.error;
        result.storeFailed = download.storeFailed;
        result.image = image;
        return result;
    } catch (const std::exception& error) {
        return failure(0, QString::fromUtf8(error.what()));
    }
}

QImage coverPlaceholderImage(const QString& kind, const QSize& size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // An empty size or a failed allocation gives a null image, which a QPainter can't paint on.
    if (image.isNull())
        return image;
    // A new QImage has uninitialised pixels, so whatever the placeholder leaves unpainted would
    // otherwise show garbage.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    paintAssetPlaceholder(&painter, image.rect(), kind);
    return image;
}

} // namespace orvane
