// The program's start-up sequence, callable from main and from tests.
#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>

namespace orvane {

// Builds the top-level window once the application object exists.
using MainWindowFactory = std::function<std::unique_ptr<QWidget>()>;

// Runs the whole program: identity, OpenGL surface format, look, command line, the main
// window and the event loop. Returns the loop's exit code, or 1 after a fatal error
// (shown in a critical box) escaping the window's construction or the event loop.
int runApplication(int argc, char** argv);
int runApplication(int argc, char** argv, const MainWindowFactory& makeMainWindow);

// Every canvas of the program shares this multisampled format: installed as the default before
// the application object and any canvas exist (a canvas takes the default when it is made). The
// windows themselves are plain raster windows: the canvas draws off screen.
void installCanvasSurfaceFormat();

// True when an argument equals "--smoke-test" exactly.
bool smokeTestRequested(const QStringList& arguments);

// The one application-wide dark style sheet.
QString globalStyleSheet();

// The version the application reports.
QString applicationVersionText();

} // namespace orvane
