// Wiring of lamps an edit has just created.
#include "controllers/AddedLampWiring.h"

#include "controllers/PortCapacity.h"
#include "layout/LayoutRules.h"
#include "model/FlatIdSet.h"
#include "model/LampEditRules.h"

#include <algorithm>
#include <stdexcept>
#include <unordered_set>

namespace orvane {

namespace {

// Puts newly added lamps onto controller ports in one of two ways. applyCopiedWiring carries out a
// plan made by planCopiedWiring, whose options wiringOptionsForSelection can first point at the
// port of the selected lamps. wireNewLampsWithAutoExpand fills ports from a given start and adds
// controllers when room runs out. Both refuse lamps that a route already holds, change a copy of
// the controllers and store it in the document as their last step. Both catch standard exceptions
// and return their text; an empty result means there was no error.
bool anyRouteHolds(const std::vector<ControllerRecord>& controllers, const FlatIdSet& lampIds)
{
    for (const ControllerRecord& controller : controllers) {
        for (const PortRoute& route : controller.portRoutes) {
            if (std::any_of(route.begin(), route.end(), [&](std::uint64_t id) { return lampIds.contains(id); }))
                return true;
        }
    }
    return false;
}

// Repeated ids collapse into one entry, which is enough for the membership tests this set is used
// for.
FlatIdSet idSet(const std::vector<std::uint64_t>& ids)
{
    FlatIdSet set(ids.size());
    for (const std::uint64_t id : ids)
        set.insert(id);
    return set;
}

} // namespace

// Sets the source controller and port only when the selected lamps lie on exactly one port. A
// selection that is empty, unwired or spread over several ports returns the options as given.
// Selected lamps without wiring do not prevent a match by the others.
CopiedWiringOptions wiringOptionsForSelection(const ProjectDocument& document,
                                              const std::vector<std::uint64_t>& selectedLampIds,
                                              CopiedWiringOptions options)
{
    if (selectedLampIds.empty())
        return options;
    const FlatIdSet selected = idSet(selectedLampIds);
    int hitController = -1;
    int hitPort = -1;
    const std::vector<ControllerRecord>& controllers = *document.controllers;
    for (std::size_t c = 0; c < controllers.size(); ++c) {
        const auto& routes = controllers[c].portRoutes;
        for (std::size_t p = 0; p < routes.size(); ++p) {
            if (std::none_of(routes[p].begin(), routes[p].end(),
                             [&](std::uint64_t id) { return selected.contains(id); }))
                continue;
            // Nothing has been written to the options yet, so a selection on ports 1 and 3 returns
            // them unchanged.
            if (hitController >= 0)
                return options; // a second port
            hitController = int(c);
            hitPort = int(p);
        }
    }
    if (hitController >= 0) {
        options.controllerIndex = hitController;
        options.sourcePortIndex = hitPort;
    }
    return options;
}

// The plan decides how many lamps go to which port and how many controllers are added; this
// function checks the lamps, creates the controllers and hands out the ids. The order of
// addedLampIds becomes the wiring order.
std::optional<std::string> applyCopiedWiring(ProjectDocument& document, const std::vector<std::uint64_t>& addedLampIds,
                                             const CopiedWiringOptions& options, const ControllerRecord& drawingModel,
                                             const ControllerKeyMaker& keyMaker)
{
    try {
        const CopiedWiringPlan plan = planCopiedWiring(document, addedLampIds.size(), options, drawingModel);
        // A plan without targets is not an error: the function ends before the lamps are checked
        // and before the controllers are replaced.
        if (plan.targets.empty())
            return std::nullopt;

        FlatIdSet added(addedLampIds.size());
        for (const std::uint64_t id : addedLampIds) {
            // Id 0 is refused as no identity. A repeated id is refused because the lamp would be
            // wired twice.
            if (id == 0 || !added.insert(id))
                throw std::invalid_argument("新增灯身份为空或重复。");
        }
        // Counts the points in the document that carry an added id. Three added lamps of which
        // only two have a point give 2, and the wiring is refused.
        std::size_t found = 0;
        for (const LightGraph& line : *document.graphs) {
            for (const LightPoint& point : line.points)
                found += added.contains(point.lampId) ? 1 : 0;
        }
        if (found != addedLampIds.size())
            throw std::invalid_argument("新增灯已不存在。");

        std::vector<ControllerRecord> work = *document.controllers;
        if (anyRouteHolds(work, added))
            throw std::invalid_argument("新增灯已经接线。");
        // Holds the existing keys and takes in each new one, so a new key must differ from the old
        // ones and from those made in the same run.
        std::unordered_set<std::string> keys;
        for (const ControllerRecord& controller : work)
            keys.insert(controller.key);
        for (std::uint64_t i = 0; i < plan.newControllerCount; ++i) {
            // Checked inside the loop, so a missing key maker matters only when the plan needs a
            // new controller.
            if (!keyMaker)
                throw std::invalid_argument("无法建立新控制器身份。");
            ControllerRecord controller = plan.newController;
            controller.key = keyMaker();
            if (controller.key.empty() || !keys.insert(controller.key).second)
                throw std::invalid_argument("新控制器身份为空或重复。");
            work.push_back(std::move(controller));
        }

        // The targets use up the ids in order: with counts 3 and 2, the first three ids go to the
        // first target and the next two to the second. The counts together must not exceed the
        // number of added lamps, for which the plan was requested. New controllers are appended
        // before this loop so that target indexes can reach them.
        auto next = addedLampIds.begin();
        for (const PortTarget& target : plan.targets) {
            std::vector<std::uint64_t>& route = work[target.controllerIndex].portRoutes[target.portIndex].mutableIds();
            route.insert(route.end(), next, next + std::ptrdiff_t(target.lampCount));
            next += std::ptrdiff_t(target.lampCount);
        }
        // The only write to the document's controllers here, made once each target has its lamps.
        document.mutableControllers() = std::move(work);
        return std::nullopt;
    } catch (const std::exception& error) {
        return std::string(error.what());
    }
}

// Each round of the outer loop handles one controller: the given one first, then newly made ones
// until all lamps are placed. Within a controller the ports are filled in turn, each up to its own
// limit and together up to the controller's capacity. Existing controllers other than the starting
// one are not tried.
std::optional<std::string> wireNewLampsWithAutoExpand(ProjectDocument& document,
                                                      const std::vector<std::uint64_t>& lampIds, int controllerIndex,
                                                      int portIndex, bool autoExpand,
                                                      const ControllerMaker& makeController, bool stopAtLastPort)
{
    try {
        validateSelectedLampIds(document, lampIds);
        checkLampsEditable(document, lampIds);
        if (anyRouteHolds(*document.controllers, idSet(lampIds)))
            throw std::invalid_argument("自动扩容仅接线尚未分配的新增灯。");

        std::vector<ControllerRecord> work = *document.controllers;
        // A negative index stands for the last controller. With no controllers at all it stays
        // negative, and the first round makes one.
        std::ptrdiff_t current = controllerIndex;
        if (current < 0 && !work.empty())
            current = std::ptrdiff_t(work.size()) - 1;
        int startPort = portIndex;
        // Only the lower bound of the port is checked here; the upper one needs the controller's
        // port count and follows in the loop.
        if (startPort < 0 || (current >= 0 && std::size_t(current) >= work.size()))
            throw std::invalid_argument("当前控制器或端口已不存在。");

        // Counts the lamps placed so far and is also the index of the next one to place.
        std::size_t next = 0;
        // This ends even if a made controller takes no lamp, because each further round adds a
        // controller and their number is capped at MaxControllers.
        while (next < lampIds.size()) {
            if (current < 0) {
                // Without permission or a maker, leftover lamps make the whole call fail; those
                // already placed in the copy are discarded with it.
                if (!autoExpand || !makeController)
                    throw std::invalid_argument("控制器容量不足；请启用自动增加控制器或手动增加。");
                if (work.size() >= ControllerRecord::MaxControllers)
                    throw std::invalid_argument("自动增加控制器将超过工程容量。");
                ControllerRecord added = makeController();
                // Checked before the record joins the list, so that the port loop can index
                // portRoutes by port number.
                if (added.portCount < 1 || added.portCount > ControllerRecord::MaxPortCount ||
                    added.maxPixelsPerPort < 1 || added.portRoutes.size() != std::size_t(added.portCount) ||
                    added.key.empty())
                    throw std::invalid_argument("自动增加控制器的型号容量无效。");
                work.push_back(std::move(added));
                current = std::ptrdiff_t(work.size()) - 1;
                // The caller's start port applied to the first controller only; an added one is
                // filled from its first port.
                startPort = 0;
            }

            ControllerRecord& controller = work[std::size_t(current)];
            // A record whose routes do not match its ports is refused with the port text rather
            // than written past its routes.
            if (startPort >= controller.portCount || controller.maxPixelsPerPort < 1 ||
                controller.portRoutes.size() != std::size_t(controller.portCount))
                throw std::invalid_argument("当前控制器端口容量无效。");
            // An empty limit list is accepted. Otherwise there must be one limit per port, none
            // above MaxPortLampLimit.
            const bool limitsValid = controller.portLampLimits.empty() ||
                                     (controller.portLampLimits.size() == std::size_t(controller.portCount) &&
                                      std::all_of(controller.portLampLimits.begin(), controller.portLampLimits.end(),
                                                  [](std::uint32_t limit) {
                                                      return limit <= std::uint32_t(ControllerRecord::MaxPortLampLimit);
                                                  }));
            if (!limitsValid)
                throw std::invalid_argument("端口上限设置无效。");
            const std::uint64_t used = controller.wiredLampCount();
            const std::uint64_t capacity = controller.totalCapacity();
            // Keeps the unsigned subtraction below from wrapping round to a huge number of free
            // places.
            if (used > capacity)
                throw std::invalid_argument("已接灯数超过整机容量。");
            std::uint64_t free = capacity - used;

            const int ports = controller.portCount;
            // Visits each port at most once, wrapping past the last: four ports from port 2 give
            // 2, 3, 0, 1. With stopAtLastPort the round ends after 3.
            for (int step = 0; step < ports && next < lampIds.size(); ++step) {
                if (free == 0 || (stopAtLastPort && startPort + step >= ports))
                    break;
                const std::size_t port = std::size_t((startPort + step) % ports);
                const PortRoute& route = controller.portRoutes[port];
                const std::uint64_t limit = controller.effectivePortLimit(port);
                // Refuses a port that is already over its limit, as `limit - route.size()` would
                // wrap below. Only ports the loop reaches are tested.
                if (route.size() > limit)
                    throw std::invalid_argument("当前端口已超过设置容量。");
                // The smallest of lamps left, room on the port and room on the controller. With 10
                // lamps left, 45 of 50 used on the port and 8 places free on the controller, 5 are
                // taken; 5 lamps and 3 places remain for the next port.
                const std::uint64_t take = std::min({std::uint64_t(lampIds.size() - next), limit - route.size(), free});
                // A full port is skipped, not treated as an error.
                if (take == 0)
                    continue;
                std::vector<std::uint64_t>& ids = controller.portRoutes[port].mutableIds();
                ids.insert(ids.end(), lampIds.begin() + std::ptrdiff_t(next),
                           lampIds.begin() + std::ptrdiff_t(next + take));
                next += take;
                free -= take;
            }
            // Lamps left over go to the next added controller.
            current = -1;
        }
        // Reached only when all lamps have a place, so a partly wired state is never stored.
        document.mutableControllers() = std::move(work);
        return std::nullopt;
    } catch (const std::exception& error) {
        return std::string(error.what());
    }
}

} // namespace orvane
