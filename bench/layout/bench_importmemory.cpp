// Peak memory of importing a large drawing (built in memory as the DXF reader gives it, which
// the figures include), editing one lamp and then opening a small project, each sequence in a
// child process, with the measures remembered of the lines against the same sequence with
// remembering turned off: what is remembered must not keep a second copy of the lines (peaks
// within 5 %), and opening the small project must let go of the large one (held_MB, the resident
// growth left at the end, near nothing in both). Also the import peak of a 1 KB drawing whose one
// line, on a layer with a long name, is sampled into 2,000,000 lamps that all carry that name as
// their label.
#include "../storage/WiredDesign.h"
#include "layout/DxfImportFile.h"
#include "layout/LampSelectionEdit.h"
#include "model/LineMeasures.h"
#include "session/ProjectSession.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <memory>
#include <stdexcept>

using namespace orvane;
using namespace orvane::bench;

namespace {

constexpr std::uint64_t Lamps = 2000000;

struct Shape {
    const char* name;
    std::uint64_t lines;
};

// 2,000,000 lamps in lines of different lengths, as a drawing read from a DXF file gives them
// (lamp ids not yet assigned), about 140 MB.
const Shape Shapes[] = {{"1 line x 2M lamps", 1}, {"2,000 lines x 1,000 lamps", 2000}, {"2M lines x 1 lamp", Lamps}};

DxfImportResult drawingOf(const Shape& shape)
{
    DxfImportResult drawing;
    const std::uint64_t perLine = Lamps / shape.lines;
    drawing.graphs.reserve(shape.lines);
    PointId id = 0;
    for (std::uint64_t l = 0; l < shape.lines; ++l) {
        LightGraph line;
        line.id = std::int32_t(l + 1);
        line.layerId = "lamps-default";
        line.points.resize(perLine);
        for (std::uint64_t i = 0; i < perLine; ++i) {
            LightPoint& point = line.points[i];
            point.id = ++id;
            point.x = double(id % 2000);
            point.y = -double(id / 2000);
            point.radius = 0.5;
        }
        drawing.graphs.push_back(std::move(line));
    }
    drawing.pointCount = Lamps;
    drawing.entityCount = shape.lines;
    drawing.importedEntityCount = shape.lines;
    return drawing;
}

struct Files {
    QTemporaryDir dir;
    QString smallProject = dir.filePath("small.vqx");
    QString labelDrawing = dir.filePath("labels.dxf");
};

const Files& files()
{
    static const std::unique_ptr<Files> made = [] {
        auto files = std::make_unique<Files>();
        ProjectSession session;
        QString error;
        const bool edited = session.editDocument(
            QStringLiteral("lamps"),
            [](ProjectDocument& document) -> std::optional<std::string> {
                LightGraph line;
                line.id = 1;
                line.layerId = "lamps-default";
                for (PointId id = 1; id <= 100; ++id) {
                    LightPoint point;
                    point.id = id;
                    point.x = double(id);
                    point.radius = 1;
                    line.points.push_back(point);
                }
                document.mutableGraphs().push_back(std::move(line));
                return std::nullopt;
            },
            &error);
        if (!edited || !session.saveCopyAs(files->smallProject, &error))
            throw std::runtime_error(error.toStdString());
        // One LINE on a layer of a 900-character name, sampled at spacing 1 into 2,000,000 lamps.
        const std::string layer(900, 'n');
        const std::string text =
            "0\nSECTION\n2\nENTITIES\n0\nLINE\n8\n" + layer + "\n10\n0\n20\n0\n11\n1999999\n21\n0\n0\nENDSEC\n0\nEOF\n";
        QFile drawing(files->labelDrawing);
        if (!drawing.open(QIODevice::WriteOnly) ||
            drawing.write(text.data(), qint64(text.size())) != qint64(text.size()))
            throw std::runtime_error("cannot write the drawing");
        return files;
    }();
    return *made;
}

void check(bool done, const QString& error)
{
    if (!done)
        throw std::runtime_error(error.toStdString());
}

void report(benchmark::State& state, const ResidentGrowth& growth, bool remembered)
{
    state.counters["remembered"] = remembered ? 1 : 0;
    state.counters["peak_MB"] = double(growth.peak) / 1e6;
    state.counters["held_MB"] = double(growth.after) / 1e6;
}

// Arguments: shape, whether line measures are remembered.
void BM_ImportEditOpenSmall(benchmark::State& state)
{
    const Shape& shape = Shapes[state.range(0)];
    const bool remembered = state.range(1) != 0;
    const Files& paths = files();
    ResidentGrowth growth;
    for (auto _ : state) {
        growth = residentGrowthInChild([&] {
            rememberLineMeasures(remembered);
            ProjectSession session;
            DxfImportServices services;
            services.importDrawing = [](const DxfImportRequest&) { return DxfImportResult(); };
            session.setDxfImportServices(std::move(services));
            QString error;
            QList<QString> warnings;
            check(session.importReadDxf(QStringLiteral("drawing.dxf"), drawingOf(shape), 1, 0.5, &error, &warnings,
                                        DxfImportMode::GeometrySampling, true, nullptr),
                  error);
            const std::vector<std::uint64_t> lamp{Lamps / 2};
            check(session.editDocument(
                      QStringLiteral("move"),
                      [&lamp](ProjectDocument& d) { return transformSelectedLamps(d, lamp, false, false, 0.5, 0, 0); },
                      &error),
                  error);
            check(session.openProject(paths.smallProject, &error, &warnings, false), error);
            // What the large project freed counts as given back.
            malloc_trim(0);
        });
        if (growth.peak < 0)
            state.SkipWithError("the sequence failed");
    }
    state.SetLabel(shape.name);
    report(state, growth, remembered);
}
BENCHMARK(BM_ImportEditOpenSmall)
    ->ArgsProduct({{0, 1, 2}, {1, 0}})
    ->ArgNames({"shape", "remembered"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The 1 KB drawing read and imported through the session, as the import command does.
void BM_ImportLabelDrawing(benchmark::State& state)
{
    const bool remembered = state.range(0) != 0;
    const Files& paths = files();
    ResidentGrowth growth;
    for (auto _ : state) {
        growth = residentGrowthInChild([&] {
            rememberLineMeasures(remembered);
            ProjectSession session;
            session.setDxfImportServices(dxfImportServices());
            QString error;
            QList<QString> warnings;
            check(session.importDxf(paths.labelDrawing, 1, 0.5, &error, &warnings, DxfImportMode::GeometrySampling,
                                    true, nullptr),
                  error);
            if (session.document().pointCount() != Lamps)
                throw std::runtime_error("the drawing was not sampled into 2,000,000 lamps");
        });
        if (growth.peak < 0)
            state.SkipWithError("the import failed");
    }
    state.counters["input_B"] = double(QFileInfo(paths.labelDrawing).size());
    report(state, growth, remembered);
}
BENCHMARK(BM_ImportLabelDrawing)->Arg(1)->Arg(0)->ArgName("remembered")->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
