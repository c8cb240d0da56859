// The stall probe's timer, its first-paint mark and its window lines.
#include "diagnostics/GuiStallProbe.h"

#include <QCoreApplication>
#include <QDebug>
#include <QEvent>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#ifdef Q_OS_LINUX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace orvane {

namespace {

constexpr int TickMs = 2;
// A turn of the timer this late is reported: below it lies the ordinary jitter of a loaded machine.
// A whole number of milliseconds (at least 3) as the variable's value reports shorter waits too.
std::int64_t reportedWaitUs()
{
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("ORVANE_STALL_PROBE", &ok);
    return ok && ms >= 3 ? std::int64_t(ms) * 1000 : 10000;
}

std::int64_t steadyMicroseconds()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The processor time this thread has run, whatever the machine's load.
std::int64_t threadCpuMicroseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::int64_t(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

void report(const QString& line)
{
    qInfo().noquote() << QStringLiteral("ORVANE_STALL ") + line;
}

} // namespace

bool guiStallProbeRequested()
{
    return qEnvironmentVariableIsSet("ORVANE_STALL_PROBE");
}

GuiStallProbe::GuiStallProbe(QObject* window, QObject* parent)
    : QObject(parent)
    , m_window(window)
{
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(TickMs);
    connect(&m_timer, &QTimer::timeout, this, &GuiStallProbe::tick);
    m_lastTick = steadyMicroseconds();
    m_lastCpu = threadCpuMicroseconds();
#ifdef Q_OS_LINUX
    // Kept open: read again at every tick, a pread of a few dozen bytes.
    m_schedstat = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
#endif
    m_lastQueued = queuedMicroseconds();
    m_reportedWaitUs = reportedWaitUs();
    m_timer.start();
    // Every object's events pass here: the window's paint and the windows' showing and hiding.
    QCoreApplication::instance()->installEventFilter(this);
    report(QStringLiteral("start %1").arg(wallMicroseconds()));
}

std::int64_t GuiStallProbe::wallMicroseconds()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

GuiStallProbe::~GuiStallProbe()
{
#ifdef Q_OS_LINUX
    if (m_schedstat >= 0)
        ::close(m_schedstat);
#endif
}

// The second of schedstat's three figures: nanoseconds spent runnable in a run queue.
std::int64_t GuiStallProbe::queuedMicroseconds() const
{
#ifdef Q_OS_LINUX
    if (m_schedstat < 0)
        return 0;
    char text[96];
    const ssize_t read = ::pread(m_schedstat, text, sizeof text - 1, 0);
    if (read <= 0)
        return 0;
    text[read] = '\0';
    char* end = nullptr;
    std::strtoull(text, &end, 10);
    return std::int64_t(std::strtoull(end, nullptr, 10) / 1000);
#else
    return 0;
#endif
}

void GuiStallProbe::tick()
{
    const std::int64_t now = steadyMicroseconds();
    const std::int64_t cpu = threadCpuMicroseconds();
    const std::int64_t queued = queuedMicroseconds();
    const std::int64_t waited = now - m_lastTick;
    const std::int64_t ran = cpu - m_lastCpu;
    const std::int64_t inQueue = queued - m_lastQueued;
    m_lastTick = now;
    m_lastCpu = cpu;
    m_lastQueued = queued;
    if (waited > m_reportedWaitUs)
        report(QStringLiteral("stall %1 %2 %3 %4").arg(wallMicroseconds()).arg(waited).arg(ran).arg(inQueue));
}

bool GuiStallProbe::eventFilter(QObject* watched, QEvent* event)
{
    if (!m_painted && watched == m_window && event->type() == QEvent::Paint) {
        // Drawn and put on the screen when the event that painted it is done.
        m_painted = true;
        QMetaObject::invokeMethod(
            this, [] { report(QStringLiteral("first_paint %1").arg(wallMicroseconds())); }, Qt::QueuedConnection);
    } else if (watched->isWindowType() && (event->type() == QEvent::Show || event->type() == QEvent::Hide)) {
        report(
            QStringLiteral("%1 %2 %3")
                .arg(event->type() == QEvent::Show ? QStringLiteral("window_shown") : QStringLiteral("window_hidden"))
                .arg(wallMicroseconds())
                .arg(watched->objectName().isEmpty() ? QStringLiteral("-") : watched->objectName()));
    }
    return QObject::eventFilter(watched, event);
}

} // namespace orvane
