// Avatar upload: local checks of the image and the crop, then a multipart form.
#include "cloud/client/CloudClient.h"

#include "cloud/client/CloudExchange.h"
#include "cloud/client/FormDataBody.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QNetworkReply>
#include <cmath>

namespace orvane {

namespace {

constexpr qint64 kLargestAvatarFile = 8 * 1024 * 1024;
constexpr qint64 kLargestAvatarPixels = 16000000;

// The crop must be a square lying wholly inside the image. In a 400x300 image a 300 crop at x=100,
// y=0 fits, since 100 + 300 is 400; at x=100.5 it does not. NaN and infinity are refused.
bool cropFits(const QRectF& crop, const QSize& image)
{
    const double x = crop.x();
    const double y = crop.y();
    const double side = crop.width();
    return std::isfinite(x) && std::isfinite(y) && std::isfinite(side) && side >= 1 && crop.height() == side &&
           x >= 0 && y >= 0 && x + side <= image.width() && y + crop.height() <= image.height();
}

} // namespace

// A preset skips the file and crop checks. Otherwise they run before the session lock is taken, so
// decoding a large image holds up no other request.
CloudResponse CloudClient::uploadAvatar(const QString& filePath, const QRectF& crop, const QString& preset)
{
    QByteArray bytes;
    if (preset.isEmpty()) {
        QFile file(filePath);
        if (!file.open(QIODevice::ReadOnly) || file.size() < 1 || file.size() > kLargestAvatarFile)
            return cloudFailure(0, QStringLiteral("头像须为不超过 8 MiB 的 JPG、PNG 或 WebP。"));
        QImageReader reader(filePath);
        // With the transform on, read() applies the orientation stored in the file, so the crop is
        // checked against the upright picture.
        reader.setAutoTransform(true);
        const QByteArray format = reader.format();
        // Asked for before decoding, so a picture over the pixel limit is refused before memory is
        // spent on it. An unknown size comes back as -1 x -1 and is refused too.
        const QSize size = reader.size();
        const bool knownFormat = format == "jpeg" || format == "png" || format == "webp";
        if (!knownFormat || size.width() < 0 || size.height() < 0 ||
            qint64(size.width()) * qint64(size.height()) > kLargestAvatarPixels)
            return cloudFailure(0, QStringLiteral("头像格式无效或超过 1600 万像素。"));
        const QImage image = reader.read();
        if (image.isNull() || !cropFits(crop, image.size()))
            return cloudFailure(0, QStringLiteral("头像裁剪范围超出原图。"));
        // The reader opened the path by itself, so this handle still stands at the start, and the
        // file's original bytes are sent, not a re-encoded picture.
        bytes = file.readAll();
    }
    std::unique_lock<QMutex> locker(m_sessionMutex, std::defer_lock);
    if (const QString stop = lockUnlessInterrupted(locker); !stop.isEmpty())
        return cloudFailure(0, stop);
    if (m_refreshToken.isEmpty())
        return cloudFailure(0, QStringLiteral("请先登录。"));
    return postAvatar(bytes, QFileInfo(filePath).fileName(), crop, preset, true);
}

// The caller holds the session mutex, as tokens and account are read and changed here. After a 401
// the tokens are rotated once and the call repeats itself with refreshAllowed false, building a
// new form and a request with the new access token.
CloudResponse CloudClient::postAvatar(const QByteArray& bytes, const QString& fileName, const QRectF& crop,
                                      const QString& preset, bool refreshAllowed)
{
    FormDataBody form;
    if (!preset.isEmpty()) {
        form.addField("preset", preset.toUtf8());
    } else {
        form.addField("x", QByteArray::number(crop.x(), 'f', 6));
        form.addField("y", QByteArray::number(crop.y(), 'f', 6));
        // One side is enough, as cropFits() has made sure that width and height are equal.
        form.addField("size", QByteArray::number(crop.width(), 'f', 6));
        form.addFile("avatar", fileName, bytes);
    }
    QNetworkRequest request =
        makeCloudRequest(apiUrl(QStringLiteral("/api/v1/me/avatar/")), m_accessToken, "application/json");
    request.setHeader(QNetworkRequest::ContentTypeHeader, form.contentType());
    QNetworkReply* reply = sendOnce(request, QByteArrayLiteral("POST"), form.finish());
    const CloudReplyData data = readCloudReply(reply, 30000);
    if (data.status == 401) {
        if (refreshAllowed && !m_refreshToken.isEmpty()) {
            const CloudResponse rotation = rotateTokens(30000);
            if (!rotation.ok())
                return rotation;
            return postAvatar(bytes, fileName, crop, preset, false);
        }
        endSignIn(true);
    }
    CloudResponse response = makeCloudResponse(data);
    if (response.ok()) {
        m_account.avatarUrl = response.body.value(QLatin1String("avatar_url")).toString();
        publishSnapshot();
    }
    return response;
}

} // namespace orvane
