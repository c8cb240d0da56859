// Document rules shared by every edit that touches lamps or port routes: editable layers and port lookup.
#pragma once

#include "model/ProjectDocument.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace orvane {

// Throws std::invalid_argument when a line holding any of the lamps lies on a layer that is missing,
// hidden, locked or not a lamp layer. An empty list passes.
void checkLampsEditable(const ProjectDocument& document, std::span<const std::uint64_t> lampIds);

// The writable ids of one port, detaching the document's controller list first; the other ports
// stay shared. Throws std::invalid_argument for a controller or port that does not exist.
std::vector<std::uint64_t>& mutablePortRoute(ProjectDocument& document, std::uint64_t controllerIndex,
                                             std::uint64_t portIndex);

// Takes the lamp ids `remove` picks out of every port route and returns how many went. The
// controller list is detached only when a route holds one, and only the routes holding one are
// copied.
template<typename Predicate>
std::size_t eraseFromRoutes(ProjectDocument& document, Predicate remove)
{
    if (!document.controllers)
        return 0;
    const auto picked = [&remove](std::uint64_t id) { return bool(remove(id)); };
    std::vector<ControllerRecord>* writable = nullptr;
    std::size_t removed = 0;
    for (std::size_t c = 0; c < document.controllers->size(); ++c) {
        for (std::size_t p = 0; p < (*document.controllers)[c].portRoutes.size(); ++p) {
            const PortRoute& route = (*document.controllers)[c].portRoutes[p];
            if (std::none_of(route.begin(), route.end(), picked))
                continue;
            if (!writable)
                writable = &document.mutableControllers();
            removed += (*writable)[c].portRoutes[p].eraseIf(picked);
        }
    }
    return removed;
}

} // namespace orvane
