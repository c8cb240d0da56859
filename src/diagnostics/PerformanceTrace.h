// The optional performance trace: one "ORVANE_PERFORMANCE" line of compact JSON per stage,
// written to Qt's info output when ORVANE_PERFORMANCE_TRACE is set.
#pragma once

#include <QElapsedTimer>
#include <QJsonValue>
#include <QString>

#include <utility>
#include <vector>

namespace orvane {

// True when ORVANE_PERFORMANCE_TRACE is set, the empty value included.
bool performanceTraceEnabled();

// Writes `ORVANE_PERFORMANCE {...}` with the members in the given order.
// Callers decide whether tracing is on.
void writePerformanceTrace(const std::vector<std::pair<QString, QJsonValue>>& members);

// Writes `ORVANE_PERFORMANCE {"stage":"<stage>","total_ms":<elapsed>}`.
void tracePerformanceStage(const QElapsedTimer& clock, const QString& stage);

} // namespace orvane
