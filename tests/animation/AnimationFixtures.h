// Builders of layers, compositions, assets and canvas documents shared by the animation widget tests.
#pragma once

#include "model/AnimationAuthoring.h"
#include "model/ProjectDocument.h"
#include "support/DocumentBuilders.h"

#include <QColor>
#include <QCoreApplication>
#include <QImage>
#include <QPoint>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace orvane::testing {

inline AnimationLayer animationLayer(std::string id, AnimationLayerKind kind, std::int64_t startUs,
                                     std::int64_t durationUs)
{
    AnimationLayer layer;
    layer.id = id;
    layer.name = std::move(id);
    layer.kind = kind;
    layer.startUs = startUs;
    layer.durationUs = durationUs;
    return layer;
}

// A layer of the audio asset `assetId`.
inline AnimationLayer audioLayer(std::string id, std::string assetId, std::int64_t startUs, std::int64_t durationUs)
{
    AnimationLayer layer = animationLayer(std::move(id), AnimationLayerKind::Audio, startUs, durationUs);
    layer.assetId = std::move(assetId);
    return layer;
}

inline AnimationAsset audioAsset(std::string id, std::int64_t durationUs)
{
    AnimationAsset asset;
    asset.id = id;
    asset.name = id;
    asset.path = "/music/" + id + ".wav";
    asset.kind = AnimationLayerKind::Audio;
    asset.durationUs = durationUs;
    asset.sourceBytes = 1000;
    asset.sourceModifiedMs = 5000;
    asset.hasAudio = true;
    return asset;
}

inline AnimationMarker marker(std::string id, std::int64_t timeUs,
                              AnimationMarkerType type = AnimationMarkerType::Marker)
{
    AnimationMarker m;
    m.id = std::move(id);
    m.timeUs = timeUs;
    m.type = type;
    return m;
}

inline AnimationComposition compositionOf(std::vector<AnimationLayer> layers, std::string id = "comp",
                                          std::int64_t durationUs = 10'000'000)
{
    AnimationComposition composition;
    composition.id = std::move(id);
    composition.name = "Composition";
    composition.durationUs = durationUs;
    composition.layers = std::move(layers);
    return composition;
}

// A document whose animation canvas is `width` x `height` pixels over the design region of the same
// size at the origin (one template position is required, at pixel (1, 1)), holding one composition.
inline ProjectDocument canvasDocument(AnimationComposition composition, int width = 400, int height = 300)
{
    ProjectDocument document;
    document.samplingProfile.enabled = true;
    document.samplingProfile.left = 0;
    document.samplingProfile.top = 0;
    document.samplingProfile.width = width;
    document.samplingProfile.height = height;
    auto mapping = std::make_shared<TemplateMapping>();
    mapping->pixelWidth = width;
    mapping->pixelHeight = height;
    mapping->positions.push_back({1, 1, 1, 1, 1});
    document.samplingProfile.templateMapping = std::move(mapping);
    document.mutableAnimationAuthoring().compositions.push_back(std::move(composition));
    return document;
}

// A box layer whose properties have no keys.
inline AnimationLayer boxLayer(std::string id, double x, double y, double width, double height)
{
    AnimationLayer layer = animationLayer(std::move(id), AnimationLayerKind::Rectangle, 0, 10'000'000);
    layer.property(AnimationPropertyIndex::X).value = x;
    layer.property(AnimationPropertyIndex::Y).value = y;
    layer.property(AnimationPropertyIndex::Width).value = width;
    layer.property(AnimationPropertyIndex::Height).value = height;
    layer.property(AnimationPropertyIndex::Rotation).value = 0;
    layer.lockAspect = false;
    return layer;
}

inline QImage rendered(QWidget& widget)
{
    return widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

inline bool near(QRgb pixel, const QColor& expected, int tolerance = 6)
{
    return qAbs(qRed(pixel) - expected.red()) <= tolerance && qAbs(qGreen(pixel) - expected.green()) <= tolerance &&
           qAbs(qBlue(pixel) - expected.blue()) <= tolerance;
}

// Pixels of the rectangle close to a colour.
inline int countNear(const QImage& image, const QRect& area, const QColor& expected, int tolerance = 24)
{
    int count = 0;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            count += near(image.pixel(x, y), expected, tolerance) ? 1 : 0;
    return count;
}

// Capture and export --------------------------------------------------------------------------------

// Settings of one test executable, kept in a temporary folder of its own under its own application name.
inline std::unique_ptr<QTemporaryDir> isolatedSettings(const char* application)
{
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("OrvaneTests"));
    QCoreApplication::setApplicationName(QString::fromLatin1(application));
    auto folder = std::make_unique<QTemporaryDir>();
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder->path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder->path());
    return folder;
}

// canvasDocument with one lamp line whose lamps sit at `lampPixels` of the canvas, so that its compositions
// can be captured into lamp frames.
inline ProjectDocument capturableDocument(std::vector<AnimationComposition> compositions, int width = 64,
                                          int height = 48, const std::vector<QPoint>& lampPixels = {{8, 8}, {40, 30}})
{
    ProjectDocument document = canvasDocument(compositions.front(), width, height);
    document.mutableAnimationAuthoring().compositions = std::move(compositions);
    auto mapping = std::make_shared<TemplateMapping>(*document.samplingProfile.templateMapping);
    mapping->positions.clear();
    std::vector<LightPoint> lamps;
    for (std::size_t i = 0; i < lampPixels.size(); ++i) {
        const double x = lampPixels[i].x();
        const double y = lampPixels[i].y();
        lamps.push_back(lamp(i + 1, i + 1, x, y, 0.5));
        mapping->positions.push_back({i + 1, x, y, x, y});
    }
    document.mutableGraphs() = {lampLine(1, std::move(lamps))};
    document.samplingProfile.templateMapping = std::move(mapping);
    return document;
}

// A composition of one red solid layer covering `durationUs`.
inline AnimationComposition solidComposition(std::string id, std::int64_t durationUs, std::int32_t fps)
{
    AnimationLayer fill = boxLayer(id + "-fill", 0, 0, 64, 48);
    fill.kind = AnimationLayerKind::Solid;
    fill.rgba = 0xFF0000FFu;
    fill.durationUs = durationUs;
    AnimationComposition composition = compositionOf({fill}, id, durationUs);
    composition.name = "Animation " + composition.id;
    composition.fps = fps;
    return composition;
}

} // namespace orvane::testing
