// Batch wiring plans: automatic and manual line assignment and model conversion.
#include "controllers/LineAssignment.h"

#include "controllers/PortCapacity.h"
#include "model/DenseIdSet.h"

#include <algorithm>

#include <stdexcept>
#include <unordered_map>

namespace orvane {

namespace {

// Plans changes to the wiring without touching the document: each planner fills a result with its
// own copy of the controllers, one row per placement and the messages of whatever was refused. All
// three run inside collectRefusals and begin by checking the target model and the project. The two
// line planners release the lamps of the selected lines before they look for ports, then put each
// line whole on an empty port. convertControllerModels instead moves whole port routes into
// controllers of another model. A result with messages may hold a partly finished plan.
constexpr const char* OverControllerLimit = "分配将超过工程控制器数量上限。";

// Messages about one line start with its name and id: "外墙 / Line 7：".
std::string linePrefix(const LightGraph& line)
{
    return line.name + " / Line " + std::to_string(line.id) + "：";
}

// The order of the points in the line becomes the order of the lamps on the port.
void appendLamps(PortRoute& route, const LightGraph& line)
{
    std::vector<std::uint64_t>& ids = route.mutableIds();
    ids.reserve(ids.size() + line.points.size());
    for (const LightPoint& point : line.points)
        ids.push_back(point.lampId);
}

std::unordered_set<std::string> keysOf(const std::vector<ControllerRecord>& controllers)
{
    std::unordered_set<std::string> keys;
    keys.reserve(controllers.size());
    for (const ControllerRecord& controller : controllers)
        keys.insert(controller.key);
    return keys;
}

// Runs `plan`, turning any refusal it throws into the result's last message.
template<typename Plan>
ControllerAssignmentResult collectRefusals(Plan&& plan)
{
    // The result is created outside the try block, so messages and rows collected before a throw
    // are returned along with its text.
    ControllerAssignmentResult result;
    try {
        plan(result);
    } catch (const std::exception& error) {
        result.messages.emplace_back(error.what());
    }
    return result;
}

} // namespace

// Routes refer to lamps by id alone, so a lamp with id 0 could not be told from another one
// without an id. Only the first validation error is passed on.
void checkProjectReadyForAssignment(const ProjectDocument& document)
{
    const std::vector<std::string> errors = document.validate();
    if (!errors.empty())
        throw std::invalid_argument("工程数据无效：" + errors.front());
    for (const LightGraph& line : *document.graphs) {
        for (const LightPoint& point : line.points) {
            if (point.lampId == 0)
                throw std::invalid_argument("工程灯点尚未建立稳定 LampId。");
        }
    }
}

// Copies the template with its port limits, but gives the copy its own key, source number 0 and
// empty routes. The new key is added to usedKeys, so callers must pass the same set throughout a
// run to keep keys made earlier in it from being repeated.
ControllerRecord makeNewController(const ControllerRecord& templateRecord, const ControllerKeyMaker& keyMaker,
                                   std::unordered_set<std::string>& usedKeys)
{
    if (!keyMaker)
        throw std::invalid_argument("无法建立新控制器身份。");
    ControllerRecord record = templateRecord;
    record.sourceControllerNumber = 0;
    record.key = keyMaker();
    if (record.key.empty() || !usedKeys.insert(record.key).second)
        throw std::invalid_argument("新控制器身份为空或重复。");
    // The lower bound of 0 keeps a negative port count from becoming a huge size.
    record.portRoutes.assign(std::size_t(std::max(record.portCount, 0)), {});
    return record;
}

// Works in two passes over the lines because the id set needs the lowest and highest id and the
// lamp count before the first insertion. The lamps are then removed from the routes of all
// controllers, wherever they were wired.
void unwireLines(std::vector<ControllerRecord>& controllers, const LightGraphList& lines,
                 const std::unordered_set<int>& lineIds)
{
    std::size_t lampCount = 0;
    std::uint64_t first = UINT64_MAX;
    std::uint64_t last = 0;
    for (const LightGraph& line : lines) {
        if (!lineIds.contains(line.id))
            continue;
        lampCount += line.points.size();
        for (const LightPoint& point : line.points) {
            first = std::min(first, point.lampId);
            last = std::max(last, point.lampId);
        }
    }
    // Without lamps the range is still inverted, from the largest value down to 0, so the set must
    // not be built.
    if (lampCount == 0)
        return;
    DenseIdSet released(first, last, lampCount);
    for (const LightGraph& line : lines) {
        if (!lineIds.contains(line.id))
            continue;
        for (const LightPoint& point : line.points)
            released.insert(point.lampId);
    }
    for (ControllerRecord& controller : controllers) {
        for (PortRoute& route : controller.portRoutes)
            route.eraseIf([&](std::uint64_t lampId) { return released.contains(lampId); });
    }
}

// Key, names, routes and the port limits are left out, so two controllers that differ only in
// these count as the same model.
bool sameControllerModel(const ControllerRecord& a, const ControllerRecord& b)
{
    return a.modelId == b.modelId && a.profileId == b.profileId && a.portCount == b.portCount &&
           a.maxPixelsPerPort == b.maxPixelsPerPort && a.maxPixelsTotal == b.maxPixelsTotal &&
           a.controllerCode == b.controllerCode && a.chipCode == b.chipCode && a.timingClass == b.timingClass;
}

// Returns a port index from 0, or -1 if nothing fits. The whole line must fit the remaining total
// capacity and one empty port: with effective limits of 100 and 500 on two empty ports, 300 lamps
// get port 1.
int firstFreePortFor(const ControllerRecord& record, std::uint64_t lampCount)
{
    if (record.portRoutes.empty() || record.totalCapacity() < lampCount + record.wiredLampCount())
        return -1;
    for (std::size_t port = 0; port < record.portRoutes.size(); ++port) {
        if (record.portRoutes[port].empty() && record.effectivePortLimit(port) >= lampCount)
            return int(port);
    }
    return -1;
}

ControllerAssignmentResult planLineAssignment(const ProjectDocument& document, const std::vector<int>& lineIds,
                                              const ControllerRecord& templateRecord, bool preferExisting,
                                              const ControllerKeyMaker& keyMaker)
{
    return collectRefusals([&](ControllerAssignmentResult& result) {
        checkTargetModel(templateRecord);
        checkProjectReadyForAssignment(document);
        const std::unordered_set<int> selected(lineIds.begin(), lineIds.end());
        if (selected.empty())
            throw std::invalid_argument("请先选择未分配线路。");
        const LightGraphList& lines = *document.graphs;
        result.controllers = *document.controllers;
        // Released before the search, so the ports and capacity the selected lines held are free
        // again and a line may even return to its old port.
        unwireLines(result.controllers, lines, selected);
        std::unordered_set<std::string> usedKeys = keysOf(result.controllers);

        // This pass only collects messages, so the user sees the problems of all selected lines at
        // once and no line is placed while one of them is unfit.
        std::unordered_set<int> met;
        for (const LightGraph& line : lines) {
            if (!selected.contains(line.id))
                continue;
            if (!met.insert(line.id).second) {
                result.messages.push_back("线路身份重复：" + std::to_string(line.id));
                continue;
            }
            const bool editable = document.isLampLayerEditable(line.layerId);
            if (line.points.empty())
                result.messages.push_back(linePrefix(line) + "线路为空。");
            else if (editable && line.points.size() > std::size_t(ControllerRecord::MaxPortLampLimit))
                result.messages.push_back(linePrefix(line) + std::to_string(line.points.size()) +
                                          " 灯 > 单口设置上限 65535");
            else if (!editable)
                result.messages.push_back(linePrefix(line) + "所在图层隐藏或锁定。");
        }
        // Only ids found in the document enter met, so a smaller count means that a selected id
        // has no line.
        if (met.size() < selected.size())
            result.messages.emplace_back("所选线路已不存在。");
        if (!result.messages.empty())
            return;

        // Without preferExisting the search starts behind the present controllers and so considers
        // just those added in this run.
        const std::size_t firstCandidate = preferExisting ? 0 : result.controllers.size();
        const std::size_t existing = result.controllers.size();
        for (const LightGraph& line : lines) {
            if (!selected.contains(line.id))
                continue;
            const std::uint64_t lamps = line.points.size();
            std::size_t target = result.controllers.size();
            int port = -1;
            // The size is read anew for each line, so a controller added for one line is offered
            // to the next. With a new two-port model and enough capacity, three lines take ports 0
            // and 1 of the first added controller and port 0 of a second.
            for (std::size_t j = firstCandidate; j < result.controllers.size(); ++j) {
                if (!sameControllerModel(result.controllers[j], templateRecord))
                    continue;
                port = firstFreePortFor(result.controllers[j], lamps);
                if (port >= 0) {
                    target = j;
                    break;
                }
            }
            if (port < 0) {
                if (result.controllers.size() >= ControllerRecord::MaxControllers)
                    throw std::invalid_argument(OverControllerLimit);
                ControllerRecord added = makeNewController(templateRecord, keyMaker, usedKeys);
                // A line that does not fit an empty controller of the model would fit no further
                // one either. The test comes before the controller is stored, so no unused one is
                // left in the result.
                port = firstFreePortFor(added, lamps);
                if (port < 0)
                    throw std::invalid_argument("线路超过所选型号单口或整机容量；请先调整目标设备的端口上限。");
                result.controllers.push_back(std::move(added));
                ++result.newControllerCount;
                target = result.controllers.size() - 1;
            }
            // Taken only after a possible push_back, which may move the records and would leave an
            // earlier reference dangling.
            ControllerRecord& controller = result.controllers[target];
            appendLamps(controller.portRoutes[std::size_t(port)], line);
            result.rows.push_back({line.id, line.name, {}, -1, controller.key, port, lamps, target >= existing});
        }
    });
}

ControllerAssignmentResult planManualLineAssignment(const ProjectDocument& document, const std::vector<int>& lineIds,
                                                    const ControllerRecord& templateRecord,
                                                    const std::vector<ControllerRecord>& addedDevices,
                                                    const std::vector<LineDeviceChoice>& choices)
{
    return collectRefusals([&](ControllerAssignmentResult& result) {
        checkTargetModel(templateRecord);
        checkProjectReadyForAssignment(document);
        const std::unordered_set<int> selected(lineIds.begin(), lineIds.end());
        if (selected.empty())
            throw std::invalid_argument("请先选择线路。");
        // Equal counts here, together with the refusal of repeated and unselected ids further
        // down, give each selected line exactly one choice, which the lookup with at relies on.
        if (choices.size() != selected.size())
            throw std::invalid_argument("每条所选线路须指定一个设备和端口。");
        const LightGraphList& lines = *document.graphs;
        std::unordered_set<int> present;
        for (const LightGraph& line : lines) {
            if (selected.contains(line.id))
                present.insert(line.id);
        }
        if (present.size() < selected.size())
            throw std::invalid_argument("所选线路已不存在。");

        result.controllers = *document.controllers;
        unwireLines(result.controllers, lines, selected);
        std::unordered_map<std::string, std::size_t> byKey;
        byKey.reserve(result.controllers.size() + addedDevices.size());
        // Indexes are stored rather than pointers, because adding devices below may move the
        // records.
        for (std::size_t i = 0; i < result.controllers.size(); ++i)
            byKey.emplace(result.controllers[i].key, i);

        // Devices from this index on are the added ones; the rows use it to mark lines placed on a
        // new device.
        const std::size_t firstAdded = result.controllers.size();
        for (const ControllerRecord& device : addedDevices) {
            checkTargetModel(device);
            if (device.key.empty() || byKey.contains(device.key) || !sameControllerModel(device, templateRecord))
                throw std::invalid_argument("新增设备身份重复或型号 / 灯型不匹配。");
            ControllerRecord copy = device;
            // An added device starts with empty ports, whatever routes the caller's record held.
            copy.portRoutes.assign(std::size_t(copy.portCount), {});
            byKey.emplace(copy.key, result.controllers.size());
            result.controllers.push_back(std::move(copy));
        }

        std::unordered_map<int, const LineDeviceChoice*> choiceOf;
        choiceOf.reserve(choices.size());
        for (const LineDeviceChoice& choice : choices) {
            if (!selected.contains(choice.lineId) || !choiceOf.emplace(choice.lineId, &choice).second)
                throw std::invalid_argument("线路指定重复或包含未选择的线路。");
        }

        // Lines are handled in document order, not in the order of the choices: if two name the
        // same port, the first in the document gets it and the second is refused.
        for (const LightGraph& line : lines) {
            if (!selected.contains(line.id))
                continue;
            const LineDeviceChoice& choice = *choiceOf.at(line.id);
            const std::uint64_t lamps = line.points.size();
            auto refuse = [&](const char* text) { result.messages.push_back(linePrefix(line) + text); };
            if (lamps == 0) {
                refuse("线路为空。");
                continue;
            }
            if (!document.isLampLayerEditable(line.layerId)) {
                refuse("所在图层隐藏或锁定。");
                continue;
            }
            const auto device = byKey.find(choice.deviceKey);
            if (device == byKey.end()) {
                refuse("请选择目标设备。");
                continue;
            }
            ControllerRecord& controller = result.controllers[device->second];
            if (!sameControllerModel(controller, templateRecord)) {
                refuse("目标设备型号或灯型不匹配。");
                continue;
            }
            if (choice.portIndex < 0 || choice.portIndex >= controller.portCount) {
                refuse("目标端口不存在。");
                continue;
            }
            PortRoute& route = controller.portRoutes[std::size_t(choice.portIndex)];
            // The occupant is either a line outside the selection or one placed earlier in this
            // loop; the selected lines themselves were unwired before.
            if (!route.empty()) {
                refuse("目标端口已被另一条线路占用。");
                continue;
            }
            // Both bounds apply: with a total capacity of 2000 and 1800 lamps wired, a line of 250
            // is refused even on a port that allows 512.
            if (controller.effectivePortLimit(std::size_t(choice.portIndex)) < lamps ||
                controller.totalCapacity() < lamps + controller.wiredLampCount()) {
                refuse("超过目标单口或整机容量。");
                continue;
            }
            appendLamps(route, line);
            result.rows.push_back(
                {line.id, line.name, {}, -1, controller.key, choice.portIndex, lamps, device->second >= firstAdded});
        }
        // Counts all added devices, including those no line was placed on, since they are all part
        // of the resulting list.
        result.newControllerCount = addedDevices.size();
        if (result.controllers.size() > ControllerRecord::MaxControllers)
            throw std::invalid_argument(OverControllerLimit);
    });
}

// Replaces each selected controller, at its place in the list, by a group of one or more records
// of the new model; the others are copied unchanged. Routes move whole, so a port that is too long
// is reported and not divided.
ControllerAssignmentResult convertControllerModels(const ProjectDocument& document,
                                                   const std::vector<std::string>& controllerKeys,
                                                   const ControllerRecord& templateRecord,
                                                   const ControllerKeyMaker& keyMaker)
{
    return collectRefusals([&](ControllerAssignmentResult& result) {
        checkTargetModel(templateRecord);
        checkProjectReadyForAssignment(document);
        const std::unordered_set<std::string> selected(controllerKeys.begin(), controllerKeys.end());
        if (selected.empty())
            throw std::invalid_argument("请先选择已分配的控制器或端口。");
        const std::vector<ControllerRecord>& controllers = *document.controllers;
        std::unordered_set<std::string> usedKeys = keysOf(controllers);
        const std::uint64_t targetCapacity = templateRecord.totalCapacity();
        const std::size_t targetPorts = std::size_t(templateRecord.portCount);

        std::unordered_set<std::string> converted;
        for (const ControllerRecord& old : controllers) {
            if (!selected.contains(old.key)) {
                result.controllers.push_back(old);
                continue;
            }
            converted.insert(old.key);
            std::vector<ControllerRecord> group(1, templateRecord);
            // The first record of the group takes over the old key and source number, so whatever
            // refers to the controller by key still finds it. Further records get new keys.
            group[0].key = old.key;
            group[0].sourceControllerNumber = old.sourceControllerNumber;
            group[0].portRoutes.assign(targetPorts, {});
            // When the whole controller fits one of the new model, empty ports keep their places.
            const bool keepPortPositions =
                targetPorts >= std::size_t(std::max(old.portCount, 0)) && targetCapacity >= old.wiredLampCount();
            // Old port limits are carried over only when the template sets none of its own.
            const bool inheritLimits = templateRecord.portLampLimits.empty() && !old.portLampLimits.empty();
            const std::size_t rowsBefore = result.rows.size();
            std::size_t next = 0;
            for (std::size_t port = 0; port < old.portRoutes.size(); ++port) {
                const PortRoute& route = old.portRoutes[port];
                const std::uint64_t lamps = route.size();
                // A further record is due when the current one has no port left or too little
                // total capacity. This is settled before the limit is chosen, because the route
                // would then go to port 0 and the template's limit for that port applies.
                const bool needNew = next >= targetPorts || targetCapacity < group.back().wiredLampCount() + lamps;
                const std::size_t targetPort = needNew ? 0 : next;
                // The template's limit for the target port comes first. If the template has no
                // limit list, the old port's own limit counts instead; a value of 0 in either case
                // leaves the model's maximum in force.
                std::uint64_t limit = std::uint64_t(templateRecord.maxPixelsPerPort);
                if (!templateRecord.portLampLimits.empty()) {
                    if (targetPort < templateRecord.portLampLimits.size() &&
                        templateRecord.portLampLimits[targetPort] >= 1)
                        limit = templateRecord.portLampLimits[targetPort];
                } else if (port < old.portLampLimits.size() && old.portLampLimits[port] >= 1) {
                    limit = old.portLampLimits[port];
                }
                if (lamps > limit || lamps > targetCapacity) {
                    result.messages.push_back(old.key + " / P" + std::to_string(port + 1) + "：" +
                                              std::to_string(lamps) + " 灯超过目标容量；不拆分线路。");
                    continue;
                }
                // When positions cannot be kept, empty ports are dropped and the used ones close
                // up: ports 0, 2 and 5 of an eight-port controller become ports 0, 1 and 2 of a
                // four-port one. Leaving here also avoids adding a record for an empty port.
                if (route.empty() && !keepPortPositions)
                    continue;
                if (needNew) {
                    group.push_back(makeNewController(templateRecord, keyMaker, usedKeys));
                    ++result.newControllerCount;
                    next = 0;
                }
                ControllerRecord& record = group.back();
                record.portRoutes[next] = route;
                if (inheritLimits) {
                    // Resizing fills the list with 0, meaning no own limit, so ports that receive
                    // no route stay at the model's maximum.
                    record.portLampLimits.resize(targetPorts, 0);
                    record.portLampLimits[next] = port < old.portLampLimits.size() ? old.portLampLimits[port] : 0;
                }
                // Line id -1 and the empty name show that the row describes a moved port and not a
                // line. The flag is true from the second record of the group on.
                result.rows.push_back({-1, {}, old.key, int(port), record.key, int(next), lamps, group.size() > 1});
                ++next;
            }
            // A controller whose ports are all empty and were dropped produced no row; this one,
            // with 0 lamps, keeps it visible among the rows.
            if (result.rows.size() == rowsBefore && result.messages.empty())
                result.rows.push_back({-1, {}, old.key, 0, old.key, 0, 0, false});
            for (ControllerRecord& record : group)
                result.controllers.push_back(std::move(record));
        }
        // Fewer converted than selected keys means that a key belongs to no controller of the
        // project.
        if (converted.size() < selected.size())
            throw std::invalid_argument("所选控制器已不存在。");
        // Checked at the end, because the number of records each conversion needs is known only
        // once its routes are distributed.
        if (result.controllers.size() > ControllerRecord::MaxControllers)
            throw std::invalid_argument("转换将超过工程控制器数量上限。");
    });
}

} // namespace orvane
