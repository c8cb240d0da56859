// Invitation prompt.
#include "interconnect/ui/CloudConnectionRequestPrompt.h"

namespace orvane {

CloudConnectionRequestPrompt::CloudConnectionRequestPrompt(InterconnectController* interconnect,
                                                           ContactsController* contacts, QWidget* parent)
    : QWidget(parent)
    , m_interconnect(interconnect)
    , m_contacts(contacts)
{
    hide();
}

} // namespace orvane
