// What the lamp-drawing importer collects from a DXF file between its reading and wiring stages.
// Only the importer's own sources include this header.
#pragma once

#include "session/DxfImport.h"

#include <cstdint>
#include <map>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// A refusal of a lamp drawing; its message is the English text the user is shown (translated).
class ImportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One group of the file: the value is a view into the file's bytes.
struct LampDxfPair {
    std::int32_t code = 0;
    std::string_view value;
    std::uint64_t line = 0; // 1-based line of the code
};

struct LampCircle {
    double x = 0;
    double y = 0;
    double radius = 0;
    std::int32_t colorIndex = -1; // -1: the entity names none
    std::int32_t owner = -1;      // line that took the circle as a lamp; -1: none yet
    bool contested = false;       // reached by a later line as well
};

// First point (x0, y0) and second point (x1, y1) as the entity stores them.
struct LampSegment {
    double x0 = 0;
    double y0 = 0;
    double x1 = 0;
    double y1 = 0;
};

struct PortLabel {
    double x = 0;
    double y = 0;
    std::int32_t controller = 0;
    std::int32_t port = 0;
    std::string text; // the label's whole text, trimmed
};

struct LampDrawing {
    std::vector<LampCircle> circles;
    // Every LINE in file order, then every LWPOLYLINE segment in file order.
    std::vector<LampSegment> segments;
    std::size_t lineSegmentCount = 0; // the leading LINE part of `segments`
    std::vector<PortLabel> labels;    // sorted by controller, then port, once reading is done
};

// Signed 32-bit decimal in the C locale, group separators refused; throws ImportError
// "Invalid DXF integer at line N.".
std::int32_t parseDxfInteger(std::string_view text, std::uint64_t line);
// Finite decimal number in the C locale, group separators refused; throws ImportError
// "Invalid or non-finite DXF number at line N.".
double parseDxfNumber(const LampDxfPair& pair);
// The number of the entity's last group `code`, within +/-1 000 000; throws ImportError when the
// group is absent, unreadable or out of range. `type` names the entity in the refusal.
double requireDxfNumber(std::span<const LampDxfPair> entity, std::string_view type, std::int32_t code);

class DxfProgressMeter;

// Reads the ENTITIES of the drawing, counts into `result` and adds the reading warnings.
// Throws ImportError, and DxfImportCanceled from `meter` (optional), which sees both passes.
LampDrawing readLampDrawing(std::string_view text, const DxfImportOptions& options, DxfImportResult& result,
                            DxfProgressMeter* meter = nullptr);

// Walks the wiring from each label and appends one line per label to `result`. Throws ImportError.
void wireLampDrawing(LampDrawing& drawing, const DxfImportOptions& options, DxfImportResult& result);

} // namespace orvane
