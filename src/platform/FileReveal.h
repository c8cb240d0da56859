// Showing a file in the desktop's file browser.
#pragma once

#include <QString>
#include <QStringList>

namespace orvane {

// Which route a reveal took; callers only need to know whether it worked.
enum class RevealMethod { None, FileManagerService, OpenFolder };

// Asks the desktop file manager to show `path` selected in its folder (the freedesktop
// org.freedesktop.FileManager1 "ShowItems" call). When no file manager answers, opens
// the containing folder instead. Never runs an external program through a shell.
// Returns None for an empty path or a path whose folder does not exist.
RevealMethod revealInFileBrowser(const QString& path);

// The folder that a reveal opens when the file manager service is unavailable.
QString revealFolderFor(const QString& path);

} // namespace orvane
