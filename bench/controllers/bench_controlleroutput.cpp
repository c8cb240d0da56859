// Protocol output of one VQ-PX-16 controller with 16 × 1,024 lamps and one effect of 2,000
// frames, held in memory or (as a user's always are) in the project container it was opened from,
// against writing the same byte count (512 + 2,000 × 49,152) from one pre-filled buffer into the
// same temporary folder. The ratios to that write follow the table.
#include "../RatioReporter.h"
#include "controllers/ControllerCatalog.h"
#include "controllers/ControllerOutput.h"
#include "jobs/GenerationControl.h"
#include "model/ProjectDocument.h"
#include "storage/VqxRepository.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <string>

using namespace orvane;

namespace {

constexpr int Ports = 16;
constexpr int LampsPerPort = 1024;
constexpr int Frames = 2000;
constexpr qint64 RecordBytes = qint64(Ports) * LampsPerPort * 3;
constexpr qint64 OutputBytes = 512 + Frames * RecordBytes;

const ProjectDocument& project()
{
    static const ProjectDocument document = [] {
        ProjectDocument d;
        const ControllerCatalog catalog = ControllerCatalog::load(QStringLiteral(":/orvane/controller_catalog.xml"));
        ControllerRecord controller =
            catalog.createController(QStringLiteral("vq-px-16"), QStringLiteral("vq-px-16/ws2811/legacy"));
        LightGraphList& lines = d.mutableGraphs();
        std::uint64_t lampId = 1;
        for (int port = 0; port < Ports; ++port) {
            LightGraph line;
            line.id = port + 1;
            line.layerId = "lamps-default";
            for (int i = 0; i < LampsPerPort; ++i) {
                LightPoint point;
                point.id = std::uint64_t(i + 1);
                point.lampId = lampId++;
                point.x = i;
                point.y = port;
                point.radius = 0.4;
                line.points.push_back(point);
                controller.portRoutes[std::size_t(port)].mutableIds().push_back(point.lampId);
            }
            lines.push_back(std::move(line));
        }
        d.mutableControllers().push_back(std::move(controller));
        EffectRecord effect;
        effect.id = 1;
        effect.name = "Gradient";
        const std::size_t lamps = std::size_t(Ports) * LampsPerPort;
        for (int f = 0; f < Frames; ++f) {
            auto colors = std::make_shared<std::vector<Color>>(lamps);
            for (std::size_t i = 0; i < lamps; ++i)
                (*colors)[i] = Color{std::uint8_t(i + f), std::uint8_t(i * 3), std::uint8_t(f), 255, 0};
            effect.frames.push_back({std::uint64_t(f + 1), 40, FrameColorRef(std::move(colors))});
        }
        d.effects.push_back(std::move(effect));
        return d;
    }();
    return document;
}

// The project saved once as a container.
const QString& containerPath()
{
    static QTemporaryDir folder;
    static const QString path = [] {
        const QString file = QDir(folder.path()).filePath(QStringLiteral("project.vqx"));
        const ProjectSaveResult saved = VqxRepository().save(file, project(), {});
        if (!saved.ok)
            qFatal("cannot save the benchmark project: %s", qPrintable(saved.error));
        return file;
    }();
    return path;
}

// The container opened: every frame is read from its file.
ProjectDocument openContainer()
{
    ProjectLoadResult loaded = VqxRepository().load(containerPath());
    if (!loaded.document)
        qFatal("cannot open the benchmark project: %s", qPrintable(loaded.error));
    return std::move(*loaded.document);
}

const ProjectDocument& openedProject()
{
    static const ProjectDocument document = openContainer();
    return document;
}

// Writes the output of `document` (made afresh before every run when `reopen` is given).
void writeOutput(benchmark::State& state, const ProjectDocument* document,
                 const std::function<ProjectDocument()>& reopen = {})
{
    QTemporaryDir folder;
    const ControllerOutputOptions options;
    std::optional<ProjectDocument> opened;
    for (auto _ : state) {
        if (reopen) {
            state.PauseTiming();
            opened.reset(); // the previous document and its cache go first
            opened.emplace(reopen());
            document = &*opened;
            state.ResumeTiming();
        }
        GenerationControl control;
        const ControllerOutputResult result = writeControllerOutput(folder.path(), *document, options, control);
        if (!result.errorText.isEmpty() || result.byteCount != std::uint64_t(OutputBytes)) {
            state.SkipWithError(result.errorText.isEmpty() ? "wrong byte count" : qPrintable(result.errorText));
            break;
        }
        state.PauseTiming();
        QDir(result.outputPath).removeRecursively();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * OutputBytes);
}

void BM_WriteControllerOutput(benchmark::State& state)
{
    writeOutput(state, &project());
}
BENCHMARK(BM_WriteControllerOutput)->Unit(benchmark::kMillisecond)->UseRealTime();

// The frames (160 MB of colours) do not fit the project's read cache (128 MiB): every run reads them
// all from the file, the project open since the first run.
void BM_WriteControllerOutputOpenedContainer(benchmark::State& state)
{
    writeOutput(state, &openedProject());
}
BENCHMARK(BM_WriteControllerOutputOpenedContainer)->Unit(benchmark::kMillisecond)->UseRealTime();

// The first output after opening: every run opens the container again (not timed), with an empty cache.
void BM_WriteControllerOutputFreshlyOpened(benchmark::State& state)
{
    writeOutput(state, nullptr, openContainer);
}
BENCHMARK(BM_WriteControllerOutputFreshlyOpened)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WritePrefilledBuffer(benchmark::State& state)
{
    QTemporaryDir folder;
    // The header and then every frame record come from one buffer filled once.
    const QByteArray record(RecordBytes, char(0x5A));
    const QString path = QDir(folder.path()).filePath(QStringLiteral("0.bin"));
    for (auto _ : state) {
        QFile file(path);
        bool written =
            file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(record.constData(), 512) == 512;
        for (int frame = 0; written && frame < Frames; ++frame)
            written = file.write(record) == RecordBytes;
        if (!written || !file.flush()) {
            state.SkipWithError("write failed");
            break;
        }
        file.close();
        state.PauseTiming();
        QFile::remove(path);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * OutputBytes);
}
BENCHMARK(BM_WritePrefilledBuffer)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    // The catalog's resources live in a library the executable references nothing else of.
    Q_INIT_RESOURCE(orvane_controller_catalog);
    benchmark::Initialize(&argc, argv);
    orvane::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    // The median when the runs were repeated.
    const auto time = [&reporter](const char* name) {
        for (const char* suffix : {"/real_time_median", "/real_time"}) {
            const auto found = reporter.times.find(std::string(name) + suffix);
            if (found != reporter.times.end())
                return found->second;
        }
        return 0.0;
    };
    const double prefilled = time("BM_WritePrefilledBuffer");
    if (prefilled <= 0)
        return 0;
    std::printf("\nratios to the pre-filled write (target: opened container <= 3.0)\n");
    for (const char* name : {"BM_WriteControllerOutput", "BM_WriteControllerOutputOpenedContainer",
                             "BM_WriteControllerOutputFreshlyOpened"}) {
        if (time(name) > 0)
            std::printf("%-42s %.2f\n", name, time(name) / prefilled);
    }
    return 0;
}
