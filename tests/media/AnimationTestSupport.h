// Shared by the animation rendering tests: documents with a canvas of an exact pixel size, and layers,
// assets and compositions with valid defaults.
#pragma once

#include "model/ProjectDocument.h"

#include "support/DocumentBuilders.h"

#include <QDateTime>
#include <QFileInfo>
#include <QImage>
#include <QPoint>
#include <QSize>

#include <memory>
#include <string>
#include <vector>

namespace orvane::animationtest {

// A document whose animation canvas is exactly `size` pixels: one lamp per entry of `lampPixels`, placed
// at that pixel in design units and mapped onto it by a template mapping.
inline ProjectDocument canvasDocument(QSize size, const std::vector<QPoint>& lampPixels = {QPoint(0, 0)})
{
    auto mapping = std::make_shared<TemplateMapping>();
    mapping->pixelWidth = size.width();
    mapping->pixelHeight = size.height();
    std::vector<LightPoint> lamps;
    for (std::size_t i = 0; i < lampPixels.size(); ++i) {
        const double x = lampPixels[i].x();
        const double y = lampPixels[i].y();
        lamps.push_back(testing::lamp(i + 1, i + 1, x, y, 0.5));
        mapping->positions.push_back({i + 1, x, y, x, y});
    }
    ProjectDocument document;
    if (!lamps.empty())
        document.mutableGraphs() = {testing::lampLine(1, std::move(lamps))};
    document.samplingProfile.enabled = true;
    document.samplingProfile.left = 0;
    document.samplingProfile.top = 0;
    document.samplingProfile.width = size.width();
    document.samplingProfile.height = size.height();
    document.samplingProfile.templateMapping = mapping;
    return document;
}

// A layer of `kind` whose box is the rectangle (x, y, w, h) with the anchor at its top-left corner.
inline AnimationLayer boxLayer(std::string id, AnimationLayerKind kind, double x, double y, double w, double h,
                               std::uint32_t rgba = 0xFFFFFFFFu)
{
    AnimationLayer layer;
    layer.id = id;
    layer.name = id;
    layer.kind = kind;
    layer.startUs = 0;
    layer.durationUs = 1'000'000;
    layer.anchorX = 0;
    layer.anchorY = 0;
    layer.rgba = rgba;
    layer.property(AnimationPropertyIndex::X).value = x;
    layer.property(AnimationPropertyIndex::Y).value = y;
    layer.property(AnimationPropertyIndex::Width).value = w;
    layer.property(AnimationPropertyIndex::Height).value = h;
    return layer;
}

// A media layer of the asset, shown from its start for `durationUs`.
inline AnimationLayer mediaLayer(std::string id, const AnimationAsset& asset, double x, double y, double w, double h,
                                 std::int64_t durationUs = 1'000'000)
{
    AnimationLayer layer = boxLayer(std::move(id), asset.kind, x, y, w, h);
    layer.assetId = asset.id;
    layer.durationUs = durationUs;
    return layer;
}

// An asset of the file at `path` with its current size and modification time.
inline AnimationAsset fileAsset(std::string id, AnimationLayerKind kind, const QString& path, int width, int height,
                                std::int64_t durationUs = 0)
{
    AnimationAsset asset;
    asset.id = id;
    asset.name = id;
    asset.path = QFileInfo(path).absoluteFilePath().toStdString();
    asset.kind = kind;
    asset.width = width;
    asset.height = height;
    asset.durationUs = durationUs;
    const QFileInfo file(path);
    if (file.exists()) {
        asset.sourceBytes = file.size();
        asset.sourceModifiedMs = file.lastModified().toMSecsSinceEpoch();
    }
    return asset;
}

inline AnimationComposition composition(std::vector<AnimationLayer> layers, std::int64_t durationUs = 1'000'000,
                                        std::int32_t fps = 25, std::string id = "comp")
{
    AnimationComposition result;
    result.id = id;
    result.name = "Animation " + id;
    result.durationUs = durationUs;
    result.fps = fps;
    result.layers = std::move(layers);
    return result;
}

inline void setAnimation(ProjectDocument& document, std::vector<AnimationAsset> assets,
                         std::vector<AnimationComposition> compositions)
{
    AnimationAuthoring& authoring = document.mutableAnimationAuthoring();
    authoring.assets = std::move(assets);
    authoring.compositions = std::move(compositions);
}

// The colour of the pixel as 0xRRGGBB (the pictures are opaque).
inline std::uint32_t rgbAt(const QImage& image, int x, int y)
{
    return image.pixel(x, y) & 0xFFFFFFu;
}

} // namespace orvane::animationtest
