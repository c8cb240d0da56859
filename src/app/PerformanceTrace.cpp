// One compact JSON object per trace line, keys in a fixed order.
#include "app/PerformanceTrace.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>

namespace orvane {

void tracePerformanceStage(const QElapsedTimer &clock, const QString &stage)
{
    // Written by hand because QJsonObject sorts its keys and "stage" must come first;
    // the stage itself is escaped by the JSON writer (one-element array, brackets cut off).
    const QByteArray array = QJsonDocument(QJsonArray{stage}).toJson(QJsonDocument::Compact);
    const QByteArray quotedStage = array.mid(1, array.size() - 2);
    qInfo().noquote().nospace() << "ORVANE_PERFORMANCE {\"stage\":" << quotedStage
                                << ",\"total_ms\":" << clock.elapsed() << '}';
}

bool performanceTraceEnabled()
{
    return qEnvironmentVariableIsSet("ORVANE_PERFORMANCE_TRACE");
}

} // namespace orvane
