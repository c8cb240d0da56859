// Ending the program in order when something it cannot run without is missing.
#pragma once

#include <QString>

namespace orvane {

// Title of every fatal message box of the program.
QString fatalErrorTitle();

// A critical message box with no parent, the fatal title, `message` and one Ok button
// without a default button; returns when the user closed it.
void showFatalErrorBox(const QString& message);

// Shows `message` in a critical message box (no parent, one Ok button) and then ends
// the event loop with exit code 1, so that windows and sessions are torn down normally
// instead of aborting the process. The caller must return without using what failed.
// Only the first call shows a box; later calls (for example from a second canvas) only
// request the exit again.
void stopWithFatalError(const QString& message);

// True once stopWithFatalError was called in this process.
bool fatalErrorRequested();

} // namespace orvane
