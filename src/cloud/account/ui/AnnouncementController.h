// The service's announcements and notifications: the header ticker and the information centre.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>

class QLabel;
class QWidget;

namespace orvane {

class CloudClient;

// This build polls no announcement service: the list stays empty, the ticker shows nothing and
// the information centre says that the service is not connected.
class AnnouncementController : public QObject {
    Q_OBJECT
public:
    AnnouncementController(std::shared_ptr<CloudClient> client, QObject* parent);

    // The scrolling ticker ("WorkbenchAnnouncementTicker") for the header's centre column.
    QWidget* createTicker(QWidget* parent);
    void showCenter();
    // Renders the list, its status line and the ticker in the language `english` names.
    void renderList();

    // Set by the work area's language switch before renderList.
    bool english = false;

private:
    std::shared_ptr<CloudClient> m_client;
    QPointer<QLabel> m_ticker;
};

} // namespace orvane
