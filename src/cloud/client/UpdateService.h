// Client side of the software update protocol "software-updates1".
#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

class QJsonObject;
class QNetworkAccessManager;
class QNetworkReply;
class QSaveFile;

namespace orvane {

// What a check found out about the newest release.
struct UpdateInfo {
    QString version;
    QString releaseNotes;
    QString error;
    QUrl downloadUrl;
    QByteArray sha256; // 64 lower-case hexadecimal characters
    qint64 byteSize = 0;
    bool updateAvailable = false;
};

struct UpdateDownloadResult {
    QString filePath;
    QString error;
    bool cancelled = false;
};

// A version of one to four dot-separated parts of one to five digits; missing parts are 0.
struct UpdateVersion {
    int parts[4] = {0, 0, 0, 0};
    bool valid = false;
};
UpdateVersion parseUpdateVersion(const QString& text);
// Part by part from the first; both must be valid.
int compareUpdateVersions(const UpdateVersion& a, const UpdateVersion& b);

// Where updates come from: the fixed update host on 443 and the build's platform. The protocol
// knows only "macos-arm64" and "windows-x64"; a build for any other system has no platform and
// never sends a request.
struct UpdateEndpoint {
    QString host;
    int port = 443;
    std::optional<QString> platform;

    static UpdateEndpoint standard();
};

// https on the endpoint's host and port (absent only for 443), no user info, query or fragment,
// and a decoded path of the download form.
bool isTrustedUpdateUrl(const QUrl& url, const UpdateEndpoint& endpoint);
bool hasValidUpdatePayload(qint64 byteSize, const QByteArray& sha256);
// Validates a check reply in the protocol's order; the first failure sets `error`.
UpdateInfo parseUpdateReply(const QJsonObject& reply, const QString& runningVersion, const QString& platform,
                            const UpdateEndpoint& endpoint);
QString updateDownloadPath(const QString& platform, const QString& version);
// The fixed name a platform's installer is stored under: "orvane.dmg" or "Orvane_Setup.exe".
QString updateInstallerFileName(const QString& platform);

class UpdateService : public QObject {
    Q_OBJECT
public:
    explicit UpdateService(QObject* parent = nullptr, UpdateEndpoint endpoint = UpdateEndpoint::standard());
    // A running download ends as cancelled, so its `done` still runs once and no partial file stays.
    ~UpdateService() override;

    // Asks for this platform's update information; `done` runs exactly once, later, on this thread.
    void check(std::function<void(const UpdateInfo&)> done);

    // Downloads the installer `info` describes into `directory` (empty: the update cache) under
    // "<version>/<installer name>", checking its declared size while it arrives and its SHA-256 at
    // the end; the file takes its name only once verified. `progress` may be empty. `done` runs
    // exactly once, later, on this thread (a failure found before sending on the next turn).
    void download(const UpdateInfo& info, std::function<void(qint64 received, qint64 total)> progress,
                  std::function<void(const UpdateDownloadResult&)> done, const QString& directory = {});

    // Set while a download runs: cancels it, which then completes through its `done` as cancelled.
    std::function<void()> cancelDownload;

    // Opens a verified installer with the system; returns an error text or an empty text.
    static QString openInstaller(const QString& installerPath);

    const UpdateEndpoint& endpoint() const { return m_endpoint; }

private:
    struct DownloadState;

    void finishCheck(QNetworkReply* reply, const QByteArray& body, const std::function<void(const UpdateInfo&)>& done);
    bool isDownloadable(const UpdateInfo& info) const;
    void failDownloadLater(const QString& error, std::function<void(const UpdateDownloadResult&)> done);
    void cancelRunningDownload();
    void drainDownload(QNetworkReply* reply, DownloadState& state);
    void finishDownload(QNetworkReply* reply, const std::shared_ptr<DownloadState>& state);

    UpdateEndpoint m_endpoint;
    QNetworkAccessManager* m_network;
    // The running download: its reply (weak, Qt may delete it) and the state its handlers share.
    QPointer<QNetworkReply> m_download;
    std::shared_ptr<DownloadState> m_downloadState;
};

} // namespace orvane
