// The cloud workspace window: construction, layout, navigation, view mode and lifecycle.
#include "cloud/workspace/CloudWorkspaceDialog.h"

#include "cloud/account/ui/CloudCommunityWidget.h"
#include "cloud/client/CloudClient.h"
#include "cloud/workspace/CloudAssetCardDelegate.h"
#include "cloud/workspace/CloudDashboardWidget.h"
#include "cloud/workspace/CloudNavigationDelegate.h"
#include "cloud/workspace/CloudWorkspaceTheme.h"
#include "cloud/workspace/WorkspacePainting.h"
#include "cloud/workspace/WorkspaceSections.h"
#include "i18n/UiLanguage.h"
#include "i18n/UiText.h"
#include "i18n/ui/UiTextBindings.h"
#include "interconnect/ui/CloudCommunicationsWidget.h"
#include "interconnect/ui/CloudSectionIcon.h"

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

const QString kViewSetting = QStringLiteral("cloud/resourceView");
const QString kThemeSetting = QStringLiteral("cloud/workspaceTheme");

// Sections whose records may be shown as cards.
bool isCardSection(const QString& key)
{
    return isAssetSection(key);
}

} // namespace

CloudWorkspaceDialog::CloudWorkspaceDialog(CloudClient& client, QWidget* parent, PathCallback openProject,
                                           bool openProfile, PathCallback videoPicked, QString videoFolder)
    : QDialog(parent)
    , m_client(client)
    , m_openProject(std::move(openProject))
    , m_videoPicked(std::move(videoPicked))
    , m_videoFolder(std::move(videoFolder))
{
    setObjectName(QStringLiteral("LightCloudWorkspace"));
    bindUiText(this, QStringLiteral("Orvane 云工作台"), "windowTitle");
    resize(1320, 860);
    setMinimumSize(1050, 680);

    buildLayout();
    connectSignals();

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

    connect(
        &m_client, &CloudClient::onlinePermissionsChanged, this, [this] { resetPresence(); }, Qt::QueuedConnection);
    connect(
        &m_client, &CloudClient::sessionChanged, this,
        [this] {
            resetPresence();
            resetAccount();
        },
        Qt::QueuedConnection);

    m_table->viewport()->installEventFilter(this);
    m_gallery->viewport()->installEventFilter(this);
    connect(m_table->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { loadThumbnails(); });
    connect(m_gallery->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { loadThumbnails(); });

    QTimer::singleShot(0, this, [this, openProfile] {
        if (openProfile)
            editProfile();
        if (!m_busy)
            refreshList();
    });

    installLanguageRefresh(this, [this] { rerenderForLanguage(); });
}

CloudWorkspaceDialog::~CloudWorkspaceDialog()
{
    // Cover loads still running on the pool stop before anything of the window goes away.
    m_thumbnailCancel->store(true, std::memory_order_release);
}

QPushButton* CloudWorkspaceDialog::createActionButton(const QString& key, const QString& label, QWidget* parent)
{
    auto* button = new QPushButton(label, parent);
    button->setObjectName(QStringLiteral("Cloud_") + key);
    button->setMinimumHeight(30);
    m_actions.insert(key, button);
    connect(button, &QPushButton::clicked, this, [this, key] { handleAction(key); });
    return button;
}

void CloudWorkspaceDialog::buildLayout() {}

QWidget* CloudWorkspaceDialog::buildResourcePage()
{
    return nullptr;
}

void CloudWorkspaceDialog::connectSignals() {}

void CloudWorkspaceDialog::addSectionEntry(const QString& label, const QString& key)
{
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

QString CloudWorkspaceDialog::sectionLabel(const QString& key) const
{
    const int index = m_scope ? m_scope->findData(key) : -1;
    return index >= 0 ? m_scope->itemText(index) : QString();
}

void CloudWorkspaceDialog::rebuildNavigation(const QString& preferred)
{
    Q_UNUSED(preferred);
}

void CloudWorkspaceDialog::applyViewMode()
{
    Q_UNUSED(isCardSection);
}

void CloudWorkspaceDialog::activateSelection() {}

void CloudWorkspaceDialog::cancelThumbnails()
{
    m_thumbnailCancel->store(true, std::memory_order_release);
    ++m_thumbnailGeneration;
    m_thumbnailCancel = std::make_shared<std::atomic<bool>>(false);
    m_thumbnailsLoading.clear();
    m_thumbnailsFailed.clear();
}

void CloudWorkspaceDialog::resetPresence() {}

void CloudWorkspaceDialog::resetAccount() {}

void CloudWorkspaceDialog::rerenderForLanguage() {}

void CloudWorkspaceDialog::applyTheme() {}

void CloudWorkspaceDialog::applyThemeFromBox() {}

void CloudWorkspaceDialog::clearPrivateLists() {}

void CloudWorkspaceDialog::runRequest(std::function<CloudResponse()> request, ResponseFunction success,
                                      ResponseFunction failure, bool keep)
{
    Q_UNUSED(request);
    Q_UNUSED(success);
    Q_UNUSED(failure);
    Q_UNUSED(keep);
}

void CloudWorkspaceDialog::completeRequest(const CloudResponse& response, std::uint64_t epoch, bool keep,
                                           const ResponseFunction& success, const ResponseFunction& failure)
{
    Q_UNUSED(response);
    Q_UNUSED(epoch);
    Q_UNUSED(keep);
    Q_UNUSED(success);
    Q_UNUSED(failure);
}

void CloudWorkspaceDialog::setBusy(bool busy)
{
    m_busy = busy;
}

void CloudWorkspaceDialog::runDeferredNavigation() {}

void CloudWorkspaceDialog::navigateOrDefer(std::function<void()> navigation)
{
    Q_UNUSED(navigation);
}

void CloudWorkspaceDialog::attachCommunications(ContactsController& contacts, InterconnectController& interconnect,
                                                CloudContactsDock* dock, CloudInterconnectDialog* interconnectDialog)
{
    Q_UNUSED(contacts);
    Q_UNUSED(interconnect);
    Q_UNUSED(dock);
    Q_UNUSED(interconnectDialog);
}

void CloudWorkspaceDialog::showCommunications(const QString& section, const QString& unused)
{
    Q_UNUSED(section);
    Q_UNUSED(unused);
}

void CloudWorkspaceDialog::showPeer(const QString& endpointId, int mode)
{
    Q_UNUSED(endpointId);
    Q_UNUSED(mode);
}

void CloudWorkspaceDialog::refreshCommunications() {}

void CloudWorkspaceDialog::openSectionFromDashboard(const QString& key)
{
    Q_UNUSED(key);
}

void CloudWorkspaceDialog::requestContextMenu(const QPoint& globalPos)
{
    Q_UNUSED(globalPos);
}

void CloudWorkspaceDialog::setChatBadge(qint64 count)
{
    m_unreadChat = count;
}

bool CloudWorkspaceDialog::eventFilter(QObject* watched, QEvent* event)
{
    return QDialog::eventFilter(watched, event);
}

void CloudWorkspaceDialog::reject()
{
    if (m_busy || m_presenceBusy)
        return;
    cancelThumbnails();
    QDialog::reject();
}

void CloudWorkspaceDialog::closeEvent(QCloseEvent* event)
{
    QDialog::closeEvent(event);
}

} // namespace orvane
