// Presence labels in the current interface language.
#include "cloud/account/PresenceLabels.h"

#include "cloud/client/PresenceFilter.h"
#include "i18n/UiText.h"

#include <QJsonArray>
#include <QStringList>

#include <array>
#include <optional>

namespace orvane {

namespace {

// Reads the "software" array of a presence object and turns one client's entry into a label, a raw
// key or a part of the summary line. Both lookups share softwareEntry and expect an object that
// has been through normalizePresence, while presenceSummaryText takes the raw object and does that
// step itself. The dash doubles as the marker by which the summary leaves a client out.
const QString kNoEntry = QStringLiteral("—");

// The first "software" entry of `clientId`; non-object elements count as empty entries.
std::optional<QJsonObject> softwareEntry(const QJsonObject& presence, const QString& clientId)
{
    for (const QJsonValue& element : presence.value(QLatin1String("software")).toArray()) {
        const QJsonObject entry = element.toObject();
        const QJsonValue client = entry.value(QLatin1String("client"));
        if (client.isString() && client.toString() == clientId)
            return entry;
    }
    return std::nullopt;
}

} // namespace

QString softwareStateLabel(const QJsonObject& normalizedPresence, const QString& clientId)
{
    struct State {
        const char* key;
        const char* label;
    };
    static constexpr std::array<State, 4> states{
        {{"open", "开启"}, {"closed", "关闭"}, {"unknown", "未知"}, {"unreported", "未上报"}}};
    const std::optional<QJsonObject> entry = softwareEntry(normalizedPresence, clientId);
    if (!entry)
        return kNoEntry;
    // An entry without a text state and one with an unlisted state such as "idle" both reach the
    // last return, so the dash stands only for a missing entry.
    const QJsonValue state = entry->value(QLatin1String("state"));
    if (state.isString()) {
        for (const State& known : states) {
            if (state.toString() == QLatin1String(known.key))
                return uiText(known.label);
        }
    }
    return uiText("未知");
}

QString softwareStateKey(const QJsonObject& normalizedPresence, const QString& clientId)
{
    const std::optional<QJsonObject> entry = softwareEntry(normalizedPresence, clientId);
    if (!entry)
        return {};
    const QJsonValue state = entry->value(QLatin1String("state"));
    // Unlisted text passes through unchanged: "idle" stays "idle" here, though softwareStateLabel
    // shows it as "未知".
    return state.isString() ? state.toString() : QStringLiteral("unknown");
}

QJsonObject normalizedOwnPresence(const QJsonObject& presence)
{
    return normalizePresence(presence, presence.value(QLatin1String("permissions")).toObject());
}

QString presenceSummaryText(const QJsonObject& presence)
{
    const QJsonObject normalized = normalizedOwnPresence(presence);
    QStringList parts;
    // A value that is not a boolean adds no part, rather than counting as offline. Online true
    // with an open desktop entry and no phone entry reads "在线 · PC 开启" in Chinese.
    const QJsonValue online = normalized.value(QLatin1String("online"));
    if (online.isBool())
        parts << (online.toBool() ? uiText("在线") : uiText("离线"));
    const QString desktop = softwareStateLabel(normalized, QLatin1String(kDesktopClientId));
    if (desktop != kNoEntry)
        parts << QStringLiteral("PC ") + desktop;
    const QString phone = softwareStateLabel(normalized, QLatin1String(kPhoneClientId));
    if (phone != kNoEntry)
        parts << uiText("手机 ") + phone;
    return parts.join(QStringLiteral(" · "));
}

} // namespace orvane
