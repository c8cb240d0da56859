// A stateful interconnect service on the loopback double: accounts and sign-in, endpoints with
// their event sockets, invitations and connections, messages, file offers and acknowledgements, a
// scripted phone with its devices, the shared project state per connection, the asset store with
// both download paths and, when enabled, the brokering of a direct LAN channel between the two ends of
// a connection. Faults are queued by the test and taken by the next matching request.
#pragma once

#include "support/LoopbackHttpServer.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace orvane::test {

class InterconnectServiceDouble {
public:
    using LoopbackReply = testing::LoopbackReply;
    using LoopbackRequest = testing::LoopbackRequest;

    static constexpr const char* kPhoneClient = "tesmiro";

    enum class StateFault { Unavailable, Timeout, TooMany, ProcessThenDrop };
    enum class UploadFault { NoCurrentVersion, UpperCaseIds, KindProject, ProcessThenDrop };
    enum class DownloadFault { ServerError, Cut, WrongBytes, Stall };

    // One uploaded asset as the store keeps it.
    struct Asset {
        QString id;
        QString versionId;
        qint64 account = 0;
        QString fileName;
        QString connectionId; // "interconnect_connection_id", empty without one
        QByteArray bytes;
        QByteArray key; // the Idempotency-Key
    };

    // Serves every route on `server` (which must outlive the double's use).
    explicit InterconnectServiceDouble(testing::LoopbackHttpServer& server);
    // Takes its routes off the server.
    ~InterconnectServiceDouble();
    InterconnectServiceDouble(const InterconnectServiceDouble&) = delete;
    InterconnectServiceDouble& operator=(const InterconnectServiceDouble&) = delete;

    // ---- accounts -------------------------------------------------------------------------
    // An account signing in with `username` (any password); its tokens name it.
    qint64 addAccount(const QString& username, bool canUpload = true, qint64 maxUploadBytes = 1073741824);
    static QString accessToken(qint64 account);

    // ---- endpoints and sockets ------------------------------------------------------------
    // The endpoints an account registered (the phone's as well), in order.
    QStringList endpoints(qint64 account) const;
    qint64 accountOf(const QString& endpointId) const;
    // A phone of `account`: an endpoint with client "tesmiro" and no socket of its own.
    QString addPhone(qint64 account, const QString& label = QStringLiteral("Phone"));
    // The newest socket of an endpoint (-1 without one) and whether it is open.
    int socketOf(const QString& endpointId) const;
    bool socketOnline(const QString& endpointId) const;
    // Ends the endpoint's socket with a close frame (4410: events kept for the catch-up).
    void closeSocket(const QString& endpointId, int code);
    // While held, every ticket's answer waits until the server releases its stalls, so a closed
    // socket stays closed until then.
    void holdTickets(bool held);
    // The events kept for an endpoint, in order ({"seq", "type", "payload", "connection_id"}).
    QList<QJsonObject> events(const QString& endpointId) const;
    QStringList eventTypes(const QString& endpointId) const;

    // ---- connections ----------------------------------------------------------------------
    // Picks the editor when an invitation is accepted; the default makes the inviter the editor.
    void setEditorChoice(std::function<QString(const QJsonObject& connection)> choose);
    QJsonObject connection(const QString& id) const;
    QStringList connectionIds() const;
    // Decides an invitation as its target would (for the phone, which has no client here).
    LoopbackReply decideAs(const QString& endpointId, const QString& invitationId, bool accept,
                           const QJsonArray& scopes);
    // The phone announces its devices on a connection: "device.changed" to the other end.
    void announceDevices(const QString& connectionId, const QJsonArray& devices, int expiresIn);
    // Whether the phone lets the other end control its devices (true when "control" was accepted).
    void setControlConsent(const QString& connectionId, bool consent);
    // The phone's answer to each control ("command.result" status; the default "succeeded").
    void setPhoneAnswer(const QString& status, const QString& detail = {});
    // Control bodies the phone received, in order.
    QList<QJsonObject> controls() const;

    // ---- shared state ---------------------------------------------------------------------
    QJsonObject state(const QString& connectionId) const;
    // Another writer's change: the revision goes up by one (the document stays), and with
    // `notify` both ends get "state.changed".
    void bumpRevision(const QString& connectionId, bool notify = false);

    // ---- LAN transport ----------------------------------------------------------------------
    // How the service brokers a direct channel ("lan-sync1"): the lease a verification or renewal
    // grants, and whether every renewal fails (503), so that each lease runs out, or is answered with
    // no time left ("expires_in" 0), so that each lease ends at its first renewal, as both ends' pings
    // are on their way.
    struct LanTransport {
        int leaseSeconds = 30;
        bool renewalsFail = false;
        bool renewalsEndTheLease = false;
    };
    // From now on the capabilities announce "lan-sync1" and the transport routes answer: advertised
    // candidates, the route, offers, ticket checks, renewals and the fallback to the cloud relay. A
    // lease that ran out shows in the route as "expired".
    void enableLanTransport(const LanTransport& transport);
    // How many tickets the service confirmed so far: each one a direct channel it authorised.
    int lanVerifications() const;

    // ---- faults ---------------------------------------------------------------------------
    void queueStateFault(StateFault fault);
    void queueUploadFault(UploadFault fault);
    void queueDownloadFault(DownloadFault fault);

    // ---- asset store ----------------------------------------------------------------------
    QList<Asset> assets() const;
    int assetCount() const;
    // Both download paths of an asset.
    static QString assetPath(const QString& assetId, const QString& versionId);
    static QString referencePath(const QString& connectionId, const QString& assetId, const QString& versionId);

private:
    struct Account {
        qint64 id = 0;
        QString username;
        bool canUpload = true;
        qint64 maxUploadBytes = 0;
    };
    struct Endpoint {
        QString id;
        qint64 account = 0;
        QJsonObject registration;
        int socket = -1;
        QList<QJsonObject> events;
    };
    struct State {
        int revision = 0;
        int epoch = 0;
        QString workspaceId;
        QJsonObject document;
        QJsonArray references;
    };
    struct Command {
        QString connectionId;
        QString offerer;
    };
    struct Push {
        int socket = -1;
        QString text;
    };
    // The direct channel of one connection, as the service brokers it.
    struct Transport {
        QString id;
        QString status = QStringLiteral("none"); // none, offered, active or expired
        QString ticket;
        QString dialler;
        QString listener;
        int baseRevision = 0;
        int epoch = 0;
        QString workspaceId;
        QElapsedTimer lease; // from the verification or the last renewal
    };

    LoopbackReply route(const LoopbackRequest& request);
    LoopbackReply interop(const LoopbackRequest& request, qint64 account, const QStringList& parts);
    LoopbackReply login(const LoopbackRequest& request);
    LoopbackReply me(const LoopbackRequest& request);
    LoopbackReply upload(const LoopbackRequest& request);
    LoopbackReply download(const LoopbackRequest& request);
    LoopbackReply connectionRoute(const LoopbackRequest& request, qint64 account, const QStringList& parts);
    LoopbackReply postState(const QString& connectionId, qint64 account, const QJsonObject& body);
    LoopbackReply postEditor(const QString& connectionId, qint64 account, const QJsonObject& body);
    std::optional<LoopbackReply> refuseEditorWrite(const QString& connectionId, qint64 account,
                                                   const QJsonObject& body) const;
    LoopbackReply decide(const QString& invitationId, qint64 account, const QJsonObject& body);
    LoopbackReply eventsPage(const LoopbackRequest& request, qint64 account, const QString& endpointId);
    LoopbackReply advertiseLan(const QString& endpointId, const QJsonObject& body);
    LoopbackReply transportRoute(const QString& connectionId, qint64 account, const QByteArray& method,
                                 const QString& action, const QJsonObject& body);
    LoopbackReply fallbackToCloud(const QString& connectionId, qint64 account, const QJsonObject& body);
    QJsonObject routeView(const QString& connectionId);
    void onSocketOpened(int socket);

    // All below run with m_mutex held.
    qint64 accountOfToken(const LoopbackRequest& request) const;
    bool ownsEndpoint(qint64 account, const QString& endpointId) const;
    bool isEnd(const QJsonObject& connection, const QString& endpointId) const;
    bool accountIsEnd(const QJsonObject& connection, qint64 account) const;
    QString peerOf(const QJsonObject& connection, const QString& endpointId) const;
    QJsonObject connectionView(const QJsonObject& connection) const;
    QJsonObject stateView(const QString& connectionId) const;
    QJsonObject completed(QJsonObject reference, const QString& connectionId) const;
    const Asset* findAsset(const QString& assetId) const;
    void push(const QString& endpointId, const QString& type, const QJsonObject& payload, const QString& connectionId);
    void flush(); // sends the queued pushes (called without the lock)

    testing::LoopbackHttpServer& m_server;
    mutable QMutex m_mutex;
    QHash<qint64, Account> m_accounts;
    QHash<QString, qint64> m_usernames;
    QHash<QString, Endpoint> m_endpoints;
    QStringList m_endpointOrder;
    QHash<QString, QString> m_tickets; // ticket -> endpoint
    QHash<int, QString> m_socketEndpoints;
    QHash<QString, QJsonObject> m_connections;
    QStringList m_connectionOrder;
    QHash<QString, State> m_states;
    QHash<QString, Command> m_commands;
    QSet<QString> m_withdrawnConsent;
    QList<Asset> m_assets;
    QList<QJsonObject> m_controls;
    QList<StateFault> m_stateFaults;
    QList<UploadFault> m_uploadFaults;
    QList<DownloadFault> m_downloadFaults;
    QList<Push> m_pushes;
    std::function<QString(const QJsonObject&)> m_editorChoice;
    QString m_phoneStatus = QStringLiteral("succeeded");
    QString m_phoneDetail;
    bool m_ticketsHeld = false;
    std::optional<LanTransport> m_lan;
    QHash<QString, QJsonArray> m_lanCandidates; // advertised, by endpoint
    QHash<QString, Transport> m_transports;     // by connection
    int m_lanVerifications = 0;
    // The request whose answers are lost, and how many more: the client's network layer sends a
    // request whose connection closed before any answer once more by itself.
    static constexpr int kLostAnswers = 2;
    QPair<QByteArray, int> m_lost;
    quint64 m_seq = 0;
    qint64 m_nextAccount = 101;
};

} // namespace orvane::test
