// Profile card: one refresh at a time, tied to the session that asked for it.
#include "cloud/account/ui/CloudProfileCardDialog.h"

#include "cloud/account/CloudRoleLabel.h"
#include "cloud/account/ui/CloudPresenceView.h"
#include "cloud/client/CloudClient.h"
#include "i18n/UiLanguage.h"
#include "i18n/UiText.h"
#include "i18n/ui/UiTextBindings.h"
#include "i18n/TextInitial.h"

#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace orvane {

namespace {

// Shows the account data the client already holds, then keeps replacing it with a fetched card.
// refresh() gathers what the background work needs, the work fetches the card and perhaps a new
// avatar file, and finish() chooses between clearing the card, a failure line and showCard(). The
// account id and session serial taken at the start are compared at the end, so an answer meant for
// an earlier session is not displayed. m_lastAvatarUrl links the rounds: it is handed to the work
// and changes only after a picture has been shown.
const QString kNoValue = QStringLiteral("—");
const QString kCardPath = QStringLiteral("/api/v1/auth/profile-card/");
constexpr int kCardTimeoutMs = 10000;
// The card and the avatar are fetched one after the other in the same request, and the dialog
// cannot be closed until both are through, so raising either limit can lengthen that time.
constexpr int kAvatarTimeoutMs = 2500;
constexpr int kRefreshIntervalMs = 30000;
constexpr qint64 kMaxAvatarBytes = 8 * 1024 * 1024;
// Limits the decoded size separately from the file size, because a small compressed file can
// expand to a huge image. 4000 x 4000 is exactly at the limit and still passes.
constexpr qint64 kMaxAvatarPixels = 16000000;

// A whole number of at least 0 in decimal, else "—".
QString countText(const QJsonValue& value)
{
    // The value must be a JSON number: 12 gives "12", while 12.5, -1 and the string "12" give the
    // dash.
    if (!value.isDouble())
        return kNoValue;
    const double number = value.toDouble();
    if (!std::isfinite(number) || number < 0 || std::floor(number) != number)
        return kNoValue;
    // Fixed notation without decimals keeps large counts readable; the default format would turn
    // 1234567 into "1.23457e+06".
    return QString::number(number, 'f', 0);
}

} // namespace

CloudProfileCardDialog::CloudProfileCardDialog(CloudClient& client, QWidget* parent, bool showWorkspaceButton)
    : CloudRequestDialog(parent)
    , m_client(client)
{
    setObjectName(QStringLiteral("CloudProfileCardDialog"));
    bindUiText(this, QStringLiteral("个人资料卡"), "windowTitle");
    resize(540, 450);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 16);
    layout->setSpacing(16);

    auto* header = new QHBoxLayout;
    m_avatar = new QLabel(QStringLiteral("●"), this);
    m_avatar->setObjectName(QStringLiteral("ProfileCardAvatar"));
    m_avatar->setAlignment(Qt::AlignCenter);
    m_avatar->setFixedSize(64, 64);
    header->addWidget(m_avatar);
    auto* names = new QVBoxLayout;
    m_name = new QLabel(this);
    m_name->setObjectName(QStringLiteral("ProfileCardName"));
    m_name->setTextFormat(Qt::PlainText);
    m_name->setStyleSheet(QStringLiteral("font-size:20px;font-weight:600;"));
    names->addWidget(m_name);
    m_role = new QLabel(this);
    m_role->setObjectName(QStringLiteral("ProfileCardRole"));
    m_role->setTextFormat(Qt::PlainText);
    names->addWidget(m_role);
    header->addLayout(names, 1);
    layout->addLayout(header);

    auto* form = new QFormLayout;
    m_level = addValueRow(form, "等级", QStringLiteral("ProfileCardLevel"));
    m_published = addValueRow(form, "发表数量", QStringLiteral("ProfileCardPublished"));
    m_subordinates = addValueRow(form, "直属下属", QStringLiteral("ProfileCardSubordinates"));
    layout->addLayout(form);

    m_presence = new CloudPresenceView(this);
    layout->addWidget(m_presence);
    layout->addStretch(1);

    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("ProfileCardStatus"));
    m_status->setWordWrap(true);
    m_status->setTextFormat(Qt::PlainText);
    // Goes through showStatus so that the text is bound to the interface language, and therefore
    // needs m_status to exist.
    showStatus(QStringLiteral("正在读取资料…"));
    layout->addWidget(m_status);

    if (showWorkspaceButton) {
        auto* workspace = new QPushButton(this);
        workspace->setObjectName(QStringLiteral("ProfileCardWorkspace"));
        bindUiText(workspace, QStringLiteral("云工作台  →"), "text");
        bindUiText(workspace, QStringLiteral("云工作台"), "accessibleName");
        bindUiText(workspace, QStringLiteral("上传作品、浏览资源与管理云端工程"), "toolTip");
        workspace->setMinimumHeight(54);
        // Enter triggers this button. The other two switch off autoDefault, so without the
        // workspace button Enter has no button to press.
        workspace->setDefault(true);
        workspace->setCursor(Qt::PointingHandCursor);
        workspace->setStyleSheet(
            QStringLiteral("QPushButton {background:#465a6b;color:#eef3f7;border:1px solid #728798;border-radius:8px;"
                           "padding:10px 20px;font-size:18px;font-weight:600;}"
                           "QPushButton:hover {background:#536b7e;border-color:#879cad;}"
                           "QPushButton:pressed {background:#3b4d5d;border-color:#728798;}"
                           "QPushButton:focus {border:2px solid #93a6b5;}"));
        connect(workspace, &QPushButton::clicked, this, [this] { endUnlessBusy(OpenWorkspace); });
        layout->addWidget(workspace);
    }

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    auto* edit = new QPushButton(this);
    edit->setObjectName(QStringLiteral("ProfileCardEdit"));
    bindUiText(edit, QStringLiteral("修改资料"), "text");
    edit->setMinimumSize(132, 38);
    edit->setAutoDefault(false);
    edit->setCursor(Qt::PointingHandCursor);
    edit->setStyleSheet(
        QStringLiteral("QPushButton {background:#3a414d;color:#e2e7ee;border:1px solid #626f81;border-radius:6px;"
                       "padding:7px 18px;font-size:14px;font-weight:600;}"
                       "QPushButton:hover {background:#474f5e;border-color:#8190a2;}"
                       "QPushButton:pressed {background:#323a45;}"
                       "QPushButton:focus {border:2px solid #93a6b5;}"));
    connect(edit, &QPushButton::clicked, this, [this] { endUnlessBusy(EditProfile); });
    buttons->addWidget(edit);
    buttons->addStretch();
    auto* close = new QPushButton(this);
    close->setObjectName(QStringLiteral("ProfileCardClose"));
    bindUiText(close, QStringLiteral("关闭"), "text");
    close->setMinimumSize(88, 38);
    close->setAutoDefault(false);
    close->setStyleSheet(
        QStringLiteral("QPushButton {background:transparent;color:#c5ceda;border:1px solid #687080;border-radius:6px;"
                       "padding:7px 16px;}"
                       "QPushButton:hover {background:#424a57;color:#eef3f7;}"
                       "QPushButton:focus {border:2px solid #93a6b5;}"));
    // Reaches the base class's reject(), which does nothing while a request runs.
    connect(close, &QPushButton::clicked, this, &CloudProfileCardDialog::reject);
    buttons->addWidget(close);
    layout->addLayout(buttons);

    const CloudAccount account = m_client.account();
    // Must precede the avatar line below, which reads the name back from the label to get its
    // initial.
    setLiteralUiText(m_name, account.displayName.isEmpty() ? account.username : account.displayName, "text");
    m_avatar->setText(textInitial(m_name->text()).toUpper());
    // A radius of 32 is half of the fixed 64 pixel side, which makes the background a circle.
    m_avatar->setStyleSheet(
        QStringLiteral("background:#426b96;color:white;border-radius:32px;font-size:26px;font-weight:600;"));
    m_role->setText(cloudRoleLabel(account.forumRole, account.roleLabel));

    m_timer = new QTimer(this);
    m_timer->setInterval(kRefreshIntervalMs);
    // The timer keeps ticking while the dialog is hidden, but then sends no request. A tick that
    // arrives during a running request is dropped, not queued.
    connect(m_timer, &QTimer::timeout, this, [this] {
        if (isVisible())
            refresh();
    });
    m_timer->start();
    // A new session or new permissions make the shown presence stale; the next refresh refills it.
    connect(
        &m_client, &CloudClient::onlinePermissionsChanged, this, [this] { m_presence->setPresence({}); },
        Qt::QueuedConnection);
    // Queued, so the presence is cleared from the dialog's event loop and not inside the client's
    // signal; a call still pending when the dialog is destroyed is discarded.
    connect(
        &m_client, &CloudClient::sessionChanged, this, [this] { m_presence->setPresence({}); }, Qt::QueuedConnection);
    // The failure line is assembled from two translated pieces and set as literal text, so a
    // language switch has to build it again.
    installLanguageRefresh(this, [this] { renderRefreshFailure(); });
    // Delayed until the event loop runs, so the first request starts after construction is
    // complete.
    QTimer::singleShot(0, this, &CloudProfileCardDialog::refresh);
}

// The wait cannot be left to the base destructor: m_folder belongs to this class and is already
// destroyed when that one runs.
CloudProfileCardDialog::~CloudProfileCardDialog()
{
    waitForRequest();
}

QLabel* CloudProfileCardDialog::addValueRow(QFormLayout* form, const char* label, const QString& objectName)
{
    auto* value = new QLabel(kNoValue, this);
    value->setObjectName(objectName);
    form->addRow(uiText(label), value);
    return value;
}

void CloudProfileCardDialog::refresh()
{
    const std::int64_t accountId = m_client.currentAccountId();
    const std::uint64_t sessionSerial = m_client.sessionSerial();
    const QString avatarPath = m_folder.filePath(QStringLiteral("avatar.png"));
    const QString folder = m_folder.path();
    // The work gets copies of the paths and the URL, so it does not read dialog members from
    // another thread while the GUI thread may change them.
    const QString lastAvatar = m_lastAvatarUrl;
    CloudClient* client = &m_client;
    startRequest(
        [client, avatarPath, folder, lastAvatar] {
            CloudResponse card = client->fetchPresence(kCardPath, kCardTimeoutMs);
            const QString url = card.body.value(QLatin1String("avatar_url")).toString();
            // The picture is fetched only when its URL differs from the one last shown. A failed
            // download merely leaves out the "avatar_loaded" mark; the card itself still counts as
            // a success.
            if (card.ok() && !url.isEmpty() && url != lastAvatar &&
                client->downloadImage(url, avatarPath, kAvatarTimeoutMs, folder).ok())
                card.body.insert(QLatin1String("avatar_loaded"), true);
            return card;
        },
        [this, accountId, sessionSerial](const CloudResponse& result) { finish(result, accountId, sessionSerial); });
}

void CloudProfileCardDialog::finish(const CloudResponse& result, std::int64_t accountId, std::uint64_t sessionSerial)
{
    // Checked before success or failure is considered, because neither result belongs on the card
    // once the account or session has changed.
    if (m_client.currentAccountId() != accountId || m_client.sessionSerial() != sessionSerial) {
        clearCard();
        showStatus(QStringLiteral("账号已改变，请重新打开资料卡。"));
        return;
    }
    if (!result.ok()) {
        // Presence is cleared because it may no longer hold, while name, role and counts keep
        // their last values.
        m_presence->setPresence({});
        showRefreshFailure(result.error);
        return;
    }
    showCard(result.body);
    // Without this, a later language switch would write the old failure back into the status line.
    m_refreshError.clear();
    m_status->clear();
    m_status->hide();
}

void CloudProfileCardDialog::showCard(const QJsonObject& card)
{
    const QJsonValue displayName = card.value(QLatin1String("display_name"));
    setLiteralUiText(m_name,
                     displayName.isString() ? displayName.toString() : card.value(QLatin1String("username")).toString(),
                     "text");
    m_role->setText(cloudRoleLabel(card.value(QLatin1String("role")).toString(),
                                   card.value(QLatin1String("role_label")).toString()));
    m_level->setText(QStringLiteral("LV ") + countText(card.value(QLatin1String("level"))));
    m_published->setText(countText(card.value(QLatin1String("published_count"))));
    m_subordinates->setText(countText(card.value(QLatin1String("subordinate_count"))));
    // A card without a presence object passes an empty one, which replaces whatever was shown
    // before.
    m_presence->setPresence(card.value(QLatin1String("presence")).toObject());
    // The mark is set by the work in refresh() after a successful download; without it the current
    // picture or initial stays.
    if (card.value(QLatin1String("avatar_loaded")).toBool())
        showAvatar(card.value(QLatin1String("avatar_url")).toString());
}

void CloudProfileCardDialog::showAvatar(const QString& url)
{
    // The file came from the service: its size and pixel count are checked before decoding, and a
    // picture that fails stays unremembered so the next refresh fetches it again.
    const QString path = m_folder.filePath(QStringLiteral("avatar.png"));
    if (QFileInfo(path).size() > kMaxAvatarBytes)
        return;
    QImageReader reader(path);
    // The dimensions are asked for without decoding the pixels. An unreadable or missing file
    // gives an invalid size and ends here.
    const QSize size = reader.size();
    // Widened to 64 bits before multiplying: 50000 x 50000 is 2,500,000,000, which would overflow
    // a 32-bit int and could slip under the limit.
    if (!size.isValid() || qint64(size.width()) * size.height() > kMaxAvatarPixels)
        return;
    // Fits the picture into the label without distortion: 800 x 400 becomes 64 x 32, centred by
    // the label's alignment.
    reader.setScaledSize(size.scaled(64, 64, Qt::KeepAspectRatio));
    const QImage image = reader.read();
    if (image.isNull())
        return;
    m_avatar->setPixmap(QPixmap::fromImage(image));
    // Set only after the picture is on screen, since refresh() skips the download for a URL stored
    // here.
    m_lastAvatarUrl = url;
}

void CloudProfileCardDialog::clearCard()
{
    setLiteralUiText(m_name, QString(), "text");
    m_role->clear();
    for (QLabel* value : {m_level, m_published, m_subordinates})
        value->setText(kNoValue);
    m_presence->setPresence({});
    m_avatar->clear();
}

void CloudProfileCardDialog::showStatus(const QString& source)
{
    // A remembered failure must go first, or the next language switch would replace this status
    // with it.
    m_refreshError.clear();
    bindUiText(m_status, source, "text");
    m_status->show();
}

void CloudProfileCardDialog::showRefreshFailure(const QString& error)
{
    // Kept untranslated, so that each rendering can translate it into the language then in use.
    m_refreshError = error;
    renderRefreshFailure();
    m_status->show();
}

void CloudProfileCardDialog::renderRefreshFailure()
{
    // A language switch calls this at any time; with no failure remembered, the status line is
    // left as it is.
    if (m_refreshError.isEmpty())
        return;
    setLiteralUiText(m_status, uiText("暂时无法刷新：") + translateUiText(m_refreshError, uiLanguageIsEnglish()),
                     "text");
}

// done() would close the dialog without passing the busy check in reject(), so the check is
// repeated here. A click during a request is ignored, not carried out later.
void CloudProfileCardDialog::endUnlessBusy(int result)
{
    if (!isBusy())
        done(result);
}

} // namespace orvane
