// Document rules shared by every edit that touches lamps or port routes.
#include "model/LampEditRules.h"

#include "model/LineLampIdRanges.h"

#include <algorithm>
#include <stdexcept>
#include <unordered_set>

namespace orvane {

void checkLampsEditable(const ProjectDocument& document, std::span<const std::uint64_t> lampIds)
{
    if (lampIds.empty() || !document.graphs)
        return;
    const std::unordered_set<std::uint64_t> wanted(lampIds.begin(), lampIds.end());
    std::vector<std::uint64_t> sorted(wanted.begin(), wanted.end());
    std::sort(sorted.begin(), sorted.end());
    // Only the lines whose id range can hold a wanted lamp are read.
    const std::vector<LineLampIdRange> ranges = lineLampIdRanges(document);
    for (std::size_t line = 0; line < ranges.size(); ++line) {
        if (!ranges[line].mayHoldAny(sorted))
            continue;
        const LightGraph& graph = (*document.graphs)[line];
        for (const LightPoint& point : graph.points) {
            if (!wanted.contains(point.lampId))
                continue;
            // One hit decides for the whole line.
            if (!document.isLampLayerEditable(graph.layerId))
                throw std::invalid_argument("接线或编辑范围包含隐藏或锁定图层的灯。");
            break;
        }
    }
}

std::vector<std::uint64_t>& mutablePortRoute(ProjectDocument& document, std::uint64_t controllerIndex,
                                             std::uint64_t portIndex)
{
    std::vector<ControllerRecord>& controllers = document.mutableControllers();
    if (controllerIndex >= controllers.size())
        throw std::invalid_argument("请先选择目标控制器及端口。");
    std::vector<PortRoute>& routes = controllers[controllerIndex].portRoutes;
    if (portIndex >= routes.size())
        throw std::invalid_argument("目标端口无效。");
    return routes[portIndex].mutableIds();
}

} // namespace orvane
