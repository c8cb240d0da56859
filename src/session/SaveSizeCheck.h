// Whether a design is too large to save, told while it is made: the container refuses an index
// text above its limit, and a design that passes it (long labels on millions of lamps) can be
// edited and undone but never saved. The check counts the fewest bytes the saved index takes,
// so it never warns of a design that would save.
#pragma once

#include "model/ProjectDocument.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace orvane {

// The warning for a design whose saved index would pass `limitBytes`, in the chosen language;
// nothing for one that may fit. Lines counted before (the document's measures) are not read again.
std::optional<QString> saveSizeWarning(const ProjectDocument& document, bool english, std::uint64_t limitBytes);
std::optional<QString> saveSizeWarning(const ProjectDocument& document, bool english);

} // namespace orvane
