// Where a download may write: never through a symbolic link, never outside the folder the caller chose.
#pragma once

#include <QString>

namespace orvane {

// Empty when `targetPath` is a place a download may write: no part of it is "..", the target is
// not a symbolic link (dangling or not), and its folder, with every link resolved, is `folder` or
// lies inside it (also with links resolved). Otherwise the reason, as an interface text. An empty
// `folder` stands for the target's own folder as written. Every download that writes a file
// checks its target here before it asks for the first byte and again before it commits.
QString downloadTargetRefusal(const QString& folder, const QString& targetPath);

} // namespace orvane
