// Sign-in, registration, account refresh, logout, session restore and the remember-login choice.
#include "cloud/client/CloudClient.h"

#include "cloud/client/CloudExchange.h"

#include <QScopedValueRollback>

namespace orvane {

namespace {

// The two requests for the account profile in this file, in fetchAccount and restoreSession, share
// this path.
const QLatin1String kAccountPath("/api/v1/auth/me/");
constexpr int kDeadlineMs = 30000;

// Stands in for a service reply when there was no exchange to make: a 204 with no error text.
// logout starts from it, and restoreSession returns it when there is nothing to restore.
CloudResponse nothingToDo()
{
    CloudResponse response;
    response.status = 204;
    return response;
}

// Tells a refusal from a passing failure, which decides whether restoreSession forgets the
// remembered login. A 401 or a 200 whose body is not valid JSON counts as a refusal; a status of 0
// or 500 does not.
bool serviceRejected(const CloudResponse& response)
{
    return response.status == 401 || response.status == 403 ||
           (response.status >= 200 && response.status <= 299 && !response.error.isEmpty());
}

} // namespace

// Empty input is refused before the lock and before dropSession, so a blank form leaves the
// current session alone. After that point a failed sign-in leaves the client signed out. The
// password is sent untrimmed, since spaces may belong to it.
CloudResponse CloudClient::login(const QString& identifier, const QString& password)
{
    const QString trimmed = identifier.trimmed();
    if (trimmed.isEmpty() || password.isEmpty())
        return cloudFailure(0, QStringLiteral("请输入账号和密码。"));
    // The lock is created open so that lockUnlessInterrupted can take it in short steps and give
    // up on a cancel or shutdown. Once taken it is held until return, which keeps other session
    // work out during the exchange.
    std::unique_lock<QMutex> locker(m_sessionMutex, std::defer_lock);
    if (const QString stop = lockUnlessInterrupted(locker); !stop.isEmpty())
        return cloudFailure(0, stop);
    // Whatever was signed in or remembered ends before the new sign-in is sent.
    dropSession(true);
    QJsonObject body;
    body.insert(QLatin1String("identifier"), trimmed);
    body.insert(QLatin1String("password"), password);
    body.insert(QLatin1String("client_name"), QStringLiteral("Orvane"));
    CloudResponse response = performRequest(QByteArrayLiteral("POST"), QStringLiteral("/api/v1/auth/login/"), body,
                                            false, false, kDeadlineMs);
    if (!response.ok())
        return response;
    const QString access = response.body.value(QLatin1String("access_token")).toString();
    const QString refresh = response.body.value(QLatin1String("refresh_token")).toString();
    const QJsonValue user = response.body.value(QLatin1String("user"));
    // All three parts are checked before a member is written, so an incomplete reply cannot leave
    // a half-filled session behind.
    if (access.isEmpty() || refresh.isEmpty() || !user.isObject())
        return cloudFailure(0, QStringLiteral("登录响应缺少令牌或账号资料。"));
    m_accessToken = access;
    m_refreshToken = refresh;
    applyAccount(user.toObject());
    // The account can only be judged after applyAccount has read it, and by then the tokens are
    // stored. An unusable account therefore has to drop the session again.
    if (!m_account.isUsable()) {
        dropSession(true);
        return cloudFailure(0, QStringLiteral("登录响应的账号资料无效。"));
    }
    // Saving comes last, so that only a session with both tokens and a usable account is
    // remembered.
    saveRememberedSession();
    return response;
}

// Sends the registration without storing tokens or an account from the reply; signing in remains a
// separate login call. The session mutex still keeps it from running beside another session
// request.
CloudResponse CloudClient::registerAccount(const QString& username, const QString& email, const QString& password,
                                           const QString& invitationCode)
{
    if (username.trimmed().isEmpty() || email.trimmed().isEmpty() || password.isEmpty())
        return cloudFailure(0, QStringLiteral("请填写账号、邮箱和密码。"));
    QJsonObject body;
    body.insert(QLatin1String("username"), username.trimmed());
    body.insert(QLatin1String("email"), email.trimmed());
    body.insert(QLatin1String("password"), password);
    body.insert(QLatin1String("invitation_code"), invitationCode.trimmed());
    body.insert(QLatin1String("accept_management"), true);
    std::unique_lock<QMutex> locker(m_sessionMutex, std::defer_lock);
    if (const QString stop = lockUnlessInterrupted(locker); !stop.isEmpty())
        return cloudFailure(0, stop);
    return performRequest(QByteArrayLiteral("POST"), QStringLiteral("/api/v1/auth/register/"), body, false, false,
                          kDeadlineMs);
}

CloudResponse CloudClient::fetchAccount()
{
    std::unique_lock<QMutex> locker(m_sessionMutex, std::defer_lock);
    if (const QString stop = lockUnlessInterrupted(locker); !stop.isEmpty())
        return cloudFailure(0, stop);
    // The refresh token, not the access token, is the mark of being signed in here and in logout
    // and restoreSession.
    if (m_refreshToken.isEmpty())
        return cloudFailure(0, QStringLiteral("请先登录。"));
    CloudResponse response = performRequest(QByteArrayLiteral("GET"), kAccountPath, {}, true, true, kDeadlineMs);
    if (response.ok())
        applyAccount(response.body);
    return response;
}

// Takes the presence mutex before the session mutex. Code that needs both must keep this order, or
// two threads can each wait for the other.
CloudResponse CloudClient::logout()
{
    // Waits for the mutexes even when its task is canceled: the remembered login and the local
    // session must go, and closing down ends the holder's exchange at once anyway.
    QMutexLocker presenceLocker(&m_presenceMutex);
    QMutexLocker sessionLocker(&m_sessionMutex);
    // The rollback puts the earlier value back on return, after dropSession below has run with the
    // flag set.
    const QScopedValueRollback<bool> quiet(m_quietSessionEnd, true);
    // The remembered login goes first, whatever the service says next.
    if (m_sessionStore)
        m_sessionStore->clear(&m_storeError);
    CloudResponse result = nothingToDo();
    // Without a refresh token there is no one to sign out at the service, so both requests are
    // skipped and the result stays 204.
    if (!m_refreshToken.isEmpty()) {
        QJsonObject presence;
        presence.insert(QLatin1String("client"), QStringLiteral("orvane-qt"));
        presence.insert(QLatin1String("state"), QStringLiteral("closed"));
        // The answer is ignored and the wait is limited to 1.5 seconds, because a lost presence
        // notice must not hold up the logout request that follows.
        performRequest(QByteArrayLiteral("POST"), QStringLiteral("/api/v1/auth/presence/"), presence, true, true, 1500);
        result = performRequest(QByteArrayLiteral("POST"), QStringLiteral("/api/v1/auth/logout/"), {}, true, true,
                                kDeadlineMs);
    }
    // The local session ends even if the service refused or never answered.
    dropSession(true);
    // A store error is added only to a successful result, so a service failure keeps its own text.
    if (result.ok() && !m_storeError.isEmpty())
        result.error = m_storeError;
    return result;
}

CloudResponse CloudClient::restoreSession()
{
    std::unique_lock<QMutex> locker(m_sessionMutex, std::defer_lock);
    if (const QString stop = lockUnlessInterrupted(locker); !stop.isEmpty())
        return cloudFailure(0, stop);
    // A session already in place is never replaced by the remembered one.
    if (!m_sessionStore || !m_rememberLogin || !m_refreshToken.isEmpty())
        return nothingToDo();
    // A refused restore leaves the work area signed out as it started.
    const QScopedValueRollback<bool> quiet(m_quietSessionEnd, true);
    RememberedSession record;
    // A failed load with an empty m_storeError means there was simply no record to use; with a
    // text, storeFailed marks it as a store problem. The status is 204 in both cases.
    if (!m_sessionStore->load(&record, &m_storeError)) {
        CloudResponse response = nothingToDo();
        response.error = m_storeError;
        response.storeFailed = !m_storeError.isEmpty();
        return response;
    }
    // A remembered token only ever goes back to the address it came from.
    if (record.baseUrl != m_baseUrl.toString()) {
        dropSession(true);
        return cloudFailure(0, QStringLiteral("登录记忆的服务地址已改变，请重新登录。"));
    }
    m_rememberedAccountId.store(record.accountId);
    // The record supplies only a refresh token, so the rotation must succeed before the account
    // request below has an access token to send.
    m_refreshToken = record.refreshToken;
    const CloudResponse rotation = rotateTokens(kDeadlineMs);
    if (!rotation.ok())
        return rotation;
    CloudResponse response = performRequest(QByteArrayLiteral("GET"), kAccountPath, {}, true, false, kDeadlineMs);
    if (!response.ok()) {
        // A 401 or a 403 on the account path has dropped the session, forgetting, already; other
        // failures keep the remembered login for the next start.
        if (!m_refreshToken.isEmpty())
            dropSession(serviceRejected(response));
        return response;
    }
    applyAccount(response.body);
    if (!m_account.isUsable()) {
        dropSession(true);
        return cloudFailure(0, QStringLiteral("账号资料无效，请重新登录。"));
    }
    return response;
}

// The store is changed first and m_rememberLogin only after it succeeds, so a failed write leaves
// the choice in memory as it was.
bool CloudClient::setRememberLogin(bool remember, QString* error)
{
    QMutexLocker locker(&m_sessionMutex);
    if (error)
        error->clear();
    if (m_sessionStore && !m_sessionStore->setRememberLogin(remember, &m_storeError)) {
        if (error)
            *error = m_storeError;
        return false;
    }
    m_rememberLogin = remember;
    // Turning the choice on while signed in saves the running session at once instead of waiting
    // for the next login.
    if (remember && !m_refreshToken.isEmpty())
        saveRememberedSession();
    if (!m_storeError.isEmpty()) {
        if (error)
            *error = m_storeError;
        return false;
    }
    return true;
}

} // namespace orvane
