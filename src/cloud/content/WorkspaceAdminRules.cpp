// The content and team actions' decisions, free of widgets so each rule is tested alone.
#include "cloud/content/WorkspaceAdminRules.h"

#include "cloud/account/CloudRoleLabel.h"
#include "cloud/account/ServiceLabel.h"
#include "cloud/client/CloudResponse.h"
#include "cloud/content/WorkspaceJson.h"
#include "i18n/UiText.h"

#include <QJsonValue>

#include <cmath>

namespace orvane {

// Turns records, account data and form input into request paths, request bodies and list entries,
// without sending anything or keeping state. Bad input is answered by a value instead of an
// exception: 0 for an id, an empty path, or a message in place of a request. positiveRecordId is
// the common gate for numeric ids in delete paths, group shares and manager lists. The quota
// functions belong together: initialQuotaMib fills the field, and quotaEditable tells whether that
// field can hold the member's quota at all.
std::int64_t positiveRecordId(const QString& text)
{
    // Eighteen digits reach at most 999999999999999999, below the 64-bit limit of about 9.22e18,
    // so the loop cannot overflow. Longer text is refused even where its value would fit.
    if (text.isEmpty() || text.size() > 18)
        return 0;
    std::int64_t value = 0;
    for (const QChar c : text) {
        // Comparing with ASCII digits refuses signs, blanks and the digits of other scripts, which
        // QChar::isDigit would accept.
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return 0;
        value = value * 10 + (c.unicode() - '0');
    }
    // "0" and "000" also end as 0, so callers cannot tell them from malformed text and treat both
    // as no id.
    return value;
}

QString deleteOrRestorePath(const QString& section, const QString& id, const QString& grantsTarget, bool restore)
{
    QString path;
    // The id goes into the path as the original text, so it is tested first: digits alone here, a
    // UUID for assets. When no branch matches, the path stays empty.
    if (section == QLatin1String("invitations") && positiveRecordId(id) > 0)
        path = QStringLiteral("/api/v1/invitations/%1/").arg(id);
    else if (section == QLatin1String("grants") && positiveRecordId(id) > 0 && isUuidString(grantsTarget))
        path = QStringLiteral("/api/v1/assets/%1/grants/%2/").arg(grantsTarget, id);
    else if (isUuidString(id))
        path = QStringLiteral("/api/v1/assets/%1/").arg(id);
    // Without the empty test a refused id would come out as the bare path "restore/". A valid one
    // gives, for example, "/api/v1/invitations/12/restore/".
    if (!path.isEmpty() && restore)
        path += QLatin1String("restore/");
    return path;
}

bool deleteNeedsReason(const QString& section, const QJsonObject& item, std::int64_t accountId)
{
    if (section == QLatin1String("invitations") || section == QLatin1String("grants"))
        return false;
    // The ids are compared as text, so account 42 matches an owner id that reads "42".
    return jsonText(jsonObject(item, QStringLiteral("owner")), QStringLiteral("id")) != QString::number(accountId);
}

bool contentEditValid(const QString& trimmedTitle, const QString& description)
{
    // The title must arrive already trimmed, or blanks alone would pass as a title. The
    // description may be empty and is measured as it stands.
    return !trimmedTitle.isEmpty() && trimmedTitle.size() <= kContentTitleMax &&
           description.size() <= kContentDescriptionMax;
}

ShareChoice shareRequest(const QString& assetId, ShareMode mode, const QString& user, const QString& groupData,
                         bool allowDownload)
{
    const QString assetPath = QStringLiteral("/api/v1/assets/%1/").arg(assetId);
    const QString grantsPath = assetPath + QLatin1String("grants/");
    switch (mode) {
    case ShareMode::Private:
    case ShareMode::Public: {
        const bool isPublic = mode == ShareMode::Public;
        // PATCH sends both flags each time, so a switch to private also withdraws the public
        // download. Private with allowDownload set still sends false for both.
        return {AdminRequest{"PATCH", assetPath,
                             QJsonObject{{QStringLiteral("public_preview"), isPublic},
                                         {QStringLiteral("public_download"), isPublic && allowDownload}}},
                {}};
    }
    case ShareMode::User: {
        const QString name = user.trimmed();
        if (name.isEmpty())
            return {std::nullopt, QStringLiteral("请填写指定用户账号。")};
        // Adds a grant by POST and leaves the asset's public flags as they are; the group case
        // does the same.
        return {AdminRequest{
                    "POST", grantsPath,
                    QJsonObject{{QStringLiteral("username"), name}, {QStringLiteral("allow_download"), allowDownload}}},
                {}};
    }
    case ShareMode::Group: {
        const std::int64_t group = positiveRecordId(groupData);
        if (group < 1)
            return {std::nullopt, QStringLiteral("请先创建可编辑的分享组。")};
        // std::int64_t is long on 64-bit Linux, which would leave the choice among QJsonValue's
        // number constructors ambiguous; qint64 matches one exactly.
        return {AdminRequest{"POST", grantsPath,
                             QJsonObject{{QStringLiteral("group_id"), static_cast<qint64>(group)},
                                         {QStringLiteral("allow_download"), allowDownload}}},
                {}};
    }
    }
    // Reached only by a mode value outside the four cases; the result then holds neither a request
    // nor a message.
    return {};
}

namespace {

// quota_bytes as a whole number of bytes; missing or not a number reads as 0.
double quotaBytes(const QJsonObject& member)
{
    const QJsonValue value = member.value(QLatin1String("quota_bytes"));
    if (!value.isDouble() || !std::isfinite(value.toDouble()))
        return 0;
    return std::floor(value.toDouble());
}

} // namespace

int initialQuotaMib(const QJsonObject& member)
{
    // Rounds up, so a partly used unit is not cut off: kMiB bytes give 1, kMiB + 1 give 2. A
    // missing quota gives 0 and is raised to 1 below.
    const double mib = std::floor((quotaBytes(member) + double(kMiB - 1)) / double(kMiB));
    if (mib < 1)
        return 1;
    // The limit must be applied before the conversion, as a double outside the range of int has no
    // defined result.
    if (mib > kQuotaMibMax)
        return kQuotaMibMax;
    return int(mib);
}

bool quotaEditable(const QJsonObject& member, bool canAssignRoles)
{
    // Above this limit initialQuotaMib shows a clamped number, and saving it would shrink the
    // member's quota. The product is formed in double, so it cannot overflow an integer type.
    return canAssignRoles && quotaBytes(member) <= double(kQuotaMibMax) * double(kMiB);
}

QStringList splitGroupMembers(const QString& text)
{
    QString commas = text;
    // The full-width comma typed with Chinese input methods separates names too: "a， b,," gives
    // "a" and "b". Repeated names are kept.
    commas.replace(QChar(0xFF0C), QLatin1Char(','));
    QStringList names;
    for (const QString& part : commas.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString name = part.trimmed();
        // SkipEmptyParts drops only parts of zero length; one made of blanks is empty only after
        // trimming.
        if (!name.isEmpty())
            names.append(name);
    }
    return names;
}

QString joinGroupMembers(const QJsonArray& members)
{
    QStringList names;
    // An entry that is not text keeps its place as an empty name, so "a", 5, "b" become "a,,b";
    // splitGroupMembers drops the gap again.
    for (const QJsonValue& value : members)
        names.append(value.isString() ? value.toString() : QString());
    return names.join(QLatin1Char(','));
}

RoleChoice roleChoice(const QString& accountRole, const QJsonObject& member)
{
    struct Role {
        const char* key;
        const char* label;
    };
    static const Role kRoles[] = {{"super_administrator", "超级管理员"},
                                  {"administrator", "管理员"},
                                  {"moderator", "版主"},
                                  {"member", "会员"},
                                  {"guest", "访客"}};
    const bool superAdministrator = accountRole == QLatin1String("super_administrator");
    RoleChoice choice;
    for (const Role& role : kRoles) {
        const QString key = QString::fromLatin1(role.key);
        // Only a super administrator is offered the two administrator roles; other accounts start
        // from moderator, member and guest.
        if (!superAdministrator &&
            (key == QLatin1String("super_administrator") || key == QLatin1String("administrator")))
            continue;
        choice.entries.append({uiText(role.label), key});
    }
    const QJsonValue forumRole = member.value(QLatin1String("forum_role"));
    // forum_role wins whenever it is present and not null; role is the fallback.
    const QString memberRole = forumRole.isUndefined() || forumRole.isNull()
                                   ? jsonText(member, QStringLiteral("role"))
                                   : jsonText(member, QStringLiteral("forum_role"));
    // Without a known role nothing is preselected here, and choice.selected keeps its default.
    if (memberRole.isEmpty())
        return choice;
    for (int i = 0; i < choice.entries.size(); ++i) {
        if (choice.entries.at(i).data == memberRole) {
            choice.selected = i;
            return choice;
        }
    }
    // Saving only to change the manager must not change the member's role behind the user's back.
    choice.entries.prepend({cloudRoleLabel(memberRole, jsonText(member, QStringLiteral("role_label"))), memberRole});
    // The prepended entry moves the others down by one. For an administrator account editing
    // another administrator the list reads administrator, moderator, member, guest, with the first
    // selected.
    choice.selected = 0;
    return choice;
}

QList<ChoiceEntry> managerCandidates(const QJsonArray& results, const QString& memberId)
{
    QList<ChoiceEntry> entries;
    for (const QJsonValue& value : results) {
        const QJsonObject candidate = value.toObject();
        const QString id = jsonText(candidate, QStringLiteral("id"));
        // Leaves out the member, who cannot be their own manager, and candidates whose id is not a
        // positive decimal number.
        if (id == memberId || positiveRecordId(id) < 1)
            continue;
        entries.append({jsonText(candidate, QStringLiteral("username")) + QStringLiteral(" · ") +
                            localizeServiceLabel(jsonText(candidate, QStringLiteral("role_label"))),
                        id});
    }
    return entries;
}

QList<MemberBoard> memberBoards(const QJsonObject& reply)
{
    QList<MemberBoard> boards;
    for (const QJsonValue& value : reply.value(QLatin1String("boards")).toArray()) {
        const QJsonObject entry = value.toObject();
        MemberBoard board;
        board.id = jsonText(entry, QStringLiteral("id"));
        // A board without a UUID id is skipped, but an inactive one is kept with its flag, unlike
        // in usableUploadBoards.
        if (!isUuidString(board.id))
            continue;
        board.name = jsonText(entry, QStringLiteral("name"));
        board.active = jsonBool(entry, QStringLiteral("is_active"));
        board.publicView = jsonBool(entry, QStringLiteral("public_view"));
        // The five rights come from the nested permissions object, whereas is_active and
        // public_view belong to the board entry itself.
        const QJsonObject rights = jsonObject(entry, QStringLiteral("permissions"));
        board.view = jsonBool(rights, QStringLiteral("view"));
        board.edit = jsonBool(rights, QStringLiteral("edit"));
        board.upload = jsonBool(rights, QStringLiteral("upload"));
        board.download = jsonBool(rights, QStringLiteral("download"));
        board.deleteOwn = jsonBool(rights, QStringLiteral("delete_own"));
        boards.append(board);
    }
    return boards;
}

} // namespace orvane
