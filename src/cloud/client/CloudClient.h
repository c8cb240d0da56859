// The one client of the cloud service, shared through a std::shared_ptr.
#pragma once

#include "cloud/client/CloudAccount.h"
#include "cloud/client/CloudResponse.h"
#include "cloud/client/CloudSessionStore.h"

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QUrl>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace orvane {

// This build talks to no cloud service yet: the client never signs in, and every request
// answers status 0 with an error text instead of pretending to succeed.
class CloudClient : public QObject {
    Q_OBJECT
public:
    // The session published to readers on any thread.
    struct SessionSnapshot {
        QString accessToken;
        CloudAccount account;
        std::uint64_t sessionSerial = 0;
    };

    using UploadProgress = std::function<void(CloudUploadStage, qint64 sent, qint64 total)>;

    // An address that is not https (plain http only for the local host) or that carries user
    // info, a path, a query or a fragment is replaced by the service's own address.
    CloudClient(const QString& baseUrl, std::shared_ptr<CloudSessionStore> store);
    // Emits sessionChanged once more: the session ends with the client.
    ~CloudClient() override;

    // The service's own address, used when no acceptable one is given.
    static QString defaultBaseUrl();
    // The base address the client uses for `baseUrl` (see the constructor).
    static QUrl normalizeBaseUrl(const QString& baseUrl);

    QUrl baseUrl() const { return m_baseUrl; }
    std::shared_ptr<CloudSessionStore> sessionStore() const { return m_sessionStore; }

    std::shared_ptr<const SessionSnapshot> snapshot() const;
    bool isSignedIn() const;
    CloudAccount account() const;
    std::int64_t currentAccountId() const { return m_currentAccountId.load(); }
    std::uint64_t sessionSerial() const { return m_sessionSerial.load(); }

    CloudResponse request(const QByteArray& method, const QString& path, const QJsonObject& body = {},
                          int timeoutMs = 30000);
    CloudResponse uploadFile(const QString& filePath, const QJsonObject& metadata, const QString& assetId,
                             const QString& title, const UploadProgress& progress, const QString& categoryId);

    // The text every request of this build answers with.
    static QString unavailableText();

Q_SIGNALS:
    void sessionChanged();
    void onlinePermissionsChanged();

private:
    QUrl m_baseUrl;
    std::shared_ptr<CloudSessionStore> m_sessionStore;
    std::atomic<std::int64_t> m_currentAccountId{0};
    std::atomic<std::uint64_t> m_sessionSerial{0};
};

} // namespace orvane
