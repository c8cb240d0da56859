// Cover images of asset cards: the background load of one cover and the kind placeholder.
#pragma once

#include "cloud/client/CloudClient.h"

#include <QImage>
#include <QJsonObject>
#include <QSize>
#include <QString>

#include <memory>

namespace orvane {

// A CloudResponse followed by the decoded cover.
struct CloudThumbnailResult {
    int status = 0;
    QJsonObject body;
    QString error;
    bool storeFailed = false;
    QImage image; // null unless the load succeeded

    bool ok() const { return error.isEmpty() && status >= 200 && status <= 299 && !image.isNull(); }
};

// The cache key of a record's cover: asset id "/" current version id.
QString assetCoverKey(const QJsonObject& record);

// The cover address of a record whose current version is "ready", announces a thumbnail and
// has UUID ids together with its asset; empty for any other record.
QString assetCoverPath(const QJsonObject& record);

// Runs on a pool thread with a client of its own: downloads the cover into a private temporary
// folder, refuses images above 8192 pixels a side or 16,000,000 pixels (or of no known format)
// before decoding, and decodes at the largest size that fits 640 × 360. Stops when `cancel` is set.
CloudThumbnailResult loadCloudThumbnail(const std::shared_ptr<CloudClient>& client, const QString& path,
                                        const CloudClient::CancelFlag& cancel);

// A transparent image of `size` with the placeholder picture of `kind` painted over all of it.
QImage coverPlaceholderImage(const QString& kind, const QSize& size);

} // namespace orvane
