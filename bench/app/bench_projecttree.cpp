// One refresh of the project panels for 100 controllers x 16 ports x 1,024 wired lamps plus 200
// unwired lines, against a bare tree given the same controller and port items while every routed
// lamp id passes through one hash set. The project check that the first refresh after a document
// change adds is measured on its own. Needs a display (for example under Xvfb).
#include "app/MainWindow.h"
#include "app/workbench/ProjectPanelTexts.h"
#include "app/workbench/Workbench.h"
#include "model/FlatIdSet.h"
#include "session/ProjectSession.h"

#include <QApplication>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <benchmark/benchmark.h>

#include <memory>

using namespace orvane;

namespace {

constexpr int Controllers = 100;
constexpr int Ports = 16;
constexpr std::uint64_t LampsPerPort = 1024;
constexpr int UnwiredLines = 200;
constexpr std::uint64_t LampsPerUnwiredLine = 100;

LightGraph line(std::int32_t id, std::uint64_t lamps, std::uint64_t firstLampId)
{
    LightGraph graph;
    graph.id = id;
    graph.name = "Line";
    graph.layerId = "lamps-default";
    graph.points.reserve(lamps);
    for (std::uint64_t i = 0; i < lamps; ++i) {
        LightPoint point;
        point.id = i + 1;
        point.lampId = firstLampId + i;
        point.x = double(i);
        point.y = double(id);
        point.radius = 0.4;
        graph.points.push_back(point);
    }
    return graph;
}

// One line per port, wired in full, then the unwired lines.
void buildProject(ProjectDocument& document)
{
    LightGraphList& lines = document.mutableGraphs();
    std::vector<ControllerRecord>& controllers = document.mutableControllers();
    std::uint64_t nextLamp = 1;
    for (int c = 0; c < Controllers; ++c) {
        ControllerRecord controller;
        controller.key = "controller-" + std::to_string(c);
        controller.modelId = "vq-px-16";
        controller.modelName = "VQ-PX-16";
        controller.chipName = "WS2811";
        controller.portCount = Ports;
        controller.maxPixelsPerPort = int(LampsPerPort);
        controller.portRoutes.resize(Ports);
        for (auto& route : controller.portRoutes) {
            lines.push_back(line(std::int32_t(lines.size() + 1), LampsPerPort, nextLamp));
            for (std::uint64_t i = 0; i < LampsPerPort; ++i)
                route.mutableIds().push_back(nextLamp++);
        }
        controllers.push_back(std::move(controller));
    }
    for (int i = 0; i < UnwiredLines; ++i) {
        lines.push_back(line(std::int32_t(lines.size() + 1), LampsPerUnwiredLine, nextLamp));
        nextLamp += LampsPerUnwiredLine;
    }
}

struct Fixture {
    Fixture()
    {
        window = std::make_unique<MainWindow>(nullptr, nullptr);
        QString error;
        const bool loaded = window->projectSession().editDocument(
            QStringLiteral("bench"),
            [](ProjectDocument& document) -> std::optional<std::string> {
                buildProject(document);
                return std::nullopt;
            },
            &error);
        if (!loaded)
            qFatal("project refused: %s", qPrintable(error));
    }

    std::unique_ptr<MainWindow> window;
};

// Made on first use and ended in main, while the application still exists.
std::unique_ptr<Fixture> sharedFixture;

Fixture& fixture()
{
    if (!sharedFixture)
        sharedFixture = std::make_unique<Fixture>();
    return *sharedFixture;
}

int itemCount(QTreeWidget& tree)
{
    int count = 0;
    for (QTreeWidgetItemIterator it(&tree); *it; ++it)
        ++count;
    return count;
}

void BM_RefreshProjectTree(benchmark::State& state)
{
    Workbench& work = *fixture().window->workArea();
    auto* tree = fixture().window->findChild<QTreeWidget*>(QStringLiteral("WorkbenchControllerTree"));
    for (auto _ : state)
        work.refreshProjectTree();
    // Controllers, ports, one placeholder per port, the group and its lines: no lamp rows.
    state.counters["items"] = itemCount(*tree);
}
BENCHMARK(BM_RefreshProjectTree)->Unit(benchmark::kMillisecond);

// The floor: the same controller and port items in a bare tree, every routed id hashed once.
void BM_BareTreeBaseline(benchmark::State& state)
{
    const ProjectDocument& document = fixture().window->projectSession().document();
    QTreeWidget tree;
    tree.setColumnCount(3);
    for (auto _ : state) {
        tree.clear();
        std::uint64_t routed = 0;
        for (const ControllerRecord& controller : *document.controllers)
            routed += controller.wiredLampCount();
        FlatIdSet wired(routed);
        QList<QTreeWidgetItem*> controllers;
        for (const ControllerRecord& controller : *document.controllers) {
            auto* item = new QTreeWidgetItem(QStringList{QString::fromStdString(controller.key)});
            for (std::size_t port = 0; port < controller.portRoutes.size(); ++port) {
                for (const std::uint64_t id : controller.portRoutes[port])
                    wired.insert(id);
                new QTreeWidgetItem(item, QStringList{QString::number(port)});
            }
            controllers << item;
        }
        tree.addTopLevelItems(controllers);
        benchmark::DoNotOptimize(wired.size());
    }
    state.counters["items"] = itemCount(tree);
}
BENCHMARK(BM_BareTreeBaseline)->Unit(benchmark::kMillisecond);

// What a refresh adds once per document change: the whole project's check.
void BM_ProjectCheck(benchmark::State& state)
{
    const ProjectDocument& document = fixture().window->projectSession().document();
    for (auto _ : state) {
        DocumentProblemCheck check; // nothing remembered: the whole check
        benchmark::DoNotOptimize(projectCheckErrors(check, document));
    }
}
BENCHMARK(BM_ProjectCheck)->Unit(benchmark::kMillisecond);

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
