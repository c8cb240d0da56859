// Interconnect window.
#include "interconnect/ui/CloudInterconnectDialog.h"

namespace orvane {

CloudInterconnectDialog::CloudInterconnectDialog(InterconnectController* interconnect,
                                                 std::shared_ptr<CloudClient> cloud, ProjectSession* session,
                                                 QWidget* parent, std::function<bool(const QString&)> openProjectFile,
                                                 std::function<bool()> askToSave)
    : QDialog(parent)
    , m_interconnect(interconnect)
    , m_cloud(std::move(cloud))
    , m_session(session)
    , m_openProjectFile(std::move(openProjectFile))
    , m_askToSave(std::move(askToSave))
{}

} // namespace orvane
