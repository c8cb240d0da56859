// Friend chat of the contacts controller: one open conversation, paging, idempotent sending and read marks.
#include "cloud/client/CloudClient.h"
#include "cloud/client/CanonicalUuid.h"
#include "interconnect/ContactsController.h"

#include <QJsonValue>
#include <QUrlQuery>
#include <map>

namespace orvane {

namespace {

// Counted in Unicode code points, not in the UTF-16 units that QString::size() reports.
constexpr int kMaxMessageCodePoints = 4000;

// An unsigned decimal id written exactly as its number prints (no sign, no leading zero, not 0); 0 otherwise.
quint64 messageId(const QJsonValue& value)
{
    // Ids must arrive as strings: a JSON number read as a double cannot hold every 64-bit id
    // exactly above 2^53.
    if (!value.isString())
        return 0;
    const QString text = value.toString();
    bool ok = false;
    const quint64 id = text.toULongLong(&ok, 10);
    // Printing the number back exposes other spellings: "007" parses to 7 but prints as "7", so it
    // gives 0.
    return ok && id != 0 && QString::number(id) == text ? id : 0;
}

// A read position: a malformed or missing value counts as 0.
quint64 unsignedText(const QJsonValue& value)
{
    bool ok = false;
    const quint64 id = value.toString().toULongLong(&ok, 10);
    return ok && QString::number(id) == value.toString() ? id : 0;
}

// Reads a user id sent as a JSON number. Strings and fractions such as 7.5 give 0, which never
// matches a real account or peer, as those are positive.
qint64 wholeNumber(const QJsonValue& value)
{
    if (!value.isDouble())
        return 0;
    const qint64 id = value.toInteger();
    return static_cast<double>(id) == value.toDouble() ? id : 0;
}

} // namespace

ContactsController::Done ContactsController::forConversation(std::function<void(const CloudResponse&)> handle)
{
    // Peer and generation are captured when the request is made and compared when the reply
    // arrives. A stale reply therefore cannot clear the loading or sending flag of a conversation
    // opened since.
    return [this, peer = m_conversationPeerId, generation = m_conversationGeneration,
            handle = std::move(handle)](const CloudResponse& response) {
        if (peer == m_conversationPeerId && generation == m_conversationGeneration)
            handle(response);
    };
}

void ContactsController::openFriendConversation(qint64 peerUserId)
{
    // An empty object stands for "not a friend" as well as for a contact list that is not loaded
    // yet.
    const QJsonObject found = peerUserId > 0 && m_contactsLoaded ? findFriend(peerUserId) : QJsonObject{};
    if (found.isEmpty()) {
        Q_EMIT conversationStatusChanged(QStringLiteral("请先添加对方为好友。"));
        return;
    }
    // Must come before the peer is set, because it zeroes the peer id, and before the request,
    // because the reply guard captures the new generation. Reopening the same peer also starts
    // from an empty history.
    resetConversation();
    m_conversationPeerId = peerUserId;
    m_conversationFriend = found;
    Q_EMIT conversationChanged();
    refreshFriendConversation(false);
}

void ContactsController::refreshFriendConversation(bool older)
{
    if (!m_contactsLoaded || m_conversationPeerId <= 0)
        return;
    if (m_conversationLoading) {
        // Only the newer direction is queued; paging back has to be asked for again by the caller.
        if (!older)
            m_conversationRefreshQueued = true;
        return;
    }
    if (older && (!m_conversationHasOlder || m_olderCursor.isEmpty()))
        return;
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("limit"), QStringLiteral("50"));
    if (older)
        query.addQueryItem(QStringLiteral("before_id"), m_olderCursor);
    else if (!m_newestCursor.isEmpty())
        query.addQueryItem(QStringLiteral("after_id"), m_newestCursor);
    // Fixed now, since the reply moves m_newestCursor. If a conversation has no messages and its
    // reply brings no next_cursor, the next refresh is again a first load without after_id.
    const bool firstLoad = m_newestCursor.isEmpty();
    // Raised before the signal, so a listener that refreshes in response is queued instead of
    // starting a second load.
    m_conversationLoading = true;
    Q_EMIT conversationChanged();
    // The peer id is filled in before the query is appended, so percent escapes in the encoded
    // query are not taken for place markers of arg().
    request(QByteArrayLiteral("GET"),
            QStringLiteral("contacts/messages/%1/?").arg(m_conversationPeerId) + query.toString(QUrl::FullyEncoded), {},
            forConversation([this, older, firstLoad](const CloudResponse& response) {
                conversationReply(response, older, firstLoad);
            }));
}

void ContactsController::conversationReply(const CloudResponse& response, bool older, bool firstLoad)
{
    m_conversationLoading = false;
    const QJsonObject& body = response.body;
    // mergeMessages stands last because it changes state: it runs only once the status, protocol,
    // peer and results array have passed.
    const bool accepted = response.ok() &&
                          body.value(QStringLiteral("protocol")).toString() == QLatin1String("contacts-mail1") &&
                          wholeNumber(body.value(QStringLiteral("peer")).toObject().value(QStringLiteral("id"))) ==
                              m_conversationPeerId &&
                          body.value(QStringLiteral("results")).isArray() &&
                          mergeMessages(body.value(QStringLiteral("results")).toArray());
    if (accepted) {
        m_conversationLoaded = true;
        // The maximum keeps a late reply from moving a mark back: with 42 held and 40 received, it
        // stays 42.
        m_ownReadThroughId = std::max(m_ownReadThroughId, unsignedText(body.value(QStringLiteral("read_through_id"))));
        m_peerReadThroughId =
            std::max(m_peerReadThroughId, unsignedText(body.value(QStringLiteral("peer_read_through_id"))));
        // Has to follow both the merge and the new marks, as the flags are computed from the two
        // together.
        updateReadFlags();
        const bool more = body.value(QStringLiteral("more")).toBool();
        // A page of newer messages must not touch the older cursor, because its `more` speaks of
        // the newer end. On a first load `more` means that older messages exist.
        if (firstLoad || older) {
            m_olderCursor = body.value(QStringLiteral("older_cursor")).toString();
            m_conversationHasOlder = more && !m_olderCursor.isEmpty();
        }
        if (!older) {
            const QString next = body.value(QStringLiteral("next_cursor")).toString();
            // Catches up page by page: with cursor 90 and a reply of `more` and next 140, another
            // refresh is queued and will ask after 140. A cursor that has not moved queues
            // nothing, since the same page would come back.
            if (more && !firstLoad && next != m_newestCursor)
                m_conversationRefreshQueued = true;
            if (!next.isEmpty())
                m_newestCursor = next;
        }
        Q_EMIT conversationStatusChanged(QString());
    } else if (response.status == 401 || response.status == 403) {
        // The reset also drops any queued refresh and emits conversationChanged itself, hence the
        // early return.
        resetConversation();
        refresh();
        return;
    } else if (response.status == 404) {
        // Blocks sending and marking as read until a later page is accepted. Messages already held
        // stay in place.
        m_conversationLoaded = false;
        Q_EMIT conversationStatusChanged(QStringLiteral("好友私信等待服务接入。"));
    } else {
        Q_EMIT conversationStatusChanged(response.error.isEmpty() ? QStringLiteral("聊天记录暂时无法读取。")
                                                                  : response.error);
    }
    Q_EMIT conversationChanged();
    // Runs after failed loads too, so a refresh asked for meanwhile is not lost. Going through the
    // timer merges several requests, as starting a running QTimer restarts it.
    if (m_conversationRefreshQueued) {
        m_conversationRefreshQueued = false;
        m_conversationFollowUpTimer.start();
    }
}

// Rebuilds the history through a map keyed by numeric id, which sorts it and removes duplicates: 9
// comes before 10, unlike in text order.
bool ContactsController::mergeMessages(const QJsonArray& batch)
{
    const qint64 self = accountId();
    std::map<quint64, QJsonObject> byId;
    for (const QJsonValue& held : std::as_const(m_conversationMessages))
        byId[messageId(held.toObject().value(QStringLiteral("id")))] = held.toObject();
    for (const QJsonValue& value : batch) {
        const QJsonObject message = value.toObject();
        const quint64 id = messageId(message.value(QStringLiteral("id")));
        const qint64 sender = wholeNumber(message.value(QStringLiteral("sender_id")));
        const qint64 recipient = wholeNumber(message.value(QStringLiteral("recipient_id")));
        // Signed out, `self` is 0 and no record can pass, so any batch that is not empty is
        // refused.
        const bool between = self > 0 && ((sender == self && recipient == m_conversationPeerId) ||
                                          (sender == m_conversationPeerId && recipient == self));
        if (id == 0 || !message.value(QStringLiteral("text")).isString() || !between)
            return false; // all or nothing: one foreign or malformed record spoils the page
        // A repeated id replaces the held record, including its computed "read" value. That is why
        // callers run updateReadFlags after a merge.
        byId[id] = message;
    }
    if (batch.isEmpty())
        return true;
    QJsonArray ordered;
    for (const auto& entry : byId)
        ordered.append(entry.second);
    // Reached only when the whole batch has passed; until then the work is done on the map alone.
    m_conversationMessages = ordered;
    return true;
}

void ContactsController::updateReadFlags()
{
    const qint64 self = accountId();
    for (qsizetype i = 0; i < m_conversationMessages.size(); ++i) {
        QJsonObject message = m_conversationMessages.at(i).toObject();
        const quint64 id = messageId(message.value(QStringLiteral("id")));
        const bool mine = wholeNumber(message.value(QStringLiteral("sender_id"))) == self;
        // An own message 120 with the peer's mark at 118 is unread; a received message 120 with
        // our mark at 125 is read.
        message.insert(QStringLiteral("read"), id <= (mine ? m_peerReadThroughId : m_ownReadThroughId));
        // at() and toObject() give a copy, so the changed object has to be written back.
        m_conversationMessages.replace(i, message);
    }
}

void ContactsController::sendFriendMessage(const QString& text)
{
    if (!m_contactsLoaded || !m_conversationLoaded || m_messageSending || m_conversationPeerId < 1)
        return;
    // An emoji outside the basic plane takes two QChars but counts as one here.
    const qsizetype codePoints = text.toUcs4().size();
    // Trimming serves only the emptiness check; the text goes out with its surrounding spaces.
    if (text.trimmed().isEmpty() || text.contains(QChar(0)) || codePoints > kMaxMessageCodePoints) {
        Q_EMIT conversationStatusChanged(QStringLiteral("消息须为 1 至 4000 个字符。"));
        return;
    }
    // The lookup creates an empty entry for a peer without one, and the empty id then leads to a
    // new one below.
    PendingFriendMessage& entry = m_pendingMessages[m_conversationPeerId];
    // The same text sent again after a lost reply keeps its id, so the service stores it once.
    if (entry.clientMessageId.isEmpty() || entry.text != text)
        entry = PendingFriendMessage{newCanonicalUuid(), text};
    // Copied because the reference points into the hash, which may change before the reply
    // arrives.
    const PendingFriendMessage sent = entry;
    m_messageSending = true;
    Q_EMIT conversationChanged();
    request(QByteArrayLiteral("POST"), QStringLiteral("contacts/messages/%1/").arg(m_conversationPeerId),
            {{QStringLiteral("client_message_id"), sent.clientMessageId}, {QStringLiteral("text"), sent.text}},
            forConversation([this, sent](const CloudResponse& response) { sendReply(response, sent); }));
}

void ContactsController::sendReply(const CloudResponse& response, const PendingFriendMessage& sent)
{
    m_messageSending = false;
    QString failure = response.error;
    if (failure.isEmpty()) {
        const QJsonObject& body = response.body;
        // A success status alone is not enough: the reply must echo the id, the text and both
        // parties. The merge comes last, so an unconfirmed message is never shown.
        const bool confirmed = response.ok() &&
                               body.value(QStringLiteral("client_message_id")) == QJsonValue(sent.clientMessageId) &&
                               body.value(QStringLiteral("text")) == QJsonValue(sent.text) &&
                               wholeNumber(body.value(QStringLiteral("sender_id"))) == accountId() &&
                               wholeNumber(body.value(QStringLiteral("recipient_id"))) == m_conversationPeerId &&
                               mergeMessages(QJsonArray{body});
        if (!confirmed)
            failure = QStringLiteral("消息未确认送达，请重试。");
    }
    // The pending entry stays on failure, so a retry of the same text carries the same id.
    if (!failure.isEmpty()) {
        Q_EMIT conversationStatusChanged(failure);
        if (response.status == 401 || response.status == 403) {
            resetConversation();
            refresh();
        } else {
            Q_EMIT conversationChanged();
        }
        return;
    }
    // Kept aside because a slot connected to the signals below may open another conversation, and
    // friendMessageSent must still name the right peer.
    const qint64 peer = m_conversationPeerId;
    // Once confirmed, the id is spent: typing the same text again creates a second message.
    m_pendingMessages.remove(peer);
    updateReadFlags();
    Q_EMIT conversationStatusChanged(QStringLiteral("消息已发送，好友离线时将在上线后收到。"));
    Q_EMIT friendMessageSent(peer, sent.text);
    refresh();
    // The merge did not move m_newestCursor. If a later page brings the sent message again, it
    // lands on the same id and is not doubled.
    m_conversationFollowUpTimer.start();
    Q_EMIT conversationChanged();
}

void ContactsController::markFriendConversationRead()
{
    if (!m_conversationLoaded || m_markReadInFlight || m_conversationMessages.isEmpty())
        return;
    // Taken from the cursor, not from the last message shown, so a message just sent does not
    // raise it. A cursor that is not a plain number gives 0 and ends the call below.
    const quint64 through = unsignedText(m_newestCursor);
    // With the mark at 140, a cursor of 140 sends nothing, while 155 sends through_id "155".
    if (through <= m_ownReadThroughId)
        return;
    m_markReadInFlight = true;
    request(QByteArrayLiteral("POST"), QStringLiteral("contacts/messages/%1/read/").arg(m_conversationPeerId),
            {{QStringLiteral("through_id"), QString::number(through)}},
            forConversation([this](const CloudResponse& response) { readReply(response); }));
}

void ContactsController::readReply(const CloudResponse& response)
{
    m_markReadInFlight = false;
    if (!response.error.isEmpty()) {
        Q_EMIT conversationStatusChanged(response.error);
    } else if (response.ok()) {
        // Uses the position the service returns, not the requested one; a missing value counts as
        // 0 and changes nothing. After a failure the mark stays, so the next call asks again.
        m_ownReadThroughId =
            std::max(m_ownReadThroughId, unsignedText(response.body.value(QStringLiteral("read_through_id"))));
        updateReadFlags();
        Q_EMIT conversationChanged();
        refresh();
    } else {
        Q_EMIT conversationStatusChanged(QStringLiteral("已读状态暂时无法更新。"));
    }
}

void ContactsController::resetConversation()
{
    m_conversationPeerId = 0;
    // Makes the guard from forConversation drop replies still on their way, which is what allows
    // the in-flight flags to be cleared here without waiting for them.
    ++m_conversationGeneration;
    m_conversationFriend = {};
    m_conversationMessages = {};
    m_olderCursor.clear();
    m_newestCursor.clear();
    m_ownReadThroughId = 0;
    m_peerReadThroughId = 0;
    m_conversationLoaded = false;
    m_conversationLoading = false;
    m_messageSending = false;
    m_markReadInFlight = false;
    m_conversationRefreshQueued = false;
    m_conversationHasOlder = false;
    // Otherwise a follow-up started for this conversation could fire after the next one has been
    // opened.
    m_conversationFollowUpTimer.stop();
    // Emitted last, so listeners see the fully cleared state.
    Q_EMIT conversationChanged();
}

} // namespace orvane
