// Reduces presence data to what the signed-in account may see; pure, callable from any thread.
#pragma once

#include <QJsonObject>

namespace orvane {

// The permissions object in its fixed shape ("scope" plus six flags), or {} for an unknown scope.
QJsonObject normalizePresencePermissions(const QJsonObject& permissions);

// One presence object cut down to what both its own and the account's permissions allow;
// {} when nothing may be shown.
QJsonObject normalizePresence(const QJsonObject& presence, const QJsonObject& accountPermissions);

// A whole reply body: a presence object itself (a body with a valid "permissions" object), or else
// as normalizePresenceMembers.
QJsonObject normalizePresenceReply(const QJsonObject& body, const QJsonObject& accountPermissions);

// A body that carries presence without being one, such as the profile card, whatever its own
// "permissions" say: its "presence", "results" and "registration" members are filtered and every
// other member stays in place.
QJsonObject normalizePresenceMembers(const QJsonObject& body, const QJsonObject& accountPermissions);

// Copies `key` with its value when `from` has it.
void copyJsonKey(const QJsonObject& from, QJsonObject& to, const char* key);

} // namespace orvane
