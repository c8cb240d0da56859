// The DXF entry: checks the file and the options, then reads a lamp drawing or samples the
// drawing's geometry into lamp lines. Also the session's DXF services built on it.
#pragma once

#include "session/DxfImport.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

// One group of a DXF file as the geometry sampler reads it.
struct DxfGroupPair {
    std::int32_t code = 0;
    std::string value;      // trimmed
    std::uint64_t line = 0; // 1-based line of the code
};

// Never throws: every refusal is the result's error (English), every remark a warning. `progress`
// (optional) sees the bytes read and parsed; when it returns false the import stops and comes
// back canceled, holding nothing.
DxfImportResult importDxfFile(const QString& path, const DxfImportOptions& options,
                              const DxfImportProgress& progress = {});

// Whole-text base-10 signed 32-bit integer, blanks around it allowed.
std::optional<std::int32_t> parseDxfInt(const std::string& text);
// Whole-text finite decimal number with "." and an optional exponent, blanks around it allowed.
std::optional<double> parseDxfDouble(const std::string& text);

// The entity handlers of geometry sampling: `groups` are the entity's groups after its type;
// each appends one line with id `lineId`, or a warning, or sets the result's error.
void sampleDxfLine(const std::vector<DxfGroupPair>& groups, const DxfImportOptions& options, DxfImportResult& result,
                   std::uint32_t lineId);
void sampleDxfCircle(const std::vector<DxfGroupPair>& groups, const DxfImportOptions& options, DxfImportResult& result,
                     std::uint32_t lineId);
void sampleDxfPolyline(const std::vector<DxfGroupPair>& groups, const DxfImportOptions& options,
                       DxfImportResult& result, std::uint32_t lineId);
void sampleDxfPoint(const std::vector<DxfGroupPair>& groups, const DxfImportOptions& options, DxfImportResult& result,
                    std::uint32_t lineId);
// Lamps evenly along the segment, at most `spacing` apart, chained to the line's last lamp.
void appendSampledSegment(LightGraph& line, const DxfImportOptions& options, bool includeStart, bool includeEnd,
                          double x0, double y0, double x1, double y1);

// The importer and its message wording for ProjectSession::setDxfImportServices; the C/P wiring
// service is left to the controller code.
DxfImportServices dxfImportServices();

} // namespace orvane
