// How long the indented text of a JSON project file is at least, counted from the document without
// building any of it: a save that cannot fit the file limit is refused before it takes the time and
// memory of making the text.
#pragma once

#include "model/ProjectDocument.h"

#include <cstdint>

namespace orvane {

// The fewest bytes of the ".vq" text of a document saved with empty metadata: its legacy records
// (lamps, wiring, background points, frame buffers and lamp id lists). The embedded native
// document, compressed, and the members of a previous file kept beside the records only add to it.
std::uint64_t legacyProjectTextBytesAtLeast(const ProjectDocument& document);

// The fewest bytes of the native project text with every frame's colours, written indented.
std::uint64_t nativeProjectTextBytesAtLeast(const ProjectDocument& document);

} // namespace orvane
