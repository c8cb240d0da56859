// Contact list, search, friend requests, member directory and the endpoint hand-over.
#include "interconnect/ContactsController.h"

#include "cloud/client/CloudClient.h"
#include "cloud/client/CanonicalUuid.h"
#include "cloud/client/CloudRequestCancelScope.h"
#include "interconnect/InterconnectController.h"

#include <QUrlQuery>

namespace orvane {

namespace {

const QString kInteropPrefix = QStringLiteral("/api/v1/interop/");
constexpr int kMaxSearchLength = 254;
constexpr qsizetype kMaxMembersPage = 100;

QString key(const char* text)
{
    return QString::fromLatin1(text);
}

// A JSON number that holds a whole positive value.
qint64 positiveId(const QJsonValue& value)
{
    // Zero stands for "no valid id" throughout this code: 7 gives 7, while 2.5, -3, the string "7"
    // and a missing value all give 0.
    if (!value.isDouble())
        return 0;
    const double number = value.toDouble();
    const qint64 id = value.toInteger();
    return id > 0 && static_cast<double>(id) == number ? id : 0;
}

// The request list under `name` with each record's person also under "user".
QJsonArray withUser(const QJsonValue& list, const QString& personKey)
{
    QJsonArray rewritten;
    for (const QJsonValue& element : list.toArray()) {
        QJsonObject record = element.toObject();
        // Inserting an undefined value removes the key, so a record without `personKey` ends up
        // with no "user" at all. Elements that are not objects become empty records, which keeps
        // the list's length and order.
        record.insert(QStringLiteral("user"), record.value(personKey));
        rewritten.append(record);
    }
    return rewritten;
}

} // namespace

ContactsController::ContactsController(std::shared_ptr<CloudClient> cloud, InterconnectController* interconnect,
                                       QObject* parent)
    : QObject(parent)
    , m_cloud(std::move(cloud))
    , m_interconnect(interconnect)
{
    m_refreshTimer.setObjectName(QStringLiteral("refreshTimer"));
    // The timers are members and children at once. Members are destroyed before the QObject base
    // deletes its children, and each leaves the parent then, so none is deleted twice. As children
    // they can be found by object name.
    m_refreshTimer.setParent(this);
    m_refreshTimer.setInterval(30000);
    m_contactsFollowUpTimer.setObjectName(QStringLiteral("contactsFollowUpTimer"));
    m_contactsFollowUpTimer.setParent(this);
    m_contactsFollowUpTimer.setSingleShot(true);
    // Every notice restarts this single-shot timer, so a burst costs one request: notices at 0,
    // 300 and 600 ms lead to one refresh at about 1350 ms.
    m_contactsFollowUpTimer.setInterval(750);
    m_conversationFollowUpTimer.setObjectName(QStringLiteral("conversationFollowUpTimer"));
    m_conversationFollowUpTimer.setParent(this);
    m_conversationFollowUpTimer.setSingleShot(true);
    m_conversationFollowUpTimer.setInterval(250);

    connect(&m_refreshTimer, &QTimer::timeout, this, &ContactsController::refresh);
    connect(&m_contactsFollowUpTimer, &QTimer::timeout, this, &ContactsController::refresh);
    if (m_interconnect)
        connect(m_interconnect, &InterconnectController::contactListChanged, this,
                [this] { m_contactsFollowUpTimer.start(); });
    connect(&m_conversationFollowUpTimer, &QTimer::timeout, this, [this] { refreshFriendConversation(false); });
    if (m_interconnect)
        connect(m_interconnect, &InterconnectController::contactMessagesChanged, this, [this](qlonglong peerUserId) {
            // Messages of other peers don't start the timer; only the conversation that is open is
            // fetched again, 250 ms after the last notice.
            if (peerUserId == m_conversationPeerId)
                m_conversationFollowUpTimer.start();
        });
    // The 30-second tick also reads the open conversation again, so it catches up even when no
    // change notice arrives. Connected after refresh, it runs second on each tick.
    connect(&m_refreshTimer, &QTimer::timeout, this, [this] { refreshFriendConversation(false); });
    if (m_cloud) {
        // Queued, so the reset runs from the event loop and not inside the client's own signal.
        // Until it has run, the account and serial comparison in request already keeps replies of
        // the old session out.
        connect(m_cloud.get(), &CloudClient::sessionChanged, this, &ContactsController::resetSession,
                Qt::QueuedConnection);
        connect(m_cloud.get(), &CloudClient::onlinePermissionsChanged, this, &ContactsController::resetSession,
                Qt::QueuedConnection);
    }
    m_refreshTimer.start();
    // The first load waits for the event loop, which gives the creator time to connect to the
    // signals.
    QTimer::singleShot(0, this, &ContactsController::refresh);
}

qint64 ContactsController::accountId() const
{
    return m_cloud ? m_cloud->currentAccountId() : 0;
}

// ---- request path --------------------------------------------------------------------------

void ContactsController::request(const QByteArray& method, const QString& path, const QJsonObject& body, Done done)
{
    // At the limit `done` runs right here, before request returns. Callers must set their
    // in-flight flags before calling: set afterwards, a flag would stay on with no reply left to
    // clear it.
    if (m_requestsInFlight >= kMaxRequestsInFlight) {
        done(CloudResponse{429, {}, QStringLiteral("请求处理中，请稍候。")});
        return;
    }
    const quint64 generation = m_requestGeneration;
    const qint64 account = accountId();
    const quint64 serial = m_cloud ? m_cloud->sessionSerial() : 0;
    ++m_requestsInFlight;
    // The task holds its own reference and does not touch the controller, so the client stays
    // alive until the call ends even if the controller goes first.
    std::shared_ptr<CloudClient> cloud = m_cloud;
    m_tasks.add(startTask<CloudResponse>(
        this,
        [cloud, method, path, body, account, serial](TaskContext& context) {
            if (!cloud)
                return CloudResponse{0, {}, QStringLiteral("联系人暂时无法刷新。")};
            const CloudRequestCancelScope scope(context.control().canceled);
            return cloud->interopRequest(method, kInteropPrefix + path, body, account, serial, kRequestTimeoutMs);
        },
        [this, generation, account, serial, done = std::move(done)](TaskResult<CloudResponse> result) {
            // Comes before the check below because a stale request has used a slot too.
            // resetSession leaves this counter alone, so requests of an earlier session count
            // towards the limit until they finish.
            --m_requestsInFlight;
            // The generation catches a reset within the same session, such as a change of
            // permissions; the account and serial catch a new session whose queued reset has not
            // run yet.
            const bool current = generation == m_requestGeneration && account == accountId() &&
                                 serial == (m_cloud ? m_cloud->sessionSerial() : 0);
            if (!current || result.canceled)
                return;
            // An exception that escaped the request arrives as its error.
            if (!result.error.isEmpty())
                result.value = CloudResponse{0, {}, result.error};
            done(result.value);
        }));
}

// ---- contact list --------------------------------------------------------------------------

void ContactsController::refresh()
{
    if (accountId() <= 0)
        return;
    // However many calls arrive during a request, they leave one mark, and contactListReply turns
    // it into a single further refresh.
    if (m_refreshInFlight) {
        m_refreshQueued = true;
        return;
    }
    m_refreshInFlight = true;
    request(QByteArrayLiteral("GET"), QStringLiteral("contacts/"), {},
            [this](const CloudResponse& response) { contactListReply(response); });
}

// Takes over a good list, drops everything when access is refused, and otherwise keeps the last
// list. The steps after the branches then bring endpoints, conversation and pending messages into
// line with the result before changed is emitted.
void ContactsController::contactListReply(const CloudResponse& response)
{
    m_refreshInFlight = false;
    if (response.ok() && response.body.value(key("protocol")).toString() == QLatin1String("contacts1")) {
        m_contactsLoaded = true;
        m_contacts = response.body;
        // The two lists name the other person differently, "from" and "to"; afterwards readers
        // find that person under "user" in both.
        m_contacts.insert(key("incoming_requests"), withUser(m_contacts.value(key("incoming_requests")), key("from")));
        m_contacts.insert(key("outgoing_requests"), withUser(m_contacts.value(key("outgoing_requests")), key("to")));
    } else if (response.status == 401 || response.status == 403 || response.status == 404) {
        // These statuses withdraw the contacts, so search results and directory go as well. Other
        // failures, such as a timeout, a 429 or an unknown protocol, leave the loaded list in
        // place and only report a status.
        m_contactsLoaded = false;
        m_contacts = {};
        m_searchResults = {};
        clearDirectory();
        Q_EMIT membersChanged();
        Q_EMIT searchFinished();
    } else {
        Q_EMIT statusChanged(response.error.isEmpty() ? QStringLiteral("联系人暂时无法刷新。") : response.error);
    }
    syncContactEndpoints();
    // A conversation stays open only while its peer is in the friends list just loaded; the same
    // rule removes pending messages below.
    if (m_conversationPeerId > 0 && (!m_contactsLoaded || findFriend(m_conversationPeerId).isEmpty()))
        resetConversation();
    for (auto it = m_pendingMessages.begin(); it != m_pendingMessages.end();) {
        if (!m_contactsLoaded || findFriend(it.key()).isEmpty())
            it = m_pendingMessages.erase(it);
        else
            ++it;
    }
    Q_EMIT changed();
    if (m_refreshQueued) {
        m_refreshQueued = false;
        // Goes through the timer instead of calling refresh, so a queued refresh starts 750 ms
        // later and merges with change notices arriving by then.
        m_contactsFollowUpTimer.start();
    }
}

void ContactsController::clearDirectory()
{
    // Makes the reply of a page still under way be ignored. That reply can no longer clear
    // m_membersLoading, so it is cleared here; left on, it would block every later loadMembers.
    ++m_membersGeneration;
    m_members = {};
    m_membersCursor.clear();
    m_membersLoaded = false;
    m_membersLoading = false;
    m_membersHaveMore = false;
    m_membersTotal = 0;
}

void ContactsController::syncContactEndpoints()
{
    // The list is rebuilt whole from administrators, friends and directory members, and stays
    // empty while no contacts are loaded. An endpoint found in two of these sources appears twice.
    QJsonArray endpoints;
    if (m_contactsLoaded) {
        const auto addFrom = [&endpoints](const QJsonArray& records) {
            for (const QJsonValue& record : records)
                for (const QJsonValue& endpoint : record.toObject().value(key("endpoints")).toArray())
                    endpoints.append(endpoint);
        };
        addFrom(m_contacts.value(key("administrators")).toArray());
        addFrom(m_contacts.value(key("friends")).toArray());
        addFrom(m_members);
    }
    if (m_interconnect)
        m_interconnect->setContactEndpoints(endpoints);
}

QJsonObject ContactsController::findFriend(qint64 userId) const
{
    for (const QJsonValue& record : m_contacts.value(key("friends")).toArray()) {
        const QJsonObject person = record.toObject();
        // A malformed id reads as 0 here, so `userId` must be positive to identify a person.
        if (positiveId(person.value(key("id"))) == userId)
            return person;
    }
    return {};
}

// ---- search --------------------------------------------------------------------------------

void ContactsController::search(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (!m_contactsLoaded) {
        Q_EMIT statusChanged(QStringLiteral("请先登录并刷新联系人。"));
        return;
    }
    if (trimmed.isEmpty() || trimmed.size() > kMaxSearchLength) {
        Q_EMIT statusChanged(QStringLiteral("请输入会员 ID、账号或完整邮箱（最多 254 字符）。"));
        return;
    }
    // Replies may arrive out of order; only the one to the latest search is shown. resetSession
    // raises the number too.
    const quint64 generation = ++m_searchGeneration;
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("q"), trimmed);
    request(QByteArrayLiteral("GET"), QStringLiteral("contacts/search/?") + query.toString(QUrl::FullyEncoded), {},
            [this, generation](const CloudResponse& response) {
                if (generation == m_searchGeneration)
                    searchReply(response);
            });
}

void ContactsController::searchReply(const CloudResponse& response)
{
    // A failed search also empties the earlier results, so the list never shows matches for
    // another text.
    m_searchResults = response.ok() ? response.body.value(key("results")).toArray() : QJsonArray{};
    Q_EMIT searchFinished();
    if (!response.error.isEmpty())
        Q_EMIT statusChanged(response.error);
    else if (response.status < 200 || response.status > 299)
        Q_EMIT statusChanged(QStringLiteral("查找失败，请稍后重试。"));
    else if (m_searchResults.isEmpty())
        Q_EMIT statusChanged(QStringLiteral("未找到可添加的会员，请核对会员 ID、账号或完整邮箱。"));
    else
        Q_EMIT statusChanged(QStringLiteral("已找到会员，请选择后发送好友申请。"));
}

// ---- friend requests and removal -----------------------------------------------------------

void ContactsController::sendFriendRequest(qint64 userId)
{
    if (userId <= 0 || userId == accountId())
        return;
    mutate(QByteArrayLiteral("POST"), QStringLiteral("contacts/requests/"), {{key("user_id"), userId}});
}

void ContactsController::decideFriendRequest(const QString& requestId, bool accept)
{
    // The id goes into the path, so only the one well-formed spelling is let through.
    if (!isCanonicalUuid(requestId))
        return;
    mutate(QByteArrayLiteral("POST"), QStringLiteral("contacts/requests/") + requestId + QStringLiteral("/decision/"),
           {{key("accept"), accept}});
}

void ContactsController::removeFriend(qint64 userId)
{
    if (userId <= 0 || userId == accountId())
        return;
    mutate(QByteArrayLiteral("DELETE"), QStringLiteral("contacts/friends/%1/").arg(userId), {});
}

void ContactsController::mutate(const QByteArray& method, const QString& path, const QJsonObject& body)
{
    // One change at a time: a second one is dropped, not queued, until the first reply arrives or
    // the session is reset.
    if (!m_contactsLoaded || m_mutationsPending >= 1)
        return;
    // Counted before the signal, so listeners already see the change as pending, and before
    // request, which may answer at once with a 429.
    ++m_mutationsPending;
    Q_EMIT changed();
    request(method, path, body, [this](const CloudResponse& response) { mutationReply(response); });
}

void ContactsController::mutationReply(const CloudResponse& response)
{
    m_mutationsPending = std::max(0, m_mutationsPending - 1);
    Q_EMIT changed();
    if (!response.error.isEmpty()) {
        Q_EMIT statusChanged(response.error);
    } else if (response.status >= 200 && response.status <= 299) {
        Q_EMIT statusChanged(QStringLiteral("好友信息已更新。"));
        // The reply's body is not merged into the list; the new state is read back from the
        // server.
        refresh();
        if (m_interconnect)
            m_interconnect->refresh();
    } else {
        const QJsonValue detail = response.body.value(key("detail"));
        Q_EMIT statusChanged(detail.isString() ? detail.toString() : QStringLiteral("好友操作失败。"));
    }
}

// ---- member directory ----------------------------------------------------------------------

void ContactsController::loadMembers(bool reset)
{
    if (!m_contactsLoaded || accountId() < 1 || m_membersLoading)
        return;
    if (reset) {
        ++m_membersGeneration;
        m_membersCursor.clear();
        m_membersHaveMore = false;
        // m_members is kept, so the old entries stay visible until the first new page replaces
        // them.
        m_membersLoaded = false;
    } else if (m_membersLoaded && !m_membersHaveMore) {
        return;
    }
    // True until a page has been accepted, so a retry after a failed first page still replaces the
    // list. Example: the first call sends no after_id and replaces; if its reply carries the
    // cursor "250", the next call sends after_id=250 and appends.
    const bool replace = !m_membersLoaded;
    const QString cursor = m_membersCursor;
    const quint64 generation = m_membersGeneration;
    m_membersLoading = true;
    m_membersStatus = QStringLiteral("正在加载会员……");
    Q_EMIT membersChanged();
    QUrlQuery query;
    // Has to stay within kMaxMembersPage, because membersReply rejects a longer page as malformed.
    query.addQueryItem(QStringLiteral("limit"), QStringLiteral("100"));
    if (!cursor.isEmpty())
        query.addQueryItem(QStringLiteral("after_id"), cursor);
    request(QByteArrayLiteral("GET"), QStringLiteral("contacts/members/?") + query.toString(QUrl::FullyEncoded), {},
            [this, generation, replace, cursor](const CloudResponse& response) {
                if (generation == m_membersGeneration)
                    membersReply(response, replace, cursor);
            });
}

void ContactsController::membersReply(const CloudResponse& response, bool replace, const QString& sentCursor)
{
    m_membersLoading = false;
    const QJsonValue results = response.body.value(key("results"));
    const bool valid = response.ok() &&
                       response.body.value(key("protocol")).toString() == QLatin1String("contacts-members1") &&
                       results.isArray();
    if (valid) {
        const QJsonArray page = results.toArray();
        const bool more = response.body.value(key("more")).toBool();
        const QString nextCursor = response.body.value(key("next_cursor")).toString();
        // The whole page is checked before anything is stored. One bad record rejects all of it
        // and leaves list and cursor as they were, so the same page can be requested again.
        bool accepted = page.size() <= kMaxMembersPage;
        if (more && (page.isEmpty() || nextCursor.isEmpty() || nextCursor == sentCursor))
            accepted = false; // a cursor that does not move would page forever
        for (const QJsonValue& record : page)
            accepted = accepted && record.isObject() && positiveId(record.toObject().value(key("id"))) > 0;
        if (accepted) {
            if (replace)
                m_members = {};
            // Maps each id to its index, so a member sent again is updated in place. With members
            // 5 and 8 loaded, a page of 8 and 9 gives 5, the new 8, then 9.
            QHash<qint64, qsizetype> positions;
            for (qsizetype i = 0; i < m_members.size(); ++i)
                positions.insert(positiveId(m_members.at(i).toObject().value(key("id"))), i);
            for (const QJsonValue& record : page) {
                const qint64 id = positiveId(record.toObject().value(key("id")));
                const auto found = positions.constFind(id);
                if (found != positions.cend()) {
                    m_members.replace(*found, record);
                } else {
                    positions.insert(id, m_members.size());
                    m_members.append(record);
                }
            }
            m_membersLoaded = true;
            m_membersHaveMore = more;
            m_membersCursor = nextCursor;
            // Without a whole number under "count", the number of members loaded so far stands in
            // for the total.
            m_membersTotal = response.body.value(key("count")).toInteger(m_members.size());
            m_membersStatus = m_members.isEmpty()
                                  ? QStringLiteral("暂无可查看的会员。")
                                  : QStringLiteral("已显示 %1 / %2 位会员").arg(m_members.size()).arg(m_membersTotal);
        } else {
            m_membersStatus = QStringLiteral("会员列表数据异常，请刷新重试。");
        }
    } else {
        // Lost access removes the members already shown; after other failures they remain and only
        // the status text changes.
        if (response.status == 401 || response.status == 403) {
            m_members = {};
            m_membersCursor.clear();
            m_membersHaveMore = false;
            m_membersTotal = 0;
        }
        if (response.status == 403)
            m_membersStatus = QStringLiteral("当前账号没有查看下属会员的权限。");
        else if (response.status == 404)
            m_membersStatus = QStringLiteral("会员列表等待服务接入。");
        else
            m_membersStatus =
                response.error.isEmpty() ? QStringLiteral("会员列表暂时无法加载，请重试。") : response.error;
    }
    // Needed after failures too: when the members were just removed, their endpoints must leave
    // the interconnect as well.
    syncContactEndpoints();
    Q_EMIT membersChanged();
}

QJsonObject ContactsController::findMember(qint64 userId) const
{
    // Managers are found through the members that name them. The first match in list order wins,
    // so a person named as manager in an earlier record is returned in that nested form even when
    // a record of their own follows.
    for (const QJsonValue& value : m_members) {
        const QJsonObject record = value.toObject();
        if (positiveId(record.value(key("id"))) == userId)
            return record;
        const QJsonObject manager = record.value(key("manager")).toObject();
        if (!manager.isEmpty() && positiveId(manager.value(key("id"))) == userId)
            return manager;
    }
    return {};
}

// ---- session -------------------------------------------------------------------------------

void ContactsController::resetSession()
{
    // Raised first, so no reply to an earlier request can write into the state cleared below. Such
    // replies never reach their handlers, which is why the pending count and loading flags are
    // reset by hand.
    ++m_requestGeneration;
    ++m_searchGeneration;
    m_mutationsPending = 0;
    m_contactsLoaded = false;
    m_refreshInFlight = false;
    m_refreshQueued = false;
    clearDirectory();
    m_membersStatus.clear();
    Q_EMIT membersChanged();
    m_pendingMessages.clear();
    resetConversation();
    m_contacts = {};
    m_searchResults = {};
    // The old session's endpoints are withdrawn at once, without waiting for the next contact
    // list.
    if (m_interconnect)
        m_interconnect->setContactEndpoints({});
    m_contactsFollowUpTimer.stop();
    Q_EMIT changed();
    Q_EMIT searchFinished();
    // Loads the new account's contacts; when nobody is signed in it returns immediately and
    // everything stays empty.
    refresh();
}

} // namespace orvane
