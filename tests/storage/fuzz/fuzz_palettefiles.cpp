// Feeds arbitrary bytes to the palette readers: a ".cli" palette and a palette video's parameter
// file (the first byte chooses). Refusals are exceptions; anything else going wrong is a fault.
#include "FuzzInputFile.h"

#include "effects/EffectPaletteFiles.h"
#include "effects/PaletteVideoSidecar.h"

#include "effects/PaletteVideoRecipe.h"

#include <QDir>

#include <cstdlib>
#include <exception>

using namespace orvane;

namespace {

void writeSeed(const QDir& dir, const QString& name, char selector, const QByteArray& bytes)
{
    QFile seed(dir.filePath(name));
    if (seed.open(QIODevice::WriteOnly))
        seed.write(QByteArray(1, selector) + bytes);
}

// A valid palette and a valid parameter file behind their selector bytes, written once, so that
// mutations start past the format checks.
void writeSeeds(const QString& folder)
{
    QDir().mkpath(folder);
    const QDir dir(folder);
    const std::vector<Color> colors{{255, 0, 0, 255, 0}, {0, 128, 255, 255, 0}, {1, 2, 3, 255, 0}};
    writeSeed(dir, QStringLiteral("seed-palette"), 1, encodeCliPalette(colors));
    PaletteVideoRecipe recipe;
    recipe.name = QStringLiteral("seed");
    recipe.palette = colors;
    recipe.columns = 8;
    recipe.rows = 4;
    recipe.frameCount = 12;
    recipe.width = 64;
    recipe.height = 32;
    recipe.bounds = QRectF(0, 0, 80, 40);
    const QString media = dir.filePath(QStringLiteral("seed.mp4"));
    try {
        savePaletteVideoRecipe(recipe, media);
    } catch (const std::exception&) {
        return;
    }
    QFile sidecar(paletteVideoSidecarPath(media));
    if (!sidecar.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = sidecar.readAll();
    sidecar.close();
    sidecar.remove();
    writeSeed(dir, QStringLiteral("seed-sidecar"), 0, bytes);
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
    try {
        if (data[0] & 1) {
            readCliPaletteFile(fuzz::inputFile(data + 1, size - 1, "input.cli"), data[0] >> 1);
        } else {
            const QString path = fuzz::inputFile(data + 1, size - 1, "input.mp4.orvane-palette.json");
            readPaletteVideoRecipe(path.chopped(int(QStringLiteral(".orvane-palette.json").size())));
        }
    } catch (const std::exception&) {
        // A refused file is the expected outcome.
    }
    return 0;
}
