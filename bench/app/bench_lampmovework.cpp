// Moving one lamp of a 1,000,000-lamp wired design (1,000 lines of 1,000 lamps, one captured
// effect) the way a drag on the canvas does: the canvas asks the work area, which edits the
// session, and every panel and the canvas take in the changed document before the drag returns.
// Reported in wall time and in the CPU time of the whole process, beside the session's edit alone
// (the same move without any window), with the history bytes each move adds, and an undo and redo of
// a move without any window. Needs a display (for example under Xvfb).
#include "../storage/WiredDesign.h"
#include "app/MainWindow.h"
#include "app/MainWindowForm.h"
#include "app/canvas/LightCanvasWidget.h"
#include "app/workbench/Workbench.h"
#include "layout/LampSelectionEdit.h"
#include "model/AnimationCanvasMapping.h"
#include "session/ProjectSession.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>

using namespace orvane;

namespace {

constexpr std::uint64_t Lamps = 1000000;
constexpr std::uint64_t PerLine = 1000;

// The wired design with one effect captured from a composition for the current layout, so that
// every refresh shows a capture status that depends on where every lamp is.
ProjectDocument capturedDesign()
{
    ProjectDocument document = bench::wiredDesign(Lamps, PerLine);
    AnimationComposition composition;
    composition.id = "composition-1";
    composition.name = "Sweep";
    document.mutableAnimationAuthoring().compositions.push_back(composition);
    if (std::optional<std::string> refused = document.addEffect("Sweep capture"))
        throw std::runtime_error(*refused);
    AnimationCaptureSource source;
    source.compositionId = composition.id;
    source.revision = composition.revision;
    source.mappingSignature = computeAnimationCanvasMapping(document).signature;
    source.firstUs = 0;
    source.endUs = 1'000'000;
    source.fps = 25;
    document.effects.back().animationSource = source;
    return document;
}

struct Fixture {
    Fixture()
    {
        window = std::make_unique<MainWindow>(nullptr, nullptr);
        window->resize(1600, 900);
        window->show();
        ProjectSession& session = window->projectSession();
        session.adoptRemoteProject(capturedDesign());
        session.keepRemoteProject();
        QCoreApplication::processEvents();
    }

    std::unique_ptr<MainWindow> window;
};

std::unique_ptr<Fixture> sharedFixture;

Fixture& fixture()
{
    if (!sharedFixture)
        sharedFixture = std::make_unique<Fixture>();
    return *sharedFixture;
}

std::uint64_t lampOfStep(std::uint64_t step)
{
    // A different line every step, so every move copies a line no other move copied.
    return (step * 7919) % Lamps + 1;
}

void reportHistory(benchmark::State& state, ProjectSession& session, std::uint64_t heldBefore,
                   std::size_t entriesBefore)
{
    const std::uint64_t added = session.historyBytes().document - heldBefore;
    const std::size_t entries = session.undoStack().size() - entriesBefore;
    state.counters["historyBytesPerEdit"] = entries ? double(added) / double(entries) : 0.0;
}

// The drag as the canvas reports it, through the work area and every refresh it causes.
void BM_MoveOneLampThroughWorkArea(benchmark::State& state)
{
    Fixture& shown = fixture();
    ProjectSession& session = shown.window->projectSession();
    LightCanvasWidget* canvas = shown.window->findChild<LightCanvasWidget*>();
    if (!canvas)
        throw std::runtime_error("no canvas");
    std::uint64_t step = 0;
    const std::uint64_t heldBefore = session.historyBytes().document;
    const std::size_t entriesBefore = session.undoStack().size();
    for (auto _ : state) {
        const std::uint64_t revision = session.revision();
        Q_EMIT canvas->moveSelectedRequested({lampOfStep(++step)}, 0.5, 0);
        if (session.revision() == revision)
            throw std::runtime_error("the move was refused");
    }
    reportHistory(state, session, heldBefore, entriesBefore);
}
BENCHMARK(BM_MoveOneLampThroughWorkArea)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Iterations(20)
    ->Repetitions(5);

// The floor: the same move as a session edit, with the window's receivers still connected but
// the signals blocked, so nothing refreshes.
void BM_MoveOneLampSessionOnly(benchmark::State& state)
{
    ProjectSession& session = fixture().window->projectSession();
    std::uint64_t step = 500000;
    const std::uint64_t heldBefore = session.historyBytes().document;
    const std::size_t entriesBefore = session.undoStack().size();
    const QSignalBlocker quiet(&session);
    for (auto _ : state) {
        const std::vector<std::uint64_t> ids{lampOfStep(++step)};
        QString error;
        const bool done = session.editDocument(
            QStringLiteral("move"),
            [&ids](ProjectDocument& document) {
                return transformSelectedLamps(document, ids, false, false, 0.5, 0, 0);
            },
            &error);
        if (!done)
            throw std::runtime_error(error.toStdString());
    }
    reportHistory(state, session, heldBefore, entriesBefore);
}
BENCHMARK(BM_MoveOneLampSessionOnly)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Iterations(20)
    ->Repetitions(5);

// Undoing a move and redoing it, as a session change with the signals blocked: each brings back a
// version whose lines but one, background points and controller list the other shares.
void BM_UndoRedoOneMoveSessionOnly(benchmark::State& state)
{
    ProjectSession& session = fixture().window->projectSession();
    const QSignalBlocker quiet(&session);
    const std::vector<std::uint64_t> ids{lampOfStep(900000)};
    QString error;
    const bool moved = session.editDocument(
        QStringLiteral("move"),
        [&ids](ProjectDocument& document) { return transformSelectedLamps(document, ids, false, false, 0.5, 0, 0); },
        &error);
    if (!moved)
        throw std::runtime_error(error.toStdString());
    for (auto _ : state) {
        if (!session.undo(&error) || !session.redo(&error))
            throw std::runtime_error(error.toStdString());
    }
}
BENCHMARK(BM_UndoRedoOneMoveSessionOnly)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Iterations(20)
    ->Repetitions(5);

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    sharedFixture.reset();
    return 0;
}
