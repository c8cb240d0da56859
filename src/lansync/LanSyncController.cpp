// Direct LAN channel without a channel yet: bookkeeping of endpoint, connection and baseline.
#include "lansync/LanSyncController.h"

#include <QTimer>

namespace orvane {

LanSyncController::LanSyncController(RequestHook hook, QObject* parent)
    : QObject(parent)
    , m_hook(std::move(hook))
{}

void LanSyncController::configure(const QString& endpointId, bool enabled)
{
    stop();
    m_endpointId = endpointId;
    m_enabled = enabled;
}

void LanSyncController::abandon()
{
    ++m_generation;
    m_transportStatus.clear();
    m_directChannelActive = false;
    m_baseline = {};
    m_baselineDocument = {};
    m_baselineReferences = {};
    m_pendingPublication = {};
}

void LanSyncController::setConnection(const QString& connectionId, bool editor)
{
    if (connectionId == m_connectionId && editor == m_editor)
        return;
    abandon();
    m_connectionId = connectionId;
    m_editor = editor;
    Q_EMIT changed();
}

void LanSyncController::stop()
{
    abandon();
    m_acknowledgedSequence = 0;
}

void LanSyncController::negotiate()
{
    if (!m_enabled || m_connectionId.isEmpty() || !m_hook)
        return;
    // The reply is not used until the direct channel exists; the generation guard keeps a late
    // reply from ever touching a newer connection.
    m_hook(QByteArrayLiteral("GET"), QStringLiteral("connections/") + m_connectionId + QStringLiteral("/transport/"),
           {}, [](const CloudResponse&) {});
}

bool LanSyncController::publish(const QJsonObject&, const QJsonArray&)
{
    return false;
}

void LanSyncController::fallback(const QJsonObject&, Done done)
{
    if (done)
        done(CloudResponse{409, {}, tr("需要当前编辑端恢复最新工程。")});
}

void LanSyncController::adoptCloudState(const QJsonObject& state)
{
    if (isTransportEngaged() || state.value(QStringLiteral("revision")).toInteger() == 0)
        return;
    m_baseline = state;
    m_baselineDocument = state.value(QStringLiteral("document")).toObject();
    m_baselineReferences = state.value(QStringLiteral("references")).toArray();
    const quint64 generation = m_generation;
    QTimer::singleShot(0, this, [this, generation] {
        if (generation == m_generation)
            negotiate();
    });
}

bool LanSyncController::isTransportEngaged() const
{
    return m_transportStatus == QLatin1String("active") || m_transportStatus == QLatin1String("resync_required");
}

bool LanSyncController::isDirectChannelActive() const
{
    return m_enabled && m_directChannelActive && m_transportStatus == QLatin1String("active");
}

void LanSyncController::setNegotiatedTransportStatusForTest(const QString& status)
{
    m_transportStatus = status;
}

void LanSyncController::setDirectChannelActiveForTest(bool active)
{
    m_directChannelActive = active;
}

} // namespace orvane
