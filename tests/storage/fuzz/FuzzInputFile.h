// The fuzz input as a file a reader opens by path: written afresh for every input, under a name
// with the suffix the reader expects.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>
#include <map>

namespace orvane::fuzz {

inline QString inputFile(const std::uint8_t* data, std::size_t size, const QString& name)
{
    static QTemporaryDir dir;
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        std::abort();
    file.write(reinterpret_cast<const char*>(data), qint64(size));
    return path;
}

} // namespace orvane::fuzz
