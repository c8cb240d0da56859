// What the list table shows per section: seven header texts and seven cell texts per record.
#include "cloud/workspace/WorkspaceListColumns.h"

#include "cloud/account/CloudRoleLabel.h"
#include "cloud/account/PresenceLabels.h"
#include "cloud/content/CloudAssetStateLabel.h"
#include "cloud/content/WorkspaceJson.h"
#include "cloud/workspace/DashboardText.h"
#include "cloud/workspace/WorkspaceListPath.h"
#include "i18n/UiText.h"

#include <QJsonArray>

#include <cmath>

namespace orvane {

namespace {

// Builds the header row and the record rows of the list table, choosing the layout by section key.
// workspaceListHeaders and workspaceListCells branch on the same keys, and a header belongs to the
// cell at the same position, so a column has to be changed in both. Each record type has its own
// cell builder; those with fewer columns go through padded, while assets and members fill all
// seven themselves. Keys without a branch end in the asset layout in both functions.
// workspaceMemberId stands beside them and reads the id that links a member record to its
// presence.
QString yesNo(bool value)
{
    return value ? uiText("是") : uiText("否");
}

// Appends empty texts up to kWorkspaceListColumns: three cells gain four empty ones. A longer list
// is returned as it is, not cut.
QStringList padded(QStringList cells)
{
    while (cells.size() < kWorkspaceListColumns)
        cells << QString();
    return cells;
}

// The version, owner and permissions are nested objects of the asset, read once here and then
// field by field. The result must stay at seven entries, since it does not go through padded.
QStringList assetCells(const QJsonObject& asset)
{
    const QJsonObject version = jsonObject(asset, QStringLiteral("current_version"));
    const QJsonObject owner = jsonObject(asset, QStringLiteral("owner"));
    const QJsonObject permissions = jsonObject(asset, QStringLiteral("permissions"));
    const QJsonValue ownerName = owner.value(QLatin1String("display_name"));
    // Only a missing or null display name falls back to the username. An empty string is a value
    // of its own and does not.
    const QString ownerText = ownerName.isUndefined() || ownerName.isNull()
                                  ? jsonText(owner, QStringLiteral("username"))
                                  : jsonText(owner, QStringLiteral("display_name"));
    const double size = version.value(QLatin1String("byte_size")).toDouble(0);
    // Casting NaN or infinity to an integer is undefined, so such a size counts as 0, just like a
    // missing or non-numeric one.
    const qint64 bytes = std::isfinite(size) ? static_cast<qint64>(size) : 0;
    QString rights;
    // The pieces carry their own trailing spaces, which separate them when joined: download and
    // delete give "下载 删除". Sharing has no flag of its own here and is listed together with the
    // edit right.
    if (jsonBool(permissions, QStringLiteral("download")))
        rights += uiText("下载 ");
    if (jsonBool(permissions, QStringLiteral("edit")))
        rights += uiText("编辑 分享 ");
    if (jsonBool(permissions, QStringLiteral("delete")))
        rights += uiText("删除");
    // None of the three rights was granted, so the cell says preview only instead of staying
    // blank.
    if (rights.isEmpty())
        rights = uiText("仅预览");
    return {jsonText(asset, QStringLiteral("title")),
            cloudAssetStateLabel(jsonText(version, QStringLiteral("kind"))),
            ownerText,
            cloudAssetStateLabel(jsonText(version, QStringLiteral("status"))),
            yesNo(jsonBool(asset, QStringLiteral("public_preview"))),
            jsonText(version, QStringLiteral("number")) + QStringLiteral(" / ") + formatByteSize(bytes),
            rights};
}

// Six cells come from the member record and the last from the separately fetched presence object,
// which may be empty. All seven columns are listed here, so nothing is padded.
QStringList memberCells(const QJsonObject& member, const QJsonObject& presence)
{
    return {
        jsonText(member, QStringLiteral("username")) + QStringLiteral(" / ") +
            jsonText(member, QStringLiteral("display_name")),
        cloudRoleLabel(jsonText(member, QStringLiteral("forum_role")), jsonText(member, QStringLiteral("role_label"))),
        jsonText(member, QStringLiteral("email")),
        jsonText(member, QStringLiteral("manager_username"), uiText("未指定")),
        yesNo(jsonBool(member, QStringLiteral("email_verified"))),
        cloudAssetStateLabel(jsonText(member, QStringLiteral("approval"))),
        presenceSummaryText(presence)};
}

// Uses and limit are read as text and shown in separate columns; the expiry is shown as delivered,
// without date formatting.
QStringList invitationCells(const QJsonObject& invitation)
{
    return padded({jsonText(invitation, QStringLiteral("prefix")),
                   jsonBool(invitation, QStringLiteral("active")) ? uiText("可使用") : uiText("已停用"),
                   jsonText(invitation, QStringLiteral("uses")), jsonText(invitation, QStringLiteral("max_uses")),
                   jsonText(invitation, QStringLiteral("expires_at"))});
}

// The members array is joined into one cell, so ["a", "b"] shows as "a, b". An entry that is not a
// string becomes an empty name between the commas.
QStringList groupCells(const QJsonObject& group)
{
    QStringList members;
    for (const QJsonValue& member : group.value(QLatin1String("members")).toArray())
        members << member.toString();
    return padded({jsonText(group, QStringLiteral("name")),
                   jsonBool(group, QStringLiteral("can_edit")) ? uiText("我创建的") : uiText("我加入的"),
                   members.join(QStringLiteral(", "))});
}

QStringList grantCells(const QJsonObject& grant)
{
    const QString username = jsonText(grant, QStringLiteral("username"));
    const QJsonValue user = grant.value(QLatin1String("username"));
    // The name cell switches to the group only when username is missing or null, while the type
    // cell goes by whether the username text is empty.
    return padded({user.isUndefined() || user.isNull() ? jsonText(grant, QStringLiteral("group_name")) : username,
                   username.isEmpty() ? uiText("分享组") : uiText("用户"),
                   yesNo(jsonBool(grant, QStringLiteral("allow_download"))), jsonText(grant, QStringLiteral("id"))});
}

// The time is passed on as the record's text. Four columns are filled and the remaining three stay
// empty.
QStringList auditCells(const QJsonObject& entry)
{
    return padded({jsonText(entry, QStringLiteral("action")), jsonText(entry, QStringLiteral("actor")),
                   jsonText(entry, QStringLiteral("target")), jsonText(entry, QStringLiteral("created_at"))});
}

} // namespace

// Returns source texts without uiText, unlike the cells, which are already translated. The order
// of each list must follow the matching cell builder, for example memberCells for "users".
QStringList workspaceListHeaders(const QString& section)
{
    if (section == QLatin1String("users"))
        return {QStringLiteral("账号 / 昵称"),    QStringLiteral("身份"),     QStringLiteral("邮箱"),
                QStringLiteral("所属负责人"),     QStringLiteral("邮箱验证"), QStringLiteral("审核"),
                QStringLiteral("在线 / 软件状态")};
    if (section == QLatin1String("invitations"))
        return padded({QStringLiteral("邀请码前缀"), QStringLiteral("状态"), QStringLiteral("已使用"),
                       QStringLiteral("人数上限"), QStringLiteral("到期时间")});
    if (section == QLatin1String("groups"))
        return padded({QStringLiteral("分享组"), QStringLiteral("编辑权限"), QStringLiteral("成员账号")});
    if (section == QLatin1String("grants"))
        return padded({QStringLiteral("分享对象"), QStringLiteral("类别"), QStringLiteral("允许下载"),
                       QStringLiteral("授权编号")});
    if (section == QLatin1String("audit"))
        return padded(
            {QStringLiteral("操作"), QStringLiteral("操作者"), QStringLiteral("目标"), QStringLiteral("时间")});
    // Reached by the asset sections and by any key without a branch above, matching the final
    // return of workspaceListCells.
    return {QStringLiteral("名称"),        QStringLiteral("类型"),     QStringLiteral("所有者"),
            QStringLiteral("处理状态"),    QStringLiteral("公开浏览"), QStringLiteral("版本 / 大小"),
            QStringLiteral("您的操作权限")};
}

// Only the "users" branch uses `presence`; the other builders read the record alone.
QStringList workspaceListCells(const QString& section, const QJsonObject& record, const QJsonObject& presence)
{
    if (section == QLatin1String("users"))
        return memberCells(record, presence);
    if (section == QLatin1String("invitations"))
        return invitationCells(record);
    if (section == QLatin1String("groups"))
        return groupCells(record);
    if (section == QLatin1String("grants"))
        return grantCells(record);
    if (section == QLatin1String("audit"))
        return auditCells(record);
    return assetCells(record);
}

qint64 workspaceMemberId(const QJsonObject& record)
{
    const QJsonValue id = record.value(QLatin1String("id"));
    if (id.isDouble()) {
        const double value = id.toDouble();
        // Below 9.0e15, which is under 2^53, a double holds each whole number exactly and the cast
        // cannot overflow. So 42.0 gives 42, while 42.5 gives 0. Negative whole numbers pass
        // through.
        return std::isfinite(value) && std::trunc(value) == value && std::fabs(value) < 9.0e15
                   ? static_cast<qint64>(value)
                   : 0;
    }
    bool ok = false;
    // A string id is accepted when all of it parses: "17" gives 17 and "17a" gives 0. A missing,
    // null or boolean id yields an empty string, which fails to parse and also gives 0.
    const qint64 value = id.toString().toLongLong(&ok);
    return ok ? value : 0;
}

} // namespace orvane
