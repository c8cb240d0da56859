// Removing the staging folder of an output that failed or was cancelled.
#pragma once

#include <QString>

namespace orvane {

// Deletes the folder at `path` and what it holds without following symbolic links: a link inside
// is removed as a link, and a `path` that is itself a link (or no folder) is left alone, so only
// the tree the output created goes. Returns true when nothing is left at `path`.
bool removeStagingFolder(const QString& path);

} // namespace orvane
