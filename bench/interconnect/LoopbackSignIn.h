// A client signed in to the loopback double of the tests, for benchmarks that run against it.
#pragma once

#include "../EventLoopWait.h"
#include "support/LoopbackHttpServer.h"
#include "cloud/client/CloudClient.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>

#include <functional>
#include <memory>

namespace orvane::bench {

// Account 42 ("ada"); null when the sign-in fails. The server's log starts empty afterwards.
inline std::shared_ptr<CloudClient> signInOnLoopback(testing::LoopbackHttpServer& server)
{
    server.route("POST", QStringLiteral("/api/v1/auth/login/"),
                 testing::LoopbackReply::json(200, {{"access_token", "access-1"},
                                                    {"refresh_token", "refresh-1"},
                                                    {"user", QJsonObject{{"id", 42}, {"username", "ada"}}}}));
    auto client = std::make_shared<CloudClient>(server.baseUrl(), nullptr);
    if (!client->login(QStringLiteral("ada"), QStringLiteral("secret")).ok())
        return nullptr;
    server.clearLog();
    return client;
}

// The endpoint every interconnect benchmark registers as.
inline const QString kBenchEndpoint = QStringLiteral("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d");

inline QString interopPath(const QString& path)
{
    return QStringLiteral("/api/v1/interop/") + path;
}

inline QString eventsPath()
{
    return interopPath(QStringLiteral("endpoints/%1/events/").arg(kBenchEndpoint));
}

// Runs the event loop until `done` holds; false after `timeoutMs`.
// The routes a controller needs to register and open its event socket; the catch-up is left to
// the caller.
inline void routeInteropSession(testing::LoopbackHttpServer& server)
{
    using testing::LoopbackReply;
    server.route("GET", interopPath(QStringLiteral("capabilities/")),
                 LoopbackReply::json(200, {{"protocol", "interconnect1"}, {"implemented", true}}));
    server.route("POST", interopPath(QStringLiteral("endpoints/")), LoopbackReply::json(201, {{"id", kBenchEndpoint}}));
    server.route("POST", interopPath(QStringLiteral("tickets/")),
                 LoopbackReply::json(201, {{"ws_path", "/ws/v1/interop/"}, {"ticket", "ticket-1"}}));
    server.route("GET", interopPath(QStringLiteral("endpoints/")),
                 LoopbackReply::json(200, {{"results", QJsonArray{}}}));
    server.route("GET", interopPath(QStringLiteral("connections/")),
                 LoopbackReply::json(200, {{"results", QJsonArray{}}}));
    server.acceptWebSockets(QStringLiteral("/ws/v1/interop/"));
}

} // namespace orvane::bench
