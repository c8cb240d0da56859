// The labels of the states, approvals and kinds that cloud asset and member records carry.
#pragma once

#include <QString>

namespace orvane {

// The display label of a status, approval or kind key; any other key, the empty one included,
// unchanged.
QString cloudAssetStateLabel(const QString& key);

} // namespace orvane
