// The signed-in account's contacts, friend requests, member directory and friend chat.
#pragma once

#include "cloud/client/CloudResponse.h"
#include "jobs/OwnedTasks.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>

namespace orvane {

class CloudClient;
class InterconnectController;

// The last friend message whose sending the service has not confirmed yet.
struct PendingFriendMessage {
    // Goes out as client_message_id and must come back unchanged in the reply before the message
    // counts as sent.
    QString clientMessageId;
    // The exact text the id belongs to. sendFriendMessage compares it with the new text to choose
    // between reusing the id and making a fresh one.
    QString text;
};

// Client of the contacts side of the interop service. Every call runs on the global thread pool, at
// most eight at once; replies of an earlier sign-in are dropped. The endpoints of friends,
// administrators and directory members are handed to the interconnect controller.
class ContactsController : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxRequestsInFlight = 8;
    static constexpr int kRequestTimeoutMs = 10000;

    ContactsController(std::shared_ptr<CloudClient> cloud, InterconnectController* interconnect, QObject* parent);

    void refresh();
    void search(const QString& text);
    void sendFriendRequest(qint64 userId);
    void decideFriendRequest(const QString& requestId, bool accept);
    void removeFriend(qint64 userId);

    void loadMembers(bool reset);
    QJsonObject findMember(qint64 userId) const;

    // Needs a loaded contact list with the peer among the friends. Otherwise it only emits a
    // status text and leaves the conversation that is already open untouched.
    void openFriendConversation(qint64 peerUserId);
    // With `older` true it pages back from m_olderCursor, otherwise it asks for what follows
    // m_newestCursor. During a running load a newer request is remembered for later, while an
    // older one is dropped.
    void refreshFriendConversation(bool older);
    // Handles one message at a time: the call returns silently while another send is pending or
    // before the conversation has loaded.
    void sendFriendMessage(const QString& text);
    void markFriendConversationRead();

    // The signed-in account of the client, 0 when signed out.
    qint64 accountId() const;
    bool contactsLoaded() const { return m_contactsLoaded; }
    const QJsonObject& contacts() const { return m_contacts; }
    const QJsonArray& searchResults() const { return m_searchResults; }
    const QJsonArray& members() const { return m_members; }
    const QString& membersStatus() const { return m_membersStatus; }
    bool membersLoaded() const { return m_membersLoaded; }
    bool membersLoading() const { return m_membersLoading; }
    bool membersHaveMore() const { return m_membersHaveMore; }
    qint64 membersTotal() const { return m_membersTotal; }
    int mutationsPending() const { return m_mutationsPending; }
    int requestsInFlight() const { return m_requestsInFlight; }
    bool refreshInFlight() const { return m_refreshInFlight; }
    qint64 conversationPeerId() const { return m_conversationPeerId; }
    const QJsonObject& conversationFriend() const { return m_conversationFriend; }
    // Refers to live state: merging a page, updating read flags or resetting the conversation
    // changes the array, so copy it to keep a snapshot.
    const QJsonArray& conversationMessages() const { return m_conversationMessages; }
    bool conversationLoaded() const { return m_conversationLoaded; }
    bool conversationLoading() const { return m_conversationLoading; }
    bool messageSending() const { return m_messageSending; }
    bool conversationHasOlder() const { return m_conversationHasOlder; }
    const std::shared_ptr<CloudClient>& cloud() const { return m_cloud; }

Q_SIGNALS:
    void changed();
    void searchFinished();
    void membersChanged();
    void statusChanged(const QString& text);
    void conversationChanged();
    void conversationStatusChanged(const QString& text);
    // Emitted only after the reply has echoed the id, the text and both parties of the message,
    // not when the request goes out.
    void friendMessageSent(qint64 userId, const QString& text);

private:
    using Done = std::function<void(const CloudResponse&)>;

    void request(const QByteArray& method, const QString& path, const QJsonObject& body, Done done);
    void mutate(const QByteArray& method, const QString& path, const QJsonObject& body);
    void syncContactEndpoints();
    QJsonObject findFriend(qint64 userId) const;

    void contactListReply(const CloudResponse& response);
    void searchReply(const CloudResponse& response);
    void mutationReply(const CloudResponse& response);
    void membersReply(const CloudResponse& response, bool replace, const QString& sentCursor);
    void clearDirectory();
    void resetSession();
    void resetConversation();
    void conversationReply(const CloudResponse& response, bool older, bool firstLoad);
    // `sent` is the copy taken when the request was made, so the echo is checked against what
    // really went out.
    void sendReply(const CloudResponse& response, const PendingFriendMessage& sent);
    void readReply(const CloudResponse& response);
    // Returns false and leaves the held messages as they were if a record in the batch is
    // unusable.
    bool mergeMessages(const QJsonArray& batch);
    void updateReadFlags();
    // Runs `handle` only while the conversation it was started for is still the open one.
    Done forConversation(std::function<void(const CloudResponse&)> handle);

    std::shared_ptr<CloudClient> m_cloud;
    InterconnectController* m_interconnect;
    QTimer m_refreshTimer;
    QTimer m_contactsFollowUpTimer;
    QTimer m_conversationFollowUpTimer;
    QJsonObject m_contacts;
    QJsonArray m_searchResults;
    QJsonArray m_members;
    QString m_membersCursor;
    QString m_membersStatus;
    quint64 m_membersGeneration = 0;
    qint64 m_membersTotal = 0;
    bool m_membersLoaded = false;
    bool m_membersLoading = false;
    bool m_membersHaveMore = false;
    quint64 m_requestGeneration = 0;
    quint64 m_searchGeneration = 0;
    int m_requestsInFlight = 0;
    int m_mutationsPending = 0;
    bool m_contactsLoaded = false;
    bool m_refreshInFlight = false;
    bool m_refreshQueued = false;
    // Keyed by peer id. resetConversation does not clear it, so an unconfirmed text keeps its id
    // even if the chat is closed and opened again before the retry.
    QHash<qint64, PendingFriendMessage> m_pendingMessages;
    // 0 while no conversation is open.
    qint64 m_conversationPeerId = 0;
    // Grows with every reset. It tells two openings of the same peer apart, which the peer id
    // alone cannot do.
    quint64 m_conversationGeneration = 0;
    // Messages from the peer up to this id count as read. Within one conversation it only moves
    // up.
    quint64 m_ownReadThroughId = 0;
    // The same mark for the other side: it decides the read flag of the account's own messages.
    quint64 m_peerReadThroughId = 0;
    QJsonObject m_conversationFriend;
    QJsonArray m_conversationMessages;
    QString m_olderCursor;
    // Sent as after_id and also parsed as a number for the read mark. While it is empty, a refresh
    // is treated as a first load.
    QString m_newestCursor;
    bool m_conversationLoaded = false;
    bool m_conversationLoading = false;
    bool m_messageSending = false;
    bool m_markReadInFlight = false;
    // Set when a refresh is asked for during a load, or when a newer page reports that more
    // follow. conversationReply turns it into a timer start.
    bool m_conversationRefreshQueued = false;
    bool m_conversationHasOlder = false;

    // Requests in flight: they end (cloud calls canceled) before the rest goes.
    OwnedTasks m_tasks;
};

} // namespace orvane
