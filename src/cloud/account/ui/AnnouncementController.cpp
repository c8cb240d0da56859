// Announcement polling, read state and the views that show the announcements.
#include "cloud/account/ui/AnnouncementController.h"

#include "cloud/account/ui/AnnouncementTicker.h"
#include "cloud/account/ui/CloudCommunityWidget.h"
#include "cloud/account/ui/CloudTaskResponse.h"
#include "cloud/account/ui/InformationDialog.h"
#include "cloud/client/CloudClient.h"
#include "cloud/client/CloudResponse.h"
#include "i18n/ui/UiTextBindings.h"

#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QJsonDocument>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QTabWidget>
#include <QTextEdit>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace orvane {

namespace {

// Polls the service for announcements, keeps the valid ones beside a stored map from announcement
// id to read revision, and redraws the views from that state. A refresh starts a task,
// applyRefreshResult takes its outcome and renderList draws it; closing a detail dialog leads
// through markRead back to renderList. The account is compared when a request starts, when its
// reply arrives and when a reading is recorded, so that one account's data is not filed under
// another. The ticker and the centre's widgets may be absent, so their pointers are tested before
// use.
constexpr int kPollIntervalMs = 60000;
constexpr int kFirstCheckMs = 1500;
constexpr int kMaxAnnouncements = 10;
// This limit and the two text limits below count UTF-16 units, as QString::size does, not bytes.
constexpr int kMaxRevision = 128;
constexpr int kMaxTitle = 500;
constexpr int kMaxBody = 65536;
constexpr int kMaxReadEntries = 1000;

QString stringMember(const QJsonObject& object, const char* key)
{
    // A value of another type counts as empty: a numeric id or revision gets its announcement
    // dropped, a numeric body merely leaves the body blank.
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isString() ? value.toString() : QString();
}

// Only a secure address with a host and without credentials may be offered as a link.
QString safeLink(const QString& text)
{
    // Strict parsing refuses a malformed address instead of repairing it. A refused address yields
    // an empty text, which costs the announcement its link button but not its place in the list.
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host(QUrl::FullyDecoded).isEmpty() ||
        !url.userInfo().isEmpty())
        return {};
    return url.toString();
}

} // namespace

QJsonArray validAnnouncements(const QJsonArray& results)
{
    static const QRegularExpression uuid(
        QStringLiteral("^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$"));
    QJsonArray list;
    QSet<QString> taken;
    for (const QJsonValue& element : results) {
        // Only accepted entries count: three invalid ones followed by ten valid ones still give
        // ten.
        if (list.size() >= kMaxAnnouncements)
            break;
        const QJsonObject object = element.toObject();
        const QString id = stringMember(object, "id");
        const QString revision = stringMember(object, "revision");
        const QString title = stringMember(object, "title").trimmed();
        const QString body = stringMember(object, "body");
        if (!uuid.match(id).hasMatch() || taken.contains(id))
            continue;
        // The title is trimmed before it is measured, so one made of spaces is dropped; an empty
        // body is allowed.
        if (revision.isEmpty() || revision.size() > kMaxRevision || title.isEmpty() || title.size() > kMaxTitle ||
            body.size() > kMaxBody)
            continue;
        list.append(QJsonObject{{QStringLiteral("id"), id},
                                {QStringLiteral("revision"), revision},
                                {QStringLiteral("title"), title},
                                {QStringLiteral("body"), body},
                                {QStringLiteral("url"), safeLink(stringMember(object, "url"))}});
        // The id is taken only on acceptance, so an invalid entry does not block a later valid one
        // with the same id.
        taken.insert(id);
    }
    return list;
}

AnnouncementController::AnnouncementController(std::shared_ptr<CloudClient> client, QWidget* parent)
    : QObject(parent)
    , m_client(std::move(client))
    , m_parentWidget(parent)
{
    // Must be set before setAccountId, which builds the settings key from it.
    m_serviceUrlText = m_client->baseUrl().toString();
    setAccountId(m_client->currentAccountId());
    auto* poll = new QTimer(this);
    poll->setObjectName(QStringLiteral("AnnouncementPollTimer"));
    poll->setInterval(kPollIntervalMs);
    // A coarse timer may be off by 5 percent, which is 3 s in a minute.
    poll->setTimerType(Qt::PreciseTimer);
    connect(poll, &QTimer::timeout, this, &AnnouncementController::refresh);
    poll->start();
    QTimer::singleShot(kFirstCheckMs, Qt::PreciseTimer, this, &AnnouncementController::refresh);
}

QString AnnouncementController::pick(const char* chinese, const char* english) const
{
    return language ? QString::fromUtf8(english) : QString::fromUtf8(chinese);
}

QString AnnouncementController::readStateKey() const
{
    // Percent-encoding turns each "/" of the address into "%2F", so the whole address stays one
    // level of the settings path. Account 7 then ends in "/7/read".
    return QStringLiteral("Announcements/v1/") + QString::fromLatin1(QUrl::toPercentEncoding(m_serviceUrlText)) +
           QLatin1Char('/') + QString::number(m_accountId) + QStringLiteral("/read");
}

void AnnouncementController::setAccountId(std::int64_t accountId)
{
    // Makes the call cheap enough for refresh to repeat on each poll, and keeps the list when
    // nothing changed.
    if (accountId == m_accountId)
        return;
    // Assigned before the settings are read, because readStateKey uses it; the other order would
    // load the previous account's read state.
    m_accountId = accountId;
    m_announcements = QJsonArray();
    m_lastError.clear();
    if (m_communityWidget)
        m_communityWidget->clear();
    const QByteArray stored = QSettings().value(readStateKey()).toByteArray();
    const QJsonDocument document = QJsonDocument::fromJson(stored);
    // Missing or unreadable settings give an empty map, so everything counts as unread.
    m_readState = document.isObject() ? document.object() : QJsonObject();
    renderList();
}

void AnnouncementController::refresh()
{
    // Done before the busy test, so a switch of account empties the old list even while a request
    // is in flight. That request's reply is discarded later by its account.
    setAccountId(m_client->currentAccountId());
    if (m_busy)
        return;
    m_busy = true;
    if (m_statusLabel)
        bindUiText(m_statusLabel, QStringLiteral("正在读取公告…"), "text");
    const std::int64_t requestAccount = m_client->currentAccountId();
    m_tasks.add(startTask<CloudResponse>(this,
                                         cloudRequestWork([client = m_client] { return client->fetchAnnouncements(); }),
                                         [this, requestAccount](const TaskResult<CloudResponse>& result) {
                                             applyRefreshResult(result, requestAccount);
                                         }));
}

void AnnouncementController::applyRefreshResult(const TaskResult<CloudResponse>& result, std::int64_t requestAccount)
{
    // Cleared ahead of the early returns; otherwise the refresh scheduled below, and each later
    // poll, would stop at the busy test.
    m_busy = false;
    if (result.canceled)
        return;
    const CloudResponse response = taskResponse(result);
    const std::int64_t current = m_client->currentAccountId();
    // A reply requested for account 5 is dropped when the client has moved to 7: the state
    // switches to 7 and a new request starts from the event loop, after this callback has
    // returned.
    if (current != requestAccount || current != m_accountId) {
        setAccountId(current);
        QTimer::singleShot(0, this, &AnnouncementController::refresh);
        return;
    }
    // Both failure branches leave the previous announcements in place and set only the error, so a
    // failed poll does not empty the views. A valid but empty array does.
    const QJsonValue results = response.body.value(QLatin1String("results"));
    if (!response.ok()) {
        m_lastError = response.error;
    } else if (!results.isArray()) {
        m_lastError = pick("公告数据格式无效。", "Invalid announcement data.");
    } else {
        m_announcements = validAnnouncements(results.toArray());
        m_lastError.clear();
    }
    renderList();
}

void AnnouncementController::renderList()
{
    // Clearing the list deletes its items, so the selection is remembered by id and found again
    // even if the order or the revision has changed.
    QString currentId;
    if (m_announcementList) {
        if (QListWidgetItem* item = m_announcementList->currentItem())
            currentId = item->data(Qt::UserRole).toJsonObject().value(QLatin1String("id")).toString();
        m_announcementList->clear();
    }
    QJsonArray unread;
    for (const QJsonValue& value : std::as_const(m_announcements)) {
        const QJsonObject announcement = value.toObject();
        const QString id = announcement.value(QLatin1String("id")).toString();
        // Being read belongs to a revision: with "3" stored, an announcement that arrives as "4"
        // is unread again.
        const QJsonValue readRevision = m_readState.value(id);
        const bool read = readRevision.isString() &&
                          readRevision.toString() == announcement.value(QLatin1String("revision")).toString();
        if (!read)
            unread.append(announcement);
        if (m_announcementList) {
            const QString mark = read ? pick("[已读] ", "[Read] ") : pick("[未读] ", "[Unread] ");
            auto* item = new QListWidgetItem(mark + announcement.value(QLatin1String("title")).toString());
            item->setData(Qt::UserRole, announcement);
            m_announcementList->addItem(item);
            if (!currentId.isEmpty() && id == currentId)
                m_announcementList->setCurrentItem(item);
        }
    }
    // setEntries restarts the ticker at the first title from the right edge, so an unchanged list
    // is not handed over; each poll would otherwise interrupt the scrolling.
    if (m_ticker && m_ticker->entries() != unread)
        m_ticker->setEntries(unread);
    if (m_statusLabel) {
        QString status;
        if (!m_lastError.isEmpty())
            status = pick("暂时无法刷新：", "Refresh unavailable: ") + m_lastError;
        else if (m_announcements.isEmpty())
            status = pick("暂无公告。每60秒自动检查。", "No announcements. Checks every 60 seconds.");
        else
            status = pick("查看详情后标为已读；已读公告仍可在这里查看。",
                          "Opening details marks an announcement read. Read announcements remain here.");
        setLiteralUiText(m_statusLabel, status, "text");
    }
}

void AnnouncementController::markRead(const QJsonObject& announcement, std::int64_t accountAtOpen)
{
    const QString id = announcement.value(QLatin1String("id")).toString();
    const QString revision = announcement.value(QLatin1String("revision")).toString();
    // Both ids are checked because m_accountId lags behind the client until the next refresh.
    // Without this, a dialog left open across a switch would write into the other account's read
    // state.
    if (accountAtOpen != m_accountId || accountAtOpen != m_client->currentAccountId())
        return;
    // Bounded per account: the key that sorts first makes room for a new one.
    if (m_readState.size() >= kMaxReadEntries && !m_readState.contains(id))
        m_readState.remove(m_readState.keys().constFirst());
    // A newer revision replaces the older one under the same id, so rereading does not make the
    // map grow.
    m_readState.insert(id, revision);
    QSettings().setValue(readStateKey(), QJsonDocument(m_readState).toJson(QJsonDocument::Compact));
    renderList();
}

AnnouncementTicker* AnnouncementController::createTicker(QWidget* parent)
{
    auto* ticker = new AnnouncementTicker(parent);
    // Stored before renderList, which fills the new ticker with what is unread already.
    m_ticker = ticker;
    ticker->onActivated = [this](const QJsonObject& announcement) { showDetail(announcement); };
    renderList();
    return ticker;
}

void AnnouncementController::showDetail(const QJsonObject& announcement)
{
    const std::int64_t accountAtOpen = m_accountId;
    // An open centre becomes the parent, so that the window-modal dialog blocks it and stays above
    // it.
    QWidget* parent = m_centre ? static_cast<QWidget*>(m_centre.data()) : m_parentWidget.data();
    auto* dialog = new QDialog(parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setObjectName(QStringLiteral("AnnouncementDetail"));
    const QString title = announcement.value(QLatin1String("title")).toString();
    dialog->setWindowTitle(title);
    dialog->resize(620, 430);
    auto* layout = new QVBoxLayout(dialog);
    auto* heading = new QLabel(title, dialog);
    // Service text is shown literally; markup in a title is not interpreted. The body is set as
    // plain text for the same effect.
    heading->setTextFormat(Qt::PlainText);
    heading->setWordWrap(true);
    layout->addWidget(heading);
    auto* body = new QTextEdit(dialog);
    body->setObjectName(QStringLiteral("AnnouncementBody"));
    body->setReadOnly(true);
    body->setPlainText(announcement.value(QLatin1String("body")).toString());
    layout->addWidget(body, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, dialog);
    buttons->button(QDialogButtonBox::Close)->setText(pick("关闭", "Close"));
    const QUrl link(announcement.value(QLatin1String("url")).toString(), QUrl::TolerantMode);
    if (!link.isEmpty()) {
        QPushButton* open =
            buttons->addButton(pick("打开相关页面 ↗", "Open related page ↗"), QDialogButtonBox::ActionRole);
        connect(open, &QPushButton::clicked, dialog, [link] { QDesktopServices::openUrl(link); });
    }
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(buttons);
    // Any way of finishing the dialog marks the announcement read, not just the button. The
    // captured copy holds the revision that was on screen: if "4" arrives while "3" is open, "3"
    // is recorded and the announcement stays unread.
    connect(dialog, &QDialog::finished, this,
            [this, announcement, accountAtOpen] { markRead(announcement, accountAtOpen); });
    dialog->setWindowModality(Qt::WindowModal);
    dialog->show();
}

void AnnouncementController::showCurrentDetail()
{
    if (!m_announcementList)
        return;
    if (QListWidgetItem* item = m_announcementList->currentItem())
        showDetail(item->data(Qt::UserRole).toJsonObject());
}

void AnnouncementController::showCenter()
{
    // The pointer becomes null once the closed dialog has been deleted, so the next call builds a
    // new centre.
    if (m_centre) {
        m_centre->raise();
        m_centre->activateWindow();
        refresh();
        return;
    }
    auto* centre = new InformationDialog(m_parentWidget);
    m_centre = centre;
    centre->setAttribute(Qt::WA_DeleteOnClose);
    centre->setObjectName(QStringLiteral("InformationAnnouncements"));
    bindUiText(centre, QStringLiteral("信息公告"), "windowTitle");
    centre->resize(760, 520);
    auto* layout = new QVBoxLayout(centre);
    auto* tabs = new QTabWidget(centre);
    layout->addWidget(tabs);
    auto* close = new QDialogButtonBox(QDialogButtonBox::Close, centre);
    close->button(QDialogButtonBox::Close)->setText(pick("关闭", "Close"));
    connect(close, &QDialogButtonBox::rejected, centre, &QDialog::reject);
    layout->addWidget(close);

    auto* page = new QWidget(tabs);
    auto* pageLayout = new QVBoxLayout(page);
    auto* list = new QListWidget(page);
    list->setObjectName(QStringLiteral("AnnouncementList"));
    pageLayout->addWidget(list, 1);
    m_announcementList = list;
    auto* status = new QLabel(page);
    status->setWordWrap(true);
    status->setTextFormat(Qt::PlainText);
    pageLayout->addWidget(status);
    m_statusLabel = status;
    auto* actions = new QDialogButtonBox(page);
    QPushButton* view = actions->addButton(pick("查看详情", "View details"), QDialogButtonBox::ActionRole);
    view->setObjectName(QStringLiteral("AnnouncementViewDetail"));
    QPushButton* reload = actions->addButton(pick("刷新公告", "Refresh announcements"), QDialogButtonBox::ActionRole);
    reload->setObjectName(QStringLiteral("AnnouncementRefresh"));
    pageLayout->addWidget(actions);
    connect(view, &QPushButton::clicked, this, &AnnouncementController::showCurrentDetail);
    connect(reload, &QPushButton::clicked, this, &AnnouncementController::refresh);
    // The slot ignores the clicked item and uses the current one, which the double click has just
    // selected.
    connect(list, &QListWidget::itemDoubleClicked, this, &AnnouncementController::showCurrentDetail);
    addUiTab(tabs, page, QStringLiteral("公告"));

    auto* community = new CloudCommunityWidget(*m_client, tabs);
    m_communityWidget = community;
    community->busyChanged = [centre](bool busy) { centre->closeLocked = busy; };
    addUiTab(tabs, community, QStringLiteral("消息通知"));
    // Notifications are loaded each time their tab is shown, never before.
    connect(tabs, &QTabWidget::currentChanged, community, [community](int index) {
        // Index 1 is the tab added second; a change in the order of the tabs must be matched here.
        if (index == 1)
            community->showSection(QStringLiteral("notifications"));
    });

    // Shows the announcements already held without waiting for the service. It comes before
    // refresh, whose loading text in the status line it would otherwise overwrite.
    renderList();
    centre->show();
    refresh();
}

} // namespace orvane
