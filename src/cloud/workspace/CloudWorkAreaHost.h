// What the work area's cloud part needs of the work area beyond the work-area context: the header's
// account and sync-lock buttons, the balance of the header's two sides, and opening a project file
// that came from the cloud or a peer.
#pragma once

#include <QString>

class QToolButton;

namespace orvane {

class CloudWorkAreaHost {
public:
    virtual ~CloudWorkAreaHost() = default;

    // The header's account button ("WorkbenchUserAvatar"); null when the header has none.
    virtual QToolButton* accountButton() const = 0;
    // The header's live-sync lock ("WorkbenchSyncLock"), whose menu holds the hand-over action
    // "WorkbenchTransferEditor"; null when the header has none.
    virtual QToolButton* syncLockButton() const = 0;
    // Gives both header sides the same width, so the header's centre stays centred.
    virtual void equalizeHeaderSideWidths() = 0;
    // Opens a project file that came from the cloud or a peer; false when it was not opened.
    virtual bool openReceivedProject(const QString& path) = 0;
};

} // namespace orvane
