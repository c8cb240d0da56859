// Contacts panel: what the current row means and what the user can do with it.
#include "interconnect/ui/CloudContactsDock.h"

#include "i18n/UiText.h"
#include "i18n/ui/UiTextBindings.h"
#include "interconnect/ContactsController.h"
#include "interconnect/InterconnectController.h"

#include <QAction>
#include <QClipboard>
#include <QDateTime>
#include <QGuiApplication>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

namespace orvane {
namespace {

// With no current row the result is an empty object, so callers can read its keys without a check:
// a missing id reads as 0 and a missing flag as false, which leaves the buttons in
// updateSelection() disabled.
QJsonObject rowData(const QListWidget* list)
{
    const QListWidgetItem* item = list->currentItem();
    return item ? item->data(Qt::UserRole).toJsonObject() : QJsonObject();
}

// Tells whether an invitation is still open. Status alone is not enough, because a record can go
// on saying "pending" after its expires_at has passed.
bool isLivePending(const QJsonObject& connection)
{
    if (connection.value(QLatin1String("status")).toString() != QLatin1String("pending"))
        return false;
    const QDateTime expires =
        QDateTime::fromString(connection.value(QLatin1String("expires_at")).toString(), Qt::ISODateWithMs);
    // A missing or unreadable expiry counts as no expiry, so the invitation stays live. With a
    // readable one, an expiry five minutes ahead gives true, and one equal to the current time
    // gives false.
    return !expires.isValid() || expires > QDateTime::currentDateTimeUtc();
}

} // namespace

// Derives m_selection, m_selectedEndpoint and the enabled state of the request buttons from the
// current rows. connectSelected(), showContextMenu() and rowClicked() call it before they use the
// selection, so they do not act on a row that has since been replaced.
void CloudContactsDock::updateSelection()
{
    const QTreeWidgetItem* current = visibleTree()->currentItem();
    m_selection = current ? current->data(0, Qt::UserRole).toJsonObject() : QJsonObject();

    // Cleared first, so that a row which resolves to no device does not keep the device of the row
    // before it.
    m_selectedEndpoint = {};
    const QJsonValue endpoint = m_selection.value(QLatin1String("endpoint"));
    // An endpoint row names its device directly. A person row has just a list, and it resolves to
    // a device when exactly one is left after taking out this copy's own endpoint: [own, A]
    // selects A, while [A, B] selects nothing because the choice would be ambiguous.
    if (endpoint.isObject()) {
        m_selectedEndpoint = endpoint.toObject();
    } else {
        const QJsonValue ownId(m_interconnect->endpointId());
        QJsonArray others;
        for (const QJsonValue& value : m_selection.value(QLatin1String("endpoints")).toArray())
            if (value.toObject().value(QLatin1String("id")) != ownId)
                others.append(value);
        if (others.size() == 1)
            m_selectedEndpoint = others.first().toObject();
    }

    const bool available = m_contacts->contactsLoaded();
    const bool idle = m_contacts->mutationsPending() <= 0;
    const QJsonObject result = rowData(m_searchResults);
    const QJsonValue resultId = result.value(QLatin1String("id"));
    // A usable account id is at least 1, so a missing result (id 0) disables the button, as does
    // finding oneself. Nothing may be sent while another change is pending.
    bool canSend = available && idle && resultId.toInteger() >= 1 && resultId.toInteger() != accountId() &&
                   !result.value(QLatin1String("is_friend")).toBool();
    // The result's own is_friend flag and the loaded friends list are separate data, so both are
    // checked and either one is enough to disable the button.
    for (const QJsonValue& value : m_contacts->contacts().value(QLatin1String("friends")).toArray())
        if (value.toObject().value(QLatin1String("id")) == resultId)
            canSend = false;
    m_sendRequestButton->setEnabled(canSend);

    // Incoming and outgoing requests share one list. rebuildContacts() stores the "incoming" flag
    // on each row, and an outgoing request cannot be accepted or rejected from here.
    const bool canDecide = available && idle && rowData(m_friendRequests).value(QLatin1String("incoming")).toBool();
    m_acceptButton->setEnabled(canDecide);
    m_rejectButton->setEnabled(canDecide);
}

// Opens a conversation with the selected device. An existing live connection to it is reused, and
// a new invitation goes out just when there is none. It returns without doing anything if no
// device is resolved, the socket is offline or the device is not connectable.
void CloudContactsDock::connectSelected(int tabIndex, const QString& editingMode)
{
    updateSelection();
    const QString target = m_selectedEndpoint.value(QLatin1String("id")).toString();
    if (target.isEmpty() || !m_interconnect->socketOnline() ||
        !m_selectedEndpoint.value(QLatin1String("connectable")).toBool())
        return;

    const QJsonValue own(m_interconnect->endpointId());
    const QJsonValue peer(target);
    for (const QJsonValue& value : m_interconnect->connections()) {
        const QJsonObject connection = value.toObject();
        const QJsonValue source = connection.value(QLatin1String("source_endpoint_id"));
        const QJsonValue destination = connection.value(QLatin1String("target_endpoint_id"));
        // Either side may have started the connection, so both directions count as a link between
        // the two devices.
        const bool links = (source == peer && destination == own) || (destination == peer && source == own);
        const bool live = isLivePending(connection) ||
                          connection.value(QLatin1String("status")).toString() == QLatin1String("active");
        if (!live || !links)
            continue;
        // A connection with the sync scope already has a fixed editor. Mode "assist" expects the
        // peer as editor, and other modes expect this device. If this device is the editor and
        // "assist" is asked for, the user gets a notice and no conversation is opened.
        if (tabIndex == 0 && connection.value(QLatin1String("scopes")).toArray().contains(QStringLiteral("sync"))) {
            const QJsonValue editor = editingMode != QLatin1String("assist") ? own : peer;
            if (connection.value(QLatin1String("editor_endpoint_id")) != editor) {
                bindUiText(m_noticeLabel, QStringLiteral("同步方向已确定，请先断开连接再选择协助方向。"), "text");
                return;
            }
        }
        // Opening the connection counts as having seen it, so its attention mark is removed before
        // the badge is recomputed.
        const QString id = connection.value(QLatin1String("id")).toString();
        m_interconnect->selectConnection(id);
        m_attentionConnections.remove(id);
        updateNotificationBadge();
        Q_EMIT openConversation(target, tabIndex);
        return;
    }

    // The invitation asks just for scopes the peer reports as true. For example, {message: true,
    // file: false, sync: true} gives "message" and "sync".
    const QJsonObject capabilities = m_selectedEndpoint.value(QLatin1String("capabilities")).toObject();
    QList<QString> scopes;
    for (const char* scope : {"message", "file", "sync"})
        if (capabilities.value(QLatin1String(scope)).toBool())
            scopes.append(QString::fromLatin1(scope));
    // The control scope also depends on the client type, so the capability flag by itself does not
    // add it.
    if (m_selectedEndpoint.value(QLatin1String("client")).toString() == QLatin1String("tesmiro") &&
        capabilities.value(QLatin1String("control")).toBool())
        scopes.append(QStringLiteral("control"));
    if (scopes.isEmpty()) {
        bindUiText(m_noticeLabel, QStringLiteral("对方的软件尚不支持互通。"), "text");
        return;
    }
    m_interconnect->invite(target, scopes, editingMode);
    Q_EMIT openConversation(target, tabIndex);
}

// Finds the row of a given device, makes it current and then takes the same path as a user's
// selection. The contacts tree is searched before the members tree, and the first match ends the
// search.
void CloudContactsDock::connectToEndpoint(const QString& endpointId, int tabIndex, const QString& editingMode)
{
    if (endpointId.isEmpty())
        return;
    const std::pair<QTreeWidget*, int> trees[] = {{m_contactsTree, 0}, {m_membersTree, 3}};
    for (const auto& [tree, tab] : trees) {
        for (QTreeWidgetItemIterator it(tree); *it; ++it) {
            const QJsonObject endpoint =
                (*it)->data(0, Qt::UserRole).toJsonObject().value(QLatin1String("endpoint")).toObject();
            // Person rows and group rows have no "endpoint" object and are skipped, even if their
            // "endpoints" list holds the wanted id.
            if (endpoint.isEmpty() || endpoint.value(QLatin1String("id")).toString() != endpointId)
                continue;
            // connectSelected() starts from the current row of visibleTree(), so the tab and the
            // row must both be set before the call.
            m_tabs->setCurrentIndex(tab);
            tree->setCurrentItem(*it);
            connectSelected(tabIndex, editingMode);
            return;
        }
    }
    bindUiText(m_noticeLabel, QStringLiteral("设备列表已变化，请刷新后重新选择。"), "text");
}

// The mark stays until connectSelected() reuses this connection or rebuildContacts() runs with
// nobody signed in.
void CloudContactsDock::markConnectionActivity(const QString& connectionId)
{
    if (connectionId.isEmpty())
        return;
    m_attentionConnections.insert(connectionId);
    updateNotificationBadge();
}

void CloudContactsDock::decideSelectedRequest(bool accept)
{
    const QListWidgetItem* item = m_friendRequests->currentItem();
    if (!item)
        return;
    m_contacts->decideFriendRequest(item->data(Qt::UserRole).toJsonObject().value(QLatin1String("id")).toString(),
                                    accept);
}

// Rows in the notice window hold the bare request id, unlike the rows of m_friendRequests, which
// hold the whole request. The window is tested before its list because createRequestNotice() makes
// them together.
void CloudContactsDock::decidePendingRequest(bool accept)
{
    if (m_contacts->mutationsPending() > 0 || !m_requestNotice || !m_requestNoticeList->currentItem())
        return;
    m_contacts->decideFriendRequest(m_requestNoticeList->currentItem()->data(Qt::UserRole).toString(), accept);
}

void CloudContactsDock::refreshAll()
{
    m_contacts->refresh();
    m_interconnect->refresh();
    if (m_tabs->currentIndex() == 3)
        m_contacts->loadMembers(true);
}

void CloudContactsDock::copyMemberId()
{
    const QString memberId =
        m_contacts->contacts().value(QLatin1String("me")).toObject().value(QLatin1String("member_id")).toString();
    // An unknown id leaves the clipboard as it was instead of emptying it.
    if (!memberId.isEmpty())
        QGuiApplication::clipboard()->setText(memberId);
}

void CloudContactsDock::searchMembers()
{
    m_contacts->search(m_searchEdit->text());
}

void CloudContactsDock::sendFriendRequest()
{
    const QListWidgetItem* item = m_searchResults->currentItem();
    if (!item)
        return;
    m_contacts->sendFriendRequest(item->data(Qt::UserRole).toJsonObject().value(QLatin1String("id")).toInteger());
}

void CloudContactsDock::removeSelectedFriend()
{
    // The id is copied before the question is asked, so a selection that changes while the
    // question is open does not change who gets removed.
    const qint64 id = m_selection.value(QLatin1String("id")).toInteger();
    if (id <= 0)
        return;
    if (m_ask(this, uiText("移除好友"), uiText("移除好友将停止双方互通，是否继续？")) == QMessageBox::Yes)
        m_contacts->removeFriend(id);
}

void CloudContactsDock::showContextMenu(const QPoint& point)
{
    QTreeWidgetItem* item = m_contactsTree->itemAt(point);
    if (!item)
        return;
    // The row under the pointer becomes current first, because removeSelectedFriend() works on
    // m_selection and not on the clicked position.
    m_contactsTree->setCurrentItem(item);
    updateSelection();
    if (!m_selection.value(QLatin1String("friend")).toBool())
        return;
    // Shown without a nested event loop, so a rebuild while it is open finds no dangling row.
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("ContactsContextMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* remove = menu->addAction(uiText("移除好友"));
    remove->setObjectName(QStringLiteral("ContactsRemoveFriend"));
    remove->setEnabled(m_contacts->contactsLoaded() && m_contacts->mutationsPending() <= 0);
    // The queued connection runs the removal from the event loop, after the menu has finished
    // handling the click, so the confirmation does not open from inside the menu's own event
    // handling.
    connect(remove, &QAction::triggered, this, &CloudContactsDock::removeSelectedFriend, Qt::QueuedConnection);
    menu->popup(m_contactsTree->viewport()->mapToGlobal(point));
}

void CloudContactsDock::rowClicked(QTreeWidgetItem* item)
{
    // Rows without a record, such as placeholders, stand for nobody and emit no signal.
    if (!item || item->data(0, Qt::UserRole).toJsonObject().isEmpty())
        return;
    updateSelection();
    Q_EMIT personClicked(m_selection);
}

} // namespace orvane
