// Hand edits of the wiring and of per-port lamp limits.
#include "controllers/PortWiringEdits.h"

#include "controllers/PortCapacity.h"
#include "layout/LayoutRules.h"
#include "model/LampEditRules.h"

#include <algorithm>
#include <stdexcept>
#include <unordered_set>

namespace orvane {

namespace {

// Runs an edit body, turning any standard exception into the returned text.
template<typename Body>
std::optional<std::string> refusalOf(Body&& body)
{
    // Changes the body made before throwing are not undone here, so the working copy must be
    // dropped on a refusal. Allocation failures are standard exceptions too and come back as text;
    // other thrown types pass through.
    try {
        body();
        return std::nullopt;
    } catch (const std::exception& error) {
        return std::string(error.what());
    }
}

// Routes without one of the lamps stay shared with the previous version.
void removeFromAllRoutes(ProjectDocument& document, const std::unordered_set<std::uint64_t>& lampIds)
{
    eraseFromRoutes(document, [&](std::uint64_t id) { return lampIds.contains(id); });
}

std::uint64_t countOutside(const PortRoute& route, const std::unordered_set<std::uint64_t>& lampIds)
{
    // Lamps about to move are left out, so adding their number afterwards counts each of them
    // once, wherever it is wired now.
    return std::uint64_t(
        std::count_if(route.begin(), route.end(), [&](std::uint64_t id) { return !lampIds.contains(id); }));
}

} // namespace

std::optional<std::string> wireLampsToPort(ProjectDocument& document, const std::vector<std::uint64_t>& lampIds,
                                           std::uint64_t controllerIndex, std::uint64_t portIndex)
{
    return refusalOf([&] {
        // The set serves the look-ups, while the vector keeps the order in which the lamps are
        // appended. All checks run before any route loses a lamp.
        const std::unordered_set<std::uint64_t> selected = validateSelectedLampIds(document, lampIds);
        checkLampsEditable(document, lampIds);
        std::vector<std::uint64_t>& target = mutablePortRoute(document, controllerIndex, portIndex);
        const ControllerRecord& controller = (*document.controllers)[controllerIndex];

        // With a limit of 100, a route of 90 lamps of which 10 are selected, and 20 lamps to wire,
        // this compares 80 + 20 and accepts. Counting the 10 twice would refuse it.
        if (controller.effectivePortLimit(portIndex) < countOutside(target, selected) + lampIds.size())
            throw std::invalid_argument("接线超过目标端口容量。");
        // A lamp moving between two ports of this controller leaves the total unchanged; one
        // coming from another controller or from no port raises it by one.
        std::uint64_t total = lampIds.size();
        for (const PortRoute& route : controller.portRoutes)
            total += countOutside(route, selected);
        if (controller.totalCapacity() < total)
            throw std::invalid_argument("接线超过整机总容量。");

        // The target port is cleared of the lamps as well, so none ends up wired twice: wiring 3,
        // 1 onto the route 1, 2, 3, 4 gives 2, 4, 3, 1. `target` is written after this call and
        // relies on its vector staying in place.
        removeFromAllRoutes(document, selected);
        // Exactly the room needed: once a later edit replaces it, the undo history keeps it as it is.
        target.reserve(target.size() + lampIds.size());
        target.insert(target.end(), lampIds.begin(), lampIds.end());
    });
}

std::optional<std::string> reversePortWiring(ProjectDocument& document, std::uint64_t controllerIndex,
                                             std::uint64_t portIndex)
{
    return refusalOf([&] {
        std::vector<std::uint64_t>& route = mutablePortRoute(document, controllerIndex, portIndex);
        // The whole route is checked, not a selection, because reversing changes the order of all
        // its lamps.
        checkLampsEditable(document, route);
        std::reverse(route.begin(), route.end());
    });
}

std::optional<std::string> unwireSelectedLamps(ProjectDocument& document, const std::vector<std::uint64_t>& lampIds)
{
    return refusalOf([&] {
        const std::unordered_set<std::uint64_t> selected = validateSelectedLampIds(document, lampIds);
        // Both checks come before the removal, so a refusal leaves the routes untouched.
        checkLampsEditable(document, lampIds);
        removeFromAllRoutes(document, selected);
    });
}

std::optional<std::string> transferWiringTail(ProjectDocument& document, std::uint64_t startLampId,
                                              std::uint64_t controllerIndex, std::uint64_t portIndex)
{
    std::vector<std::uint64_t> tail;
    const std::optional<std::string> refusal = refusalOf([&] {
        // The search only reads the document. It has its own refusal scope because wireLampsToPort
        // below reports its refusals itself.
        bool found = false;
        // A later hit replaces an earlier one; a valid project wires each lamp once.
        for (const ControllerRecord& controller : *document.controllers) {
            for (const PortRoute& route : controller.portRoutes) {
                const auto start = std::find(route.begin(), route.end(), startLampId);
                if (start == route.end())
                    continue;
                // Copied out, because wireLampsToPort takes these lamps off their route before
                // appending them. With the route 5, 6, 7, 8 and start lamp 7, the tail is 7, 8 and
                // the route keeps 5, 6.
                tail.assign(start, route.end());
                found = true;
            }
        }
        if (!found)
            throw std::invalid_argument("起点灯尚未接线。");
    });
    if (refusal)
        return refusal;
    // Capacity and editing rules are applied there. A transfer to the port the tail already ends
    // takes it off and puts it back in the same order.
    return wireLampsToPort(document, tail, controllerIndex, portIndex);
}

std::optional<std::string> setControllerPortLampLimits(ProjectDocument& document, std::uint64_t controllerIndex,
                                                       const std::vector<std::uint32_t>& limits)
{
    return refusalOf([&] {
        if (controllerIndex >= document.controllers->size())
            throw std::invalid_argument("请选择有效控制器。");
        // Built and checked as a separate record, so the controller list is opened for writing
        // only once the limits are accepted.
        ControllerRecord updated = withPortLampLimits((*document.controllers)[controllerIndex], limits);
        document.mutableControllers()[controllerIndex] = std::move(updated);
    });
}

std::optional<std::string> setSameModelPortLampLimits(ProjectDocument& document, const std::string& modelId,
                                                      const std::vector<std::uint32_t>& limits)
{
    return refusalOf([&] {
        // An empty id would match every controller that lacks one, although they need not be the
        // same model.
        if (modelId.empty())
            throw std::invalid_argument("控制器缺少型号标识，不能设置同型号预设。");
        // Every controller of the model is checked before any is written.
        std::vector<std::pair<std::size_t, ControllerRecord>> updated;
        const std::vector<ControllerRecord>& controllers = *document.controllers;
        for (std::size_t i = 0; i < controllers.size(); ++i) {
            // Limits are tested against each controller's own wiring, so one port holding more
            // lamps than its new limit refuses the change for the whole model.
            if (controllers[i].modelId == modelId)
                updated.emplace_back(i, withPortLampLimits(controllers[i], limits));
        }
        if (updated.empty())
            throw std::invalid_argument("工程中没有该型号控制器。");
        // Requested only after the reading loop is done with `controllers`. Positions were kept
        // instead of pointers, so the writes reach the list returned here even if it is a new one.
        std::vector<ControllerRecord>& writable = document.mutableControllers();
        for (auto& [index, record] : updated)
            writable[index] = std::move(record);
    });
}

std::optional<std::string> applyPortLampLimits(ProjectDocument& document, const ControllerRecord& record,
                                               bool appendRecord, std::uint64_t controllerIndex,
                                               const std::vector<std::uint32_t>& limits)
{
    if (appendRecord) {
        // The record joins before the limits are checked and stays in the working copy if they are
        // refused.
        document.mutableControllers().push_back(record);
        controllerIndex = document.controllers->size() - 1;
    }
    // `controllerIndex` plays no part in this branch. A record just appended carries the model id
    // itself, so the model is found.
    if (!record.modelId.empty())
        return setSameModelPortLampLimits(document, record.modelId, limits);
    return setControllerPortLampLimits(document, controllerIndex, limits);
}

ControllerRecord applySameModelPortPreset(const ProjectDocument& document, ControllerRecord record)
{
    if (record.modelId.empty())
        return record;
    const std::vector<ControllerRecord>& controllers = *document.controllers;
    // Controllers of one model are expected to share their limits, so the first one speaks for
    // all.
    const auto first = std::find_if(controllers.begin(), controllers.end(), [&](const ControllerRecord& controller) {
        return controller.modelId == record.modelId;
    });
    if (first == controllers.end())
        return record;
    // Tests the stored preset itself, so a damaged one is reported as a preset mismatch and not as
    // wrong input for `record`. No limits at all counts as fitting.
    const bool limitsFit =
        first->portLampLimits.empty() ||
        (first->portLampLimits.size() == std::size_t(std::max(first->portCount, 0)) &&
         std::all_of(first->portLampLimits.begin(), first->portLampLimits.end(),
                     [](std::uint32_t limit) { return limit <= std::uint32_t(ControllerRecord::MaxPortLampLimit); }));
    if (first->portCount != record.portCount || !limitsFit)
        throw std::invalid_argument("工程中同型号预设的端口配置与当前型号不一致，请先检查控制器设置。");
    // An empty preset clears limits `record` brought along. Lamps already wired on `record` can
    // still make this throw.
    return withPortLampLimits(std::move(record), first->portLampLimits);
}

} // namespace orvane
