// Presence of the members list: which ids to ask for, how a reply is filed, the location tip.
#pragma once

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace orvane {

// "/api/v1/team/presence/?ids=" followed by `ids`.
QString teamPresencePath(const QString& ids);

// The ids of the shown members in order, without ids of 0 or less and without `ownId`, at most 100.
QStringList presenceMemberIds(const QJsonArray& items, qint64 ownId);

// The entries of a members presence reply by member id, each normalised under the account's
// permissions; with the scope "self" only the viewer's own entry. A later entry for one id wins.
QHash<qint64, QJsonObject> presenceByMember(const QJsonObject& reply, const QJsonObject& permissions, qint64 ownId);

// Whether the members table shows its presence column under these permissions.
bool presenceColumnAllowed(const QJsonObject& permissions);

// "ip · country / region / city" from the presence's "geo"; empty without a non-empty "geo".
QString presenceGeoToolTip(const QJsonObject& presence);

// A record's member id read as a whole number (0 when missing or not a number).
qint64 memberRecordId(const QJsonObject& record, const QString& key = QStringLiteral("id"));

} // namespace orvane
