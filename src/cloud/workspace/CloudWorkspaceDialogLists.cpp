// The workspace window's lists and actions: reloading a section, filling the table, the gallery
// and the board tabs, the action state, the action menu and the dispatch of action keys.
#include "cloud/workspace/CloudWorkspaceDialog.h"

#include "cloud/account/CloudRoleLabel.h"
#include "cloud/account/ui/CloudCommunityWidget.h"
#include "cloud/client/CloudClient.h"
#include "cloud/content/WorkspaceJson.h"
#include "cloud/workspace/FetchAllPages.h"
#include "cloud/workspace/HeaderCaptionFit.h"
#include "cloud/workspace/WorkspaceActionRules.h"
#include "cloud/workspace/WorkspaceBoardTabs.h"
#include "cloud/workspace/WorkspaceListColumns.h"
#include "cloud/workspace/WorkspaceListPath.h"
#include "cloud/workspace/WorkspaceSections.h"
#include "i18n/UiText.h"
#include "i18n/ui/UiTextBindings.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabBar>
#include <QTableWidget>

namespace orvane {

namespace {

// The request function of one list page (worker thread): only its own copies and the client.
CloudResponse loadListPage(CloudClient& client, QString path, bool assetSection, const QString& boardFilter)
{
    // A member's account is read again before each page, and a failed account reply is returned in
    // place of the page, so the page itself is not requested. A visitor goes straight to the page.
    if (client.isSignedIn()) {
        CloudResponse account = client.fetchAccount();
        if (!account.ok())
            return account;
    }
    QJsonObject boards;
    if (assetSection) {
        // A failed board request does not fail the list: `boards` stays empty and the page is
        // still requested.
        const CloudResponse reply =
            client.request("GET", QStringLiteral("/api/v1/resource-categories/?permission=view"));
        if (reply.ok())
            boards = reply.body;
        path = withBoardCategory(path, boards, boardFilter);
    }
    CloudResponse page = client.request("GET", path);
    // The function can hand back only one response, so the boards travel inside the page's body;
    // populateList takes them out again under the same key.
    if (assetSection)
        page.body.insert(QStringLiteral("boards"), boards);
    return page;
}

} // namespace

// Loads whatever section is current. The communications, community and overview sections hand over
// to their own loaders; the others build a path, run loadListPage on a worker and end in
// populateList. A call while busy is dropped, not queued, so callers set m_page and the section
// first and call this when the window is idle.
void CloudWorkspaceDialog::refreshList()
{
    if (m_busy)
        return;
    // Cleared only past the busy check, so a dropped call leaves the flag as it was.
    m_accountRefreshPending = false;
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

    // No record is selected while the page loads; the gallery keeps its cards until the reply.
    m_items = QJsonArray();
    m_table->setRowCount(0);
    updateActions();

    // Widgets may be read only on the GUI thread, so the path is finished here and the worker gets
    // plain copies of the path and the board filter.
    WorkspaceListQuery query;
    query.section = m_section;
    query.page = m_page;
    query.search = m_search->text();
    query.sort = m_sort->currentData().toString();
    query.videoPick = isVideoPick();
    query.grantsTarget = m_grantsTarget;
    const QString path = workspaceListPath(query);
    const bool assetSection = isAssetSection(m_section);
    const QString boardFilter = m_boardFilter;
    CloudClient* client = &m_client;
    // The empty failure function means that an error ends in runRequest's warning box, and `false`
    // means that a reply from an earlier session is discarded instead of shown.
    runRequest(
        [client, path, assetSection, boardFilter] { return loadListPage(*client, path, assetSection, boardFilter); },
        [this](const CloudResponse& response) {
            rebuildNavigation(QString());
            populateList(response.body);
            // Must follow populateList, because refreshPresence collects the member ids from
            // m_items.
            if (m_section == QLatin1String("users"))
                refreshPresence();
        },
        {}, false);
}

// Turns one list reply into the board tabs, the table, the gallery cards, the status line and the
// action state. With m_rerendering set, running thumbnail loads are neither cancelled at the start
// nor started again at the end.
void CloudWorkspaceDialog::populateList(const QJsonObject& reply)
{
    // The reply is kept together with the section it was loaded for, as m_section can change
    // later.
    m_lastReply = reply;
    m_lastReplySection = m_section;
    if (!m_rerendering)
        cancelThumbnails();
    const bool assetSection = isAssetSection(m_section);
    if (assetSection)
        rebuildBoardTabs(jsonObject(reply, QStringLiteral("boards")));

    // Table row n is m_items[n]. selectedItem and applyPresence rely on that, so the rows must
    // keep the order of this array.
    m_items = reply.value(QLatin1String("results")).toArray();
    const QJsonValue count = reply.value(QLatin1String("count"));
    // A reply with count 45 and 20 results gives a total of 45. Without a count, or with one that
    // is not a whole number such as 45.5, the total is the 20 records of this page.
    m_total = count.isDouble() ? count.toInt(int(m_items.size())) : int(m_items.size());
    // Only the presence of a next link matters; paging itself goes by m_page, not by the link.
    m_hasNext = !jsonText(reply, QStringLiteral("next")).isEmpty();

    const QStringList headers = workspaceListHeaders(m_section);
    m_table->setColumnCount(kWorkspaceListColumns);
    m_table->setProperty("orvaneUiHeaders", headers);
    applyUiTextBindings(m_table);
    // A section may have fewer captions than the table has columns. value() gives an empty string
    // past the end of the list, so the surplus columns are hidden.
    for (int column = 0; column < kWorkspaceListColumns; ++column)
        m_table->setColumnHidden(column, headers.value(column).isEmpty());
    fitHeaderCaptions(m_table, kFirstColumnWidth, kFirstColumnMinimum);

    m_table->setRowCount(int(m_items.size()));
    // Clearing and refilling would otherwise emit selection signals for a half-built gallery. The
    // blocker lives until the method returns, so it also covers the updateActions and
    // applyViewMode calls below.
    const QSignalBlocker galleryBlocker(m_gallery);
    m_gallery->clear();
    const bool covers = m_section != QLatin1String("trash");
    for (int row = 0; row < m_items.size(); ++row) {
        const QJsonObject record = m_items.at(row).toObject();
        // Shows the last presence known for the member until refreshPresence brings a new answer;
        // an unknown member gets an empty object.
        const QJsonObject presence =
            m_section == QLatin1String("users") ? m_presence.value(workspaceMemberId(record)) : QJsonObject();
        const QStringList cells = workspaceListCells(m_section, record, presence);
        for (int column = 0; column < kWorkspaceListColumns; ++column) {
            // Short cell lists are padded with empty text, so every column of the row has an item
            // that applyPresence can later write into.
            auto* cell = new QTableWidgetItem(cells.value(column));
            // Leaving out Qt::ItemIsEditable keeps the cells read-only.
            cell->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
            m_table->setItem(row, column, cell);
        }
        // Other sections stop here for each row, so their gallery stays empty after the clear
        // above.
        if (!assetSection)
            continue;
        const QString title = jsonText(record, QStringLiteral("title"));
        auto* card = new QListWidgetItem(title, m_gallery);
        card->setData(Qt::UserRole, record);
        card->setToolTip(title + QLatin1Char('\n') + jsonText(record, QStringLiteral("description")));
        // The key joins the asset id and the id of its current version, for example "a1/v2". When
        // the version becomes v3 the key changes too, and the old cover is no longer found.
        const QString coverKey = jsonText(record, QStringLiteral("id")) + QLatin1Char('/') +
                                 jsonText(jsonObject(record, QStringLiteral("current_version")), QStringLiteral("id"));
        if (covers && m_thumbnailCache.contains(coverKey))
            card->setData(Qt::UserRole + 1, m_thumbnailCache.value(coverKey));
    }

    // The section label is inserted last, so a percent sign in it cannot be taken for one of the
    // markers of the two numbers.
    bindUiText(m_status,
               QStringLiteral("第 %1 页 · 共 %2 项 · %3")
                   .arg(m_page)
                   .arg(m_total)
                   .arg(translateUiText(workspaceSectionLabel(m_section), uiLanguageIsEnglish())),
               "text");
    updateActions();
    applyViewMode();
    if (!m_rerendering)
        loadThumbnails();
}

// Replaces the tabs with the boards of the latest reply and restores the chosen one. Signals stay
// blocked throughout, so swapping the tabs is not reported as a change of tab.
void CloudWorkspaceDialog::rebuildBoardTabs(const QJsonObject& boards)
{
    const QSignalBlocker blocker(m_boardTabs);
    while (m_boardTabs->count() > 0)
        m_boardTabs->removeTab(0);
    const std::vector<WorkspaceBoardTab> tabs = workspaceBoardTabs(boards);
    for (const WorkspaceBoardTab& tab : tabs) {
        const int index = m_boardTabs->addTab(tab.name);
        m_boardTabs->setTabData(index, tab.id);
        m_boardTabs->setTabToolTip(index, tab.toolTip);
    }
    // A board no longer offered falls back to all boards.
    const int current = workspaceBoardTabIndex(tabs, m_boardFilter);
    m_boardTabs->setCurrentIndex(current);
    // Writing the id back keeps the filter and the visible tab in step after a fallback. at()
    // throws on a bad index, so workspaceBoardTabs must give at least one tab and the index must
    // lie within the list.
    m_boardFilter = tabs.at(std::size_t(current)).id;
    m_boardTabs->setToolTip(workspaceBoardBarToolTip(boards));
}

// Gives the record that the actions work on, and an empty object when there is none. In the list
// sections the table's current row decides, even while the gallery is shown; the overview uses
// m_contextItem instead.
QJsonObject CloudWorkspaceDialog::selectedItem() const
{
    if (isCommunicationsSection(m_section) || isCommunitySection(m_section))
        return {};
    if (m_section == QLatin1String("overview"))
        return m_contextItem;
    const int row = m_table ? m_table->currentRow() : -1;
    // m_items can be shorter than the table for a moment: refreshList empties it before it removes
    // the rows, so row 3 against 0 records must count as no selection.
    if (row < 0 || row >= m_items.size())
        return {};
    return m_items.at(row).toObject();
}

// Collects the window's state into one context, lets workspaceActionView decide, and applies the
// answer to the buttons, hints and summary. It has to run again whenever busy, the page, the
// session or the selection changes. While the button map is empty nothing is done.
void CloudWorkspaceDialog::updateActions()
{
    if (m_actions.isEmpty())
        return;
    const bool member = signedIn();
    const CloudAccount account = m_client.account();
    if (member) {
        const QString name = account.displayName.isEmpty() ? account.username : account.displayName;
        const QString role = cloudRoleLabel(account.forumRole, account.roleLabel);
        m_accountSummary->setText(QStringLiteral("%1 · %2").arg(name, role));
    } else {
        m_accountSummary->setText(uiText("访客 · 只能浏览公共资源"));
    }

    WorkspaceActionContext context;
    context.section = m_section;
    context.item = selectedItem();
    context.signedIn = member;
    // A visitor's account holds no rights: the flags count only with a session.
    context.canUpload = member && account.canUpload;
    context.canManageUsers = member && account.canManageUsers;
    context.canAssignRoles = member && account.canAssignRoles;
    context.busy = m_busy;
    context.videoPick = isVideoPick();
    context.hasOpenCallback = bool(m_openProject);
    // A relative folder path counts as no folder.
    context.videoFolderAbsolute = !m_videoFolder.isEmpty() && QDir::isAbsolutePath(m_videoFolder);
    context.page = m_page;
    context.hasNext = m_hasNext;
    const WorkspaceActionView view = workspaceActionView(context);

    if (QPushButton* session = m_actions.value(QStringLiteral("session")))
        bindUiText(session, QString::fromUtf8(view.sessionText), "text");
    // Rebuilt from nothing on each run. A button without an entry in the view is not recorded here
    // and so cannot appear in the action menu.
    m_actionOffered.clear();
    for (auto it = m_actions.cbegin(); it != m_actions.cend(); ++it) {
        QPushButton* button = it.value();
        const auto found = view.actions.constFind(it.key());
        if (found == view.actions.cend()) {
            // The view has no rule for this button, so only busy decides whether it can be used.
            button->setEnabled(!m_busy);
            continue;
        }
        button->setEnabled(found->enabled);
        // With keepVisibility the button stays shown or hidden as it was; likewise a null text
        // leaves its caption alone.
        if (!found->keepVisibility)
            button->setVisible(found->visible);
        if (found->text)
            bindUiText(button, QString::fromUtf8(found->text), "text");
        m_actionOffered.insert(it.key(), found->offered);
    }

    m_sort->setVisible(view.sortAndBoardsVisible);
    m_boardTabs->setVisible(view.sortAndBoardsVisible);
    // Bound, so a language switch renders them again before the next update.
    bindUiText(m_hint, QString::fromUtf8(view.hint), "text");
    const QString summary = QString::fromUtf8(view.summary);
    // The name is filled in only when a record is selected; otherwise the summary is bound as it
    // stands.
    bindUiText(m_selectionSummary, context.item.isEmpty() ? summary : summary.arg(view.summaryName), "text");
    m_moreActions->setEnabled(view.moreActionsEnabled);
    if (!view.moreActionsVisible)
        m_moreActions->setVisible(false);
    applyViewMode();
}

// Builds the menu from the state that updateActions left behind, so the menu and the buttons offer
// the same things. Nothing opens while busy, without a selected record or when no entry remains.
void CloudWorkspaceDialog::showActionMenu(const QPoint& globalPos)
{
    if (m_busy || selectedItem().isEmpty())
        return;
    QHash<QString, WorkspaceActionState> offered;
    for (auto it = m_actionOffered.cbegin(); it != m_actionOffered.cend(); ++it) {
        const QPushButton* button = m_actions.value(it.key());
        // An entry needs the rule's offer as well as an enabled button; an offered action whose
        // button is disabled is left out.
        offered[it.key()].offered = it.value() && button && button->isEnabled();
    }
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("CloudActionMenu"));
    for (const QString& key : workspaceMenuEntries(offered)) {
        // An empty key marks a separator.
        if (key.isEmpty()) {
            menu.addSeparator();
            continue;
        }
        // The caption is copied from the button, so it carries the wording last bound there. Each
        // key must therefore name a button in m_actions.
        QAction* entry = menu.addAction(m_actions.value(key)->text());
        entry->setObjectName(QStringLiteral("CloudMenu_") + key);
        entry->setData(key);
    }
    if (menu.isEmpty())
        return;
    // The chosen action runs once the menu has closed, so its dialogs never nest in the menu's loop.
    const QAction* chosen = menu.exec(globalPos);
    if (chosen)
        handleAction(chosen->data().toString());
}

// Maps an action key to its method; keys not known here go on to handleAdminAction. Paging keys
// change m_page before refreshList, because the request path is built from it.
void CloudWorkspaceDialog::handleAction(const QString& key)
{
    if (m_busy)
        return;
    if (key == QLatin1String("previous")) {
        // On page 1 the result is max(1, 0) = 1, so the first page is simply loaded again.
        m_page = std::max(1, m_page - 1);
        refreshList();
    } else if (key == QLatin1String("next")) {
        ++m_page;
        refreshList();
    } else if (key == QLatin1String("refresh")) {
        // Without this the covers would come from the cache and not be loaded anew.
        m_thumbnailCache.clear();
        m_page = 1;
        refreshList();
    } else if (key == QLatin1String("session")) {
        sessionAction();
    } else if (key == QLatin1String("profileCard")) {
        showProfileCard();
    } else if (key == QLatin1String("profile")) {
        editProfile();
    } else if (key == QLatin1String("pin")) {
        pinSelected();
    } else if (key == QLatin1String("retry")) {
        retrySelected();
    } else if (key == QLatin1String("open")) {
        openCloudProject();
    } else if (key == QLatin1String("preview")) {
        preview();
    } else if (key == QLatin1String("details")) {
        showDetails();
    } else if (key == QLatin1String("download") || key == QLatin1String("package")) {
        const QJsonObject item = selectedItem();
        downloadVersion(jsonText(item, QStringLiteral("id")), jsonObject(item, QStringLiteral("current_version")),
                        key == QLatin1String("package"));
    } else if (key == QLatin1String("history")) {
        versionHistory();
    } else if (key == QLatin1String("upload") || key == QLatin1String("version")) {
        upload(key == QLatin1String("version"));
    } else {
        handleAdminAction(key);
    }
}

// Sends the opposite of the record's current pin flag and reloads the list, so the new state shown
// is the service's own. The session, the right and the section are tested here as well, whatever
// the button showed.
void CloudWorkspaceDialog::pinSelected()
{
    const QJsonObject item = selectedItem();
    const QString id = jsonText(item, QStringLiteral("id"));
    if (!isUuidString(id) || !signedIn() || !m_client.account().canAssignRoles || m_section == QLatin1String("trash"))
        return;
    const bool pinned = !jsonBool(item, QStringLiteral("is_pinned"));
    CloudClient* client = &m_client;
    runRequest(
        [client, id, pinned] {
            return client->request("POST", QStringLiteral("/api/v1/assets/%1/pin/").arg(id),
                                   QJsonObject{{QStringLiteral("pinned"), pinned}});
        },
        [this](const CloudResponse&) { refreshList(); }, {}, false);
}

// An empty selection has no UUID, so nothing is sent. On success the list is reloaded to show the
// asset's new state.
void CloudWorkspaceDialog::retrySelected()
{
    const QString id = jsonText(selectedItem(), QStringLiteral("id"));
    if (!isUuidString(id))
        return;
    CloudClient* client = &m_client;
    runRequest([client, id] { return client->request("POST", QStringLiteral("/api/v1/assets/%1/retry/").arg(id), {}); },
               [this](const CloudResponse&) { refreshList(); }, {}, false);
}

CloudResponse CloudWorkspaceDialog::fetchAllPages(const QString& path) const
{
    // The qualifier is needed: inside the class the plain name finds this member and hides the
    // free function.
    return orvane::fetchAllPages(m_client, path);
}

} // namespace orvane
