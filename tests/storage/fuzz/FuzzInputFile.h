// The fuzz input as a file a reader opens by path, written afresh for every input under a name
// with the suffix the reader expects; a legacy project file around any embedded document, so
// that generated inputs reach the embedded-document reader behind its digest and compression; and
// the small design the project targets save as their starting points.
#pragma once

#include "model/ProjectDocument.h"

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

// One chained line of `lamps` lamps and one effect of `frames` frames (the last with white).
inline ProjectDocument seedDesign(std::uint64_t lamps, std::uint64_t frames)
{
    ProjectDocument doc;
    LightGraph line;
    line.id = 1;
    line.layerId = "lamps-default";
    for (std::uint64_t i = 1; i <= lamps; ++i) {
        LightPoint p;
        p.id = i;
        p.x = double(i);
        p.radius = 1;
        line.points.push_back(p);
        if (i > 1)
            line.edges.push_back(LightEdge{i - 1, i, Color{1, 2, 3, 255, 0}});
    }
    doc.mutableGraphs().push_back(line);
    doc.assignPersistentLampIds();
    EffectRecord effect;
    effect.id = 1;
    effect.name = "seed";
    for (std::uint64_t f = 1; f <= frames; ++f) {
        auto colors = std::make_shared<std::vector<Color>>(
            lamps, Color{std::uint8_t(f * 40), 10, 200, 255, std::uint8_t(f == frames ? 7 : 0)});
        effect.frames.push_back(AnimationFrame{f, 40, FrameColorRef(std::move(colors))});
    }
    doc.effects.push_back(std::move(effect));
    return doc;
}

} // namespace orvane::fuzz
