// Contacts panel: the contacts tree, the friend request list, the identity lines and the pending
// friend request window, rebuilt from the controllers' state.
#include "interconnect/ui/CloudContactsDock.h"

#include "i18n/UiText.h"
#include "i18n/ui/UiTextBindings.h"
#include "interconnect/ContactsController.h"
#include "interconnect/InterconnectController.h"
#include "interconnect/ui/ContactRows.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

namespace orvane {
namespace {

// Item role for the key under which rebuildContacts() remembers whether a row was expanded.
constexpr int kKeyRole = Qt::UserRole + 1;

// The hint row is enabled but not selectable, and it holds no record, so rowClicked() ignores it.
void addPlaceholder(QTreeWidgetItem* group, const char* source)
{
    auto* item = new QTreeWidgetItem(group, QStringList{uiText(source)});
    item->setFlags(Qt::ItemIsEnabled);
}

// Wraps one of the user's devices as a person record, so addPersonRow() can show it like a
// contact. The device label serves as the name. With account 42 and two phones there are two
// records, both with id 42 and one endpoint each.
QJsonObject ownRecord(qint64 accountId, const QJsonObject& endpoint)
{
    return {{QStringLiteral("id"), accountId},
            {QStringLiteral("display_name"), endpoint.value(QLatin1String("label"))},
            {QStringLiteral("endpoints"), QJsonArray{endpoint}}};
}

bool isPhone(const QJsonObject& endpoint)
{
    return endpoint.value(QLatin1String("client")).toString() == QLatin1String("tesmiro");
}

} // namespace

// Rebuilds the panel from the controllers' state. The current rows, expansion and scroll position
// are saved, the trees and lists are refilled with signals blocked, and the saved state is matched
// back by id, because the old item pointers are gone after clear(). The members tree, the buttons,
// the request window and the badge follow from the new data.
void CloudContactsDock::rebuildContacts()
{
    // A nested call returns at once. Otherwise it could clear the tree while the outer call still
    // holds item pointers such as administrators or friends.
    if (m_rebuilding)
        return;
    m_rebuilding = true;

    // The row to make current again: the endpoint row of that endpoint, or the person row itself
    // (not one of its endpoint rows, which carry the same person id).
    QString currentEndpointId;
    qint64 currentPersonId = 0;
    if (QTreeWidgetItem* current = m_contactsTree->currentItem()) {
        const QJsonObject record = current->data(0, Qt::UserRole).toJsonObject();
        currentEndpointId = record.value(QLatin1String("endpoint")).toObject().value(QLatin1String("id")).toString();
        currentPersonId = record.value(QLatin1String("id")).toInteger();
    }

    const QJsonObject contacts = m_contacts->contacts();
    const bool available = m_contacts->contactsLoaded();
    const qint64 account = accountId();
    const QString filter = m_filterEdit->text().trimmed();

    int scroll = 0;
    // Scroll and expansion carry over just within one account. After a switch the view starts at
    // the top with no remembered expansion.
    if (m_treeExpansionAccount == account) {
        scroll = m_contactsTree->verticalScrollBar()->value();
        for (QTreeWidgetItemIterator it(m_contactsTree); *it; ++it) {
            const QString key = (*it)->data(0, kKeyRole).toString();
            // Saved by key and not by position, so the state follows a group even when rows before
            // it appear or vanish. Rows without a key are not remembered.
            if (!key.isEmpty())
                m_treeExpansion.insert(key, (*it)->isExpanded());
        }
    } else {
        m_treeExpansion.clear();
        m_treeExpansionAccount = account;
    }

    const bool treeBlocked = m_contactsTree->blockSignals(true);
    const bool requestsBlocked = m_friendRequests->blockSignals(true);
    m_contactsTree->clear();

    QTreeWidgetItem* administrators =
        addContactGroupItem(m_contactsTree, QStringLiteral("group:administrators"), QStringLiteral("管理员"));
    for (const QJsonValue& value : contacts.value(QLatin1String("administrators")).toArray())
        addPersonRow(administrators, value.toObject(), false);
    // An empty list means something different before and after contacts have loaded, so the hint
    // text depends on it.
    if (administrators->childCount() == 0)
        addPlaceholder(administrators, available ? "暂无可联系的管理员" : "尚未获取管理员列表");

    QTreeWidgetItem* ownMobile =
        addContactGroupItem(m_contactsTree, QStringLiteral("group:own-mobile"), QStringLiteral("我的 Tesmiro"));
    const QJsonValue ownEndpointId(m_interconnect->endpointId());
    QList<QJsonObject> phones;
    QList<QJsonObject> computers;
    // Sorts the user's own devices into phones and everything else, leaving out the endpoint this
    // program itself runs as.
    const auto sort = [&](const QJsonObject& endpoint) {
        if (endpoint.value(QLatin1String("id")) == ownEndpointId)
            return; // this very copy
        (isPhone(endpoint) ? phones : computers).append(endpoint);
    };
    for (const QJsonValue& value : contacts.value(QLatin1String("own_endpoints")).toArray())
        sort(value.toObject());
    if (!available) {
        // Without the contacts service the own devices still come from the interconnect list.
        for (const QJsonValue& value : m_interconnect->endpoints()) {
            const QJsonObject endpoint = value.toObject();
            const QJsonValue owner = endpoint.value(QLatin1String("user_id"));
            // An entry without user_id is taken as the user's own. For account 42, entries with no
            // owner or owner 42 are kept, and one with owner 43 is dropped.
            if (owner.isUndefined() || owner.toInteger() == account)
                sort(endpoint);
        }
    }
    if (phones.isEmpty())
        addPlaceholder(ownMobile, "手机登录同一账号后显示");
    for (const QJsonObject& phone : std::as_const(phones))
        addPersonRow(ownMobile, ownRecord(account, phone), true);
    // Unlike the phone group, this group has no placeholder and is left out entirely when there is
    // nothing to list.
    if (!computers.isEmpty()) {
        QTreeWidgetItem* ownDesktop =
            addContactGroupItem(m_contactsTree, QStringLiteral("group:own-desktop"), QStringLiteral("我的其它电脑"));
        for (const QJsonObject& computer : std::as_const(computers))
            addPersonRow(ownDesktop, ownRecord(account, computer), true);
    }

    QTreeWidgetItem* friends =
        addContactGroupItem(m_contactsTree, QStringLiteral("group:friends"), QStringLiteral("我的好友"));
    for (const QJsonValue& value : contacts.value(QLatin1String("friends")).toArray()) {
        QJsonObject person = value.toObject();
        // The flag is not taken from the server data but set here, since being in this list is
        // what makes the person a friend. showContextMenu() offers removal on the strength of it.
        person.insert(QStringLiteral("friend"), true);
        // A friend stays if any one of the three fields contains the filter. Names ignore case, so
        // "ann" finds "Joanna", but the member id must match in case. An empty filter keeps
        // everybody.
        if (!filter.isEmpty() && !contactDisplayName(person).contains(filter, Qt::CaseInsensitive) &&
            !person.value(QLatin1String("username")).toString().contains(filter, Qt::CaseInsensitive) &&
            !person.value(QLatin1String("member_id")).toString().contains(filter, Qt::CaseSensitive))
            continue;
        addPersonRow(friends, person, false);
    }
    if (friends->childCount() == 0)
        addPlaceholder(friends, filter.isEmpty() ? "添加好友后在这里连接" : "没有匹配的好友");

    // Runs after all groups are filled, so that expansion and selection apply to complete rows.
    for (QTreeWidgetItemIterator it(m_contactsTree); *it; ++it) {
        QTreeWidgetItem* item = *it;
        const auto stored = m_treeExpansion.constFind(item->data(0, kKeyRole).toString());
        if (stored != m_treeExpansion.constEnd())
            item->setExpanded(stored.value());
        const QJsonObject record = item->data(0, Qt::UserRole).toJsonObject();
        const QString endpointId =
            record.value(QLatin1String("endpoint")).toObject().value(QLatin1String("id")).toString();
        // A saved endpoint id decides alone. Without one, the person id must match and the row
        // must have no endpoint: saved person 12 finds the row of person 12, not that of a device
        // below it. Group rows have id 0 and are ruled out by the test for at least 1.
        const bool matches = currentEndpointId.isEmpty()
                                 ? currentPersonId >= 1 && endpointId.isEmpty() &&
                                       record.value(QLatin1String("id")).toInteger() == currentPersonId
                                 : endpointId == currentEndpointId;
        if (matches)
            m_contactsTree->setCurrentItem(item);
    }
    m_contactsTree->verticalScrollBar()->setValue(scroll);

    // Read before clear() deletes the item. Request ids are compared as strings, and an empty one
    // restores nothing.
    const QString currentRequest =
        m_friendRequests->currentItem()
            ? m_friendRequests->currentItem()->data(Qt::UserRole).toJsonObject().value(QLatin1String("id")).toString()
            : QString();
    m_friendRequests->clear();
    const bool english = uiLanguageIsEnglish();
    const QJsonArray incoming = contacts.value(QLatin1String("incoming_requests")).toArray();
    // Incoming requests are listed first, then outgoing ones.
    for (bool isIncoming : {true, false}) {
        const QJsonArray requests =
            isIncoming ? incoming : contacts.value(QLatin1String("outgoing_requests")).toArray();
        const QString state =
            translateUiText(isIncoming ? QStringLiteral("请求添加好友") : QStringLiteral("等待对方确认"), english);
        for (const QJsonValue& value : requests) {
            QJsonObject request = value.toObject();
            // updateSelection() reads this flag to decide whether accept and reject apply to the
            // row.
            request.insert(QStringLiteral("incoming"), isIncoming);
            auto* item = new QListWidgetItem(contactDisplayName(request.value(QLatin1String("user")).toObject()) +
                                                 QStringLiteral(" · ") + state,
                                             m_friendRequests);
            item->setData(Qt::UserRole, request);
            if (!currentRequest.isEmpty() && request.value(QLatin1String("id")).toString() == currentRequest)
                m_friendRequests->setCurrentItem(item);
        }
    }
    // The count is part of the bound source, so a language switch keeps it.
    const QString requestsTitle =
        incoming.isEmpty() ? QStringLiteral("好友申请") : QStringLiteral("好友申请 (%1)").arg(incoming.size());
    // The page keeps the untranslated title, count included, while the tab shows its translation.
    if (QWidget* page = m_tabs->widget(2))
        page->setProperty("orvaneUiTabTitle", requestsTitle);
    m_tabs->setTabText(2, translateUiText(requestsTitle, english));
    fitMinimumWidth(); // a longer count may need a wider row

    const QJsonObject me = contacts.value(QLatin1String("me")).toObject();
    const QString memberId = me.value(QLatin1String("member_id")).toString();
    setLiteralUiText(m_memberIdLabel, memberId.isEmpty() ? uiText("会员 ID 尚未获取") : uiText("我的 ID：") + memberId,
                     "text");
    const QString myName = contactDisplayName(me);
    if (myName.isEmpty())
        bindUiText(m_identityLabel, QStringLiteral("联系人"), "text");
    else
        setLiteralUiText(m_identityLabel, myName, "text");

    // An account id below 1 means nobody is signed in.
    m_loginButton->setVisible(account < 1);
    // Requests, search and members need the contacts service. The first tab stays enabled because
    // the user's own devices can still be listed without it.
    for (int tab = 1; tab <= 3; ++tab)
        m_tabs->setTabEnabled(tab, available);

    const QString waiting = QStringLiteral("好友功能等待服务接入；本人设备仍可互连。");
    if (account < 1) {
        bindUiText(m_noticeLabel, QStringLiteral("登录后连接自己的设备和好友。"), "text");
        m_attentionConnections.clear();
    } else if (available) {
        // The label is shared with other messages, such as those from connectSelected(). It is
        // cleared just when it still shows the waiting text, so other notices survive the rebuild.
        if (m_noticeLabel->text() == translateUiText(waiting, english))
            setLiteralUiText(m_noticeLabel, QString(), "text");
    } else {
        bindUiText(m_noticeLabel, waiting, "text");
    }

    // The contacts tree and request list are complete from here on, so the guard can be lifted
    // before the dependent parts are updated.
    m_rebuilding = false;
    rebuildMembers();
    // rebuildMembers() updates the selection just for its own tab, and the signals of the contacts
    // tree are blocked, so the other tabs depend on this call.
    updateSelection();

    // Ids already announced belong to the previous account. Forgetting them lets the new account's
    // requests open the window, and closing it removes the old account's list from view.
    if (m_requestNoticeAccount != account) {
        m_requestNoticeAccount = account;
        m_notifiedRequestIds.clear();
        if (m_requestNotice)
            m_requestNotice->close();
    }
    if (!available || incoming.isEmpty()) {
        // close() hides the dialog without deleting it, as it does not have WA_DeleteOnClose set.
        // The same window is filled again for a later request.
        if (m_requestNotice)
            m_requestNotice->close();
    } else {
        updateRequestNotice(incoming);
    }

    // Signals come back last, so the rebuild does not trigger handlers along the way. The saved
    // states are restored instead of plain false, which keeps any block that was set before this
    // call.
    updateNotificationBadge();
    m_contactsTree->blockSignals(treeBlocked);
    m_friendRequests->blockSignals(requestsBlocked);
}

// Brings the request window in line with the incoming list. An existing window is refilled each
// time, but it is shown just when some id has not been announced yet. With announced {a, b}, the
// list [a, b] updates it silently, and [a, b, c] also shows it.
void CloudContactsDock::updateRequestNotice(const QJsonArray& incoming)
{
    bool anyNew = false;
    for (const QJsonValue& value : incoming) {
        const QString id = value.toObject().value(QLatin1String("id")).toString();
        if (!id.isEmpty() && !m_notifiedRequestIds.contains(id))
            anyNew = true;
    }
    // No window is created merely to hold requests the user has already been told about.
    if (!m_requestNotice && !anyNew)
        return;
    if (!m_requestNotice)
        createRequestNotice();

    // The selected request is remembered by id, since its row number may shift when requests are
    // added or settled.
    const QString remembered = m_requestNoticeList->currentItem()
                                   ? m_requestNoticeList->currentItem()->data(Qt::UserRole).toString()
                                   : QString();
    const bool listBlocked = m_requestNoticeList->blockSignals(true);
    m_requestNoticeList->clear();
    for (const QJsonValue& value : incoming) {
        const QJsonObject request = value.toObject();
        const QString id = request.value(QLatin1String("id")).toString();
        if (id.isEmpty())
            continue;
        const QJsonObject user = request.value(QLatin1String("user")).toObject();
        auto* item = new QListWidgetItem(contactDisplayName(user) + QStringLiteral(" · ") +
                                             user.value(QLatin1String("member_id")).toString(),
                                         m_requestNoticeList);
        item->setData(Qt::UserRole, id);
        if (id == remembered)
            m_requestNoticeList->setCurrentItem(item);
    }
    // If the remembered request is gone, the first one is selected, so accept and reject have a
    // target.
    if (!m_requestNoticeList->currentItem() && m_requestNoticeList->count() > 0)
        m_requestNoticeList->setCurrentRow(0);
    m_requestNoticeList->blockSignals(listBlocked);
    // The row-change handler from createRequestNotice() did not run while the list's signals were
    // blocked, so the button states are worked out again here.
    const bool canDecide = m_contacts->mutationsPending() <= 0 && m_requestNoticeList->currentItem();
    m_requestNoticeAccept->setEnabled(canDecide);
    m_requestNoticeReject->setEnabled(canDecide);

    QWidget* window = m_host ? m_host->window() : nullptr;
    if (!anyNew || !window || !window->isVisible())
        return; // an unseen request pops the window up on a later rebuild
    // Ids are recorded just at the point where the window is shown. Recording them before the
    // return above would make requests that arrived behind a hidden main window count as seen.
    for (const QJsonValue& value : incoming)
        m_notifiedRequestIds.insert(value.toObject().value(QLatin1String("id")).toString());
    setLiteralUiText(m_requestNoticeStatus, QString(), "text");
    m_requestNotice->show();
    // The window is brought to the front just while the panel's own window is active, so it does
    // not push forward when the user is working elsewhere.
    if (window->isActiveWindow())
        m_requestNotice->raise();
}

// Builds the window once, on the first request to announce; updateRequestNotice() fills and shows
// it. The widgets are children of the dialog and are deleted with it, so the member pointers to
// them are usable just as long as m_requestNotice is.
void CloudContactsDock::createRequestNotice()
{
    auto* notice = new QDialog(m_host.data());
    m_requestNotice = notice;
    notice->setObjectName(QStringLiteral("FriendRequestNotice"));
    bindUiText(notice, QStringLiteral("好友申请"), "windowTitle");
    // Not modal, so the user can go on working and leave the request undecided.
    notice->setModal(false);
    notice->resize(400, 290);
    auto* layout = new QVBoxLayout(notice);
    auto* intro = new QLabel(notice);
    // Plain text keeps Qt from guessing at rich text in the label.
    intro->setTextFormat(Qt::PlainText);
    intro->setWordWrap(true);
    bindUiText(intro, QStringLiteral("收到好友申请，请确认是否添加。"), "text");
    layout->addWidget(intro);
    m_requestNoticeList = new QListWidget(notice);
    m_requestNoticeList->setObjectName(QStringLiteral("PendingFriendRequestList"));
    // The stretch factor gives extra height to the list, while the labels and buttons keep their
    // natural size.
    layout->addWidget(m_requestNoticeList, 1);
    m_requestNoticeStatus = new QLabel(notice);
    m_requestNoticeStatus->setObjectName(QStringLiteral("PendingFriendRequestStatus"));
    m_requestNoticeStatus->setTextFormat(Qt::PlainText);
    m_requestNoticeStatus->setWordWrap(true);
    layout->addWidget(m_requestNoticeStatus);
    auto* buttons = new QHBoxLayout;
    m_requestNoticeAccept = new QPushButton(notice);
    m_requestNoticeAccept->setObjectName(QStringLiteral("FriendRequestAccept"));
    bindUiText(m_requestNoticeAccept, QStringLiteral("同意"), "text");
    m_requestNoticeReject = new QPushButton(notice);
    m_requestNoticeReject->setObjectName(QStringLiteral("FriendRequestReject"));
    bindUiText(m_requestNoticeReject, QStringLiteral("拒绝"), "text");
    auto* later = new QPushButton(notice);
    later->setObjectName(QStringLiteral("FriendRequestLater"));
    bindUiText(later, QStringLiteral("稍后处理"), "text");
    buttons->addWidget(m_requestNoticeAccept);
    buttons->addWidget(m_requestNoticeReject);
    buttons->addWidget(later);
    layout->addLayout(buttons);
    // Both buttons lead to decidePendingRequest(), which reads the current row at the time of the
    // click.
    connect(m_requestNoticeAccept, &QPushButton::clicked, this, [this] { decidePendingRequest(true); });
    connect(m_requestNoticeReject, &QPushButton::clicked, this, [this] { decidePendingRequest(false); });
    // Postponing just closes the window. The ids stay in m_notifiedRequestIds, so the same
    // requests do not open it again for this account, but they can still be decided in the panel's
    // request list.
    connect(later, &QPushButton::clicked, notice, &QDialog::close);
    // Keeps the buttons in step when the user picks another row. It applies the same condition as
    // updateRequestNotice(): a row is current and no change is pending.
    connect(m_requestNoticeList, &QListWidget::currentRowChanged, this, [this] {
        const bool canDecide = m_contacts->mutationsPending() <= 0 && m_requestNoticeList->currentItem();
        m_requestNoticeAccept->setEnabled(canDecide);
        m_requestNoticeReject->setEnabled(canDecide);
    });
}

} // namespace orvane
