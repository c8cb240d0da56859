// The modal details dialog of one cloud asset: rating, preview and contribution request.
#pragma once

#include <QJsonObject>

class QWidget;

namespace orvane {

class CloudClient;

// Shows the dialog for `asset` and returns when it is closed; does nothing for a record whose
// `id` is not a UUID. Talks to the service through `client` on its own, one request at a time.
void showCloudAssetDetails(CloudClient& client, const QJsonObject& asset, QWidget* parent);

} // namespace orvane
