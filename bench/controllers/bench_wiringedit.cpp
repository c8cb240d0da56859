// One wiring edit of a 1,000,000-lamp wired design through the editing session: the time of one
// edit and the document memory each edit adds to the undo history. The design is wired on one
// controller of 16 ports of about 65,000 lamps, or on 125 controllers of 8 ports of 1,000 lamps.
// Reversing a port rewrites that port; moving one lamp to another port rewrites two.
#include "../storage/WiredDesign.h"
#include "controllers/PortWiringEdits.h"
#include "session/ProjectSession.h"

#include <benchmark/benchmark.h>

#include <stdexcept>

using namespace orvane;

namespace {

// Measures single wiring edits on two sessions that are built once and then shared by the
// repetitions. Each benchmark notes the history size and undo depth, runs its edits through
// edit(), and hands both figures to reportHistory, which works out the bytes per edit and then
// undoes everything. That last step matters because the next repetition reuses the same session
// and expects the unedited design.
constexpr std::uint64_t Lamps = 1000000;

ProjectSession& sessionWithDesign()
{
    static ProjectSession* session = [] {
        auto* made = new ProjectSession;
        made->adoptRemoteProject(bench::wiredDesign(Lamps));
        made->keepRemoteProject();
        return made;
    }();
    return *session;
}

// The same lamps on 125 controllers of 8 ports, one line of 1,000 lamps a port.
ProjectSession& sessionWithSmallControllers()
{
    static ProjectSession* session = [] {
        ProjectDocument document = bench::wiredDesign(Lamps);
        // The first controller is copied by value, so it stays usable as a template until its list
        // is replaced at the end.
        const ControllerRecord model = document.controllers->front();
        std::vector<ControllerRecord> controllers;
        for (std::size_t line = 0; line < document.graphs->size(); ++line) {
            if (line % 8 == 0) {
                controllers.push_back(model);
                controllers.back().key = "controller-" + std::to_string(controllers.size());
                controllers.back().portCount = 8;
                controllers.back().maxPixelsPerPort = 1024;
                controllers.back().maxPixelsTotal = 0;
                // This drops the routes copied along with the template, which still name the lamps
                // of the 16-port controller.
                controllers.back().portRoutes.assign(8, {});
            }
            std::vector<std::uint64_t> route;
            for (const LightPoint& point : (*document.graphs)[line].points)
                route.push_back(point.lampId);
            controllers.back().portRoutes[line % 8] = std::move(route);
            // Each line also records its controller and port, and these must agree with the route
            // filled just above.
            document.mutableGraph(line).controllerIndex = int(controllers.size() - 1);
            document.mutableGraph(line).portIndex = int(line % 8);
        }
        document.mutableControllers() = std::move(controllers);
        auto* made = new ProjectSession;
        made->adoptRemoteProject(std::move(document));
        made->keepRemoteProject();
        return made;
    }();
    return *session;
}

// Runs one edit through the session and throws with the session's error text when it is refused,
// so a rejected edit cannot pass as a fast one.
void edit(ProjectSession& session, const std::function<std::optional<std::string>(ProjectDocument&)>& body)
{
    QString error;
    if (!session.editDocument(QStringLiteral("wiring"), body, &error))
        throw std::runtime_error(error.toStdString());
}

// Must be called after the timed loop, with the two values read before it. Only the growth since
// then is counted, averaged over the undo entries that were added; with no new entry the counter
// is 0 instead of a division by zero.
void reportHistory(benchmark::State& state, ProjectSession& session, std::uint64_t heldBefore,
                   std::size_t entriesBefore)
{
    const std::uint64_t added = session.historyBytes().document - heldBefore;
    const std::size_t entries = session.undoStack().size() - entriesBefore;
    state.counters["historyBytesPerEdit"] = entries ? double(added) / double(entries) : 0.0;
    // Undoing until nothing is left returns the shared session to its starting design, outside the
    // timed loop.
    while (session.canUndo())
        session.undo(nullptr);
}

void BM_ReverseOnePort(benchmark::State& state)
{
    ProjectSession& session = sessionWithDesign();
    const std::uint64_t heldBefore = session.historyBytes().document;
    const std::size_t entriesBefore = session.undoStack().size();
    std::uint64_t step = 0;
    for (auto _ : state) {
        // Twenty iterations cover ports 0 to 15 and then 0 to 3 again, so those four are reversed
        // twice within a repetition.
        const std::uint64_t port = step++ % 16;
        edit(session, [port](ProjectDocument& document) { return reversePortWiring(document, 0, port); });
    }
    reportHistory(state, session, heldBefore, entriesBefore);
}
BENCHMARK(BM_ReverseOnePort)->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(5);

void BM_MoveOneLampToAnotherPort(benchmark::State& state)
{
    ProjectSession& session = sessionWithDesign();
    const std::uint64_t heldBefore = session.historyBytes().document;
    const std::size_t entriesBefore = session.undoStack().size();
    std::uint64_t step = 0;
    for (auto _ : state) {
        // The first lamp of a port goes to the end of the next one.
        const std::uint64_t port = step++ % 15;
        // The lamp is looked up afresh because earlier steps change the routes. The port stays
        // within 0 to 14, so port + 1 is at most 15, the last one.
        const std::uint64_t lamp = (*session.document().controllers)[0].portRoutes[port][0];
        edit(session,
             [lamp, port](ProjectDocument& document) { return wireLampsToPort(document, {lamp}, 0, port + 1); });
    }
    reportHistory(state, session, heldBefore, entriesBefore);
}
void BM_ReverseOnePortOfManyControllers(benchmark::State& state)
{
    ProjectSession& session = sessionWithSmallControllers();
    const std::uint64_t heldBefore = session.historyBytes().document;
    const std::size_t entriesBefore = session.undoStack().size();
    std::uint64_t step = 0;
    for (auto _ : state) {
        // 37 and 125 have no common factor, so the 20 steps hit 20 different controllers: 0, 37,
        // 74, 111, 23 and so on. The increment waits for the next line so that controller and port
        // come from the same step.
        const std::uint64_t controller = (step * 37) % 125;
        const std::uint64_t port = step++ % 8;
        edit(session,
             [controller, port](ProjectDocument& document) { return reversePortWiring(document, controller, port); });
    }
    reportHistory(state, session, heldBefore, entriesBefore);
}
BENCHMARK(BM_ReverseOnePortOfManyControllers)->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(5);

BENCHMARK(BM_MoveOneLampToAnotherPort)->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(5);

} // namespace

BENCHMARK_MAIN();
