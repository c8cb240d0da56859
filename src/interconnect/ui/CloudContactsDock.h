// The contacts panel beside the work area.
#pragma once

#include <QWidget>

namespace orvane {

class ContactsController;
class InterconnectController;

// Lists no contacts in this build (there is no contacts service); it can still ask for a
// sign-in.
class CloudContactsDock : public QWidget {
    Q_OBJECT
public:
    CloudContactsDock(ContactsController* contacts, InterconnectController* interconnect, QWidget* parent,
                      bool embedded);

    bool isEmbedded() const { return m_embedded; }

Q_SIGNALS:
    void loginRequested();

private:
    ContactsController* m_contacts;
    InterconnectController* m_interconnect;
    bool m_embedded;
};

} // namespace orvane
