// Shared pieces of the LAN channel tests: a look inside the controller, timer firing, a test RSA key,
// hooks (scripted or through the cloud client) and the interop LAN routes on the loopback double.
#pragma once

#include "../cloud/client/CloudTestFixtures.h"
#include "cloud/client/CanonicalUuid.h"
#include "cloud/client/CloudClient.h"
#include "lansync/LanSyncController.h"
#include "storage/ProjectDocumentJson.h"
#include "support/LoopbackHttpServer.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QMutexLocker>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>
#include <QtConcurrent>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>

namespace orvane {

// The test-only friend of LanSyncController: reads and sets members that no public call exposes.
struct LanSyncControllerTestAccess {
    LanSyncController& lan;

    QJsonObject& transport() { return lan.m_transport; }
    QJsonObject& baselineState() { return lan.m_baselineState; }
    QJsonObject& baselineDocument() { return lan.m_baselineDocument; }
    QJsonArray& baselineReferences() { return lan.m_baselineReferences; }
    qint64& receivedStreamSeq() { return lan.m_receivedStreamSeq; }
    qint64& acknowledgedStreamSeq() { return lan.m_acknowledgedStreamSeq; }
    QHash<QString, QByteArray>& receivedCommands() { return lan.m_receivedCommands; }
    QString& pendingPingId() { return lan.m_pendingPingId; }
    void receive(const QString& text) { lan.receive(text); }
    QString& offerTicket() { return lan.m_offerTicket; }
    QString& pinnedCertificateSha256() { return lan.m_pinnedCertificateSha256; }
    QString& candidateId() { return lan.m_candidateId; }
    QSet<QString>& failedCandidates() { return lan.m_failedCandidates; }
    QWebSocket* peer() { return lan.m_peer.data(); }
    // Accepted sockets whose ticket the cloud has not confirmed, oldest first.
    QList<QWebSocket*> waiting()
    {
        QList<QWebSocket*> sockets;
        for (const LanSyncController::Caller& caller : std::as_const(lan.m_callers))
            sockets.append(caller.socket);
        return sockets;
    }
    // Of them, those that said a valid hello.
    int helloCallers()
    {
        return int(std::count_if(lan.m_callers.cbegin(), lan.m_callers.cend(),
                                 [](const LanSyncController::Caller& caller) { return !caller.hello.isEmpty(); }));
    }
    // Of them, those whose ticket the cloud is checking now.
    int verifyingCallers()
    {
        return int(std::count_if(lan.m_callers.cbegin(), lan.m_callers.cend(),
                                 [](const LanSyncController::Caller& caller) { return caller.verifying; }));
    }
    QWebSocketServer* server() { return lan.m_server; }
    const LanTlsIdentity& identity() { return lan.m_identity; }
    qint64& authorizationRemainingMs() { return lan.m_authorizationRemainingMs; }
    qint64& roundTripMs() { return lan.m_roundTripMs; }
    bool& enabled() { return lan.m_enabled; }
    bool& editor() { return lan.m_editor; }
    bool& authorized() { return lan.m_authorized; }
    bool& outbound() { return lan.m_outbound; }
    bool& negotiating() { return lan.m_negotiating; }
    bool& offering() { return lan.m_offering; }
    bool& snapshotRequired() { return lan.m_snapshotRequired; }
    bool& identityPending() { return lan.m_identityPending; }
    QString& endpointId() { return lan.m_endpointId; }
    quint16 listeningPort() { return lan.m_server->isListening() ? lan.m_server->serverPort() : 0; }
    void adoptTransport(const QJsonObject& transport) { lan.adoptTransport(transport); }
    void fail(LanSyncStatus status) { lan.fail(status); }
    void send(const QJsonObject& message) { lan.send(message); }
    void advertise() { lan.advertise(); }
    static QJsonObject withRemainingMs(const QElapsedTimer& clock, const QJsonObject& object)
    {
        return LanSyncController::withRemainingMs(clock, object);
    }
    // Lets advertise() run without a certificate: a listener on the loopback address.
    bool listenForTest() { return lan.m_server->listen(QHostAddress::LocalHost, 0); }
    // Makes `socket` the channel's peer socket, as a dial or an admitted caller does.
    void attachPeer(QWebSocket* socket, bool outbound) { lan.attachPeer(socket, outbound); }
    void startLease(qint64 ms)
    {
        lan.m_authorizationRemainingMs = ms;
        lan.m_authorizationClock.start();
    }
};

} // namespace orvane

namespace orvane::test {

// How long a test waits for work it expects to end: far more than it needs even on a loaded machine; a
// passing test never waits that long.
constexpr int kWait = 60000;

// Pool threads end after each task, so the network managers they hold go before the process ends.
inline void retirePoolThreads()
{
    QThreadPool::globalInstance()->setExpiryTimeout(0);
}

const QString kEditorEndpoint = QStringLiteral("e0000000-0000-4000-8000-00000000000e");
const QString kListenerEndpoint = QStringLiteral("10000000-0000-4000-8000-000000000001");
const QString kConnection = QStringLiteral("c0000000-0000-4000-8000-00000000000c");
const QString kWorkspace = QStringLiteral("a0000000-0000-4000-8000-00000000000a");
const QString kTransport = QStringLiteral("7abc0000-0000-4000-8000-00000000def7");

inline QString lanPath(const QString& path)
{
    return QStringLiteral("/api/v1/interop/") + path;
}

// Runs a timer-driven step now instead of after the timer's interval.
inline bool fireLanTimer(LanSyncController& lan, const char* name)
{
    QTimer* timer = lan.findChild<QTimer*>(QLatin1String(name));
    return timer && QMetaObject::invokeMethod(timer, "timeout", Qt::DirectConnection);
}

inline QJsonObject cloudState(qint64 revision = 3)
{
    return {{QStringLiteral("revision"), revision},
            {QStringLiteral("epoch"), 2},
            {QStringLiteral("workspace_id"), kWorkspace},
            {QStringLiteral("document"), QJsonObject{{QStringLiteral("project"), QJsonObject{{"name", "Stage"}}}}},
            {QStringLiteral("references"), QJsonArray{}}};
}

// An RSA key of the test's own, so that certificates can be built for a chosen instant.
struct TestRsaKey {
    std::shared_ptr<EVP_PKEY> key{EVP_RSA_gen(2048), EVP_PKEY_free};

    QByteArray der(bool privateHalf) const
    {
        unsigned char* buffer = nullptr;
        const int length = privateHalf ? i2d_PrivateKey(key.get(), &buffer) : i2d_PublicKey(key.get(), &buffer);
        QByteArray bytes(reinterpret_cast<const char*>(buffer), length);
        OPENSSL_free(buffer);
        return bytes;
    }

    LanTlsIdentity::Signer signer() const
    {
        std::shared_ptr<EVP_PKEY> pkey = key;
        return [pkey](const QByteArray& message) {
            std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
            size_t length = 0;
            const auto* data = reinterpret_cast<const unsigned char*>(message.constData());
            EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, pkey.get());
            EVP_DigestSign(context.get(), nullptr, &length, data, size_t(message.size()));
            QByteArray signature(qsizetype(length), '\0');
            EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length, data,
                           size_t(message.size()));
            return signature;
        };
    }

    LanTlsIdentity identity(const QDateTime& now) const
    {
        return LanTlsIdentity::assemble(der(true), der(false), signer(), now);
    }
};

// Records every request; answers at once with `answer` when set, else keeps the callback for later.
struct ScriptedHook {
    struct Call {
        QByteArray method;
        QString path;
        QJsonObject body;
        LanSyncController::Done done;
    };
    QList<Call> calls;
    std::function<std::optional<CloudResponse>(const Call&)> answer;

    LanSyncController::RequestHook hook()
    {
        return [this](const QByteArray& method, const QString& path, const QJsonObject& body,
                      LanSyncController::Done done) {
            calls.append({method, path, body, done});
            if (answer) {
                if (const std::optional<CloudResponse> reply = answer(calls.last()))
                    done(*reply);
            }
        };
    }

    int count(const QByteArray& method, const QString& path) const
    {
        int n = 0;
        for (const Call& call : calls)
            n += call.method == method && call.path == path ? 1 : 0;
        return n;
    }
};

// The owner's request contract: the interop prefix, the client on the global pool with a 10 s deadline,
// the callback on the GUI thread.
inline LanSyncController::RequestHook cloudHook(std::shared_ptr<CloudClient> client, QObject* context)
{
    return [client, context](const QByteArray& method, const QString& path, const QJsonObject& body,
                             LanSyncController::Done done) {
        auto* watcher = new QFutureWatcher<CloudResponse>(context);
        QObject::connect(watcher, &QFutureWatcher<CloudResponse>::finished, context, [watcher, done] {
            const CloudResponse response = watcher->result();
            watcher->deleteLater();
            done(response);
        });
        watcher->setFuture(
            QtConcurrent::run(QThreadPool::globalInstance(), [client, method, path, body]() -> CloudResponse {
                return client->interopRequest(method, lanPath(path), body, client->currentAccountId(),
                                              client->sessionSerial(), 10000);
            }));
    };
}

// The interop LAN routes of one connection between an editor and a listener endpoint, stateful through
// per-route handlers. Faults are set by the test before the requests they affect.
struct LanCloudDouble {
    testing::LoopbackHttpServer& server;
    mutable QMutex mutex;
    QHash<QString, QJsonArray> candidates; // advertised, by endpoint
    QJsonObject state = cloudState();
    QString transportId;
    QString transportStatus = QStringLiteral("none");
    QString ticket;
    bool ticketUsed = false;
    int verifies = 0;
    int offers = 0;
    // Faults.
    int stateStatus = 200;
    bool stallState = false;
    int verifyStatus = 200;
    bool stallForgedVerify = false; // a ticket that is not the offered one waits for its refusal
    int renewStatus = 200;
    int leaseSeconds = 30;
    // The lease runs from the verification (or the last renewal): the route gives the whole seconds
    // left and, once it is over, the status `endedStatus`.
    bool expireLeases = false;
    QString endedStatus = QStringLiteral("expired");
    QElapsedTimer leaseClock;
    QString verifiedStatus = QStringLiteral("active");
    QString verifiedListener = kListenerEndpoint;
    bool alterFingerprint = false;

    explicit LanCloudDouble(testing::LoopbackHttpServer& loopback)
        : server(loopback)
    {
        using testing::LoopbackReply;
        using testing::LoopbackRequest;
        for (const QString& endpoint : {kEditorEndpoint, kListenerEndpoint}) {
            server.handle("POST", lanPath(QStringLiteral("endpoints/%1/lan/").arg(endpoint)),
                          [this, endpoint](const LoopbackRequest& request) {
                              QMutexLocker lock(&mutex);
                              QJsonArray stored;
                              int index = 0;
                              for (const QJsonValue& value : request.json().value("candidates").toArray()) {
                                  QJsonObject candidate = value.toObject();
                                  candidate.insert("id", QStringLiteral("%1-%2").arg(endpoint).arg(index++));
                                  candidate.insert("endpoint_id", endpoint);
                                  candidate.insert("path", "/lan/v1/sync/");
                                  candidate.insert("protocol", "wss");
                                  stored.append(candidate);
                              }
                              candidates.insert(endpoint, stored);
                              return LoopbackReply::json(200, {});
                          });
        }
        const QString transport = QStringLiteral("connections/%1/transport/").arg(kConnection);
        server.handle("GET", lanPath(transport), [this](const LoopbackRequest&) {
            QMutexLocker lock(&mutex);
            QJsonArray offered;
            for (const QJsonArray& list : std::as_const(candidates)) {
                for (const QJsonValue& value : list) {
                    QJsonObject candidate = value.toObject();
                    if (alterFingerprint) {
                        QString fingerprint = candidate.value("certificate_sha256").toString();
                        fingerprint[0] = fingerprint[0] == QLatin1Char('0') ? QLatin1Char('1') : QLatin1Char('0');
                        candidate.insert("certificate_sha256", fingerprint);
                    }
                    offered.append(candidate);
                }
            }
            QJsonObject route = routeLocked();
            return LoopbackReply::json(200, {{"protocol", "lan-sync1"}, {"route", route}, {"candidates", offered}});
        });
        server.handle("POST", lanPath(transport + "offer/"), [this](const LoopbackRequest&) {
            QMutexLocker lock(&mutex);
            ++offers;
            transportId = newCanonicalUuid();
            ticket = QStringLiteral("ticket-") + newCanonicalUuid();
            ticketUsed = false;
            transportStatus = QStringLiteral("offered");
            QJsonObject reply = routeLocked();
            reply.insert("ticket", ticket);
            return LoopbackReply::json(201, reply);
        });
        server.handle("POST", lanPath(transport + "verify/"), [this](const LoopbackRequest& request) {
            QMutexLocker lock(&mutex);
            ++verifies;
            if (verifyStatus != 200)
                return LoopbackReply::json(verifyStatus, {{"detail", "refused"}});
            if (ticket.isEmpty() || ticketUsed || request.json().value("ticket").toString() != ticket) {
                LoopbackReply refusal = LoopbackReply::json(403, {{"detail", "ticket refused"}});
                refusal.stall = stallForgedVerify && request.json().value("ticket").toString() != ticket;
                return refusal;
            }
            ticketUsed = true;
            transportStatus = verifiedStatus;
            leaseClock.start();
            QJsonObject reply = routeLocked();
            reply.insert("listener_endpoint_id", verifiedListener);
            reply.insert("references", state.value("references"));
            return LoopbackReply::json(200, reply);
        });
        server.handle("POST", lanPath(transport + "renew/"), [this](const LoopbackRequest&) {
            QMutexLocker lock(&mutex);
            if (renewStatus != 200)
                return LoopbackReply::json(renewStatus, {{"detail", "gone"}});
            leaseClock.start();
            return LoopbackReply::json(200, routeLocked());
        });
        server.handle("POST", lanPath(transport + "fallback/"), [this](const LoopbackRequest& request) {
            QMutexLocker lock(&mutex);
            transportStatus = QStringLiteral("none");
            QJsonObject stored = state;
            stored.insert("document", request.json().value("document"));
            state = stored;
            return LoopbackReply::json(200, {{"mode", "cloud"}, {"state", stored}});
        });
        server.handle("GET", lanPath(QStringLiteral("connections/%1/state/").arg(kConnection)),
                      [this](const LoopbackRequest&) {
                          QMutexLocker lock(&mutex);
                          if (stateStatus != 200)
                              return LoopbackReply::json(stateStatus, {{"detail", "no state"}});
                          LoopbackReply reply = LoopbackReply::json(200, state);
                          reply.stall = stallState;
                          return reply;
                      });
    }

    QJsonObject routeLocked()
    {
        if (expireLeases && transportStatus == QLatin1String("active") && leaseClock.isValid() &&
            leaseClock.elapsed() >= leaseSeconds * 1000)
            transportStatus = endedStatus;
        QJsonObject route{{"status", transportStatus},
                          {"epoch", state.value("epoch")},
                          {"workspace_id", state.value("workspace_id")},
                          {"base_revision", state.value("revision")}};
        if (!transportId.isEmpty())
            route.insert("transport_id", transportId);
        if (transportStatus == QLatin1String("active") || transportStatus == QLatin1String("resync_required"))
            route.insert("expires_in", expireLeases && leaseClock.isValid()
                                           ? std::max<qint64>(0, leaseSeconds - leaseClock.elapsed() / 1000)
                                           : qint64(leaseSeconds));
        return route;
    }

    template<typename F>
    auto locked(F f)
    {
        QMutexLocker lock(&mutex);
        return f();
    }
};

inline QString text(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// A test client in the dialler's place on the loopback address: it trusts whatever the listener presents.
struct Dialler {
    QWebSocket socket;
    QStringList received;
    int closeCode = -1;

    Dialler()
    {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setPeerVerifyMode(QSslSocket::VerifyNone);
        socket.setSslConfiguration(tls);
        QObject::connect(&socket, &QWebSocket::textMessageReceived, &socket,
                         [this](const QString& message) { received << message; });
        QObject::connect(&socket, &QWebSocket::disconnected, &socket, [this] { closeCode = int(socket.closeCode()); });
    }

    bool open(quint16 port, const QString& path = QStringLiteral("/lan/v1/sync/"))
    {
        socket.open(QUrl(QStringLiteral("wss://127.0.0.1:%1%2").arg(port).arg(path)));
        return QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::ConnectedState || closeCode >= 0; },
                               kWait);
    }

    // Waits until a message or the close has arrived, in an event loop that ends at once when one
    // does. QTest::qWaitFor would sleep 10 ms after every turn of events, and one answer over TLS
    // takes several turns, which made each exchange last tens of milliseconds and far longer under load.
    bool waitForMessageOrClose()
    {
        if (received.isEmpty() && closeCode < 0) {
            QEventLoop loop;
            QObject::connect(&socket, &QWebSocket::textMessageReceived, &loop, &QEventLoop::quit);
            QObject::connect(&socket, &QWebSocket::disconnected, &loop, &QEventLoop::quit);
            QTimer::singleShot(kWait, &loop, &QEventLoop::quit);
            loop.exec();
        }
        return !received.isEmpty() || closeCode >= 0;
    }
};

// The loopback server, a signed-in client and the LAN routes on it, made afresh for each test function.
struct LanCloudRig {
    std::unique_ptr<testing::LoopbackHttpServer> server;
    std::shared_ptr<CloudClient> client;
    std::unique_ptr<LanCloudDouble> cloud;

    bool open()
    {
        server = std::make_unique<testing::LoopbackHttpServer>();
        client = std::make_shared<CloudClient>(server->baseUrl(), nullptr);
        if (!signIn(*client, *server))
            return false;
        cloud = std::make_unique<LanCloudDouble>(*server);
        return true;
    }

    // Called once the controllers are gone: their requests finish before the server does.
    void close()
    {
        server->releaseStalls();
        QThreadPool::globalInstance()->waitForDone();
        QTest::qWait(20);
        cloud.reset();
        client.reset();
        server.reset();
    }
};

// A valid project state {"project": ...} of a rows × columns lamp grid, as the owner prepares it.
inline QJsonObject gridProjectState(int rows, int columns)
{
    ProjectDocument document;
    document.replaceWithGrid(rows, columns, 10, 3);
    return {{QStringLiteral("project"), projectDocumentToJson(document, false)}};
}

// The envelope of a data message on the test channel (kConnection, kTransport, epoch 2, kWorkspace).
inline QJsonObject dataEnvelope(const QString& type, const QString& transport = kTransport)
{
    return {{"type", type}, {"connection_id", kConnection}, {"transport_id", transport},
            {"epoch", 2},   {"workspace_id", kWorkspace},   {"command_id", newCanonicalUuid()}};
}

} // namespace orvane::test
