// Member names of the transport object that the LAN channel's cloud half and socket half both read.
#pragma once

#include <QString>

namespace orvane::lankeys {

inline const QString status = QStringLiteral("status");
inline const QString transportId = QStringLiteral("transport_id");
inline const QString epoch = QStringLiteral("epoch");
inline const QString workspaceId = QStringLiteral("workspace_id");
inline const QString baseRevision = QStringLiteral("base_revision");
inline const QString endpointId = QStringLiteral("endpoint_id");

} // namespace orvane::lankeys
