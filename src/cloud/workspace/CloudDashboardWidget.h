// The overview page of the workspace window: a scroll area whose whole content is replaced by
// each rebuild, and the short message pages other parts of the window put in the same place.
#pragma once

#include <QColor>
#include <QJsonObject>
#include <QScrollArea>

#include <functional>

class QVBoxLayout;

namespace orvane {

class CloudDashboardWidget : public QScrollArea {
public:
    explicit CloudDashboardWidget(QWidget* parent = nullptr);
    ~CloudDashboardWidget() override;

    // Asks the window to show a section ("profile" opens the profile editing).
    std::function<void(const QString&)> sectionRequested;
    // Asks the window for the action menu of one asset record.
    std::function<void(const QJsonObject&)> contextMenuRequested;
    QColor accentColor{QStringLiteral("#426b96")};
    QColor trackColor{QStringLiteral("#d5deea")};
    QColor textColor{QStringLiteral("#233344")};
};

// Deletes the area's content and installs an empty "CloudDashboardContent" page; returns its
// layout for the caller to fill.
QVBoxLayout* resetDashboardContent(QScrollArea* area);

// A title ("CloudPageTitle") and a message ("cloudDashboardMessage"), both already translated.
void showDashboardMessage(QScrollArea* area, const QString& title, const QString& message);

} // namespace orvane
