// Memory of big designs, each figure measured in a child process from /proc (peaks through VmHWM),
// with the baseline of the pair in the same run:
//  - the biggest wired design a project allows (2,000,000 line lamps, lines of 1,000, every lamp
//    routed) saved as a container and opened again equal: index size, bytes per lamp;
//  - peak resident growth while opening a container of 400,000 wired line lamps  vs  building
//    the same document in memory;
//  - resident growth after opening a 2,000,000-lamp design  vs  after building it in memory;
//  - peak resident growth of saving a 1,000,000-lamp design  vs  twice its index text plus eight
//    frame blocks.
#include "GradientFrames.h"
#include "WiredDesign.h"

#include "storage/ProjectFileFrontEnd.h"
#include "storage/VqxRepository.h"

#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtEndian>

#include <benchmark/benchmark.h>

#include <map>

using namespace orvane;
using namespace orvane::bench;

namespace {

constexpr double kBlockBytes = 8388608;

// `frames` frames of gradient colours, resident, in one effect.
void addFrames(ProjectDocument& doc, std::uint64_t frames)
{
    std::uint64_t lamps = 0;
    for (const LightGraph& graph : *doc.graphs)
        lamps += graph.points.size();
    EffectRecord effect;
    effect.id = 1;
    effect.name = "gradient";
    for (std::uint64_t f = 0; f < frames; ++f) {
        auto colors = std::make_shared<const std::vector<Color>>(gradientFrame(f, lamps));
        effect.frames.push_back(AnimationFrame{f + 1, 40, FrameColorRef(std::move(colors))});
    }
    doc.effects.push_back(std::move(effect));
}

std::uint64_t indexBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(file.size() - 8))
        return 0;
    const QByteArray length = file.read(4);
    return length.size() == 4 ? qFromLittleEndian<quint32>(length.constData()) : 0;
}

struct SavedDesign {
    QTemporaryDir dir;
    QString path;
    std::uint64_t lamps = 0;
};

// A container of a wired design with a few frames, written once per size.
SavedDesign& savedDesign(std::uint64_t lamps)
{
    static std::map<std::uint64_t, std::unique_ptr<SavedDesign>> made;
    std::unique_ptr<SavedDesign>& saved = made[lamps];
    if (!saved) {
        saved = std::make_unique<SavedDesign>();
        saved->lamps = lamps;
        saved->path = saved->dir.filePath(QStringLiteral("wired.vqx"));
        ProjectDocument doc = wiredDesign(lamps);
        addFrames(doc, 20);
        const ProjectSaveResult result = ProjectFileFrontEnd().saveProjectFile(saved->path, doc, {}, {});
        if (!result.ok)
            qFatal("fixture save failed: %s", qPrintable(result.error));
    }
    return *saved;
}

// The biggest design: saved, opened again and compared. Frame references are limited by the
// colour samples a project may hold (16,000,000,000: 8,000 frames of 2,000,000 lamps); the index
// size a million references would add is reported from the measured size of one reference.
void BM_SaveAndReopenBiggestWiredDesign(benchmark::State& state)
{
    const std::uint64_t lamps = 2000000;
    const std::uint64_t frames = std::uint64_t(state.range(0));
    ProjectDocument doc = wiredDesign(lamps);
    auto colors = std::make_shared<const std::vector<Color>>(gradientFrame(0, lamps));
    EffectRecord effect;
    effect.id = 1;
    effect.name = "one frame shown again and again";
    for (std::uint64_t f = 0; f < frames; ++f)
        effect.frames.push_back(AnimationFrame{f + 1, 40, FrameColorRef(colors)});
    doc.effects.push_back(std::move(effect));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("biggest.vqx"));
    for (auto _ : state) {
        const ProjectSaveResult saved = ProjectFileFrontEnd().saveProjectFile(path, doc, {}, {});
        if (!saved.ok) {
            state.SkipWithError(qPrintable(saved.error));
            return;
        }
        const ProjectLoadResult loaded = ProjectFileFrontEnd().loadProjectFile(path);
        if (!loaded.document) {
            state.SkipWithError(qPrintable(loaded.error));
            return;
        }
        if (*loaded.document->graphs != *doc.graphs) {
            state.SkipWithError("the reopened lines differ");
            return;
        }
        // Lamp limits of the ports come back listed for every port; the routes are what matters.
        const auto& controllers = *loaded.document->controllers;
        bool routesEqual = controllers.size() == doc.controllers->size();
        for (std::size_t c = 0; routesEqual && c < controllers.size(); ++c)
            routesEqual = controllers[c].portRoutes == (*doc.controllers)[c].portRoutes &&
                          controllers[c].key == (*doc.controllers)[c].key;
        if (!routesEqual || loaded.document->effects.size() != 1 || loaded.document->effects[0].frames.size() != frames)
            state.SkipWithError("the reopened routes or frames differ");
    }
    const double index = double(indexBytes(path));
    const double reference = double(QByteArray("[\"1000000\",40,0,0],").size());
    state.counters["index_MiB"] = index / 1048576;
    state.counters["design_B_per_lamp"] = (index - reference * double(frames)) / double(lamps);
    state.counters["index_MiB_with_1M_refs"] = (index + reference * double(1000000 - frames)) / 1048576;
}

void BM_OpenPeakPerLamp(benchmark::State& state)
{
    SavedDesign& saved = savedDesign(std::uint64_t(state.range(0)));
    ResidentGrowth growth;
    for (auto _ : state) {
        growth = residentGrowthInChild([&] {
            const ProjectLoadResult loaded = ProjectFileFrontEnd().loadProjectFile(saved.path);
            if (!loaded.document)
                _exit(2);
        });
    }
    state.counters["peak_B_per_lamp"] = double(growth.peak) / double(saved.lamps);
    state.counters["after_B_per_lamp"] = double(growth.after) / double(saved.lamps);
}

// What parsing the index alone costs: the file's index read and parsed, nothing built.
void BM_IndexParsePeakPerLamp(benchmark::State& state)
{
    SavedDesign& saved = savedDesign(std::uint64_t(state.range(0)));
    ResidentGrowth growth;
    for (auto _ : state) {
        growth = residentGrowthInChild([&] {
            QFile file(saved.path);
            if (!file.open(QIODevice::ReadOnly))
                _exit(2);
            const std::uint64_t length = indexBytes(saved.path);
            file.seek(file.size() - 24 - qint64(length));
            const QByteArray text = file.read(qint64(length));
            const QJsonDocument parsed = QJsonDocument::fromJson(text);
            benchmark::DoNotOptimize(parsed.isObject());
        });
    }
    state.counters["peak_B_per_lamp"] = double(growth.peak) / double(saved.lamps);
    state.counters["index_B_per_lamp"] = double(indexBytes(saved.path)) / double(saved.lamps);
}

void BM_BuildPeakPerLamp(benchmark::State& state)
{
    const auto lamps = std::uint64_t(state.range(0));
    ResidentGrowth growth;
    for (auto _ : state) {
        growth = residentGrowthInChild([&] {
            ProjectDocument doc = wiredDesign(lamps);
            benchmark::DoNotOptimize(doc.graphs->size());
            // Kept until measured, as an opened document is.
            new ProjectDocument(std::move(doc));
        });
    }
    state.counters["peak_B_per_lamp"] = double(growth.peak) / double(lamps);
    state.counters["after_B_per_lamp"] = double(growth.after) / double(lamps);
}

void BM_SavePeak(benchmark::State& state)
{
    SavedDesign& saved = savedDesign(std::uint64_t(state.range(0)));
    const ProjectLoadResult loaded = ProjectFileFrontEnd().loadProjectFile(saved.path);
    if (!loaded.document) {
        state.SkipWithError(qPrintable(loaded.error));
        return;
    }
    ProjectDocument doc = *loaded.document;
    // New frames, so the save encodes blocks rather than copying the stored ones.
    addFrames(doc, 20);
    doc.effects.erase(doc.effects.begin());
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("saved.vqx"));
    ResidentGrowth growth;
    for (auto _ : state) {
        growth = residentGrowthInChild([&] {
            if (!ProjectFileFrontEnd().saveProjectFile(path, doc, {}, {}).ok)
                _exit(2);
        });
    }
    const double index = double(indexBytes(path));
    const double bound = 2 * index + 8 * kBlockBytes;
    state.counters["peak_MiB"] = double(growth.peak) / 1048576;
    state.counters["bound_MiB"] = bound / 1048576;
    state.counters["peak_over_bound"] = double(growth.peak) / bound;
}

} // namespace

BENCHMARK(BM_SaveAndReopenBiggestWiredDesign)->Arg(8000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_OpenPeakPerLamp)->Arg(400000)->Arg(2000000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_IndexParsePeakPerLamp)->Arg(400000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_BuildPeakPerLamp)->Arg(400000)->Arg(2000000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_SavePeak)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

BENCHMARK_MAIN();
