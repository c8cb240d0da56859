// Checks of a file dialog's start folder.
#include "platform/DialogStartPath.h"

#include <QDir>
#include <QFileInfo>

#ifdef Q_OS_LINUX
#include <sys/vfs.h>
#endif

namespace orvane {

namespace {

bool insideFolder(const QString& path, const QString& folder)
{
    return path == folder || path.startsWith(folder + QLatin1Char('/'));
}

#ifdef Q_OS_LINUX
// Kernel file systems whose files are interfaces rather than data.
bool onKernelFileSystem(const QString& folder)
{
    struct statfs info {};
    if (statfs(QFile::encodeName(folder).constData(), &info) != 0)
        return true;
    switch (static_cast<unsigned long>(info.f_type)) {
    case 0x9fa0UL:     // proc
    case 0x62656572UL: // sysfs
    case 0x1cd1UL:     // devpts
    case 0x64626720UL: // debugfs
    case 0x74726163UL: // tracefs
    case 0x73636673UL: // securityfs
    case 0x27e0ebUL:   // cgroup
    case 0x63677270UL: // cgroup2
    case 0x6165676cUL: // pstore
    case 0xcafe4a11UL: // bpf
    case 0x62656570UL: // configfs
    case 0xde5e81e4UL: // efivarfs
    case 0xf97cff8cUL: // selinuxfs
    case 0x42494e4dUL: // binfmt_misc
    case 0x65735543UL: // fusectl
    case 0x19800202UL: // mqueue
    case 0x6e736673UL: // nsfs
        return true;
    default:
        return false;
    }
}
#endif

} // namespace

bool isUsableDialogFolder(const QString& folder)
{
    if (folder.isEmpty())
        return false;
    const QFileInfo info(folder);
    if (!info.isDir() || !info.isReadable() || !info.isExecutable())
        return false;
    const QString canonical = info.canonicalFilePath();
    if (canonical.isEmpty())
        return false;
    // Device nodes live on an ordinary-looking memory file system, so /dev goes by its name.
    for (const char* kernelFolder : {"/proc", "/sys", "/dev"}) {
        if (insideFolder(canonical, QString::fromLatin1(kernelFolder)))
            return false;
    }
#ifdef Q_OS_LINUX
    if (onKernelFileSystem(canonical))
        return false;
#endif
    return true;
}

namespace {

// Where a dialog given no start would open, when it may open there.
QString workingFolderOrHome()
{
    const QString working = QDir::currentPath();
    return isUsableDialogFolder(working) ? working : QDir::homePath();
}

} // namespace

QString usableDialogStart(const QString& start)
{
    // Without a start a dialog opens in the working directory, which is judged like any other.
    if (start.isEmpty())
        return workingFolderOrHome();
    const QFileInfo info(start);
    const bool namesFolder = info.isDir();
    const QString folder = namesFolder ? start : info.absolutePath();
    if (isUsableDialogFolder(folder))
        return start;
    const QString name = namesFolder ? QString() : info.fileName();
    return name.isEmpty() ? QDir::homePath() : QDir(QDir::homePath()).filePath(name);
}

QString usableFolderPickerStart(const QString& start)
{
    if (start.isEmpty())
        return workingFolderOrHome();
    QString folder = QDir::cleanPath(QFileInfo(start).absoluteFilePath());
    // Only the first folder that exists is judged: an unusable one means its whole subtree is.
    while (!QFileInfo(folder).isDir()) {
        const QString above = QFileInfo(folder).absolutePath();
        if (above == folder)
            break;
        folder = above;
    }
    return isUsableDialogFolder(folder) ? folder : QDir::homePath();
}

} // namespace orvane
