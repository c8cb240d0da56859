// The update dialog: check, download with progress, installer launch, and the licence notice.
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
#include <algorithm>

namespace orvane {

// Runs one update dialog through checking, downloading and launching the installer. check() leads
// through the service to checkFinished(), which stores the release in m_info and offers the
// button; download() fetches it, and downloadFinished() stores the path and calls
// launchInstaller(). The service answers later, so flags carry the state between calls: m_checking
// and m_downloading hold back a second request, m_showResult remembers that a user waits, and
// m_dialogClosed marks a dialog on its way out, which late answers must leave alone.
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

// Builds the dialog if none exists; the widget members are QPointers, so they turn null when the
// dialog deletes itself and the next call builds a fresh one.
void UpdateController::ensureDialog()
{
    if (m_dialog)
        return;
    auto* dialog = new QDialog(m_parent);
    dialog->setObjectName(QStringLiteral("OrvaneUpdateDialog"));
    dialog->setWindowTitle(tr("Orvane 软件升级"));
    // Closing deletes the dialog through the event loop, so m_dialog can stay set for a while
    // after finished; m_dialogClosed covers that gap.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->resize(560, 400);
    auto* layout = new QVBoxLayout(dialog);
    auto* status = new QLabel(dialog);
    status->setObjectName(QStringLiteral("UpdateStatus"));
    status->setWordWrap(true);
    // Version and error text from a check end up in this label; plain text keeps markup in them
    // from being interpreted.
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
    connect(download, &QPushButton::clicked, this, &UpdateController::download);
    auto* licences = buttons->addButton(tr("开源许可"), QDialogButtonBox::ActionRole);
    licences->setObjectName(QStringLiteral("UpdateLicenses"));
    connect(licences, &QPushButton::clicked, this, &UpdateController::showLicences);
    // The box shows every button it lays out, so the hidden one is hidden after the last is added.
    download->hide();
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    // Reached from the close button and the window's own close alike, so both cancel a running
    // download.
    connect(dialog, &QDialog::finished, this, &UpdateController::dialogFinished);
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

// An open dialog is only raised, without a new request, so a result or running download on show
// stays untouched.
void UpdateController::check(bool interactive)
{
    if (m_dialog) {
        m_dialog->show();
        m_dialog->raise();
        m_dialog->activateWindow();
        return;
    }
    // A user asking while a silent check is in flight joins it: the flag turns true and the one
    // answer is shown to them. A later silent call cannot turn it back.
    m_showResult = m_showResult || interactive;
    m_dialogClosed = false;
    if (interactive) {
        ensureDialog();
        m_status->setText(
            tr("版本系列：Orvane-AE\n当前版本：%1\n正在检查更新…").arg(QCoreApplication::applicationVersion()));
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
    // A silent check that brings no available update, a failed one included, ends here without a
    // dialog.
    if (m_dialogClosed || (!info.updateAvailable && !userWaiting))
        return;
    ensureDialog();
    m_info = info;
    // Forgetting the earlier path makes the button download again instead of opening the installer
    // of a previous result.
    m_downloadedPath.clear();
    QString text = seriesLine();
    if (!info.error.isEmpty()) {
        text += QLatin1Char('\n') + info.error;
    } else {
        QString verdict;
        // The service has decided whether an update exists; the text comparison only picks between
        // the other two messages. Without an update, a server version 1.2.0 reads as current on
        // 1.2.0 and as older than the running version on 1.3.0.
        if (info.updateAvailable)
            verdict = tr("有新版本可用。下载将在软件内完成，校验通过后启动安装。");
        else if (info.version == QCoreApplication::applicationVersion())
            verdict = tr("已是最新版本。");
        else
            verdict = tr("当前版本比公开版本更新，无需降级。");
        text += tr("\n服务器版本：%1\n%2").arg(info.version, verdict);
    }
    if (m_status)
        m_status->setText(text);
    if (m_notes)
        m_notes->setPlainText(info.releaseNotes);
    if (m_progress)
        m_progress->hide();
    if (m_transferred)
        m_transferred->hide();
    if (m_closeButton)
        m_closeButton->setText(tr("关闭"));
    if (m_downloadButton) {
        // A build without an update platform never gets an available update, so never this button.
        m_downloadButton->setText(tr("下载并安装更新"));
        m_downloadButton->setEnabled(true);
        m_downloadButton->setVisible(info.updateAvailable && info.error.isEmpty());
    }
    m_dialog->show();
    m_dialog->raise();
}

void UpdateController::download()
{
    if (!m_downloadedPath.isEmpty()) {
        launchInstaller();
        return;
    }
    if (m_downloading || !m_dialog || !m_info.updateAvailable || !m_info.error.isEmpty())
        return;
    // Cleared only in downloadFinished(), so it depends on the service running the completion for
    // every download.
    m_downloading = true;
    if (m_downloadButton)
        m_downloadButton->setEnabled(false);
    // Only the label changes: the button still rejects the dialog, and dialogFinished() does the
    // cancelling.
    if (m_closeButton)
        m_closeButton->setText(tr("取消下载"));
    if (m_progress) {
        m_progress->setValue(0);
        m_progress->show();
    }
    if (m_transferred) {
        m_transferred->setText(tr("正在连接下载服务器…"));
        m_transferred->show();
    }
    if (m_status)
        m_status->setText(tr("正在下载 Orvane %1，关闭此窗口将取消下载。").arg(m_info.version));
    // The service may outlive this controller (it can be given one): late calls find it gone.
    const QPointer<UpdateController> self(this);
    m_service->download(
        m_info,
        [self](qint64 received, qint64 total) {
            if (self)
                self->downloadProgress(received, total);
        },
        [self](const UpdateDownloadResult& result) {
            if (self)
                self->downloadFinished(result);
        },
        QString());
}

// A report may come after the dialog was closed, hence the test first. 150 of 200 bytes gives 75
// percent; a total below 1 gives 0 instead of dividing by it.
void UpdateController::downloadProgress(qint64 received, qint64 total)
{
    if (!m_dialog || m_dialogClosed)
        return;
    // 100 % means verified, which only the completion knows.
    const int percent = total < 1 ? 0 : int(std::min<qint64>(received * 100 / total, 99));
    if (m_progress)
        m_progress->setValue(percent);
    constexpr double kMegabyte = 1048576.0;
    if (m_transferred)
        m_transferred->setText(tr("已下载 %1 MB / %2 MB")
                                   .arg(QString::number(double(received) / kMegabyte, 'f', 1),
                                        QString::number(double(total) / kMegabyte, 'f', 1)));
    if (received == total && m_status)
        m_status->setText(tr("正在校验更新文件…"));
}

void UpdateController::downloadFinished(const UpdateDownloadResult& result)
{
    // Reset before the early return, or a download cancelled by closing would block the next one.
    m_downloading = false;
    if (!m_dialog || m_dialogClosed)
        return;
    if (m_closeButton)
        m_closeButton->setText(tr("关闭"));
    if (m_downloadButton)
        m_downloadButton->setEnabled(true);
    // Success needs a path, no error and no cancellation. Otherwise m_downloadedPath stays empty,
    // so the button downloads afresh.
    if (result.filePath.isEmpty() || !result.error.isEmpty() || result.cancelled) {
        if (m_status)
            m_status->setText(result.cancelled ? tr("下载已取消，安装未启动。") : result.error);
        if (m_downloadButton)
            m_downloadButton->setText(tr("重新下载更新"));
        return;
    }
    m_downloadedPath = result.filePath;
    if (m_progress)
        m_progress->setValue(100);
    if (m_status)
        m_status->setText(tr("下载完成，校验通过。正在准备安装…"));
    if (m_downloadButton)
        m_downloadButton->setText(tr("启动安装"));
    launchInstaller();
}

void UpdateController::launchInstaller()
{
    if (m_downloadedPath.isEmpty() || !m_dialog || m_dialogClosed)
        return;
    // Disabled before the question so that a click during its event loop cannot start a second
    // launch; after a successful launch it stays disabled.
    if (m_downloadButton)
        m_downloadButton->setEnabled(false);
    // The unsaved-changes question may run an event loop: the dialog can close meanwhile.
    if (m_beforeInstall && !m_beforeInstall()) {
        // The path is kept, so the button can retry the launch without another download. An empty
        // m_beforeInstall skips the question.
        if (m_status)
            m_status->setText(tr("更新已下载，安装未启动。请保存工程后点击“启动安装”。"));
        if (m_downloadButton)
            m_downloadButton->setEnabled(true);
        return;
    }
    if (!m_dialog || m_dialogClosed)
        return;
    const QString error = m_openInstaller(m_downloadedPath);
    if (!error.isEmpty()) {
        if (m_status)
            m_status->setText(error);
        if (m_downloadButton) {
            m_downloadButton->setText(tr("重试启动安装"));
            m_downloadButton->setEnabled(true);
        }
        return;
    }
    // The installer runs on its own; this program keeps running until the user quits it.
    if (m_status)
        m_status->setText(tr("更新安装文件已打开。请退出旧版 Orvane，完成安装后启动新版。"));
}

// m_showResult is dropped so that a check answer still under way counts as unasked for, and the
// closed flag is set before cancelling so that the completion finds it.
void UpdateController::dialogFinished()
{
    m_showResult = false;
    m_dialogClosed = true;
    // Ends as cancelled through the completion, which then changes nothing.
    if (m_downloading && m_service->cancelDownload)
        m_service->cancelDownload();
}

} // namespace orvane
