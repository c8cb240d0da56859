// The fuzz input as a file a reader opens by path, written afresh for every input under a name
// with the suffix the reader expects; and a legacy project file around any embedded document, so
// that generated inputs reach the embedded-document reader behind its digest and compression.
#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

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

// A legacy file whose records are empty and whose "QtNative" block holds `embedded`, compressed.
inline QByteArray legacyFileEmbedding(const QByteArray& embedded, int compression = 9)
{
    const QJsonObject records{{QStringLiteral("Graphs"), QJsonArray()}};
    const QByteArray compact = QJsonDocument(records).toJson(QJsonDocument::Compact);
    const QString digest = QString::fromLatin1(QCryptographicHash::hash(compact, QCryptographicHash::Sha256).toHex());
    QJsonObject root = records;
    root.insert(
        QStringLiteral("QtNative"),
        QJsonObject{{QStringLiteral("Version"), 1},
                    {QStringLiteral("Format"), QStringLiteral("qcompress-json")},
                    {QStringLiteral("RarovoSha256"), digest},
                    {QStringLiteral("Document"), QString::fromLatin1(qCompress(embedded, compression).toBase64())}});
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

} // namespace orvane::fuzz
