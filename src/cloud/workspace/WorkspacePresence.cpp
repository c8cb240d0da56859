// Presence of the members list.
#include "cloud/workspace/WorkspacePresence.h"

#include "cloud/client/PresenceFilter.h"
#include "cloud/content/WorkspaceJson.h"

namespace orvane {

namespace {
// Prepares the presence request for the members list and files the reply under member ids.
// presenceMemberIds collects at most kMaxIds ids, teamPresencePath takes them as text already
// joined by the caller, and presenceByMember builds the lookup table. Both directions read ids
// through memberRecordId, where 0 means no usable id.
constexpr qsizetype kMaxIds = 100;
} // namespace

QString teamPresencePath(const QString& ids)
{
    return QStringLiteral("/api/v1/team/presence/?ids=") + ids;
}

// toInteger accepts whole JSON numbers only, so the string "12" and the number 1.5 both give 0,
// which the callers here skip.
qint64 memberRecordId(const QJsonObject& record, const QString& key)
{
    return record.value(key).toInteger(0);
}

QStringList presenceMemberIds(const QJsonArray& items, qint64 ownId)
{
    QStringList ids;
    for (const QJsonValue& item : items) {
        // The limit counts collected ids, not visited items, so skipped members use up no place.
        if (ids.size() >= kMaxIds)
            break;
        const qint64 id = memberRecordId(item.toObject());
        if (id > 0 && id != ownId)
            ids.append(QString::number(id));
    }
    return ids;
}

QHash<qint64, QJsonObject> presenceByMember(const QJsonObject& reply, const QJsonObject& permissions, qint64 ownId)
{
    const bool selfOnly = permissions.value(QLatin1String("scope")).toString() == QLatin1String("self");
    QHash<qint64, QJsonObject> table;
    for (const QJsonValue& value : reply.value(QLatin1String("results")).toArray()) {
        const QJsonObject entry = value.toObject();
        const qint64 id = memberRecordId(entry, QStringLiteral("user_id"));
        // Under the scope "self" an entry for anyone else is dropped here, even if the reply
        // contains it.
        if (id <= 0 || (selfOnly && id != ownId))
            continue;
        // The data may sit in a nested "presence" object or directly in the entry; without the
        // nested member the entry itself is taken.
        const QJsonObject presence =
            entry.contains(QLatin1String("presence")) ? jsonObject(entry, QStringLiteral("presence")) : entry;
        table.insert(id, normalizePresence(presence, permissions));
    }
    return table;
}

// One of the three permissions is enough to show the column.
bool presenceColumnAllowed(const QJsonObject& permissions)
{
    return jsonBool(permissions, QStringLiteral("members")) || jsonBool(permissions, QStringLiteral("pc")) ||
           jsonBool(permissions, QStringLiteral("mobile"));
}

QString presenceGeoToolTip(const QJsonObject& presence)
{
    const QJsonObject geo = jsonObject(presence, QStringLiteral("geo"));
    if (geo.isEmpty())
        return {};
    // A missing part becomes an empty text while its separators stay, so the positions in the tip
    // do not shift.
    const auto text = [&geo](const char* key) { return geo.value(QLatin1String(key)).toString(); };
    return text("ip_address") + QStringLiteral(" · ") + text("country") + QStringLiteral(" / ") + text("region") +
           QStringLiteral(" / ") + text("city");
}

} // namespace orvane
