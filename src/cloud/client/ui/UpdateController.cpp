// Check flow of the update dialog and the licence notice.
#include "cloud/client/ui/UpdateController.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QTextEdit>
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
    auto* notes = new QTextEdit(dialog);
    notes->setReadOnly(true);
    layout->addWidget(notes, 1);
    auto* progress = new QProgressBar(dialog);
    progress->setObjectName(QStringLiteral("UpdateDownloadProgress"));
    progress->setRange(0, 100);
    progress->setValue(0);
    progress->hide();
    layout->addWidget(progress);
    auto* transferred = new QLabel(dialog);
    transferred->setObjectName(QStringLiteral("UpdateTransferredBytes"));
    transferred->setWordWrap(true);
    transferred->hide();
    layout->addWidget(transferred);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, dialog);
    QPushButton* close = buttons->button(QDialogButtonBox::Close);
    close->setText(tr("关闭"));
    auto* download = buttons->addButton(tr("下载并安装更新"), QDialogButtonBox::ActionRole);
    download->setObjectName(QStringLiteral("UpdateDownload"));
    download->hide();
    auto* licences = buttons->addButton(tr("开源许可"), QDialogButtonBox::ActionRole);
    licences->setObjectName(QStringLiteral("UpdateLicenses"));
    connect(licences, &QPushButton::clicked, this, &UpdateController::showLicences);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    connect(dialog, &QDialog::finished, this, [this] { m_dialogClosed = true; });
    m_dialog = dialog;
    m_status = status;
    m_notes = notes;
    m_progress = progress;
    m_transferred = transferred;
    m_downloadButton = download;
    m_closeButton = close;
}

QString UpdateController::licenceText()
{
    // The Linux build ships Debian's FFmpeg, which is built with GPL parts (libx264): its
    // licence is stated as it is, not as the LGPL of a reduced build.
    return QStringLiteral("Orvane\nOrvane-AE %1\nQt: LGPL v3\nFFmpeg: GPL v2 or later\nWebP: BSD-3-Clause\n\n")
               .arg(QCoreApplication::applicationVersion()) +
           tr("完整许可证及库替换说明随程序提供。对应版本的源码和构建说明：") +
           QStringLiteral("\nhttps://orvane.app/source/");
}

void UpdateController::showLicences()
{
    QMessageBox::about(m_parent, tr("开源许可"), licenceText());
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
    if (!info.error.isEmpty()) {
        text += QLatin1Char('\n') + info.error;
    } else {
        QString verdict;
        if (info.updateAvailable)
            verdict = tr("有新版本可用。下载将在软件内完成，校验通过后启动安装。");
        else if (info.version == QCoreApplication::applicationVersion())
            verdict = tr("已是最新版本。");
        else
            verdict = tr("当前版本比公开版本更新，无需降级。");
        text += tr("\n服务器版本：%1\n%2").arg(info.version, verdict);
    }
    m_status->setText(text);
    if (m_notes)
        m_notes->setPlainText(info.releaseNotes);
    if (m_progress)
        m_progress->hide();
    if (m_transferred)
        m_transferred->hide();
    if (m_closeButton)
        m_closeButton->setText(tr("关闭"));
    // Downloading an installer needs a platform of the update protocol; this build has none, so
    // an available update is never reported and the button stays hidden.
    if (m_downloadButton)
        m_downloadButton->hide();
    m_dialog->show();
    m_dialog->raise();
}

} // namespace orvane
