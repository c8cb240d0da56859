// What the interconnect's status line says, as a state rather than as text.
#pragma once

#include "lansync/LanSyncStatus.h"

#include <QString>
#include <QtGlobal>

namespace orvane {

// The status line keeps the state; its text is made from the state each time it is read, so a
// language switch changes the text and never what the program decides from it.
enum class InterconnectStatus : quint8 {
    None,
    Connecting,
    NotEnabled,
    RegistrationInvalid,
    TicketInvalid,
    Connected,
    TimedOut,
    Paused,
    Unreachable,
    NotAnswering,
    SignInExpired,
    SignInExpiredSignInAgain,
    EditsWait,
    InvitationSent,
    InvitationAccepted,
    InvitationDeclined,
    EndedHere,
    EndedThere,
    OtherSideLeft,
    RestoreBeforeSwitch,
    // The publication's own lines.
    Synced,
    SyncedLeaseEnded, // synced through the cloud because the LAN lease ran out
    SyncLatestFirst,
    OtherSideEdits,
    SyncPaused,
    SyncingLatest,
    RestoreBeforeNewWorkspace,
    TooManyReferences,
    // A line of the LAN channel, kept as its state in `lan`.
    Lan,
    // A text of its own: the service's detail, or a line of a command.
    Text,
};

// One status line: its state, for `Text` the text itself, and for `Lan` the channel's line.
struct InterconnectStatusLine {
    InterconnectStatus status = InterconnectStatus::None;
    QString text;
    // Told for a failed catch-up; a catch-up that reaches the end takes it back.
    bool catchUpFailure = false;
    LanSyncStatusLine lan = {};
};

} // namespace orvane
