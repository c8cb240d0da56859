// The floating prompt that offers an incoming connection invitation.
#pragma once

#include <QWidget>

namespace orvane {

class ContactsController;
class InterconnectController;

// Shown only while an invitation waits; without an interconnect service none ever arrives,
// so the prompt stays hidden.
class CloudConnectionRequestPrompt : public QWidget {
    Q_OBJECT
public:
    CloudConnectionRequestPrompt(InterconnectController* interconnect, ContactsController* contacts, QWidget* parent);

private:
    InterconnectController* m_interconnect;
    ContactsController* m_contacts;
};

} // namespace orvane
