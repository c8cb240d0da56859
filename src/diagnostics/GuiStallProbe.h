// The optional stall probe: with ORVANE_STALL_PROBE set, a 2 ms timer on the GUI thread reports
// every wait of its own over 10 ms (or over the whole milliseconds the variable gives, 3 or more), the first paint of the watched window and the showing and
// hiding of windows, one "ORVANE_STALL" line each on Qt's info output, so that a script outside
// can tell when the window was first drawn and how long input waited at any time. A wait's line
// ("stall <end, µs since the epoch> <wait µs> <GUI thread's CPU µs in it> <µs it was runnable but
// waited for a processor>", the last where the kernel keeps scheduler statistics) says how much of it
// the thread ran itself, which a busy machine does not change, and how much it waited behind other
// threads for a core. Off by default;
// when on, it costs the GUI thread a timer turn every 2 ms.
#pragma once

#include <QObject>
#include <QTimer>

#include <cstdint>

namespace orvane {

// True when ORVANE_STALL_PROBE is set, the empty value included.
bool guiStallProbeRequested();

class GuiStallProbe : public QObject {
public:
    // Starts at once; `window` (the top-level widget) is watched for its first paint.
    explicit GuiStallProbe(QObject* window, QObject* parent = nullptr);
    ~GuiStallProbe() override;

    // Microseconds since the epoch (a script compares them with its own clock readings).
    static std::int64_t wallMicroseconds();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void tick();
    std::int64_t queuedMicroseconds() const;

    QObject* m_window;
    QTimer m_timer;
    std::int64_t m_lastTick = 0;   // steady clock, microseconds
    std::int64_t m_lastCpu = 0;    // this thread's processor time, microseconds
    std::int64_t m_lastQueued = 0; // this thread's time runnable but not running, microseconds
    int m_schedstat = -1;          // this thread's scheduler statistics, or -1 where there are none
    std::int64_t m_reportedWaitUs = 10000;
    bool m_painted = false;
};

} // namespace orvane
