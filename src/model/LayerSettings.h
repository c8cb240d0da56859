// Design layers: lamp layers and reference-image layers, bottom to top.
#pragma once

#include <QByteArray>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace orvane {

struct DesignLayer {
    static constexpr std::uint32_t LampKind = 0;
    static constexpr std::uint32_t ReferenceImageKind = 1;

    std::string id;
    std::string name;
    std::uint32_t kind = LampKind;
    bool visible = true;
    bool locked = false;
    std::string imageFormat;                     // ".png", ".jpg" or ".bmp" for reference layers
    std::shared_ptr<const QByteArray> imageData; // embedded image file bytes, shared between copies
    std::int32_t pixelWidth = 0;
    std::int32_t pixelHeight = 0;
    double x = 0;
    double y = 0;
    double scale = 1;
    double rotation = 0; // degrees
    double opacity = 1;

    // Image bytes compare by content, so a reloaded layer equals the one that was saved.
    friend bool operator==(const DesignLayer& a, const DesignLayer& b)
    {
        const bool sameImage =
            a.imageData == b.imageData || (a.imageData && b.imageData && *a.imageData == *b.imageData);
        return sameImage && a.id == b.id && a.name == b.name && a.kind == b.kind && a.visible == b.visible &&
               a.locked == b.locked && a.imageFormat == b.imageFormat && a.pixelWidth == b.pixelWidth &&
               a.pixelHeight == b.pixelHeight && a.x == b.x && a.y == b.y && a.scale == b.scale &&
               a.rotation == b.rotation && a.opacity == b.opacity;
    }
};

struct LayerSettings {
    static constexpr const char* DefaultLampLayerId = "lamps-default";
    static constexpr const char* DefaultLampLayerName = "布灯层 1";

    // The lamp layer every new project starts with.
    static DesignLayer defaultLampLayer();

    std::vector<DesignLayer> layers{defaultLampLayer()};
    std::string activeLampLayerId = DefaultLampLayerId;
    bool showImagesInAnimation = false;
    bool includeImagesInVideo = false;

    friend bool operator==(const LayerSettings&, const LayerSettings&) = default;
};

inline DesignLayer LayerSettings::defaultLampLayer()
{
    DesignLayer layer;
    layer.id = DefaultLampLayerId;
    layer.name = DefaultLampLayerName;
    return layer;
}

} // namespace orvane
