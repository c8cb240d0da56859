// A client signed in to the loopback double of the tests, for benchmarks that run against it.
#pragma once

#include "support/LoopbackHttpServer.h"
#include "cloud/client/CloudClient.h"

#include <QJsonObject>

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

} // namespace orvane::bench
