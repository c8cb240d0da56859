// Interconnect window: rendering the controller's state.
#include "interconnect/ui/CloudInterconnectDialog.h"

#include "i18n/UiText.h"
#include "interconnect/InterconnectController.h"
#include "interconnect/ui/EndpointLabels.h"

#include <QBrush>
#include <QColor>
#include <QComboBox>
#include <QJsonArray>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>

namespace orvane {

namespace {

// Draws the window from the controller's state and the dialog's own histories. refreshView
// rebuilds the lists from scratch, puts the earlier selections back by id, and then sets the
// buttons, which depend on those selections. It also takes up a connection to the window's fixed
// peer and drops the histories and the running transfer once the own endpoint id is empty. A
// window with a fixed peer shows messages and files only while the connection to that peer is
// selected.
QString text(const QJsonObject& object, const char* key)
{
    return object.value(QLatin1String(key)).toString();
}

// Returns an empty object when no endpoint has this id, which callers test with isEmpty(). The
// comparison is between JSON values, so an endpoint without an id doesn't match even an empty
// `id`.
QJsonObject endpointById(const QJsonArray& endpoints, const QString& id)
{
    for (const QJsonValue& value : endpoints) {
        const QJsonObject endpoint = value.toObject();
        if (endpoint.value(QLatin1String("id")) == QJsonValue(id))
            return endpoint;
    }
    return {};
}

// Narrower than the filter of the connection list, which leaves out only closed and rejected ones:
// a connection with another status is listed but not taken up automatically.
bool isLive(const QJsonObject& connection)
{
    const QString status = text(connection, "status");
    return status == QLatin1String("active") || status == QLatin1String("pending");
}

} // namespace

bool CloudInterconnectDialog::joinsPeer(const QJsonObject& connection) const
{
    // Compared as JSON values, so a missing key never matches.
    const QJsonValue own(m_controller.endpointId());
    // Either side may have opened the connection, so both directions are accepted: with own A and
    // peer B, A to B and B to A match, while A to C does not.
    const QJsonValue peer(m_peerEndpointId);
    const QJsonValue source = connection.value(QLatin1String("source_endpoint_id"));
    const QJsonValue target = connection.value(QLatin1String("target_endpoint_id"));
    return (source == own && target == peer) || (source == peer && target == own);
}

bool CloudInterconnectDialog::isPeerConnectionSelected() const
{
    // A window without a fixed peer accepts whatever is selected, even nothing, so callers that
    // need a connection must also check that it is usable.
    return m_peerEndpointId.isEmpty() || joinsPeer(m_controller.currentConnection());
}

void CloudInterconnectDialog::showFileTransferState()
{
    // The transfer belongs to one connection. With another one selected the widgets get an empty
    // state, but m_fileTransfer itself is kept and shows again when its connection is selected.
    if (isPeerConnectionSelected() && m_controller.selectedConnectionId() == m_fileTransfer.connectionId)
        applyFileTransferState(m_fileProgress, m_fileTransferText, m_fileTransfer);
    else
        applyFileTransferState(m_fileProgress, m_fileTransferText, FileTransferState{});
}

void CloudInterconnectDialog::refreshView()
{
    // Selecting a connection below may lead back into this function. The flag makes such a call
    // return at once, so the lists aren't rebuilt in the middle of a rebuild.
    if (m_refreshing)
        return;
    m_refreshing = true;

    // Runs before peerSelected is worked out, so a connection taken up here already counts in this
    // pass. The flag is cleared on the first match, so later refreshes don't override a selection
    // the user makes.
    if (!m_peerEndpointId.isEmpty() && m_takeUpPeerConnection) {
        const QJsonArray connections = m_controller.connections();
        for (const QJsonValue& value : connections) {
            const QJsonObject connection = value.toObject();
            if (isLive(connection) && joinsPeer(connection)) {
                m_takeUpPeerConnection = false;
                m_controller.selectConnection(text(connection, "id"));
                break;
            }
        }
    }

    const bool peerSelected = isPeerConnectionSelected();
    m_tabs->setEnabled(peerSelected);

    // Clearing and refilling these widgets would otherwise send selection changes as if the user
    // had made them. The blockers last until the function returns.
    const QSignalBlocker endpointBlock(m_endpointList);
    const QSignalBlocker connectionBlock(m_connectionList);
    const QSignalBlocker deviceBlock(m_phoneDeviceBox);
    const QSignalBlocker fileBlock(m_fileList);
    // Read before the lists are cleared, since clearing deletes the items. Ids are remembered
    // instead of rows, because entries can move or vanish between two refreshes.
    const QString rememberedEndpoint =
        m_endpointList->currentItem() ? m_endpointList->currentItem()->data(Qt::UserRole).toString() : QString();
    const QString rememberedFile =
        m_fileList->currentItem() ? text(m_fileList->currentItem()->data(Qt::UserRole).toJsonObject(), "command_id")
                                  : QString();
    const QString rememberedDevice = text(m_phoneDeviceBox->currentData().toJsonObject(), "device_id");

    const QString ownId = m_controller.endpointId();
    const QJsonArray endpoints = m_controller.endpoints();
    const QString filter = m_clientFilter->currentData().toString();
    m_endpointList->clear();
    for (const QJsonValue& value : endpoints) {
        const QJsonObject endpoint = value.toObject();
        const QString id = text(endpoint, "id");
        if (id == ownId)
            continue;
        // An empty filter value lets every client through.
        if (!filter.isEmpty() && text(endpoint, "client") != filter)
            continue;
        const bool connectable = endpoint.value(QLatin1String("connectable")).toBool();
        auto* item = new QListWidgetItem(QString(connectable ? QStringLiteral("● ") : QStringLiteral("○ ")) +
                                         endpointDisplayLabel(endpoint));
        item->setData(Qt::UserRole, id);
        // The whole endpoint is stored beside its id, because the connect button below reads
        // `connectable` from the selected item.
        item->setData(Qt::UserRole + 1, endpoint);
        item->setForeground(QBrush(QColor(connectable ? QStringLiteral("#36c878") : QStringLiteral("#8b98a9"))));
        m_endpointList->addItem(item);
        // If the remembered endpoint is gone or filtered out, no item becomes current and the
        // connect button is switched off.
        if (!rememberedEndpoint.isEmpty() && id == rememberedEndpoint)
            m_endpointList->setCurrentItem(item);
    }

    const QString selectedId = m_controller.selectedConnectionId();
    const QJsonArray connections = m_controller.connections();
    m_connectionList->clear();
    for (const QJsonValue& value : connections) {
        const QJsonObject connection = value.toObject();
        const QString status = text(connection, "status");
        if (status == QLatin1String("closed") || status == QLatin1String("rejected"))
            continue;
        // Picks the end that isn't ours: with own id A, both A to B and B to A give B.
        const QString peerId = text(connection, "source_endpoint_id") == ownId ? text(connection, "target_endpoint_id")
                                                                               : text(connection, "source_endpoint_id");
        const QJsonObject peer = endpointById(endpoints, peerId);
        // A peer missing from the endpoint list has no label, so the first 8 characters of its id
        // are shown.
        const QString peerName = peer.isEmpty() ? peerId.left(8) : endpointDisplayLabel(peer);
        auto* item = new QListWidgetItem(peerName + QStringLiteral(" · ") + status);
        const QString id = text(connection, "id");
        item->setData(Qt::UserRole, id);
        m_connectionList->addItem(item);
        // The test for an empty id keeps a connection without one from being marked when nothing
        // is selected.
        if (!id.isEmpty() && id == selectedId)
            m_connectionList->setCurrentItem(item);
    }

    m_phoneDeviceBox->clear();
    const QJsonArray devices = m_controller.devices();
    for (const QJsonValue& value : devices) {
        const QJsonObject device = value.toObject();
        m_phoneDeviceBox->addItem(text(device, "label") + QStringLiteral(" · ") + text(device, "model"), device);
        // A combo box makes its first entry current by itself, so the first device is chosen when
        // the remembered one is gone.
        if (!rememberedDevice.isEmpty() && text(device, "device_id") == rememberedDevice)
            m_phoneDeviceBox->setCurrentIndex(m_phoneDeviceBox->count() - 1);
    }

    QListWidgetItem* endpointItem = m_endpointList->currentItem();
    m_connectButton->setEnabled(
        m_controller.socketOnline() && endpointItem &&
        endpointItem->data(Qt::UserRole + 1).toJsonObject().value(QLatin1String("connectable")).toBool());
    m_sendMessageButton->setEnabled(m_controller.isConnectionUsable(QStringLiteral("message")));
    const bool fileUsable = m_controller.isConnectionUsable(QStringLiteral("file"));
    m_sendFileButton->setEnabled(fileUsable && !m_transferBusy);
    m_sendCurrentButton->setEnabled(m_sendFileButton->isEnabled());

    const QJsonObject device = m_phoneDeviceBox->currentData().toJsonObject();
    const bool controlUsable = m_controller.isConnectionUsable(QStringLiteral("control"));
    const bool leaseReady = device.value(QLatin1String("lease_ready")).toBool();
    const QJsonArray actions = device.value(QLatin1String("actions")).toArray();
    for (QPushButton* button : std::as_const(m_controlButtons)) {
        const QJsonValue action(button->property("controlAction").toString());
        // The device must be ready and must list the button's own action; a usable control
        // connection alone is not enough.
        button->setEnabled(controlUsable && leaseReady && actions.contains(action));
    }

    m_messageLog->setPlainText(messageLogText(selectedId));

    m_fileList->clear();
    const QJsonArray files = m_filesByConnection.value(selectedId);
    for (const QJsonValue& value : files) {
        const QJsonObject entry = value.toObject();
        // A missing name, or one that isn't a string, gets the general label.
        const QJsonValue name =
            entry.value(QLatin1String("reference")).toObject().value(QLatin1String("original_name"));
        auto* item = new QListWidgetItem(name.isString() ? name.toString() : uiText("文件"));
        item->setData(Qt::UserRole, entry);
        m_fileList->addItem(item);
        const QString commandId = text(entry, "command_id");
        if (!rememberedFile.isEmpty() && commandId == rememberedFile)
            m_fileList->setCurrentItem(item);
    }
    // Set only after the list is refilled, as it depends on whether a file is selected again.
    m_receiveFileButton->setEnabled(fileUsable && !m_transferBusy && m_fileList->currentItem());

    if (ownId.isEmpty()) {
        // Signed out: the histories belong to the account that left.
        m_messagesByConnection.clear();
        m_filesByConnection.clear();
        m_messageLog->clear();
        m_fileList->clear();
        // A connection id is present once a transfer has begun. The reset below clears it, so
        // further refreshes while signed out skip this block and don't repeat the signal.
        if (!m_fileTransfer.connectionId.isEmpty()) {
            // Makes progress and results of the job still running count as outdated, so they can't
            // bring the transfer back after the reset.
            ++m_transferGeneration;
            m_fileTransfer = FileTransferState{};
            m_transferBusy = false;
            m_pendingOfferConnections.clear();
            Q_EMIT fileTransferChanged();
        }
    }

    updatePeerLine(peerSelected);
    // Only the widgets are emptied; the stored messages and files stay and return when the peer's
    // connection is selected.
    if (!peerSelected) {
        m_messageLog->clear();
        m_fileList->clear();
    }

    showFileTransferState();
    m_refreshing = false;
}

void CloudInterconnectDialog::updatePeerLine(bool peerSelected)
{
    // For a peer that isn't in the endpoint list the label stays empty and the line shows the
    // suffix alone.
    const QJsonObject peer =
        m_peerEndpointId.isEmpty() ? QJsonObject{} : endpointById(m_controller.endpoints(), m_peerEndpointId);
    const QString peerLabel = peer.isEmpty() ? QString() : endpointDisplayLabel(peer);
    const char* suffix = " · 尚未连接";
    bool canDisconnect = false;
    // The peer id is tested too, since peerSelected is also true for a window without a fixed
    // peer.
    if (!m_peerEndpointId.isEmpty() && peerSelected) {
        const QJsonObject connection = m_controller.currentConnection();
        const QString status = text(connection, "status");
        // A pending connection can be ended as well as a usable one. An active one that isn't
        // usable keeps the "not connected" suffix and leaves the button off.
        if (status == QLatin1String("pending")) {
            suffix = " · 等待对方接受";
            canDisconnect = true;
        } else if (status == QLatin1String("active") && connection.value(QLatin1String("usable")).toBool()) {
            suffix = m_controller.isLocalEditor() ? " · 我负责编辑，对方实时接收" : " · 对方负责编辑，我实时接收";
            canDisconnect = true;
        }
    }
    m_peerStatusLabel->setText(peerLabel + uiText(suffix));
    m_peerDisconnectButton->setEnabled(canDisconnect);
}

} // namespace orvane
