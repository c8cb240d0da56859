// Which actions the workspace window offers for the current section and record.
#include "cloud/workspace/WorkspaceActionRules.h"

#include "cloud/account/ui/CloudCommunityWidget.h"
#include "cloud/content/WorkspaceJson.h"
#include "cloud/workspace/WorkspaceSections.h"


namespace orvane {

namespace {

bool is(const QString& section, const char* key)
{
    return section == QLatin1String(key);
}

} // namespace

// workspaceActionView seeds one state for each of these keys before it applies its rules. The list
// is built on the first call, and the returned reference stays valid afterwards.
const QStringList& workspaceActionKeys()
{
    static const QStringList keys{QStringLiteral("session"),
                                  QStringLiteral("profileCard"),
                                  QStringLiteral("profile"),
                                  QStringLiteral("refresh"),
                                  QStringLiteral("upload"),
                                  QStringLiteral("previous"),
                                  QStringLiteral("next"),
                                  QStringLiteral("open"),
                                  QStringLiteral("preview"),
                                  QStringLiteral("download"),
                                  QStringLiteral("package"),
                                  QStringLiteral("history"),
                                  QStringLiteral("version"),
                                  QStringLiteral("edit"),
                                  QStringLiteral("share"),
                                  QStringLiteral("grants"),
                                  QStringLiteral("pin"),
                                  QStringLiteral("delete"),
                                  QStringLiteral("restore"),
                                  QStringLiteral("retry"),
                                  QStringLiteral("approve"),
                                  QStringLiteral("reject"),
                                  QStringLiteral("assign"),
                                  QStringLiteral("boards"),
                                  QStringLiteral("boardAllocation"),
                                  QStringLiteral("memberProfile"),
                                  QStringLiteral("memberState"),
                                  QStringLiteral("memberDelete"),
                                  QStringLiteral("invite"),
                                  QStringLiteral("group"),
                                  QStringLiteral("details")};
    return keys;
}

// Each key here must also be in workspaceActionKeys: the bar pass looks it up with operator[],
// which would insert a missing key as a new action.
const QStringList& workspaceBarKeys()
{
    static const QStringList keys{QStringLiteral("open"),          QStringLiteral("preview"),
                                  QStringLiteral("download"),      QStringLiteral("restore"),
                                  QStringLiteral("memberProfile"), QStringLiteral("approve"),
                                  QStringLiteral("invite"),        QStringLiteral("group")};
    return keys;
}

// Content is defined by exclusion. A section that is neither a communications section nor one of
// the five names below gets the content actions, so a new management section has to be added to
// the list.
bool isWorkspaceContentView(const QString& section)
{
    if (isCommunicationsSection(section))
        return false;
    for (const char* management : {"users", "invitations", "groups", "audit", "grants"}) {
        if (section == QLatin1String(management))
            return false;
    }
    return true;
}

bool isWorkspaceListSection(const QString& section)
{
    return !is(section, "overview") && !isCommunitySection(section) && !isCommunicationsSection(section);
}

// Serves two modes with one answer: picking a video for capture, or opening a project. Both need a
// record outside the trash and its download permission; after that each mode has its own
// conditions.
bool workspaceOpenAllowed(const WorkspaceActionContext& context)
{
    const QJsonObject& item = context.item;
    // Something must be able to take the file: the open callback, or the video pick, which needs
    // no callback.
    if (item.isEmpty() || is(context.section, "trash") || !(context.hasOpenCallback || context.videoPick))
        return false;
    if (!jsonBool(jsonObject(item, QStringLiteral("permissions")), QStringLiteral("download")))
        return false;
    const QJsonObject version = jsonObject(item, QStringLiteral("current_version"));
    const QString kind = jsonText(version, QStringLiteral("kind"));
    // A video pick is decided here in full, so the file name suffix matters for projects only.
    if (context.videoPick)
        return kind == QLatin1String("video") && context.videoFolderAbsolute;
    if (kind != QLatin1String("project"))
        return false;
    const QString name = jsonText(version, QStringLiteral("original_name"));
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    // Only the part after the last dot counts, in any letter case: "Work.VQX" passes as "vqx",
    // while "work.vqx.zip" and a bare "vq" without a dot do not.
    const QString suffix = dot < 0 ? QString() : name.mid(dot + 1).toLower();
    return suffix == QLatin1String("vq") || suffix == QLatin1String("vqx");
}

// Works in passes whose order matters: seed all keys, apply the rule of each action, set session
// and refresh, derive `offered`, thin out the bar, and then narrow everything for a video pick.
// The texts for the hint and the selection follow at the end.
WorkspaceActionView workspaceActionView(const WorkspaceActionContext& context)
{
    WorkspaceActionView view;
    const QString& section = context.section;
    const QJsonObject& item = context.item;
    const bool hasItem = !item.isEmpty();
    const bool content = isWorkspaceContentView(section);
    const bool trash = is(section, "trash");
    const QJsonObject perm = jsonObject(item, QStringLiteral("permissions"));
    const QJsonObject cv = jsonObject(item, QStringLiteral("current_version"));
    // Conditions on the item are false without one: an empty item has no members.
    auto p = [&](const char* key) { return jsonBool(perm, QString::fromLatin1(key)); };
    auto cvText = [&](const char* key) { return jsonText(cv, QString::fromLatin1(key)); };
    const bool ready = cvText("status") == QLatin1String("ready");

    view.contentView = content;
    view.sessionText = context.signedIn ? "退出账号" : "登录账号";

    for (const QString& key : workspaceActionKeys())
        view.actions.insert(key, {});
    // Visibility and condition are independent, so an action can be shown but disabled. The busy
    // flag is applied here for all rules at once. Some rules read back an earlier result:
    // "history" takes the enabled state of "download" and "grants" that of "share", so those calls
    // must stay behind the ones they read.
    auto set = [&](const char* key, bool visible, bool condition, const char* text = nullptr) {
        WorkspaceActionState& state = view.actions[QString::fromLatin1(key)];
        state.visible = visible;
        state.enabled = condition && !context.busy;
        state.text = text;
    };

    set("preview", content, content && jsonBool(cv, QStringLiteral("has_preview")) && ready && !trash);
    set("download", content, content && p("download"));
    set("package", content, content && p("download") && jsonBool(cv, QStringLiteral("has_package")) && ready);
    set("history", content, view.actions.value(QStringLiteral("download")).enabled);
    set("upload", context.canUpload && !isCommunicationsSection(section) && !trash, context.canUpload);
    set("open", content, workspaceOpenAllowed(context));
    set("version", content, content && !trash && p("upload_version"));
    // "edit" serves two kinds of record: a content record is judged by its permissions object, a
    // group by its own `can_edit` member.
    const bool groups = is(section, "groups");
    set("edit", content || groups,
        content ? (!trash && p("edit")) : (groups && jsonBool(item, QStringLiteral("can_edit"))),
        groups ? "编辑分享组" : "修改作品");
    set("share", content, content && !trash && p("edit"));
    set("grants", content, view.actions.value(QStringLiteral("share")).enabled);
    set("pin", content && context.canAssignRoles, hasItem && !trash && context.canAssignRoles,
        jsonBool(item, QStringLiteral("is_pinned")) ? "取消置顶" : "置顶作品");
    // "delete" changes its meaning with the section. Content needs the delete permission and must
    // lie outside the trash, while an invitation or a grant just has to be selected. "restore"
    // asks for the same permission but only inside the trash, so the two are never enabled
    // together.
    const bool invitations = is(section, "invitations");
    // This is the section named "grants"; the action of the same name belongs to content views and
    // is therefore not visible in this section.
    const bool grants = is(section, "grants");
    set("delete", content || invitations || grants,
        content ? (!trash && p("delete")) : ((invitations || grants) && hasItem),
        grants ? "撤销此分享" : (invitations ? "停用邀请码" : "移入回收站"));
    set("restore", content, trash && p("delete"));
    set("retry", content, !trash && p("edit") && cvText("status") == QLatin1String("failed"));
    // Member actions rest on the selected record's own permissions. "approve" also needs a
    // verified e-mail address, which "reject" does not, and "assign" needs the right to assign
    // roles as well as the record's permission.
    const bool users = is(section, "users");
    set("approve", users, p("review") && jsonBool(item, QStringLiteral("email_verified")));
    set("reject", users, p("review"));
    set("assign", users && context.canAssignRoles, p("assign") && context.canAssignRoles);
    set("invite", invitations, context.canManageUsers);
    set("group", groups, context.canUpload);
    set("memberProfile", users, p("edit_profile"));
    set("memberState", users, p("set_active"), jsonBool(item, QStringLiteral("is_active")) ? "停用账号" : "启用账号");
    set("memberDelete", users, p("delete"));
    set("details", true, hasItem);
    set("boards", users, p("allocate_boards"));
    set("boardAllocation", users, p("set_board_allocation_permission"));
    set("profileCard", true, context.signedIn);
    set("profile", true, context.signedIn);
    // Paging depends on the section and the page alone, not on a selected record; "previous" is
    // disabled on page 1.
    const bool list = isWorkspaceListSection(section);
    set("previous", list, context.page > 1);
    set("next", list, context.hasNext);
    // No rule above touches these two keys. They need neither a record nor a signed-in user and
    // are disabled only while the window is busy.
    for (const char* own : {"session", "refresh"}) {
        WorkspaceActionState& state = view.actions[QString::fromLatin1(own)];
        state.keepVisibility = true;
        state.visible = true;
        state.enabled = !context.busy;
    }

    // workspaceMenuEntries reads `offered` and not `visible`, so the context menu lists only what
    // can be done now. It has to be derived after session and refresh have been set.
    for (auto it = view.actions.begin(); it != view.actions.end(); ++it)
        it->offered = it->visible && it->enabled;

    // The bar shows only what can be done now, plus the create button of its section.
    for (const QString& key : workspaceBarKeys()) {
        WorkspaceActionState& state = view.actions[key];
        // Without the right to manage users, "invite" stays in the invitations bar as a disabled
        // button, whereas a disabled "approve" disappears from the users bar. While busy, the
        // other bar keys are hidden for the same reason.
        const bool createButton =
            (key == QLatin1String("invite") && invitations) || (key == QLatin1String("group") && groups);
        state.visible = state.visible && (state.enabled || createButton);
    }

    // A video pick reduces the window to finding and choosing a video. Clearing `offered` along
    // with `visible` and `enabled` removes the other actions from the context menu too.
    if (context.videoPick) {
        static const QStringList kept{QStringLiteral("open"),    QStringLiteral("preview"), QStringLiteral("details"),
                                      QStringLiteral("refresh"), QStringLiteral("session"), QStringLiteral("previous"),
                                      QStringLiteral("next")};
        for (auto it = view.actions.begin(); it != view.actions.end(); ++it) {
            if (kept.contains(it.key()))
                continue;
            it->visible = false;
            it->enabled = false;
            it->offered = false;
            it->keepVisibility = false;
        }
        // The bar pass has hidden "open" if it is disabled, for example before a video is
        // selected; here it comes back so that the button stays in view.
        view.actions[QStringLiteral("open")].visible = true;
        view.moreActionsVisible = false;
    }

    view.sortAndBoardsVisible = content;
    if (context.videoPick)
        view.hint = "选择视频后点击“用于视频采集” · 需要原文件下载权限";
    else
        view.hint = content ? "双击预览或打开工程 · 右键显示可用操作" : "双击查看详情 · 右键显示可用操作";

    if (!hasItem) {
        view.summary = content ? "选择作品后可预览、打开或下载" : "选择条目后可查看或管理";
    } else {
        // The placeholder stays in the text, and the name to put there is handed over separately
        // in `summaryName`.
        view.summary = "已选择：%1";
        // The first member that is present and not null wins, in this order, so a record with both
        // a title and a name is shown by its title. If all three are missing, `summaryName` keeps
        // its initial value.
        for (const char* member : {"title", "username", "name"}) {
            const QJsonValue value = item.value(QLatin1String(member));
            if (!value.isUndefined() && !value.isNull()) {
                view.summaryName = jsonText(item, QString::fromLatin1(member));
                break;
            }
        }
    }
    view.moreActionsEnabled = hasItem && !context.busy;
    return view;
}

// Flattens the groups into one list in which an empty string marks a separator. With "open",
// "details" and "delete" offered the result is "open", "", "details", "", "delete".
QStringList workspaceMenuEntries(const QHash<QString, WorkspaceActionState>& actions)
{
    // The order here is the order in the menu, with the deleting actions last. A key in none of
    // the groups, such as "upload" or "refresh", does not appear in the menu whatever its state.
    static const QList<QStringList> groups{
        {QStringLiteral("open"), QStringLiteral("preview"), QStringLiteral("download"), QStringLiteral("package")},
        {QStringLiteral("details"), QStringLiteral("history"), QStringLiteral("version")},
        {QStringLiteral("edit"), QStringLiteral("share"), QStringLiteral("grants"), QStringLiteral("pin"),
         QStringLiteral("restore"), QStringLiteral("retry"), QStringLiteral("memberProfile"), QStringLiteral("assign"),
         QStringLiteral("boards"), QStringLiteral("boardAllocation"), QStringLiteral("approve"),
         QStringLiteral("reject"), QStringLiteral("memberState")},
        {QStringLiteral("delete"), QStringLiteral("memberDelete")}};
    QStringList entries;
    for (const QStringList& group : groups) {
        QStringList listed;
        for (const QString& key : group) {
            if (actions.value(key).offered)
                listed << key;
        }
        // Skipping empty groups before the separator is added prevents two separators in a row and
        // one at the end.
        if (listed.isEmpty())
            continue;
        // A separator goes in front of a group only when entries already precede it, so the menu
        // never starts with one.
        if (!entries.isEmpty())
            entries << QString();
        entries << listed;
    }
    return entries;
}

} // namespace orvane
