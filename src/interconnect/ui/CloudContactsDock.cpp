// Contacts panel: construction, layout, the badge count, person rows and the search list.
#include "interconnect/ui/CloudContactsDock.h"

#include "cloud/client/CloudClient.h"
#include "i18n/UiLanguage.h"
#include "i18n/UiText.h"
#include "i18n/ui/UiTextBindings.h"
#include "interconnect/ContactsController.h"
#include "interconnect/InterconnectController.h"
#include "interconnect/ui/ContactRows.h"
#include "interconnect/ui/EndpointLabels.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace orvane {
namespace {

// The page gets a QVBoxLayout here, and buildLayout depends on that exact type: it casts
// page->layout() back with static_cast, so another kind of layout would make those casts invalid.
QWidget* tabPage(QTabWidget* tabs, const QString& title)
{
    auto* page = new QWidget(tabs);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 4, 0, 0);
    addUiTab(tabs, page, title);
    return page;
}

// Rows carry three columns but show only the first. addPersonRow fills the hidden columns 1 and 2
// with the member id and the presence text. The current row, clicks and display text all work on
// column 0.
QTreeWidget* contactTree(QWidget* parent, const QString& name)
{
    auto* tree = new QTreeWidget(parent);
    tree->setObjectName(name);
    tree->setColumnCount(3);
    tree->setColumnHidden(1, true);
    tree->setColumnHidden(2, true);
    tree->setHeaderHidden(true);
    tree->setIconSize(QSize(38, 38));
    tree->setIndentation(12);
    // Person rows ask for a height of 60 and device rows for 46, so the view must measure each row
    // instead of reusing the height of the first.
    tree->setUniformRowHeights(false);
    tree->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    // QTreeView stretches its last section by default, and here that section is hidden. With this
    // off, the Stretch mode of section 0 gives the visible column the whole width.
    tree->header()->setStretchLastSection(false);
    return tree;
}

QPushButton* button(QWidget* parent, const QString& caption, const QString& name = {})
{
    auto* result = new QPushButton(parent);
    bindUiText(result, caption, "text");
    if (!name.isEmpty())
        result->setObjectName(name);
    return result;
}

} // namespace

// Both controllers are used without a null check, so neither may be null. The steps in the body
// depend on their order: connectSignals dereferences widgets that buildLayout creates, and the
// first rebuild fills those same widgets.
CloudContactsDock::CloudContactsDock(ContactsController* contacts, InterconnectController* interconnect,
                                     QWidget* parent, bool embedded)
    : QWidget(parent)
    , m_contacts(contacts)
    , m_interconnect(interconnect)
    , m_host(parent)
    , m_embedded(embedded)
    , m_ask([](QWidget* owner, const QString& title, const QString& text) {
        // This is the default asker, a modal question box that setAsker can swap out. NoButton as
        // the last argument leaves the choice of default button to QMessageBox.
        return QMessageBox::question(owner, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
    })
{
    setObjectName(QStringLiteral("CloudContactsDock"));
    // A QWidget subclass does not paint a style sheet background by itself; this attribute makes
    // it do so.
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QString());
    buildLayout();
    connectSignals();
    rebuildContacts(); // also fits the minimum width to the tab captions
    installLanguageRefresh(this, [this] {
        // Row texts are composed once as plain strings in addPersonRow, with the presence already
        // translated, so only a rebuild brings them into the new language.
        rebuildContacts();
        // After the bound captions took the new language.
        QTimer::singleShot(0, this, &CloudContactsDock::fitMinimumWidth);
    });
}

// Measures again on each show, which replaces a width taken in the constructor before the styles
// were in force.
void CloudContactsDock::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    fitMinimumWidth();
}

// The floor is 320. If the layout needs 290, the minimum becomes 320; if longer captions need 365,
// it becomes 365. The layout's need comes from its contents and not from the minimum set earlier,
// so the panel can also become narrower again after a switch to shorter captions.
void CloudContactsDock::fitMinimumWidth()
{
    // Polishing applies the tab bar's own padding and font size. Without it the captions would be
    // measured in the wrong font.
    m_tabs->tabBar()->ensurePolished();
    // Layouts cache their size hints; dropping the cache makes minimumSize() below count the
    // captions as they are now.
    layout()->invalidate();
    setMinimumWidth(std::max(320, layout()->minimumSize().width()));
}

CloudContactsDock::~CloudContactsDock()
{
    // The notice is parented to the host, not to the dock, so the dock's child cleanup does not
    // reach it. If the host has already deleted it, the QPointer yields null and delete does
    // nothing.
    delete m_requestNotice.data();
}

// Creates the widgets that the other methods use through members, so it must run once and before
// any of them. Most signals are wired later in connectSignals; the refresh, copy and find buttons
// are local variables and are therefore connected on the spot.
void CloudContactsDock::buildLayout()
{
    // Passing this installs the layout on the dock, which is what layout() returns in
    // fitMinimumWidth. Inside this method the local variable hides that accessor.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(8);

    auto* header = new QHBoxLayout;
    m_identityLabel = new QLabel(this);
    m_identityLabel->setObjectName(QStringLiteral("ContactsIdentity"));
    m_identityLabel->setTextFormat(Qt::PlainText);
    bindUiText(m_identityLabel, QStringLiteral("联系人"), "text");
    header->addWidget(m_identityLabel, 1);
    auto* refresh = new QToolButton(this);
    refresh->setObjectName(QStringLiteral("ContactsRefresh"));
    bindUiText(refresh, QStringLiteral("刷新"), "text");
    connect(refresh, &QToolButton::clicked, this, &CloudContactsDock::refreshAll);
    header->addWidget(refresh);
    layout->addLayout(header);

    auto* idRow = new QHBoxLayout;
    m_memberIdLabel = new QLabel(this);
    m_memberIdLabel->setObjectName(QStringLiteral("ContactsMemberId"));
    m_memberIdLabel->setTextFormat(Qt::PlainText);
    m_memberIdLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    idRow->addWidget(m_memberIdLabel, 1);
    auto* copy = new QToolButton(this);
    copy->setObjectName(QStringLiteral("ContactsCopyId"));
    bindUiText(copy, QStringLiteral("复制 ID"), "text");
    connect(copy, &QToolButton::clicked, this, &CloudContactsDock::copyMemberId);
    idRow->addWidget(copy);
    layout->addLayout(idRow);

    m_filterEdit = new QLineEdit(this);
    m_filterEdit->setObjectName(QStringLiteral("ContactsFilter"));
    bindUiText(m_filterEdit, QStringLiteral("搜索好友 / 会员 ID"), "placeholderText");
    m_filterEdit->setMaxLength(80);
    layout->addWidget(m_filterEdit);

    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("ContactsTabs"));

    QWidget* contactsPage = tabPage(m_tabs, QStringLiteral("联系人"));
    m_contactsTree = contactTree(contactsPage, QStringLiteral("ContactsTree"));
    // customContextMenuRequested is emitted only under this policy, and connectSignals relies on
    // it for showContextMenu. The members tree does not get it.
    m_contactsTree->setContextMenuPolicy(Qt::CustomContextMenu);
    contactsPage->layout()->addWidget(m_contactsTree);
    // QLayout::addWidget takes no stretch argument, so the stretch is set separately through the
    // concrete type that tabPage created.
    static_cast<QVBoxLayout*>(contactsPage->layout())->setStretchFactor(m_contactsTree, 1);

    QWidget* searchPage = tabPage(m_tabs, QStringLiteral("添加好友"));
    auto* searchLayout = static_cast<QVBoxLayout*>(searchPage->layout());
    m_searchEdit = new QLineEdit(searchPage);
    m_searchEdit->setObjectName(QStringLiteral("ContactsSearchInput"));
    bindUiText(m_searchEdit, QStringLiteral("会员 ID、账号或完整邮箱"), "placeholderText");
    m_searchEdit->setMaxLength(254);
    searchLayout->addWidget(m_searchEdit);
    QPushButton* find = button(searchPage, QStringLiteral("查找会员"), QStringLiteral("ContactsSearchButton"));
    connect(find, &QPushButton::clicked, this, &CloudContactsDock::searchMembers);
    searchLayout->addWidget(find);
    m_searchResults = new QListWidget(searchPage);
    m_searchResults->setObjectName(QStringLiteral("ContactsSearchResults"));
    searchLayout->addWidget(m_searchResults, 1);
    m_sendRequestButton = button(searchPage, QStringLiteral("发送好友申请"), QStringLiteral("ContactsSendRequest"));
    searchLayout->addWidget(m_sendRequestButton);

    QWidget* requestsPage = tabPage(m_tabs, QStringLiteral("好友申请"));
    auto* requestsLayout = static_cast<QVBoxLayout*>(requestsPage->layout());
    m_friendRequests = new QListWidget(requestsPage);
    m_friendRequests->setObjectName(QStringLiteral("ContactsFriendRequests"));
    requestsLayout->addWidget(m_friendRequests, 1);
    auto* decisions = new QHBoxLayout;
    m_acceptButton = button(requestsPage, QStringLiteral("同意"), QStringLiteral("ContactsAcceptRequest"));
    m_rejectButton = button(requestsPage, QStringLiteral("拒绝"), QStringLiteral("ContactsRejectRequest"));
    decisions->addWidget(m_acceptButton);
    decisions->addWidget(m_rejectButton);
    requestsLayout->addLayout(decisions);

    // This must stay the fourth page added. The currentChanged handler and visibleTree both
    // recognise the members tab by index 3, so inserting or moving a tab means changing them too.
    QWidget* membersPage = tabPage(m_tabs, QStringLiteral("我的会员"));
    auto* membersLayout = static_cast<QVBoxLayout*>(membersPage->layout());
    m_membersTree = contactTree(membersPage, QStringLiteral("ContactsMembersTree"));
    membersLayout->addWidget(m_membersTree, 1);
    m_membersStatus = new QLabel(membersPage);
    m_membersStatus->setObjectName(QStringLiteral("ContactsMembersStatus"));
    m_membersStatus->setTextFormat(Qt::PlainText);
    m_membersStatus->setWordWrap(true);
    membersLayout->addWidget(m_membersStatus);
    auto* memberButtons = new QHBoxLayout;
    m_membersRefreshButton = button(membersPage, QStringLiteral("刷新"), QStringLiteral("ContactsMembersRefresh"));
    m_membersMoreButton = button(membersPage, QStringLiteral("加载更多"), QStringLiteral("ContactsMembersMore"));
    memberButtons->addWidget(m_membersRefreshButton);
    memberButtons->addWidget(m_membersMoreButton);
    membersLayout->addLayout(memberButtons);

    QTabBar* bar = m_tabs->tabBar();
    bar->setObjectName(QStringLiteral("ContactsTabBar"));
    bar->setStyleSheet(QStringLiteral("QTabBar::tab { padding:6px 4px; font-size:12px; }"));
    // Tabs keep the width of their caption instead of sharing out spare room.
    bar->setExpanding(false);
    // The row never scrolls or elides: the panel is as wide as the captions need (fitMinimumWidth).
    bar->setElideMode(Qt::ElideNone);
    // Without scroll buttons the tab bar reports the full row of tabs as its minimum width. That
    // is how the captions reach layout()->minimumSize() in fitMinimumWidth; with the buttons on,
    // the bar would accept being much narrower.
    bar->setUsesScrollButtons(false);
    layout->addWidget(m_tabs, 1);

    m_loginButton = button(this, QStringLiteral("登录账号"), QStringLiteral("ContactsLogin"));
    layout->addWidget(m_loginButton);
    m_noticeLabel = new QLabel(this);
    m_noticeLabel->setObjectName(QStringLiteral("ContactsNotice"));
    // The text comes from the controllers through showStatus. A QLabel would otherwise guess the
    // format and could render a message containing tags as rich text.
    m_noticeLabel->setTextFormat(Qt::PlainText);
    m_noticeLabel->setWordWrap(true);
    layout->addWidget(m_noticeLabel);
}

// Each connection names the dock as receiver or context, so Qt drops it when the dock is
// destroyed, even though the controllers live on. Changes in either controller and edits of the
// filter all lead to the same full rebuild of the contacts.
void CloudContactsDock::connectSignals()
{
    connect(m_loginButton, &QPushButton::clicked, this, &CloudContactsDock::loginRequested);
    // The clicked item is ignored on purpose of the shared path: openSelectedConversation reads
    // the current row again through updateSelection.
    connect(m_contactsTree, &QTreeWidget::itemDoubleClicked, this, [this] { openSelectedConversation(); });
    connect(m_contacts, &ContactsController::changed, this, &CloudContactsDock::rebuildContacts);
    connect(m_interconnect, &InterconnectController::changed, this, &CloudContactsDock::rebuildContacts);
    connect(m_filterEdit, &QLineEdit::textChanged, this, &CloudContactsDock::rebuildContacts);
    connect(m_contacts, &ContactsController::searchFinished, this, &CloudContactsDock::showSearchResults);

    connect(m_membersRefreshButton, &QPushButton::clicked, this, [this] { m_contacts->loadMembers(true); });
    connect(m_membersMoreButton, &QPushButton::clicked, this, [this] { m_contacts->loadMembers(false); });
    // Members are requested only when their tab is opened, and again on each later visit for as
    // long as membersLoaded() is false. The selection is refreshed on every switch because
    // visibleTree depends on the current tab.
    connect(m_tabs, &QTabWidget::currentChanged, this, [this](int index) {
        if (index == 3 && !m_contacts->membersLoaded())
            m_contacts->loadMembers(false);
        updateSelection();
    });
    for (QTreeWidget* tree : {m_membersTree, m_contactsTree}) {
        // Refilling a tree moves its current item as rows vanish and appear. While m_rebuilding is
        // set these changes are ignored, so the selection is not recomputed from a half-filled
        // tree.
        connect(tree, &QTreeWidget::currentItemChanged, this, [this] {
            if (!m_rebuilding)
                updateSelection();
        });
        // currentItemChanged stays silent when the current row is clicked again, whereas
        // itemClicked reports each click.
        connect(tree, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) { rowClicked(item); });
    }
    connect(m_contacts, &ContactsController::membersChanged, this, &CloudContactsDock::rebuildMembers);
    connect(m_contactsTree, &QTreeWidget::customContextMenuRequested, this, &CloudContactsDock::showContextMenu);
    connect(m_searchEdit, &QLineEdit::returnPressed, this, &CloudContactsDock::searchMembers);
    connect(m_sendRequestButton, &QPushButton::clicked, this, &CloudContactsDock::sendFriendRequest);
    connect(m_searchResults, &QListWidget::currentRowChanged, this, &CloudContactsDock::updateSelection);
    connect(m_friendRequests, &QListWidget::currentRowChanged, this, &CloudContactsDock::updateSelection);
    connect(m_acceptButton, &QPushButton::clicked, this, [this] { decideSelectedRequest(true); });
    connect(m_rejectButton, &QPushButton::clicked, this, [this] { decideSelectedRequest(false); });
    connect(m_contacts, &ContactsController::statusChanged, this, [this](const QString& text) {
        showStatus(text);
        // The QPointer is tested first because m_requestNoticeStatus is a plain pointer that is
        // not cleared when the dialog goes away.
        if (m_requestNotice && m_requestNoticeStatus)
            bindUiText(m_requestNoticeStatus, text, "text");
    });
    connect(m_interconnect, &InterconnectController::statusChanged, this, &CloudContactsDock::showStatus);
    connect(m_interconnect, &InterconnectController::messageReceived, this,
            [this](const QString& connectionId, const QJsonObject& message) {
                // A copy of a message this program sent comes back with its own endpoint id.
                if (message.value(QLatin1String("endpoint_id")) != QJsonValue(m_interconnect->endpointId()))
                    markConnectionActivity(connectionId);
            });
    connect(m_interconnect, &InterconnectController::fileOffered, this,
            [this](const QString& connectionId) { markConnectionActivity(connectionId); });
    connect(m_interconnect, &InterconnectController::invitationReceived, this, [this](const QJsonObject& connection) {
        markConnectionActivity(connection.value(QLatin1String("id")).toString());
    });
}

// Returns 0 when there is no cloud client, so callers need no null check of their own.
qint64 CloudContactsDock::accountId() const
{
    const std::shared_ptr<CloudClient>& cloud = m_contacts->cloud();
    return cloud ? cloud->currentAccountId() : 0;
}

// The count is summed afresh from the current state and emitted even if it has not changed. With 2
// connections wanting attention, 1 incoming request and 5 unread messages it is 8. A missing JSON
// key reads as an empty array or as 0 and adds nothing.
void CloudContactsDock::updateNotificationBadge()
{
    const QJsonObject contacts = m_contacts->contacts();
    const qint64 count = qint64(m_attentionConnections.size()) +
                         contacts.value(QLatin1String("incoming_requests")).toArray().size() +
                         contacts.value(QLatin1String("unread_message_count")).toInteger();
    Q_EMIT notificationCountChanged(count);
}

void CloudContactsDock::openSelectedConversation()
{
    // Brings m_selection in line with the current row before it is read below.
    updateSelection();
    // A missing "friend" flag reads as false, so such a row takes the connection path, as does any
    // row while the contacts are not loaded.
    if (m_contacts->contactsLoaded() && m_selection.value(QLatin1String("friend")).toBool()) {
        Q_EMIT friendConversationRequested(m_selection.value(QLatin1String("id")).toInteger());
        return;
    }
    // A row that is no friend opens the connection page instead.
    connectSelected(1, QStringLiteral("remote"));
}

// Replaces the whole list with the controller's latest results. A row reads like "Ann · 1042 ·
// ann"; a missing field leaves its place empty but keeps the separators.
void CloudContactsDock::showSearchResults()
{
    m_searchResults->clear();
    const QString separator = QStringLiteral(" · ");
    for (const QJsonValue& value : m_contacts->searchResults()) {
        const QJsonObject record = value.toObject();
        const QString name = contactDisplayName(record);
        auto* item = new QListWidgetItem(name + separator + record.value(QLatin1String("member_id")).toString() +
                                             separator + record.value(QLatin1String("username")).toString(),
                                         m_searchResults);
        // The full record travels with the row, so later steps need not parse the displayed text
        // or match indexes with the result list.
        item->setData(Qt::UserRole, record);
        item->setIcon(contactAvatarIcon(name, false, false));
    }
    // clear() dropped the current row, so what depends on the selection is brought up to date,
    // also when there are no results.
    updateSelection();
}

// Adds one person row below parent or, if parent is null, at the top level of tree, falling back
// to the contacts tree. For other people each endpoint becomes a child row. For own rows no
// children are made; a single endpoint is stored in the row itself instead.
void CloudContactsDock::addPersonRow(QTreeWidgetItem* parent, const QJsonObject& person, bool own, QTreeWidget* tree)
{
    const QJsonArray endpoints = person.value(QLatin1String("endpoints")).toArray();
    const ContactPresence presence = contactPresence(person, own);
    const QString memberId = person.value(QLatin1String("member_id")).toString();
    const qint64 unread = person.value(QLatin1String("unread_message_count")).toInteger();
    const QString presenceText = translateUiText(contactPresenceSource(presence), uiLanguageIsEnglish());
    const QString name = contactDisplayName(person);

    QString nameLine = name;
    if (unread >= 1)
        nameLine += QStringLiteral(" (%1)").arg(unread);
    // The cell has two lines. For Ann with 3 unread messages, presence text P and member id 77
    // they are "Ann (3)" and "P · ID 77". Without unread messages the bracket is left out, and
    // without a member id the ID part is.
    nameLine += QLatin1Char('\n') + presenceText;
    if (!memberId.isEmpty())
        nameLine += QStringLiteral(" · ID ") + memberId;

    const QStringList columns{nameLine, memberId, presenceText};
    QTreeWidgetItem* item = nullptr;
    if (parent)
        item = new QTreeWidgetItem(parent, columns);
    else
        item = new QTreeWidgetItem(tree ? tree : m_contactsTree, columns);
    item->setData(0, Qt::SizeHintRole, QSize(180, 60));

    // Works on a copy of the person's JSON extended with row details, so whoever reads UserRole
    // finds the person, the own flag and possibly an endpoint in one object.
    QJsonObject rowData = person;
    rowData.insert(QStringLiteral("own"), own);
    QString suffix;
    // Only an unambiguous endpoint is attached. With none or several, the row carries no
    // "endpoint" added here and the suffix stays empty.
    if (own && endpoints.size() == 1) {
        const QJsonObject endpoint = endpoints.first().toObject();
        rowData.insert(QStringLiteral("endpoint"), endpoint);
        suffix = endpoint.value(QLatin1String("id")).toString();
    }
    item->setData(0, Qt::UserRole, rowData);
    // A text key for the row: own person 42 with the single endpoint abc gives "person:42:abc",
    // while a friend with id 42 gives "person:42:". The suffix keeps several own rows with the
    // same person id apart.
    item->setData(0, Qt::UserRole + 1,
                  QStringLiteral("person:%1:%2").arg(person.value(QLatin1String("id")).toInteger()).arg(suffix));
    item->setData(0, Qt::ToolTipRole, plainToolTip(name));
    item->setData(0, Qt::DecorationRole, contactAvatarIcon(name, presence.online, false));
    // Expansion is kept by the view, not by the item, so this has to follow the constructor that
    // inserted the row.
    item->setExpanded(true);

    if (!own) {
        const QJsonValue ownEndpoint(m_interconnect->endpointId());
        for (const QJsonValue& value : endpoints) {
            const QJsonObject endpoint = value.toObject();
            // Leaves out the endpoint this program runs as, so it is not offered as a device to
            // connect to.
            if (endpoint.value(QLatin1String("id")) == ownEndpoint)
                continue; // this very copy
            const QString label = endpointDisplayLabel(endpoint);
            const QString connectText = endpointConnectText(endpoint);
            auto* child = new QTreeWidgetItem(item, QStringList{label, QString(), connectText});
            const QString generated = generatedEndpointLabel(endpoint);
            if (!generated.isEmpty())
                setTreeItemUiText(child, 0, generated);
            // Starting from rowData gives the device row the person's fields as well, so a
            // selected child can be handled without looking up its parent.
            QJsonObject childData = rowData;
            childData.insert(QStringLiteral("endpoint"), endpoint);
            child->setData(0, Qt::UserRole, childData);
            const bool online = endpoint.value(QLatin1String("online")).toBool();
            const bool phone = endpoint.value(QLatin1String("client")).toString() == QLatin1String("tesmiro");
            // Phones get an empty name and the phone flag; other clients get the letter "O". The
            // online state is that of this endpoint, while the person's icon above uses the
            // combined presence.
            child->setData(0, Qt::DecorationRole,
                           contactAvatarIcon(phone ? QString() : QStringLiteral("O"), online, phone));
            // Set after the constructor text and setTreeItemUiText, so the cell ends up with both
            // lines, the device label above its connect text.
            child->setData(0, Qt::DisplayRole, QString(label + QLatin1Char('\n') + connectText));
            child->setData(0, Qt::SizeHintRole, QSize(180, 46));
        }
    }
    // Replaces the name tooltip set earlier, so this check has to come after it.
    if (endpoints.isEmpty())
        item->setData(0, Qt::ToolTipRole, uiText("暂无可连接的设备"));
}

// Both controllers report through this one label, so the latest message replaces the one before
// it, whichever side it came from.
void CloudContactsDock::showStatus(const QString& text)
{
    bindUiText(m_noticeLabel, text, "text");
}

// The search and request tabs hold no tree, so for them the answer is the contacts tree, the same
// as for tab 0.
QTreeWidget* CloudContactsDock::visibleTree() const
{
    return m_tabs->currentIndex() == 3 ? m_membersTree : m_contactsTree;
}

} // namespace orvane
