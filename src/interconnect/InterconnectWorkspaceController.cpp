// Received-workspace controller of a build without an interconnect service.
#include "interconnect/InterconnectWorkspaceController.h"

namespace orvane {

InterconnectWorkspaceController::InterconnectWorkspaceController(InterconnectController* interconnect,
                                                                 std::shared_ptr<CloudClient> cloud,
                                                                 ProjectSession* session, QObject* parent)
    : QObject(parent)
    , m_interconnect(interconnect)
    , m_cloud(std::move(cloud))
    , m_session(session)
{}

} // namespace orvane
