// The work area's cloud part: opening the cloud workspace window (signing in first when needed),
// restoring the remembered login at start, the header's account button and live-sync lock, and
// the interconnect window with the small relays of interconnect state to the work area.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QWidget;

namespace orvane {

class AnnouncementController;
class CloudClient;
class CloudConnectionRequestPrompt;
class CloudContactsDock;
class CloudInterconnectDialog;
class CloudWorkAreaHost;
class CloudWorkspaceDialog;
class ContactsController;
class InterconnectController;
class InterconnectWorkspaceController;
class WorkAreaContext;

// The work area's cloud and interconnect services the part works with; the work area owns them
// and keeps them alive as long as the part.
struct CloudWorkAreaServices {
    std::shared_ptr<CloudClient> client;
    InterconnectController* interconnect = nullptr;
    ContactsController* contacts = nullptr;
    InterconnectWorkspaceController* interconnectWorkspace = nullptr;
    AnnouncementController* announcements = nullptr;
    // Asks to save unsaved changes before a received project replaces the open one; false when
    // the user cancels.
    std::function<bool()> askToSave;
};

class CloudWorkAreaPart : public QObject {
    Q_OBJECT
public:
    // Creates the contacts panel (hidden, a child of `panelParent`) and the prompt for incoming
    // connection requests, wires the interconnect services to the work area, and schedules the
    // interconnect start and the login restore for when the event loop runs. All services must
    // be set.
    CloudWorkAreaPart(WorkAreaContext& context, CloudWorkAreaHost& host, CloudWorkAreaServices services,
                      QWidget* panelParent, QObject* parent);
    // Deletes the windows the part made: the request prompt, the workspace window, the contacts
    // panel and the interconnect window, in that order (the workspace page uses the last two).
    ~CloudWorkAreaPart() override;

    // Opens the cloud workspace window: while the login restore runs only notes the wish (the
    // restore's end opens it, without taking the keyboard); signed out, the sign-in dialog comes
    // first and only a sign-in or "browse public resources" goes on. The one window is made on
    // first use and reused.
    void ensureCloudWorkspace();
    // Starts the background restore of the remembered login; its failure is silent.
    void restoreCloudSession();
    // The account button: the account's name (elided) and tool tip, or the sign-in caption. Follows
    // every change of the client's session.
    void updateUserAvatarButton();
    // The client ended a sign-in on its own (refused or unconfirmed tokens): the account button
    // follows, and the status line and the button's tool tip ask for a new sign-in (the tool tip
    // until someone signs in).
    void showSignInEnded();
    // The live-sync lock: shown for an active connection with the sync scope, its icon, text and
    // tool tip by pause state and editor, the hand-over action enabled when a hand-over may start.
    void updateSyncLockBadge();
    // Creates the interconnect window when missing and starts the interconnect service.
    void startInterconnect();
    // Follows a replaced project: its folder, and a new shared workspace unless a peer's project
    // is shown.
    void restartInterconnectWorkspace();
    // A project received from a peer is in place: the work area comes to the front.
    void raiseAfterInterconnectWorkspaceReady();
    // A status about the received co-edit state: it stays on the line while that co-edit lasts
    // (same connection, still synced, same editor) and leaves it when the co-edit ends.
    void showInterconnectWorkspaceStatus(const QString& text);
    void showInterconnectStatus(const QString& text);
    void disconnectInterconnectPeer();
    void toggleInterconnectSyncPause();

    // True while the background login restore runs.
    bool restoring() const { return m_restoring; }

private:
    // ensureCloudWorkspace; `askedJustNow` false when the opening comes after a wait the user did
    // not sit through in the program (the restore's end): the window then leaves the keyboard alone.
    void openCloudWorkspace(bool askedJustNow);
    void createInterconnectWindow();
    void createWorkspaceWindow();
    void finishRestore();
    // Takes a co-edit status off the line once its co-edit is over, unless a newer message replaced it.
    void clearEndedCoEditStatus();

    WorkAreaContext& m_context;
    CloudWorkAreaHost& m_host;
    CloudWorkAreaServices m_services;
    QPointer<CloudConnectionRequestPrompt> m_requestPrompt;
    QPointer<CloudContactsDock> m_contactsDock;
    QPointer<CloudInterconnectDialog> m_interconnectWindow;
    QPointer<CloudWorkspaceDialog> m_workspaceWindow;
    QString m_coEditStatus; // empty: none is shown
    QString m_coEditConnection;
    bool m_coEditLocalEditor = false;
    bool m_restoring = false;
    bool m_openAfterRestore = false;
    // The client ended the last sign-in on its own; cleared once someone is signed in.
    bool m_signInEnded = false;
};

} // namespace orvane
