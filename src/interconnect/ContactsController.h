// The signed-in account's contacts and their endpoints.
#pragma once

#include <QObject>
#include <memory>

namespace orvane {

class CloudClient;
class InterconnectController;

// This build has no contacts service: the contact list stays empty and nothing is refreshed.
class ContactsController : public QObject {
    Q_OBJECT
public:
    ContactsController(std::shared_ptr<CloudClient> cloud, InterconnectController* interconnect, QObject* parent);

private:
    std::shared_ptr<CloudClient> m_cloud;
    InterconnectController* m_interconnect;
};

} // namespace orvane
