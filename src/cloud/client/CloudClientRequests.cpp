// The cloud client's request engine: the live-session path with one token rotation and retry, and
// the account-bound path that works from a published snapshot.
#include "cloud/client/CloudClient.h"

#include "cloud/client/CloudExchange.h"
#include "cloud/client/OneShotBody.h"
#include "cloud/client/PresenceFilter.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <algorithm>

namespace orvane {

namespace {

const QLatin1String kApiPrefix("/api/v1/");
const QLatin1String kAccountPath("/api/v1/auth/me/");

CloudResponse timedOut()
{
    return cloudFailure(0, QStringLiteral("服务请求超时。"));
}

// Never negative, so an expired deadline gives 0 and not a value that could be read as "no limit".
int remainingMs(const QDeadlineTimer& deadline)
{
    return static_cast<int>(std::max<qint64>(0, deadline.remainingTime()));
}

bool isKnownMethod(const QByteArray& method)
{
    return method == "GET" || method == "PUT" || method == "POST" || method == "PATCH" || method == "DELETE";
}

// A GET drops the body. The other methods send one even when it is empty, as "{}".
QNetworkReply* sendJson(QNetworkAccessManager* manager, QNetworkRequest request, const QByteArray& method,
                        const QJsonObject& body)
{
    if (method == "GET")
        return manager->get(request);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json; charset=utf-8"));
    auto* once = new OneShotBody;
    once->append(QJsonDocument(body).toJson(QJsonDocument::Compact));
    return sendOnce(request, method, once);
}

} // namespace

// Joins the two texts as they are, so the path must bring its own leading slash. It checks
// nothing; callers test the path first.
QUrl CloudClient::apiUrl(const QString& path) const
{
    return QUrl(m_baseUrl.toString() + path, QUrl::StrictMode);
}

// Holds the session mutex for the whole exchange, rotation and retry included, so requests on this
// path run one after another. The reply is filtered before the lock is released, as the
// permissions belong to the live account.
CloudResponse CloudClient::request(const QByteArray& method, const QString& path, const QJsonObject& body,
                                   int timeoutMs)
{
    std::unique_lock<QMutex> locker(m_sessionMutex, std::defer_lock);
    if (const QString stop = lockUnlessInterrupted(locker); !stop.isEmpty())
        return cloudFailure(0, stop);
    CloudResponse response = performRequest(method.toUpper(), path, body, true, true, timeoutMs);
    response.body = normalizePresenceReply(response.body, m_account.onlinePermissions);
    return response;
}

// Expects the session mutex to be held. It and rotateTokens() call each other, and two flags end
// the loop: the rotation request goes out with authorised false, and the repeat with
// refreshAllowed false.
CloudResponse CloudClient::performRequest(const QByteArray& method, const QString& path, const QJsonObject& body,
                                          bool authorised, bool refreshAllowed, int timeoutMs)
{
    if (!path.startsWith(kApiPrefix) || path.contains(QLatin1String("..")) || path.contains(QLatin1String("://")) ||
        path.contains(QLatin1Char('#')))
        return cloudFailure(0, QStringLiteral("无效的云端接口路径。"));
    const QUrl url = apiUrl(path);
    if (!url.isValid() || url.host() != m_baseUrl.host())
        return cloudFailure(0, QStringLiteral("无效的云端接口地址。"));
    if (!isKnownMethod(method))
        return cloudFailure(0, QStringLiteral("不支持的请求方法。"));

    QNetworkAccessManager* manager = m_networkPool->managerForCurrentThread();
    const QNetworkRequest request =
        makeCloudRequest(url, authorised ? m_accessToken : QString(), QByteArrayLiteral("application/json"));
    // One deadline covers the first try, the rotation and the repeat. With 10000 ms given and 4000
    // spent on the first try, the rotation gets at most 6000 and the repeat what is then left.
    const QDeadlineTimer deadline(timeoutMs, Qt::CoarseTimer);
    const CloudReplyData data = readCloudReply(sendJson(manager, request, method, body), timeoutMs);

    if (authorised && refreshAllowed && data.status == 401 && !m_refreshToken.isEmpty()) {
        if (deadline.hasExpired())
            return timedOut();
        const CloudResponse rotation = rotateTokens(remainingMs(deadline));
        if (!rotation.ok())
            return rotation;
        if (deadline.hasExpired())
            return timedOut();
        return performRequest(method, path, body, true, false, remainingMs(deadline));
    }
    // A 403 ends the sign-in only on the account path; elsewhere it refuses that one request and
    // the session stays.
    if (authorised && (data.status == 401 || (data.status == 403 && path == kAccountPath)))
        endSignIn(true);
    return makeCloudResponse(data);
}

// Swaps both tokens for new ones, or ends the sign-in. Callers hold the session mutex, so two
// rotations cannot spend the same refresh token. On success the fields are set first, then
// published to snapshot readers, then saved.
CloudResponse CloudClient::rotateTokens(int timeoutMs)
{
    if (m_refreshToken.isEmpty())
        return cloudFailure(0, QStringLiteral("请先登录。"));
    QJsonObject body;
    body.insert(QLatin1String("refresh_token"), m_refreshToken);
    CloudResponse response = performRequest(QByteArrayLiteral("POST"), QStringLiteral("/api/v1/auth/refresh/"), body,
                                            false, false, timeoutMs);
    if (!response.ok()) {
        // A rotation whose reply was lost after it went out has most likely used the refresh token
        // up: the remembered login goes with the session, as the user is told to sign in again. One
        // that never reached the service (no connection, timed out before any reply) keeps it for
        // the next start.
        const bool usedUp = response.status == 401 || response.status == 403 || isLostReply(response) ||
                            (response.status >= 200 && response.status <= 299 && !response.error.isEmpty());
        endSignIn(usedUp);
        return response;
    }
    const QString access = response.body.value(QLatin1String("access_token")).toString();
    const QString refresh = response.body.value(QLatin1String("refresh_token")).toString();
    // Half a pair is useless: without the new refresh token the next expiry could not be bridged,
    // and the old one has been spent.
    if (access.isEmpty() || refresh.isEmpty()) {
        endSignIn(true);
        return cloudFailure(0, QStringLiteral("服务未返回完整的轮换令牌。"));
    }
    m_accessToken = access;
    m_refreshToken = refresh;
    publishSnapshot();
    saveRememberedSession();
    return response;
}

// Sends without the session mutex, using the token of a published snapshot, and takes the lock
// just briefly to rotate after a 401. The session is compared before sending, under the lock, and
// before the repeat, so a request does not go out under another account.
CloudResponse CloudClient::accountBoundRequest(const QByteArray& method, const QString& path, const QJsonObject& body,
                                               std::int64_t accountId, std::uint64_t sessionSerial, int timeoutMs,
                                               bool refreshAllowed, bool anonymous)
{
    // An id below 1 matches any session, even none.
    const auto matches = [&](const std::shared_ptr<const SessionSnapshot>& session) {
        return accountId < 1 ||
               (session && session->account.id == accountId && session->sessionSerial == sessionSerial);
    };
    std::shared_ptr<const SessionSnapshot> session = snapshot();
    if (!matches(session))
        return sessionChangedFailure();
    const QString token = anonymous || !session ? QString() : session->accessToken;
    // Held between 100 ms and 10 s whatever the caller asks: 30000 becomes 10000.
    const QDeadlineTimer deadline(std::clamp(timeoutMs, 100, 10000), Qt::CoarseTimer);
    CloudResponse response = sendWithToken(deadline, method, path, body, token);
    if (!refreshAllowed || response.status != 401)
        return response;
    if (token.isEmpty() || deadline.hasExpired())
        return response;

    // Never queue behind a long request: without the lock soon, the 401 stands.
    if (!m_sessionMutex.tryLock(static_cast<int>(std::min<qint64>(100, deadline.remainingTime()))))
        return response;
    // The account may have changed while waiting for the lock. Rotating now would touch the new
    // session's tokens.
    if (accountId >= 1 && m_sessionSerial.load() != sessionSerial) {
        m_sessionMutex.unlock();
        return sessionChangedFailure();
    }
    // When the live token differs, another request has refreshed it already.
    if (token == m_accessToken && !m_refreshToken.isEmpty()) {
        const CloudResponse rotation = rotateTokens(std::max(1, remainingMs(deadline)));
        if (!rotation.ok()) {
            m_sessionMutex.unlock();
            return rotation;
        }
    }
    // Taken before unlocking, so no other request can change the session between the rotation and
    // this copy.
    session = snapshot();
    m_sessionMutex.unlock();
    if (!matches(session))
        return sessionChangedFailure();
    // The second answer is final: another 401 goes back to the caller and does not end the sign-in
    // here.
    return sendWithToken(deadline, method, path, body, session ? session->accessToken : QString());
}

CloudResponse CloudClient::sendWithToken(const QDeadlineTimer& deadline, const QByteArray& method, const QString& path,
                                         const QJsonObject& body, const QString& token)
{
    if (deadline.hasExpired())
        return timedOut();
    QNetworkAccessManager* manager = m_networkPool->managerForCurrentThread();
    QNetworkRequest request = makeCloudRequest(apiUrl(path), token, QByteArrayLiteral("application/json"));
    request.setRawHeader("Cache-Control", "no-cache");
    return makeCloudResponse(readCloudReply(sendJson(manager, request, method, body), remainingMs(deadline)));
}

} // namespace orvane
