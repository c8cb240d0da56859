// The outcome of a live-sync preparation and what it hands back to the next one.
#pragma once

#include "cloud/client/CloudResponse.h"
#include "model/EffectRecord.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QString>
#include <memory>
#include <vector>

namespace orvane {

struct InterconnectPreparedDocument {
    CloudResponse response;                 // on success the body is {"project", "references"}
    QHash<QString, QJsonObject> assetCache; // upload cache, handed back in every outcome
    QJsonObject compositeReference;         // the composite file made or reused in this run
    QByteArray compositeFingerprint;        // 32 bytes once computed in this run
    // The effects the fingerprint was taken over. The fingerprint names frame storage by address,
    // so the caller keeps these beside it (and drops them with it): storage that stays alive can
    // never be replaced by a new one at the same address.
    std::shared_ptr<const std::vector<EffectRecord>> compositeEffects;
};

} // namespace orvane
