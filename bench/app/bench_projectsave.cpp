// A local save of a large project through the busy dialog against a direct write of the same
// document: the dialog, snapshot and progress reports may cost little, and the GUI thread must
// keep running its event loop while the file is written.
#include "app/commands/LocalProjectSave.h"
#include "session/ProjectSession.h"
#include "storage/ProjectFileFrontEnd.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

using namespace orvane;

namespace {

constexpr int Rows = 200;
constexpr int Columns = 100; // 20,000 lamps
constexpr int Frames = 1000;

// A moving hue sweep: every frame differs, as captured or generated effects do.
std::shared_ptr<const std::vector<Color>> gradientFrame(int frame, std::size_t lamps)
{
    auto colors = std::make_shared<std::vector<Color>>(lamps);
    for (std::size_t i = 0; i < lamps; ++i) {
        const double phase = double(i) * 0.013 + double(frame) * 0.05;
        Color& c = (*colors)[i];
        c.r = std::uint8_t(127.5 + 127.5 * std::sin(phase));
        c.g = std::uint8_t(127.5 + 127.5 * std::sin(phase + 2.094));
        c.b = std::uint8_t(127.5 + 127.5 * std::sin(phase + 4.189));
        c.a = 255;
    }
    return colors;
}

ProjectSession& largeSession()
{
    static ProjectSession* session = [] {
        auto* made = new ProjectSession;
        QString error;
        const bool ok = made->editDocument(
            QStringLiteral("frames"),
            [](ProjectDocument& document) -> std::optional<std::string> {
                // Frames colour the lamps of lines: one line per row.
                std::vector<LightGraph> lines;
                for (int row = 0; row < Rows; ++row) {
                    LightGraph line;
                    line.id = std::uint32_t(row + 1);
                    line.layerId = "lamps-default";
                    for (int column = 0; column < Columns; ++column) {
                        LightPoint lamp;
                        lamp.id = PointId(row * Columns + column + 1);
                        lamp.x = 10.0 * column;
                        lamp.y = 10.0 * row;
                        lamp.radius = 2;
                        line.points.push_back(lamp);
                    }
                    lines.push_back(std::move(line));
                }
                document.mutableGraphs() = std::move(lines);
                const std::size_t lamps = std::size_t(Rows) * Columns;
                EffectRecord effect;
                effect.id = 1;
                effect.name = "sweep";
                for (int f = 0; f < Frames; ++f) {
                    AnimationFrame frame;
                    frame.id = std::uint64_t(f + 1);
                    frame.durationMs = 40;
                    frame.colors = FrameColorRef(gradientFrame(f, lamps));
                    effect.frames.push_back(std::move(frame));
                }
                document.effects.push_back(std::move(effect));
                return std::nullopt;
            },
            &error);
        if (!ok)
            qFatal("frames: %s", qPrintable(error));
        return made;
    }();
    return *session;
}

QString targetPath()
{
    static QTemporaryDir dir;
    return dir.filePath(QStringLiteral("bench.vqx"));
}

void BM_SaveThroughDialog(benchmark::State& state)
{
    ProjectSession& session = largeSession();
    // A 1 ms timer on the GUI thread: its longest silence shows whether the window stayed live.
    QTimer tick;
    QElapsedTimer sinceTick;
    qint64 longestGapMs = 0;
    QObject::connect(&tick, &QTimer::timeout, [&] { longestGapMs = std::max(longestGapMs, sinceTick.restart()); });
    for (auto _ : state) {
        tick.start(1);
        sinceTick.start();
        QString error;
        if (!saveLocalProjectWithProgress(session, targetPath(), nullptr, &error))
            state.SkipWithError(qPrintable(error));
        tick.stop();
    }
    state.counters["longestGuiGapMs"] = double(longestGapMs);
}

void BM_SaveDirect(benchmark::State& state)
{
    ProjectSession& session = largeSession();
    for (auto _ : state) {
        const ProjectSaveResult result =
            ProjectFileFrontEnd().saveProjectFile(targetPath(), session.document(), session.metadata(), {});
        if (!result.ok)
            state.SkipWithError(qPrintable(result.error));
    }
}

BENCHMARK(BM_SaveThroughDialog)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_SaveDirect)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    largeSession(); // built once, outside both measurements
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
