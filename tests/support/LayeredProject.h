// A project of five design layers for the layer panel's tests, on the part and in the main window.
// Rows: 0 "image-1" (a 2 x 1 pixel image at (10, -5), 1.5 units a pixel, turned 30 degrees, half
// opaque), 1 "lamps-default", 2 "upper", 3 "locked" (locked), 4 "hidden" (hidden). Lines 1-4
// (lamps 1-2, 3-4, 5-6, 7-8) lie on default, upper, locked and hidden.
#pragma once

#include "support/DocumentBuilders.h"
#include "support/ImageBytes.h"

#include "model/ProjectDocument.h"

#include <QByteArray>
#include <QFile>
#include <QListWidget>
#include <QString>
#include <QStringList>

#include <memory>
#include <string>

namespace orvane::testing {

inline DesignLayer turnedImageLayer(bool locked = false)
{
    DesignLayer layer;
    layer.id = "image-1";
    layer.name = "Ref";
    layer.kind = DesignLayer::ReferenceImageKind;
    layer.locked = locked;
    layer.imageFormat = ".png";
    layer.imageData = std::make_shared<const QByteArray>(encodedImage(2, 1, "png"));
    layer.pixelWidth = 2;
    layer.pixelHeight = 1;
    layer.x = 10;
    layer.y = -5;
    layer.scale = 1.5;
    layer.rotation = 30;
    layer.opacity = 0.5;
    return layer;
}

inline void fiveLayerProject(ProjectDocument& document, bool imageLocked)
{
    const auto lineOn = [](std::int32_t id, std::uint64_t firstLampId, const std::string& layerId) {
        LightGraph line = numberedLine(id, 2, firstLampId);
        line.layerId = layerId;
        return line;
    };
    document.mutableGraphs() = {lineOn(1, 1, "lamps-default"), lineOn(2, 3, "upper"), lineOn(3, 5, "locked"),
                                lineOn(4, 7, "hidden")};
    document.mutableLayerSettings().layers = {turnedImageLayer(imageLocked), LayerSettings::defaultLampLayer(),
                                              plainLampLayer("upper"), plainLampLayer("locked", true, true),
                                              plainLampLayer("hidden", false)};
}

// The layer ids of the panel's list rows, top first.
inline QStringList layerRowIds(const QListWidget* list)
{
    QStringList ids;
    for (int i = 0; i < list->count(); ++i)
        ids << list->item(i)->data(Qt::UserRole).toString();
    return ids;
}

// Writes `bytes` to a new file at `path`; false when it cannot be written.
inline bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace orvane::testing
