// Loading mapping files of 500,000 lamps against parsing the same bytes as JSON.
#include "effects/TemplateMappingFile.h"

#include "BenchDocuments.h"
#include "storage/TemplateMappingJson.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace orvane;

namespace {

// Builds two mapping files for the same 500,000 lamps, one per format, and times loading each
// against a bare JSON parse of its bytes. files() makes everything once and all four benchmarks
// share it: load() goes through the path and the kept document, while the parse benchmarks use the
// byte arrays in memory. The gap between the two is what file reading and the loader's work beyond
// parsing cost.
struct Files {
    QTemporaryDir dir;
    ProjectDocument document = bench::matrixLayout(1000, 500, 10, 1000, 2);
    QString current;
    QString legacy;
    QByteArray currentBytes;
    QByteArray legacyBytes;
};

// Returns the bytes it puts on disk, so the parse benchmarks get what the loader reads. The QFile
// closes when the function returns, which flushes the data before a load opens the path.
QByteArray write(const QString& path, const QJsonObject& object)
{
    const QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Compact);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return bytes;
}

const Files& files()
{
    // Built on the first call and destroyed at exit, when QTemporaryDir removes the directory; the
    // paths hold until then.
    static Files f = [] {
        Files made;
        // One port per line: the legacy nodes are told apart by (controller, port, point id).
        LightGraphList& lines = made.document.mutableGraphs();
        // Has to run before the JSON is built: the legacy graphs copy these ports into "P", and
        // load() passes this same document.
        for (std::size_t i = 0; i < lines.size(); ++i)
            lines[i].portIndex = std::int32_t(i);
        // Current format: one position per lamp, the bitmap 2000 x 1000 over 10,000 x 5,000 units.
        TemplateMapping mapping;
        // 10,000 units over 2,000 pixels is 5 units per pixel and the left edge lies at -5, so a
        // lamp at x = 10 lands on (10 + 5) / 5 = 3. A new size or origin needs the divisor, the
        // offset and the "left" to "height" values changed with it.
        mapping.pixelWidth = 2000;
        mapping.pixelHeight = 1000;
        for (const LightGraph& line : *made.document.graphs) {
            for (const LightPoint& p : line.points)
                mapping.positions.push_back({p.lampId, p.x, p.y, (p.x + 5) / 5, (p.y + 5) / 5});
        }
        made.current = made.dir.filePath(QStringLiteral("current.json"));
        made.currentBytes =
            write(made.current, QJsonObject{{QStringLiteral("format"), QStringLiteral("OrvaneTemplateMapping")},
                                            {QStringLiteral("version"), 2},
                                            {QStringLiteral("bitmap"), QStringLiteral("t.bmp")},
                                            {QStringLiteral("left"), -5},
                                            {QStringLiteral("top"), -5},
                                            {QStringLiteral("width"), 10000},
                                            {QStringLiteral("height"), 5000},
                                            {QStringLiteral("mapping"), templateMappingToJson(mapping)}});
        // Legacy format: 500 lines of 1,000 nodes at half the design scale.
        QJsonArray graphs;
        for (const LightGraph& line : *made.document.graphs) {
            QJsonArray nodes;
            for (const LightPoint& p : line.points) {
                // The same place as in the current format, written differently: x = 10 gives 10 /
                // 5 + 1 = 3 here too.
                nodes.append(QJsonObject{{QStringLiteral("NID"), qint64(p.id)},
                                         {QStringLiteral("X"), p.x / 5 + 1},
                                         {QStringLiteral("Y"), p.y / 5 + 1},
                                         {QStringLiteral("Radius"), 0.4}});
            }
            graphs.append(QJsonObject{{QStringLiteral("C"), line.controllerIndex},
                                      {QStringLiteral("P"), line.portIndex},
                                      {QStringLiteral("Nodes"), nodes}});
        }
        const QJsonObject canvas{{QStringLiteral("GlobalScale"), 1},        {QStringLiteral("GlobalMinX"), 0},
                                 {QStringLiteral("GlobalMinY"), 0},         {QStringLiteral("GlobalMaxX"), 2001},
                                 {QStringLiteral("GlobalMaxY"), 1001},      {QStringLiteral("GlobalScaleCenterX"), 0},
                                 {QStringLiteral("GlobalScaleCenterY"), 0}, {QStringLiteral("GlobalOffsetX"), 0},
                                 {QStringLiteral("GlobalOffsetY"), 0}};
        made.legacy = made.dir.filePath(QStringLiteral("legacy.json"));
        made.legacyBytes =
            write(made.legacy, QJsonObject{{QStringLiteral("Canvas"), canvas}, {QStringLiteral("Graphs"), graphs}});
        return made;
    }();
    return f;
}

void load(benchmark::State& state, const QString& path)
{
    // The caller took the path from this fixture, so it is already built; timing starts with the
    // loop.
    const Files& f = files();
    for (auto _ : state) {
        QString error;
        const std::optional<SamplingProfile> profile = loadTemplateMappingFile(f.document, path, &error, true);
        // An empty optional means the load failed; its message becomes the skip reason.
        if (!profile)
            state.SkipWithError(qPrintable(error));
        benchmark::DoNotOptimize(profile);
    }
}

void BM_LoadCurrentMapping(benchmark::State& state)
{
    load(state, files().current);
}
BENCHMARK(BM_LoadCurrentMapping)->Unit(benchmark::kMillisecond);

void BM_ParseCurrentBytes(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(QJsonDocument::fromJson(files().currentBytes));
}
BENCHMARK(BM_ParseCurrentBytes)->Unit(benchmark::kMillisecond);

void BM_LoadLegacyMapping(benchmark::State& state)
{
    load(state, files().legacy);
}
BENCHMARK(BM_LoadLegacyMapping)->Unit(benchmark::kMillisecond);

void BM_ParseLegacyBytes(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(QJsonDocument::fromJson(files().legacyBytes));
}
BENCHMARK(BM_ParseLegacyBytes)->Unit(benchmark::kMillisecond);

} // namespace

// The generated main() creates no Qt application object, so benchmarks added here must not need
// one.
BENCHMARK_MAIN();
