// Presence views, the interconnect door and announcements: account-bound requests from the snapshot.
#include "cloud/client/CloudClient.h"

#include "cloud/client/PresenceFilter.h"

namespace orvane {

// The session is noted before the account is fetched anew, and the request is bound to that noted
// session: if another account signs in meanwhile, the call fails instead of mixing two accounts.
// The fetch comes first so that the reply is filtered by current permissions.
CloudResponse CloudClient::fetchPresence(const QString& path, int timeoutMs)
{
    const QString dashboard = QStringLiteral("/api/v1/dashboard/presence/");
    const QString card = QStringLiteral("/api/v1/auth/profile-card/");
    // Three paths must match exactly; the team path is matched by its start, as the list of ids
    // follows it.
    const bool known = path == dashboard || path == QLatin1String("/api/v1/auth/presence/") || path == card ||
                       path.startsWith(QLatin1String("/api/v1/team/presence/?ids="));
    if (!known)
        return cloudFailure(0, QStringLiteral("不支持的后台状态接口。"));
    const auto session = snapshot();
    if (!session)
        return cloudFailure(401, QStringLiteral("请先登录。"));
    const CloudResponse refreshed = fetchAccount();
    if (!refreshed.ok())
        return refreshed;
    CloudResponse response = accountBoundRequest(QByteArrayLiteral("GET"), path, {}, session->account.id,
                                                 session->sessionSerial, timeoutMs, true, false);
    const QJsonObject permissions = account().onlinePermissions;
    // The card is never a presence itself, even when it carries a "permissions" object of its own:
    // its name, role and counts stay, and only its "presence" is cut down.
    if (path == dashboard)
        response.body = normalizePresence(response.body, permissions);
    else if (path == card)
        response.body = normalizePresenceMembers(response.body, permissions);
    else
        response.body = normalizePresenceReply(response.body, permissions);
    return response;
}

// The method is compared as given, so lower-case "get" is refused, and so is PUT, which the
// request engine itself would take.
CloudResponse CloudClient::interopRequest(const QByteArray& method, const QString& path, const QJsonObject& body,
                                          qint64 accountId, quint64 sessionSerial, int timeoutMs)
{
    const bool methodKnown = method == "GET" || method == "POST" || method == "PATCH" || method == "DELETE";
    if (!methodKnown || !path.startsWith(QLatin1String("/api/v1/interop/")) || resolveUrl(path).isEmpty())
        return cloudFailure(0, QStringLiteral("互连接口无效。"));
    // Only this one GET goes out without a token. It needs no account id and asks for no token
    // rotation, since there is no token to renew.
    const bool anonymous = method == "GET" && path == QLatin1String("/api/v1/interop/capabilities/");
    if (accountId <= 0 && !anonymous)
        return cloudFailure(401, QStringLiteral("请先登录。"));
    return accountBoundRequest(method, path, body, accountId, sessionSerial, timeoutMs, !anonymous, anonymous);
}

CloudResponse CloudClient::fetchAnnouncements()
{
    // Account id 0 binds the request to no session: it is sent with the current token if there is
    // one, and without any token when nobody is signed in.
    return accountBoundRequest(QByteArrayLiteral("GET"), QStringLiteral("/api/v1/announcements/"), {}, 0, 0, 10000,
                               true, false);
}

} // namespace orvane
