// The overview page of the workspace window and its message pages.
#include "cloud/workspace/CloudDashboardWidget.h"

#include "cloud/workspace/WorkspacePainting.h"
#include "i18n/UiText.h"

#include <QLabel>
#include <QVBoxLayout>

namespace orvane {

CloudDashboardWidget::CloudDashboardWidget(QWidget* parent)
    : QScrollArea(parent)
{
    setObjectName(QStringLiteral("cloudDashboard"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    showDashboardMessage(this, uiText("工作台概览"), uiText("正在读取云端统计…"));
}

CloudDashboardWidget::~CloudDashboardWidget() = default;

QVBoxLayout* resetDashboardContent(QScrollArea* area)
{
    // takeWidget hands the old page back to us; deleting it later keeps a caller that is still
    // inside one of its child's signal handlers safe.
    if (QWidget* old = area->takeWidget())
        old->deleteLater();
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("CloudDashboardContent"));
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(4, 0, 12, 8);
    layout->setSpacing(16);
    area->setWidget(content);
    return layout;
}

void showDashboardMessage(QScrollArea* area, const QString& title, const QString& message)
{
    QVBoxLayout* layout = resetDashboardContent(area);
    QWidget* content = area->widget();
    layout->addWidget(makeCloudLabel(title, content, "CloudPageTitle"));
    layout->addWidget(makeCloudLabel(message, content, "cloudDashboardMessage"));
    layout->addStretch(1);
}

} // namespace orvane
