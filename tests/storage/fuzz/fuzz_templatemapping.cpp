// Feeds arbitrary bytes to the mapping file reader against a small design of two lines.
#include "FuzzInputFile.h"

#include "effects/OutputLamps.h"
#include "effects/TemplateMappingFile.h"
#include "model/ProjectDocument.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

using namespace orvane;

namespace {

// Two lines on ports 0 and 1, at y 0 and y 10, each with three lamps at x 0, 10 and 20.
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
            // Lamp ids start again at 1 on each line, so ids 1 to 3 occur twice in the design and
            // a node's "NID" alone does not tell which line it belongs to.
            lamp.id = PointId(i + 1);
            lamp.x = 10.0 * i;
            lamp.y = 10.0 * l;
            lamp.radius = 1;
            line.points.push_back(lamp);
        }
        document.mutableGraphs().push_back(line);
    }
    // Runs once both lines are in place and before validate() looks at the design.
    document.assignPersistentLampIds();
    // A design the reader refuses up front would leave every input unread.
    if (outputLampCount(document) == 0 || !document.validate().empty()) {
        std::fputs("fuzz_templatemapping: the design is not valid\n", stderr);
        std::abort();
    }
    return document;
}

// A mapping file in the older form that matches the design, written once as a starting point.
void writeSeed(const ProjectDocument& document, const QString& folder)
{
    QJsonArray graphs;
    for (const LightGraph& line : *document.graphs) {
        QJsonArray nodes;
        for (const LightPoint& lamp : line.points)
            nodes.append(QJsonObject{{"NID", qint64(lamp.id)}, {"X", lamp.x}, {"Y", lamp.y}, {"Radius", lamp.radius}});
        graphs.append(QJsonObject{{"C", line.controllerIndex}, {"P", line.portIndex}, {"Nodes", nodes}});
    }
    // The box reaches one lamp radius past the outermost lamps: x 0 to 20 becomes -1 to 21, and y
    // 0 to 10 becomes -1 to 11.
    const QJsonObject canvas{{"GlobalScale", 1},        {"GlobalMinX", -1},   {"GlobalMinY", -1},
                             {"GlobalMaxX", 21},        {"GlobalMaxY", 11},   {"GlobalScaleCenterX", 0},
                             {"GlobalScaleCenterY", 0}, {"GlobalOffsetX", 0}, {"GlobalOffsetY", 0}};
    // Opening a file for writing does not create its folder, so the folder is made first.
    QDir().mkpath(folder);
    QFile seed(QDir(folder).filePath(QStringLiteral("seed-mapping.json")));
    if (seed.open(QIODevice::WriteOnly))
        seed.write(QJsonDocument(QJsonObject{{"Canvas", canvas}, {"Graphs", graphs}}).toJson());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (const char* seeds = std::getenv("ORVANE_FUZZ_SEED_DIR"))
        writeSeed(twoLines(), QString::fromLocal8Bit(seeds));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Built on the first input and kept for the later ones, so an input costs only the reading of
    // its file.
    static const ProjectDocument document = twoLines();
    QString error;
    // There is no selector byte here: the whole input, even an empty one, is the file.
    const std::optional<SamplingProfile> profile =
        loadTemplateMappingFile(document, fuzz::inputFile(data, size, "input.json"), &error, true);
    if (!profile && error.isEmpty())
        std::abort(); // every refusal says why
    return 0;
}
