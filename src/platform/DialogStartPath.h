// The folder a file dialog starts in, checked first: a remembered or suggested folder may have
// become one the dialog cannot list safely.
#pragma once

#include <QString>

namespace orvane {

// `start` as given when its folder (the path itself when it names a directory, else the folder
// that would hold it) is a readable, listable directory of an ordinary file system; otherwise the
// home folder, keeping the file name of a path that names no directory. An empty start stands for
// the working directory, where a dialog without a start would open.
// Kernel and device folders (/proc, /sys, /dev and the like) are refused: a dialog reads files it
// lists, and some of those block for good.
QString usableDialogStart(const QString& start);

// Where a folder picker starts for `start`: the nearest folder that exists at or above it (a chosen
// folder may not be made yet; a file gives its own folder) when that one is usable, else the home
// folder. An empty start stands for the working directory.
QString usableFolderPickerStart(const QString& start);

// Whether `folder` is a directory a file dialog may open in.
bool isUsableDialogFolder(const QString& folder);

} // namespace orvane
