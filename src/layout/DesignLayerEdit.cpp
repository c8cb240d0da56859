// Edits of the design-layer set.
#include "layout/DesignLayerEdit.h"

#include "layout/ReferenceImageLayer.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace orvane {

namespace {

// The result points into `layers` itself and equals `layers.end()` when no layer has the id, so
// callers compare before dereferencing. Inserting or erasing layers invalidates it.
std::vector<DesignLayer>::iterator findLayer(std::vector<DesignLayer>& layers, const std::string& id)
{
    return std::find_if(layers.begin(), layers.end(), [&id](const DesignLayer& layer) { return layer.id == id; });
}

} // namespace

double normalizedRotation(double degrees)
{
    // Rounding the quotient down, not toward zero, brings negative angles into range as well: -90
    // gives a floor of -1 and so 270, while 725 gives a floor of 2 and so 5.
    const double turned = degrees - 360.0 * std::floor(degrees / 360.0);
    // A value a hair below a whole turn rounds up to 360 itself, which no layer may hold.
    return turned >= 360.0 ? 0.0 : turned;
}

std::optional<std::string> appendLampLayer(ProjectDocument& document, DesignLayer layer)
{
    LayerSettings& settings = document.mutableLayerSettings();
    // The limit counts lamp and image layers together, since both kinds share this one list.
    if (settings.layers.size() >= DesignLayerLimits::MaxLayers)
        return std::string("设计图层数量已达上限。");
    // The id is copied before the next line moves `layer` away; in the other order it would be
    // read from a moved-from object.
    settings.activeLampLayerId = layer.id;
    settings.layers.push_back(std::move(layer));
    return std::nullopt;
}

std::optional<std::string> insertReferenceLayer(ProjectDocument& document, DesignLayer layer)
{
    LayerSettings& settings = document.mutableLayerSettings();
    if (settings.layers.size() >= DesignLayerLimits::MaxLayers)
        return std::string("设计图层数量已达上限。");
    // Every existing layer shifts down one row. The active lamp layer is kept by id, not by row,
    // so it needs no adjustment.
    settings.layers.insert(settings.layers.begin(), std::move(layer));
    return std::nullopt;
}

std::optional<std::string> setActiveLampLayer(ProjectDocument& document, const std::string& layerId)
{
    if (!document.isLampLayerEditable(layerId))
        return std::string("请选择可编辑的布灯层。");
    document.mutableLayerSettings().activeLampLayerId = layerId;
    return std::nullopt;
}

std::optional<std::string> moveLinesToLayer(ProjectDocument& document, const std::string& targetId,
                                            const std::vector<std::uint64_t>& lampIds)
{
    if (!document.isLampLayerEditable(targetId))
        return std::string("目标布灯层已隐藏或锁定。");
    // A set keeps the test per lamp cheap for large selections and absorbs duplicate ids.
    const std::unordered_set<std::uint64_t> selected(lampIds.begin(), lampIds.end());
    // Decided on the document as it was, before any line moves.
    std::vector<std::size_t> moving;
    // Without a line list nothing is gathered, and the call ends in the refusal below.
    if (document.graphs) {
        for (std::size_t i = 0; i < document.graphs->size(); ++i) {
            const LightGraph& line = (*document.graphs)[i];
            // Lines on hidden or locked layers are passed over even when they hold selected lamps;
            // the other lines still move.
            if (!document.isLampLayerEditable(line.layerId))
                continue;
            const bool holdsSelected =
                std::any_of(line.points.begin(), line.points.end(), [&](const LightPoint& point) {
                    // A lamp with id 0 never matches, even if the selection contains 0.
                    return point.lampId != 0 && selected.count(point.lampId) > 0;
                });
            if (holdsSelected)
                moving.push_back(i);
        }
    }
    // A line already on the target layer counts as moving, so selecting only such lines succeeds
    // without a refusal.
    if (moving.empty())
        return std::string("所选灯不在可编辑的图层中。");
    LightGraphList& lines = document.mutableGraphs();
    for (const std::size_t i : moving)
        lines[i].layerId = targetId;
    return std::nullopt;
}

std::optional<std::string> reorderLayer(ProjectDocument& document, const std::string& layerId, int row, int delta)
{
    const std::vector<DesignLayer>& layers = document.layerSettings->layers;
    // Widened before adding, so that a large `delta` cannot overflow `int`.
    const long long target = static_cast<long long>(row) + delta;
    // The range tests come first because the later ones index `layers` with `row`. Comparing the
    // id catches a row that went stale after the list changed.
    if (row < 0 || std::size_t(row) >= layers.size() || target < 0 || std::size_t(target) >= layers.size() ||
        layers[std::size_t(row)].id != layerId || layers[std::size_t(row)].locked)
        return std::string("设计图层顺序已改变。");
    std::vector<DesignLayer>& writable = document.mutableLayerSettings().layers;
    DesignLayer moved = std::move(writable[std::size_t(row)]);
    writable.erase(writable.begin() + row);
    // `target` is the final row, counted after the removal: in A B C D, row 1 with delta 2 gives
    // target 3; erasing B leaves A C D, and inserting at 3 yields A C D B. The largest target
    // equals the shortened size, which is a valid insert position.
    writable.insert(writable.begin() + target, std::move(moved));
    return std::nullopt;
}

std::optional<std::string> deleteLayerKeepingLamps(ProjectDocument& document, const std::string& layerId)
{
    const std::string fallback = LayerSettings::DefaultLampLayerId;
    if (document.graphs) {
        const bool holdsLines = std::any_of(document.graphs->begin(), document.graphs->end(),
                                            [&](const LightGraph& line) { return line.layerId == layerId; });
        if (holdsLines) {
            for (std::size_t i = 0; i < document.graphs->size(); ++i) {
                // Write access is requested only for lines that really change layer.
                if ((*document.graphs)[i].layerId == layerId)
                    document.mutableGraph(i).layerId = fallback;
            }
        }
    }
    LayerSettings& settings = document.mutableLayerSettings();
    // An unknown id removes nothing and still counts as success.
    std::erase_if(settings.layers, [&layerId](const DesignLayer& layer) { return layer.id == layerId; });
    if (settings.activeLampLayerId == layerId)
        settings.activeLampLayerId = fallback;
    return std::nullopt;
}

std::optional<std::string> applyLayerProperties(ProjectDocument& document, const std::string& layerId,
                                                const LayerProperties& properties)
{
    LayerSettings& settings = document.mutableLayerSettings();
    const auto layer = findLayer(settings.layers, layerId);
    if (layer == settings.layers.end())
        return std::string("设计图层已不存在。");
    // This tests the lock as stored, before the new flag is written below. Unlocking and renaming
    // in one call therefore only unlocks, while renaming and locking in one call does both.
    if (!layer->locked) {
        layer->name = properties.name;
        if (layer->kind == DesignLayer::ReferenceImageKind) {
            layer->x = properties.x;
            layer->y = properties.y;
            // A width of 500 for an image 1000 pixels wide stores a scale of 0.5.
            layer->scale = properties.width / double(layer->pixelWidth);
            layer->rotation = normalizedRotation(properties.rotation);
            layer->opacity = properties.opacityPercent / 100.0;
        }
    }
    layer->visible = properties.visible;
    layer->locked = properties.locked;
    // This and the video flag belong to the whole layer set, so they change whichever layer was
    // addressed, locked or not.
    settings.showImagesInAnimation = properties.showImagesInAnimation;
    if (properties.includeImagesInVideo)
        settings.includeImagesInVideo = *properties.includeImagesInVideo;
    return std::nullopt;
}

std::optional<std::string> calibrateImageLayer(ProjectDocument& document, const std::string& layerId, double x1,
                                               double y1, double x2, double y2, double distance)
{
    LayerSettings& settings = document.mutableLayerSettings();
    const auto layer = findLayer(settings.layers, layerId);
    // The layer may have been locked, hidden or removed while its points were picked.
    if (layer == settings.layers.end() || layer->locked || !layer->visible)
        return std::string("标定底图已不存在或不可编辑。");
    return calibrateReferenceLayer(*layer, x1, y1, x2, y2, distance);
}

} // namespace orvane
