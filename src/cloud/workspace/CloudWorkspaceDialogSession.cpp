// The workspace window's account actions: signing in and out, the profile card and the display name.
#include "cloud/workspace/CloudWorkspaceDialog.h"

#include "cloud/account/ui/CloudAccountDialog.h"
#include "cloud/account/ui/CloudCommunityWidget.h"
#include "cloud/account/ui/CloudProfileCardDialog.h"
#include "cloud/client/CloudClient.h"
#include "cloud/content/ui/WorkspaceDialogHelpers.h"
#include "cloud/workspace/CloudDashboardWidget.h"
#include "i18n/UiText.h"

#include <QListWidget>
#include <QMessageBox>
#include <QTableWidget>

namespace orvane {

namespace {

constexpr qsizetype kDisplayNameMaxLength = 80;

} // namespace

void CloudWorkspaceDialog::sessionAction()
{
    if (signedIn()) {
        CloudClient* client = &m_client;
        // The local session goes whatever the service answers, so both ends finish the same way.
        const ResponseFunction done = [this](const CloudResponse&) { completeSignOut(); };
        runRequest([client] { return client->logout(); }, done, done, true);
        return;
    }
    CloudAccountDialog dialog(m_client, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    rebuildNavigation(QStringLiteral("overview"));
    m_page = 1;
    refreshList();
}

void CloudWorkspaceDialog::completeSignOut()
{
    m_grantsTarget.clear();
    m_presence.clear();
    m_overview = QJsonObject();
    m_contextItem = QJsonObject();
    m_items = QJsonArray();
    m_thumbnailCache.clear();
    m_table->setRowCount(0);
    m_gallery->clear();
    m_community->clear();
    showDashboardMessage(m_dashboard, uiText("已退出账号"), uiText("登录后查看个人工作概览。"));
    rebuildNavigation(QStringLiteral("public"));
    m_page = 1;
    refreshList();
}

void CloudWorkspaceDialog::showProfileCard()
{
    int result = 0;
    {
        CloudProfileCardDialog card(m_client, this, false);
        result = card.exec();
    }
    if (result == CloudProfileCardDialog::EditProfile)
        editProfile();
}

void CloudWorkspaceDialog::editProfile()
{
    // The change could not be sent while another request runs: the editor waits for an idle window
    // rather than taking input it would drop.
    if (m_busy)
        return;
    const CloudAccount account = m_client.account();
    const std::optional<QStringList> texts =
        promptTextFields(this, uiText("个人资料"), {uiText("显示昵称")}, {account.displayName}, false);
    if (!texts || m_busy)
        return;
    const QString name = texts->value(0).trimmed();
    if (name.size() > kDisplayNameMaxLength) {
        QMessageBox::warning(this, uiText("个人资料"), uiText("昵称最多 80 个字符。"));
        return;
    }
    CloudClient* client = &m_client;
    runRequest(
        [client, name] {
            const CloudResponse patched = client->request("PATCH", QStringLiteral("/api/v1/auth/me/"),
                                                          QJsonObject{{QStringLiteral("display_name"), name}});
            if (!patched.ok())
                return patched;
            return client->fetchAccount();
        },
        [this](const CloudResponse&) {
            updateActions();
            refreshList();
        },
        {}, false);
}

} // namespace orvane
