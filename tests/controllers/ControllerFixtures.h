// Small builders of controllers and documents shared by the controller tests.
#pragma once

#include "controllers/CopiedWiringOptions.h"
#include "model/ProjectDocument.h"
#include "session/ProjectSession.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace orvane::fixtures {

// A controller of `ports` ports with `perPort` lamps each and `total` lamps in all (0: the sum);
// port i holds `wired[i]` lamps with ids counted on from `firstLampId`.
inline ControllerRecord controller(int ports, int perPort, int total = 0, std::vector<std::uint64_t> wired = {},
                                   std::uint64_t firstLampId = 1000000)
{
    ControllerRecord record;
    record.key = "key-" + std::to_string(firstLampId);
    record.modelId = "vq-test";
    record.modelName = "VQ-TEST";
    record.portCount = ports;
    record.maxPixelsPerPort = perPort;
    record.maxPixelsTotal = total;
    record.portRoutes.assign(std::size_t(ports), {});
    std::uint64_t next = firstLampId;
    for (std::size_t port = 0; port < wired.size() && port < record.portRoutes.size(); ++port) {
        for (std::uint64_t i = 0; i < wired[port]; ++i)
            record.portRoutes[port].mutableIds().push_back(next++);
    }
    return record;
}

// A line of `count` lamps on `layer`, point ids 1..count, lamp ids counted on from `firstLampId`.
inline LightGraph line(std::int32_t id, std::uint64_t count, std::uint64_t firstLampId, std::string name = "L",
                       std::string layer = "lamps-default")
{
    LightGraph graph;
    graph.id = id;
    graph.name = std::move(name);
    graph.layerId = std::move(layer);
    graph.points.reserve(count);
    for (std::uint64_t i = 0; i < count; ++i) {
        LightPoint point;
        point.id = i + 1;
        point.lampId = firstLampId + i;
        point.x = double(i);
        point.radius = 1;
        graph.points.push_back(point);
    }
    return graph;
}

// The lamp ids of a line in point order.
inline std::vector<std::uint64_t> lampIdsOf(const LightGraph& graph)
{
    std::vector<std::uint64_t> ids;
    for (const LightPoint& point : graph.points)
        ids.push_back(point.lampId);
    return ids;
}

// `count` consecutive lamp ids from `first`.
inline std::vector<std::uint64_t> idsFrom(std::uint64_t first, std::uint64_t count)
{
    std::vector<std::uint64_t> ids;
    ids.reserve(count);
    for (std::uint64_t i = 0; i < count; ++i)
        ids.push_back(first + i);
    return ids;
}

// Adds a lamp layer `id` that is visible or hidden, locked or not.
inline void addLampLayer(ProjectDocument& document, const std::string& id, bool visible, bool locked)
{
    DesignLayer layer;
    layer.id = id;
    layer.name = id;
    layer.visible = visible;
    layer.locked = locked;
    document.mutableLayerSettings().layers.push_back(layer);
}

inline CopiedWiringOptions optionsFor(int mode, int controllerIndex, int sourcePort, bool expand = false)
{
    CopiedWiringOptions options;
    options.mode = mode;
    options.controllerIndex = controllerIndex;
    options.sourcePortIndex = sourcePort;
    options.expandWithSameModel = expand;
    return options;
}

// A key maker returning "new-1", "new-2", ...
inline std::function<std::string()> countingKeys()
{
    auto next = std::make_shared<int>(0);
    return [next] { return "new-" + std::to_string(++*next); };
}

inline ProjectDocument documentWith(std::vector<ControllerRecord> controllers)
{
    ProjectDocument document;
    document.mutableControllers() = std::move(controllers);
    return document;
}

// Makes the lines, layers and controllers of `document` the session's project in one edit and
// returns whether that edit was accepted.
inline bool seedSession(ProjectSession& session, const ProjectDocument& document)
{
    return session.editDocument(
        QStringLiteral("seed"),
        [&](ProjectDocument& working) -> std::optional<std::string> {
            working.mutableGraphs() = *document.graphs;
            working.mutableLayerSettings() = *document.layerSettings;
            working.mutableControllers() = *document.controllers;
            return std::nullopt;
        },
        nullptr);
}

// The text of the std::invalid_argument that `call` throws; empty when it returns.
inline QString refusalOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const std::invalid_argument& error) {
        return QString::fromUtf8(error.what());
    }
    return {};
}

// Messages as a list, for comparing with the expected texts.
inline QStringList messageTexts(const std::vector<std::string>& messages)
{
    QStringList list;
    for (const std::string& message : messages)
        list << QString::fromStdString(message);
    return list;
}

} // namespace orvane::fixtures
