// Sampling templates: the lamp layout drawn into a BMP bitmap, with the mapping configuration
// beside it that records every lamp's exact bitmap position.
#pragma once

#include "model/LightGraph.h"
#include "model/LightGraphList.h"
#include "model/SamplingProfile.h"

#include <QJsonObject>
#include <QSize>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace orvane {

class ProjectDocument;

// Enabled, covering the bounds of the output lamps including their radii, grid origin (0, 0),
// grid step 20, no template mapping.
SamplingProfile samplingProfileFromLampBounds(const LightGraphList& lines);

// The zlib CRC-32 of a whole file, read in 1 MiB chunks; nothing when it cannot be opened or read.
std::optional<std::uint32_t> fileCrc32(const QString& path);

// Compact JSON written through a QSaveFile; false when any step fails.
bool writeJsonFile(const QString& path, const QJsonObject& object);

// The configuration path of a template bitmap: its folder, its complete base name and "bmpconfig.json".
QString templateConfigurationPath(const QString& bitmapPath);

// Writes the template bitmap and its mapping configuration and returns the profile that carries
// the new mapping; changes no document. On failure returns nothing and the message, Chinese or
// English, in `error`. A bitmap already committed stays when a later step fails.
std::optional<SamplingProfile> exportSamplingTemplate(const ProjectDocument& document, const QString& bitmapPath,
                                                      QSize pixelSize, int marginPixels, QString* error, bool english);

} // namespace orvane
