// The interconnect window: endpoints, connections, messages, files and phone lighting control.
#pragma once

#include "interconnect/ui/FileTransferState.h"
#include "jobs/OwnedTasks.h"

#include <QDialog>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QBoxLayout;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTabWidget;

namespace orvane {

class CloudClient;
class InterconnectController;
class InterconnectFileProgressEmitter;
class ProjectSession;
struct CloudResponse;

// Shows what the interconnect controller knows (endpoints, connections, the phone's devices) and
// turns the user's clicks into controller calls; the view is rebuilt from the controller on every
// change. The dialog keeps per-connection message lines and file offers for its whole life, until
// the account signs out. Closing only hides it.
class CloudInterconnectDialog : public QDialog {
    Q_OBJECT
public:
    // `openProjectFile` opens a received project file by path and returns success;
    // `askToSave` is the work area's save question, which this window does not need.
    CloudInterconnectDialog(InterconnectController* interconnect, std::shared_ptr<CloudClient> cloud,
                            ProjectSession* session, QWidget* parent,
                            std::function<bool(const QString&)> openProjectFile, std::function<bool()> askToSave);

    // Selects the client filter whose data is `client` (the first entry when none), shows the
    // window and reloads the controller's lists.
    void showAndRefresh(const QString& client);
    // Follows `endpointId`'s connection; mode 0 only selects the message page, 1 messages,
    // 2 files and 3 or more the phone lighting page, each shown.
    void showPeer(const QString& endpointId, int mode);
    void refreshView();
    bool isPeerConnectionSelected() const;
    void showFileTransferState();
    void connectSelectedDevice();

    static QPushButton* addDialogButton(const QString& caption, QWidget* parent, QBoxLayout* layout);

    // Uploads `path` with `metadata` as its asset metadata and offers it on the selected connection.
    void sendFilePath(const QString& path, const QJsonObject& metadata);
    void sendCurrentProject();
    // Saves the selected file entry to `target`, verified, and acknowledges it to the sender.
    void receiveFileTo(const QString& target);
    const FileTransferState& fileTransfer() const { return m_fileTransfer; }
    // The endpoint and connection lists, which a page embedding this window may place elsewhere.
    QWidget* devicePane() const { return m_devicePane; }
    // Starts a transfer record; the returned emitter carries the job's progress to this window.
    std::shared_ptr<InterconnectFileProgressEmitter> beginFileTransfer(const QString& connectionId,
                                                                       const QString& fileName);

Q_SIGNALS:
    void fileTransferChanged();

private:
    QWidget* buildMessagePage();
    QWidget* buildFilePage();
    QWidget* buildControlPage();
    bool joinsPeer(const QJsonObject& connection) const;
    void updatePeerLine(bool peerSelected);

    void disconnectPeer();
    void selectListedConnection();
    void acceptSelectedInvitation();
    void rejectSelectedInvitation();
    void disconnectSelectedConnection();
    void sendDeviceControl(const QString& action);
    void refreshWhileEditing();

    void sendFile();
    void onTransferProgress(qint64 generation, const QString& fileName, const QString& stage, qint64 done,
                            qint64 total);
    void sendFileJob(std::function<CloudResponse()> job, const QString& connectionId);
    void finishSendJob(const CloudResponse& response, const QString& connectionId, qint64 accountId,
                       quint64 sessionSerial, qint64 generation);
    void finishFileTransfer(const QString& line);
    void onFileOfferFinished(const QString& connectionId, const QString& commandId, bool success, const QString& error);
    void onCommandResult(const QJsonObject& result);
    bool accountChanged(qint64 accountId, quint64 sessionSerial) const;

    void onFileOffered(const QString& connectionId, const QJsonObject& offer);
    void onRemoteProjectChanged(const QJsonObject& state);
    void updateReceiveButton();
    void receiveFile();
    void finishReceiveJob(const CloudResponse& response, const QJsonObject& entry, const QString& connectionId,
                          const QString& target, qint64 accountId, quint64 sessionSerial, qint64 generation);

    void onMessageReceived(const QString& connectionId, const QJsonObject& message);
    void sendMessage();
    void onMessageSendFailed(const QString& connectionId, const QString& text);
    QString messageLogText(const QString& connectionId) const;

    InterconnectController& m_controller;
    std::shared_ptr<CloudClient> m_cloud;
    ProjectSession* m_session;
    std::function<bool(const QString&)> m_openReceivedProject;
    QTabWidget* m_tabs = nullptr;
    QWidget* m_devicePane = nullptr;
    QString m_peerEndpointId;
    // The peer was just asked for: the first refresh that lists a live connection with it selects
    // that one. Later refreshes leave the selection alone, so that a connection let go stays so.
    bool m_takeUpPeerConnection = false;
    QListWidget* m_endpointList = nullptr;
    QListWidget* m_connectionList = nullptr;
    QListWidget* m_fileList = nullptr;
    QComboBox* m_clientFilter = nullptr;
    QComboBox* m_phoneDeviceBox = nullptr;
    QLabel* m_statusLabel = nullptr;
    QLabel* m_peerStatusLabel = nullptr;
    QPushButton* m_peerDisconnectButton = nullptr;
    QLabel* m_fileTransferText = nullptr;
    QProgressBar* m_fileProgress = nullptr;
    FileTransferState m_fileTransfer;
    QHash<QString, QString> m_pendingOfferConnections;
    qint64 m_transferGeneration = 0;
    QPlainTextEdit* m_messageLog = nullptr;
    QPlainTextEdit* m_messageInput = nullptr;
    QLineEdit* m_sceneFileEdit = nullptr;
    QSpinBox* m_brightnessSpin = nullptr;
    QSpinBox* m_speedSpin = nullptr;
    QPushButton* m_connectButton = nullptr;
    QPushButton* m_sendMessageButton = nullptr;
    QPushButton* m_sendFileButton = nullptr;
    QPushButton* m_sendCurrentButton = nullptr;
    QPushButton* m_receiveFileButton = nullptr;
    QList<QPushButton*> m_controlButtons;
    // One line of a connection's message log; its sender is rendered in the language shown.
    struct LoggedMessage {
        bool mine = false;
        bool failed = false; // a message of this copy the service did not take
        QString text;
    };
    QHash<QString, QList<LoggedMessage>> m_messagesByConnection;
    QHash<QString, QJsonArray> m_filesByConnection;
    bool m_transferBusy = false;
    bool m_refreshing = false;
    // File jobs in flight: their cloud calls end at once, and they return, before the rest goes.
    OwnedTasks m_tasks;
};

} // namespace orvane
