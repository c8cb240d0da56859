// Edits of the design-layer set: adding, activating, reordering and deleting layers, moving
// lines onto a layer and changing a layer's properties. Each runs inside one editing-session
// edit and returns the refusal text, changing nothing then.
#pragma once

#include "model/ProjectDocument.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

struct DesignLayerLimits {
    static constexpr std::size_t MaxLayers = 256;
    // Layer names are counted in UTF-16 units after trimming.
    static constexpr int MaxNameLength = 256;
};

// What the layer panel stores for one layer. The name and the geometry reach only an unlocked
// layer; the flags always do.
struct LayerProperties {
    std::string name;
    double x = 0;
    double y = 0;
    double width = 0;          // design units; the scale becomes width / pixel width
    double rotation = 0;       // degrees, any value; stored in [0, 360)
    double opacityPercent = 0; // 0..100
    bool visible = true;
    bool locked = false;
    bool showImagesInAnimation = false;
    std::optional<bool> includeImagesInVideo; // empty: left as it is
};

// `degrees` turned into [0, 360).
double normalizedRotation(double degrees);

// Appends `layer` and makes it the active lamp layer.
std::optional<std::string> appendLampLayer(ProjectDocument& document, DesignLayer layer);
// Puts a reference-image layer in front of all layers; the active lamp layer stays.
std::optional<std::string> insertReferenceLayer(ProjectDocument& document, DesignLayer layer);
// Makes an editable lamp layer (visible and unlocked) the active one.
std::optional<std::string> setActiveLampLayer(ProjectDocument& document, const std::string& layerId);
// Moves every line on an editable lamp layer that holds one of `lampIds` (persistent ids),
// whole, onto the editable lamp layer `targetId`.
std::optional<std::string> moveLinesToLayer(ProjectDocument& document, const std::string& targetId,
                                            const std::vector<std::uint64_t>& lampIds);
// Moves the unlocked layer `layerId`, found at `row`, to `row + delta`.
std::optional<std::string> reorderLayer(ProjectDocument& document, const std::string& layerId, int row, int delta);
// Removes the layer; its lines go to the default lamp layer, which also becomes active when the
// removed layer was.
std::optional<std::string> deleteLayerKeepingLamps(ProjectDocument& document, const std::string& layerId);
// Stores `properties` in the layer `layerId` (see LayerProperties).
std::optional<std::string> applyLayerProperties(ProjectDocument& document, const std::string& layerId,
                                                const LayerProperties& properties);
// Calibrates the reference image `layerId` so that the picked design points (x1, y1) and (x2, y2)
// lie `distance` apart (calibrateReferenceLayer); a missing, locked or hidden layer is refused.
std::optional<std::string> calibrateImageLayer(ProjectDocument& document, const std::string& layerId, double x1,
                                               double y1, double x2, double y2, double distance);

} // namespace orvane
