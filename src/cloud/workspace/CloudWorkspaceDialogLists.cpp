// The workspace window's lists and actions: reloading a section, the action state and dispatch.
#include "cloud/workspace/CloudWorkspaceDialog.h"

#include "cloud/account/CloudRoleLabel.h"
#include "cloud/account/ui/CloudCommunityWidget.h"
#include "cloud/client/CloudClient.h"
#include "cloud/workspace/DashboardText.h"
#include "cloud/workspace/WorkspaceSections.h"
#include "i18n/UiText.h"

#include <QLabel>
#include <QPushButton>
#include <QTableWidget>

namespace orvane {

namespace {

// Sections whose page is a paged list (everything but the dashboard, community and communications).
bool isListSection(const QString& key)
{
    return key != QLatin1String("overview") && !isCommunitySection(key) && !isCommunicationsSection(key);
}

} // namespace

void CloudWorkspaceDialog::refreshList()
{
    if (m_busy)
        return;
    if (m_communications && isCommunicationsSection(m_section)) {
        refreshCommunications();
        return;
    }
    if (isCommunitySection(m_section)) {
        m_community->showSection(m_section);
        return;
    }
    if (m_section == QLatin1String("overview")) {
        refreshOverview();
        return;
    }
    // The list sections load with the resource lists.
}

void CloudWorkspaceDialog::updateActions()
{
    if (m_actions.isEmpty())
        return;
    const bool member = signedIn();
    if (member) {
        const CloudAccount account = m_client.account();
        const QString name = account.displayName.isEmpty() ? account.username : account.displayName;
        const QString role = cloudRoleLabel(account.forumRole, localizeDashboardLabel(account.roleLabel));
        m_accountSummary->setText(QStringLiteral("%1 · %2").arg(name, role));
    } else {
        m_accountSummary->setText(uiText("访客 · 只能浏览公共资源"));
    }
    if (QPushButton* session = m_actions.value(QStringLiteral("session")))
        session->setText(member ? uiText("退出账号") : uiText("登录账号"));
    for (QPushButton* button : std::as_const(m_actions))
        button->setEnabled(!m_busy);

    const bool list = isListSection(m_section);
    if (QPushButton* previous = m_actions.value(QStringLiteral("previous"))) {
        previous->setVisible(list);
        previous->setEnabled(list && m_page > 1 && !m_busy);
    }
    if (QPushButton* next = m_actions.value(QStringLiteral("next"))) {
        next->setVisible(list);
        next->setEnabled(list && m_hasNext && !m_busy);
    }
}

void CloudWorkspaceDialog::handleAction(const QString& key)
{
    if (m_busy)
        return;
    if (key == QLatin1String("previous")) {
        m_page = std::max(1, m_page - 1);
        refreshList();
    } else if (key == QLatin1String("next")) {
        ++m_page;
        refreshList();
    } else if (key == QLatin1String("refresh")) {
        m_thumbnailCache.clear();
        m_page = 1;
        refreshList();
    }
}

void CloudWorkspaceDialog::populateList(const QJsonObject& reply)
{
    Q_UNUSED(reply);
}

QJsonObject CloudWorkspaceDialog::selectedItem() const
{
    if (isCommunicationsSection(m_section) || isCommunitySection(m_section))
        return {};
    if (m_section == QLatin1String("overview"))
        return m_contextItem;
    const int row = m_table ? m_table->currentRow() : -1;
    if (row < 0 || row >= m_items.size())
        return {};
    return m_items.at(row).toObject();
}

void CloudWorkspaceDialog::showActionMenu(const QPoint& globalPos)
{
    Q_UNUSED(globalPos);
}

void CloudWorkspaceDialog::editProfile() {}

} // namespace orvane
