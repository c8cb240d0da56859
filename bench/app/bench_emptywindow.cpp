// The floor of start-up for bench/app/startup.sh: an empty Qt Widgets window of the main window's
// size, shown with the same stall probe as the program (set ORVANE_STALL_PROBE), until it is closed
// or killed. Not a Google Benchmark: the script times it from outside, beside the program.
// Needs a display (for example under Xvfb).
#include "diagnostics/GuiStallProbe.h"

#include <QApplication>
#include <QWidget>

#include <memory>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(1440, 900);
    std::unique_ptr<orvane::GuiStallProbe> probe;
    if (orvane::guiStallProbeRequested())
        probe = std::make_unique<orvane::GuiStallProbe>(&window);
    window.show();
    return QApplication::exec();
}
