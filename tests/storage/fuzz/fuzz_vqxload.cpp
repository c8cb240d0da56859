// Feeds arbitrary bytes to the container reader as a file, then reads every frame of what it
// accepts. Any crash, sanitizer report or hang is a fault; refusals are the expected outcome.
// An input starting with '#' is taken as "#<block bytes length, 4 digits><block bytes><index
// text>" and given a valid header and trailer, so that mutations reach past the index checksum.
#include "FuzzInputFile.h"

#include "storage/FrameChecksum.h"
#include "storage/VqxRepository.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <cstdint>
#include <cstdlib>

using namespace orvane;

namespace {

QString& inputPath()
{
    static QTemporaryDir dir;
    static QString path = dir.filePath(QStringLiteral("input.vqx"));
    return path;
}

// A small valid container with two frame blocks, written once as a starting point.
void writeSeed(const QString& folder)
{
    const ProjectDocument doc = fuzz::seedDesign(6, 4);
    QDir().mkpath(folder);
    const QString path = QDir(folder).filePath(QStringLiteral("seed.vqx"));
    VqxRepository().save(path, doc, {});
    QFile saved(path);
    if (!saved.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = saved.readAll();
    const quint64 indexOffset = qFromLittleEndian<quint64>(bytes.constData() + bytes.size() - 16);
    const QByteArray blocks = bytes.mid(16, qsizetype(indexOffset) - 16);
    const QByteArray index = bytes.mid(qsizetype(indexOffset), bytes.size() - 24 - qsizetype(indexOffset));
    QFile structured(QDir(folder).filePath(QStringLiteral("seed-structured")));
    if (structured.open(QIODevice::WriteOnly))
        structured.write("#" + QByteArray::number(blocks.size()).rightJustified(4, '0') + blocks + index);
}

QByteArray fileFor(const QByteArray& input)
{
    if (!input.startsWith('#') || input.size() < 5)
        return input;
    bool ok = false;
    const qsizetype blockBytes = std::min(input.mid(1, 4).toLongLong(&ok), qlonglong(input.size() - 5));
    if (!ok || blockBytes < 0)
        return input;
    const QByteArray blocks = input.mid(5, blockBytes);
    const QByteArray index = input.mid(5 + blockBytes);
    QByteArray file = QByteArray("OVFVQX2\n") + QByteArray(8, '\0') + blocks + index + "OVIDX01\n";
    char tail[16];
    qToLittleEndian<quint64>(quint64(16 + blocks.size()), tail);
    qToLittleEndian<quint32>(quint32(index.size()), tail + 8);
    qToLittleEndian<quint32>(frameCrc32(index), tail + 12);
    file.append(tail, 16);
    return file;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (const char* seeds = std::getenv("ORVANE_FUZZ_SEED_DIR"))
        writeSeed(QString::fromLocal8Bit(seeds));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    {
        QFile file(inputPath());
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        file.write(fileFor(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size))));
    }
    const ProjectLoadResult result = VqxRepository().load(inputPath());
    if (!result.document)
        return 0;
    for (const EffectRecord& effect : result.document->effects) {
        for (const AnimationFrame& frame : effect.frames) {
            try {
                frame.colors.colors();
            } catch (const std::exception&) {
                // A damaged block is refused when read; that is the expected outcome.
            }
        }
    }
    return 0;
}
