// Small valid documents with lamp lines and frames for the container tests.
#pragma once

#include "model/ProjectDocument.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <memory>
#include <string>
#include <vector>

namespace orvane::test {

using Colors = std::vector<Color>;

// One lamp line per entry of `lineSizes`, every lamp with a persistent id.
inline ProjectDocument documentWithLines(const std::vector<int>& lineSizes)
{
    ProjectDocument doc;
    auto& graphs = doc.mutableGraphs();
    // Runs on across the lines rather than restarting, so point ids are unique in the whole
    // document: sizes {2, 3} give ids 1 and 2, then 3, 4 and 5.
    std::uint64_t pointId = 0;
    for (std::size_t g = 0; g < lineSizes.size(); ++g) {
        LightGraph graph;
        graph.id = int(g + 1);
        graph.name = "Line " + std::to_string(g + 1);
        graph.layerId = "lamps-default";
        for (int i = 0; i < lineSizes[g]; ++i) {
            LightPoint p;
            p.id = ++pointId;
            p.x = 10.0 * i;
            p.y = 10.0 * double(g);
            p.radius = 2;
            graph.points.push_back(p);
        }
        graphs.push_back(std::move(graph));
    }
    // Called once every line is in the document, so that the lamps of all lines get their ids.
    doc.assignPersistentLampIds();
    return doc;
}

inline std::uint64_t lineLampCount(const ProjectDocument& doc)
{
    std::uint64_t n = 0;
    for (const LightGraph& g : *doc.graphs)
        n += g.points.size();
    return n;
}

// The colors depend only on the arguments, so a test can rebuild the expected values. Channels
// wrap at 256: seed 3 gives lamp 20 a first channel of 20 * 13 + 3 = 263, stored as 7. Only lamp 0
// carries `white`.
inline std::shared_ptr<const Colors> colorsFor(std::uint64_t lamps, std::uint32_t seed, std::uint8_t white = 0)
{
    auto c = std::make_shared<Colors>(lamps);
    for (std::uint64_t i = 0; i < lamps; ++i)
        (*c)[i] = Color{std::uint8_t(i * 13 + seed), std::uint8_t(seed * 5 + i), std::uint8_t(seed), 255,
                        std::uint8_t(i == 0 ? white : 0)};
    return c;
}

// Appends an effect; frame ids continue after the largest in use.
inline void addEffect(ProjectDocument& doc, const std::string& name, const std::vector<FrameColorRef>& colors,
                      std::uint32_t durationMs = 40)
{
    // Both searches start at 0, so a document without effects gets ids from 1. Frame ids are
    // unique across effects: if the largest is 4, two new frames become 5 and 6.
    std::uint64_t nextFrameId = 0;
    std::uint64_t nextEffectId = 0;
    for (const EffectRecord& e : doc.effects) {
        nextEffectId = std::max(nextEffectId, e.id);
        for (const AnimationFrame& f : e.frames)
            nextFrameId = std::max(nextFrameId, f.id);
    }
    EffectRecord effect;
    effect.id = nextEffectId + 1;
    effect.name = name;
    for (const FrameColorRef& c : colors) {
        AnimationFrame f;
        f.id = ++nextFrameId;
        f.durationMs = durationMs;
        f.colors = c;
        effect.frames.push_back(std::move(f));
    }
    doc.effects.push_back(std::move(effect));
}

// An empty result means either an empty file or one that could not be opened.
inline QByteArray readFileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool writeFileBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

} // namespace orvane::test

#include <QJsonDocument>
#include <QJsonObject>
#include <QtEndian>

namespace orvane::test {

struct ContainerParts {
    QByteArray header;
    QByteArray blockRegion;
    QJsonObject index;
    QByteArray indexText;
    quint64 indexOffset = 0;
};

// Splits a well-formed container file into its sections (no checks beyond the layout).
inline ContainerParts splitContainer(const QByteArray& file)
{
    // The file must hold at least its 24-byte trailer, since the reads below start from the end.
    // With 1000 bytes, an index offset of 700 and a length of 276, the header is bytes 0 to 15,
    // the blocks 16 to 699, the index 700 to 975 and the trailer the rest.
    ContainerParts parts;
    const char* trailer = file.constData() + file.size() - 24;
    parts.indexOffset = qFromLittleEndian<quint64>(trailer + 8);
    const quint32 length = qFromLittleEndian<quint32>(trailer + 16);
    parts.header = file.left(16);
    parts.blockRegion = file.mid(16, qsizetype(parts.indexOffset) - 16);
    parts.indexText = file.mid(qsizetype(parts.indexOffset), length);
    // Text that does not parse as a JSON object leaves `index` empty, while `indexText` still
    // holds the exact bytes.
    parts.index = QJsonDocument::fromJson(parts.indexText).object();
    return parts;
}

} // namespace orvane::test
