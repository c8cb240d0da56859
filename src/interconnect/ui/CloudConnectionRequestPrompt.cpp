// Invitation prompt.
#include "interconnect/ui/CloudConnectionRequestPrompt.h"

#include "cloud/client/CanonicalUuid.h"
#include "i18n/UiText.h"
#include "i18n/ui/UiTextBindings.h"
#include "interconnect/ContactsController.h"
#include "interconnect/InterconnectController.h"
#include "interconnect/ui/EndpointLabels.h"
#include "i18n/TextInitial.h"

#include <QDateTime>
#include <QEvent>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace orvane {

namespace {

// Queues the connection invitations addressed to this device's endpoint and shows the first in a
// frameless window centred over the parent. They come from the controller's signal and from its
// connection list, which refresh() reads on change notices and once a second while something is
// pending; isActionable() filters both. updateView() renders the head of the queue, decide() sends
// the answer and marks it busy, and onDecisionFinished() removes it or shows the error. Answered
// ids stay in m_handled, so a list that still calls them pending cannot bring them back.
struct ScopeLabel {
    const char* scope;
    const char* label;
};

// The scopes this client can explain to the user. A request naming a scope that is not in this
// table cannot be accepted, so a new scope needs an entry here. The labels are source texts that
// go through uiText().
constexpr ScopeLabel kScopeLabels[] = {
    {"message", "互发消息"},
    {"file", "互传文件"},
    {"sync", "实时同步设计及动画"},
    {"control", "手机灯控（需手机端另行授权）"},
};

// The comparison is exact, so "Sync" finds nothing. The null result doubles as the test for an
// unknown scope in updateView().
const char* scopeLabel(const QString& scope)
{
    for (const ScopeLabel& entry : kScopeLabels)
        if (scope == QLatin1String(entry.scope))
            return entry.label;
    return nullptr;
}

// A missing key or a value that is not a string gives an empty string, which the callers treat as
// absent.
QString text(const QJsonObject& object, const char* key)
{
    return object.value(QLatin1String(key)).toString();
}

QLabel* plainLabel(const QString& objectName, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

bool hasEndpoint(const QJsonObject& holder, const QString& endpointId)
{
    const QJsonArray endpoints = holder.value(QLatin1String("endpoints")).toArray();
    for (const QJsonValue& value : endpoints)
        if (text(value.toObject(), "id") == endpointId)
            return true;
    return false;
}

// A display name that is a string wins even when it is empty; a null or missing one falls back to
// the user name. updateView() replaces an empty result with the device label.
QString personName(const QJsonObject& person)
{
    const QJsonValue display = person.value(QLatin1String("display_name"));
    return display.isString() ? display.toString() : text(person, "username");
}

// The id may come as a number or as a string. Calling toString() on the number 1024 would give an
// empty string, hence the separate branch.
QString memberIdText(const QJsonObject& person)
{
    const QJsonValue value = person.value(QLatin1String("member_id"));
    if (value.isDouble())
        return QString::number(value.toInteger());
    return value.toString();
}

} // namespace

// Both controllers are dereferenced at once and must not be null. The parent may be null, but
// updateView() then keeps the prompt hidden, because it has no window to sit over.
CloudConnectionRequestPrompt::CloudConnectionRequestPrompt(InterconnectController* interconnect,
                                                           ContactsController* contacts, QWidget* parent)
    : QFrame(parent, Qt::Tool | Qt::FramelessWindowHint)
    , m_interconnect(*interconnect)
    , m_contacts(*contacts)
    , m_anchor(parent)
    , m_endpointId(interconnect->endpointId())
{
    setAttribute(Qt::WA_StyledBackground);
    // Leaves the corners outside the rounded frame transparent; paintEvent() draws the frame
    // itself.
    setAttribute(Qt::WA_TranslucentBackground);
    // The prompt appears on its own, so it must not take the keyboard focus from whatever the user
    // is typing in.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setObjectName(QStringLiteral("ConnectionRequestPrompt"));
    hide();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 12, 20, 20);
    layout->setSpacing(12);

    auto* closeRow = new QHBoxLayout;
    closeRow->addStretch();
    m_closeButton = new QToolButton(this);
    m_closeButton->setObjectName(QStringLiteral("ConnectionRequestClose"));
    m_closeButton->setText(QStringLiteral("×"));
    bindUiText(m_closeButton, QStringLiteral("拒绝连接"), "toolTip");
    bindUiText(m_closeButton, QStringLiteral("拒绝连接"), "accessibleName");
    m_closeButton->setFixedSize(24, 24);
    closeRow->addWidget(m_closeButton);
    layout->addLayout(closeRow);

    auto* identityRow = new QHBoxLayout;
    identityRow->setSpacing(12);
    m_avatarLabel = plainLabel(QStringLiteral("ConnectionRequestAvatar"), this);
    // Half of 44 is the 22 pixel border radius in the style sheet, which makes the avatar a
    // circle. Change the two together.
    m_avatarLabel->setFixedSize(44, 44);
    m_avatarLabel->setAlignment(Qt::AlignCenter);
    identityRow->addWidget(m_avatarLabel);
    auto* nameColumn = new QVBoxLayout;
    m_identityLabel = plainLabel(QStringLiteral("ConnectionRequestIdentity"), this);
    m_deviceLabel = plainLabel(QStringLiteral("ConnectionRequestDevice"), this);
    nameColumn->addWidget(m_identityLabel);
    nameColumn->addWidget(m_deviceLabel);
    identityRow->addLayout(nameColumn, 1);
    layout->addLayout(identityRow);

    QLabel* introduction = plainLabel(QStringLiteral("ConnectionRequestIntroduction"), this);
    bindUiText(introduction, QStringLiteral("请求与你建立连接"), "text");
    layout->addWidget(introduction);
    m_permissionsLabel = plainLabel(QStringLiteral("ConnectionRequestPermissions"), this);
    layout->addWidget(m_permissionsLabel);
    m_statusLabel = plainLabel(QStringLiteral("ConnectionRequestStatus"), this);
    m_statusLabel->hide();
    layout->addWidget(m_statusLabel);

    auto* buttonRow = new QHBoxLayout;
    buttonRow->addStretch();
    m_acceptButton = new QPushButton(this);
    m_acceptButton->setObjectName(QStringLiteral("ConnectionRequestAccept"));
    bindUiText(m_acceptButton, QStringLiteral("接受"), "text");
    m_rejectButton = new QPushButton(this);
    m_rejectButton->setObjectName(QStringLiteral("ConnectionRequestReject"));
    bindUiText(m_rejectButton, QStringLiteral("拒绝"), "text");
    buttonRow->addWidget(m_acceptButton);
    buttonRow->addWidget(m_rejectButton);
    layout->addLayout(buttonRow);

    // The frame's colours and its radius of 10 appear again in paintEvent() and have to stay the
    // same in both places.
    setStyleSheet(QStringLiteral(
        "QFrame#ConnectionRequestPrompt { background:#303033; border:1px solid #5c5c63; border-radius:10px; }"
        "QLabel { background:transparent; border:0; color:#bebec6; font-size:13px; }"
        "QLabel#ConnectionRequestIdentity { color:#f4f4f7; font-size:17px; font-weight:600; }"
        "QLabel#ConnectionRequestAvatar { background:#4c6682; color:white; border-radius:22px; font-size:20px; }"
        "QLabel#ConnectionRequestStatus { color:#efbb91; }"
        "QPushButton { background:transparent; color:#e7e7ed; border:1px solid #66666e; border-radius:5px; "
        "padding:7px 20px; min-width:52px; }"
        "QPushButton:hover { background:#45454b; }"
        "QPushButton#ConnectionRequestAccept { background:#1686ed; border-color:#1686ed; color:white; }"
        "QPushButton#ConnectionRequestAccept:hover { background:#2994f6; }"
        "QPushButton:disabled { background:#38383d; color:#909099; border-color:#4d4d54; }"
        "QToolButton { background:transparent; color:#aaaab4; border:0; font-size:21px; }"
        "QToolButton:hover { color:white; background:#45454b; border-radius:4px; }"));

    // Only the interval is set here; updateView() starts the timer while invitations wait and
    // stops it when the queue is empty.
    m_refreshTimer.setInterval(1000);
    connect(m_acceptButton, &QPushButton::clicked, this, [this] { decide(true); });
    connect(m_rejectButton, &QPushButton::clicked, this, [this] { decide(false); });
    // Closing counts as rejecting, as the button's tool tip says; the prompt offers no way to put
    // an invitation aside unanswered.
    connect(m_closeButton, &QToolButton::clicked, this, [this] { decide(false); });
    connect(&m_interconnect, &InterconnectController::invitationReceived, this,
            &CloudConnectionRequestPrompt::onInvitationReceived);
    connect(&m_interconnect, &InterconnectController::changed, this, &CloudConnectionRequestPrompt::refresh);
    // Contact changes affect only how the sender is named, so they render again without reading
    // the connection list.
    connect(&m_contacts, &ContactsController::changed, this, &CloudConnectionRequestPrompt::updateView);
    connect(&m_contacts, &ContactsController::membersChanged, this, &CloudConnectionRequestPrompt::updateView);
    connect(&m_interconnect, &InterconnectController::invitationDecisionFinished, this,
            &CloudConnectionRequestPrompt::onDecisionFinished);
    connect(&m_refreshTimer, &QTimer::timeout, this, &CloudConnectionRequestPrompt::refresh);
    if (m_anchor)
        m_anchor->installEventFilter(this);
    // Picks up invitations that were already in the controller's list before the prompt existed.
    refresh();
}

// Decides whether an invitation may be queued, may stay queued and may still be answered. It must
// be for this endpoint, pending, carry a canonical id, not be expired and not have been answered
// here.
bool CloudConnectionRequestPrompt::isActionable(const QJsonObject& invitation) const
{
    // Without the test for empty, a client that has no endpoint id yet would match a record
    // without a target, since both read as an empty string.
    const QString own = m_interconnect.endpointId();
    if (own.isEmpty() || text(invitation, "target_endpoint_id") != own)
        return false;
    if (text(invitation, "status") != QLatin1String("pending"))
        return false;
    const QString id = text(invitation, "id");
    if (!isCanonicalUuid(id))
        return false;
    const QString expires = text(invitation, "expires_at");
    // Tried with fractional seconds first and then without. A time equal to the present already
    // counts as expired.
    QDateTime expiry = QDateTime::fromString(expires, Qt::ISODateWithMs);
    if (!expiry.isValid())
        expiry = QDateTime::fromString(expires, Qt::ISODate);
    // A time the prompt cannot read is left to the service, which still lists the invitation.
    if (expiry.isValid() && expiry <= QDateTime::currentDateTimeUtc())
        return false;
    return !m_handled.contains(id);
}

// Keeps the order of the request and drops repeats, empty strings and values of other types:
// ["sync", "sync", 5, "file"] becomes sync, file. The prompt lists this result and decide() sends
// the same one, so the user grants what was shown.
QStringList CloudConnectionRequestPrompt::requestedScopes(const QJsonObject& invitation)
{
    QStringList scopes;
    const QJsonArray values = invitation.value(QLatin1String("scopes")).toArray();
    for (const QJsonValue& value : values) {
        if (!value.isString())
            continue;
        const QString scope = value.toString();
        if (!scope.isEmpty() && !scopes.contains(scope))
            scopes << scope;
    }
    return scopes;
}

// Brings the queue in line with the controller: update known entries, append new ones, then remove
// what can no longer be answered.
void CloudConnectionRequestPrompt::refresh()
{
    if (m_interconnect.endpointId() != m_endpointId) {
        // Another registration (sign-out, new account): its invitations are not this one's.
        m_endpointId = m_interconnect.endpointId();
        m_pending.clear();
        m_handled.clear();
        m_currentId.clear();
        m_busy = false;
    }
    const QJsonArray connections = m_interconnect.connections();
    for (const QJsonValue& value : connections) {
        const QJsonObject record = value.toObject();
        const QString id = text(record, "id");
        bool replaced = false;
        // A known entry is overwritten in place even if it is no longer pending. With A and B
        // queued and A now withdrawn, A takes its new status here, is removed below, and B moves
        // to the front. Keeping the position also stops the shown invitation from changing places.
        for (QJsonObject& entry : m_pending) {
            if (text(entry, "id") == id) {
                entry = record;
                replaced = true;
                break;
            }
        }
        if (!replaced && isActionable(record))
            m_pending.append(record);
    }
    // Runs over the whole queue, so it also catches entries that merely expired. An invitation
    // that came by signal and is not in the list stays until it expires or is answered.
    m_pending.removeIf([this](const QJsonObject& entry) { return !isActionable(entry); });
    updateView();
}

// Takes an invitation straight from the signal without waiting for the list. New ones go to the
// end, so the one being read is not replaced, and an id already queued is not added twice.
void CloudConnectionRequestPrompt::onInvitationReceived(const QJsonObject& connection)
{
    if (!isActionable(connection))
        return;
    const QString id = text(connection, "id");
    const bool known = std::any_of(m_pending.cbegin(), m_pending.cend(),
                                   [&](const QJsonObject& entry) { return text(entry, "id") == id; });
    if (!known)
        m_pending.append(connection);
    updateView();
}

// Renders the first invitation from the current state of both controllers. It runs at least once a
// second while one waits, so it must be repeatable without disturbing a decision under way or an
// error on display.
void CloudConnectionRequestPrompt::updateView()
{
    if (m_pending.isEmpty()) {
        hide();
        m_refreshTimer.stop();
        m_currentId.clear();
        m_busy = false;
        return;
    }
    const QJsonObject invitation = m_pending.first();
    const QString id = text(invitation, "id");
    // Busy state and error text belong to one invitation and are reset only when another reaches
    // the front. For the same id they survive the repeated renders.
    if (id != m_currentId) {
        m_currentId = id;
        m_busy = false;
        m_statusLabel->clear();
        m_statusLabel->hide();
    }

    const QString source = text(invitation, "source_endpoint_id");
    QString device;
    QJsonObject sourceRecord;
    const QJsonArray endpoints = m_interconnect.endpoints();
    for (const QJsonValue& value : endpoints) {
        const QJsonObject endpoint = value.toObject();
        if (text(endpoint, "id") == source) {
            device = endpointDisplayLabel(endpoint);
            sourceRecord = endpoint;
            break;
        }
    }

    QString name;
    QString memberId;
    // Before the contacts are loaded the sender can be named only by the device label.
    if (m_contacts.contactsLoaded()) {
        const QJsonObject& payload = m_contacts.contacts();
        // A member who asks is named as well as a friend or an administrator: through the device,
        // or through the account the device belongs to when the person's device list lacks it.
        const QJsonValue sourceUser = sourceRecord.value(QLatin1String("user_id"));
        const auto owns = [&](const QJsonObject& person) {
            // The type checks matter because a missing id reads as 0, and two missing ids would
            // otherwise pass as the same account.
            return hasEndpoint(person, source) ||
                   (sourceUser.isDouble() && person.value(QLatin1String("id")).isDouble() &&
                    person.value(QLatin1String("id")).toInteger() == sourceUser.toInteger() &&
                    sourceUser.toInteger() > 0);
        };
        // The search does not stop at a hit, so a later list overrides an earlier one: members
        // over administrators, administrators over friends. The user's own devices are checked
        // last and override all three.
        for (const QJsonArray& people :
             {payload.value(QLatin1String("friends")).toArray(),
              payload.value(QLatin1String("administrators")).toArray(), m_contacts.members()}) {
            for (const QJsonValue& value : people) {
                const QJsonObject person = value.toObject();
                if (owns(person)) {
                    name = personName(person);
                    memberId = memberIdText(person);
                }
            }
        }
        const QJsonObject me = payload.value(QLatin1String("me")).toObject();
        const QJsonArray own = payload.value(QLatin1String("own_endpoints")).toArray();
        for (const QJsonValue& value : own) {
            if (text(value.toObject(), "id") == source) {
                name = personName(me);
                memberId = memberIdText(me);
            }
        }
    }
    // The name falls back from the person to the device label and then to a general word, so the
    // prompt does not ask on behalf of nobody.
    if (name.isEmpty())
        name = device.isEmpty() ? uiText("对方设备") : device;

    m_avatarLabel->setText(textInitial(name));
    m_identityLabel->setText(name);
    // With member id 1024 and a device labelled Studio this reads "ID 1024 · Studio"; without an
    // id it is just the device.
    m_deviceLabel->setText(memberId.isEmpty() ? device
                                              : QStringLiteral("ID ") + memberId + QStringLiteral(" · ") + device);

    const QStringList scopes = requestedScopes(invitation);
    // The test for empty is needed because all_of is true for an empty list. A single unknown
    // scope makes the whole request unsupported; it can then only be rejected.
    const bool supported = !scopes.isEmpty() &&
                           std::all_of(scopes.cbegin(), scopes.cend(), [](const QString& s) { return scopeLabel(s); });
    if (supported) {
        QString permissions;
        if (scopes.contains(QStringLiteral("sync"))) {
            // Tells the user who will edit. Either sign is enough: the mode "assist", or this
            // endpoint being named as the editor.
            const bool assist = text(invitation, "editing_mode") == QLatin1String("assist") ||
                                text(invitation, "editor_endpoint_id") == m_endpointId;
            permissions = (assist ? uiText("请求你提供协助：你负责设计和动画，对方实时接收。")
                                  : uiText("请求向你同步作品：对方负责设计和动画，你实时接收。")) +
                          QStringLiteral("\n\n");
        }
        QStringList lines;
        for (const QString& scope : scopes)
            lines << QStringLiteral("• ") + uiText(scopeLabel(scope));
        permissions += uiText("本次申请权限：") + QLatin1Char('\n') + lines.join(QLatin1Char('\n'));
        m_permissionsLabel->setText(permissions);
    } else {
        m_permissionsLabel->setText(uiText("当前软件不支持此连接申请，请拒绝。"));
    }

    const bool online = m_interconnect.socketOnline();
    // Accepting needs a supported request as well; rejecting needs just the connection to the
    // service and no decision under way.
    m_acceptButton->setEnabled(supported && online && !m_busy);
    m_rejectButton->setEnabled(online && !m_busy);
    m_closeButton->setEnabled(online && !m_busy);
    bindUiText(m_acceptButton, m_busy ? QStringLiteral("处理中…") : QStringLiteral("接受"), "text");

    // Started before the visibility check, so expiry is still watched while the parent is hidden
    // or minimized. Each call restarts the interval, and each tick comes back here through
    // refresh().
    m_refreshTimer.start();
    // Placed before show(), so the prompt does not flash up at its former position.
    place();
    // Only the window goes away; the queue stays, and eventFilter() renders it again when the
    // parent returns.
    if (!m_anchor || !m_anchor->isVisible() || m_anchor->isMinimized()) {
        hide();
        return;
    }
    // Raised only when it appears, so the renders made each second do not keep pushing it above
    // other windows.
    const bool wasVisible = isVisible();
    show();
    if (!wasVisible)
        raise();
}

void CloudConnectionRequestPrompt::place()
{
    if (!m_anchor)
        return;
    // The parent's width is held between 312 and 472 and loses 32 for margins: 400 gives 368, 1200
    // gives 440, 200 gives 280.
    setFixedWidth(qBound(312, m_anchor->width(), 472) - 32);
    // Comes after the width is fixed, because the height of the wrapped labels depends on it.
    adjustSize();
    // Centres the prompt but keeps it at least 8 pixels from the parent's left and top edges. A
    // parent 1000 wide and a prompt 440 wide give x = 280.
    const int x = std::max(8, (m_anchor->width() - width()) / 2);
    const int y = std::max(8, (m_anchor->height() - this->height()) / 2);
    // The prompt is a window of its own, so it is positioned in screen coordinates.
    move(m_anchor->mapToGlobal(QPoint(x, y)));
}

// Sends the user's answer for the first invitation. The state of the accept button carries the
// result of the scope check made in updateView(), so an unsupported request is turned away here
// too.
void CloudConnectionRequestPrompt::decide(bool accept)
{
    if (m_busy || m_pending.isEmpty() || !m_interconnect.socketOnline() || (accept && !m_acceptButton->isEnabled()))
        return;
    const QJsonObject invitation = m_pending.first();
    // The invitation may have expired since the last tick; refresh() then removes it and no answer
    // is sent.
    if (!isActionable(invitation)) {
        refresh();
        return;
    }
    // Set before the controller is called, so the buttons are locked by the time the request goes
    // out and a result delivered during the call can release them again.
    m_busy = true;
    m_statusLabel->clear();
    m_statusLabel->hide();
    updateView();
    // The invitation is a copy, so it stays valid if the queue changes during the call. Accepting
    // grants the requested scopes as a whole; rejecting sends an empty list.
    m_interconnect.decide(text(invitation, "id"), accept, accept ? requestedScopes(invitation) : QStringList());
}

void CloudConnectionRequestPrompt::onDecisionFinished(const QString& connectionId, bool accept, bool success,
                                                      const QString& error)
{
    Q_UNUSED(accept);
    // Recorded even if the invitation is no longer at the front, so the next refresh() drops it
    // wherever it stands in the queue.
    if (success)
        m_handled.insert(connectionId);
    // A result for another invitation must not release the buttons of the one now shown.
    if (m_pending.isEmpty() || text(m_pending.first(), "id") != connectionId)
        return;
    m_busy = false;
    // Success moves the queue on to the next invitation. After a failure the entry stays in front
    // with the error below it, and the buttons work again for another try.
    if (success) {
        m_pending.removeFirst();
        m_currentId.clear();
    } else {
        bindUiText(m_statusLabel, error, "text");
        m_statusLabel->show();
    }
    updateView();
}

// Keeps the prompt with its parent, which a separate window does not do by itself. Events are only
// observed here and still reach the parent.
bool CloudConnectionRequestPrompt::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_anchor && !m_pending.isEmpty()) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
            place();
            break;
        case QEvent::Hide:
            hide();
            break;
        case QEvent::Show:
        case QEvent::WindowStateChange:
            // The filter sees the event before the parent has handled it, so rendering waits for
            // the next turn of the event loop and then reads the settled window state.
            QTimer::singleShot(0, this, &CloudConnectionRequestPrompt::updateView);
            break;
        default:
            break;
        }
    }
    return QFrame::eventFilter(watched, event);
}

void CloudConnectionRequestPrompt::paintEvent(QPaintEvent* event)
{
    Q_UNUSED(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(QStringLiteral("#5c5c63")), 1));
    painter.setBrush(QColor(QStringLiteral("#303033")));
    // The half pixel inset puts the 1 pixel outline on whole pixels: at a width of 440 the
    // rectangle runs from 0.5 to 439.5 and the line is not cut off at the edge.
    painter.drawRoundedRect(QRectF(0.5, 0.5, width() - 1, height() - 1), 10, 10);
}

} // namespace orvane
