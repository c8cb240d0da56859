// Derived capacities of a controller record: the one definition that validation, wiring and the
// views share.
#include "model/ControllerRecord.h"

#include <algorithm>

namespace orvane {

std::uint64_t ControllerRecord::effectivePortLimit(std::size_t port) const
{
    if (portCount <= 0 || port >= std::size_t(portCount))
        return 0;
    if (port < portLampLimits.size() && portLampLimits[port] >= 1)
        return portLampLimits[port];
    return std::uint64_t(std::max(maxPixelsPerPort, 0));
}

std::uint64_t ControllerRecord::totalCapacity() const
{
    if (maxPixelsTotal >= 1)
        return std::uint64_t(maxPixelsTotal);
    if (portCount <= 0)
        return 0;
    // Ports without a limit of their own are counted at once, so an absurd port count of a
    // damaged record costs nothing.
    const std::size_t ports = std::size_t(portCount);
    const std::size_t listed = std::min(ports, portLampLimits.size());
    std::uint64_t total = 0;
    for (std::size_t port = 0; port < listed; ++port)
        total += effectivePortLimit(port);
    return total + (ports - listed) * std::uint64_t(std::max(maxPixelsPerPort, 0));
}

std::uint64_t ControllerRecord::wiredLampCount() const
{
    std::uint64_t total = 0;
    for (const auto& route : portRoutes)
        total += route.size();
    return total;
}

} // namespace orvane
