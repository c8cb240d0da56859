// Community role labels.
#include "cloud/account/CloudRoleLabel.h"

#include "cloud/account/ServiceLabel.h"
#include "i18n/UiText.h"

#include <array>

namespace orvane {

// Searches a small fixed table for the role key and leaves what the table lacks to
// localizeServiceLabel.
QString cloudRoleLabel(const QString& roleKey, const QString& fallback)
{
    struct Role {
        const char* key;
        const char* label;
    };
    static constexpr std::array<Role, 5> roles{{{"super_administrator", "超级管理员"},
                                                {"administrator", "管理员"},
                                                {"moderator", "版主"},
                                                {"member", "会员"},
                                                {"guest", "游客"}}};
    for (const Role& role : roles) {
        if (roleKey == QLatin1String(role.key))
            return uiText(role.label);
    }
    // Key "owner" with the fallback "Team leader" is shown through "会员"; with an empty fallback
    // "owner" itself appears, so the text is empty only when both are.
    return fallback.isEmpty() ? roleKey : localizeServiceLabel(fallback);
}

} // namespace orvane
