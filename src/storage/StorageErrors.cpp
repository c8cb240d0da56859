// Throwing helpers shared by the frame store and the project container.
#include "storage/StorageErrors.h"

#include <QFile>
#include <QFileInfo>
#include <QIODevice>

#include <unistd.h>

#include <stdexcept>

namespace orvane {

void throwDeviceError(const char* pattern, const QIODevice& device)
{
    throwRuntimeError(QString::fromUtf8(pattern).replace(QStringLiteral("%1"), device.errorString()));
}

void throwRuntimeError(const QString& message)
{
    throw std::runtime_error(message.toStdString());
}

void checkFileNameLength(const QString& path)
{
    const QFileInfo info(path);
    const QByteArray name = QFile::encodeName(info.fileName());
    const long limit = ::pathconf(QFile::encodeName(info.absolutePath()).constData(), _PC_NAME_MAX);
    if (limit > 0 && name.size() > limit)
        throwRuntimeError(QStringLiteral("文件名长 %1 字节，超过文件系统允许的 %2 字节。").arg(name.size()).arg(limit));
}

void writeAllBytes(QIODevice& device, const QByteArray& bytes, const char* pattern)
{
    qint64 written = 0;
    while (written < bytes.size()) {
        // A file system that fills up mid-write first takes part of the bytes without an error;
        // only the next write reports why (ENOSPC), so the rest is always offered again.
        const qint64 count = device.write(bytes.constData() + written, bytes.size() - written);
        if (count <= 0)
            throwDeviceError(pattern, device);
        written += count;
    }
}

} // namespace orvane
