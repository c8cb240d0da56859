// Interface texts of an account's presence: one client program's state and a one-line summary.
#pragma once

#include <QJsonObject>
#include <QString>

namespace orvane {

// The client ids the service reports presence for, desktop program first.
inline constexpr char kDesktopClientId[] = "orvane-qt";
inline constexpr char kPhoneClientId[] = "tesmiro";

// The label of `clientId`'s state in an already normalised presence object: the first "software"
// entry of that client decides; a state outside the known ones reads "未知"; "—" (never
// translated) when the object has no entry for the client.
QString softwareStateLabel(const QJsonObject& normalizedPresence, const QString& clientId);

// The raw state key of `clientId` in a normalised presence object: the first matching entry's
// "state" text, "unknown" when it has none; empty when no entry matches.
QString softwareStateKey(const QJsonObject& normalizedPresence, const QString& clientId);

// A raw presence object cut down by its own "permissions" (which is all a viewer may see of it).
QJsonObject normalizedOwnPresence(const QJsonObject& presence);

// Activity, desktop and phone state of a raw presence object joined by " · "; empty when nothing
// may be shown.
QString presenceSummaryText(const QJsonObject& presence);

} // namespace orvane
