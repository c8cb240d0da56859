// Each reader's worst generated input at two sizes ten times apart, every figure measured in a
// child process: peak resident growth per input byte (peak_B_per_B) and wall time per input byte
// (ns_per_B). The target is a peak of at most 64 bytes per input byte plus 64 MB, the lamps a DXF
// drawing is sampled into aside (bounded by the 2,000,000-lamp limit), and time linear in the input.
#include "../../tests/storage/fuzz/FuzzInputFile.h"
#include "../storage/WiredDesign.h"

#include "effects/PaletteVideoSidecar.h"
#include "effects/TemplateMappingFile.h"
#include "layout/DxfImportFile.h"
#include "model/ProjectDocument.h"
#include "storage/ProjectFileFrontEnd.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <map>

using namespace orvane;
using namespace orvane::bench;

namespace {

enum Input : int {
    DxfLongLayerName,   // one line sampled into many lamps, each labelled with a long layer name
    DxfExtraGroups,     // one LINE followed by groups the sampler never reads
    DxfUnknownTypes,    // distinct unsupported entity types
    DxfIncompleteLines, // LINEs without coordinates, each a skipped entity
    DxfLampUnknownTypes,
    JsonDeepArrays,       // "[[[[…" as a project JSON file
    VqEmbeddedEmptyItems, // a legacy file whose embedded document is "zzz":[{},{},…]
    TemplateMappingItems, // a mapping file of many empty objects
    SidecarItems,         // a palette video parameter file of many empty objects (capped small)
};

const char* const InputNames[] = {"dxf_long_layer_name",     "dxf_extra_groups",       "dxf_unknown_types",
                                  "dxf_incomplete_lines",    "dxf_lamp_unknown_types", "json_deep_arrays",
                                  "vq_embedded_empty_items", "template_mapping_items", "sidecar_items"};

QByteArray repeated(const QByteArray& head, const QByteArray& item, const QByteArray& tail, qsizetype bytes)
{
    QByteArray text = head;
    text.reserve(bytes + item.size() + tail.size());
    while (text.size() + item.size() + tail.size() <= bytes)
        text += item;
    return text + tail;
}

// A legacy file whose records are empty and whose embedded document holds `embedded`.

QByteArray inputText(Input input, qsizetype bytes)
{
    const QByteArray entities = "0\nSECTION\n2\nENTITIES\n";
    const QByteArray end = "0\nENDSEC\n0\nEOF\n";
    switch (input) {
    case DxfLongLayerName: {
        // The line's length grows with the file, so the lamps (and labels) do too.
        const QByteArray name(bytes - 120, 'n');
        return entities + "0\nLINE\n8\n" + name + "\n10\n0\n20\n0\n11\n" + QByteArray::number(double(bytes) / 10) +
               "\n21\n0\n" + end;
    }
    case DxfExtraGroups:
        return repeated(entities + "0\nLINE\n10\n0\n20\n0\n11\n10\n21\n0\n", "999\nx\n", end, bytes);
    case DxfUnknownTypes:
    case DxfLampUnknownTypes: {
        QByteArray text = entities;
        for (int i = 0; text.size() < bytes - 64; ++i)
            text += "0\nT" + QByteArray::number(i) + "\n";
        return text + "0\nLINE\n10\n0\n20\n0\n11\n10\n21\n0\n" + end;
    }
    case DxfIncompleteLines:
        return repeated(entities, "0\nLINE\n", "0\nLINE\n10\n0\n20\n0\n11\n10\n21\n0\n" + end, bytes);
    case JsonDeepArrays:
        return QByteArray(bytes, '[');
    case VqEmbeddedEmptyItems: {
        // The legacy file stays small; the document inside it is what the input's size measures.
        return fuzz::legacyFileEmbedding(repeated(R"({"format":"orvane-project","zzz":[{})", ",{}", "]}", bytes * 40));
    }
    case TemplateMappingItems:
        return repeated(R"({"version":2,"zzz":[{})", ",{}", "]}", bytes);
    case SidecarItems:
        return repeated(R"({"format":"orvane-palette-video","zzz":[{})", ",{}", "]}",
                        std::min<qsizetype>(bytes, 262144));
    }
    return {};
}

QString suffixOf(Input input)
{
    switch (input) {
    case JsonDeepArrays:
        return ".json";
    case VqEmbeddedEmptyItems:
        return ".vq";
    case TemplateMappingItems:
        return ".json";
    case SidecarItems:
        return ".mp4.orvane-palette.json";
    default:
        return ".dxf";
    }
}

struct InputFile {
    QTemporaryDir dir;
    QString path;
    qint64 bytes = 0;
};

InputFile& inputFile(Input input, qsizetype bytes)
{
    static std::map<std::pair<int, qsizetype>, std::unique_ptr<InputFile>> made;
    std::unique_ptr<InputFile>& file = made[{int(input), bytes}];
    if (!file) {
        file = std::make_unique<InputFile>();
        file->path = file->dir.filePath("input" + suffixOf(input));
        const QByteArray text = inputText(input, bytes);
        QFile out(file->path);
        if (!out.open(QIODevice::WriteOnly) || out.write(text) != text.size())
            qFatal("cannot write the bench input");
        file->bytes = text.size();
    }
    return *file;
}

void readInput(Input input, const QString& path)
{
    DxfImportOptions options;
    options.spacing = 1;
    options.pointRadius = 0.5;
    options.flipY = true;
    options.maxPoints = 2000000;
    switch (input) {
    case DxfLongLayerName:
    case DxfExtraGroups:
    case DxfUnknownTypes:
    case DxfIncompleteLines:
        options.mode = DxfImportMode::GeometrySampling;
        benchmark::DoNotOptimize(importDxfFile(path, options));
        return;
    case DxfLampUnknownTypes:
        options.mode = DxfImportMode::Lamps;
        benchmark::DoNotOptimize(importDxfFile(path, options));
        return;
    case JsonDeepArrays:
    case VqEmbeddedEmptyItems:
        benchmark::DoNotOptimize(ProjectFileFrontEnd().loadProjectFile(path));
        return;
    case TemplateMappingItems: {
        ProjectDocument document;
        LightGraph line;
        line.id = 1;
        line.layerId = "lamps-default";
        LightPoint point;
        point.id = 1;
        point.radius = 1;
        line.points.push_back(point);
        document.mutableGraphs().push_back(line);
        QString error;
        benchmark::DoNotOptimize(loadTemplateMappingFile(document, path, &error, true));
        return;
    }
    case SidecarItems:
        try {
            readPaletteVideoRecipe(path.chopped(int(QStringLiteral(".orvane-palette.json").size())));
        } catch (const std::exception&) {}
        return;
    }
}

void BM_ReaderWorstInput(benchmark::State& state)
{
    const auto input = Input(state.range(0));
    const qsizetype bytes = qsizetype(state.range(1));
    InputFile& file = inputFile(input, bytes);
    ResidentGrowth growth;
    double nanoseconds = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        growth = residentGrowthInChild([&] { readInput(input, file.path); });
        nanoseconds = double(clock.nsecsElapsed());
    }
    state.SetLabel(InputNames[input]);
    state.counters["input_MB"] = double(file.bytes) / 1e6;
    state.counters["peak_MB"] = double(growth.peak) / 1e6;
    state.counters["peak_B_per_B"] = double(growth.peak) / double(file.bytes);
    state.counters["ns_per_B"] = nanoseconds / double(file.bytes);
}

void inputSizes(benchmark::internal::Benchmark* bench)
{
    for (int input = DxfLongLayerName; input <= SidecarItems; ++input) {
        for (const std::int64_t bytes : {1000000, 10000000})
            bench->Args({input, bytes});
    }
}

} // namespace

BENCHMARK(BM_ReaderWorstInput)->Apply(inputSizes)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
