// Interconnect window: construction and the actions behind its buttons.
#include "interconnect/ui/CloudInterconnectDialog.h"

#include "i18n/UiText.h"
#include "i18n/ui/UiTextBindings.h"
#include "i18n/ui/UiTextWindowPlace.h"
#include "i18n/UiLanguage.h"
#include "interconnect/InterconnectController.h"
#include "session/ProjectSession.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QTabWidget>
#include <QTextDocument>
#include <QVBoxLayout>

namespace orvane {

namespace {

// Builds the window that links this program with other devices and turns its clicks into calls on
// the interconnect controller. The constructor creates the device pane and the three tab pages
// first, then connects their widgets, then draws the first state. Results come back as controller
// signals: changed redraws the window, while status texts go to the line at the bottom.
// m_peerEndpointId holds the device chosen through showPeer; disconnectPeer works on it, and
// picking a row in the connection list clears it. Invitations, answers and light commands all act
// on what is selected at the click.
struct ControlAction {
    const char* action;
    const char* caption;
};

// The table sets the order of the buttons on the control page. The action string is sent unchanged
// and is also compared in sendDeviceControl, so renaming "scene_play" or "scene_params" here alone
// would send them without parameters.
constexpr ControlAction kControlActions[] = {
    {"scene_play", "播放场景"}, {"scene_stop", "停止"},       {"blackout", "熄灯"},
    {"identify", "识别"},       {"scene_params", "设置参数"},
};

// Counted in UTF-16 units with the extension included, which leaves 116 for the part before
// ".bin".
constexpr int kMaxSceneNameLength = 120;

// A scene is a plain ".bin" file in the root of the phone's card; anything that could name another
// folder is refused before it reaches the phone.
bool isValidSceneName(const QString& name)
{
    if (name.isEmpty() || name.size() > kMaxSceneNameLength)
        return false;
    // Both slash styles and the drive colon are refused, so "a/b.bin", "a\b.bin" and "c:b.bin" all
    // fail.
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) || name.contains(QLatin1Char(':')))
        return false;
    // Two dots are refused anywhere in the name, so "a..bin" fails even though it has no
    // separator.
    if (name.contains(QLatin1String("..")))
        return false;
    // The extension may be in any case: "show.BIN" passes, "show.bin.txt" does not.
    return name.endsWith(QLatin1String(".bin"), Qt::CaseInsensitive);
}

} // namespace

// The controller must not be null and has to outlive the dialog, which keeps using it; the session
// may be null. Pages are built before the connect calls because those need the widgets the build
// methods store in members.
CloudInterconnectDialog::CloudInterconnectDialog(InterconnectController* interconnect,
                                                 std::shared_ptr<CloudClient> cloud, ProjectSession* session,
                                                 QWidget* parent, std::function<bool(const QString&)> openProjectFile,
                                                 std::function<bool()> askToSave)
    : QDialog(parent)
    , m_controller(*interconnect)
    , m_cloud(std::move(cloud))
    , m_session(session)
    , m_openReceivedProject(std::move(openProjectFile))
{
    Q_UNUSED(askToSave);
    setObjectName(QStringLiteral("CloudInterconnectDialog"));
    setUiTextPlace(this, UiTextPlace::CloudWindows);
    bindUiText(this, QStringLiteral("设备互连"), "windowTitle");
    resize(1000, 690);
    setMinimumSize(760, 520);

    auto* layout = new QVBoxLayout(this);

    auto* peerRow = new QHBoxLayout;
    m_peerStatusLabel = new QLabel(this);
    m_peerStatusLabel->setObjectName(QStringLiteral("InterconnectPeerStatus"));
    m_peerStatusLabel->setTextFormat(Qt::PlainText);
    peerRow->addWidget(m_peerStatusLabel, 1);
    m_peerDisconnectButton = addDialogButton(QStringLiteral("断开连接"), this, peerRow);
    m_peerDisconnectButton->setObjectName(QStringLiteral("InterconnectPeerDisconnect"));
    layout->addLayout(peerRow);

    auto* splitter = new QSplitter(Qt::Horizontal, this);
    layout->addWidget(splitter, 1);

    m_devicePane = new QWidget(splitter);
    auto* paneLayout = new QVBoxLayout(m_devicePane);
    m_clientFilter = new QComboBox(m_devicePane);
    m_clientFilter->setObjectName(QStringLiteral("InterconnectClientFilter"));
    // The item data is the client id that showAndRefresh searches for. "All devices" has to stay
    // first, because index 0 is the fallback for an unknown client.
    addComboUiItem(m_clientFilter, QStringLiteral("全部设备"), QString());
    m_clientFilter->addItem(QStringLiteral("Orvane"), QStringLiteral("orvane-qt"));
    m_clientFilter->addItem(QStringLiteral("Tesmiro"), QStringLiteral("tesmiro"));
    paneLayout->addWidget(m_clientFilter);
    m_endpointList = new QListWidget(m_devicePane);
    m_endpointList->setObjectName(QStringLiteral("InterconnectEndpoints"));
    paneLayout->addWidget(m_endpointList, 2);
    auto* endpointRow = new QHBoxLayout;
    m_connectButton = addDialogButton(QStringLiteral("连接所选设备"), m_devicePane, endpointRow);
    m_connectButton->setObjectName(QStringLiteral("InterconnectConnect"));
    QPushButton* refreshButton = addDialogButton(QStringLiteral("刷新"), m_devicePane, endpointRow);
    refreshButton->setObjectName(QStringLiteral("InterconnectRefresh"));
    paneLayout->addLayout(endpointRow);
    auto* sessionsLabel = new QLabel(m_devicePane);
    bindUiText(sessionsLabel, QStringLiteral("连接会话"), "text");
    paneLayout->addWidget(sessionsLabel);
    m_connectionList = new QListWidget(m_devicePane);
    m_connectionList->setObjectName(QStringLiteral("InterconnectConnections"));
    paneLayout->addWidget(m_connectionList, 1);
    auto* connectionRow = new QHBoxLayout;
    QPushButton* acceptButton = addDialogButton(QStringLiteral("同意"), m_devicePane, connectionRow);
    acceptButton->setObjectName(QStringLiteral("InterconnectAccept"));
    QPushButton* rejectButton = addDialogButton(QStringLiteral("拒绝"), m_devicePane, connectionRow);
    rejectButton->setObjectName(QStringLiteral("InterconnectReject"));
    QPushButton* disconnectButton = addDialogButton(QStringLiteral("断开"), m_devicePane, connectionRow);
    disconnectButton->setObjectName(QStringLiteral("InterconnectDisconnect"));
    paneLayout->addLayout(connectionRow);
    splitter->addWidget(m_devicePane);

    m_tabs = new QTabWidget(splitter);
    m_tabs->setObjectName(QStringLiteral("InterconnectTabs"));
    // showPeer picks tabs by number, so the order is fixed: messages 0, files 1, phone lighting 2.
    addUiTab(m_tabs, buildMessagePage(), QStringLiteral("消息"));
    addUiTab(m_tabs, buildFilePage(), QStringLiteral("文件"));
    addUiTab(m_tabs, buildControlPage(), QStringLiteral("手机灯控"));
    splitter->addWidget(m_tabs);
    // Index 1 is the tab widget; it takes the extra width when the window grows.
    splitter->setStretchFactor(1, 3);

    // Bound like every later status, so a language switch before the first status renders it too.
    m_statusLabel = new QLabel(this);
    bindUiText(m_statusLabel,
               m_controller.socketOnline() ? QStringLiteral("互连服务已连接。") : QStringLiteral("正在连接互连服务…"),
               "text");
    m_statusLabel->setObjectName(QStringLiteral("InterconnectStatus"));
    m_statusLabel->setTextFormat(Qt::PlainText);
    m_statusLabel->setWordWrap(true);
    layout->addWidget(m_statusLabel);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    bindUiText(buttons->button(QDialogButtonBox::Close), QStringLiteral("关闭"), "text");
    layout->addWidget(buttons);

    connect(m_peerDisconnectButton, &QPushButton::clicked, this, &CloudInterconnectDialog::disconnectPeer);
    connect(refreshButton, &QPushButton::clicked, &m_controller, &InterconnectController::refresh);
    // Connected after the filter was filled, because adding the first item already changes the
    // current index and would redraw a half-built window.
    connect(m_clientFilter, &QComboBox::currentIndexChanged, this, &CloudInterconnectDialog::refreshView);
    connect(m_connectButton, &QPushButton::clicked, this, &CloudInterconnectDialog::connectSelectedDevice);
    connect(m_endpointList, &QListWidget::currentRowChanged, this, &CloudInterconnectDialog::refreshView);
    connect(m_connectionList, &QListWidget::currentRowChanged, this, &CloudInterconnectDialog::selectListedConnection);
    connect(acceptButton, &QPushButton::clicked, this, &CloudInterconnectDialog::acceptSelectedInvitation);
    connect(rejectButton, &QPushButton::clicked, this, &CloudInterconnectDialog::rejectSelectedInvitation);
    connect(disconnectButton, &QPushButton::clicked, this, &CloudInterconnectDialog::disconnectSelectedConnection);
    connect(&m_controller, &InterconnectController::changed, this, &CloudInterconnectDialog::refreshView);
    // The label is bound again for each status, so the latest one replaces whatever stood there,
    // including the scene name message from sendDeviceControl.
    connect(&m_controller, &InterconnectController::statusChanged, this,
            [this](const QString& text) { bindUiText(m_statusLabel, text, "text"); });
    connect(m_sendMessageButton, &QPushButton::clicked, this, &CloudInterconnectDialog::sendMessage);
    connect(m_sendFileButton, &QPushButton::clicked, this, &CloudInterconnectDialog::sendFile);
    connect(m_sendCurrentButton, &QPushButton::clicked, this, &CloudInterconnectDialog::sendCurrentProject);
    connect(m_receiveFileButton, &QPushButton::clicked, this, &CloudInterconnectDialog::receiveFile);
    connect(m_fileList, &QListWidget::currentRowChanged, this, &CloudInterconnectDialog::updateReceiveButton);
    connect(&m_controller, &InterconnectController::remoteProjectChanged, this,
            &CloudInterconnectDialog::onRemoteProjectChanged);
    connect(&m_controller, &InterconnectController::messageReceived, this, &CloudInterconnectDialog::onMessageReceived);
    connect(&m_controller, &InterconnectController::messageSendFailed, this,
            &CloudInterconnectDialog::onMessageSendFailed);
    connect(&m_controller, &InterconnectController::fileOffered, this, &CloudInterconnectDialog::onFileOffered);
    connect(&m_controller, &InterconnectController::fileOfferFinished, this,
            &CloudInterconnectDialog::onFileOfferFinished);
    connect(&m_controller, &InterconnectController::commandResult, this, &CloudInterconnectDialog::onCommandResult);
    connect(m_phoneDeviceBox, &QComboBox::currentIndexChanged, this, &CloudInterconnectDialog::refreshView);
    // Without a session there is no document to follow, and the rest of the window still works.
    if (m_session)
        connect(m_session, &ProjectSession::documentChanged, this, &CloudInterconnectDialog::refreshWhileEditing);
    // The Close button has the reject role, so it hides the window; the dialog, its message log
    // and its signal connections live on.
    connect(buttons, &QDialogButtonBox::rejected, this, &QWidget::hide);
    // Lines composed at each rendering (the peer line, endpoint names) follow a language switch.
    installLanguageRefresh(this, [this] { refreshView(); });

    refreshView();
    // A remote project state that arrived before this dialog existed has already been signalled,
    // so it is handed over here once, after the first drawing.
    const QJsonObject remoteState = m_controller.cloudState();
    if (!remoteState.isEmpty())
        onRemoteProjectChanged(remoteState);
}

// Like the other two build methods, it returns a page without a parent for the constructor to add
// as a tab, and fills members the constructor connects afterwards.
QWidget* CloudInterconnectDialog::buildMessagePage()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    m_messageLog = new QPlainTextEdit(page);
    m_messageLog->setObjectName(QStringLiteral("InterconnectMessageLog"));
    m_messageLog->setReadOnly(true);
    // Keeps long sessions bounded: past 1000 blocks the oldest are dropped. A block is one line of
    // the log, so a message with three lines uses three.
    m_messageLog->document()->setMaximumBlockCount(1000);
    layout->addWidget(m_messageLog, 1);
    m_messageInput = new QPlainTextEdit(page);
    m_messageInput->setObjectName(QStringLiteral("InterconnectMessageInput"));
    m_messageInput->setMaximumHeight(100);
    bindUiText(m_messageInput, QStringLiteral("输入消息（最多 4000 字符）"), "placeholderText");
    layout->addWidget(m_messageInput);
    auto* row = new QHBoxLayout;
    m_sendMessageButton = addDialogButton(QStringLiteral("发送消息"), page, row);
    m_sendMessageButton->setObjectName(QStringLiteral("InterconnectSendMessage"));
    layout->addLayout(row);
    return page;
}

// Builds the file list with its buttons, and below it the transfer text and progress bar. The last
// two start hidden and take no room in the layout.
QWidget* CloudInterconnectDialog::buildFilePage()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    m_fileList = new QListWidget(page);
    m_fileList->setObjectName(QStringLiteral("InterconnectFiles"));
    layout->addWidget(m_fileList, 1);
    auto* row = new QHBoxLayout;
    m_sendCurrentButton = addDialogButton(QStringLiteral("发送当前作品"), page, row);
    m_sendCurrentButton->setObjectName(QStringLiteral("InterconnectSendCurrent"));
    m_sendFileButton = addDialogButton(QStringLiteral("发送文件"), page, row);
    m_sendFileButton->setObjectName(QStringLiteral("InterconnectSendFile"));
    m_receiveFileButton = addDialogButton(QStringLiteral("接收并保存"), page, row);
    m_receiveFileButton->setObjectName(QStringLiteral("InterconnectReceiveFile"));
    layout->addLayout(row);
    m_fileTransferText = new QLabel(page);
    m_fileTransferText->setObjectName(QStringLiteral("InterconnectFileTransferText"));
    m_fileTransferText->setTextFormat(Qt::PlainText);
    m_fileTransferText->setWordWrap(true);
    m_fileTransferText->hide();
    layout->addWidget(m_fileTransferText);
    m_fileProgress = new QProgressBar(page);
    m_fileProgress->setObjectName(QStringLiteral("InterconnectFileProgress"));
    bindUiText(m_fileProgress, QStringLiteral("文件传输进度"), "accessibleName");
    m_fileProgress->setMinimumHeight(18);
    m_fileProgress->hide();
    layout->addWidget(m_fileProgress);
    return page;
}

// Builds the form whose values sendDeviceControl reads at the click, and one button for each entry
// of kControlActions.
QWidget* CloudInterconnectDialog::buildControlPage()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    auto* form = new QFormLayout;
    m_phoneDeviceBox = new QComboBox(page);
    m_phoneDeviceBox->setObjectName(QStringLiteral("InterconnectPhoneDevices"));
    addUiFormRow(form, QStringLiteral("手机授权设备"), m_phoneDeviceBox);
    m_sceneFileEdit = new QLineEdit(page);
    m_sceneFileEdit->setObjectName(QStringLiteral("InterconnectSceneFile"));
    // A placeholder is not text: a field left untouched reads as empty, and playing is refused
    // until a name is typed.
    m_sceneFileEdit->setPlaceholderText(QStringLiteral("scene.bin"));
    addUiFormRow(form, QStringLiteral("场景文件"), m_sceneFileEdit);
    m_brightnessSpin = new QSpinBox(page);
    m_brightnessSpin->setObjectName(QStringLiteral("InterconnectBrightness"));
    // The range bounds what scene_params can send. value() gives the plain number, so "80 %" is
    // sent as 80.
    m_brightnessSpin->setRange(0, 100);
    m_brightnessSpin->setValue(100);
    m_brightnessSpin->setSuffix(QStringLiteral(" %"));
    addUiFormRow(form, QStringLiteral("亮度"), m_brightnessSpin);
    m_speedSpin = new QSpinBox(page);
    m_speedSpin->setObjectName(QStringLiteral("InterconnectSpeed"));
    // Speed runs from a quarter to double, with 100 as normal speed.
    m_speedSpin->setRange(25, 200);
    m_speedSpin->setValue(100);
    m_speedSpin->setSuffix(QStringLiteral(" %"));
    addUiFormRow(form, QStringLiteral("速度"), m_speedSpin);
    layout->addLayout(form);

    auto* row = new QHBoxLayout;
    for (const ControlAction& entry : kControlActions) {
        // Captions hold Chinese text and need UTF-8 decoding; action names are plain Latin. The
        // string is captured by value, so each button keeps its own action after the loop ends.
        const QString action = QString::fromLatin1(entry.action);
        QPushButton* button = addDialogButton(QString::fromUtf8(entry.caption), page, row);
        button->setProperty("controlAction", action);
        m_controlButtons.append(button);
        connect(button, &QPushButton::clicked, this, [this, action] { sendDeviceControl(action); });
    }
    layout->addLayout(row);
    auto* hint = new QLabel(page);
    hint->setWordWrap(true);
    bindUiText(hint, QStringLiteral("手机需先选择设备并同意本次控制。指令结果在下方显示。"), "text");
    layout->addWidget(hint);
    layout->addStretch();
    return page;
}

// The layout may be null, in which case the caller places the button.
QPushButton* CloudInterconnectDialog::addDialogButton(const QString& caption, QWidget* parent, QBoxLayout* layout)
{
    auto* button = new QPushButton(parent);
    bindUiText(button, caption, "text");
    // Push buttons inside a QDialog are auto-default otherwise, and Return in the scene file field
    // could then press one of them, such as disconnect.
    button->setAutoDefault(false);
    if (layout)
        layout->addWidget(button);
    return button;
}

// Offers the device the scopes it reports as supported, after the user agrees. Capabilities with
// message and file true and sync false give the scopes "message" and "file".
void CloudInterconnectDialog::connectSelectedDevice()
{
    QListWidgetItem* item = m_endpointList->currentItem();
    if (!item)
        return;
    // Copies the endpoint out of the list item. The question below runs its own event loop, in
    // which a refresh may rebuild the list, so the item pointer must not be used after it.
    const QJsonObject endpoint = item->data(Qt::UserRole + 1).toJsonObject();
    const QJsonObject capabilities = endpoint.value(QLatin1String("capabilities")).toObject();
    QList<QString> scopes;
    // A capability that is missing or not a boolean counts as false and is left out.
    for (const char* scope : {"message", "file", "sync"})
        if (capabilities.value(QLatin1String(scope)).toBool())
            scopes << QString::fromLatin1(scope);
    // Lighting control is the phone app's; a desktop copy is never offered it.
    if (endpoint.value(QLatin1String("client")).toString() == QLatin1String("tesmiro") &&
        capabilities.value(QLatin1String("control")).toBool())
        scopes << QStringLiteral("control");
    // With no scope in common there is nothing to invite for, so the user is not asked.
    if (scopes.isEmpty())
        return;
    const auto answer = QMessageBox::question(
        this, uiText("设备互连"), uiText("连接所选设备，同步当前作品并启用消息、文件传送？对方确认后生效。"),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
    if (answer != QMessageBox::Yes)
        return;
    m_controller.invite(endpoint.value(QLatin1String("id")).toString(), scopes, QStringLiteral("remote"));
}

// Selects the filter entry for the client, or the first one if none matches, then shows the window
// and asks the controller for fresh data.
void CloudInterconnectDialog::showAndRefresh(const QString& client)
{
    int index = 0;
    for (int i = 0; i < m_clientFilter->count(); ++i) {
        if (m_clientFilter->itemData(i).toString() == client) {
            index = i;
            break;
        }
    }
    m_clientFilter->setCurrentIndex(index);
    show();
    // An embedded dialog is no window of its own, so it is shown without being raised or
    // activated.
    if (isWindow()) {
        raise();
        activateWindow();
    }
    m_controller.refresh();
}

// Points the window at one device and picks a tab. Mode 1 opens messages, 2 files, 3 or more
// lighting (mode 5 gives min(4, 2) = 2); below 1 the message tab is chosen without showing the
// window.
void CloudInterconnectDialog::showPeer(const QString& endpointId, int mode)
{
    // Set before showAndRefresh, because changing the filter there can already trigger a redraw,
    // which should see the new device.
    m_peerEndpointId = endpointId;
    m_takeUpPeerConnection = true;
    if (mode > 0)
        showAndRefresh(QString());
    m_tabs->setCurrentIndex(mode < 1 ? 0 : std::min(mode - 1, 2));
    // Needed in its own right: with a mode below 1 nothing was shown, and an unchanged filter
    // index emits no signal.
    refreshView();
}

void CloudInterconnectDialog::disconnectPeer()
{
    if (m_peerEndpointId.isEmpty())
        return;
    // The list as it was at the click; each call may reload it.
    const QJsonArray connections = m_controller.connections();
    for (const QJsonValue& value : connections) {
        const QJsonObject connection = value.toObject();
        const QString status = connection.value(QLatin1String("status")).toString();
        // Ends pending invitations as well as active links to the device, and there may be
        // several; connections in another state are left alone.
        if (joinsPeer(connection) && (status == QLatin1String("pending") || status == QLatin1String("active")))
            m_controller.disconnectConnection(connection.value(QLatin1String("id")).toString());
    }
}

void CloudInterconnectDialog::selectListedConnection()
{
    QListWidgetItem* item = m_connectionList->currentItem();
    // Rebuilding the list changes its current row too; only a change made by the user may select a
    // connection. An emptied list has no current item.
    if (m_refreshing || !item)
        return;
    // A row picked by hand replaces the device from showPeer. It is cleared before the controller
    // call, so a redraw caused by that call no longer sees the old device.
    m_peerEndpointId.clear();
    m_controller.selectConnection(item->data(Qt::UserRole).toString());
}

// Grants exactly the scopes listed in the invitation; the user accepts them as a whole or not at
// all.
void CloudInterconnectDialog::acceptSelectedInvitation()
{
    const QJsonObject connection = m_controller.currentConnection();
    QList<QString> scopes;
    const QJsonArray values = connection.value(QLatin1String("scopes")).toArray();
    for (const QJsonValue& value : values)
        scopes << value.toString();
    m_controller.decide(connection.value(QLatin1String("id")).toString(), true, scopes);
}

// A refusal grants nothing, hence the empty scope list.
void CloudInterconnectDialog::rejectSelectedInvitation()
{
    m_controller.decide(m_controller.selectedConnectionId(), false, {});
}

// Acts on the one connection selected in the controller, whereas disconnectPeer ends each open
// connection with its device.
void CloudInterconnectDialog::disconnectSelectedConnection()
{
    m_controller.disconnectConnection(m_controller.selectedConnectionId());
}

// Checks the input and collects the parameters for one light command. Stop, blackout and identify
// go out with an empty parameter object.
void CloudInterconnectDialog::sendDeviceControl(const QString& action)
{
    // The phone list and the form stay readable without a link, so the link is checked again
    // before anything is sent.
    if (!isPeerConnectionSelected())
        return;
    const QJsonObject device = m_phoneDeviceBox->currentData().toJsonObject();
    QJsonObject params;
    if (action == QLatin1String("scene_play")) {
        // Spaces around the name are cut before the check, so " show.bin " is sent as "show.bin".
        // A refused name ends here with a status text and no command.
        const QString name = m_sceneFileEdit->text().trimmed();
        if (!isValidSceneName(name)) {
            bindUiText(m_statusLabel, QStringLiteral("请输入 SD 根目录中的合法 BIN 场景文件名。"), "text");
            return;
        }
        params.insert(QStringLiteral("name"), name);
    } else if (action == QLatin1String("scene_params")) {
        // Both values go together, for example {"brightness_pct": 80, "speed_pct": 150}, even if
        // just one was changed.
        params.insert(QStringLiteral("brightness_pct"), m_brightnessSpin->value());
        params.insert(QStringLiteral("speed_pct"), m_speedSpin->value());
    }
    m_controller.controlDevice(device.value(QLatin1String("device_id")).toString(), action, params);
}

// Runs on each document change, so it redraws only while this side is the editor and
// synchronisation is ready and not paused; other edits cost no redraw.
void CloudInterconnectDialog::refreshWhileEditing()
{
    if (m_controller.isLocalEditor() && m_controller.syncReady() && !m_controller.syncPaused())
        refreshView();
}

} // namespace orvane
