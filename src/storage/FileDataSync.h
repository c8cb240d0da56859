// Making a file's written data durable with the result checked. A save file's own commit
// ignores a failed sync, and a failure one sync reports is not reported again to the next, so
// every writer of user files syncs through this before it commits.
#pragma once

#include <functional>

namespace orvane {

// Syncs a descriptor's written data: 0, or an errno value.
using FileDataSync = std::function<int(int descriptor)>;

// The system's sync. A file system that cannot sync at all is no failure (saves never required
// it there); an error while syncing is.
int syncFileData(int descriptor);

// `sync` when set, the system's otherwise.
int syncFileData(int descriptor, const FileDataSync& sync);

} // namespace orvane
