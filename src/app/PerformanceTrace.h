// Start-up and load timing lines for the optional performance trace.
#pragma once

#include <QElapsedTimer>
#include <QString>

namespace orvane {

// Writes `ORVANE_PERFORMANCE {"stage":"<stage>","total_ms":<elapsed>}` to Qt's info output.
// Callers decide whether tracing is on (ORVANE_PERFORMANCE_TRACE set, any value).
void tracePerformanceStage(const QElapsedTimer &clock, const QString &stage);

// True when ORVANE_PERFORMANCE_TRACE is set, the empty value included.
bool performanceTraceEnabled();

} // namespace orvane
