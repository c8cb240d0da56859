// One compact JSON object per trace line, members in the caller's order.
#include "diagnostics/PerformanceTrace.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>

namespace orvane {

namespace {

// A JSON value as compact text: written as a one-element array with the brackets cut off,
// so strings are escaped by the JSON writer.
QByteArray compactJson(const QJsonValue& value)
{
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

} // namespace

bool performanceTraceEnabled()
{
    return qEnvironmentVariableIsSet("ORVANE_PERFORMANCE_TRACE");
}

void writePerformanceTrace(const std::vector<std::pair<QString, QJsonValue>>& members)
{
    // Written by hand because QJsonObject sorts its keys and some lines promise another order.
    QByteArray line("ORVANE_PERFORMANCE {");
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (i > 0)
            line += ',';
        line += compactJson(members[i].first) + ':' + compactJson(members[i].second);
    }
    line += '}';
    qInfo().noquote().nospace() << QString::fromUtf8(line);
}

void tracePerformanceStage(const QElapsedTimer& clock, const QString& stage)
{
    writePerformanceTrace({{QStringLiteral("stage"), stage}, {QStringLiteral("total_ms"), clock.elapsed()}});
}

} // namespace orvane
