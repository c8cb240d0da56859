// The workspace window's request runner: one request at a time on the global pool, its result
// applied on the GUI thread only while the session it started under still holds; and closing.
#include "cloud/workspace/CloudWorkspaceDialog.h"

#include "cloud/account/ui/CloudCommunityWidget.h"
#include "cloud/account/ui/CloudTaskResponse.h"
#include "cloud/client/CloudClient.h"
#include "cloud/workspace/CloudDashboardWidget.h"
#include "cloud/workspace/WorkspaceListPath.h"
#include "i18n/UiText.h"
#include "i18n/ui/UiTextBindings.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QTabBar>
#include <QTableWidget>
#include <QTimer>

namespace orvane {

// Guarantees to the caller: nothing happens while busy; the window is busy until the result
// arrives; busy has ended and the actions are updated before `success` or `failure` runs; neither
// runs when the session changed meanwhile (unless `keep`) or the window is gone. Without `failure`
// a warning box shows the error; without `success` the status line says the operation is done.
void CloudWorkspaceDialog::runRequest(std::function<CloudResponse()> request, ResponseFunction success,
                                      ResponseFunction failure, bool keep)
{
    if (m_busy || !request)
        return;
    setBusy(true);
    const std::uint64_t epoch = m_client.sessionSerial();
    // The window is the receiver: a destroyed window's completion never runs.
    m_tasks.add(startTask<CloudResponse>(this, cloudRequestWork(std::move(request)),
                                         [this, epoch, keep, success = std::move(success),
                                          failure = std::move(failure)](const TaskResult<CloudResponse>& result) {
                                             completeRequest(taskResponse(result), epoch, keep, success, failure);
                                         }));
}

void CloudWorkspaceDialog::completeRequest(const CloudResponse& response, std::uint64_t epoch, bool keep,
                                           const ResponseFunction& success, const ResponseFunction& failure)
{
    setBusy(false);
    if (!keep && epoch != m_client.sessionSerial()) {
        // Another account's (or nobody's) data must not be shown: start over in this session.
        m_thumbnailCache.clear();
        clearPrivateLists();
        rebuildNavigation(signedIn() ? QStringLiteral("overview") : QStringLiteral("public"));
        if (!m_deferredNavigation) {
            QTimer::singleShot(0, this, [this] {
                if (isVisible() && !m_busy)
                    refreshList();
            });
        }
        return;
    }
    if (response.ok()) {
        if (success)
            success(response);
        else
            bindUiText(m_status, QStringLiteral("操作完成。"), "text");
        return;
    }
    if (!signedIn()) {
        m_overview = QJsonObject();
        m_contextItem = QJsonObject();
        m_thumbnailCache.clear();
        clearPrivateLists();
        showDashboardMessage(m_dashboard, uiText("请重新登录"), uiText("之前的私有资料已清除。"));
        rebuildNavigation(m_section == QLatin1String("overview") ? QStringLiteral("overview")
                                                                 : QStringLiteral("public"));
    }
    bindUiText(m_status, response.error, "text");
    bindUiText(m_status, response.error, "toolTip");
    if (failure)
        failure(response);
    else
        QMessageBox::warning(this, uiText("Orvane 云服务"), translateUiText(response.error, uiLanguageIsEnglish()));
}

void CloudWorkspaceDialog::setBusy(bool busy)
{
    m_busy = busy;
    if (busy) {
        cancelThumbnails();
        setCursor(Qt::WaitCursor);
    } else {
        m_uploadProgress->hide();
        setCursor(Qt::ArrowCursor);
    }
    const QList<QWidget*> controls{m_scope, m_navigation, m_sort,     m_theme,    m_search,
                                   m_table, m_gallery,    m_viewMode, m_boardTabs};
    for (QWidget* control : controls)
        control->setEnabled(!busy);
    if (busy)
        bindUiText(m_status, QStringLiteral("正在连接云服务…"), "text");
    else if (m_status->text() == uiText("正在连接云服务…"))
        // Work whose completion says nothing itself (a community load, an action that only opens a
        // dialog) must not leave the line claiming that it still runs.
        bindUiText(m_status, QStringLiteral("已连接云服务 · ") + workspaceSectionLabel(m_section), "text");
    updateActions();
    if (!busy && m_deferredNavigation)
        QTimer::singleShot(0, this, [this] { runDeferredNavigation(); });
}

void CloudWorkspaceDialog::runDeferredNavigation()
{
    // Busy again by now: the navigation waits for the next time busy ends.
    if (m_busy || !m_deferredNavigation)
        return;
    const std::function<void(bool)> navigation = std::exchange(m_deferredNavigation, {});
    navigation(true);
}

void CloudWorkspaceDialog::reject()
{
    if (m_busy || m_presenceBusy)
        return;
    cancelThumbnails();
    QDialog::reject();
}

void CloudWorkspaceDialog::closeEvent(QCloseEvent* event)
{
    if (m_busy || m_presenceBusy) {
        event->ignore();
        return;
    }
    cancelThumbnails();
    QDialog::closeEvent(event);
}

} // namespace orvane
