// Walking the output lamps of a document: the points of its lamp lines in project lamp order.
#pragma once

#include "model/ProjectDocument.h"

#include <cstdint>

namespace orvane {

// Number of output lamps; background points never count.
inline std::uint64_t outputLampCount(const ProjectDocument& document)
{
    std::uint64_t count = 0;
    if (document.graphs) {
        for (const LightGraph& graph : *document.graphs)
            count += graph.points.size();
    }
    return count;
}

// Calls `visit(point)` for every output lamp in project lamp order; stops early when it returns false.
template<typename Visit>
bool forEachOutputLamp(const ProjectDocument& document, Visit&& visit)
{
    if (!document.graphs)
        return true;
    for (const LightGraph& graph : *document.graphs) {
        for (const LightPoint& point : graph.points) {
            if (!visit(point))
                return false;
        }
    }
    return true;
}

} // namespace orvane
