// Manual line assignment of 1,000 lines in a project of 4,000 lines of 500 lamps and 2,000
// controllers, against copying the controller list once and passing every lamp id through one
// hash set.
#include "controllers/LineAssignment.h"

#include <benchmark/benchmark.h>

#include <unordered_set>

using namespace orvane;

namespace {

// Times planning the move of 1,000 lines to other controller ports and, as the yardstick, one copy
// of the controller list plus one hash insert per lamp id. Both benchmarks read the same constant
// Scenario, which is built on first use, ahead of the timed loop. The plan is checked and dropped,
// so each iteration starts from the same wiring. LineCount has to stay at twice ControllerCount,
// since the last controller, 1,999, takes its lamps from line indexes 3,998 and 3,999.
constexpr int LineCount = 4000;
constexpr int LampsPerLine = 500;
constexpr int ControllerCount = 2000;
constexpr int SelectedLines = 1000;

// The 500 lamps of a line fit the 512 pixels set per port here, so one port can hold a whole line.
// Key and routes stay at their defaults: the scenario fills them in, while the benchmark passes
// the bare record to the planner.
ControllerRecord modelRecord()
{
    ControllerRecord record;
    record.modelId = "vq-px-4";
    record.modelName = "VQ-PX-4";
    record.profileId = "vq-px-4/ws2811/legacy";
    record.portCount = 4;
    record.maxPixelsPerPort = 512;
    return record;
}

// Controller c drives lines 2c and 2c + 1 on its ports 0 and 1; ports 2 and 3 are free.
struct Scenario {
    ProjectDocument document;
    std::vector<int> lineIds;
    std::vector<LineDeviceChoice> choices;
};

const Scenario& scenario()
{
    static const Scenario built = [] {
        Scenario s;
        LightGraphList& lines = s.document.mutableGraphs();
        lines.reserve(LineCount);
        std::uint64_t lampId = 1;
        for (int id = 1; id <= LineCount; ++id) {
            LightGraph line;
            line.id = id;
            line.name = "Line " + std::to_string(id);
            line.layerId = "lamps-default";
            line.points.reserve(LampsPerLine);
            for (int i = 0; i < LampsPerLine; ++i) {
                LightPoint point;
                point.id = std::uint64_t(i + 1);
                point.x = double(i);
                point.y = double(id);
                point.radius = 0.4;
                point.lampId = lampId++;
                line.points.push_back(point);
            }
            lines.push_back(std::move(line));
        }
        std::vector<ControllerRecord>& controllers = s.document.mutableControllers();
        for (int c = 0; c < ControllerCount; ++c) {
            ControllerRecord record = modelRecord();
            record.key = "controller-" + std::to_string(c);
            record.portRoutes.assign(4, {});
            for (int port = 0; port < 2; ++port) {
                for (const LightPoint& point : lines[std::size_t(2 * c + port)].points)
                    record.portRoutes[std::size_t(port)].mutableIds().push_back(point.lampId);
            }
            controllers.push_back(std::move(record));
        }
        // Every fourth line moves to a free port of its own controller.
        for (int i = 0; i < SelectedLines; ++i) {
            const int lineIndex = i * 4;
            // lineIndex is a multiple of 4, so the port below comes out as 2: i = 2 gives index 8,
            // line id 9 and controller 4. Chosen controllers are two apart, so none receives more
            // than one line.
            const int controller = lineIndex / 2;
            s.lineIds.push_back(lineIndex + 1);
            s.choices.push_back({lineIndex + 1, "controller-" + std::to_string(controller), 2 + lineIndex % 2});
        }
        return s;
    }();
    return built;
}

void BM_ManualLineAssignment(benchmark::State& state)
{
    const Scenario& s = scenario();
    for (auto _ : state) {
        const ControllerAssignmentResult plan =
            planManualLineAssignment(s.document, s.lineIds, modelRecord(), {}, s.choices);
        if (!plan.isValid())
            state.SkipWithError(plan.messages.empty() ? "no rows" : plan.messages.front().c_str());
        benchmark::DoNotOptimize(plan.controllers.data());
    }
}
BENCHMARK(BM_ManualLineAssignment)->Unit(benchmark::kMillisecond);

void BM_CopyControllersAndHashLampIds(benchmark::State& state)
{
    const Scenario& s = scenario();
    for (auto _ : state) {
        std::vector<ControllerRecord> controllers = *s.document.controllers;
        std::unordered_set<std::uint64_t> lampIds;
        // Reserving for 2,000,000 ids up front keeps rehashing out of the measured time.
        lampIds.reserve(std::size_t(LineCount) * LampsPerLine);
        for (const LightGraph& line : *s.document.graphs) {
            for (const LightPoint& point : line.points)
                lampIds.insert(point.lampId);
        }
        benchmark::DoNotOptimize(controllers.data());
        benchmark::DoNotOptimize(lampIds.size());
    }
}
BENCHMARK(BM_CopyControllersAndHashLampIds)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
