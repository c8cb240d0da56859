// Announcement ticker and information centre of a build without an announcement service.
#include "cloud/account/ui/AnnouncementController.h"

#include "i18n/UiText.h"

#include <QLabel>
#include <QMessageBox>
#include <QWidget>

namespace orvane {

AnnouncementController::AnnouncementController(std::shared_ptr<CloudClient> client, QObject* parent)
    : QObject(parent)
    , m_client(std::move(client))
{}

QWidget* AnnouncementController::createTicker(QWidget* parent)
{
    auto* ticker = new QLabel(parent);
    ticker->setObjectName(QStringLiteral("WorkbenchAnnouncementTicker"));
    ticker->setAlignment(Qt::AlignCenter);
    m_ticker = ticker;
    renderList();
    return ticker;
}

void AnnouncementController::showCenter()
{
    QWidget* parentWidget = qobject_cast<QWidget*>(parent());
    QMessageBox::information(parentWidget, QStringLiteral("Orvane"),
                             translateUiText(QStringLiteral("信息公告服务尚未接入。"), english));
}

void AnnouncementController::renderList()
{
    // No announcements: the ticker stays empty in either language.
    if (m_ticker)
        m_ticker->clear();
}

} // namespace orvane
