// A main window for the benches that time the whole window: 1600 x 900, shown, its canvas's pictures
// counted, and a 2 ms timer on the GUI thread that measures how long input would have waited.
#pragma once

#include "../storage/WiredDesign.h"
#include "app/ApplicationEntry.h"
#include "app/MainWindow.h"
#include "app/canvas/LightCanvasWidget.h"
#include "session/ProjectSession.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <time.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace orvane::benchwindow {

// The colour the program gives a lamp it places.
inline constexpr Color LampColor{30, 144, 255, 255, 0};

// The GUI thread's own processor time (ms), which the load of other programs does not change.
inline double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

struct WatchedMainWindow {
    WatchedMainWindow()
    {
        installCanvasSurfaceFormat();
        window = std::make_unique<MainWindow>(nullptr, nullptr);
        window->resize(1600, 900);
        window->show();
        canvas = window->findChild<LightCanvasWidget*>();
        if (!canvas)
            throw std::runtime_error("no canvas");
        QObject::connect(canvas, &LightCanvasWidget::frameSwapped, canvas, [this] { ++frames; });
        clock.start();
        probe.setTimerType(Qt::PreciseTimer);
        probe.setInterval(2);
        QObject::connect(&probe, &QTimer::timeout, [this] {
            const qint64 now = clock.nsecsElapsed();
            longest = std::max(longest, now - probeLast);
            probeLast = now;
        });
        probe.start();
    }

    // Shows a wired design of `lamps` lamps (lines of 1,000) as the session's own, fitted, settled.
    void showWiredDesign(std::uint64_t lamps)
    {
        ProjectSession& session = window->projectSession();
        session.adoptRemoteProject(bench::wiredDesign(lamps, 1000, LampColor));
        session.keepRemoteProject();
        settle();
        canvas->fitToContent();
        settle();
    }

    struct SettledAt {
        qint64 busyUntilNs = 0; // from `started`: the end of the last work the event loop did
        double cpuUntilMs = 0;  // the GUI thread's processor time then
    };
    // Runs the event loop until it has had nothing to do for 150 ms. Meanwhile `longest` is the
    // longest the GUI thread left the probe timer waiting, the first wait counted from `started`.
    SettledAt settle(const QElapsedTimer& started)
    {
        SettledAt settled{started.nsecsElapsed(), threadCpuMs()};
        probeLast = clock.nsecsElapsed() - settled.busyUntilNs;
        longest = 0;
        for (;;) {
            const qint64 before = started.nsecsElapsed();
            QApplication::processEvents(QEventLoop::AllEvents, 5);
            const qint64 after = started.nsecsElapsed();
            if (after - before > 1'000'000)
                settled = {after, threadCpuMs()};
            if (after - settled.busyUntilNs > 150'000'000)
                return settled;
            if (after - before < 1'000'000)
                QThread::msleep(1);
        }
    }
    void settle()
    {
        QElapsedTimer started;
        started.start();
        settle(started);
    }

    std::unique_ptr<MainWindow> window;
    LightCanvasWidget* canvas = nullptr;
    int frames = 0;
    QElapsedTimer clock;
    QTimer probe;
    qint64 probeLast = 0;
    qint64 longest = 0; // ns, of the last settle()
};

} // namespace orvane::benchwindow
