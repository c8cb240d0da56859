// The event link's state machine against random services at length (not a Google Benchmark run):
// --seeds N (default 1000) services from --first S (default 1), each making --events E events
// (default 2,000). Prints how many orderings were tried, and every seed whose run broke an
// invariant: an event the service holds lost or handed on twice, "connected" while the socket is
// down, the socket not back within two seconds of a catch-up after a 4410, the record over its bound.
#include "LinkServiceModel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>

#include <cstdio>

using namespace orvane::test;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    quint64 first = 1;
    quint64 seeds = 1000;
    int events = 2000;
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
        if (args.at(i) == QLatin1String("--first"))
            first = args.at(i + 1).toULongLong();
        else if (args.at(i) == QLatin1String("--seeds"))
            seeds = args.at(i + 1).toULongLong();
        else if (args.at(i) == QLatin1String("--events"))
            events = args.at(i + 1).toInt();
    }
    QElapsedTimer clock;
    clock.start();
    qint64 steps = 0;
    qint64 simulatedMs = 0;
    qint64 held = 0;
    qint64 reloads = 0;
    int broken = 0;
    for (quint64 seed = first; seed < first + seeds; ++seed) {
        const LinkRunFigures figures = runRandomOrdering(seed, events);
        steps += figures.steps;
        simulatedMs += figures.simulatedMs;
        held += figures.held;
        reloads += figures.reloads;
        if (!figures.faults.isEmpty()) {
            ++broken;
            std::printf("seed %llu:\n  %s\n", static_cast<unsigned long long>(seed),
                        qPrintable(figures.faults.join(QStringLiteral("\n  "))));
        }
    }
    std::printf("%llu services from seed %llu, %lld orderings tried (steps), %lld events held, %.1f simulated hours, "
                "%lld reloads, %d broken, %.1f s\n",
                static_cast<unsigned long long>(seeds), static_cast<unsigned long long>(first),
                static_cast<long long>(steps), static_cast<long long>(held), double(simulatedMs) / 3600000.0,
                static_cast<long long>(reloads), broken, double(clock.elapsed()) / 1000.0);
    return broken ? 1 : 0;
}
