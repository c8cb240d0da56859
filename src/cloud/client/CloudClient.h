// The one client of the cloud service, shared through a std::shared_ptr.
#pragma once

#include "cloud/client/CloudAccount.h"
#include "cloud/client/CloudResponse.h"
#include "cloud/client/CloudSessionStore.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QRectF>
#include <QPointer>
#include <QUrl>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class QNetworkAccessManager;

namespace orvane {

// Every network operation blocks the calling thread (a worker of the global pool, never the GUI
// thread) and returns a CloudResponse; nothing throws. Operations that use the live session hold
// the session mutex for their whole exchange; readers of the session (account, snapshot,
// isSignedIn, currentAccountId, sessionSerial) never wait for it. An operation still waiting for
// the mutex gives up, as its exchange would, when its task is canceled or the application closes.
class CloudClient : public QObject {
    Q_OBJECT
public:
    // The session published to readers on any thread; never changed once published.
    struct SessionSnapshot {
        QString accessToken;
        CloudAccount account;
        std::uint64_t sessionSerial = 0;
    };

    // One network manager per thread, freed on its own thread when that thread finishes. Entries are
    // found by their thread, never by touching another thread's manager, since that thread may be
    // deleting it at the same moment; a finishing thread takes its entry out under the lock first.
    struct NetworkPool : std::enable_shared_from_this<NetworkPool> {
        struct Entry {
            QThread* thread = nullptr;
            QNetworkAccessManager* manager = nullptr;
        };
        QMutex mutex;
        QList<Entry> managers;

        QNetworkAccessManager* managerForCurrentThread();
        ~NetworkPool();
    };

    using UploadProgress = std::function<void(CloudUploadStage, qint64 sent, qint64 total)>;
    using DownloadProgress = std::function<void(CloudDownloadStage, qint64 received, qint64 expected)>;
    using CancelFlag = std::shared_ptr<std::atomic_bool>;

    // An address that is not https (plain http only for the local host) or that carries user
    // info, a path, a query or a fragment is replaced by the service's own address.
    CloudClient(const QString& baseUrl, std::shared_ptr<CloudSessionStore> store);
    // Ends the session (sessionChanged once more) and keeps the remembered login.
    ~CloudClient() override;

    // The service's own address, used when no acceptable one is given.
    static QString defaultBaseUrl();
    // The base address the client uses for `baseUrl` (see the constructor).
    static QUrl normalizeBaseUrl(const QString& baseUrl);

    QUrl baseUrl() const { return m_baseUrl; }
    std::shared_ptr<CloudSessionStore> sessionStore() const { return m_sessionStore; }
    std::shared_ptr<NetworkPool> networkPool() const { return m_networkPool; }

    std::shared_ptr<const SessionSnapshot> snapshot() const { return m_snapshot.load(); }
    bool isSignedIn() const;
    CloudAccount account() const;
    std::int64_t currentAccountId() const { return m_currentAccountId.load(); }
    std::uint64_t sessionSerial() const { return m_sessionSerial.load(); }
    // The remember-login choice and the store's last error text, read under the session mutex.
    bool rememberLogin() const;
    QString rememberLoginError() const;

    // The general REST call: authorised, one token rotation and retry after a 401, 30 s.
    CloudResponse request(const QByteArray& method, const QString& path, const QJsonObject& body = {},
                          int timeoutMs = 30000);
    // A call bound to the session the caller saw (accountId below 1: bound to none); it holds no
    // lock while it waits and never ends the session itself.
    CloudResponse accountBoundRequest(const QByteArray& method, const QString& path, const QJsonObject& body,
                                      std::int64_t accountId, std::uint64_t sessionSerial, int timeoutMs,
                                      bool refreshAllowed, bool anonymous);
    QUrl apiUrl(const QString& path) const;
    // A server-relative reference resolved on the service; empty when refused. Absolute
    // addresses are never accepted, not even on the service's own host.
    QUrl resolveUrl(const QString& reference) const;

    // Downloads: every file is written through a save file and replaced only by a verified commit.
    // `folder` is the folder the caller chose for the target (empty: the target's own folder as
    // written); a target that is a link, holds "..", or resolves outside it is refused before the
    // first byte is asked for (see downloadTargetRefusal).
    CloudResponse downloadImage(const QString& reference, const QString& targetPath, int timeoutMs,
                                const QString& folder = {});
    CloudResponse downloadAssetFile(const QString& path, const QString& targetPath, qint64 size, const QString& sha256,
                                    const QString& folder = {});
    // The largest file a download takes; a reference announcing more is refused before any transfer.
    static constexpr qint64 LargestDownloadBytes = 2147483648LL; // 2^31
    CloudResponse backgroundDownloadFile(const QString& path, const QString& targetPath, qint64 size,
                                         const QString& sha256, qint64 accountId, quint64 sessionSerial,
                                         const DownloadProgress& progress, const QString& folder = {});
    CloudResponse fetchThumbnail(const QString& url, const QString& targetPath, const CancelFlag& cancel, int timeoutMs,
                                 const QString& folder = {});
    // A private client for a background task: the same session token and account, never the refresh
    // token, no store; it belongs to no thread until its first user pulls it over.
    std::shared_ptr<CloudClient> clone() const;

    // Presence views filtered by the account's permissions, the interconnect door and announcements.
    CloudResponse fetchPresence(const QString& path, int timeoutMs);
    CloudResponse interopRequest(const QByteArray& method, const QString& path, const QJsonObject& body,
                                 qint64 accountId, quint64 sessionSerial, int timeoutMs);
    CloudResponse fetchAnnouncements();

    // Sign-in family. The body `login` returns is the service's sign-in reply and still holds both
    // tokens: it is never shown or logged.
    CloudResponse login(const QString& identifier, const QString& password);
    CloudResponse registerAccount(const QString& username, const QString& email, const QString& password,
                                  const QString& invitationCode);
    CloudResponse fetchAccount();
    CloudResponse logout();
    CloudResponse restoreSession();
    bool setRememberLogin(bool remember, QString* error = nullptr);

    // The avatar: an image file cropped to a square, or one of the service's presets (the file is
    // then not opened). The file is checked before the session mutex is taken.
    CloudResponse uploadAvatar(const QString& filePath, const QRectF& crop, const QString& preset);

    // Uploads one file as an asset (or a new version, or onto a board) on this client's session;
    // a repeated attempt of the same upload sends the same Idempotency-Key until one succeeds.
    CloudResponse uploadFile(const QString& filePath, const QJsonObject& metadata, const QString& assetId,
                             const QString& title, const UploadProgress& progress, const QString& categoryId);
    // The same for the account and session the caller captured, through a private client.
    CloudResponse backgroundUploadFile(const QString& filePath, const QJsonObject& metadata, qint64 accountId,
                                       quint64 sessionSerial, const UploadProgress& progress,
                                       const QString& connectionId);

    // The text of cloud features this build does not offer yet.
    static QString unavailableText();

Q_SIGNALS:
    void sessionChanged();
    void onlinePermissionsChanged();
    // A signed-in session ended without the user signing out: the service refused its tokens, or
    // a token rotation went unanswered, so the refresh token may be used up. The user has to sign
    // in again. Emitted after sessionChanged, on the thread whose request ended the session; never
    // for a sign-in, a sign-out, the start-up restore or the destructor.
    void signInEnded();

private:
    // Called with m_sessionMutex held.
    CloudResponse performRequest(const QByteArray& method, const QString& path, const QJsonObject& body,
                                 bool authorised, bool refreshAllowed, int timeoutMs);
    CloudResponse rotateTokens(int timeoutMs);
    void dropSession(bool forgetRemembered);
    // dropSession, announced with signInEnded when a session was signed in and no sign-out or
    // restore is running.
    void endSignIn(bool forgetRemembered);
    void publishSnapshot();
    void saveRememberedSession();
    void applyAccount(const QJsonObject& object);
    CloudResponse downloadToFile(const QString& path, const QString& targetPath, qint64 expectedSize,
                                 const QString& expectedSha256, bool refreshAllowed, const QDeadlineTimer& deadline,
                                 const DownloadProgress& progress, qint64 maxBytes, const CancelFlag& cancel,
                                 const QString& folder);
    using KeyProvider = std::function<QString(const QString& fingerprint)>;
    CloudResponse uploadAsset(const QString& filePath, const QJsonObject& metadata, const QString& assetId,
                              const QString& title, const QString& categoryId, const QString& connectionId,
                              const UploadProgress& progress, const KeyProvider& keyProvider, bool refreshAllowed);
    CloudResponse postAssetUpload(const QString& filePath, const QString& title, const QString& assetId,
                                  const QString& categoryId, const QString& connectionId, const QJsonObject& metadata,
                                  const QString& sha256, const QString& key, const QDeadlineTimer& deadline,
                                  const UploadProgress& progress, bool refreshAllowed);
    CloudResponse postAvatar(const QByteArray& bytes, const QString& fileName, const QRectF& crop,
                             const QString& preset, bool refreshAllowed);
    // A client without a store that shares this one's network pool and holds only `accessToken`.
    std::shared_ptr<CloudClient> makePrivateClient(const QString& accessToken) const;
    // One exchange with the given token; callers check their paths first.
    CloudResponse sendWithToken(const QDeadlineTimer& deadline, const QByteArray& method, const QString& path,
                                const QJsonObject& body, const QString& token);

    std::shared_ptr<NetworkPool> m_networkPool;
    mutable QMutex m_sessionMutex;
    QMutex m_presenceMutex;
    QMutex m_uploadRetryMutex;
    QHash<QString, QString> m_uploadRetryKeys;
    QUrl m_baseUrl;
    QString m_accessToken;
    QString m_refreshToken;
    CloudAccount m_account;
    std::atomic<std::int64_t> m_currentAccountId{0};
    std::atomic<std::int64_t> m_rememberedAccountId{0};
    std::atomic<std::uint64_t> m_sessionSerial{0};
    std::atomic<std::shared_ptr<const SessionSnapshot>> m_snapshot;
    QString m_lastUploadFingerprint;
    QString m_lastUploadKey;
    std::shared_ptr<CloudSessionStore> m_sessionStore;
    bool m_rememberLogin = true;
    // Set, under the session mutex, while logout or restoreSession runs: their drops are not news.
    bool m_quietSessionEnd = false;
    QString m_storeError;
};

// "client=orvane-qt&version=" and the percent-encoded application version.
QString clientVersionQuery();

} // namespace orvane
