// Reveal through the file manager's D-Bus service, with a plain folder open as fallback.
#include "platform/FileReveal.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>

namespace orvane {

namespace {

// Reveals a path by asking the file manager over the session bus to show it, and falls back to
// opening its folder through the desktop when that fails; the folder is worked out and checked
// first for both routes.
bool showItemsOverDBus(const QString& absolutePath)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    const QString service = QStringLiteral("org.freedesktop.FileManager1");
    // Only a service already running on the bus counts; otherwise the caller takes the fallback.
    if (!bus.interface()->isServiceRegistered(service).value())
        return false;
    QDBusMessage call =
        QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/FileManager1"),
                                       QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(absolutePath).toString()} << QString();
    // Blocks the calling thread for up to five seconds; a timeout or error comes back as another
    // message type, so the result is false.
    const QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
    return reply.type() == QDBusMessage::ReplyMessage;
}

} // namespace

QString revealFolderFor(const QString& path)
{
    if (path.trimmed().isEmpty())
        return {};
    const QFileInfo info(path);
    // A folder is its own answer; "/a/b.txt", even if missing, gives "/a".
    if (info.isDir())
        return info.absoluteFilePath();
    return info.absolutePath();
}

RevealMethod revealInFileBrowser(const QString& path)
{
    const QString folder = revealFolderFor(path);
    // The empty check comes first because QDir takes an empty path as the current directory.
    if (folder.isEmpty() || !QDir(folder).exists())
        return RevealMethod::None;
    const QFileInfo info(path);
    if (info.exists() && showItemsOverDBus(info.absoluteFilePath()))
        return RevealMethod::FileManagerService;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(folder)) ? RevealMethod::OpenFolder : RevealMethod::None;
}

} // namespace orvane
