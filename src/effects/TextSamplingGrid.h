// The sampling grid a text pattern is rendered into: one raster pixel per grid cell over the lamps.
#pragma once

#include "model/ProjectDocument.h"

#include <QSize>
#include <QString>

namespace orvane {

struct TextSamplingGrid {
    // A new document holding the source's lamp lines, canvas settings and the profile worked out here.
    ProjectDocument document;
    QSize gridSize{-1, -1}; // columns x rows
    QString error;          // empty on success
};

// Never throws. Without `keepProfileArea` the area is fitted around the lamps with a step no larger
// than the closest distance of lamps that follow each other.
TextSamplingGrid buildTextSamplingGrid(const ProjectDocument& source, bool keepProfileArea);

} // namespace orvane
