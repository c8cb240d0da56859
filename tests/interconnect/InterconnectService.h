// A scripted interconnect service on the loopback double and a controller brought online on it.
#pragma once

#include "../cloud/client/CloudTestFixtures.h"
#include "interconnect/InterconnectController.h"
#include "support/LoopbackHttpServer.h"
#include "support/LoopbackTls.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <QThreadPool>
#include <QTimer>

namespace orvane::test {

// How long a test waits for work it expects to end: far more than it needs even on a loaded machine; a
// passing test never waits that long.
constexpr int kWait = 60000;

// Ids of the peer's side of the scripted connections.
inline const QString kPeer = QStringLiteral("5a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d");
inline const QString kStranger = QStringLiteral("6a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d");
inline const QString kConnection = QStringLiteral("7a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d");
inline const QString kOther = QStringLiteral("8a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d");
inline const QString kCommand = QStringLiteral("9a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d");

inline QString interop(const QString& path)
{
    return QStringLiteral("/api/v1/interop/") + path;
}

inline QString jsonText(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// The service's answer about a connection's published state.
inline QJsonObject stateReply(int revision, const QString& editor, int epoch = 1)
{
    return {{"revision", revision}, {"epoch", epoch}, {"editor_endpoint_id", editor}};
}

inline QJsonObject capabilities()
{
    return {{QStringLiteral("protocol"), QStringLiteral("interconnect1")}, {QStringLiteral("implemented"), true}};
}

inline QJsonObject results(const QJsonArray& list)
{
    return {{QStringLiteral("results"), list}};
}

inline QJsonObject connectionEntry(const QString& id, const QString& status, const QString& source,
                                   const QString& target, const QJsonArray& scopes = {"message", "file", "sync"})
{
    return {{QStringLiteral("id"), id},
            {QStringLiteral("status"), status},
            {QStringLiteral("usable"), status == QLatin1String("active")},
            {QStringLiteral("scopes"), scopes},
            {QStringLiteral("source_endpoint_id"), source},
            {QStringLiteral("target_endpoint_id"), target},
            {QStringLiteral("editor_endpoint_id"), source},
            {QStringLiteral("epoch"), 1}};
}

inline QString envelope(const QString& seq, const QString& type, const QJsonObject& payload = {},
                        const QString& connectionId = {})
{
    QJsonObject object{
        {QStringLiteral("seq"), seq}, {QStringLiteral("type"), type}, {QStringLiteral("payload"), payload}};
    if (!connectionId.isEmpty())
        object.insert(QStringLiteral("connection_id"), connectionId);
    return jsonText(object);
}

// Every route a session needs, answered as a working service would.
struct InterconnectService {
    LoopbackHttpServer& server;
    QString endpointId = QStringLiteral("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d");
    QString ticket = QStringLiteral("ticket-7f3a9c-single-use");

    explicit InterconnectService(LoopbackHttpServer& loopback)
        : server(loopback)
    {}

    void routeAll()
    {
        server.route("GET", interop(QStringLiteral("capabilities/")), LoopbackReply::json(200, capabilities()));
        server.route("POST", interop(QStringLiteral("endpoints/")),
                     LoopbackReply::json(201, {{QStringLiteral("id"), endpointId}}));
        server.route("POST", interop(QStringLiteral("tickets/")),
                     LoopbackReply::json(201, {{QStringLiteral("ws_path"), QStringLiteral("/ws/v1/interop/")},
                                               {QStringLiteral("ticket"), ticket}}));
        server.route("POST", interop(QStringLiteral("endpoints/%1/heartbeat/").arg(endpointId)),
                     LoopbackReply::json(200, {}));
        server.route("GET", interop(QStringLiteral("endpoints/")), LoopbackReply::json(200, results({})));
        server.route("GET", interop(QStringLiteral("connections/")), LoopbackReply::json(200, results({})));
        server.route("GET", interop(QStringLiteral("endpoints/%1/events/").arg(endpointId)),
                     LoopbackReply::json(200, {{QStringLiteral("results"), QJsonArray{}}}));
        server.acceptWebSockets(QStringLiteral("/ws/v1/interop/"));
    }

    QString hello(const QString& id = {}) const
    {
        return jsonText({{QStringLiteral("type"), QStringLiteral("hello")},
                         {QStringLiteral("protocol"), QStringLiteral("interconnect1")},
                         {QStringLiteral("endpoint_id"), id.isEmpty() ? endpointId : id}});
    }

    // Starts the controller and greets its socket number `socket`.
    bool bringOnline(InterconnectController& controller, int socket = 0)
    {
        controller.start();
        if (!QTest::qWaitFor([&] { return server.webSocketCount() > socket; }, kWait))
            return false;
        server.sendText(socket, hello());
        return QTest::qWaitFor([&] { return controller.socketOnline(); }, kWait);
    }

    // Brings the controller online and waits until the requests its hello started were answered
    // and `connections` connections are listed.
    bool bringOnlineAndSettle(InterconnectController& controller, qsizetype connections)
    {
        if (!bringOnline(controller))
            return false;
        const QString events = interop(QStringLiteral("endpoints/%1/events/").arg(endpointId));
        return QTest::qWaitFor(
            [&] {
                return controller.connections().size() == connections && server.requestCount("GET", events) >= 1 &&
                       controller.requestsInFlight() == 0;
            },
            kWait);
    }
};

// Waits until no request of the controller is outstanding, also after the steps queued by the
// last replies ran.
inline bool settle(InterconnectController& controller)
{
    if (!QTest::qWaitFor([&] { return controller.requestsInFlight() == 0; }, kWait))
        return false;
    QTest::qWait(30);
    return QTest::qWaitFor([&] { return controller.requestsInFlight() == 0; }, kWait);
}

// Pool threads end after each task, so the network managers they hold go before the process
// ends instead of being reported as leaks.
inline void retirePoolThreads()
{
    QThreadPool::globalInstance()->setExpiryTimeout(0);
}

inline void drainPool()
{
    QThreadPool::globalInstance()->waitForDone();
    QTest::qWait(20);
}

// The double, a client of it and the scripted service, made afresh for every test function.
struct LoopbackInterconnect {
    std::unique_ptr<LoopbackHttpServer> server;
    std::shared_ptr<CloudClient> client;
    std::unique_ptr<InterconnectService> service;

    void setUp(const testing::LoopbackTls* tls = nullptr)
    {
        tearDown();
        server = tls ? std::make_unique<LoopbackHttpServer>(*tls) : std::make_unique<LoopbackHttpServer>();
        client = std::make_shared<CloudClient>(server->baseUrl(), nullptr);
        service = std::make_unique<InterconnectService>(*server);
    }

    void tearDown()
    {
        drainPool();
        service.reset();
        client.reset();
        server.reset();
    }
};

// The step of the reconnect back-off (1, 2, 4, 8, 16 or 30 s) a delay belongs to, each step up to a
// tenth shorter for its jitter; 0 for no wait, -1 for a delay that belongs to none.
inline int backOffStep(int delayMs)
{
    if (delayMs == 0)
        return 0;
    for (int step : {1000, 2000, 4000, 8000, 16000, 30000}) {
        if (delayMs <= step && delayMs >= step - step / 10)
            return step;
    }
    return -1;
}

inline QList<int> backOffSteps(const QList<int>& delays)
{
    QList<int> steps;
    for (int delay : delays)
        steps.append(backOffStep(delay));
    return steps;
}

inline QTimer* controllerTimer(InterconnectController& controller, const char* name)
{
    return controller.findChild<QTimer*>(QLatin1String(name));
}

// Runs a timer-driven step now instead of after the timer's interval.
inline void fireTimer(InterconnectController& controller, const char* name)
{
    QTimer* timer = controllerTimer(controller, name);
    QVERIFY(timer);
    QVERIFY(QMetaObject::invokeMethod(timer, "timeout", Qt::DirectConnection));
}

} // namespace orvane::test
