// The lamp-drawing importer: circles are lamps, C<n>-P<n> texts start lamp lines, and LINE and
// LWPOLYLINE segments chain the lamps of each line from its label.
#pragma once

#include "session/DxfImport.h"

#include <cstddef>
#include <vector>

namespace orvane {

class DxfProgressMeter;

// Never throws for a refused drawing: the refusal is the result's error (English), the lines
// are dropped and the used and lamp counters are 0, the warnings made so far stay. `meter`
// (optional) sees both passes over the text and throws DxfImportCanceled to stop them.
DxfImportResult importLampModeDxf(const char* bytes, std::size_t length, const DxfImportOptions& options,
                                  DxfProgressMeter* meter = nullptr);

// The median gap between neighbouring distinct values, counting only gaps above 0.001; 1 when
// there are fewer than two distinct values or no such gap.
double typicalGridSpacing(std::vector<float> values);

} // namespace orvane
