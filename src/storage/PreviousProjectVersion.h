// Keeping the file a container save replaces as "<base>.previous.vqx": a second name for the
// same bytes where the file system allows it, otherwise a clone or a copy of them.
#pragma once

#include <QString>

#include <functional>

namespace orvane {

// The directory of `path` joined with its complete base name followed by ".previous.vqx".
QString previousProjectVersionPath(const QString& path);

// When a file exists at `path`, makes the previous-version path hold exactly its bytes (replacing
// an earlier one in one rename) and leaves `path` untouched. Tries a hard link, then a clone of the
// file's extents, then copies in 8 MiB chunks. `beforeStep` runs before every step that changes a
// name or copies a chunk. Throws std::runtime_error with the save's texts.
void keepPreviousProjectVersion(const QString& path, const std::function<void()>& beforeStep);

} // namespace orvane
