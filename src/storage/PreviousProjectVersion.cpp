// The previous version of a container is the replaced file itself under a second name: no byte is
// read or written while the file system can link it. Each step leaves either the earlier backup or
// the complete new one in place, so a save killed at any point loses neither version.
#include "storage/PreviousProjectVersion.h"

#include "storage/StorageErrors.h"
#include "storage/VqxFormat.h"
#include "storage/VqxRepository.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <stdexcept>

#ifdef __linux__
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace orvane {

namespace {

#ifdef __linux__

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Gives the open file `old` the backup name through a hidden staging link that is renamed over the
// backup. False when the file system refuses a step; nothing of this attempt is left then. A
// staging link left by a killed save is replaced.
bool linkAsPreviousVersion(const QFile& old, const QString& backupPath, const std::function<void()>& beforeStep)
{
    struct stat opened {};
    if (::fstat(old.handle(), &opened) != 0)
        return false;
    const QFileInfo backup(backupPath);
    const QByteArray staged =
        QFile::encodeName(backup.dir().filePath(QLatin1Char('.') + backup.fileName() + QStringLiteral(".part")));
    const QByteArray from = QFile::encodeName(old.fileName());
    int linked = ::linkat(AT_FDCWD, from.constData(), AT_FDCWD, staged.constData(), AT_SYMLINK_FOLLOW);
    if (linked != 0 && errno == EEXIST && ::unlink(staged.constData()) == 0)
        linked = ::linkat(AT_FDCWD, from.constData(), AT_FDCWD, staged.constData(), AT_SYMLINK_FOLLOW);
    if (linked != 0)
        return false;
    // The name may have been given another file since it was opened: the backup is what was opened.
    struct stat link {};
    if (::lstat(staged.constData(), &link) != 0 || !sameFile(link, opened)) {
        ::unlink(staged.constData());
        return false;
    }
    beforeStep();
    if (::rename(staged.constData(), QFile::encodeName(backupPath).constData()) != 0) {
        ::unlink(staged.constData());
        return false;
    }
    // A backup that already was this file leaves the staging name in place (rename does nothing).
    ::unlink(staged.constData());
    beforeStep();
    return true;
}

// Shares the extents of `old` with the empty `backup` where the file system can.
bool cloneInto(QSaveFile& backup, const QFile& old)
{
    return ::ioctl(backup.handle(), FICLONE, old.handle()) == 0;
}

#endif

} // namespace

QString previousProjectVersionPath(const QString& path)
{
    const QFileInfo info(path);
    return info.dir().filePath(info.completeBaseName() + QStringLiteral(".previous.vqx"));
}

void keepPreviousProjectVersion(const QString& path, const std::function<void()>& beforeStep)
{
    QFile old(path);
    if (!old.exists())
        return;
    if (!old.open(QIODevice::ReadOnly))
        throwDeviceError("无法保留上一个工程版本：%1", old);
    const QString backupPath = previousProjectVersionPath(path);
    beforeStep();
#ifdef __linux__
    if (linkAsPreviousVersion(old, backupPath, beforeStep))
        return;
#endif
    QSaveFile backup(backupPath);
    backup.setDirectWriteFallback(false);
    if (!backup.open(QIODevice::WriteOnly))
        throwDeviceError("无法创建工程回退副本：%1", backup);
    bool cloned = false;
#ifdef __linux__
    cloned = cloneInto(backup, old);
#endif
    QByteArray chunk;
    while (!cloned && !old.atEnd()) {
        chunk.resize(qsizetype(vqx::kCopyChunkBytes));
        const qint64 got = old.read(chunk.data(), chunk.size());
        if (got <= 0 || old.error() != QFileDevice::NoError)
            throw std::runtime_error("无法读取上一个工程版本。");
        chunk.resize(qsizetype(got));
        writeProjectBytes(backup, chunk);
        if (!old.atEnd())
            beforeStep();
    }
    old.close();
    if (!backup.commit())
        throwDeviceError("无法保存工程回退副本：%1", backup);
}

} // namespace orvane
