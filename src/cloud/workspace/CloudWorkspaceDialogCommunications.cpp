// The workspace window's communications sections: the page of chats and contacts, the contacts
// dock's requests, and navigation that waits while a request runs.
#include "cloud/workspace/CloudWorkspaceDialog.h"

#include "cloud/client/CloudClient.h"
#include "interconnect/ContactsController.h"
#include "interconnect/InterconnectController.h"
#include "interconnect/ui/CloudCommunicationsWidget.h"
#include "interconnect/ui/CloudContactsDock.h"
#include "cloud/workspace/WorkspaceSections.h"

#include <QListWidget>
#include <QStackedWidget>
#include <QTabWidget>

namespace orvane {

void CloudWorkspaceDialog::attachCommunications(ContactsController& contacts, InterconnectController& interconnect,
                                                CloudContactsDock* dock, CloudInterconnectDialog* interconnectDialog)
{
    if (m_communications || !dock || !interconnectDialog || isVideoPick())
        return;
    m_contacts = &contacts;
    m_interconnect = &interconnect;
    m_contactsDock = dock;
    // Made with the page stack as parent, so the embedded chat finds this window as its window
    // (it watches the window's activation to mark messages read).
    m_communications = new CloudCommunicationsWidget(contacts, interconnect, dock, interconnectDialog, m_pages);
    m_pages->addWidget(m_communications);
    connect(m_communications, &CloudCommunicationsWidget::sectionRequested, this, [this](const QString& key) {
        if (m_busy || !signedIn())
            return;
        // Handed over as the section to select, so the navigation sees the section change and the
        // status line follows it.
        rebuildNavigation(key);
    });
    connect(dock, &CloudContactsDock::openConversation, this,
            [this](const QString& endpointId, int tabIndex) { showPeer(endpointId, tabIndex); });
    connect(dock, &CloudContactsDock::notificationCountChanged, this, [this](qint64 count) { setChatBadge(count); });
    rebuildNavigation(signedIn() ? QStringLiteral("contacts") : QStringLiteral("public"));
}

void CloudWorkspaceDialog::setChatBadge(qint64 count)
{
    m_unreadChat = count;
    for (int i = 0; i < m_navigation->count(); ++i) {
        QListWidgetItem* item = m_navigation->item(i);
        if (item->data(Qt::UserRole).toString() == QLatin1String("chat"))
            item->setData(Qt::UserRole + 1, count);
    }
}

void CloudWorkspaceDialog::navigateOrDefer(std::function<void(bool waited)> navigation)
{
    if (m_busy)
        m_deferredNavigation = std::move(navigation); // the newest request wins
    else
        navigation(false);
}

void CloudWorkspaceDialog::present(Focus focus)
{
    if (focus == Focus::Take) {
        show();
        raise();
        activateWindow();
        return;
    }
    if (isVisible())
        return;
    // Shown behind the window the user types in: window managers give a new window the focus
    // unless it is marked as shown without activation.
    setAttribute(Qt::WA_ShowWithoutActivating, true);
    show();
    setAttribute(Qt::WA_ShowWithoutActivating, false);
}

void CloudWorkspaceDialog::showCommunications(const QString& section, const QString& unused, Focus focus)
{
    Q_UNUSED(unused);
    if (!m_communications)
        return;
    const QString target = isCommunicationsSection(section) ? section : QStringLiteral("contacts");
    navigateOrDefer([this, target, focus](bool waited) {
        // Tested when the navigation runs: a member who signed out meanwhile gets nothing.
        if (!signedIn())
            return;
        rebuildNavigation(target);
        m_communications->showSection(m_section);
        refreshCommunicationsPage();
        present(waited ? Focus::Leave : focus);
    });
}

void CloudWorkspaceDialog::showPeer(const QString& endpointId, int mode, Focus focus)
{
    if (!m_communications)
        return;
    navigateOrDefer([this, endpointId, mode, focus](bool waited) {
        if (!signedIn())
            return;
        rebuildNavigation(QStringLiteral("contacts"));
        m_communications->showPeer(endpointId, mode);
        present(waited ? Focus::Leave : focus);
    });
}

void CloudWorkspaceDialog::refreshCommunications()
{
    if (m_busy)
        return;
    m_communications->showSection(m_section);
    refreshCommunicationsPage();
}

void CloudWorkspaceDialog::refreshCommunicationsPage()
{
    m_contacts->refresh();
    m_interconnect->refresh();
    // The members list reloads from its first page only while the dock shows it.
    const auto* tabs = m_contactsDock->findChild<QTabWidget*>(QStringLiteral("ContactsTabs"));
    if (tabs && tabs->currentIndex() == 3)
        m_contacts->loadMembers(true);
    m_communications->refreshView();
}

} // namespace orvane
