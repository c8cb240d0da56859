// A published release on the loopback server for update tests: the check reply and the installer.
#pragma once

#include "support/LoopbackHttpServer.h"
#include "cloud/client/UpdateService.h"

#include <QCryptographicHash>
#include <QJsonObject>

namespace orvane::test {

using testing::LoopbackHttpServer;
using testing::LoopbackReply;

inline QString updateCheckPath(const QString& platform)
{
    return QStringLiteral("/api/v1/software/Orvane-AE/%1/update/").arg(platform);
}

// The update endpoint of the loopback server (which must speak TLS) for one protocol platform.
inline UpdateEndpoint loopbackUpdateEndpoint(const LoopbackHttpServer& server, const QString& platform)
{
    UpdateEndpoint endpoint;
    endpoint.host = QStringLiteral("localhost");
    endpoint.port = server.port();
    endpoint.platform = platform;
    return endpoint;
}

// Installer bytes of a given size that no digest of a shorter or longer copy matches.
inline QByteArray installerBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 131 + i / 977) & 0xff);
    return bytes;
}

struct UpdateRelease {
    QString platform = QStringLiteral("macos-arm64");
    QString version = QStringLiteral("6.2");
    QByteArray installer = installerBytes(200000);

    QString downloadPath() const { return updateDownloadPath(platform, version); }

    // The check reply announcing this release, as the server of `server` would send it.
    QJsonObject reply(const LoopbackHttpServer& server, bool newer = true) const
    {
        const QString suffix =
            platform == QLatin1String("windows-x64") ? QStringLiteral(".exe") : QStringLiteral(".dmg");
        return {{QStringLiteral("protocol"), QStringLiteral("software-updates1")},
                {QStringLiteral("product"), QStringLiteral("Orvane-AE")},
                {QStringLiteral("platform"), platform},
                {QStringLiteral("available"), true},
                {QStringLiteral("update_available"), newer},
                {QStringLiteral("file_name"), QString(QStringLiteral("Orvane-") + version + suffix)},
                {QStringLiteral("version"), version},
                {QStringLiteral("release_notes"), QStringLiteral("<b>Faster</b> saving")},
                {QStringLiteral("download_url"), QString(server.baseUrl() + downloadPath())},
                {QStringLiteral("sha256"),
                 QString::fromLatin1(QCryptographicHash::hash(installer, QCryptographicHash::Sha256).toHex())},
                {QStringLiteral("byte_size"), qint64(installer.size())}};
    }

    // What a check of `running` would find (the reply validated as the service validates it).
    UpdateInfo info(const LoopbackHttpServer& server, const QString& running = QStringLiteral("6.1")) const
    {
        return parseUpdateReply(reply(server), running, platform, loopbackUpdateEndpoint(server, platform));
    }

    // Routes the check and the installer download; `download` replaces the exact installer.
    void publish(LoopbackHttpServer& server, bool newer = true) const
    {
        server.route("GET", updateCheckPath(platform), LoopbackReply::json(200, reply(server, newer)));
        server.route("GET", downloadPath(), LoopbackReply::raw(200, installer, "application/octet-stream"));
    }
};

} // namespace orvane::test
