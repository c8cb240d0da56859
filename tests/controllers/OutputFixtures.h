// Wired projects with controllers of the shipped catalog, for the protocol-output tests.
#pragma once

#include "controllers/ControllerCatalog.h"
#include "model/ProjectDocument.h"
#include "support/DocumentBuilders.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <vector>

namespace orvane::fixtures {

inline const ControllerCatalog& shippedCatalog()
{
    static const ControllerCatalog catalog = ControllerCatalog::load(QStringLiteral(":/orvane/controller_catalog.xml"));
    return catalog;
}

// A record of the shipped catalog: model id as "vq-px-8", chip as the catalog spells it.
inline ControllerRecord catalogController(const QString& modelId, const QString& chipName)
{
    return shippedCatalog().createController(
        modelId, modelId + QLatin1Char('/') + ControllerCatalog::normalizedName(chipName) + QStringLiteral("/legacy"));
}

inline std::uint64_t lampCountOf(const ProjectDocument& document)
{
    std::uint64_t count = 0;
    for (const LightGraph& line : *document.graphs)
        count += line.points.size();
    return count;
}

// Appends a line of `count` lamps (fresh lamp ids) and, when `controller` is given, wires it to the
// end of port `port` of that controller. Returns the new lamp ids.
inline std::vector<std::uint64_t> addLine(ProjectDocument& document, std::uint64_t count, int controller = -1,
                                          std::size_t port = 0)
{
    const std::uint64_t firstId = lampCountOf(document) + 1;
    auto& lines = document.mutableGraphs();
    lines.push_back(testing::numberedLine(std::int32_t(lines.size() + 1), count, firstId));
    std::vector<std::uint64_t> ids;
    for (std::uint64_t i = 0; i < count; ++i)
        ids.push_back(firstId + i);
    if (controller >= 0) {
        auto& route = document.mutableControllers().at(std::size_t(controller)).portRoutes.at(port).mutableIds();
        route.insert(route.end(), ids.begin(), ids.end());
    }
    return ids;
}

// Appends an effect of `frames` frames; lamp i of frame f shows colourOf(f, i).
inline void addEffect(ProjectDocument& document, std::uint64_t frames,
                      const std::function<Color(std::uint64_t, std::uint64_t)>& colorOf = {})
{
    const std::uint64_t lamps = lampCountOf(document);
    EffectRecord effect;
    effect.id = document.effects.size() + 1;
    effect.name = "Effect " + std::to_string(effect.id);
    for (std::uint64_t f = 0; f < frames; ++f) {
        std::vector<Color> colors(lamps);
        if (colorOf) {
            for (std::uint64_t i = 0; i < lamps; ++i)
                colors[i] = colorOf(f, i);
        }
        effect.frames.push_back(testing::frameOf(std::move(colors), 40, f + 1));
    }
    document.effects.push_back(std::move(effect));
}

// One controller of the given model and chip whose port 0 drives `lamps` lamps, and one effect of
// `frames` black frames.
inline ProjectDocument singleControllerProject(const QString& modelId, const QString& chipName, std::uint64_t lamps = 3,
                                               std::uint64_t frames = 2)
{
    ProjectDocument document;
    document.mutableControllers().push_back(catalogController(modelId, chipName));
    addLine(document, lamps, 0, 0);
    addEffect(document, frames);
    return document;
}

} // namespace orvane::fixtures
