// Applies a project received from a connected peer to the editing session.
#pragma once

#include "jobs/OwnedTasks.h"
#include "session/SceneOffer.h"
#include "storage/ProjectLoadResult.h"

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace orvane {

class CloudClient;
class InterconnectController;
class ProjectSession;
struct ProjectSaveSnapshot;

// The receiving end of live sync: accepts the newest state of the selected connection's editor,
// loads it with its media on the pool (one load at a time, the newest state pending), checks it and
// builds the view's scene of it there, and shows it in place of the local project, which the
// session keeps aside and a backup, written on the pool too, keeps when unsaved.
class InterconnectWorkspaceController : public QObject {
    Q_OBJECT
public:
    // Writes the backup of unsaved local work; called on a worker thread.
    using BackupWriter = std::function<bool(const QString& path, ProjectSaveSnapshot snapshot, QString* error)>;

    InterconnectWorkspaceController(InterconnectController* interconnect, std::shared_ptr<CloudClient> cloud,
                                    ProjectSession* session, QObject* parent);

    void receive(const QJsonObject& state);
    void syncWithConnection();
    void resetWorkspace();
    // The view that shows the session's project: its scene of a received project is built with
    // the load, so that the swap costs the GUI thread no pass over the lamps.
    void setSceneOffer(SceneOffer offer) { m_sceneOffer = std::move(offer); }
    // The session's snapshot copy unless replaced, so that tests can watch and hold the backup.
    void setBackupWriterForTest(BackupWriter writer) { m_backupWriter = std::move(writer); }

    QString workFolder() const { return m_workFolder; }
    QString connectionId() const { return m_connectionId; }
    QString appliedWorkspaceId() const { return m_appliedWorkspaceId; }
    qint64 appliedRevision() const { return m_appliedRevision; }
    bool isLoading() const { return m_loading; }

Q_SIGNALS:
    void workspaceReady();
    void statusChanged(const QString& text);

private:
    // What tells one received state from another: a state the load refused is not loaded again
    // until this changes.
    struct StateIdentity {
        QString workspaceId;
        qint64 revision = 0;
        QString transportId;
        qint64 streamSeq = 0;
        bool operator==(const StateIdentity&) const = default;
    };
    struct LoadTicket {
        quint64 generation = 0;
        qint64 accountId = 0;
        quint64 sessionGeneration = 0;
        QString connectionId;
        QJsonObject state;
        StateIdentity identity;
    };
    struct ReceivedProject;
    struct BackupOutcome;
    // Reports why the ticket's state cannot be shown and remembers it as refused.
    void refuse(const LoadTicket& ticket, const QString& reason);
    // Reports a failure that may pass (the network, a time-out, a busy service) and loads the same
    // state again after the back-off, 1 s doubling up to 30 s.
    void retryLater(const LoadTicket& ticket, const QString& reason);
    void retryLoad();
    void applyLoadedProject(std::shared_ptr<ReceivedProject> received, const LoadTicket& ticket);
    // True while the ticket's state is still the one to show; otherwise follows the connection.
    bool isTicketCurrent(const LoadTicket& ticket);
    // Shows the received project once unsaved local work is backed up as it is now, that is, as
    // of `backedUpRevision` when a backup has already been written.
    void adoptOrBackUp(std::shared_ptr<ReceivedProject> received, const LoadTicket& ticket,
                       std::optional<std::uint64_t> backedUpRevision);
    void backUpLocalProject(std::shared_ptr<ReceivedProject> received, const LoadTicket& ticket);
    void showReceivedProject(ReceivedProject& received, const LoadTicket& ticket);
    // Brings the local project back once the view's scene of it is built off the GUI thread.
    void restoreLocalProject();
    bool isSyncConnectionActive() const;

    InterconnectController* m_interconnect;
    std::shared_ptr<CloudClient> m_cloud;
    ProjectSession* m_session;
    SceneOffer m_sceneOffer;
    BackupWriter m_backupWriter;
    QString m_connectionId;
    QString m_appliedWorkspaceId;
    QString m_workFolder;
    QJsonObject m_pendingState;
    qint64 m_appliedRevision = 0;
    qint64 m_appliedStreamSeq = 0;
    QString m_appliedTransportId;
    std::optional<StateIdentity> m_refused;  // the last state the load refused
    std::optional<StateIdentity> m_retrying; // the state whose load failed in passing
    QTimer m_retryTimer;
    int m_retryBackoffMs = 1000;
    quint64 m_generation = 0;
    quint64 m_restoreSerial = 0; // moves on with every restore and adoption; an older restore is dropped
    bool m_loading = false;      // also while the local project's backup is written
    // Loads, scene builds and backups in flight: they end (cloud calls canceled, a backup written to
    // its end) before the rest goes.
    OwnedTasks m_tasks;
};

} // namespace orvane
