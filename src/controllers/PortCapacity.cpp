// Port and controller capacity rules, the plan of ports for added lamps, display numbers and
// per-port lamp limits.
#include "controllers/PortCapacity.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <unordered_set>

namespace orvane {

namespace {

// Decides which ports take how many lamps and refuses with std::invalid_argument when they do not
// fit. planCopiedWiring settles on a source controller and an unwired copy of its model, then has
// fillPortsFrom append targets and count `remaining` down; what is still left decides whether
// controllers are added. Planning only reads the document, so a throw leaves it as it was. The
// range checks here also guard target models and the per-port limits set on an existing
// controller.
bool modelCapacityValid(const ControllerRecord& record)
{
    if (record.portCount < 1 || record.portCount > ControllerRecord::MaxPortCount)
        return false;
    if (record.maxPixelsPerPort < 1 || record.maxPixelsPerPort > ControllerRecord::MaxPixelsPerPort)
        return false;
    // The unsigned comparison also refuses a negative total, since -1 turns into 4294967295. Zero
    // passes.
    if (std::uint32_t(record.maxPixelsTotal) > std::uint32_t(ControllerRecord::MaxPixelsTotal))
        return false;
    // No limits at all is valid; a list that is present must have exactly one entry per port.
    if (!record.portLampLimits.empty() && record.portLampLimits.size() != std::size_t(record.portCount))
        return false;
    return std::all_of(record.portLampLimits.begin(), record.portLampLimits.end(),
                       [](std::uint32_t limit) { return limit <= std::uint32_t(ControllerRecord::MaxPortLampLimit); });
}

} // namespace

void checkControllerModelCapacity(const ControllerRecord& record)
{
    if (!modelCapacityValid(record))
        throw std::invalid_argument("控制器型号容量无效。");
}

void checkTargetModel(const ControllerRecord& record)
{
    if (record.modelId.empty() || !modelCapacityValid(record))
        throw std::invalid_argument("目标型号端口或整机容量无效。");
    // A negative code becomes a huge unsigned value, so one comparison enforces 0 to
    // MaxProtocolByte.
    for (const std::int32_t byte : {record.controllerCode, record.chipCode, record.timingClass}) {
        if (std::uint32_t(byte) > std::uint32_t(ControllerRecord::MaxProtocolByte))
            throw std::invalid_argument("目标型号协议参数无效。");
    }
}

void fillPortsFrom(std::uint64_t& remaining, std::vector<PortTarget>& targets, const ControllerRecord& record,
                   std::uint64_t controllerIndex, int startPort, bool allowPartialFirst)
{
    checkControllerModelCapacity(record);
    // The loop below walks portRoutes and looks limits up by the same index, so there must be one
    // route per port.
    if (startPort < 0 || startPort >= record.portCount || record.portRoutes.size() != std::size_t(record.portCount))
        throw std::invalid_argument("目标端口已不存在或容量无效。");
    const std::uint64_t used = record.wiredLampCount();
    const std::uint64_t capacity = record.totalCapacity();
    // Must precede the unsigned subtraction below, which would otherwise wrap to a huge free
    // count.
    if (used > capacity)
        throw std::invalid_argument("控制器已超过整机容量。");
    // Placed after the checks, so a bad record or start port is refused even when no lamp is left
    // to place.
    if (remaining == 0)
        return;

    // The controller's budget, shared by all its ports. With 1000 free, 1500 remaining and empty
    // ports of 512, the first port takes 512, the second 488 and later ones get no target; 500
    // stay in `remaining` for the caller.
    std::uint64_t free = capacity - used;
    auto place = [&](std::size_t port, std::uint64_t room) {
        const std::uint64_t take = std::min({room, free, remaining});
        if (take == 0)
            return;
        targets.push_back({controllerIndex, port, take});
        remaining -= take;
        free -= take;
    };

    const std::size_t first = std::size_t(startPort);
    const std::uint64_t firstWired = record.portRoutes[first].size();
    const std::uint64_t firstLimit = record.effectivePortLimit(first);
    if (firstWired > firstLimit)
        throw std::invalid_argument("端口已超过型号容量。");
    // With a limit of 512 and 500 wired, continuing leaves room for 12. When that is not allowed,
    // an occupied start port is passed over and filling begins at a later empty one.
    if (allowPartialFirst || firstWired == 0)
        place(first, firstLimit - firstWired);

    for (std::size_t port = first + 1; port < record.portRoutes.size() && remaining > 0; ++port) {
        const std::uint64_t wired = record.portRoutes[port].size();
        const std::uint64_t limit = record.effectivePortLimit(port);
        // An overfull port is an error even though it would be skipped, but ports after the last
        // lamp is placed are not looked at.
        if (wired > limit)
            throw std::invalid_argument("端口已超过型号容量。");
        // A port that holds lamps belongs to another line; never merge into it.
        if (wired == 0)
            place(port, limit);
    }
}

CopiedWiringPlan planCopiedWiring(const ProjectDocument& document, std::uint64_t addedLamps,
                                  const CopiedWiringOptions& options, const ControllerRecord& drawingModel)
{
    CopiedWiringPlan plan;
    // Returns before the controller index is examined, so a stale index is not refused when
    // nothing is to be wired.
    if (addedLamps == 0 || options.mode == CopiedWiringOptions::NoWiring)
        return plan;

    const std::vector<ControllerRecord>& controllers = *document.controllers;
    const std::uint64_t existing = controllers.size();
    // -1 stands for no source controller; any other value must index the current list.
    if (options.controllerIndex < -1 ||
        (options.controllerIndex >= 0 && std::uint64_t(options.controllerIndex) >= existing))
        throw std::invalid_argument("目标控制器已不存在，请重新选择。");

    const ControllerRecord* source =
        options.controllerIndex >= 0 ? &controllers[std::size_t(options.controllerIndex)] : nullptr;
    plan.newController = source ? *source : drawingModel;
    checkControllerModelCapacity(plan.newController);
    plan.newController.key.clear();
    plan.newController.sourceControllerNumber = 0;
    // One empty route per port, as fillPortsFrom demands. The per-port limits copied with the
    // model stay in force.
    plan.newController.portRoutes.assign(std::size_t(plan.newController.portCount), {});

    std::uint64_t remaining = addedLamps;
    // Without a source, ContinueAfterLastLamp places nothing here and depends on the controllers
    // added below.
    if (options.mode != CopiedWiringOptions::NewController && source) {
        if (options.sourcePortIndex < 0 || options.sourcePortIndex >= source->portCount)
            throw std::invalid_argument("原端口已不存在，请重新选择。");
        int start = -1;
        if (options.mode == CopiedWiringOptions::NextFreePort) {
            // Looks only at ports after the source port and does not wrap round to lower ones.
            for (int port = options.sourcePortIndex + 1; port < source->portCount; ++port) {
                if (std::size_t(port) < source->portRoutes.size() && source->portRoutes[std::size_t(port)].empty()) {
                    start = port;
                    break;
                }
            }
            if (start < 0)
                throw std::invalid_argument("当前控制器没有后续空闲端口，请选择“新建控制器”。");
        } else if (options.mode == CopiedWiringOptions::ContinueAfterLastLamp) {
            start = options.sourcePortIndex;
        }
        // Only ContinueAfterLastLamp may top up an occupied start port; the one found for
        // NextFreePort is already empty.
        if (start >= 0)
            fillPortsFrom(remaining, plan.targets, *source, std::uint64_t(options.controllerIndex), start,
                          options.mode == CopiedWiringOptions::ContinueAfterLastLamp);
    } else if (options.mode == CopiedWiringOptions::NextFreePort && !source) {
        throw std::invalid_argument("工程尚无控制器，请选择“新建控制器”。");
    }

    const char* const shortOfCapacity = "后续端口容量不足；请勾选容量不足时增加同型号控制器，或减少新增灯数。";
    const char* const overControllerLimit = "新增控制器将超过工程数量上限。";
    if (options.expandWithSameModel) {
        // Indexes run on from the existing controllers: with 3 in the project, the first added one
        // is 3. If 2500 lamps remain and each copy holds 1000, three are added with 1000, 1000 and
        // 500. The project limit also bounds the loop.
        while (remaining > 0) {
            const std::uint64_t index = existing + plan.newControllerCount;
            if (index >= ControllerRecord::MaxControllers)
                throw std::invalid_argument(overControllerLimit);
            ++plan.newControllerCount;
            fillPortsFrom(remaining, plan.targets, plan.newController, index, 0, false);
        }
    } else if (options.mode == CopiedWiringOptions::NewController) {
        // Without expansion a single controller may be added. Lamps left over after it bring the
        // loop round again, where the count of 1 leads to the refusal.
        while (remaining > 0) {
            if (plan.newControllerCount == 1)
                throw std::invalid_argument(shortOfCapacity);
            if (existing >= ControllerRecord::MaxControllers)
                throw std::invalid_argument(overControllerLimit);
            plan.newControllerCount = 1;
            fillPortsFrom(remaining, plan.targets, plan.newController, existing, 0, false);
        }
    } else if (remaining > 0) {
        throw std::invalid_argument(shortOfCapacity);
    }
    return plan;
}

std::vector<int> controllerDisplayNumbers(const std::vector<ControllerRecord>& controllers)
{
    // Source numbers are gathered first, so a generated number cannot collide with one further
    // down the list. Source numbers 0, 2, 0, 1 give 3, 2, 4, 1. A positive source number that
    // occurs twice is kept twice.
    std::unordered_set<int> used;
    for (const ControllerRecord& controller : controllers) {
        if (controller.sourceControllerNumber > 0)
            used.insert(controller.sourceControllerNumber);
    }
    std::vector<int> numbers;
    numbers.reserve(controllers.size());
    int next = 1;
    for (const ControllerRecord& controller : controllers) {
        if (controller.sourceControllerNumber > 0) {
            numbers.push_back(controller.sourceControllerNumber);
            continue;
        }
        while (used.contains(next))
            ++next;
        numbers.push_back(next);
        used.insert(next);
        ++next;
    }
    return numbers;
}

ControllerRecord withPortLampLimits(ControllerRecord record, std::vector<std::uint32_t> limits)
{
    // Set before the checks, so the wiring below is judged by the new limits. `record` is a copy,
    // so a throw does not affect the caller's controller.
    record.portLampLimits = std::move(limits);
    if (!record.portLampLimits.empty()) {
        // The clamp keeps a negative port count from turning into a huge size.
        const bool sized = record.portLampLimits.size() == std::size_t(std::max(record.portCount, 0));
        const bool inRange =
            std::all_of(record.portLampLimits.begin(), record.portLampLimits.end(),
                        [](std::uint32_t limit) { return limit <= std::uint32_t(ControllerRecord::MaxPortLampLimit); });
        if (!sized || !inRange)
            throw std::invalid_argument("每口上限须为0至65535，0表示型号默认；设置数量须与端口数一致。");
    }
    for (std::size_t port = 0; port < record.portRoutes.size(); ++port) {
        const std::uint64_t wired = record.portRoutes[port].size();
        if (wired > record.effectivePortLimit(port))
            throw std::invalid_argument("P" + std::to_string(port + 1) + " 已有 " + std::to_string(wired) +
                                        " 灯，上限不能小于已接灯数。");
    }
    // Ports can each be within their limit while their sum exceeds the controller's total.
    if (record.wiredLampCount() > record.totalCapacity())
        throw std::invalid_argument("已接灯数超过整机总容量。");
    return record;
}

} // namespace orvane
