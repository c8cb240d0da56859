// Rendering of the communications page: whether the selection still stands, the person completed
// from the latest lists, the device box, the possible actions and the connection line.
#include "interconnect/ui/CloudCommunicationsWidget.h"

#include "i18n/UiText.h"
#include "i18n/UiTextPlace.h"
#include "i18n/ui/UiTextBindings.h"
#include "interconnect/ContactsController.h"
#include "interconnect/InterconnectController.h"
#include "interconnect/ui/CloudFriendChatDialog.h"
#include "interconnect/ui/CloudSectionIcon.h"
#include "interconnect/ui/ContactRows.h"
#include "interconnect/ui/EndpointLabels.h"
#include "lansync/LanSyncController.h"
#include "i18n/TextInitial.h"

#include <QComboBox>
#include <QDateTime>
#include <QJsonArray>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QToolButton>

namespace orvane {
namespace {

const QString kDot = QStringLiteral(" · ");

// Linear search in which the first match wins. An empty object stands for "not listed", and
// refreshView tests for it with isEmpty() before it moves on to the next list.
QJsonObject entryWithId(const QJsonArray& list, qint64 id)
{
    for (const QJsonValue& value : list) {
        const QJsonObject entry = value.toObject();
        if (entry.value(QLatin1String("id")).toInteger() == id)
            return entry;
    }
    return {};
}

// Copies `key` of `source` into `target`, or removes it when the source has none.
void takeKey(QJsonObject& target, const QJsonObject& source, const QString& key)
{
    // Only a missing key removes the old value. A key that is present with a JSON null is copied
    // like any other value.
    const QJsonValue value = source.value(key);
    if (value.isUndefined())
        target.remove(key);
    else
        target.insert(key, value);
}

// The member id as shown: text as it is, a number in decimal.
QString memberIdText(const QJsonValue& value)
{
    // JSON has a single number type, so isDouble() is true for whole numbers as well; toInteger()
    // then prints 10023 as "10023", without exponent or fraction. A missing id is neither number
    // nor string and gives an empty text.
    if (value.isDouble())
        return QString::number(value.toInteger());
    return value.toString();
}

// The first character of the name, upper-cased.
QString initialOf(const QString& name)
{
    return textInitial(name).toUpper();
}

void setOnlineProperty(QWidget* widget, bool online)
{
    // Qt does not evaluate style sheet rules again when a dynamic property changes. Unpolishing
    // and polishing the widget makes a rule that selects on `online` take effect at once.
    widget->setProperty("online", online);
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
}

} // namespace

void CloudCommunicationsWidget::clearProfileTexts()
{
    for (QLabel* label : {m_nameLabel, m_memberIdLabel, m_accountLabel, m_relationLabel, m_connectionStateLabel,
                          m_presenceLabel, m_avatarLabel, m_hintLabel})
        setLiteralUiText(label, QString(), "text");
}

// Rebuilds the whole page from the current lists, in a fixed order: drop a selection that no
// longer stands, complete the person, refill the device box, then derive buttons, connection and
// texts from the device selected there. Each step reads what the one before it left, so they
// cannot be swapped. An empty person still runs through to the end, which is what disables the
// buttons and clears the labels.
void CloudCommunicationsWidget::refreshView()
{
    // A call that arrives while the page is being rebuilt is dropped, not queued. The flag is
    // reset only at the end of the method, so an early return added in between would have to reset
    // it and restore the box's signals.
    if (m_refreshing)
        return;
    m_refreshing = true;
    // Clearing, filling and selecting would each report a changed index although the user chose
    // nothing. The earlier block state is kept so that the end restores it instead of simply
    // unblocking.
    const bool boxBlocked = m_devicesBox->blockSignals(true);

    const qint64 account = m_contacts.accountId();
    const bool available = m_contacts.contactsLoaded();
    // A selection belongs to the account it was made under. Other people also need the contacts to
    // be loaded, since their data comes from there; the own entry may stay without them because
    // its devices can come from the interconnect.
    const bool stands =
        account == m_accountId && account >= 1 && (available || m_person.value(QLatin1String("own")).toBool());
    if (!stands) {
        // Taking over the account here lets a selection made under it pass the comparison on the
        // next refresh.
        m_accountId = account;
        m_person = {};
        m_devicesBox->clear();
        clearProfileTexts();
        m_content->setCurrentWidget(m_emptyPage);
    }

    const QJsonObject contacts = m_contacts.contacts();
    if (!m_person.isEmpty()) {
        // Both values are read before `m_person` is replaced below; the lookups and carryEndpoint
        // still need the old selection.
        const qint64 id = m_person.value(QLatin1String("id")).toInteger();
        const QJsonValue endpoint = m_person.value(QLatin1String("endpoint"));
        // The list entry replaces the person as a whole, so the endpoint remembered with the
        // selection has to be moved over. If the selection had none, one that came with the entry
        // is removed too.
        const auto carryEndpoint = [&](QJsonObject& person) {
            if (endpoint.isUndefined())
                person.remove(QStringLiteral("endpoint"));
            else
                person.insert(QStringLiteral("endpoint"), endpoint);
        };
        // The own entry is updated in place instead of being replaced by a list entry. The order
        // of the branches after it ranks the lists: somebody who is both a friend and an
        // administrator is treated as a friend.
        if (m_person.value(QLatin1String("own")).toBool()) {
            m_person.insert(QStringLiteral("endpoints"), available
                                                             ? contacts.value(QLatin1String("own_endpoints")).toArray()
                                                             : m_interconnect.endpoints());
            const QJsonObject me = contacts.value(QLatin1String("me")).toObject();
            takeKey(m_person, me, QStringLiteral("member_id"));
            takeKey(m_person, me, QStringLiteral("username"));
        } else if (QJsonObject entry = entryWithId(contacts.value(QLatin1String("friends")).toArray(), id);
                   !entry.isEmpty()) {
            entry.insert(QStringLiteral("friend"), true);
            carryEndpoint(entry);
            m_person = entry;
        } else if (entry = entryWithId(contacts.value(QLatin1String("administrators")).toArray(), id);
                   !entry.isEmpty()) {
            entry.insert(QStringLiteral("friend"), false);
            carryEndpoint(entry);
            m_person = entry;
        } else if (entry = m_person.value(QLatin1String("member")).toBool() ? m_contacts.findMember(id) : QJsonObject();
                   !entry.isEmpty()) {
            // The flag has to be set again on the fresh entry: the next refresh asks findMember()
            // only when it is there, and would otherwise drop the selection.
            entry.insert(QStringLiteral("member"), true);
            entry.insert(QStringLiteral("friend"), false);
            carryEndpoint(entry);
            m_person = entry;
        } else {
            // No longer listed anywhere: the selection is gone.
            m_person = {};
            m_content->setCurrentWidget(m_emptyPage);
        }
    }

    // Read before the box is cleared, so the user's choice survives the refill. An empty box gives
    // an empty id, and the endpoint kept with the person is used instead.
    QString previous = m_devicesBox->currentData(Qt::UserRole).toString();
    if (previous.isEmpty())
        previous = m_person.value(QLatin1String("endpoint")).toObject().value(QLatin1String("id")).toString();
    m_devicesBox->clear();
    const QJsonValue ownEndpoint(m_interconnect.endpointId());
    for (const QJsonValue& value : m_person.value(QLatin1String("endpoints")).toArray()) {
        const QJsonObject endpoint = value.toObject();
        if (endpoint.value(QLatin1String("id")) == ownEndpoint)
            continue; // this very copy
        const QString id = endpoint.value(QLatin1String("id")).toString();
        // Each item carries two values: the id under UserRole, by which the choice is found again,
        // and the whole endpoint under the next role, from which the reachability and capabilities
        // are read below.
        m_devicesBox->addItem(endpointDisplayLabel(endpoint) + kDot + endpointConnectText(endpoint), id);
        m_devicesBox->setItemData(m_devicesBox->count() - 1, endpoint, Qt::UserRole + 1);
    }
    if (const int kept = m_devicesBox->findData(previous, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
        kept >= 0) {
        m_devicesBox->setCurrentIndex(kept);
    } else {
        // Nothing chosen yet: a device that can be reached, so the actions work at once.
        for (int i = 0; i < m_devicesBox->count(); ++i) {
            // If no device can be reached, the loop leaves the current index as the filling left
            // it.
            if (m_devicesBox->itemData(i, Qt::UserRole + 1)
                    .toJsonObject()
                    .value(QLatin1String("connectable"))
                    .toBool()) {
                m_devicesBox->setCurrentIndex(i);
                break;
            }
        }
    }
    // Added only after the selection step, so the placeholder is never considered as a device.
    if (m_devicesBox->count() == 0)
        addComboUiItem(m_devicesBox, QStringLiteral("暂无在线设备"));

    const bool own = m_person.value(QLatin1String("own")).toBool();
    const ContactPresence presence = contactPresence(m_person, own);
    const QJsonObject device = m_devicesBox->currentData(Qt::UserRole + 1).toJsonObject();
    // Both ends must be online: this program's own socket and the chosen device. Without a device
    // the object is empty, and this and every capability read as false.
    const bool connectable = m_interconnect.socketOnline() && device.value(QLatin1String("connectable")).toBool();
    const QJsonObject capabilities = device.value(QLatin1String("capabilities")).toObject();
    const auto offers = [&](const char* key) { return capabilities.value(QLatin1String(key)).toBool(); };
    const bool isFriend = available && m_person.value(QLatin1String("friend")).toBool();

    // A friend can be written to with no device online. For a friend whose devices are all offline
    // this button stays enabled while assist, connect and share are disabled; anyone else needs a
    // reachable device that offers messages.
    m_messageButton->setEnabled(isFriend || (connectable && offers("message")));
    m_assistButton->setEnabled(connectable && offers("sync"));
    m_connectButton->setEnabled(connectable && offers("sync"));
    m_shareButton->setEnabled(connectable && offers("file"));
    m_chatDialog->connectButton()->setEnabled(connectable);
    m_chatDialog->shareButton()->setEnabled(connectable && offers("file"));
    m_devicesBox->setEnabled(!m_person.isEmpty() && !device.isEmpty());

    // The connection with the selected device: the last matching one decides whether an
    // invitation is pending; an active, usable one while the device is reachable means connected.
    m_activeConnectionId.clear();
    bool connected = false;
    bool pending = false;
    const QJsonValue deviceId = device.value(QLatin1String("id"));
    if (!deviceId.toString().isEmpty()) {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (const QJsonValue& value : m_interconnect.connections()) {
            const QJsonObject connection = value.toObject();
            const QJsonValue source = connection.value(QLatin1String("source_endpoint_id"));
            const QJsonValue target = connection.value(QLatin1String("target_endpoint_id"));
            // Keeps only connections between this endpoint and the selected device, in either
            // direction. Own to device and device to own both pass; own to some third endpoint
            // fails the second half.
            if ((source != ownEndpoint && target != ownEndpoint) || (source != deviceId && target != deviceId))
                continue;
            const QString status = connection.value(QLatin1String("status")).toString();
            const QDateTime expires =
                QDateTime::fromString(connection.value(QLatin1String("expires_at")).toString(), Qt::ISODateWithMs);
            // Assigned, not accumulated, so an active connection later in the list clears an
            // earlier invitation. An expiry that is missing or unreadable counts as not expired.
            pending = status == QLatin1String("pending") && (!expires.isValid() || expires > now);
            if (status == QLatin1String("active")) {
                // Set for an active connection even if it is not usable or the device is out of
                // reach, so a non-empty id does not imply `connected`.
                m_activeConnectionId = connection.value(QLatin1String("id")).toString();
                if (connectable && connection.value(QLatin1String("usable")).toBool()) {
                    connected = true;
                    // `pending` was set to false in this same pass, so `connected` and `pending`
                    // are never both true.
                    break;
                }
            }
        }
    }

    const bool paused = m_interconnect.syncPaused();
    if (m_person.isEmpty()) {
        clearProfileTexts();
    } else {
        const QString name = contactDisplayName(m_person);
        setLiteralUiText(m_nameLabel, name, "text");
        setLiteralUiText(m_avatarLabel, initialOf(name), "text");
        bindUiText(m_memberIdLabel,
                   QStringLiteral("会员 ID：") + memberIdText(m_person.value(QLatin1String("member_id"))), "text");
        setLiteralUiText(m_accountLabel, m_person.value(QLatin1String("username")).toString(), "text");
        // The default fits a person found only in the administrators list, the one lookup that
        // sets neither the own, friend nor member mark.
        QString relation = QStringLiteral("管理员");
        if (own)
            relation = QStringLiteral("我的设备");
        else if (isFriend)
            relation = QStringLiteral("我的好友");
        else if (m_person.value(QLatin1String("member")).toBool())
            relation = QStringLiteral("我的会员");
        bindUiText(m_relationLabel, relation, "text");
        setLiteralUiText(m_presenceLabel, translateUiText(contactPresenceSource(presence), uiLanguageIsEnglish()),
                         "text");

        QString line;
        // The first case that holds wins. With the socket offline, a waiting invitation still
        // shows as waiting; otherwise the interconnect's own status text explains the state, and
        // only if that is empty do the presence cases get their turn.
        if (connected) {
            QString link;
            if (paused)
                link = uiText("同步暂停", UiTextPlace::CloudWindows);
            else if (const LanSyncController* lan = m_interconnect.lanSync())
                link = lan->statusText();
            line = uiText("已连接") + kDot + link;
        } else if (pending) {
            line = uiText("等待对方确认");
        } else if (!m_interconnect.socketOnline() && !m_interconnect.statusText().isEmpty()) {
            line = translateUiText(m_interconnect.statusText(), uiLanguageIsEnglish());
        } else if (connectable) {
            line = uiText("尚未连接");
        } else if (presence.hidden) {
            line = uiText("状态未公开");
        } else if (!presence.known) {
            line = uiText("状态未获取");
        } else {
            line = uiText("暂无可连接的设备");
        }
        setLiteralUiText(m_connectionStateLabel, line, "text");
        bindUiText(m_hintLabel,
                   isFriend ? QStringLiteral("可发送离线文字消息。设备在线并同意连接后，可同步作品或传送文件。")
                            : QStringLiteral("选择在线设备，经对方同意后连接、聊天或传送文件。"),
                   "text");
    }
    setOnlineProperty(m_presenceLabel, presence.online);

    m_connectionIcon->setVisible(connected);
    m_syncLockButton->setVisible(connected);
    // The lock is updated even while hidden, so it already shows the right state when a connection
    // makes it visible.
    if (paused) {
        bindUiText(m_syncLockButton, QStringLiteral("同步已暂停"), "text");
        bindUiText(m_syncLockButton, QStringLiteral("打开锁：同步最新作品到对方软件。"), "toolTip");
        m_syncLockButton->setIcon(cloudSectionIcon(QStringLiteral("locked"), QColor(QStringLiteral("#9ba7b5"))));
    } else {
        bindUiText(m_syncLockButton, QStringLiteral("同步已开启"), "text");
        bindUiText(m_syncLockButton, QStringLiteral("关闭锁：暂停作品同步。"), "toolTip");
        m_syncLockButton->setIcon(cloudSectionIcon(QStringLiteral("unlocked"), QColor(QStringLiteral("#35d58c"))));
    }
    // Has to follow the enabling above: with an invitation still waiting for an answer, a second
    // one must not be started from these buttons.
    if (pending) {
        m_assistButton->setEnabled(false);
        m_connectButton->setEnabled(false);
    }

    // Still runs under the refresh flag, so a refresh requested from inside it returns at once.
    updateFileTransfer();
    m_refreshing = false;
    m_devicesBox->blockSignals(boxBlocked);
}

} // namespace orvane
