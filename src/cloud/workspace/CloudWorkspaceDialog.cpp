// The cloud workspace window: construction, layout, navigation, view mode and lifecycle.
#include "cloud/workspace/CloudWorkspaceDialog.h"

#include "cloud/account/ui/CloudCommunityWidget.h"
#include "cloud/client/CloudClient.h"
#include "cloud/workspace/CloudAssetCardDelegate.h"
#include "cloud/workspace/CloudDashboardWidget.h"
#include "cloud/workspace/CloudNavigationDelegate.h"
#include "cloud/workspace/CloudWorkspaceTheme.h"
#include "cloud/workspace/HeaderCaptionFit.h"
#include "cloud/workspace/ListChoiceOnly.h"
#include "cloud/workspace/WorkspaceListPath.h"
#include "cloud/workspace/WorkspacePainting.h"
#include "cloud/workspace/WorkspaceSections.h"
#include "i18n/UiLanguage.h"
#include "i18n/UiText.h"
#include "i18n/ui/UiTextBindings.h"
#include "i18n/ui/UiTextWindowPlace.h"
#include "interconnect/ui/CloudCommunicationsWidget.h"
#include "interconnect/ui/CloudSectionIcon.h"
#include "jobs/BackgroundTask.h"

#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QShortcut>
#include <QStackedWidget>
#include <QTabBar>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace orvane {

namespace {

// Both settings store the item data of a combo box entry, such as "small" or "dark", and not its
// visible label, so a stored choice survives a change of the interface language.
const QString kViewSetting = QStringLiteral("cloud/resourceView");
const QString kThemeSetting = QStringLiteral("cloud/workspaceTheme");

} // namespace

// The steps build on each other: the widgets exist before their signals are connected, the start
// section is chosen before the navigation is built, and the first load waits for the event loop.
// Code added here that reads a widget or an action button has to come after buildLayout().
CloudWorkspaceDialog::CloudWorkspaceDialog(CloudClient& client, QWidget* parent, PathCallback openProject,
                                           bool openProfile, PathCallback videoPicked, QString videoFolder)
    : QDialog(parent)
    , m_client(client)
    , m_openProject(std::move(openProject))
    , m_videoPicked(std::move(videoPicked))
    , m_videoFolder(std::move(videoFolder))
{
    setObjectName(QStringLiteral("LightCloudWorkspace"));
    setUiTextPlace(this, UiTextPlace::CloudWindows);
    bindUiText(this, QStringLiteral("Orvane 云工作台"), "windowTitle");
    resize(1320, 860);
    setMinimumSize(1050, 680);

    buildLayout();
    // Connected only after buildLayout() has restored the stored theme and view mode, so selecting
    // them there neither writes the settings back nor starts a load.
    connectSignals();

    // The section is set before rebuildNavigation(QString()) below, because an empty argument
    // means "keep m_section". Signed out, a video pick therefore starts in "public".
    if (isVideoPick()) {
        bindUiText(this, QStringLiteral("选择云端视频"), "windowTitle");
        m_section = signedIn() ? QStringLiteral("all") : QStringLiteral("public");
        if (QPushButton* open = m_actions.value(QStringLiteral("open"))) {
            bindUiText(open, QStringLiteral("用于视频采集"), "text");
            open->setProperty("primary", true);
        }
    }

    applyTheme();
    rebuildNavigation(QString());

    m_presenceTimer = new QTimer(this);
    m_presenceTimer->setObjectName(QStringLiteral("CloudWorkspacePresenceTimer"));
    m_presenceTimer->setInterval(30000);
    connect(m_presenceTimer, &QTimer::timeout, this, [this] { refreshPresence(); });
    m_presenceTimer->start();

    // Queued, so the reset runs from the event loop after the emitting code has returned, and not
    // in the middle of it. With the window as context, a queued call is dropped when the window is
    // gone.
    connect(
        &m_client, &CloudClient::onlinePermissionsChanged, this, [this] { resetPresence(); }, Qt::QueuedConnection);
    connect(
        &m_client, &CloudClient::sessionChanged, this,
        [this] {
            resetPresence();
            resetAccount();
        },
        Qt::QueuedConnection);

    // A scroll area gets its show and resize events on the viewport, so the filter sits there and
    // not on the view. Together with the two scroll bar connections it asks for covers whenever
    // other rows may have come into sight.
    m_table->viewport()->installEventFilter(this);
    m_gallery->viewport()->installEventFilter(this);
    connect(m_table->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { loadThumbnails(); });
    connect(m_gallery->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { loadThumbnails(); });

    // Runs once the event loop is reached, after the constructor has returned. The profile editor
    // goes first; if the window is busy when it returns, no list request is added here.
    QTimer::singleShot(0, this, [this, openProfile] {
        if (openProfile)
            editProfile();
        if (!m_busy)
            refreshList();
    });

    installLanguageRefresh(this, [this] { rerenderForLanguage(); });
}

// Setting the one current flag is enough for the covers: cancelThumbnails() raises the old flag
// before it replaces it, so loads from earlier rounds have been told to stop already.
CloudWorkspaceDialog::~CloudWorkspaceDialog()
{
    // Cover loads still running on the pool stop before anything of the window goes away.
    m_thumbnailCancel->store(true, std::memory_order_release);
    // Requests still running on the pool use the client, which may go right after this window (the
    // work area's teardown at exit does so): they are canceled, end at once and are waited for; their
    // results are dropped with the window.
    m_tasks.endAll();
}

// The key ties three things together: the object name ("open" gives "Cloud_open"), the entry in
// m_actions by which the rest of the window finds the button, and the argument of handleAction().
// Keys must be unique, since a second button with the same key would take the first one's place in
// m_actions. The lambda copies the key because the reference ends with this call.
QPushButton* CloudWorkspaceDialog::createActionButton(const QString& key, const QString& label, QWidget* parent)
{
    auto* button = new QPushButton(parent);
    bindUiText(button, label, "text");
    button->setObjectName(QStringLiteral("Cloud_") + key);
    button->setMinimumHeight(30);
    m_actions.insert(key, button);
    connect(button, &QPushButton::clicked, this, [this, key] { handleAction(key); });
    return button;
}

// Stacks the header, the body (navigation rail beside the pages) and the footer. It fills
// m_actions along the way through createActionButton(), and buildResourcePage() in turn needs
// m_pages to exist.
void CloudWorkspaceDialog::buildLayout()
{
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 8, 16, 8);
    header->setSpacing(10);
    auto* brand = new QLabel(this);
    brand->setObjectName(QStringLiteral("CloudBrand"));
    bindUiText(brand, QStringLiteral("Orvane 云工作台"), "text");
    header->addWidget(brand);
    header->addStretch();
    m_theme = new QComboBox(this);
    m_theme->setObjectName(QStringLiteral("cloudTheme"));
    bindUiText(m_theme, QStringLiteral("云工作台配色方案"), "accessibleName");
    for (const CloudWorkspaceThemeEntry& entry : cloudWorkspaceThemes())
        addComboUiItem(m_theme, QString::fromUtf8(entry.label), entry.key);
    // An unknown stored key shows the first theme; the setting keeps what was stored.
    m_theme->setCurrentIndex(
        std::max(0, m_theme->findData(QSettings().value(kThemeSetting, QStringLiteral("dark")).toString())));
    // Entries are renamed by language switches: the boxes follow their texts' widths.
    m_theme->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // The first control to take the keyboard: keys meant for elsewhere must not change the theme kept.
    acceptListChoicesOnly(m_theme);
    header->addWidget(m_theme);
    m_accountSummary = new QLabel(this);
    // Without a fixed format QLabel guesses from the content, and an account text that looks like
    // markup would be rendered instead of shown as written.
    m_accountSummary->setTextFormat(Qt::PlainText);
    header->addWidget(m_accountSummary);
    header->addWidget(createActionButton(QStringLiteral("profileCard"), QStringLiteral("资料卡"), this));
    header->addWidget(createActionButton(QStringLiteral("profile"), QStringLiteral("修改资料"), this));
    header->addWidget(createActionButton(QStringLiteral("session"), QStringLiteral("登录账号"), this));
    root->addLayout(header);

    auto* body = new QHBoxLayout;
    body->setSpacing(0);
    m_navigation = new QListWidget(this);
    m_navigation->setObjectName(QStringLiteral("cloudNavigation"));
    m_navigation->setFixedWidth(56);
    m_navigation->setSpacing(1);
    m_navigation->setIconSize(QSize(24, 24));
    m_navigation->setMouseTracking(true);
    m_navigation->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_navigation->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_navigation->setItemDelegate(new CloudNavigationDelegate(m_navigation));
    bindUiText(m_navigation, QStringLiteral("工作台功能"), "accessibleName");
    body->addWidget(m_navigation);

    auto* content = new QVBoxLayout;
    content->setContentsMargins(16, 12, 16, 12);
    content->setSpacing(12);
    auto* titleRow = new QHBoxLayout;
    m_pageTitle = makeCloudLabel(QString(), this, "CloudPageTitle");
    titleRow->addWidget(m_pageTitle, 1);
    titleRow->addWidget(createActionButton(QStringLiteral("refresh"), QStringLiteral("刷新"), this));
    QPushButton* upload = createActionButton(QStringLiteral("upload"), QStringLiteral("上传文件"), this);
    upload->setProperty("primary", true);
    titleRow->addWidget(upload);
    content->addLayout(titleRow);

    // This box is never put in a layout or shown; it holds the current section. The rail mirrors
    // it row for row, and both the rail and the dashboard change section by setting its index, so
    // the handler on its currentIndexChanged is the one place where a switch is carried out.
    m_scope = new QComboBox(this);
    m_scope->setObjectName(QStringLiteral("cloudScope"));
    m_scope->hide();

    m_pages = new QStackedWidget(this);
    m_dashboard = new CloudDashboardWidget(m_pages);
    m_dashboard->sectionRequested = [this](const QString& key) { openSectionFromDashboard(key); };
    // A dashboard record need not have a row in the list, so it is kept in m_contextItem instead
    // of being selected. It is stored before updateActions() and the menu, so that both come after
    // the change of target.
    m_dashboard->contextMenuRequested = [this](const QJsonObject& record) {
        if (m_busy)
            return;
        m_contextItem = record;
        updateActions();
        showActionMenu(QCursor::pos());
    };
    // The order of the addWidget() calls matters: rebuildNavigation() uses the number from
    // workspacePageForSection() as an index into this stack, where the dashboard is 0, the
    // resource page 1 and the community page 2.
    m_pages->addWidget(m_dashboard);
    m_pages->addWidget(buildResourcePage());
    m_community = new CloudCommunityWidget(m_client, m_pages);
    m_community->busyChanged = [this](bool busy) { setBusy(busy); };
    // The navigation is rebuilt first because a sign-out can take away the current section; the
    // status text then names the section that is really shown.
    m_community->contentChanged = [this] {
        rebuildNavigation(QString());
        if (signedIn())
            bindUiText(m_status, QStringLiteral("已连接云服务 · ") + workspaceSectionLabel(m_section), "text");
        else
            bindUiText(m_status, QStringLiteral("已退出账号"), "text");
    };
    m_pages->addWidget(m_community);
    content->addWidget(m_pages, 1);
    body->addLayout(content, 1);
    root->addLayout(body, 1);

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(12, 6, 12, 6);
    m_status = makeCloudLabel(QString(), this, "cloudStatus");
    footer->addWidget(m_status, 1);
    m_uploadProgress = new QProgressBar(this);
    m_uploadProgress->setObjectName(QStringLiteral("cloudUploadProgress"));
    m_uploadProgress->setMinimumWidth(180);
    m_uploadProgress->setMaximumWidth(240);
    m_uploadProgress->hide();
    footer->addWidget(m_uploadProgress);
    footer->addWidget(createActionButton(QStringLiteral("previous"), QStringLiteral("上一页"), this));
    footer->addWidget(createActionButton(QStringLiteral("next"), QStringLiteral("下一页"), this));
    root->addLayout(footer);
}

// Builds the filters, the board tabs, the two views and the action bar. The gallery and the table
// show the same items under the same row numbers, which is what lets connectSignals() carry a
// selection from one to the other by row alone.
QWidget* CloudWorkspaceDialog::buildResourcePage()
{
    auto* page = new QWidget(m_pages);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);

    auto* filters = new QHBoxLayout;
    m_search = new QLineEdit(page);
    m_search->setObjectName(QStringLiteral("cloudSearch"));
    m_search->setMaxLength(150);
    m_search->setClearButtonEnabled(true);
    bindUiText(m_search, QStringLiteral("输入名称，按 Enter 搜索"), "placeholderText");
    filters->addWidget(m_search, 1);
    m_sort = new QComboBox(page);
    m_sort->setObjectName(QStringLiteral("cloudSort"));
    addComboUiItem(m_sort, QStringLiteral("最近更新"), QStringLiteral("updated"));
    addComboUiItem(m_sort, QStringLiteral("最新上传"), QStringLiteral("newest"));
    addComboUiItem(m_sort, QStringLiteral("最早上传"), QStringLiteral("oldest"));
    addComboUiItem(m_sort, QStringLiteral("浏览最多"), QStringLiteral("popular"));
    addComboUiItem(m_sort, QStringLiteral("名称排序"), QStringLiteral("title"));
    m_sort->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    filters->addWidget(m_sort);
    m_viewMode = new QComboBox(page);
    m_viewMode->setObjectName(QStringLiteral("cloudResourceView"));
    bindUiText(m_viewMode, QStringLiteral("资源显示方式"), "accessibleName");
    addComboUiItem(m_viewMode, QStringLiteral("大卡"), QStringLiteral("large"));
    addComboUiItem(m_viewMode, QStringLiteral("小卡"), QStringLiteral("small"));
    addComboUiItem(m_viewMode, QStringLiteral("列表"), QStringLiteral("list"));
    // With nothing stored the default "small" is found at index 1. A stored key that no entry has
    // gives -1 from findData(), and std::max turns that into 0, the large cards.
    m_viewMode->setCurrentIndex(
        std::max(0, m_viewMode->findData(QSettings().value(kViewSetting, QStringLiteral("small")).toString())));
    m_viewMode->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    acceptListChoicesOnly(m_viewMode); // remembered like the theme
    filters->addWidget(m_viewMode);
    layout->addLayout(filters);

    m_boardTabs = new QTabBar(page);
    m_boardTabs->setObjectName(QStringLiteral("cloudResourceCategories"));
    bindUiText(m_boardTabs, QStringLiteral("资源分类"), "accessibleName");
    m_boardTabs->setExpanding(false);
    m_boardTabs->setDrawBase(false);
    m_boardTabs->setUsesScrollButtons(true);
    // Empty tab data means no board filter: the tab handler copies the data into m_boardFilter.
    // Adding the first tab also makes it current, which goes unnoticed here because the handler is
    // not connected yet.
    m_boardTabs->setTabData(m_boardTabs->addTab(uiText("全部资源")), QString());
    layout->addWidget(m_boardTabs);

    m_listStack = new QStackedWidget(page);
    m_gallery = new QListWidget(m_listStack);
    m_gallery->setObjectName(QStringLiteral("cloudAssetGallery"));
    m_gallery->setViewMode(QListView::IconMode);
    m_gallery->setMovement(QListView::Static);
    m_gallery->setResizeMode(QListView::Adjust);
    m_gallery->setWrapping(true);
    m_gallery->setSelectionMode(QAbstractItemView::SingleSelection);
    m_gallery->setMouseTracking(true);
    // Lets the view take one item's size for all of them, so cards must not differ in size;
    // applyViewMode() keeps to that by setting one grid size for the whole gallery.
    m_gallery->setUniformItemSizes(true);
    m_gallery->setContextMenuPolicy(Qt::CustomContextMenu);
    m_cardDelegate = new CloudAssetCardDelegate(m_gallery, QColor(QStringLiteral("#ffffff")),
                                                QColor(QStringLiteral("#d5deea")), QColor(QStringLiteral("#233344")),
                                                QColor(QStringLiteral("#788ba1")), QColor(QStringLiteral("#426b96")));
    m_cardDelegate->compact = true;
    // The card is made current before the menu opens, since the menu works on the selection. The
    // row change also selects the table row and updates the actions through the connected
    // handlers.
    m_cardDelegate->menuRequested = [this](const QModelIndex& index) {
        m_gallery->setCurrentRow(index.row());
        showActionMenu(QCursor::pos());
    };
    m_gallery->setItemDelegate(m_cardDelegate);
    m_listStack->addWidget(m_gallery);

    m_table = new QTableWidget(0, 7, m_listStack);
    m_table->setObjectName(QStringLiteral("cloudContentTable"));
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    // Cells stay read-only, which leaves the double click free for activateSelection().
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setAlternatingRowColors(true);
    m_table->setShowGrid(false);
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setDefaultSectionSize(40);
    // The call without a column number sets every column, so the exception for column 0 has to
    // follow it. Column 0 must not stretch, or the header would compute its width itself and the
    // width set below would have no effect.
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    m_table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Interactive);
    m_table->setColumnWidth(0, kFirstColumnWidth);
    m_table->setIconSize(QSize(48, 32));
    m_table->setContextMenuPolicy(Qt::CustomContextMenu);
    m_listStack->addWidget(m_table);
    layout->addWidget(m_listStack, 1);

    m_hint = makeCloudLabel(QString(), page, "CloudMuted");
    bindUiText(m_hint, QStringLiteral("双击预览或打开工程 · 右键显示可用操作"), "text");
    layout->addWidget(m_hint);

    // Buttons the bar does not hold stay here, hidden, and are reached through the action menu.
    static const struct {
        const char* key;
        const char* label;
    } gridButtons[] = {
        {"open", "打开工程"},
        {"preview", "预览 / 播放"},
        {"download", "下载原件"},
        {"package", "下载控制器包"},
        {"history", "历史版本"},
        {"version", "更新版本"},
        {"edit", "修改内容"},
        {"share", "分享设置"},
        {"grants", "分享授权"},
        {"pin", "置顶作品"},
        {"delete", "移入回收站"},
        {"restore", "恢复内容"},
        {"retry", "重试预览"},
        {"approve", "审核通过"},
        {"reject", "拒绝申请"},
        {"assign", "角色与负责人"},
        {"boards", "分配版块"},
        {"boardAllocation", "无邀请码分配权限"},
        {"memberProfile", "会员资料 / 配额"},
        {"memberState", "停用账号"},
        {"memberDelete", "删除会员"},
        {"invite", "创建邀请码"},
        {"group", "创建分享组"},
        {"details", "查看详情"},
    };
    auto* hidden = new QWidget(page);
    auto* grid = new QGridLayout(hidden);
    grid->setContentsMargins(0, 0, 0, 0);
    int i = 0;
    for (const auto& entry : gridButtons) {
        // Five buttons to a row: "restore" is entry 11, so it goes to row 11 / 5 = 2, column 11 %
        // 5 = 1.
        grid->addWidget(createActionButton(QString::fromLatin1(entry.key), QString::fromUtf8(entry.label), hidden),
                        i / 5, i % 5);
        ++i;
    }
    // Hidden, not disabled: a disabled parent would make isEnabled() false for its buttons, while
    // hiding leaves the state of each one readable through m_actions.
    hidden->hide();
    layout->addWidget(hidden);

    auto* bar = new QWidget(page);
    bar->setObjectName(QStringLiteral("CloudActionBar"));
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(12, 9, 12, 9);
    m_selectionSummary = makeCloudLabel(QString(), bar, "cloudSelectionSummary");
    barLayout->addWidget(m_selectionSummary, 1);
    // These buttons move from the hidden grid to the visible bar and keep their m_actions entry
    // and click connection. Each key must also be in gridButtons above, because value() gives a
    // null pointer for an unknown key and the pointer is used at once.
    for (const char* key : {"open", "preview", "download", "restore", "memberProfile", "approve", "invite", "group"}) {
        QPushButton* button = m_actions.value(QString::fromLatin1(key));
        grid->removeWidget(button);
        button->setParent(bar);
        barLayout->addWidget(button);
    }
    m_moreActions = new QPushButton(bar);
    m_moreActions->setObjectName(QStringLiteral("cloudMoreActions"));
    bindUiText(m_moreActions, QStringLiteral("更多操作 ▾"), "text");
    barLayout->addWidget(m_moreActions);
    layout->addWidget(bar);
    return page;
}

// A section switch runs in one direction: a rail row sets the m_scope index, and the m_scope
// handler rebuilds the navigation and loads the list. Search, sort and board tabs skip the rebuild
// and only reload from page 1.
void CloudWorkspaceDialog::connectSignals()
{
    // What belonged to the section left behind is reset before the load: the page number, the
    // search text and the dashboard record. Clearing the search box does not emit returnPressed,
    // so it starts no second load.
    connect(m_scope, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int index) {
        if (index < 0 || m_busy)
            return;
        m_page = 1;
        m_search->clear();
        m_contextItem = QJsonObject();
        // The section is handed over rather than set first, so the rebuild still knows the one left
        // behind (chat and friends share one page, and only the line tells them apart).
        rebuildNavigation(m_scope->itemData(index).toString());
        refreshList();
    });
    // The rail row can serve as the m_scope index because rebuildNavigation() creates one rail
    // item per entry in the same order.
    connect(m_navigation, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0 && !m_busy)
            m_scope->setCurrentIndex(row);
    });
    // A new search text or sort order makes the old page number meaningless, so both start again
    // at page 1. The search runs on Enter and not on each keystroke.
    const auto firstPage = [this] {
        m_page = 1;
        refreshList();
    };
    connect(m_search, &QLineEdit::returnPressed, this, firstPage);
    connect(m_sort, qOverload<int>(&QComboBox::currentIndexChanged), this, firstPage);
    connect(m_boardTabs, &QTabBar::currentChanged, this, [this](int index) {
        if (index < 0 || m_busy)
            return;
        m_boardFilter = m_boardTabs->tabData(index).toString();
        m_page = 1;
        refreshList();
    });
    // No request is made: the choice is remembered and the other view is brought forward.
    connect(m_viewMode, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] {
        QSettings().setValue(kViewSetting, m_viewMode->currentData().toString());
        applyViewMode();
    });
    connect(m_theme, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] { applyThemeFromBox(); });
    // The gallery is blocked while it follows the table; otherwise its currentRowChanged would
    // select the table row again. Since that also silences the gallery's own handler,
    // updateActions() is called here.
    connect(m_table, &QTableWidget::itemSelectionChanged, this, [this] {
        {
            const QSignalBlocker blocker(m_gallery);
            m_gallery->setCurrentRow(m_table->currentRow());
        }
        updateActions();
    });
    // The table is not blocked, so a changed row also runs the table's handler above, which sets
    // the gallery row it already has and stops there. The direct updateActions() covers the case
    // where the table row was selected before and emits nothing.
    connect(m_gallery, &QListWidget::currentRowChanged, this, [this](int row) {
        m_table->selectRow(row);
        updateActions();
    });
    connect(m_gallery, &QListWidget::itemDoubleClicked, this, [this] { activateSelection(); });
    connect(m_table, &QTableWidget::cellDoubleClicked, this, [this] { activateSelection(); });
    for (QWidget* view : {static_cast<QWidget*>(m_table), static_cast<QWidget*>(m_gallery)}) {
        auto* shortcut = new QShortcut(QKeySequence(Qt::Key_Return), view);
        // The default context would react anywhere in the window. Limited to the view itself,
        // Return activates an item only while that view has the keyboard, and Enter in the search
        // box still searches.
        shortcut->setContext(Qt::WidgetShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] { activateSelection(); });
    }
    // For a scroll area the point is in viewport coordinates, so the viewport maps it to the
    // screen. A click on empty space has no valid index and opens no menu; on a card, the card
    // becomes current first so the menu refers to it. The table's handler follows the same
    // pattern.
    connect(m_gallery, &QWidget::customContextMenuRequested, this, [this](const QPoint& point) {
        const QModelIndex index = m_gallery->indexAt(point);
        if (!index.isValid())
            return;
        m_gallery->setCurrentRow(index.row());
        showActionMenu(m_gallery->viewport()->mapToGlobal(point));
    });
    connect(m_table, &QWidget::customContextMenuRequested, this, [this](const QPoint& point) {
        const QModelIndex index = m_table->indexAt(point);
        if (!index.isValid())
            return;
        m_table->selectRow(index.row());
        showActionMenu(m_table->viewport()->mapToGlobal(point));
    });
    connect(m_moreActions, &QPushButton::clicked, this,
            [this] { showActionMenu(m_moreActions->mapToGlobal(QPoint(0, m_moreActions->height()))); });
}

void CloudWorkspaceDialog::openSectionFromDashboard(const QString& key)
{
    // The profile is not a section and would not be found in m_scope, so it is handled before the
    // lookup, and also before the busy check.
    if (key == QLatin1String("profile")) {
        editProfile();
        return;
    }
    if (m_busy)
        return;
    // The dashboard may name a section that is not offered now, for instance while a video is
    // being picked; findData() then gives -1 and the request is ignored.
    const int index = m_scope->findData(key);
    if (index < 0)
        return;
    // Setting the index a combo box already has emits no signal, so the handler that loads the
    // list would not run; the list is reloaded directly in that case.
    if (index == m_scope->currentIndex())
        refreshList();
    else
        m_scope->setCurrentIndex(index);
}

void CloudWorkspaceDialog::addSectionEntry(const QString& label, const QString& key)
{
    // The picker lists videos of the resource sections only.
    static const QStringList pickable{QStringLiteral("all"), QStringLiteral("public"), QStringLiteral("mine"),
                                      QStringLiteral("shared"), QStringLiteral("team")};
    if (isVideoPick() && !pickable.contains(key))
        return;
    m_scope->addItem(label, key);
}

bool CloudWorkspaceDialog::signedIn() const
{
    return m_client.isSignedIn();
}

// Refills m_scope and the rail for the current account, selects `preferred` (or the present
// section when it is empty) and shows the matching page. It does not request a list; callers that
// need new content call refreshList() afterwards.
void CloudWorkspaceDialog::rebuildNavigation(const QString& preferred)
{
    const CloudAccount account = m_client.account();
    const bool member = signedIn();
    // Both values are copies on purpose. rerenderForLanguage() passes m_section itself as
    // `preferred`, and m_section is assigned further down while the old value is still needed for
    // comparison.
    const QString selecting = preferred.isEmpty() ? m_section : preferred;
    const QString shownSection = m_section;

    // Clearing, filling and selecting all change the current index. Unblocked, the m_scope handler
    // would call this method again and start a list load in the middle of the refill. The blockers
    // hold until the method returns.
    const QSignalBlocker scopeBlocker(m_scope);
    const QSignalBlocker railBlocker(m_navigation);
    m_scope->clear();
    WorkspaceAccess access;
    access.signedIn = member;
    access.communications = m_communications != nullptr;
    access.canUpload = account.canUpload;
    access.canManageUsers = account.canManageUsers;
    for (const WorkspaceSection& section : workspaceSections(access, selecting))
        addSectionEntry(uiText(section.label), section.key);
    if (!member)
        m_community->clear();

    // When the wanted section is no longer offered, findData() gives -1 and the first entry is
    // taken instead. m_section is then read back from the box, so it names what is really selected
    // and not what was asked for.
    const int selected = std::max(0, m_scope->findData(selecting));
    m_scope->setCurrentIndex(selected);
    m_section = m_scope->itemData(selected).toString();

    m_navigation->clear();
    const QColor iconColour = palette().color(QPalette::WindowText);
    for (int i = 0; i < m_scope->count(); ++i) {
        const QString key = m_scope->itemData(i).toString();
        const QString label = m_scope->itemText(i);
        // The item has no text, as the rail shows icons only; the label is given as tool tip and
        // as accessible text. The icon gets its colour here, so a changed palette reaches the rail
        // with the next rebuild.
        auto* item = new QListWidgetItem(cloudSectionIcon(key, iconColour), QString(), m_navigation);
        item->setData(Qt::UserRole, key);
        item->setData(Qt::ToolTipRole, label);
        item->setData(Qt::AccessibleTextRole, label);
        if (key == QLatin1String("chat"))
            item->setData(Qt::UserRole + 1, m_unreadChat);
        item->setData(Qt::SizeHintRole, QSize(48, 38));
    }
    m_navigation->setCurrentRow(selected);

    m_pageTitle->setText(m_scope->itemText(selected));
    // m_communications may be null, and then the page is found by section like any other. Going
    // from chat to friends keeps the page but changes the section, so the status is rewritten; a
    // rebuild for a language switch changes neither and leaves the current status alone.
    if (m_communications && isCommunicationsSection(m_section)) {
        // No list loads for these sections, so nothing else would take the section left behind off the line.
        if (m_section != shownSection || m_pages->currentWidget() != m_communications)
            bindUiText(m_status, QStringLiteral("已连接云服务 · ") + workspaceSectionLabel(m_section), "text");
        m_pages->setCurrentWidget(m_communications);
    } else
        m_pages->setCurrentIndex(workspacePageForSection(m_section, false));
    updateActions();
}

// Cards appear only in asset sections with a view other than "list"; everything else uses the
// table. The box is hidden outside asset sections but keeps its choice, which applies again on
// return.
void CloudWorkspaceDialog::applyViewMode()
{
    const QString view = m_viewMode->currentData().toString();
    const bool cards = isAssetSection(m_section);
    m_viewMode->setVisible(cards);
    if (cards && view != QLatin1String("list")) {
        const bool compact = view == QLatin1String("small");
        m_cardDelegate->compact = compact;
        const QSize grid = compact ? QSize(244, 224) : QSize(320, 280);
        // Setting the grid size makes the gallery lay out all items again, so an unchanged size is
        // skipped.
        if (m_gallery->gridSize() != grid)
            m_gallery->setGridSize(grid);
        m_listStack->setCurrentWidget(m_gallery);
        // `compact` is a plain field of the delegate, and changing it does not tell the view
        // anything; the repaint has to be asked for.
        m_gallery->viewport()->update();
    } else {
        m_listStack->setCurrentWidget(m_table);
    }
}

void CloudWorkspaceDialog::activateSelection()
{
    if (m_busy || selectedItem().isEmpty())
        return;
    // The buttons' enabled state decides, so a double click or Return cannot do what the action
    // bar would refuse. The order is open, then preview, then details; an item that allows both
    // open and preview is opened.
    const auto enabled = [this](const char* key) {
        const QPushButton* button = m_actions.value(QString::fromLatin1(key));
        return button && button->isEnabled();
    };
    if (enabled("open"))
        openCloudProject();
    else if (enabled("preview"))
        preview();
    else
        showDetails();
}

// Running loads share ownership of the old flag and see it raised. A new flag object is needed for
// later loads: lowering the old one again could let a load that had not looked yet carry on. The
// raised generation number sets the new round apart from the old, and emptying both sets lets
// covers that were loading or had failed be asked for again. Covers already cached are kept.
void CloudWorkspaceDialog::cancelThumbnails()
{
    m_thumbnailCancel->store(true, std::memory_order_release);
    ++m_thumbnailGeneration;
    m_thumbnailCancel = std::make_shared<std::atomic<bool>>(false);
    m_thumbnailsLoading.clear();
    m_thumbnailsFailed.clear();
}

// The presence inside m_overview is emptied too, because a language switch draws the dashboard
// again from m_overview and would otherwise bring the old state back.
void CloudWorkspaceDialog::resetPresence()
{
    m_presence.clear();
    applyPresence(QJsonObject());
    // Only a dashboard that was loaded has presence to forget; an empty one stays empty.
    if (!m_overview.isEmpty())
        m_overview.insert(QStringLiteral("presence"), QJsonObject());
    clearPresenceCard();
}

// Drops what was loaded for the previous account and shows a short notice until new content
// arrives. Cover loads are canceled before their cache is cleared. With m_lastReply and m_overview
// empty, a language switch in the meantime has no old content to draw again.
void CloudWorkspaceDialog::resetAccount()
{
    cancelThumbnails();
    m_grantsTarget.clear();
    m_thumbnailCache.clear();
    m_contextItem = QJsonObject();
    m_overview = QJsonObject();
    m_lastReply = QJsonObject();
    m_lastReplySection.clear();
    clearPrivateLists();
    QVBoxLayout* layout = resetDashboardContent(m_dashboard);
    QWidget* content = m_dashboard->widget();
    layout->addWidget(makeCloudLabel(uiText("账号已更新"), content, "CloudPageTitle"));
    layout->addWidget(makeCloudLabel(uiText("正在刷新工作台…"), content, "cloudDashboardMessage"));
    layout->addStretch();
    rebuildNavigation(QString());
    // Each session change starts its own timer but they share this flag, so a call that finds it
    // cleared ends without loading.
    m_accountRefreshPending = true;
    QTimer::singleShot(0, this, [this] { refreshAfterAccountReset(); });
}

void CloudWorkspaceDialog::refreshAfterAccountReset()
{
    if (!m_accountRefreshPending)
        return;
    // A running request, another modal window (the sign-in dialog among them) or a hidden window
    // loads later: whoever acts first (a completion, the sign-in, the user) clears the flag.
    QWidget* modal = QApplication::activeModalWidget();
    // The window itself may be the active modal one, which is no reason to wait. Otherwise it
    // tries again every 300 ms; the timer has the window as context, so the retries end with it.
    if (m_busy || !isVisible() || (modal && modal != this)) {
        QTimer::singleShot(300, this, [this] { refreshAfterAccountReset(); });
        return;
    }
    refreshList();
}

void CloudWorkspaceDialog::clearPrivateLists()
{
    // The items go first, since emptying the views can emit selection changes whose handlers run
    // updateActions(); by then no item of the old list is left.
    m_items = QJsonArray();
    m_table->setRowCount(0);
    m_gallery->clear();
    m_community->clear();
}

// Draws the section names and rows again from the stored reply, without a request, and keeps the
// selected row and both scroll positions. The flag stops a nested call from starting over while
// the lists are half filled.
void CloudWorkspaceDialog::rerenderForLanguage()
{
    if (m_rerendering)
        return;
    m_rerendering = true;
    const int row = m_table->currentRow();
    const int tableScroll = m_table->verticalScrollBar()->value();
    const int galleryScroll = m_gallery->verticalScrollBar()->value();
    rebuildNavigation(m_section);
    // A stored reply counts only for the section it was loaded for; after a switch whose list has
    // not arrived yet, its rows would appear under the wrong title.
    if (!m_lastReply.isEmpty() && m_lastReplySection == m_section) {
        // While both views are blocked the selection handlers do not run, so neither view follows
        // the other: the row is set in both by hand, and updateActions() is called at the end. The
        // row is checked against the new row count first.
        const QSignalBlocker tableBlocker(m_table);
        const QSignalBlocker galleryBlocker(m_gallery);
        populateList(m_lastReply);
        if (row >= 0 && row < m_table->rowCount()) {
            m_table->selectRow(row);
            m_gallery->setCurrentRow(row);
        }
        m_table->verticalScrollBar()->setValue(tableScroll);
        m_gallery->verticalScrollBar()->setValue(galleryScroll);
    }
    if (m_section == QLatin1String("overview") && !m_overview.isEmpty()) {
        const QString error = renderOverview();
        if (!error.isEmpty())
            bindUiText(m_status, error, "text");
    }
    updateActions();
    m_rerendering = false;
}

bool CloudWorkspaceDialog::eventFilter(QObject* watched, QEvent* event)
{
    // The filter sees the event before the viewport does, when the view has not yet arranged its
    // items for the new size. The zero timer puts the cover loading after that.
    if ((watched == m_table->viewport() || watched == m_gallery->viewport()) &&
        (event->type() == QEvent::Show || event->type() == QEvent::Resize))
        QTimer::singleShot(0, this, [this] { loadThumbnails(); });
    if (watched == m_table->viewport() && event->type() == QEvent::Resize)
        fitHeaderCaptions(m_table, kFirstColumnWidth, kFirstColumnMinimum);
    return QDialog::eventFilter(watched, event);
}

} // namespace orvane
