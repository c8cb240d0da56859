// One member's account data, current activity and, for accounts allowed to see them, the
// registration source and device traits.
#pragma once

#include <QDialog>
#include <QJsonObject>

#include <functional>

class QGroupBox;
class QTimer;

namespace orvane {

class CloudClient;
class CloudPresenceView;

class CloudMemberDetailsDialog : public QDialog {
public:
    // `presence` reads the member's presence object from the window's table (empty when none);
    // the dialog asks it again every 30 s and never sends a request of its own.
    CloudMemberDetailsDialog(CloudClient& client, const QJsonObject& member, std::function<QJsonObject()> presence,
                             QWidget* parent);

    QTimer* presenceTimer() const { return m_timer; }

private:
    void showPresence(const QJsonObject& presence);
    void applyGeoPermission(bool allowed);

    CloudClient& m_client;
    std::function<QJsonObject()> m_presence;
    QGroupBox* m_activity = nullptr;
    CloudPresenceView* m_presenceView = nullptr;
    QList<QWidget*> m_geoSections;
    QTimer* m_timer = nullptr;
};

} // namespace orvane
