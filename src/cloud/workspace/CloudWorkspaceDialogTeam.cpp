// The window's team administration: member details, profile and quota, enabling and deleting
// accounts, review, roles and managers, invitations, share groups and board assignment. The
// service decides every right and the role hierarchy; these only offer choices and send them.
#include "CloudWorkspaceDialog.h"

#include "FetchAllPages.h"
#include "cloud/client/CloudClient.h"
#include "cloud/client/CloudResponse.h"
#include "cloud/content/WorkspaceAdminRules.h"
#include "cloud/content/WorkspaceJson.h"
#include "cloud/content/ui/CloudInvitationDialog.h"
#include "cloud/content/ui/CloudMemberBoardsDialog.h"
#include "cloud/content/ui/CloudMemberDeleteDialog.h"
#include "cloud/content/ui/CloudMemberDetailsDialog.h"
#include "cloud/content/ui/CloudMemberProfileDialog.h"
#include "cloud/content/ui/CloudMemberRoleDialog.h"
#include "cloud/content/ui/WorkspaceDialogHelpers.h"
#include "i18n/UiText.h"
#include "i18n/ui/UiTextBindings.h"

#include <QInputDialog>
#include <QJsonArray>
#include <QLabel>
#include <QMessageBox>
#include <QTableWidget>

namespace orvane {

namespace {

// The member's id text when it is a decimal integer of 1 or more and `permission` (when given)
// is granted on the row; else empty.
QString memberIdWithRight(const QJsonObject& item, const char* permission)
{
    const QString id = jsonText(item, QStringLiteral("id"));
    if (positiveRecordId(id) < 1)
        return {};
    // A null permission skips this test; review and assignUser pass one and check the id alone.
    if (permission && !jsonBool(jsonObject(item, QStringLiteral("permissions")), QString::fromLatin1(permission)))
        return {};
    return id;
}

} // namespace

// The dialog gets a function and not a copy of the presence, so each time it asks it sees the
// latest contents of m_presence.
void CloudWorkspaceDialog::showMemberDetails()
{
    const QJsonObject item = selectedItem();
    if (item.isEmpty())
        return;
    // JSON numbers are read as doubles, which hold whole numbers exactly up to 2^53. An id that is
    // not a number becomes 0.
    const qint64 memberId = qint64(item.value(QLatin1String("id")).toDouble());
    CloudMemberDetailsDialog dialog(
        m_client, item, [this, memberId] { return m_presence.value(memberId); }, this);
    dialog.exec();
}

// Reads the visible texts from the table instead of the record, so it works for any section's
// columns. Each line is the column caption, a full-width colon and the cell text.
void CloudWorkspaceDialog::showRowSummary()
{
    const int row = m_table->currentRow();
    if (row < 0)
        return;
    QStringList lines;
    for (int column = 0; column < m_table->columnCount(); ++column) {
        const QTableWidgetItem* header = m_table->horizontalHeaderItem(column);
        const QTableWidgetItem* cell = m_table->item(row, column);
        // Columns without a caption are the ones populateList hides, so they are left out here
        // too.
        if (header && cell && !header->text().isEmpty())
            lines.append(header->text() + QStringLiteral("：") + cell->text());
    }
    QMessageBox::information(this, uiText("云端内容详情"), lines.join(QLatin1Char('\n')));
}

// The record and id are taken before the dialog opens. exec() keeps processing events, and the
// request must still go to the member the dialog was opened for.
void CloudWorkspaceDialog::editMember()
{
    const QJsonObject item = selectedItem();
    const QString id = memberIdWithRight(item, "edit_profile");
    if (id.isEmpty())
        return;
    CloudMemberProfileDialog dialog(item, m_client.account().canAssignRoles, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    runAdminRequest({"PATCH", QStringLiteral("/api/v1/team/") + id + QStringLiteral("/profile/"), dialog.body()});
}

// Switches the account to the opposite state. For an active member the question speaks of
// disabling and the request carries active = false; for a disabled one both are reversed.
void CloudWorkspaceDialog::setMemberActive()
{
    const QJsonObject item = selectedItem();
    const QString id = memberIdWithRight(item, "set_active");
    if (id.isEmpty())
        return;
    const bool active = jsonBool(item, QStringLiteral("is_active"));
    QMessageBox question(
        QMessageBox::Question, uiText(active ? "停用账号" : "启用账号"),
        uiText("确定%1账号 %2？").arg(uiText(active ? "停用" : "启用"), jsonText(item, QStringLiteral("username"))),
        QMessageBox::Yes | QMessageBox::No, this);
    // Pressing Enter without choosing must not change the account.
    question.setDefaultButton(QMessageBox::No);
    if (question.exec() != QMessageBox::Yes)
        return;
    runAdminRequest({"POST", QStringLiteral("/api/v1/team/") + id + QStringLiteral("/state/"),
                     QJsonObject{{QStringLiteral("active"), !active}}});
}

// Needs both an accepted dialog and its confirmed() flag before anything is sent; the dialog also
// supplies the request body.
void CloudWorkspaceDialog::deleteMember()
{
    const QJsonObject item = selectedItem();
    const QString id = memberIdWithRight(item, "delete");
    if (id.isEmpty())
        return;
    CloudMemberDeleteDialog dialog(jsonText(item, QStringLiteral("username")), this);
    if (dialog.exec() != QDialog::Accepted || !dialog.confirmed())
        return;
    runAdminRequest({"POST", QStringLiteral("/api/v1/team/") + id + QStringLiteral("/delete/"), dialog.body()},
                    [this](const QJsonObject& reply) {
                        // Stands until the reloaded page writes its own text into the status line.
                        if (jsonBool(reply, QStringLiteral("cleanup_pending")))
                            bindUiText(m_status, QStringLiteral("会员已删除，资源清理待服务器完成。"), "text");
                    });
}

// Sends an approval or a refusal with a note. The rights on the row are not tested here, only that
// the id is valid.
void CloudWorkspaceDialog::review(bool approve)
{
    const QString id = memberIdWithRight(selectedItem(), nullptr);
    if (id.isEmpty())
        return;
    // Tells a cancelled prompt from an empty note: cancel sends nothing, while OK with no text
    // sends an empty note.
    bool ok = false;
    const QString note = QInputDialog::getText(this, uiText(approve ? "审核通过" : "拒绝申请"), uiText("审核说明"),
                                               QLineEdit::Normal, QString(), &ok);
    if (!ok)
        return;
    runAdminRequest(
        {"POST", QStringLiteral("/api/v1/team/%1/review/").arg(id),
         QJsonObject{{QStringLiteral("decision"), approve ? QStringLiteral("approve") : QStringLiteral("reject")},
                     {QStringLiteral("note"), note}}});
}

// Works in two steps: a worker collects the managers from all pages, then the success function
// opens the role dialog with them. If the first step fails no dialog appears and the warning box
// shows the error.
void CloudWorkspaceDialog::assignUser()
{
    const QJsonObject item = selectedItem();
    const QString id = memberIdWithRight(item, nullptr);
    if (id.isEmpty())
        return;
    CloudClient* client = &m_client;
    // The qualifier selects the free function that takes a client; the member of the same name
    // would hide it.
    runRequest([client] { return orvane::fetchAllPages(*client, QStringLiteral("/api/v1/team/?managers=1")); },
               [this, item, id](const CloudResponse& response) {
                   CloudMemberRoleDialog dialog(item, m_client.account().forumRole,
                                                response.body.value(QLatin1String("results")).toArray(), this);
                   if (dialog.exec() != QDialog::Accepted)
                       return;
                   // Uses the same path as review, but with PATCH and the dialog's body instead of
                   // POST and a decision. Busy has already ended when this runs, so a new request
                   // can start.
                   runAdminRequest({"PATCH", QStringLiteral("/api/v1/team/%1/review/").arg(id), dialog.body()});
               },
               {}, false);
}

void CloudWorkspaceDialog::createInvitation()
{
    CloudInvitationDialog dialog(this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    CloudClient* client = &m_client;
    // Copied out because the dialog is gone by the time the worker runs.
    const QJsonObject body = dialog.body();
    runRequest([client, body] { return client->request("POST", QStringLiteral("/api/v1/invitations/"), body); },
               [this](const CloudResponse& response) {
                   // The whole code exists only in this reply: shown once, never stored.
                   promptTextFields(this, uiText("邀请码仅显示这一次，请复制保存"), {uiText("下属注册邀请码")},
                                    {jsonText(response.body, QStringLiteral("code"))}, true);
                   // Reached only after the prompt with the code is closed, so the reload cannot
                   // disturb it. The first page of the invitations is then loaded.
                   rebuildNavigation(QStringLiteral("invitations"));
                   m_page = 1;
                   refreshList();
               },
               {}, false);
}

// Serves both creating and editing. A new group starts from an empty object, so both fields are
// blank; an existing one must have a positive id and fills the fields with its name and members.
void CloudWorkspaceDialog::editGroup(bool create)
{
    QJsonObject group;
    QString id;
    if (!create) {
        group = selectedItem();
        id = jsonText(group, QStringLiteral("id"));
        if (positiveRecordId(id) < 1)
            return;
    }
    const std::optional<QStringList> values = promptTextFields(
        this, uiText("分享组"), {uiText("组名称"), uiText("成员账号（英文逗号分隔）")},
        {jsonText(group, QStringLiteral("name")), joinGroupMembers(group.value(QLatin1String("members")).toArray())},
        false);
    if (!values)
        return;
    const QString name = values->at(0).trimmed();
    // The length is tested after trimming, so a name of spaces alone counts as empty. The limits
    // are also written out in the two warning texts, which must change along with the constants.
    if (name.isEmpty() || name.size() > kGroupNameMax) {
        QMessageBox::warning(this, uiText("分享组"), uiText("组名称须为 1–80 个字符。"));
        return;
    }
    // The limit applies to the separate accounts found in the text, not to its length.
    const QStringList members = splitGroupMembers(values->at(1));
    if (members.size() > kGroupMembersMax) {
        QMessageBox::warning(this, uiText("分享组"), uiText("分享组最多 200 名成员。"));
        return;
    }
    // Creating posts to the collection, while editing group 7 patches /api/v1/groups/7/. Either
    // way the full member list from the field is sent, not just the changes.
    const AdminRequest request{
        create ? QByteArray("POST") : QByteArray("PATCH"),
        create ? QStringLiteral("/api/v1/groups/") : QStringLiteral("/api/v1/groups/%1/").arg(id),
        QJsonObject{{QStringLiteral("name"), name}, {QStringLiteral("members"), QJsonArray::fromStringList(members)}}};
    CloudClient* client = &m_client;
    runRequest([client, request] { return client->request(request.method, request.path, request.body); },
               [this](const CloudResponse&) {
                   rebuildNavigation(QStringLiteral("groups"));
                   m_page = 1;
                   refreshList();
               },
               {}, false);
}

// Loads the member's boards, lets the user edit them and sends the choice back to the same path.
// The path is captured once, so both requests concern the same member even if the selection
// changes in between.
void CloudWorkspaceDialog::assignBoards()
{
    const QString id = memberIdWithRight(selectedItem(), "allocate_boards");
    if (id.isEmpty())
        return;
    const QString path = QStringLiteral("/api/v1/team/") + id + QStringLiteral("/boards/");
    CloudClient* client = &m_client;
    runRequest([client, path] { return client->request("GET", path, QJsonObject()); },
               [this, path](const CloudResponse& response) {
                   CloudMemberBoardsDialog dialog(response.body, this);
                   if (dialog.exec() != QDialog::Accepted)
                       return;
                   // Carries the complete selection from the dialog, not the difference from what
                   // was loaded.
                   runAdminRequest({"PUT", path, QJsonObject{{QStringLiteral("category_ids"), dialog.categoryIds()}}});
               },
               {}, false);
}

// The question has three outcomes: Yes sends allowed = true, No sends allowed = false and
// withdraws the right, and Cancel sends nothing.
void CloudWorkspaceDialog::setBoardAllocationPermission()
{
    const QString id = memberIdWithRight(selectedItem(), "set_board_allocation_permission");
    if (id.isEmpty())
        return;
    QMessageBox question(QMessageBox::Question, uiText("无邀请码会员版块分配权限"),
                         uiText("是否允许该管理员为未通过邀请码加入的会员分配版块？\n选择“否”撤销该权限。"),
                         QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, this);
    question.setDefaultButton(QMessageBox::Cancel);
    // Escape or closing the box must count as Cancel, because No is a real decision here and would
    // revoke the permission.
    question.setEscapeButton(QMessageBox::Cancel);
    const int answer = question.exec();
    if (answer != QMessageBox::Yes && answer != QMessageBox::No)
        return;
    runAdminRequest({"PUT", QStringLiteral("/api/v1/team/") + id + QStringLiteral("/board-allocation-permission/"),
                     QJsonObject{{QStringLiteral("allowed"), answer == QMessageBox::Yes}}});
}

} // namespace orvane
