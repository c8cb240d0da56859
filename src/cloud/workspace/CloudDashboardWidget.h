// The overview page of the workspace window: a scroll area whose whole content is replaced by
// each rebuild, and the short message pages other parts of the window put in the same place.
#pragma once

#include <QColor>
#include <QJsonArray>
#include <QJsonObject>
#include <QScrollArea>

#include <functional>

class QGridLayout;
class QVBoxLayout;

namespace orvane {

class CloudDashboardWidget : public QScrollArea {
public:
    explicit CloudDashboardWidget(QWidget* parent = nullptr);
    ~CloudDashboardWidget() override;

    // Checks the reply of the dashboard request and, when it is complete, replaces the page by
    // one built from it. An incomplete reply leaves the page as it was and gives the message
    // through `error` (when given).
    bool setData(const QJsonObject& data, QString* error);

    // Asks the window to show a section ("profile" opens the profile editing).
    std::function<void(const QString&)> sectionRequested;
    // Asks the window for the action menu of one asset record.
    std::function<void(const QJsonObject&)> contextMenuRequested;
    QColor accentColor{QStringLiteral("#426b96")};
    QColor trackColor{QStringLiteral("#d5deea")};
    QColor textColor{QStringLiteral("#233344")};

private:
    void buildPage(const QJsonObject& data);
    QWidget* makeSummaryCard(QWidget* parent, const QString& title, const QString& valueName, qint64 value,
                             const QString& muted, const QString& sectionKey);
    void addDetailCards(QGridLayout* grid, QWidget* parent, const QJsonObject& data);
    void addRecentWorks(QVBoxLayout* layout, QWidget* parent, const QJsonArray& assets);
};

// True when a dashboard reply holds every member the page reads, in the types it reads them.
bool isCompleteDashboardData(const QJsonObject& data);

// Deletes the area's content and installs an empty "CloudDashboardContent" page; returns its
// layout for the caller to fill.
QVBoxLayout* resetDashboardContent(QScrollArea* area);

// A title ("CloudPageTitle") and a message ("cloudDashboardMessage"), both already translated.
void showDashboardMessage(QScrollArea* area, const QString& title, const QString& message);

} // namespace orvane
