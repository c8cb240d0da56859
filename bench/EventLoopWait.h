// Waiting in a benchmark for something the event loop brings about, with a bound.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <functional>

namespace orvane::bench {

// Runs the event loop until `done` holds or `timeoutMs` has passed; whether `done` held.
inline bool waitFor(const std::function<bool()>& done, qint64 timeoutMs = 120000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

} // namespace orvane::bench
