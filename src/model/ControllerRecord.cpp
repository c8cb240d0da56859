// Derived capacities of a controller record.
#include "model/ControllerRecord.h"

namespace orvane {

std::int64_t ControllerRecord::effectivePortLimit(std::size_t port) const
{
    if (port < portLampLimits.size() && portLampLimits[port] >= 1)
        return portLampLimits[port];
    return maxPixelsPerPort;
}

std::int64_t ControllerRecord::totalCapacity() const
{
    if (maxPixelsTotal >= 1)
        return maxPixelsTotal;
    std::int64_t total = 0;
    for (std::int32_t port = 0; port < portCount; ++port)
        total += effectivePortLimit(static_cast<std::size_t>(port));
    return total;
}

std::uint64_t ControllerRecord::wiredLampCount() const
{
    std::uint64_t total = 0;
    for (const auto& route : portRoutes)
        total += route.size();
    return total;
}

} // namespace orvane
