// The workspace window's dashboard and presence: the overview load and the online counts.
#include "cloud/workspace/CloudWorkspaceDialog.h"

#include "cloud/account/PresenceLabels.h"
#include "cloud/account/ServiceLabel.h"
#include "cloud/account/ui/CloudTaskResponse.h"
#include "cloud/client/CloudClient.h"
#include "cloud/content/WorkspaceJson.h"
#include "cloud/workspace/CloudDashboardWidget.h"
#include "cloud/workspace/DashboardCards.h"
#include "cloud/workspace/DashboardText.h"
#include "cloud/workspace/WorkspacePresence.h"
#include "i18n/UiText.h"
#include "i18n/ui/UiTextBindings.h"

#include <QLabel>
#include <QTableWidget>

namespace orvane {

namespace {

// Ten seconds, the limit handed to fetchPresence with each presence request.
constexpr int kPresenceTimeoutMs = 10000;
// Counted from zero, so this is the seventh column. It must stay the column where the users
// section shows presence, because applyPresence writes there directly.
constexpr int kPresenceColumn = 6;

} // namespace

// Drops the stored snapshot first, so a failed load leaves nothing for renderOverview to draw. A
// visitor gets a welcome text without a request; a member's account is read before the statistics,
// and a failure there takes the place of the dashboard reply.
void CloudWorkspaceDialog::refreshOverview()
{
    m_overview = {};
    m_contextItem = {};
    if (!signedIn()) {
        showDashboardMessage(m_dashboard, uiText("欢迎使用 Orvane 云工作台"),
                             uiText("登录后查看工作概览、空间用量和作品管理。也可以从左侧浏览公共资源。"));
        bindUiText(m_status, QStringLiteral("点击右上角“登录账号”登录，或选择“公共资源”。"), "text");
        return;
    }
    showDashboardMessage(m_dashboard, uiText("工作台概览"), uiText("正在读取云端统计…"));
    CloudClient* client = &m_client;
    runRequest(
        [client] {
            const CloudResponse account = client->fetchAccount();
            if (!account.ok())
                return account;
            return client->request("GET", QStringLiteral("/api/v1/dashboard/"), QJsonObject());
        },
        [this](const CloudResponse& response) {
            rebuildNavigation(QString());
            QString error;
            // setData can refuse the body. Only an accepted one is stored, so a later redraw works
            // on data the dashboard has already taken.
            if (m_dashboard->setData(response.body, &error)) {
                m_overview = response.body;
                // This works here because runRequest ends busy before it calls back;
                // refreshPresence does nothing while busy.
                refreshPresence();
                bindUiText(m_status,
                           QStringLiteral("已连接云服务 · ") +
                               serviceLabelSource(jsonText(response.body, QStringLiteral("scope_label"))),
                           "text");
            } else {
                showDashboardMessage(m_dashboard, uiText("工作概览暂时不可用"), error);
                setLiteralUiText(m_status, error, "text");
            }
        },
        [this](const CloudResponse& response) {
            // Giving a failure function replaces the warning box, so the error stands in the
            // dashboard with advice on how to go on.
            showDashboardMessage(m_dashboard, uiText("工作概览暂时不可用"),
                                 translateUiText(response.error, uiLanguageIsEnglish()) +
                                     uiText("\n点击“刷新”重试，或从左侧继续管理资源。"));
        },
        false);
}

// Draws the stored reply again without a request. An empty result means success or that nothing is
// stored; otherwise it is setData's error.
QString CloudWorkspaceDialog::renderOverview()
{
    if (m_overview.isEmpty())
        return {};
    QString error;
    m_dashboard->setData(m_overview, &error);
    return error;
}

void CloudWorkspaceDialog::clearPresenceCard()
{
    updatePresenceCard(m_dashboard, {});
}

// Runs beside runRequest with its own flag, so the window stays usable during the load. Failures
// raise no message; they count as empty presence. Only the overview and users sections ask for it.
void CloudWorkspaceDialog::refreshPresence()
{
    if (m_presenceBusy || m_busy || !isVisible() || !signedIn())
        return;
    const bool overview = m_section == QLatin1String("overview");
    if (!overview && m_section != QLatin1String("users"))
        return;
    QString path = QStringLiteral("/api/v1/dashboard/presence/");
    if (!overview) {
        const QStringList ids = presenceMemberIds(m_items, m_client.currentAccountId());
        // With nobody to ask about, the old presence is cleared and no request is made.
        if (ids.isEmpty()) {
            applyPresence({});
            return;
        }
        path = teamPresencePath(ids.join(QLatin1Char(',')));
    }

    // Account, session and section are noted now and compared on arrival, so an answer for an
    // earlier account or another section is dropped.
    const qint64 accountId = m_client.currentAccountId();
    const quint64 epoch = m_client.sessionSerial();
    const QString section = m_section;
    m_presenceBusy = true;
    // The window refuses to close while presence is busy, and its destructor waits for the task, so
    // the client outlives it.
    CloudClient* client = &m_client;
    m_tasks.add(startTask<CloudResponse>(
        this, cloudRequestWork([client, path] { return client->fetchPresence(path, kPresenceTimeoutMs); }),
        [this, accountId, epoch, section](const TaskResult<CloudResponse>& result) {
            // Must come before the early return: a flag left set would block further presence
            // loads and keep the window from closing.
            m_presenceBusy = false;
            if (m_client.currentAccountId() != accountId || m_client.sessionSerial() != epoch || m_section != section)
                return;
            const CloudResponse response = taskResponse(result);
            const QJsonObject presence = response.ok() ? response.body : QJsonObject();
            if (section == QLatin1String("overview")) {
                // Stored with the snapshot so that renderOverview redraws the presence too.
                if (!m_overview.isEmpty())
                    m_overview.insert(QStringLiteral("presence"), presence);
                updatePresenceCard(m_dashboard, presence);
            } else {
                applyPresence(presence);
            }
        }));
}

// Replaces the presence map in any section, but touches the table only in the users section. Cells
// are changed in place, which leaves the rows and the selection alone.
void CloudWorkspaceDialog::applyPresence(const QJsonObject& presence)
{
    const QJsonObject permissions = m_client.account().onlinePermissions;
    m_presence = presenceByMember(presence, permissions, m_client.currentAccountId());
    if (m_section != QLatin1String("users") || m_table == nullptr)
        return;
    m_table->setColumnHidden(kPresenceColumn, !presenceColumnAllowed(permissions));
    for (qsizetype row = 0; row < m_items.size(); ++row) {
        QTableWidgetItem* cell = m_table->item(int(row), kPresenceColumn);
        if (cell == nullptr)
            continue;
        // A member missing from the new map gets an empty object, so text from an earlier answer
        // is overwritten.
        const QJsonObject member = m_presence.value(memberRecordId(m_items.at(row).toObject()));
        cell->setText(presenceSummaryText(member));
        cell->setToolTip(presenceGeoToolTip(member));
    }
}

} // namespace orvane
