// The lamp-drawing importer: circles are lamps, C<n>-P<n> texts start lamp lines, and LINE and
// LWPOLYLINE segments chain the lamps of each line from its label.
#pragma once

#include "session/DxfImport.h"

#include <cstddef>
#include <vector>

namespace orvane {

// Never throws for a refused drawing: the refusal is the result's error (English), the lines
// are dropped and the used and lamp counters are 0, the warnings made so far stay.
DxfImportResult importLampModeDxf(const char* bytes, std::size_t length, const DxfImportOptions& options);

// The median gap between neighbouring distinct values, counting only gaps above 0.001; 1 when
// there are fewer than two distinct values or no such gap.
double typicalGridSpacing(std::vector<float> values);

} // namespace orvane
