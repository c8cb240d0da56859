// The first controllers of a project imported from a DXF drawing.
#include "controllers/DxfControllerAssignment.h"

#include "controllers/PortCapacity.h"

#include <QStringList>

#include <map>
#include <set>
#include <stdexcept>

namespace orvane {

// Creates one new controller for each controller number in the line labels and puts every line
// that fits on the port its label names. assignDxfInitialControllers only reads the document and
// reports problems as messages, so several bad lines can be listed in one run.
// applyDxfInitialControllers calls it and stores the controllers only when there are no messages;
// a partly filled result is dropped.
ControllerAssignmentResult assignDxfInitialControllers(const ProjectDocument& document,
                                                       const ControllerRecord& templateRecord,
                                                       const ControllerKeyMaker& keyMaker)
{
    ControllerAssignmentResult result;
    try {
        checkTargetModel(templateRecord);
        checkProjectReadyForAssignment(document);
        if (!document.controllers->empty())
            throw std::invalid_argument("DXF初始分配必须使用新导入的工程。");

        // The ordered map sets the order of the new controllers: labels 5 and 1 give two
        // controllers, first the one with source number 1, then 5. Lines keep their document order
        // within a group.
        std::map<int, std::vector<const LightGraph*>> groups; // by label controller number
        for (const LightGraph& line : *document.graphs) {
            if (line.controllerIndex < 1 || line.portIndex < 1)
                throw std::invalid_argument("DXF线路缺少有效的C/P端口标记。");
            groups[line.controllerIndex].push_back(&line);
        }
        if (groups.empty() || groups.size() > ControllerRecord::MaxControllers)
            throw std::invalid_argument("DXF控制器数量无效或超过工程上限。");

        const std::uint64_t capacity = templateRecord.totalCapacity();
        std::unordered_set<std::string> usedKeys;
        for (const auto& [number, lines] : groups) {
            ControllerRecord controller = makeNewController(templateRecord, keyMaker, usedKeys);
            controller.sourceControllerNumber = number;
            std::set<int> usedPorts;
            for (const LightGraph* line : lines) {
                const int port = line->portIndex;
                const std::uint64_t lamps = line->points.size();
                const std::string prefix = "C" + std::to_string(number) + "-P" + std::to_string(port) + "：";
                if (port > templateRecord.portCount) {
                    result.messages.push_back(prefix + "所选型号 " + templateRecord.modelName + " 只有 " +
                                              std::to_string(templateRecord.portCount) + " 个端口，请选择匹配的型号。");
                    continue;
                }
                // The label counts as used even when its line then fails the capacity test.
                if (!usedPorts.insert(port).second) {
                    result.messages.push_back(prefix + "端口标记重复。");
                    continue;
                }
                // The total is checked against the lamps already placed: with a capacity of 1000
                // and 900 wired, a line of 150 is refused even if its port could hold it.
                if (lamps > std::uint64_t(templateRecord.maxPixelsPerPort) ||
                    capacity < controller.wiredLampCount() + lamps) {
                    result.messages.push_back(prefix + "灯数超过所选型号的单口或整机容量。");
                    continue;
                }
                // Labels count ports from 1, routes from 0. The index is in range because labels
                // below 1 and above the port count were turned away before.
                std::vector<std::uint64_t>& route = controller.portRoutes[std::size_t(port - 1)].mutableIds();
                for (const LightPoint& point : line->points)
                    route.push_back(point.lampId);
                // The empty key and -1 stand for the missing source controller and port, as these
                // lines were not wired before.
                result.rows.push_back({line->id, line->name, {}, -1, controller.key, port - 1, lamps, true});
            }
            result.controllers.push_back(std::move(controller));
            ++result.newControllerCount;
        }
    } catch (const std::exception& error) {
        result.messages.emplace_back(error.what());
    }
    return result;
}

std::optional<QString> applyDxfInitialControllers(ProjectDocument& document, const ControllerRecord& templateRecord,
                                                  const std::function<QString()>& newKey)
{
    // Without newKey the maker stays empty, and makeNewController refuses it, so the caller gets a
    // text instead of a failed call.
    ControllerKeyMaker keyMaker;
    if (newKey)
        keyMaker = [&newKey] { return newKey().toStdString(); };
    ControllerAssignmentResult plan = assignDxfInitialControllers(document, templateRecord, keyMaker);
    if (!plan.messages.empty()) {
        QStringList lines;
        for (const std::string& message : plan.messages)
            lines << QString::fromStdString(message);
        return lines.join(QLatin1Char('\n'));
    }
    if (plan.rows.empty())
        return QString();
    // Nothing is lost by replacing the list, since the assignment refuses a project that already
    // has controllers.
    document.mutableControllers() = std::move(plan.controllers);
    return std::nullopt;
}

} // namespace orvane
