// Writing the protocol files of every wired controller and effect into a delivery folder.
#pragma once

#include "controllers/ControllerOutputOptions.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace orvane {

class ProjectDocument;
struct GenerationControl;

struct ControllerOutputResult {
    QString errorText;    // empty on success and on cancellation; otherwise the source-language reason
    QString outputPath;   // the published delivery folder
    QString previousPath; // where an earlier output was moved; empty when there was none
    std::int32_t fileCount = 0;
    std::uint64_t byteCount = 0;
    bool canceled = false; // nothing was published
};

// Plans `document` and writes <directory>/<outputType>/<controller folder>/<effect index>.bin.
// The tree is built in a staging folder beside the target and published by renaming; an earlier
// target is kept under a ".previous-" name. Polls control.canceled before every file, every frame
// and before publishing, and counts one completed step per frame record. Never throws.
// `headerSeed` fixes the random header filler (for tests); by default it is seeded afresh.
ControllerOutputResult writeControllerOutput(const QString& directory, const ProjectDocument& document,
                                             const ControllerOutputOptions& options, GenerationControl& control,
                                             std::optional<quint64> headerSeed = std::nullopt);

} // namespace orvane
