// Presence permissions: the intersection of what a reply offers and what the account may see.
#include "cloud/client/PresenceFilter.h"

#include <QJsonArray>
#include <array>

namespace orvane {

namespace {

// Cuts presence JSON down to the fields that both the account's permissions and the data's own
// permissions allow. Permission objects are first brought to one fixed shape; normalizePresence
// then combines the two sets flag by flag and builds a new object from listed keys, so a field
// that no list names is dropped. The reply functions decide whether the body is itself one
// presence object or a container whose presence parts are filtered in place. Nothing is kept
// between calls.
constexpr std::array<const char*, 6> kFlags = {"members", "guests", "pc", "mobile", "geo", "sessions"};

// Only a JSON true counts: the number 1, the string "true" and a missing key all give false.
bool isTrue(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isBool() && value.toBool();
}

void copyKeys(const QJsonObject& from, QJsonObject& to, std::initializer_list<const char*> keys)
{
    for (const char* key : keys)
        copyJsonKey(from, to, key);
}

// Without the sessions permission an entry keeps its name and state but loses its device, version
// and report details.
QJsonObject reducedSoftwareEntry(const QJsonObject& entry, bool sessions)
{
    QJsonObject reduced;
    copyKeys(entry, reduced, {"client", "name", "state", "state_label"});
    if (sessions)
        copyKeys(entry, reduced,
                 {"device_type", "device_label", "active_devices", "platform", "app_version", "last_report_at"});
    return reduced;
}

} // namespace

void copyJsonKey(const QJsonObject& from, QJsonObject& to, const char* key)
{
    const QLatin1String name(key);
    const auto it = from.constFind(name);
    // A missing key stays missing instead of turning into null, while an explicit null is copied.
    if (it != from.constEnd())
        to.insert(name, it.value());
}

QJsonObject normalizePresencePermissions(const QJsonObject& permissions)
{
    const QJsonValue scopeValue = permissions.value(QLatin1String("scope"));
    const QString scope = scopeValue.isString() ? scopeValue.toString() : QString();
    if (scope != QLatin1String("self") && scope != QLatin1String("team") && scope != QLatin1String("platform"))
        return {};
    QJsonObject result;
    result.insert(QLatin1String("scope"), scope);
    for (const char* flag : kFlags)
        result.insert(QLatin1String(flag), isTrue(permissions, flag));
    // Guests are visible in platform scope only: a team scope sent with guests true comes out with
    // guests false.
    if (scope != QLatin1String("platform"))
        result.insert(QLatin1String("guests"), false);
    // Sessions depend on a visible client kind: with pc and mobile both false, a sessions flag of
    // true is turned off.
    if (!isTrue(result, "pc") && !isTrue(result, "mobile"))
        result.insert(QLatin1String("sessions"), false);
    return result;
}

QJsonObject normalizePresence(const QJsonObject& presence, const QJsonObject& accountPermissions)
{
    const QJsonObject mine = normalizePresencePermissions(accountPermissions);
    const QJsonObject theirs = normalizePresencePermissions(presence.value(QLatin1String("permissions")).toObject());
    if (mine.isEmpty() || theirs.isEmpty())
        return {};
    // Scopes must be equal, as there is no ranking between them: a platform account gets {} for a
    // presence of team scope.
    if (mine.value(QLatin1String("scope")) != theirs.value(QLatin1String("scope")))
        return {};

    // Starting from the account's object carries the agreed scope over; the loop then overwrites
    // all six flags.
    QJsonObject effective = mine;
    bool anyFlag = false;
    for (const char* flag : kFlags) {
        const bool allowed = isTrue(mine, flag) && isTrue(theirs, flag);
        effective.insert(QLatin1String(flag), allowed);
        anyFlag = anyFlag || allowed;
    }
    if (!anyFlag)
        return {};

    // QJsonObject keeps its keys sorted, so only the choice of keys matters here, not their order.
    QJsonObject result;
    result.insert(QLatin1String("permissions"), effective);
    copyKeys(presence, result, {"scope", "scope_label", "updated_at", "offline_after_seconds"});
    if (isTrue(effective, "members"))
        copyKeys(presence, result, {"online", "online_label", "last_seen_at", "total", "offline", "member_online"});
    if (isTrue(effective, "guests"))
        copyKeys(presence, result, {"guest_online", "guests_included"});
    const bool pc = isTrue(effective, "pc");
    const bool mobile = isTrue(effective, "mobile");
    if (pc)
        copyKeys(presence, result, {"pc_open", "pc_online", "pc_closed", "qt_runtime_online"});
    if (mobile)
        copyKeys(presence, result, {"mobile_open", "mobile_online", "mobile_closed", "mobile_runtime_online"});
    if (isTrue(effective, "geo"))
        copyJsonKey(presence, result, "geo");

    const bool sessions = isTrue(effective, "sessions");
    QJsonArray software;
    for (const QJsonValue& element : presence.value(QLatin1String("software")).toArray()) {
        const QJsonObject entry = element.toObject();
        const QJsonValue clientValue = entry.value(QLatin1String("client"));
        const QString client = clientValue.isString() ? clientValue.toString() : QString();
        // Each entry follows the flag of its own client kind, and an entry with another or no
        // client name is dropped.
        if ((client == QLatin1String("orvane-qt") && pc) || (client == QLatin1String("tesmiro") && mobile))
            software.append(reducedSoftwareEntry(entry, sessions));
    }
    if (!software.isEmpty())
        result.insert(QLatin1String("software"), software);
    if (sessions)
        copyJsonKey(presence, result, "sessions");
    return result;
}

QJsonObject normalizePresenceReply(const QJsonObject& body, const QJsonObject& accountPermissions)
{
    // The normalized permissions are empty only when the scope is unknown, so a known scope alone
    // marks the body as a presence object, even with all flags false.
    if (!normalizePresencePermissions(body.value(QLatin1String("permissions")).toObject()).isEmpty())
        return normalizePresence(body, accountPermissions);
    return normalizePresenceMembers(body, accountPermissions);
}

QJsonObject normalizePresenceMembers(const QJsonObject& body, const QJsonObject& accountPermissions)
{
    QJsonObject copy = body;
    // Account permissions with an unknown scope normalize to {}, which makes geo false and removes
    // the registration data.
    const bool geo = isTrue(normalizePresencePermissions(accountPermissions), "geo");
    const QLatin1String registration("registration");
    const QLatin1String presenceKey("presence");
    if (!geo)
        copy.remove(registration);
    // The key stays even when nothing may be shown; its value is then {}.
    if (copy.contains(presenceKey))
        copy.insert(presenceKey, normalizePresence(copy.value(presenceKey).toObject(), accountPermissions));
    const QLatin1String resultsKey("results");
    if (copy.contains(resultsKey)) {
        QJsonArray filtered;
        for (const QJsonValue& value : copy.value(resultsKey).toArray()) {
            QJsonObject element = value.toObject();
            if (!geo)
                element.remove(registration);
            // These keys tell an element that is itself a presence object from one that merely
            // contains one, such as an entry with a username.
            const bool memberPresence = element.contains(QLatin1String("user_id")) &&
                                        element.contains(QLatin1String("permissions")) &&
                                        !element.contains(QLatin1String("username"));
            if (memberPresence) {
                QJsonObject reduced = normalizePresence(element, accountPermissions);
                // normalizePresence does not list user_id, so it is put back; otherwise the caller
                // could not tell whose presence this is.
                copyJsonKey(element, reduced, "user_id");
                element = reduced;
            } else if (element.contains(presenceKey)) {
                element.insert(presenceKey,
                               normalizePresence(element.value(presenceKey).toObject(), accountPermissions));
            }
            // An element that is not an object becomes {} here, so the array keeps its length and
            // order.
            filtered.append(element);
        }
        copy.insert(resultsKey, filtered);
    }
    return copy;
}

} // namespace orvane
