// The action rules of the workspace window: what each record and section offers, the bar and the menu.
#include "cloud/workspace/WorkspaceActionRules.h"

#include <QJsonDocument>
#include <QTest>

using namespace orvane;

namespace {

// Empty input gives an empty object, which is how rows with QByteArray() stand for "nothing
// selected". Malformed JSON gives the same, so a typing error in a row shows up as a missing
// selection and not as a parse error.
QJsonObject parse(const QByteArray& json)
{
    return QJsonDocument::fromJson(json).object();
}

// Space-separated keys whose state has the flag.
QString keysWhere(const WorkspaceActionView& view, bool WorkspaceActionState::*flag)
{
    // The order comes from workspaceActionKeys(), not from the container in the view, so the
    // expected strings must list their keys in that order.
    QStringList keys;
    for (const QString& key : workspaceActionKeys()) {
        // The flag is a pointer to member, so one helper serves both `offered` and `enabled`. A
        // key absent from the view reads as a default-constructed state.
        if (view.actions.value(key).*flag)
            keys << key;
    }
    return keys.join(QLatin1Char(' '));
}

// Only visibility counts here: a button that is shown but disabled is listed too, as "invite" and
// "group" are in the rows below.
QString barShown(const WorkspaceActionView& view)
{
    QStringList keys;
    for (const QString& key : workspaceBarKeys()) {
        if (view.actions.value(key).visible)
            keys << key;
    }
    return keys.join(QLatin1Char(' '));
}

QString textOf(const WorkspaceActionView& view, const char* key)
{
    return QString::fromUtf8(view.actions.value(QString::fromLatin1(key)).text);
}

// The upper-case suffix is deliberate input: the row that uses this record expects "open", so the
// suffix check must ignore case.
const QByteArray kProject = R"({"id":"11111111-2222-3333-4444-555555555555","title":"Stage",
    "permissions":{"download":true},
    "current_version":{"kind":"project","original_name":"show.VQX","status":"ready","has_preview":true}})";

} // namespace

// Every test fills a WorkspaceActionContext by hand and reads the view computed from it. The rules
// need no window, client or server, so a record is just a piece of JSON and a right is just a
// flag.
class TestWorkspaceActionRules : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // One row per situation: which keys end enabled, which bar buttons are shown, which keys the
    // menu may list, and the record-dependent texts.
    void rules_data()
    {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QByteArray>("item");
        QTest::addColumn<QString>("flags");   // u: can_upload, m: can_manage_users, a: can_assign_roles, s: signed in
        QTest::addColumn<QString>("enabled"); // shown by the rules and enabled
        QTest::addColumn<QString>("bar");
        QTest::addColumn<QString>("texts"); // edit|pin|delete|memberState

        // Without a record only the account actions, refresh and upload remain. The texts still
        // have their default wording, since they are filled in whether or not their action is
        // offered.
        QTest::newRow("no selection in mine") << "mine" << QByteArray() << "su"
                                              << "session profileCard profile refresh upload"
                                              << ""
                                              << "修改作品|置顶作品|移入回收站|启用账号";
        // The download right brings open and download, and the ready version with has_preview
        // brings preview. The record grants neither edit nor delete, so those keys are missing
        // although the member is signed in and may upload.
        QTest::newRow("ready VQX project with preview")
            << "mine" << kProject << "su"
            << "session profileCard profile refresh upload open preview download history details"
            << "open preview download"
            << "修改作品|置顶作品|移入回收站|启用账号";
        // Kind and download right would allow opening, but the .zip name does not, so "open" is
        // missing from both the keys and the bar. The has_package field adds "package", which is
        // offered without being a bar button.
        QTest::newRow("zip original cannot be opened")
            << "mine" << QByteArray(R"({"permissions":{"download":true},"current_version":{"kind":"project",
                "original_name":"show.zip","status":"ready","has_package":true}})")
            << "s"
            << "session profileCard profile refresh download package history details"
            << "download"
            << "修改作品|置顶作品|移入回收站|启用账号";
        // The trash overrides the record's rights: edit, delete and upload_version are all
        // granted, yet restore is the only change offered, and upload is gone despite the u flag.
        // The pin text still follows is_pinned although pin itself is not offered.
        QTest::newRow("trash with delete right")
            << "trash"
            << QByteArray(R"({"is_pinned":true,"permissions":{"delete":true,"edit":true,"upload_version":true,
                "download":true},"current_version":{"status":"failed","has_preview":true,"kind":"project",
                "original_name":"a.vq"}})")
            << "sua"
            << "session profileCard profile refresh download history restore details"
            << "download restore"
            << "修改作品|取消置顶|移入回收站|启用账号";
        // The edit right brings edit, share and grants, and the failed status brings retry. Pin
        // depends on the a flag and not on the edit right: the menu row for an asset with only
        // delete and download gets it as well.
        QTest::newRow("failed asset with edit right offers retry and pin")
            << "all" << QByteArray(R"({"permissions":{"edit":true},"current_version":{"status":"failed"}})") << "sa"
            << "session profileCard profile refresh edit share grants pin retry details"
            << ""
            << "修改作品|置顶作品|移入回收站|启用账号";
        // A grant carries no permissions object, yet delete is offered: in this section it
        // withdraws the share, and its text says so.
        QTest::newRow("grant selected") << "grants" << QByteArray(R"({"id":3,"username":"ee"})") << "sua"
                                        << "session profileCard profile refresh upload delete details"
                                        << ""
                                        << "修改作品|置顶作品|撤销此分享|启用账号";
        // Two buttons must not be confused here: "invite" is shown in the bar but is not among the
        // enabled keys, while delete is enabled for the selected invitation, under its own text,
        // without being in the bar.
        QTest::newRow("invitation selected, no manage right")
            << "invitations" << QByteArray(R"({"id":3,"prefix":"AB"})") << "s"
            << "session profileCard profile refresh delete details"
            << "invite"
            << "修改作品|置顶作品|停用邀请码|启用账号";
        // Groups do not go by permissions.delete: the right is set here and delete is still not
        // offered. Without upload right the "group" button stays visible but disabled.
        QTest::newRow("group joined, no upload right")
            << "groups" << QByteArray(R"({"id":3,"name":"Crew","permissions":{"delete":true}})") << "s"
            << "session profileCard profile refresh details"
            << "group"
            << "编辑分享组|置顶作品|移入回收站|启用账号";
        // The right to edit a group is read from can_edit at the top level of the record, not from
        // its permissions object.
        QTest::newRow("own group") << "groups" << QByteArray(R"({"id":3,"name":"Crew","can_edit":true})") << "su"
                                   << "session profileCard profile refresh upload edit group details"
                                   << "group"
                                   << "编辑分享组|置顶作品|移入回收站|启用账号";
        // The record has no email_verified, so approve is withheld despite the review right, while
        // reject stays possible. The delete right appears as memberDelete here, never as the plain
        // delete, and is_active false gives the text for enabling the account.
        QTest::newRow("member awaiting review without verified e-mail")
            << "users"
            << QByteArray(R"({"id":4,"username":"cy","is_active":false,"permissions":{"review":true,"assign":true,
                "edit_profile":true,"set_active":true,"delete":true,"allocate_boards":true,
                "set_board_allocation_permission":true}})")
            << "sma"
            << "session profileCard profile refresh reject assign boards boardAllocation memberProfile memberState "
               "memberDelete details"
            << "memberProfile"
            << "修改作品|置顶作品|移入回收站|启用账号";
        // Assigning takes two things, the record's assign right and the a flag; the flag is
        // missing, so assign is too. The verified address now lets approve appear, and is_active
        // true turns the memberState text round although that action is not offered.
        QTest::newRow("verified active member, no assign role right")
            << "users"
            << QByteArray(
                   R"({"id":4,"is_active":true,"email_verified":true,"permissions":{"review":true,"assign":true}})")
            << "sm"
            << "session profileCard profile refresh approve reject details"
            << "approve"
            << "修改作品|置顶作品|移入回收站|停用账号";
        // A visitor has no s flag and keeps only the session button, which serves for signing in,
        // and refresh.
        QTest::newRow("visitor") << "public" << QByteArray() << ""
                                 << "session refresh"
                                 << ""
                                 << "修改作品|置顶作品|移入回收站|启用账号";
        // The a flag brings pin for works but must not do so for an audit entry.
        QTest::newRow("audit row") << "audit" << QByteArray(R"({"id":1,"action":"x"})") << "sa"
                                   << "session profileCard profile refresh details"
                                   << ""
                                   << "修改作品|置顶作品|移入回收站|启用账号";
    }

    void rules()
    {
        QFETCH(QString, section);
        QFETCH(QByteArray, item);
        QFETCH(QString, flags);
        QFETCH(QString, enabled);
        QFETCH(QString, bar);
        QFETCH(QString, texts);
        WorkspaceActionContext context;
        context.section = section;
        context.item = parse(item);
        context.signedIn = flags.contains(QLatin1Char('s'));
        context.canUpload = flags.contains(QLatin1Char('u'));
        context.canManageUsers = flags.contains(QLatin1Char('m'));
        context.canAssignRoles = flags.contains(QLatin1Char('a'));
        context.hasOpenCallback = true;
        const WorkspaceActionView view = workspaceActionView(context);
        // `offered` is the stricter reading, shown by the rules and enabled; the paging rows show
        // that a state can be enabled while it is hidden.
        QCOMPARE(keysWhere(view, &WorkspaceActionState::offered), enabled);
        QCOMPARE(barShown(view), bar);
        // All four texts are compared in every row, also for actions that are not offered, so a
        // change of wording in one section cannot leak unnoticed into another.
        QCOMPARE(QStringList(
                     {textOf(view, "edit"), textOf(view, "pin"), textOf(view, "delete"), textOf(view, "memberState")})
                     .join(QLatin1Char('|')),
                 texts);
        // Stateless: the same context gives the same view.
        QCOMPARE(keysWhere(workspaceActionView(context), &WorkspaceActionState::offered), enabled);
    }

    void headerButtons()
    {
        WorkspaceActionContext context;
        context.section = QStringLiteral("public");
        WorkspaceActionView view = workspaceActionView(context);
        QCOMPARE(QString::fromUtf8(view.sessionText), QStringLiteral("登录账号"));
        QVERIFY(view.actions.value(QStringLiteral("profileCard")).visible);
        // Signed out, the profile card keeps its place in the header but cannot be used, whereas
        // upload is hidden altogether.
        QVERIFY(!view.actions.value(QStringLiteral("profileCard")).enabled);
        QVERIFY(!view.actions.value(QStringLiteral("upload")).visible);
        QVERIFY(view.actions.value(QStringLiteral("session")).keepVisibility);

        context.signedIn = true;
        context.canUpload = true;
        view = workspaceActionView(context);
        QCOMPARE(QString::fromUtf8(view.sessionText), QStringLiteral("退出账号"));
        QVERIFY(view.actions.value(QStringLiteral("upload")).visible);

        // signedIn and canUpload are still true from the step above, so it is the section alone
        // that hides upload here and in the chat.
        context.section = QStringLiteral("trash");
        QVERIFY(!workspaceActionView(context).actions.value(QStringLiteral("upload")).visible);
        context.section = QStringLiteral("chat");
        QVERIFY(!workspaceActionView(context).actions.value(QStringLiteral("upload")).visible);
    }

    void paging_data()
    {
        QTest::addColumn<QString>("section");
        QTest::addColumn<int>("page");
        QTest::addColumn<bool>("hasNext");
        QTest::addColumn<bool>("busy");
        // Each pair is visible then enabled: "10 11" means previous is shown but disabled on page
        // 1, while next is shown and can be used.
        QTest::addColumn<QString>("expected"); // previous next: visible/enabled

        QTest::newRow("first page with more") << "mine" << 1 << true << false << "10 11";
        QTest::newRow("middle") << "users" << 2 << true << false << "11 11";
        QTest::newRow("last page") << "audit" << 3 << false << false << "11 10";
        // Work in progress disables both buttons but leaves them in place; page 2 with more to
        // come would otherwise give "11 11".
        QTest::newRow("busy") << "mine" << 2 << true << true << "10 10";
        // Sections without paging hide the buttons but still compute their enabled flag from page
        // and hasNext. Page 2 with more gives "01 01" here; in the shop row, where nothing
        // follows, next drops to "00".
        QTest::newRow("overview shows no paging") << "overview" << 2 << true << false << "01 01";
        QTest::newRow("community section") << "shop" << 2 << false << false << "01 00";
        QTest::newRow("communications section") << "chat" << 1 << true << false << "00 01";
    }

    void paging()
    {
        QFETCH(QString, section);
        QFETCH(int, page);
        QFETCH(bool, hasNext);
        QFETCH(bool, busy);
        QFETCH(QString, expected);
        WorkspaceActionContext context;
        context.section = section;
        context.page = page;
        context.hasNext = hasNext;
        context.busy = busy;
        const WorkspaceActionView view = workspaceActionView(context);
        // Each flag becomes one digit, so a failed comparison shows at once which button and which
        // of its two flags differ.
        auto flags = [&](const char* key) {
            const WorkspaceActionState state = view.actions.value(QString::fromLatin1(key));
            return QStringLiteral("%1%2").arg(int(state.visible)).arg(int(state.enabled));
        };
        QCOMPARE(flags("previous") + QLatin1Char(' ') + flags("next"), expected);
    }

    void busyDisablesEverything()
    {
        WorkspaceActionContext context;
        context.section = QStringLiteral("mine");
        context.item = parse(kProject);
        context.signedIn = true;
        context.canUpload = true;
        context.hasOpenCallback = true;
        context.busy = true;
        const WorkspaceActionView view = workspaceActionView(context);
        // Both flags are checked because `offered` would also be empty if the actions were merely
        // hidden; while busy, not even the session button may stay enabled.
        QCOMPARE(keysWhere(view, &WorkspaceActionState::enabled), QString());
        QCOMPARE(keysWhere(view, &WorkspaceActionState::offered), QString());
        QVERIFY(!view.moreActionsEnabled);
        // The same record and rights show "open preview download" when idle, so the empty bar is
        // due to busy alone.
        QCOMPARE(barShown(view), QString());
    }

    void openRule_data()
    {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QByteArray>("version");
        QTest::addColumn<bool>("download");
        QTest::addColumn<bool>("callback");
        QTest::addColumn<bool>("videoPick");
        QTest::addColumn<bool>("absoluteFolder");
        QTest::addColumn<bool>("expected");

        // The two dots are on purpose: only the part after the last dot counts as the suffix, so
        // "a.b.vq" is a .vq project.
        const QByteArray project = R"({"kind":"project","original_name":"a.b.vq"})";
        const QByteArray video = R"({"kind":"video","original_name":"clip.mp4"})";
        QTest::newRow("project .vq") << "all" << project << true << true << false << false << true;
        QTest::newRow("without the download right") << "all" << project << false << true << false << false << false;
        QTest::newRow("without an open callback") << "all" << project << true << false << false << false << false;
        QTest::newRow("in trash") << "trash" << project << true << true << false << false << false;
        // The whole name equals a known suffix but has no dot, so it must not be taken for one.
        QTest::newRow("no suffix") << "all" << QByteArray(R"({"kind":"project","original_name":"vqx"})") << true << true
                                   << false << false << false;
        QTest::newRow("project kind required") << "all" << QByteArray(R"({"kind":"video","original_name":"a.vqx"})")
                                               << true << true << false << false << false;
        // Picking a video needs no open callback, which is false here; it needs the download right
        // and an absolute target folder instead. The next row changes only the folder and is
        // refused.
        QTest::newRow("video pick") << "all" << video << true << false << true << true << true;
        QTest::newRow("video pick, relative folder") << "all" << video << true << false << true << false << false;
        // Everything that would open a project is present, callback included, but in pick mode
        // only a video will do.
        QTest::newRow("video pick refuses projects") << "all" << project << true << true << true << true << false;
    }

    void openRule()
    {
        QFETCH(QString, section);
        QFETCH(QByteArray, version);
        QFETCH(bool, download);
        QFETCH(bool, callback);
        QFETCH(bool, videoPick);
        QFETCH(bool, absoluteFolder);
        QFETCH(bool, expected);
        WorkspaceActionContext context;
        context.section = section;
        // The record holds just the two parts the rule reads, the download right and the current
        // version, so each row varies one condition at a time.
        context.item =
            QJsonObject{{"permissions", QJsonObject{{"download", download}}}, {"current_version", parse(version)}};
        context.hasOpenCallback = callback;
        context.videoPick = videoPick;
        context.videoFolderAbsolute = absoluteFolder;
        // The rule can be reached in two ways, by the function itself and through the view's open
        // button. Both must agree, or the button could promise what the rule refuses.
        QCOMPARE(workspaceOpenAllowed(context), expected);
        QCOMPARE(workspaceActionView(context).actions.value(QStringLiteral("open")).enabled, expected);
    }

    void videoPick()
    {
        WorkspaceActionContext context;
        context.section = QStringLiteral("all");
        // The record and the context grant far more than a pick needs, so each key missing below
        // was removed by pick mode and not by a missing right.
        context.item = parse(R"({"title":"Clip","permissions":{"download":true,"edit":true,"delete":true},
            "current_version":{"kind":"video","status":"ready","has_preview":true,"original_name":"c.mp4"}})");
        context.signedIn = true;
        context.canUpload = true;
        context.canAssignRoles = true;
        context.videoPick = true;
        context.videoFolderAbsolute = true;
        const WorkspaceActionView view = workspaceActionView(context);
        QCOMPARE(barShown(view), QStringLiteral("open preview"));
        // An empty menu entry is a separator. Joined with spaces, "preview", "" and "details" give
        // two spaces in a row, which is why the expected text has a double gap.
        QCOMPARE(workspaceMenuEntries(view.actions).join(QLatin1Char(' ')), QStringLiteral("open preview  details"));
        QVERIFY(!view.moreActionsVisible);
        QVERIFY(!view.actions.value(QStringLiteral("upload")).visible);
        QVERIFY(!view.actions.value(QStringLiteral("profile")).enabled);
        QCOMPARE(QString::fromUtf8(view.hint), QStringLiteral("选择视频后点击“用于视频采集” · 需要原文件下载权限"));

        // A video the member may not download: open stays in the bar, disabled.
        context.item = parse(R"({"current_version":{"kind":"video"}})");
        // The new record has no permissions at all, which counts as no download right. The context
        // is still in pick mode, and there open is disabled rather than hidden.
        const WorkspaceActionState open = workspaceActionView(context).actions.value(QStringLiteral("open"));
        QVERIFY(open.visible);
        QVERIFY(!open.enabled);
    }

    void summaryAndHint_data()
    {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QByteArray>("item");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("hint");
        QTest::addColumn<bool>("sortVisible");

        QTest::newRow("no work") << "mine" << QByteArray() << "选择作品后可预览、打开或下载"
                                 << "双击预览或打开工程 · 右键显示可用操作" << true;
        QTest::newRow("no entry") << "users" << QByteArray() << "选择条目后可查看或管理"
                                  << "双击查看详情 · 右键显示可用操作" << false;
        QTest::newRow("title first") << "mine" << QByteArray(R"({"title":"T","username":"u"})") << "已选择：T"
                                     << "双击预览或打开工程 · 右键显示可用操作" << true;
        // A JSON null must count as no title. The user name then comes before the plain name, so
        // "u" is expected and not "n".
        QTest::newRow("null title gives the user name")
            << "users" << QByteArray(R"({"title":null,"username":"u","name":"n"})") << "已选择：u"
            << "双击查看详情 · 右键显示可用操作" << false;
        QTest::newRow("group name") << "groups" << QByteArray(R"({"name":"Crew"})") << "已选择：Crew"
                                    << "双击查看详情 · 右键显示可用操作" << false;
        // Overview shares the wording and the sort controls of the work sections, although the
        // paging rows show that it has no page buttons.
        QTest::newRow("overview is a content view") << "overview" << QByteArray() << "选择作品后可预览、打开或下载"
                                                    << "双击预览或打开工程 · 右键显示可用操作" << true;
    }

    void summaryAndHint()
    {
        QFETCH(QString, section);
        QFETCH(QByteArray, item);
        QFETCH(QString, summary);
        QFETCH(QString, hint);
        QFETCH(bool, sortVisible);
        WorkspaceActionContext context;
        context.section = section;
        context.item = parse(item);
        const WorkspaceActionView view = workspaceActionView(context);
        const QString shown = QString::fromUtf8(view.summary);
        // With a record, the summary is a pattern into which arg() puts the separately held name;
        // without one it is a finished sentence with nothing to fill in, so arg() is left out.
        QCOMPARE(context.item.isEmpty() ? shown : shown.arg(view.summaryName), summary);
        QCOMPARE(QString::fromUtf8(view.hint), hint);
        QCOMPARE(view.sortAndBoardsVisible, sortVisible);
        // The button for more actions needs a selected record and nothing else here: signedIn is
        // not set in this context.
        QCOMPARE(view.moreActionsEnabled, !context.item.isEmpty());
    }

    void menu_data()
    {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QByteArray>("item");
        QTest::addColumn<QString>("expected");

        // The bars in the expected text stand for separators. The review right gives reject but
        // not approve, as the record has no verified e-mail, and the delete right ends up as
        // memberDelete in a group of its own.
        QTest::newRow("member row: details, member actions, separators between groups")
            << "users"
            << QByteArray(
                   R"({"id":4,"permissions":{"review":true,"edit_profile":true,"set_active":true,"delete":true}})")
            << "details|memberProfile reject memberState|memberDelete";
        // The same delete right as in the member row above means the plain delete here. Pin comes
        // from canAssignRoles, which the test sets for all rows.
        QTest::newRow("asset with delete right never offers member deletion")
            << "mine" << QByteArray(R"({"id":"x","permissions":{"delete":true,"download":true}})")
            << "download|details history|pin|delete";
        QTest::newRow("audit row never offers pinning") << "audit" << QByteArray(R"({"id":1})") << "details";
        // As in the rules table, a grant can be withdrawn without any permissions in its record.
        QTest::newRow("grant row") << "grants" << QByteArray(R"({"id":1})") << "details|delete";
    }

    void menu()
    {
        QFETCH(QString, section);
        QFETCH(QByteArray, item);
        QFETCH(QString, expected);
        WorkspaceActionContext context;
        context.section = section;
        context.item = parse(item);
        context.signedIn = true;
        context.canAssignRoles = true;
        const QStringList entries = workspaceMenuEntries(workspaceActionView(context).actions);
        // The entries "details", "", "delete" join to "details  delete" and then become
        // "details|delete". Two separators in a row would leave a stray space after the bar, so a
        // doubled separator fails the comparison.
        QCOMPARE(entries.join(QLatin1Char(' ')).replace(QStringLiteral("  "), QStringLiteral("|")), expected);
    }
};

ORVANE_TEST_GUILESS_MAIN(TestWorkspaceActionRules)
#include "tst_workspaceactionrules.moc"
