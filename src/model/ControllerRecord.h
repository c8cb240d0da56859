// One LED controller of a project: catalog snapshot and per-port lamp routes.
#pragma once

#include "model/PortRoute.h"

#include <cstdint>
#include <string>
#include <vector>

namespace orvane {

struct ControllerRecord {
    // Limits of a valid project.
    static constexpr std::size_t MaxControllers = 4096;
    static constexpr std::int32_t MaxPortCount = 16;
    static constexpr std::int32_t MaxPixelsPerPort = 65535;
    static constexpr std::int32_t MaxPixelsTotal = 1048560;
    static constexpr std::int32_t MaxPortLampLimit = 65535;
    static constexpr std::int32_t MaxProtocolByte = 255;

    std::string key;     // non-empty and unique within the project
    std::string modelId; // catalog model id
    std::string modelName;
    std::string profileId; // catalog chip profile id
    std::string chipName;
    std::string catalogRevision; // revision of the catalog the record was made from
    std::int32_t controllerCode = 0;
    std::int32_t chipCode = 0;
    std::int32_t timingClass = 0;
    std::int32_t portCount = 1;
    std::int32_t maxPixelsPerPort = 1024;
    std::int32_t maxPixelsTotal = 0;           // 0: the sum of the ports' capacities
    std::int32_t sourceControllerNumber = 0;   // 0: none; otherwise positive and unique
    std::vector<PortRoute> portRoutes;         // per port: persistent lamp ids in wiring order
    std::vector<std::uint32_t> portLampLimits; // empty, or one per port; 0 means maxPixelsPerPort

    // Lamps port `port` may drive: 0 beyond the port count, else its own limit when set (at
    // least 1), else maxPixelsPerPort.
    std::uint64_t effectivePortLimit(std::size_t port) const;
    // maxPixelsTotal when at least 1, else the sum of the effective limits of all ports.
    std::uint64_t totalCapacity() const;
    // Sum of the lengths of all port routes.
    std::uint64_t wiredLampCount() const;

    friend bool operator==(const ControllerRecord&, const ControllerRecord&) = default;
};

} // namespace orvane
