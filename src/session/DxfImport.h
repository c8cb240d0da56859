// What the session hands a DXF importer and reads back from it. The importer, the translation
// of its messages and the C/P wiring belong to the layout and controller code above the
// session, so the session is given them as function objects.
#pragma once

#include "model/ControllerRecord.h"
#include "model/LightGraph.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

class ProjectDocument;

enum class DxfImportMode : std::int32_t {
    Lamps = 0,            // circles are lamps; C/P labels and connecting lines give the wiring
    GeometrySampling = 1, // the drawing's geometry is sampled into lamps at the spacing
};

// What the importer is asked to do.
struct DxfImportOptions {
    double spacing = 0;     // geometry sampling: distance between sampled lamps, in drawing units
    double pointRadius = 0; // geometry sampling: radius of every sampled lamp
    // Geometry sampling negates y; lamp drawings mirror y against the drawing's largest y.
    bool flipY = false;
    std::uint64_t maxPoints = 0; // lamp budget of the whole import, 1 ... 2 000 000
    DxfImportMode mode = DxfImportMode::Lamps;
};

// Called by the importer, on its own thread, with the work done so far out of the whole (the file's
// bytes read, then each pass over them); returning false stops the import, which then comes back
// canceled. Called often enough for a prompt Cancel, rarely enough to cost nothing.
using DxfImportProgress = std::function<bool(std::uint64_t done, std::uint64_t total)>;

struct DxfImportRequest {
    QString path;
    DxfImportOptions options;
    // Each call returns a new random UUID as lower-case text without braces.
    std::function<QString()> newIdentifier;
    DxfImportProgress progress; // optional
};

struct DxfImportResult {
    std::vector<LightGraph> graphs;        // the generated lamp lines
    std::vector<std::string> warnings;     // UTF-8 remarks, in the order they were made
    std::string error;                     // UTF-8; non-empty means the import failed
    bool canceled = false;                 // stopped by the progress callback (`error` says so too)
    std::uint64_t entityCount = 0;         // entities met in the drawing's ENTITIES section
    std::uint64_t importedEntityCount = 0; // entities used (lamp drawings: lamps wired)
    std::uint64_t skippedEntityCount = 0;  // entities of unsupported types or with unusable data
    std::uint64_t pointCount = 0;          // lamps generated
};

struct DxfImportServices {
    // Reads the drawing; reports failures through the result's message.
    std::function<DxfImportResult(const DxfImportRequest& request)> importDrawing;
    // The importer's text in the chosen language (an error when `warning` is false).
    std::function<QString(const std::string& text, bool english, bool warning)> renderMessage;
    // Creates the controllers of a lamp drawing from the template and the lines' C/P numbers;
    // returns the failure text when the wiring is refused (an empty one when the drawing gave
    // nothing to wire). `newKey` makes controller keys.
    std::function<std::optional<QString>(ProjectDocument& document, const ControllerRecord& wiringTemplate,
                                         const std::function<QString()>& newKey)>
        applyWiring;
};

} // namespace orvane
