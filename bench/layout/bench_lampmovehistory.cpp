// Moving one lamp of a 1,000,000-lamp wired design (1,000 lines of 1,000 lamps) through the
// editing session, as a drag on the canvas does: the time of one edit, the document memory each
// edit adds to the undo history, and 100 edits against the history budget. The reference moves
// one lamp of every line, an edit that must copy the whole design.
#include "../storage/WiredDesign.h"
#include "layout/LampSelectionEdit.h"
#include "session/ProjectSession.h"

#include <benchmark/benchmark.h>

#include <stdexcept>

using namespace orvane;

namespace {

constexpr std::uint64_t Lamps = 1000000;
constexpr std::uint64_t PerLine = 1000;

ProjectSession& sessionWithDesign()
{
    static ProjectSession* session = [] {
        auto* made = new ProjectSession;
        made->adoptRemoteProject(bench::wiredDesign(Lamps, PerLine));
        made->keepRemoteProject();
        return made;
    }();
    return *session;
}

// Moves one lamp of each line in `lampIds` by half a unit.
void moveLamps(ProjectSession& session, const std::vector<std::uint64_t>& lampIds)
{
    QString error;
    const bool done = session.editDocument(
        QStringLiteral("move"),
        [&lampIds](ProjectDocument& document) {
            return transformSelectedLamps(document, lampIds, false, false, 0.5, 0, 0);
        },
        &error);
    if (!done)
        throw std::runtime_error(error.toStdString());
}

std::uint64_t lampOfStep(std::uint64_t step)
{
    // A different line every step, so every edit copies a line no other edit copied.
    return (step * 7919) % Lamps + 1;
}

void BM_MoveOneLamp(benchmark::State& state)
{
    ProjectSession& session = sessionWithDesign();
    std::uint64_t step = 0;
    const std::uint64_t heldBefore = session.historyBytes().document;
    const std::size_t entriesBefore = session.undoStack().size();
    for (auto _ : state)
        moveLamps(session, {lampOfStep(++step)});
    const std::uint64_t added = session.historyBytes().document - heldBefore;
    const std::size_t entries = session.undoStack().size() - entriesBefore;
    state.counters["historyBytesPerEdit"] = entries ? double(added) / double(entries) : 0.0;
    state.counters["undoEntries"] = double(session.undoStack().size());
}
BENCHMARK(BM_MoveOneLamp)->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(5);

void BM_MoveOneLampOfEveryLine(benchmark::State& state)
{
    ProjectSession& session = sessionWithDesign();
    std::vector<std::uint64_t> lampIds;
    for (std::uint64_t line = 0; line < Lamps / PerLine; ++line)
        lampIds.push_back(line * PerLine + 1);
    const std::uint64_t heldBefore = session.historyBytes().document;
    const std::size_t entriesBefore = session.undoStack().size();
    for (auto _ : state)
        moveLamps(session, lampIds);
    const std::uint64_t added = session.historyBytes().document - heldBefore;
    const std::size_t entries = session.undoStack().size() - entriesBefore;
    state.counters["historyBytesPerEdit"] = entries ? double(added) / double(entries) : 0.0;
    // Back to a short history, so the other runs start where they did.
    while (session.canUndo())
        session.undo(nullptr);
}
BENCHMARK(BM_MoveOneLampOfEveryLine)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3);

// 100 one-lamp moves in a child process: the history they hold against its budget, whether any
// step was dropped, and how far the resident size grew per edit.
void BM_HundredMovesAgainstTheBudget(benchmark::State& state)
{
    ProjectSession& session = sessionWithDesign();
    while (session.canUndo())
        session.undo(nullptr);
    double historyBytes = 0;
    double trimmed = 0;
    bench::ResidentGrowth growth;
    for (auto _ : state) {
        int dropped = 0;
        const auto connection = QObject::connect(&session, &ProjectSession::historyTrimmed,
                                                 [&dropped](int entries) { dropped += entries; });
        const std::uint64_t heldBefore = session.historyBytes().document;
        growth = bench::residentGrowthInChild([&] {
            for (std::uint64_t step = 1; step <= 100; ++step)
                moveLamps(session, {lampOfStep(step + 100000)});
        });
        for (std::uint64_t step = 1; step <= 100; ++step)
            moveLamps(session, {lampOfStep(step + 100000)});
        historyBytes = double(session.historyBytes().document - heldBefore);
        trimmed = dropped;
        QObject::disconnect(connection);
        state.PauseTiming();
        while (session.canUndo())
            session.undo(nullptr);
        state.ResumeTiming();
    }
    state.counters["historyBytes"] = historyBytes;
    state.counters["budgetShare"] = historyBytes / double(HistoryBudget::DocumentLimitBytes);
    state.counters["stepsDropped"] = trimmed;
    state.counters["residentPerEdit"] = double(growth.after) / 100.0;
}
BENCHMARK(BM_HundredMovesAgainstTheBudget)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
