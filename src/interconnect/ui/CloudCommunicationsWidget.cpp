// Construction, wiring and navigation of the communications page; the rendering of the selection
// is in CloudCommunicationsView.cpp.
#include "interconnect/ui/CloudCommunicationsWidget.h"

#include "i18n/UiLanguage.h"
#include "i18n/UiText.h"
#include "i18n/ui/UiTextBindings.h"
#include "session/ui/FittedLineLabel.h"
#include "interconnect/ContactsController.h"
#include "interconnect/InterconnectController.h"
#include "interconnect/ui/CloudContactsDock.h"
#include "interconnect/ui/CloudFriendChatDialog.h"
#include "interconnect/ui/CloudInterconnectDialog.h"
#include "interconnect/ui/CloudSectionIcon.h"
#include "interconnect/ui/FileTransferState.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace orvane {
namespace {

// Lays out a sidebar stack beside a content stack whose pages are an empty hint, the profile, the
// friend chat and the interconnect window. The selection lives in m_person together with the
// current item of the device box. Clicks, the dock's signals and the public show methods change
// that selection, have refreshView() render it, and then pick the content page. Rendering comes
// before the choice between profile and empty page because it can drop the selection. Signals of
// the device box are blocked while this code changes it, so that one change of selection does not
// set off extra renders.
QLabel* makeLabel(QWidget* parent, const char* objectName)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(objectName));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

} // namespace

CloudCommunicationsWidget::CloudCommunicationsWidget(ContactsController& contacts, InterconnectController& interconnect,
                                                     CloudContactsDock* dock, CloudInterconnectDialog* dialog,
                                                     QWidget* parent)
    : QWidget(parent)
    , m_contacts(contacts)
    , m_interconnect(interconnect)
    , m_contactsDock(dock)
    , m_interconnectDialog(dialog)
    , m_accountId(contacts.accountId())
{
    setObjectName(QStringLiteral("CloudCommunications"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* splitter = new QSplitter(Qt::Horizontal, this);
    splitter->setObjectName(QStringLiteral("CloudCommunicationsSplitter"));
    // Neither pane can be dragged down to nothing; each stops at its minimum width.
    splitter->setChildrenCollapsible(false);
    layout->addWidget(splitter);

    m_sidebar = new QStackedWidget(splitter);
    m_sidebar->setObjectName(QStringLiteral("CloudContactSidebar"));
    // No minimum of its own: the contacts panel's (at least 320, as wide as its tab captions need in
    // the language shown) is the sidebar's, which a fixed one would let the splitter undercut.
    m_sidebar->setMaximumWidth(400);
    // Adding the dock reparents it, so from here on the sidebar stack owns it and deletes it with
    // the page.
    m_sidebar->addWidget(m_contactsDock);
    // The interconnect window becomes an ordinary part of this page. Its device list moves to the
    // sidebar as a page that is never made current, so the window shows without it.
    m_interconnectDialog->setParent(this, Qt::Widget);
    // Clears a minimum size the dialog may carry from its life as a window, which would otherwise
    // hold the content pane open.
    m_interconnectDialog->setMinimumSize(0, 0);
    if (QLayout* dialogLayout = m_interconnectDialog->layout())
        dialogLayout->setContentsMargins(0, 0, 0, 0);
    m_sidebar->addWidget(m_interconnectDialog->devicePane());

    m_content = new QStackedWidget(splitter);
    m_content->setObjectName(QStringLiteral("CloudConversationContent"));
    m_content->setMinimumWidth(360);
    // The order of these two calls fixes the indexes used below: 0 is the sidebar, 1 the content.
    // With stretch factors 0 and 1, extra width goes to the content when the window grows.
    splitter->addWidget(m_sidebar);
    splitter->addWidget(m_content);
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    // Starting widths in index order. They act as proportions when the splitter is not 1120 wide,
    // within the minimum and maximum widths of the panes.
    splitter->setSizes({320, 800});

    m_emptyPage = new QWidget(m_content);
    auto* emptyLayout = new QVBoxLayout(m_emptyPage);
    emptyLayout->addStretch();
    QLabel* emptyTitle = makeLabel(m_emptyPage, "CloudContactEmpty");
    bindUiText(emptyTitle, QStringLiteral("选择好友或设备"), "text");
    emptyTitle->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(emptyTitle);
    QLabel* emptyHint = makeLabel(m_emptyPage, "CloudMuted");
    bindUiText(emptyHint, QStringLiteral("查看资料、聊天、连接或分享文件"), "text");
    emptyHint->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(emptyHint);
    emptyLayout->addStretch();
    m_content->addWidget(m_emptyPage);

    // Has to run before the connections below, since it creates the buttons and the device box
    // they refer to.
    m_content->addWidget(buildProfilePage());
    m_chatDialog = new CloudFriendChatDialog(m_contacts, m_content, true);
    m_content->addWidget(m_chatDialog);
    m_content->addWidget(m_interconnectDialog);
    m_content->setCurrentWidget(m_emptyPage);
    // Escape in an embedded window would close it and leave the content area blank.
    m_chatDialog->installEventFilter(this);
    m_interconnectDialog->installEventFilter(this);

    connect(m_contactsDock, &CloudContactsDock::personClicked, this, &CloudCommunicationsWidget::selectPerson);
    connect(m_contactsDock, &CloudContactsDock::friendConversationRequested, this,
            &CloudCommunicationsWidget::showFriendConversation);
    connect(m_messageButton, &QPushButton::clicked, this, &CloudCommunicationsWidget::sendMessageAction);
    // Assist and connect differ only in the mode: with "assist" the other side edits and this
    // device receives, with "remote" it is the reverse. Sharing uses "remote" too but asks for tab
    // 2, the files, instead of tab 0.
    connect(m_assistButton, &QPushButton::clicked, this,
            [this] { requestDeviceConnection(0, QStringLiteral("assist")); });
    connect(m_connectButton, &QPushButton::clicked, this,
            [this] { requestDeviceConnection(0, QStringLiteral("remote")); });
    connect(m_shareButton, &QPushButton::clicked, this,
            [this] { requestDeviceConnection(2, QStringLiteral("remote")); });
    // Selecting the same person again is the way back from the chat to the profile. The argument
    // is m_person itself, so the assignment inside selectPerson() is a harmless self-assignment.
    connect(m_chatDialog, &CloudFriendChatDialog::profileRequested, this, [this] { selectPerson(m_person); });
    connect(m_chatDialog, &CloudFriendChatDialog::connectRequested, this,
            [this] { requestDeviceConnection(0, QStringLiteral("remote")); });
    connect(m_chatDialog, &CloudFriendChatDialog::shareRequested, this,
            [this] { requestDeviceConnection(2, QStringLiteral("remote")); });
    connect(m_devicesBox, &QComboBox::currentIndexChanged, this, [this] {
        // An index change made while m_refreshing is set must not start another render inside the
        // running one.
        if (!m_refreshing)
            refreshView();
    });
    connect(&m_contacts, &ContactsController::changed, this, &CloudCommunicationsWidget::refreshView);
    connect(&m_contacts, &ContactsController::membersChanged, this, &CloudCommunicationsWidget::refreshView);
    connect(&m_interconnect, &InterconnectController::changed, this, &CloudCommunicationsWidget::refreshView);
    connect(&m_interconnect, &InterconnectController::statusChanged, this, &CloudCommunicationsWidget::refreshView);
    // Transfer progress has a slot of its own, so a progress step updates the bar and its text
    // without rendering the whole page.
    connect(m_interconnectDialog, &CloudInterconnectDialog::fileTransferChanged, this,
            &CloudCommunicationsWidget::updateFileTransfer);
    connect(m_syncLockButton, &QPushButton::clicked, this, &CloudCommunicationsWidget::toggleSyncLock);

    // Captions set through bindUiText are bound to their source text; what the two render methods
    // put together is not, so a language change runs both again.
    installLanguageRefresh(this, [this] {
        refreshView();
        updateFileTransfer();
    });
}

// Builds the page from top to bottom: header, labelled fields, action row, hint and transfer
// progress. The labels stay empty until something is rendered into them. m_content must exist
// already, and m_profilePage is set first because addFriendAction() uses it as the buttons'
// parent.
QWidget* CloudCommunicationsWidget::buildProfilePage()
{
    m_profilePage = new QWidget(m_content);
    m_profilePage->setObjectName(QStringLiteral("CloudFriendProfile"));
    auto* pageLayout = new QVBoxLayout(m_profilePage);
    // Narrow sides: beside a contacts panel as wide as its English tab captions, the smallest window
    // leaves the four action captions just the room they need.
    pageLayout->setContentsMargins(20, 42, 20, 30);
    auto* inner = new QWidget(m_profilePage);
    inner->setMaximumWidth(610);
    pageLayout->addWidget(inner);
    pageLayout->addStretch();
    auto* layout = new QVBoxLayout(inner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(18);

    auto* header = new QHBoxLayout;
    m_avatarLabel = makeLabel(inner, "CloudFriendAvatar");
    m_avatarLabel->setFixedSize(70, 70);
    m_avatarLabel->setAlignment(Qt::AlignCenter);
    header->addWidget(m_avatarLabel);
    auto* nameColumn = new QVBoxLayout;
    m_nameLabel = makeLabel(inner, "CloudFriendName");
    nameColumn->addWidget(m_nameLabel);
    m_memberIdLabel = makeLabel(inner, "CloudFriendMemberId");
    m_memberIdLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    nameColumn->addWidget(m_memberIdLabel);
    // The stretch gives the name column the spare width, which pushes the presence label to the
    // right edge.
    header->addLayout(nameColumn, 1);
    m_presenceLabel = makeLabel(inner, "CloudFriendPresence");
    header->addWidget(m_presenceLabel);
    layout->addLayout(header);

    m_accountLabel = makeLabel(inner, "CloudFriendAccount");
    addFriendField(layout, QStringLiteral("账号"), m_accountLabel);
    m_relationLabel = makeLabel(inner, "CloudFriendRelation");
    addFriendField(layout, QStringLiteral("关系"), m_relationLabel);
    // Items carry the endpoint id under Qt::UserRole and the device's JSON object under the role
    // after it. showPeer() searches the first and requestDeviceConnection() reads the second, so
    // whatever fills the box has to set both.
    m_devicesBox = new QComboBox(inner);
    m_devicesBox->setObjectName(QStringLiteral("CloudFriendDevices"));
    // Caps the width that follows the contents: a long device name stops widening the box at 330
    // pixels.
    m_devicesBox->setMaximumWidth(330);
    // Device names and states change with every pass and language: the box follows their width.
    m_devicesBox->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    bindUiText(m_devicesBox, QStringLiteral("选择设备"), "accessibleName");
    addFriendField(layout, QStringLiteral("选择设备"), m_devicesBox);

    // Icon, link line and lock button share one container, because a field row takes a single
    // value widget.
    auto* connection = new QWidget(inner);
    auto* connectionLayout = new QHBoxLayout(connection);
    connectionLayout->setContentsMargins(0, 0, 0, 0);
    m_connectionIcon = makeLabel(connection, "CloudFriendConnectionIcon");
    m_connectionIcon->setFixedSize(28, 28);
    m_connectionIcon->setPixmap(
        cloudSectionIcon(QStringLiteral("connected"), QColor(QStringLiteral("#35d58c"))).pixmap(28, 28));
    bindUiText(m_connectionIcon, QStringLiteral("已连接"), "toolTip");
    bindUiText(m_connectionIcon, QStringLiteral("已连接"), "accessibleName");
    m_connectionIcon->hide();
    connectionLayout->addWidget(m_connectionIcon);
    // The link line gives way to the sync lock beside it: a line that does not fit ends in "…" and
    // shows whole in its tool tip.
    m_connectionStateLabel = new FittedLineLabel(connection);
    m_connectionStateLabel->setTextFormat(Qt::PlainText);
    m_connectionStateLabel->setObjectName(QStringLiteral("CloudFriendConnectionState"));
    connectionLayout->addWidget(m_connectionStateLabel);
    m_syncLockButton = new QPushButton(connection);
    m_syncLockButton->setObjectName(QStringLiteral("CloudFriendSyncLock"));
    m_syncLockButton->hide();
    connectionLayout->addWidget(m_syncLockButton);
    addFriendField(layout, QStringLiteral("连接状态"), connection);

    auto* actions = new QHBoxLayout;
    // Close together, so that the four captions fit beside the contacts panel in a small window.
    actions->setSpacing(8);
    actions->addStretch();
    m_messageButton = addFriendAction(actions, QStringLiteral("发消息"), "CloudFriendMessage", QStringLiteral("chat"));
    m_messageButton->setProperty("primary", true);
    m_assistButton =
        addFriendAction(actions, QStringLiteral("请求协助"), "CloudFriendAssist", QStringLiteral("receive"));
    bindUiText(m_assistButton, QStringLiteral("对方负责设计和动画，我的设备实时接收。"), "toolTip");
    m_connectButton =
        addFriendAction(actions, QStringLiteral("控制远程"), "CloudFriendConnect", QStringLiteral("devices"));
    bindUiText(m_connectButton, QStringLiteral("我负责设计和动画，对方设备实时接收。"), "toolTip");
    m_shareButton = addFriendAction(actions, QStringLiteral("分享"), "CloudFriendShare", QStringLiteral("shared"));
    layout->addLayout(actions);

    m_hintLabel = makeLabel(inner, "CloudFriendHint");
    layout->addWidget(m_hintLabel);
    m_fileTransferText = makeLabel(inner, "CloudFriendFileTransferText");
    // Text and bar start hidden, as no transfer belongs to the page before a device with an active
    // connection is selected.
    m_fileTransferText->hide();
    layout->addWidget(m_fileTransferText);
    m_fileProgress = new QProgressBar(inner);
    m_fileProgress->setObjectName(QStringLiteral("CloudFriendFileProgress"));
    bindUiText(m_fileProgress, QStringLiteral("文件传输进度"), "accessibleName");
    m_fileProgress->setMinimumHeight(18);
    m_fileProgress->hide();
    layout->addWidget(m_fileProgress);
    return m_profilePage;
}

// Wraps a value widget in a row with its title on the left. The value must already have a parent,
// because the row is created under that parent before the value moves into it. The title is passed
// as source text and bound, so it follows the language.
void CloudCommunicationsWidget::addFriendField(QVBoxLayout* layout, const QString& title, QWidget* value)
{
    auto* field = new QWidget(value->parentWidget());
    field->setObjectName(QStringLiteral("CloudFriendField"));
    auto* row = new QHBoxLayout(field);
    row->setContentsMargins(0, 14, 0, 14);
    QLabel* titleLabel = makeLabel(field, "CloudMuted");
    bindUiText(titleLabel, title, "text");
    // The title takes the free width while the value keeps the width it asks for, so values line
    // up at the right edge.
    row->addWidget(titleLabel, 1);
    value->setParent(field);
    row->addWidget(value, 0);
    layout->addWidget(field);
}

// Creates a button with a bound caption and a tinted icon and appends it to the row. The caller
// connects it, and the object name is what style sheets can address it by.
QPushButton* CloudCommunicationsWidget::addFriendAction(QLayout* layout, const QString& caption, const char* objectName,
                                                        const QString& iconKey)
{
    // The action row belongs to no widget yet when the buttons are added, so the page is named as
    // parent here. Adding the row to the inner column's layout later moves the buttons under that
    // column.
    auto* button = new QPushButton(m_profilePage);
    bindUiText(button, caption, "text");
    button->setObjectName(QLatin1String(objectName));
    button->setIcon(cloudSectionIcon(iconKey, QColor(QStringLiteral("#aab4c0"))));
    button->setMinimumHeight(38);
    layout->addWidget(button);
    return button;
}

// Swallows Escape for the chat and the interconnect window while they are embedded. A dialog shown
// as a window of its own keeps its usual Escape. A key that a child widget leaves unhandled
// travels up to the dialog and so passes through here as well.
bool CloudCommunicationsWidget::eventFilter(QObject* watched, QEvent* event)
{
    if ((watched == m_chatDialog || watched == m_interconnectDialog) && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && !static_cast<QWidget*>(watched)->isWindow()) {
        // Returning true keeps the key from the dialog; accepting it also stops Qt from offering
        // it to the parent widgets.
        event->accept();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// An empty m_person stands for no selection. selectPerson() and showPeer() call this after
// refreshView(), so a selection dropped there leads to the empty page and not to a blank profile.
void CloudCommunicationsWidget::showProfileOrEmpty()
{
    m_content->setCurrentWidget(m_person.isEmpty() ? m_emptyPage : m_profilePage);
}

// A friend gets the account chat, which needs no device. For a person without the "friend" flag
// the message goes through a device connection instead, opened at tab 1, its messages.
void CloudCommunicationsWidget::sendMessageAction()
{
    if (m_person.value(QLatin1String("friend")).toBool())
        showFriendConversation(m_person.value(QLatin1String("id")).toInteger());
    else
        requestDeviceConnection(1, QStringLiteral("remote"));
}

void CloudCommunicationsWidget::toggleSyncLock()
{
    // Without this check the toggle would act on whatever connection happens to be selected in the
    // controller, even though the selected device has none.
    if (m_activeConnectionId.isEmpty())
        return;
    // setSyncPaused() takes no connection id, so the one shown on this page has to be selected
    // first.
    m_interconnect.selectConnection(m_activeConnectionId);
    // Toggled whatever the selection decided: the lock acts on the connection now selected.
    m_interconnect.setSyncPaused(!m_interconnect.syncPaused());
}

// Shared by the assist, connect and share buttons, by the matching chat signals and by messages to
// people who are not friends. It passes the device chosen in the box to the dock, which carries
// out the connecting.
void CloudCommunicationsWidget::requestDeviceConnection(int tabIndex, const QString& editingMode)
{
    // An empty box yields an invalid variant and so an empty object, whose missing "connectable"
    // reads as false. The next check therefore also covers the case of no device.
    const QJsonObject device = m_devicesBox->currentData(Qt::UserRole + 1).toJsonObject();
    if (!m_interconnect.socketOnline() || !device.value(QLatin1String("connectable")).toBool())
        return;
    m_contactsDock->connectToEndpoint(device.value(QLatin1String("id")).toString(), tabIndex, editingMode);
}

// Replaces the selection, renders it and shows the contacts section. The box is emptied first so
// that the previous person's device cannot stay chosen for the new one.
void CloudCommunicationsWidget::selectPerson(const QJsonObject& person)
{
    // The earlier blocking state is kept and put back at the end, so a caller that had already
    // blocked the signals does not find them released.
    const bool blocked = m_devicesBox->blockSignals(true);
    m_person = person;
    m_devicesBox->clear();
    // Must follow the clear() and precede showProfileOrEmpty(), which relies on m_person as
    // rendering leaves it.
    refreshView();
    m_sidebar->setCurrentWidget(m_contactsDock);
    showProfileOrEmpty();
    Q_EMIT sectionRequested(QStringLiteral("contacts"));
    m_devicesBox->blockSignals(blocked);
}

// Compares ids, and a missing id counts as 0: with nothing selected and no conversation open, 0
// equals 0 and nothing changes. With person 17 selected and conversation 42 open, the friend of 42
// becomes the selection. The caller has to render afterwards, as this method only swaps the data.
bool CloudCommunicationsWidget::selectConversationPeer()
{
    if (m_person.value(QLatin1String("id")).toInteger() == m_contacts.conversationPeerId())
        return false;
    m_person = m_contacts.conversationFriend();
    // sendMessageAction() decides by this flag, so it is set here whether or not the
    // conversation's record carries it.
    m_person.insert(QStringLiteral("friend"), true);
    const bool blocked = m_devicesBox->blockSignals(true);
    m_devicesBox->clear();
    m_devicesBox->blockSignals(blocked);
    return true;
}

// Opens the chat with a friend and makes that friend the selection. Ids start at 1, and before the
// contacts are loaded the request is dropped without a message.
void CloudCommunicationsWidget::showFriendConversation(qint64 userId)
{
    if (userId < 1 || !m_contacts.contactsLoaded())
        return;
    m_sidebar->setCurrentWidget(m_contactsDock);
    m_content->setCurrentWidget(m_chatDialog);
    m_chatDialog->openConversation(userId);
    // Whether the conversation opened is read from the controller. If 42 was asked for and the
    // peer is still 17, the empty page replaces the chat, so the wrong conversation is not left on
    // screen.
    if (m_contacts.conversationPeerId() != userId) {
        m_content->setCurrentWidget(m_emptyPage);
        return;
    }
    // The result is ignored because the page is rendered either way.
    selectConversationPeer();
    refreshView();
    Q_EMIT sectionRequested(QStringLiteral("chat"));
}

// A key other than "chat" is treated as the contacts section. It does not emit sectionRequested,
// so it can be called in answer to that signal without starting a loop.
void CloudCommunicationsWidget::showSection(const QString& key)
{
    m_sidebar->setCurrentWidget(m_contactsDock);
    if (key != QLatin1String("chat")) {
        showProfileOrEmpty();
        return;
    }
    const qint64 peerId = m_contacts.conversationPeerId();
    // No conversation has been opened yet, so there is no chat to show.
    if (peerId < 1) {
        m_content->setCurrentWidget(m_emptyPage);
        return;
    }
    // The chat section belongs to the open conversation's friend, so the selection follows it. If
    // that friend is already selected, no render is needed.
    if (selectConversationPeer())
        refreshView();
    m_content->setCurrentWidget(m_chatDialog);
}

// The interconnect window is pointed at the peer for each tab, but it is brought to the front only
// for a tab other than 0. Tab 0 stays on the profile and chooses the device there.
void CloudCommunicationsWidget::showPeer(const QString& endpointId, int tabIndex)
{
    m_sidebar->setCurrentWidget(m_contactsDock);
    m_interconnectDialog->showPeer(endpointId, tabIndex);
    if (tabIndex != 0) {
        m_content->setCurrentWidget(m_interconnectDialog);
    } else {
        const int index = m_devicesBox->findData(endpointId, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
        // findData() gives -1 for an endpoint that is not among the selected person's devices; the
        // current choice then stays.
        if (index >= 0) {
            // Blocked because refreshView() is called just below anyway, including when the index
            // did not change and no signal would have come.
            const bool blocked = m_devicesBox->blockSignals(true);
            m_devicesBox->setCurrentIndex(index);
            m_devicesBox->blockSignals(blocked);
        }
        refreshView();
        showProfileOrEmpty();
    }
    Q_EMIT sectionRequested(QStringLiteral("contacts"));
}

// Shows the interconnect window's transfer only if it runs over the connection of the selected
// device. Otherwise a default state is applied, so one person's progress does not appear on
// another's profile.
void CloudCommunicationsWidget::updateFileTransfer()
{
    const FileTransferState& transfer = m_interconnectDialog->fileTransfer();
    // The test for empty comes first because two empty ids would compare equal and pass as a
    // match.
    if (!m_activeConnectionId.isEmpty() && transfer.connectionId == m_activeConnectionId)
        applyFileTransferState(m_fileProgress, m_fileTransferText, transfer);
    else
        applyFileTransferState(m_fileProgress, m_fileTransferText, FileTransferState{});
}

} // namespace orvane
