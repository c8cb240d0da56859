// Feeds arbitrary bytes to the DXF importer as a file, in both modes (the first byte chooses the
// mode and the Y flip). Any crash, sanitizer report or hang is a fault; refusals are expected.
#include "FuzzInputFile.h"

#include "layout/DxfImportFile.h"

using namespace orvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    DxfImportOptions options;
    options.mode = (data[0] & 1) ? DxfImportMode::Lamps : DxfImportMode::GeometrySampling;
    options.flipY = (data[0] & 2) != 0;
    options.spacing = (data[0] & 4) ? 0.5 : 10;
    options.pointRadius = 1;
    // A small budget keeps each input quick; the limit's checks are the same at any size.
    options.maxPoints = 100000;
    const DxfImportResult result = importDxfFile(fuzz::inputFile(data + 1, size - 1, "input.dxf"), options);
    if (!result.error.empty() && !result.graphs.empty())
        std::abort(); // a refusal never hands out lines
    return 0;
}
