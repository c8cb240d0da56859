// Contacts panel.
#include "interconnect/ui/CloudContactsDock.h"

namespace orvane {

CloudContactsDock::CloudContactsDock(ContactsController* contacts, InterconnectController* interconnect,
                                     QWidget* parent, bool embedded)
    : QWidget(parent)
    , m_contacts(contacts)
    , m_interconnect(interconnect)
    , m_embedded(embedded)
{}

} // namespace orvane
