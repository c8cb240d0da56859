// Feeds arbitrary bytes to the mapping file reader against a small design of two lines.
#include "FuzzInputFile.h"

#include "effects/TemplateMappingFile.h"
#include "model/ProjectDocument.h"

using namespace orvane;

namespace {

ProjectDocument twoLines()
{
    ProjectDocument document;
    for (int l = 0; l < 2; ++l) {
        LightGraph line;
        line.id = l + 1;
        line.portIndex = l;
        line.layerId = "lamps-default";
        for (int i = 0; i < 3; ++i) {
            LightPoint lamp;
            lamp.id = PointId(i + 1);
            lamp.x = 10.0 * i;
            lamp.y = 10.0 * l;
            lamp.radius = 1;
            line.points.push_back(lamp);
        }
        document.mutableGraphs().push_back(line);
    }
    return document;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const ProjectDocument document = twoLines();
    QString error;
    const std::optional<SamplingProfile> profile =
        loadTemplateMappingFile(document, fuzz::inputFile(data, size, "input.json"), &error, true);
    if (!profile && error.isEmpty())
        std::abort(); // every refusal says why
    return 0;
}
