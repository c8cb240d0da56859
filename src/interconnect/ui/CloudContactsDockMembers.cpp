// Contacts panel: the members tab, members grouped under their moderators.
#include "interconnect/ui/CloudContactsDock.h"

#include "i18n/UiText.h"
#include "i18n/ui/UiTextBindings.h"
#include "interconnect/ContactsController.h"
#include "interconnect/ui/ContactRows.h"

#include <QJsonArray>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <map>

namespace orvane {
namespace {

// Item role for the key under which a row's expansion is remembered. It sits next to Qt::UserRole,
// which holds the row's record.
constexpr int kKeyRole = Qt::UserRole + 1;

bool isModerator(const QJsonObject& record)
{
    return record.value(QLatin1String("role")).toString() == QLatin1String("moderator");
}

} // namespace

// Works on its own copy of the record and adds the flags that the panel reads later. "friend" is
// looked up in the loaded friends list, and showContextMenu() uses the same key for contact rows.
QJsonObject CloudContactsDock::memberRowData(QJsonObject member) const
{
    const QJsonValue id = member.value(QLatin1String("id"));
    bool isFriend = false;
    for (const QJsonValue& value : m_contacts->contacts().value(QLatin1String("friends")).toArray()) {
        if (value.toObject().value(QLatin1String("id")) == id) {
            isFriend = true;
            break;
        }
    }
    member.insert(QStringLiteral("member"), true);
    member.insert(QStringLiteral("friend"), isFriend);
    return member;
}

// Refills the whole tree from the controller: save the view state, clear, collect moderators, add
// their headers, add the members, then restore the state. rebuildContacts() calls it on each full
// pass, so it must keep the user's place.
void CloudContactsDock::rebuildMembers()
{
    const qint64 account = accountId();
    // The row to make current again: the member's own row or header, or one of its endpoint rows
    // (which carry the member's id too).
    qint64 selectedId = 0;
    QString selectedEndpointId;
    int scroll = 0;
    // View state belongs to one account. After an account change, selection and scroll keep their
    // zero defaults and the remembered expansion is dropped.
    if (m_membersExpansionAccount == account) {
        if (QTreeWidgetItem* current = m_membersTree->currentItem()) {
            const QJsonObject record = current->data(0, Qt::UserRole).toJsonObject();
            selectedId = record.value(QLatin1String("id")).toInteger();
            selectedEndpointId =
                record.value(QLatin1String("endpoint")).toObject().value(QLatin1String("id")).toString();
        }
        scroll = m_membersTree->verticalScrollBar()->value();
        for (int i = 0; i < m_membersTree->topLevelItemCount(); ++i) {
            QTreeWidgetItem* item = m_membersTree->topLevelItem(i);
            const QString key = item->data(0, kKeyRole).toString();
            if (!key.isEmpty())
                m_membersExpansion.insert(key, item->isExpanded());
        }
    } else {
        m_membersExpansion.clear();
        m_membersExpansionAccount = account;
    }

    // Clearing and refilling would otherwise emit selection signals for a half-built tree. The
    // earlier blocking state is kept and put back at the end, so a block set by a caller survives.
    const bool blocked = m_membersTree->blockSignals(true);
    m_membersTree->clear();

    const QJsonArray members = m_contacts->members();
    // An ordered map, so the headers come out by ascending moderator id whatever the order of the
    // member list.
    std::map<qint64, QJsonObject> moderators;
    for (const QJsonValue& value : members) {
        const QJsonObject member = value.toObject();
        // A moderator can appear as a list entry and as the "manager" of others. The list entry
        // overwrites, while try_emplace() merely fills a gap. If a member managed by 7 comes
        // first, the manager object is stored, and entry 7 replaces it later; in the reverse order
        // entry 7 stays.
        if (isModerator(member))
            moderators[member.value(QLatin1String("id")).toInteger()] = member;
        const QJsonObject manager = member.value(QLatin1String("manager")).toObject();
        if (isModerator(manager))
            moderators.try_emplace(manager.value(QLatin1String("id")).toInteger(), manager);
    }
    QHash<qint64, QTreeWidgetItem*> headers;
    for (const auto& [id, moderator] : moderators) {
        QTreeWidgetItem* header =
            addContactGroupItem(m_membersTree, QStringLiteral("moderator:%1").arg(id), contactDisplayName(moderator));
        header->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        // The header carries a full person record, so a moderator can be selected and clicked like
        // a member.
        header->setData(0, Qt::UserRole, memberRowData(moderator));
        header->setData(
            0, Qt::DecorationRole,
            contactAvatarIcon(contactDisplayName(moderator), contactPresence(moderator, false).online, false));
        header->setData(0, Qt::ToolTipRole,
                        plainToolTip(uiText("版主") + QStringLiteral(" · ID ") +
                                     moderator.value(QLatin1String("member_id")).toString()));
        headers.insert(id, header);
    }
    for (const QJsonValue& value : members) {
        const QJsonObject member = value.toObject();
        // Moderators already have a header and would show up twice.
        if (isModerator(member))
            continue;
        QTreeWidgetItem* header = headers.value(member.value(QLatin1String("manager_id")).toInteger());
        addPersonRow(header, memberRowData(member), false, m_membersTree);
    }

    // One pass restores both expansion and selection. A header "moderator:7" saved as collapsed is
    // collapsed again, and a key not seen before keeps the state it was created with.
    for (QTreeWidgetItemIterator it(m_membersTree); *it; ++it) {
        QTreeWidgetItem* item = *it;
        const auto stored = m_membersExpansion.constFind(item->data(0, kKeyRole).toString());
        if (stored != m_membersExpansion.constEnd())
            item->setExpanded(stored.value());
        if (selectedId <= 0)
            continue;
        const QJsonObject record = item->data(0, Qt::UserRole).toJsonObject();
        // Both ids must agree, because endpoint rows repeat the member's id. For member 12, an
        // empty saved endpoint id picks the member's own row, and a saved "e1" picks that device's
        // row.
        if (record.value(QLatin1String("id")).toInteger() == selectedId &&
            record.value(QLatin1String("endpoint")).toObject().value(QLatin1String("id")).toString() ==
                selectedEndpointId)
            m_membersTree->setCurrentItem(item);
    }
    // Set after the rows exist, since an empty tree has no scroll range to accept the value.
    m_membersTree->verticalScrollBar()->setValue(scroll);

    const QString status = m_contacts->membersStatus();
    bindUiText(m_membersStatus, status.isEmpty() ? QStringLiteral("选择此页查看会员分组。") : status, "text");
    m_membersRefreshButton->setEnabled(m_contacts->contactsLoaded() && !m_contacts->membersLoading());
    m_membersMoreButton->setVisible(m_contacts->membersHaveMore());
    m_membersMoreButton->setEnabled(!m_contacts->membersLoading());
    // The selection is shared with the contacts tab, so it is recomputed here just while the
    // members tab is showing. The call is explicit because the tree's signals are still blocked.
    if (m_tabs->currentIndex() == 3)
        updateSelection();
    m_membersTree->blockSignals(blocked);
}

} // namespace orvane
