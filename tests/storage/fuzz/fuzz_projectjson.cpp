// Feeds arbitrary bytes to the JSON project front end: as a native project file (".json") or a
// legacy file (".vq"), the first byte choosing. An input starting with 'Z' after that byte is
// taken as a legacy file whose embedded document is the rest, compressed, so that mutations reach
// the embedded-document reader behind the digest and the inflation.
#include "FuzzInputFile.h"

#include "storage/ProjectFileFrontEnd.h"

#include <QDir>

using namespace orvane;

namespace {

// A small design with an effect, saved once as a native and as a legacy file behind their
// selector bytes, as starting points that reach past the format checks.
void writeSeeds(const QString& folder)
{
    const ProjectDocument doc = fuzz::seedDesign(4, 2);
    QDir().mkpath(folder);
    const QDir dir(folder);
    for (const char* suffix : {".json", ".vq"}) {
        const QString path = dir.filePath(QStringLiteral("saved") + QLatin1String(suffix));
        if (!ProjectFileFrontEnd().saveProjectFile(path, doc, {}, {}).ok)
            continue;
        QFile saved(path);
        if (!saved.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = saved.readAll();
        saved.close();
        QFile::remove(path);
        QFile seed(dir.filePath(QStringLiteral("seed-saved") + QLatin1String(suffix)));
        if (seed.open(QIODevice::WriteOnly))
            seed.write((qstrcmp(suffix, ".vq") == 0 ? QByteArray(1, '\1') : QByteArray(1, '\0')) + bytes);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (const char* seeds = std::getenv("ORVANE_FUZZ_SEED_DIR"))
        writeSeeds(QString::fromLocal8Bit(seeds));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const bool legacy = data[0] & 1;
    QByteArray text(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    if (text.startsWith('Z'))
        text = fuzz::legacyFileEmbedding(text.mid(1), 1);
    const QString path = fuzz::inputFile(reinterpret_cast<const std::uint8_t*>(text.constData()),
                                         std::size_t(text.size()), legacy ? "input.vq" : "input.json");
    const ProjectLoadResult result = ProjectFileFrontEnd().loadProjectFile(path);
    if (!result.document && result.error.isEmpty())
        std::abort(); // every refusal says why
    return 0;
}
