// Interconnect controller of a build without an interconnect service.
#include "interconnect/InterconnectController.h"

namespace orvane {

InterconnectController::InterconnectController(std::shared_ptr<CloudClient> cloud, QObject* parent)
    : QObject(parent)
    , m_cloud(std::move(cloud))
{}

void InterconnectController::start()
{
    // No service to register with: no endpoint, no connection.
}

void InterconnectController::newWorkspace()
{
    // Nothing is shared while no connection exists.
}

void InterconnectController::transferEditor()
{
    // Only a connected peer could take the editor role.
}

void InterconnectController::disconnectConnection(const QString& connectionId)
{
    if (connectionId.isEmpty() || connectionId != selectedConnectionId)
        return;
    selectedConnectionId.clear();
    Q_EMIT changed();
}

void InterconnectController::setSyncPaused(bool paused)
{
    if (syncPaused == paused)
        return;
    syncPaused = paused;
    Q_EMIT changed();
}

void InterconnectController::onDocumentChanged()
{
    ++m_documentRevision;
}

void InterconnectController::onTimelineChanged()
{
    ++m_documentRevision;
    ++m_timelineRevision;
}

} // namespace orvane
