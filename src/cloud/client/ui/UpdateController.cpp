// Check flow of the update dialog; downloads arrive with the update endpoint.
#include "cloud/client/ui/UpdateController.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace orvane {

UpdateController::UpdateController(QWidget* parent, UpdateService* service, std::function<bool()> beforeInstall,
                                   std::function<QString(const QString&)> openInstaller,
                                   std::function<void()> closeWindow)
    : QObject(parent)
    , m_parent(parent)
    , m_service(service ? service : new UpdateService(this))
    , m_beforeInstall(std::move(beforeInstall))
    , m_openInstaller(openInstaller ? std::move(openInstaller) : &UpdateService::openInstaller)
    , m_closeWindow(std::move(closeWindow))
{}

QString UpdateController::seriesLine() const
{
    return tr("版本系列：Orvane-AE\n当前版本：%1").arg(QCoreApplication::applicationVersion());
}

void UpdateController::ensureDialog()
{
    if (m_dialog)
        return;
    auto* dialog = new QDialog(m_parent);
    dialog->setObjectName(QStringLiteral("OrvaneUpdateDialog"));
    dialog->setWindowTitle(tr("Orvane 软件升级"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->resize(560, 400);
    auto* layout = new QVBoxLayout(dialog);
    auto* status = new QLabel(dialog);
    status->setObjectName(QStringLiteral("UpdateStatus"));
    status->setWordWrap(true);
    status->setTextFormat(Qt::PlainText);
    layout->addWidget(status);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, dialog);
    buttons->button(QDialogButtonBox::Close)->setText(tr("关闭"));
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    connect(dialog, &QDialog::finished, this, [this] { m_dialogClosed = true; });
    m_dialog = dialog;
    m_status = status;
}

void UpdateController::check(bool interactive)
{
    if (m_dialog) {
        m_dialog->show();
        m_dialog->raise();
        m_dialog->activateWindow();
        return;
    }
    m_showResult = m_showResult || interactive;
    m_dialogClosed = false;
    if (interactive) {
        ensureDialog();
        m_status->setText(seriesLine() + tr("\n正在检查更新…"));
        m_dialog->show();
    }
    if (!m_checking) {
        m_checking = true;
        m_service->check([this](const UpdateInfo& info) { checkFinished(info); });
    }
}

void UpdateController::checkFinished(const UpdateInfo& info)
{
    const bool userWaiting = m_showResult;
    m_checking = false;
    m_showResult = false;
    if (m_dialogClosed || (!info.updateAvailable && !userWaiting))
        return;
    ensureDialog();
    m_info = info;
    QString text = seriesLine();
    if (!info.error.isEmpty())
        text += QLatin1Char('\n') + info.error;
    else
        text += tr("\n服务器版本：%1").arg(info.version);
    m_status->setText(text);
    m_dialog->show();
    m_dialog->raise();
}

} // namespace orvane
