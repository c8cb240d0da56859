// Every refusal arrives from the contacts controller as a status text; the page itself only
// disables what the service would refuse.
#include "interconnect/ui/CloudFriendChatDialog.h"

#include "i18n/UiLanguage.h"
#include "i18n/UiText.h"
#include "i18n/ui/UiTextBindings.h"
#include "interconnect/ContactsController.h"
#include "interconnect/ui/CloudSectionIcon.h"
#include "interconnect/ui/FriendMessageDelegate.h"
#include "i18n/TextInitial.h"

#include <QDateTime>
#include <QEvent>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace orvane {
namespace {

// Shows one friend's conversation and sends new messages, while the conversation itself stays in
// the contacts controller. Opening a friend goes through the controller, and m_peerId then takes
// the peer it reports; after that the controller's signals lead to refreshView, which empties the
// page, redraws it or leaves it as it is. Unsent text is kept per friend in m_unsentTexts under
// m_peerId, so m_peerId has to change before the composer's text is replaced. A full refresh ends
// by queuing a check that marks messages read when the page is visible in the active window.
const QString kDot = QStringLiteral(" · ");

// A display name that is missing or null falls back to the username; an empty string still counts
// as a name.
QString personName(const QJsonObject& person)
{
    const QJsonValue name = person.value(QLatin1String("display_name"));
    return name.isString() ? name.toString() : person.value(QLatin1String("username")).toString();
}

// A person's own "online" value wins; without a boolean there, one online endpoint is enough. With
// no own value and endpoints false and true the result is online; with no endpoints it is offline.
QString presenceText(const QJsonObject& person)
{
    const QJsonValue own = person.value(QLatin1String("online"));
    // A key present with null means the state is withheld, which differs from a missing key: that
    // one goes on to the endpoints.
    if (person.contains(QLatin1String("online")) && own.isNull())
        return uiText("状态未公开");
    bool online = false;
    if (own.isBool()) {
        online = own.toBool();
    } else {
        for (const QJsonValue& endpoint : person.value(QLatin1String("endpoints")).toArray())
            online = online || endpoint.toObject().value(QLatin1String("online")).toBool();
    }
    return online ? uiText("在线") : uiText("离线");
}

// Converts an ISO timestamp to local time, so "2024-05-01T10:00:00Z" reads "05-01 18:00:00" at
// UTC+8. Text that neither format can parse gives an empty string.
QString messageTime(const QString& text)
{
    QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!time.isValid())
        time = QDateTime::fromString(text, Qt::ISODate);
    return time.toLocalTime().toString(QStringLiteral("MM-dd HH:mm:ss"));
}

} // namespace

CloudFriendChatDialog::CloudFriendChatDialog(ContactsController& contacts, QWidget* parent, bool embedded)
    : QDialog(parent)
    , m_contacts(contacts)
{
    setObjectName(QStringLiteral("FriendChatDialog"));
    bindUiText(this, QStringLiteral("好友消息"), "windowTitle");
    setModal(false);
    resize(600, 600);
    if (embedded) {
        // An ordinary child of the page; activation of the page's window still marks messages read.
        setWindowFlags(Qt::Widget);
        // The widget flags must be set first: while the dialog is still a window of its own,
        // window() returns the dialog and no filter would be installed.
        if (QWidget* top = window(); top && top != this)
            top->installEventFilter(this);
    }

    auto* layout = new QVBoxLayout(this);
    auto* header = new QHBoxLayout;
    m_titleLabel = new QLabel(this);
    m_titleLabel->setTextFormat(Qt::PlainText);
    m_titleLabel->setWordWrap(true);
    header->addWidget(m_titleLabel, 1);
    QToolButton* profileButton =
        addHeaderButton(QStringLiteral("资料"), "FriendChatProfile", QStringLiteral("contacts"));
    m_connectButton = addHeaderButton(QStringLiteral("连接"), "FriendChatConnect", QStringLiteral("devices"));
    m_shareButton = addHeaderButton(QStringLiteral("分享"), "FriendChatShare", QStringLiteral("shared"));
    for (QToolButton* button : {profileButton, m_connectButton, m_shareButton})
        header->addWidget(button);
    m_connectButton->setEnabled(false);
    m_shareButton->setEnabled(false);
    layout->addLayout(header);

    auto* paging = new QHBoxLayout;
    m_olderButton = new QPushButton(this);
    bindUiText(m_olderButton, QStringLiteral("查看较早消息"), "text");
    m_olderButton->setObjectName(QStringLiteral("FriendChatOlder"));
    paging->addWidget(m_olderButton);
    paging->addStretch();
    auto* refreshButton = new QPushButton(this);
    bindUiText(refreshButton, QStringLiteral("刷新"), "text");
    paging->addWidget(refreshButton);
    layout->addLayout(paging);

    m_historyList = new QListWidget(this);
    m_historyList->setObjectName(QStringLiteral("FriendChatHistory"));
    m_historyList->setWordWrap(true);
    m_historyList->setSelectionMode(QAbstractItemView::NoSelection);
    m_historyList->setItemDelegate(new FriendMessageDelegate(m_historyList));
    m_historyList->setResizeMode(QListView::Adjust);
    m_historyList->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_historyList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_historyList->setStyleSheet(QStringLiteral("QListWidget { border:0; background:transparent; outline:0; } "
                                                "QListWidget::item { padding:0; border:0; }"));
    layout->addWidget(m_historyList, 1);

    m_composer = new QPlainTextEdit(this);
    m_composer->setObjectName(QStringLiteral("FriendChatComposer"));
    bindUiText(m_composer, QStringLiteral("输入消息，对方离线也可以发送"), "placeholderText");
    m_composer->setMaximumHeight(115);
    layout->addWidget(m_composer);

    m_statusLabel = new QLabel(this);
    m_statusLabel->setTextFormat(Qt::PlainText);
    m_statusLabel->setWordWrap(true);
    layout->addWidget(m_statusLabel);

    auto* footer = new QHBoxLayout;
    auto* hint = new QLabel(QStringLiteral("Ctrl + Enter"), this);
    hint->setObjectName(QStringLiteral("CloudMuted"));
    footer->addWidget(hint);
    footer->addStretch();
    m_sendButton = new QPushButton(this);
    bindUiText(m_sendButton, QStringLiteral("发送"), "text");
    m_sendButton->setObjectName(QStringLiteral("FriendChatSend"));
    m_sendButton->setProperty("primary", true);
    footer->addWidget(m_sendButton);
    layout->addLayout(footer);

    // Qt reports the main Return key and the keypad Enter key as different keys, so each needs its
    // shortcut. Going through click() keeps the send rules, because a disabled button ignores it.
    for (const QKeySequence& keys : {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)}) {
        auto* shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, m_sendButton, &QPushButton::click);
    }

    connect(profileButton, &QToolButton::clicked, this, &CloudFriendChatDialog::profileRequested);
    connect(m_connectButton, &QToolButton::clicked, this, &CloudFriendChatDialog::connectRequested);
    connect(m_shareButton, &QToolButton::clicked, this, &CloudFriendChatDialog::shareRequested);
    connect(m_olderButton, &QPushButton::clicked, this, [this] { m_contacts.refreshFriendConversation(true); });
    connect(refreshButton, &QPushButton::clicked, this, [this] {
        m_contacts.refreshFriendConversation(false);
        m_contacts.refresh();
    });
    // The composer keeps its text here; it is emptied when friendMessageSent confirms the same
    // text, so a failed send loses nothing.
    connect(m_sendButton, &QPushButton::clicked, this,
            [this] { m_contacts.sendFriendMessage(m_composer->toPlainText()); });
    // Also runs when code replaces the text, which is why the peer test matters: with m_peerId at
    // 0 nothing is stored.
    connect(m_composer, &QPlainTextEdit::textChanged, this, [this] {
        if (m_peerId > 0)
            m_unsentTexts.insert(m_peerId, m_composer->toPlainText());
        updateSendState();
    });
    // Both signals redraw the whole page, since the title is taken from the contact list and the
    // history from the conversation.
    connect(&m_contacts, &ContactsController::conversationChanged, this, &CloudFriendChatDialog::refreshView);
    connect(&m_contacts, &ContactsController::changed, this, &CloudFriendChatDialog::refreshView);
    connect(&m_contacts, &ContactsController::conversationStatusChanged, this,
            [this](const QString& text) { bindUiText(m_statusLabel, text, "text"); });
    connect(&m_contacts, &ContactsController::friendMessageSent, this, [this](qint64 userId, const QString& text) {
        // Only a composer still holding exactly what was confirmed is cleared; later typing stays.
        if (userId == m_peerId && m_composer->toPlainText() == text)
            m_composer->clear();
    });
    // The title's presence word and the headers are rendered texts, not bindings.
    installLanguageRefresh(this, [this] { refreshView(); });

    refreshView();
}

// The caller places the button in a layout. The caption is bound as text, tooltip and accessible
// name, so all three follow the language.
QToolButton* CloudFriendChatDialog::addHeaderButton(const QString& caption, const char* objectName,
                                                    const QString& iconKey)
{
    auto* button = new QToolButton(this);
    bindUiText(button, caption, "text");
    bindUiText(button, caption, "toolTip");
    bindUiText(button, caption, "accessibleName");
    button->setObjectName(QLatin1String(objectName));
    button->setIcon(cloudSectionIcon(iconKey, QColor(QStringLiteral("#aab4c0"))));
    return button;
}

// Switches friends in a fixed order: store the old draft, drop the old peer, ask the controller,
// then take over the peer it reports. The page is shown only if a conversation was opened.
void CloudFriendChatDialog::openConversation(qint64 peerId)
{
    if (m_peerId > 0)
        m_unsentTexts.insert(m_peerId, m_composer->toPlainText());
    // With no peer set, signals raised during the next call neither draw the old friend's history
    // nor file text under the old id.
    m_peerId = 0;
    m_contacts.openFriendConversation(peerId);
    m_peerId = m_contacts.conversationPeerId();
    if (m_peerId < 1)
        return;
    // m_peerId is already the new friend, so the textChanged this raises files the draft under the
    // right key. A friend without a draft gets an empty composer.
    m_composer->setPlainText(m_unsentTexts.value(m_peerId));
    setLiteralUiText(m_statusLabel, QString(), "text");
    refreshView();
    show();
}

// Resets the peer before clearing the composer; otherwise textChanged would put an empty draft
// back for a friend whose entry was just removed.
void CloudFriendChatDialog::clearContent()
{
    m_peerId = 0;
    m_composer->clear();
    m_historyList->clear();
    m_titleLabel->clear();
    close();
}

// Brings the page in line with the controller. The flag makes a nested call return at once, so a
// signal raised while drawing cannot restart the drawing.
void CloudFriendChatDialog::refreshView()
{
    if (m_refreshing)
        return;
    m_refreshing = true;
    // Without an account or a loaded contact list the drafts of all friends go, so they cannot
    // show up under the next account.
    if (m_contacts.accountId() < 1 || !m_contacts.contactsLoaded()) {
        m_unsentTexts.clear();
        clearContent();
    } else if (m_peerId > 0) {
        const qint64 open = m_contacts.conversationPeerId();
        // Zero means the controller no longer has a conversation open; just this friend's draft is
        // dropped and the others stay.
        if (open == 0) {
            m_unsentTexts.remove(m_peerId);
            clearContent();
        } else if (open == m_peerId) {
            renderConversation();
        }
        // Another friend's conversation opened elsewhere: the content stays, sending is refused.
    }
    m_olderButton->setEnabled(m_contacts.conversationLoaded() && m_contacts.conversationHasOlder() &&
                              !m_contacts.conversationLoading());
    updateSendState();
    m_refreshing = false;
    scheduleMarkRead();
}

void CloudFriendChatDialog::renderConversation()
{
    // The conversation's own record of the friend is the fallback; a matching entry in the contact
    // list replaces it, and with it the name and presence shown.
    QJsonObject peer = m_contacts.conversationFriend();
    for (const QJsonValue& value : m_contacts.contacts().value(QLatin1String("friends")).toArray()) {
        const QJsonObject entry = value.toObject();
        if (entry.value(QLatin1String("id")).toInteger() == m_peerId)
            peer = entry;
    }
    const QString name = personName(peer);
    m_titleLabel->setText(name + kDot + peer.value(QLatin1String("member_id")).toString() + kDot + presenceText(peer));

    // Read before clear(), which resets the scroll range. The margin is four pixels: with a
    // maximum of 500, a reader at 495 keeps that offset and one at 496 is taken to the bottom. An
    // empty list has 0 and 0, so a first rendering ends at the newest message.
    QScrollBar* scroll = m_historyList->verticalScrollBar();
    const int oldValue = scroll->value();
    const int oldMaximum = scroll->maximum();
    m_historyList->clear();
    const qint64 self = m_contacts.accountId();
    for (const QJsonValue& value : m_contacts.conversationMessages()) {
        const QJsonObject message = value.toObject();
        const bool mine = message.value(QLatin1String("sender_id")).toInteger() == self;
        const QString sender = mine ? uiText("我") : name;
        QString receipt;
        if (mine)
            receipt = message.value(QLatin1String("read")).toBool() ? uiText("对方已读") : uiText("已发送");
        // An own message gets a header such as "我 · 05-01 18:00:00 · 已发送"; a friend's message has
        // no receipt part.
        QString header = sender + kDot + messageTime(message.value(QLatin1String("created_at")).toString());
        if (!receipt.isEmpty())
            header += kDot + receipt;
        const QString text = message.value(QLatin1String("text")).toString();
        // The item text joins header and message, while the roles hand the delegate the same parts
        // separately.
        auto* item = new QListWidgetItem(header + QLatin1Char('\n') + text);
        item->setData(FriendMessageDelegate::IdRole, message.value(QLatin1String("id")).toVariant());
        item->setData(FriendMessageDelegate::TextRole, text);
        item->setData(FriendMessageDelegate::HeaderRole, header);
        item->setData(FriendMessageDelegate::MineRole, mine);
        item->setData(FriendMessageDelegate::InitialRole, textInitial(sender));
        m_historyList->addItem(item);
    }
    // A reader near the newest message follows new ones; one reading older messages stays put.
    if (oldValue < oldMaximum - 4)
        scroll->setValue(oldValue);
    else
        m_historyList->scrollToBottom();
}

// Runs on each edit and each refresh, so the button follows both the text and the controller's
// state.
void CloudFriendChatDialog::updateSendState()
{
    const QString text = m_composer->toPlainText();
    const bool sending = m_contacts.messageSending();
    // Trimming serves only the blank test; the length counts the text as typed. Code points are
    // counted, not UTF-16 units: 4000 emoji of two units each have a size() of 8000 and still fit,
    // while 4001 do not.
    const bool fits = !text.trimmed().isEmpty() && text.toUcs4().size() <= kMaxMessageCodePoints;
    m_sendButton->setEnabled(m_contacts.conversationLoaded() && !sending && m_peerId > 0 &&
                             m_peerId == m_contacts.conversationPeerId() && fits);
    bindUiText(m_sendButton, sending ? QStringLiteral("发送中") : QStringLiteral("发送"), "text");
}

// Waits for the event loop, so the controller is not called from inside a refresh or a
// half-handled event. With this as context, the call is dropped if the dialog is destroyed first.
void CloudFriendChatDialog::scheduleMarkRead()
{
    QTimer::singleShot(0, this, &CloudFriendChatDialog::markReadIfActive);
}

// All conditions are tested when the timer fires, since the page may have been hidden or switched
// to another friend after it was queued.
void CloudFriendChatDialog::markReadIfActive()
{
    if (m_peerId > 0 && isVisible() && window()->isActiveWindow() && m_contacts.conversationPeerId() == m_peerId)
        m_contacts.markFriendConversationRead();
}

// The base class handles the event first, so the page's own show or activation has been processed
// before the read check is queued.
bool CloudFriendChatDialog::event(QEvent* event)
{
    const bool handled = QDialog::event(event);
    if (event->type() == QEvent::Show || event->type() == QEvent::WindowActivate)
        scheduleMarkRead();
    return handled;
}

// Sees activation of the window that holds an embedded page. The event is only observed; the base
// class decides whether it goes on.
bool CloudFriendChatDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == window() && event->type() == QEvent::WindowActivate)
        scheduleMarkRead();
    return QDialog::eventFilter(watched, event);
}

} // namespace orvane
