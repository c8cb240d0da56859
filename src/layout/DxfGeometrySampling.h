// Geometry sampling of a DXF text: the group format, the ENTITIES walk and the finishing remarks.
#pragma once

#include "session/DxfImport.h"

#include <string_view>

namespace orvane {

class DxfProgressMeter;

// Never throws for bad input; refusals are the result's error. `options` are already checked.
// `meter` (optional) sees the walk's progress and throws DxfImportCanceled to stop it.
DxfImportResult sampleDxfGeometry(std::string_view text, const DxfImportOptions& options,
                                  DxfProgressMeter* meter = nullptr);

} // namespace orvane
