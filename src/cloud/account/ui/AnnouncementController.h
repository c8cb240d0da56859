// The service's announcements: polling, validation, the per-account read state, and the views that
// show them (the header ticker, the detail dialog and the information centre).
#pragma once

#include "cloud/account/ui/AnnouncementTicker.h"
#include "cloud/client/CloudResponse.h"
#include "jobs/OwnedTasks.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <memory>

class QLabel;
class QListWidget;
class QWidget;

namespace orvane {

class CloudClient;
class CloudCommunityWidget;
class InformationDialog;

// Polls every minute (first after 1.5 s), keeps at most ten valid announcements and remembers per
// service and account which revision of each one the user has opened.
class AnnouncementController : public QObject {
    Q_OBJECT
public:
    AnnouncementController(std::shared_ptr<CloudClient> client, QWidget* parent);

    // Switches to another account: empties the list and loads that account's read state.
    void setAccountId(std::int64_t accountId);
    // Starts one request unless one is in flight.
    void refresh();
    // Renders the ticker's entries, the centre's list and its status line from the current state.
    void renderList();

    // The scrolling ticker ("WorkbenchAnnouncementTicker") for the header's centre column.
    AnnouncementTicker* createTicker(QWidget* parent);
    // Opens the information centre, or raises and refreshes it when it is open.
    void showCenter();
    void showDetail(const QJsonObject& announcement);
    void showCurrentDetail();
    // Records the announcement's revision as read, unless the account changed since `accountAtOpen`.
    void markRead(const QJsonObject& announcement, std::int64_t accountAtOpen);

    std::int64_t accountId() const { return m_accountId; }
    const QJsonArray& announcements() const { return m_announcements; }
    bool busy() const { return m_busy; }
    // The settings key of the current account's read state.
    QString readStateKey() const;

    // The interface language (true: English); set by the work area before renderList.
    bool language = false;

private:
    void applyRefreshResult(const TaskResult<CloudResponse>& result, std::int64_t requestAccount);
    // Chinese or English by `language`.
    QString pick(const char* chinese, const char* english) const;

    std::shared_ptr<CloudClient> m_client;
    QPointer<QWidget> m_parentWidget;
    QPointer<AnnouncementTicker> m_ticker;
    QPointer<InformationDialog> m_centre;
    QPointer<QListWidget> m_announcementList;
    QPointer<QLabel> m_statusLabel;
    QPointer<CloudCommunityWidget> m_communityWidget;
    QString m_serviceUrlText;
    QJsonArray m_announcements;
    QJsonObject m_readState;
    std::int64_t m_accountId = -1;
    bool m_busy = false;
    QString m_lastError;
    // Last, so the request ends before the rest of the controller goes.
    OwnedTasks m_tasks;
};

// The valid announcements of a reply's "results", in order, at most ten; the first of equal ids wins.
QJsonArray validAnnouncements(const QJsonArray& results);

} // namespace orvane
