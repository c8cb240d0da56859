// Writes a project file of a wired design with the program's own writer, for the scripts that open
// it in the program (bench/app/startup.sh): lines of 1,000 lamps, every lamp routed to a controller
// port, in the colour the program places lamps in. Not a Google Benchmark.
// Usage: bench_writeproject <file.vqx> [lamps, default 1000000] [lamps per line, default 1000]
#include "../storage/WiredDesign.h"
#include "storage/ProjectFileFrontEnd.h"

#include <QCoreApplication>

#include <cstdio>
#include <string>

using namespace orvane;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() < 2 || arguments.size() > 4) {
        std::fprintf(stderr, "usage: bench_writeproject <file.vqx> [lamps] [lamps per line]\n");
        return 2;
    }
    bool numeric = true;
    const qulonglong lamps = arguments.size() >= 3 ? arguments[2].toULongLong(&numeric) : 1000000;
    if (!numeric || lamps == 0 || lamps > 2000000) {
        std::fprintf(stderr, "error: lamps must be 1 to 2000000\n");
        return 2;
    }
    const qulonglong perLine = arguments.size() == 4 ? arguments[3].toULongLong(&numeric) : 1000;
    if (!numeric || perLine == 0 || perLine > lamps) {
        std::fprintf(stderr, "error: lamps per line must be 1 to the lamps\n");
        return 2;
    }
    // The colour the program gives a lamp it places.
    const ProjectDocument document = bench::wiredDesign(lamps, perLine, Color{30, 144, 255, 255, 0});
    const ProjectSaveResult saved = ProjectFileFrontEnd().saveProjectFile(arguments[1], document, {}, {});
    if (!saved.ok) {
        std::fprintf(stderr, "error: %s\n", qPrintable(saved.error));
        return 1;
    }
    std::printf("%s: %llu lamps\n", qPrintable(arguments[1]), lamps);
    return 0;
}
