// The window's content administration: editing, deleting and restoring records, sharing an asset
// and listing its grants. Every request goes through the runner; a success reloads the list.
#include "CloudWorkspaceDialog.h"

#include "FetchAllPages.h"
#include "cloud/client/CloudClient.h"
#include "cloud/client/CloudResponse.h"
#include "cloud/content/WorkspaceAdminRules.h"
#include "cloud/content/WorkspaceJson.h"
#include "cloud/content/ui/CloudShareDialog.h"
#include "cloud/content/ui/WorkspaceDialogHelpers.h"
#include "i18n/UiText.h"

#include <QInputDialog>
#include <QJsonArray>
#include <QMessageBox>
#include <QPushButton>

namespace orvane {

// Looks the key up in a table built on each call and runs the matching entry. The result only says
// whether the key belongs here: it is true even when the chosen action stops early, for instance
// because the user cancels. The section is read once, before the lookup: in "groups" the key
// "edit" runs editGroup(false), in other sections editContent(), while "group" runs
// editGroup(true) wherever the window is.
bool CloudWorkspaceDialog::handleAdminAction(const QString& key)
{
    const bool groups = m_section == QLatin1String("groups");
    const QHash<QString, std::function<void()>> actions{
        {QStringLiteral("edit"), [this, groups] { groups ? editGroup(false) : editContent(); }},
        {QStringLiteral("delete"), [this] { deleteOrRestore(false); }},
        {QStringLiteral("restore"), [this] { deleteOrRestore(true); }},
        {QStringLiteral("share"), [this] { shareContent(); }},
        {QStringLiteral("grants"), [this] { showGrants(); }},
        {QStringLiteral("memberProfile"), [this] { editMember(); }},
        {QStringLiteral("memberState"), [this] { setMemberActive(); }},
        {QStringLiteral("memberDelete"), [this] { deleteMember(); }},
        {QStringLiteral("approve"), [this] { review(true); }},
        {QStringLiteral("reject"), [this] { review(false); }},
        {QStringLiteral("assign"), [this] { assignUser(); }},
        {QStringLiteral("invite"), [this] { createInvitation(); }},
        {QStringLiteral("group"), [this] { editGroup(true); }},
        {QStringLiteral("boards"), [this] { assignBoards(); }},
        {QStringLiteral("boardAllocation"), [this] { setBoardAllocationPermission(); }},
    };
    const auto action = actions.constFind(key);
    if (action == actions.constEnd())
        return false;
    (*action)();
    return true;
}

// The request is copied into the worker's function because callers pass temporaries that are gone
// by the time the pool runs it. The worker gets the client pointer and not the window, so widgets
// are touched only in the success callback.
void CloudWorkspaceDialog::runAdminRequest(const AdminRequest& request, std::function<void(const QJsonObject&)> after)
{
    CloudClient* client = &m_client;
    runRequest([client, request] { return client->request(request.method, request.path, request.body); },
               [this, after](const CloudResponse& response) {
                   // The reload is started before `after` runs, and `after` receives the body of
                   // the administrative reply, not the reloaded list.
                   refreshList();
                   if (after)
                       after(response.body);
               },
               {}, false);
}

void CloudWorkspaceDialog::editContent()
{
    const QJsonObject item = selectedItem();
    const QString id = jsonText(item, QStringLiteral("id"));
    // The id becomes part of the request path, so anything but a UUID, such as the missing id of
    // an empty selection, ends the edit before a prompt appears.
    if (!isUuidString(id))
        return;
    const std::optional<QStringList> values = promptTextFields(
        this, uiText("修改内容"), {uiText("名称"), uiText("说明")},
        {jsonText(item, QStringLiteral("title")), jsonText(item, QStringLiteral("description"))}, false);
    if (!values)
        return;
    // Only the title is trimmed, so a title of nothing but spaces reaches the check as empty text.
    // The description is sent exactly as typed.
    const QString title = values->at(0).trimmed();
    const QString description = values->at(1);
    if (!contentEditValid(title, description)) {
        QMessageBox::warning(this, uiText("修改内容"), uiText("名称或说明无效。"));
        return;
    }
    runAdminRequest({"PATCH", QStringLiteral("/api/v1/assets/%1/").arg(id),
                     QJsonObject{{QStringLiteral("title"), title}, {QStringLiteral("description"), description}}});
}

// Both directions share the path lookup, the confirmation and the request; they differ in the verb
// and in the texts. An empty path means the current section and record offer no such operation.
void CloudWorkspaceDialog::deleteOrRestore(bool restore)
{
    const QJsonObject item = selectedItem();
    const QString path = deleteOrRestorePath(m_section, jsonText(item, QStringLiteral("id")), m_grantsTarget, restore);
    if (path.isEmpty())
        return;
    QString action;
    QString note;
    if (restore) {
        action = uiText("恢复该内容");
    } else {
        // The question borrows the caption of the delete button, so it names the action as the
        // button does at that moment. Without such a button the action word stays empty.
        const QPushButton* deleteButton = m_actions.value(QStringLiteral("delete"));
        action = deleteButton ? deleteButton->text() : QString();
        if (deleteNeedsReason(m_section, item, m_client.account().id)) {
            bool ok = false;
            const QString reason = QInputDialog::getText(this, uiText("删除下属内容"), uiText("管理删除理由（必填）"),
                                                         QLineEdit::Normal, QString(), &ok);
            // `ok` separates the two empty results: Cancel leaves silently, while a confirmed
            // reason that is blank after trimming gets a warning and also stops the deletion.
            if (!ok)
                return;
            note = reason.trimmed();
            if (note.isEmpty()) {
                QMessageBox::warning(this, uiText("删除下属内容"), uiText("请填写管理删除理由。"));
                return;
            }
        }
    }
    if (QMessageBox::question(this, uiText("确认操作"), uiText("确认%1？").arg(action),
                              QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;
    // The body carries "note" in both cases; it is empty for a restore and for a deletion that
    // needs no reason.
    runAdminRequest(
        {restore ? QByteArray("POST") : QByteArray("DELETE"), path, QJsonObject{{QStringLiteral("note"), note}}});
}

// Runs two requests in sequence: the first loads the groups the dialog offers, the second sends
// the choice. The item and its id are captured at the start, so the share concerns the asset
// selected then, even if the selection changes while the groups load.
void CloudWorkspaceDialog::shareContent()
{
    const QJsonObject item = selectedItem();
    const QString id = jsonText(item, QStringLiteral("id"));
    if (!isUuidString(id))
        return;
    CloudClient* client = &m_client;
    runRequest([client] { return orvane::fetchAllPages(*client, QStringLiteral("/api/v1/groups/")); },
               [this, item, id](const CloudResponse& response) {
                   CloudShareDialog dialog(item, response.body.value(QLatin1String("results")).toArray(), this);
                   if (dialog.exec() != QDialog::Accepted)
                       return;
                   const ShareChoice choice = dialog.choice(id);
                   // A choice without a request carries the warning to show instead, so the
                   // request may be dereferenced only after this test.
                   if (!choice.request) {
                       QMessageBox::warning(this, uiText("内容分享"),
                                            translateUiText(choice.warning, uiLanguageIsEnglish()));
                       return;
                   }
                   runAdminRequest(*choice.request);
               },
               {}, false);
}

// Target, section and page are all set before the reload. The page goes back to 1 because the old
// number counted pages of another list, and the target is kept because deleteOrRestore needs it
// later to build its path.
void CloudWorkspaceDialog::showGrants()
{
    const QString id = jsonText(selectedItem(), QStringLiteral("id"));
    if (!isUuidString(id))
        return;
    m_grantsTarget = id;
    rebuildNavigation(QStringLiteral("grants"));
    m_page = 1;
    refreshList();
}

} // namespace orvane
