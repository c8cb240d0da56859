// The cloud client's session: base address, account, snapshot, drops and the per-thread managers.
#include "cloud/client/CloudClient.h"

#include "cloud/client/CloudExchange.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QThread>

namespace orvane {

// Keeps the client's sign-in state and its network managers. Tokens and account change under the
// session mutex, and publishSnapshot copies them into an immutable snapshot that isSignedIn and
// account read without that lock. applyAccount publishes a new account, dropSession empties the
// state, and endSignIn adds the signInEnded signal on top. Managers live apart from the session in
// a shared pool, looked up by thread.
QString CloudClient::defaultBaseUrl()
{
    return QStringLiteral("https://cloud.orvane.app");
}

QString CloudClient::unavailableText()
{
    return QStringLiteral("云端服务暂不可用。");
}

QUrl CloudClient::normalizeBaseUrl(const QString& baseUrl)
{
    QString text = baseUrl.trimmed();
    while (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme();
    const QString host = url.host().toLower();
    const bool local = host == QLatin1String("localhost") || host == QLatin1String("127.0.0.1");
    const bool acceptable = (scheme == QLatin1String("https") || (scheme == QLatin1String("http") && local)) &&
                            url.isValid() && !host.isEmpty() && url.userInfo().isEmpty() &&
                            url.path(QUrl::FullyDecoded).isEmpty() && !url.hasQuery() && !url.hasFragment();
    return acceptable ? url : QUrl(defaultBaseUrl(), QUrl::TolerantMode);
}

CloudClient::CloudClient(const QString& baseUrl, std::shared_ptr<CloudSessionStore> store)
    : m_networkPool(std::make_shared<NetworkPool>())
    , m_baseUrl(normalizeBaseUrl(baseUrl))
    , m_sessionStore(std::move(store))
{
    if (m_sessionStore)
        m_rememberLogin = m_sessionStore->rememberLogin();
    watchApplicationClosingDown();
}

CloudClient::~CloudClient()
{
    // dropSession expects this lock. It is released when the body ends, before the mutex member
    // itself is destroyed.
    QMutexLocker locker(&m_sessionMutex);
    dropSession(false);
}

bool CloudClient::isSignedIn() const
{
    const auto session = snapshot();
    return session && !session->accessToken.isEmpty();
}

CloudAccount CloudClient::account() const
{
    // The local shared pointer keeps the snapshot alive while it is copied, even if another thread
    // drops the session meanwhile.
    const auto session = snapshot();
    return session ? session->account : CloudAccount{};
}

bool CloudClient::rememberLogin() const
{
    QMutexLocker locker(&m_sessionMutex);
    return m_rememberLogin;
}

QString CloudClient::rememberLoginError() const
{
    QMutexLocker locker(&m_sessionMutex);
    return m_storeError;
}

void CloudClient::applyAccount(const QJsonObject& object)
{
    const QJsonObject previousPermissions = m_account.onlinePermissions;
    m_account = CloudAccount::fromJson(object);
    m_rememberedAccountId.store(m_account.id);
    // The exchange returns the old id: going from 0 to 42 emits sessionChanged, while reloading
    // account 42 does not.
    const std::int64_t previousId = m_currentAccountId.exchange(m_account.id);
    // Published before the signals, so a directly connected slot already reads the new account.
    publishSnapshot();
    if (previousId != m_account.id)
        Q_EMIT sessionChanged();
    if (previousPermissions != m_account.onlinePermissions)
        Q_EMIT onlinePermissionsChanged();
}

void CloudClient::publishSnapshot()
{
    // A token without an account id yet counts as signed out for readers.
    if (!m_accessToken.isEmpty() && m_account.id > 0) {
        auto session = std::make_shared<SessionSnapshot>();
        session->accessToken = m_accessToken;
        session->account = m_account;
        session->sessionSerial = m_sessionSerial.load();
        m_snapshot.store(std::move(session));
    } else {
        m_snapshot.store(nullptr);
    }
}

void CloudClient::dropSession(bool forgetRemembered)
{
    if (forgetRemembered) {
        m_rememberedAccountId.store(0);
        if (m_sessionStore)
            m_sessionStore->clear(&m_storeError);
    }
    m_accessToken.clear();
    m_refreshToken.clear();
    m_account = CloudAccount{};
    m_currentAccountId.store(0);
    // Moves on at every drop, so signing in again with the same account still gives a different
    // serial from the one earlier work captured.
    m_sessionSerial.fetch_add(1);
    m_snapshot.exchange(nullptr);
    // Emitted with the session mutex held: a directly connected slot may read snapshot() but must
    // not call rememberLogin(), which would wait for that mutex.
    Q_EMIT sessionChanged();
    m_lastUploadFingerprint.clear();
    m_lastUploadKey.clear();
    // Taken inside the session mutex; code that needs both must keep this order to avoid a
    // deadlock.
    QMutexLocker retryLocker(&m_uploadRetryMutex);
    m_uploadRetryKeys.clear();
}

void CloudClient::endSignIn(bool forgetRemembered)
{
    // Must be read before dropSession, which clears the token.
    const bool announce = !m_accessToken.isEmpty() && !m_quietSessionEnd;
    dropSession(forgetRemembered);
    if (announce)
        Q_EMIT signInEnded();
}

void CloudClient::saveRememberedSession()
{
    if (!m_sessionStore || !m_rememberLogin || m_refreshToken.isEmpty())
        return;
    RememberedSession record;
    record.baseUrl = m_baseUrl.toString();
    record.refreshToken = m_refreshToken;
    // While no account is loaded its id is 0, so a remembered 42 is written back instead of being
    // overwritten.
    record.accountId = m_account.id >= 1 ? m_account.id : m_rememberedAccountId.load();
    m_sessionStore->save(record, &m_storeError);
}

QNetworkAccessManager* CloudClient::NetworkPool::managerForCurrentThread()
{
    QThread* thread = QThread::currentThread();
    QMutexLocker locker(&mutex);
    for (const Entry& entry : std::as_const(managers)) {
        if (entry.thread == thread)
            return entry.manager;
    }
    auto* manager = new QNetworkAccessManager;
    // Runs on the finishing thread itself (direct), so the manager is deleted where it lives; the
    // entry leaves the pool first, so no caller can be handed a manager that is going away. A pool
    // gone by then leaves only the manager to delete.
    std::weak_ptr<NetworkPool> pool = weak_from_this();
    // The manager is also the connection's context: if the pool's destructor deletes it first, the
    // connection goes with it and the lambda cannot delete it twice.
    QObject::connect(
        thread, &QThread::finished, manager,
        [pool, manager] {
            if (const std::shared_ptr<NetworkPool> alive = pool.lock()) {
                QMutexLocker entryLock(&alive->mutex);
                alive->managers.removeIf([manager](const Entry& entry) { return entry.manager == manager; });
            }
            delete manager;
        },
        Qt::DirectConnection);
    managers.append({thread, manager});
    return manager;
}

CloudClient::NetworkPool::~NetworkPool()
{
    // This thread's manager goes at once. The main thread never finishes while the application
    // runs, so its manager is handed to its event loop; managers of worker threads are left to their
    // threads' finish, which may already be deleting them.
    QThread* thread = QThread::currentThread();
    const QCoreApplication* application = QCoreApplication::instance();
    QThread* mainThread = application ? application->thread() : nullptr;
    // No lock is needed: the last owner is gone, so a finishing thread's pool.lock() gives null
    // and leaves the list alone.
    for (const Entry& entry : std::as_const(managers)) {
        if (entry.thread == thread)
            delete entry.manager;
        else if (entry.thread == mainThread)
            entry.manager->deleteLater();
    }
}

QString clientVersionQuery()
{
    // Encoding keeps a version from splitting the query: "1.2&b" becomes "1.2%26b". The result is
    // plain ASCII, so fromLatin1 loses nothing.
    return QStringLiteral("client=orvane-qt&version=") +
           QString::fromLatin1(QUrl::toPercentEncoding(QCoreApplication::applicationVersion()));
}

} // namespace orvane
