// Feeds arbitrary bytes to the palette readers: a ".cli" palette and a palette video's parameter
// file (the first byte chooses). Refusals are exceptions; anything else going wrong is a fault.
#include "FuzzInputFile.h"

#include "effects/EffectPaletteFiles.h"
#include "effects/PaletteVideoSidecar.h"

#include <exception>

using namespace orvane;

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
