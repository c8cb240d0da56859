// Contacts controller of a build without a contacts service.
#include "interconnect/ContactsController.h"

namespace orvane {

ContactsController::ContactsController(std::shared_ptr<CloudClient> cloud, InterconnectController* interconnect,
                                       QObject* parent)
    : QObject(parent)
    , m_cloud(std::move(cloud))
    , m_interconnect(interconnect)
{}

} // namespace orvane
