// Reading the signed-in account from the service's JSON.
#include "cloud/client/CloudAccount.h"

#include "cloud/client/PresenceFilter.h"

#include <QVariant>

namespace orvane {

// Builds the account in one pass over the service's JSON object: members are looked up by key, the
// permissions pass through normalizePresencePermissions, and a blank forum role is filled in last
// from the account role.
CloudAccount CloudAccount::fromJson(const QJsonObject& object)
{
    const auto text = [&](const char* key) { return object.value(QLatin1String(key)).toString(); };
    CloudAccount account;
    // Through a variant, so both 42 and "42" are read.
    account.id = object.value(QLatin1String("id")).toVariant().toLongLong();
    account.username = text("username");
    account.displayName = text("display_name");
    account.role = text("role");
    account.forumRole = text("forum_role");
    account.roleLabel = text("role_label");
    account.growth = object.value(QLatin1String("growth")).toObject();
    account.features = object.value(QLatin1String("features")).toObject();
    account.onlinePermissions =
        normalizePresencePermissions(object.value(QLatin1String("online_permissions")).toObject());
    account.avatarUrl = text("avatar_url");
    // toBool takes only a JSON true, so 1 or "true" leaves these three flags false.
    account.canUpload = object.value(QLatin1String("can_upload")).toBool();
    account.canManageUsers = object.value(QLatin1String("can_manage_users")).toBool();
    account.canAssignRoles = object.value(QLatin1String("can_assign_roles")).toBool();
    // Needs role to be read already. With no forum_role, "supervisor" yields "moderator" and
    // "team_leader" yields "member"; any other role is copied as it is, so an empty one leaves
    // forumRole empty.
    if (account.forumRole.isEmpty()) {
        if (account.role == QLatin1String("supervisor"))
            account.forumRole = QStringLiteral("moderator");
        else if (account.role == QLatin1String("team_leader"))
            account.forumRole = QStringLiteral("member");
        else
            account.forumRole = account.role;
    }
    return account;
}

} // namespace orvane
