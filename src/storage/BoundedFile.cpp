// Opening a user's file for a reader: the checks are made on the descriptor that is then read, so
// a file swapped for a pipe between the check and the read is still refused.
#include "storage/BoundedFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace orvane {

namespace {

BoundedFileRead fault(BoundedFileFault kind, const QString& reason = {}, qint64 size = 0)
{
    BoundedFileRead read;
    read.fault = kind;
    read.reason = reason;
    read.size = size;
    return read;
}

QString systemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

BoundedFileRead openBoundedFile(QFile& file, const QString& path, qint64 maxBytes)
{
    file.close();
    const QByteArray name = QFile::encodeName(path);
    if (name.isEmpty())
        return fault(BoundedFileFault::CannotOpen, systemText(ENOENT));
    // Looked at before opening, so that no device is even opened (opening some has effects) ...
    struct stat info {};
    if (::stat(name.constData(), &info) != 0)
        return fault(BoundedFileFault::CannotOpen, systemText(errno));
    if (!S_ISREG(info.st_mode))
        return fault(BoundedFileFault::NotRegular);
    // ... and again on what was opened: non-blocking, so a pipe put there meanwhile cannot make the
    // open itself wait for a writer.
    const int descriptor = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (descriptor < 0)
        return fault(BoundedFileFault::CannotOpen, systemText(errno));
    if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(descriptor);
        return fault(BoundedFileFault::NotRegular);
    }
    if (info.st_size > maxBytes) {
        ::close(descriptor);
        return fault(BoundedFileFault::TooLarge, {}, qint64(info.st_size));
    }
    ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
    if (!file.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        const QString reason = file.errorString();
        ::close(descriptor);
        return fault(BoundedFileFault::CannotOpen, reason);
    }
    BoundedFileRead opened;
    opened.size = qint64(info.st_size);
    return opened;
}

BoundedFileRead readBoundedFile(const QString& path, qint64 maxBytes,
                                const std::function<bool(const char*, qsizetype)>& part)
{
    QFile file;
    BoundedFileRead read = openBoundedFile(file, path, maxBytes);
    if (!read.ok())
        return read;
    // The buffer follows what arrives; one byte past the cap shows a file that grew meanwhile. Parts
    // stay within the size the file had when opened (and the byte that finds its end), so a small
    // file costs no megabyte part and a large one is never copied into a grown buffer.
    read.bytes.reserve(qsizetype(read.size) + 1);
    for (;;) {
        const qsizetype used = read.bytes.size();
        qint64 want = std::min<qint64>(FileReadPartBytes, maxBytes + 1 - used);
        if (want <= 0)
            return fault(BoundedFileFault::TooLarge, {}, used);
        if (const qint64 room = qint64(read.bytes.capacity() - used); room > 0)
            want = std::min(want, room);
        read.bytes.resize(used + qsizetype(want));
        const qint64 got = file.read(read.bytes.data() + used, want);
        if (got < 0)
            return fault(BoundedFileFault::ReadFailed, file.errorString());
        read.bytes.resize(used + qsizetype(got));
        if (got == 0)
            break;
        if (read.bytes.size() > maxBytes)
            return fault(BoundedFileFault::TooLarge, {}, read.bytes.size());
        if (part && !part(read.bytes.constData() + used, qsizetype(got)))
            return fault(BoundedFileFault::Stopped, {}, read.bytes.size());
    }
    read.size = read.bytes.size();
    return read;
}

QByteArray readInParts(QIODevice& device, qint64 length)
{
    QByteArray bytes(qsizetype(std::max<qint64>(length, 0)), Qt::Uninitialized);
    qint64 done = 0;
    while (done < length) {
        const qint64 got = device.read(bytes.data() + done, std::min(FileReadPartBytes, length - done));
        if (got <= 0)
            break;
        done += got;
    }
    bytes.truncate(qsizetype(done));
    return bytes;
}

QString notRegularFileText(const QString& path)
{
    return QStringLiteral("“%1”不是普通文件（管道、设备或文件夹），无法读取。").arg(path);
}

} // namespace orvane
