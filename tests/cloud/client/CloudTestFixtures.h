// Small fixtures shared by the cloud client tests: accounts, sign-in routes and a sign-in.
#pragma once

#include "support/LoopbackHttpServer.h"
#include "cloud/client/CloudClient.h"

#include <QJsonObject>
#include <QTest>

namespace orvane::test {

using testing::LoopbackHttpServer;
using testing::LoopbackReply;

inline QJsonObject accountJson(qint64 id, const QString& username, const QJsonObject& permissions = {})
{
    QJsonObject account{{QStringLiteral("id"), id}, {QStringLiteral("username"), username}};
    if (!permissions.isEmpty())
        account.insert(QStringLiteral("online_permissions"), permissions);
    return account;
}

inline QJsonObject tokenPair(const QString& access, const QString& refresh)
{
    return {{QStringLiteral("access_token"), access}, {QStringLiteral("refresh_token"), refresh}};
}

inline LoopbackReply signInReply(const QString& access, const QString& refresh, const QJsonObject& user)
{
    QJsonObject body = tokenPair(access, refresh);
    body.insert(QStringLiteral("user"), user);
    return LoopbackReply::json(200, body);
}

// Signs the client in through the double's login route; the log is cleared afterwards.
inline bool signIn(CloudClient& client, LoopbackHttpServer& server, const QString& access = QStringLiteral("access-1"),
                   const QString& refresh = QStringLiteral("refresh-1"), qint64 accountId = 42)
{
    server.route("POST", QStringLiteral("/api/v1/auth/login/"),
                 signInReply(access, refresh, accountJson(accountId, QStringLiteral("ada"))));
    const CloudResponse response = client.login(QStringLiteral("ada"), QStringLiteral("secret password"));
    server.clearLog();
    return response.ok() && client.isSignedIn();
}

} // namespace orvane::test
