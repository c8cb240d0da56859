// What the LAN channel tells the user, as a state rather than as text.
#pragma once

#include <QString>
#include <QtGlobal>

#include <utility>

namespace orvane {

// Whoever keeps a line of the channel keeps this state; its text is made from it each time it is read
// (LanSyncController::statusTextOf), so a language switch changes the text and never what the program
// decides from it.
enum class LanSyncStatus : quint8 {
    None,
    // Time-outs and the lease.
    HandshakeTimedOut,
    AcknowledgementTimedOut,
    LeaseEnded,
    LeaseExpired,
    LeaseRevoked,
    LeaseRevokedOrExpired,
    PermissionLost,
    ChannelChanged,
    VerificationStale,
    // The peer and the connection.
    PeerLeft,
    Disconnected,
    Unreachable,
    FingerprintMismatch,
    SendQueueFull,
    // The listener.
    CertificateUnavailable,
    ListenFailed,
    TooManyCallers,
    HandshakeInvalid,
    BaselineUnverifiable,
    TicketRefused,
    // Frames.
    UnsupportedFrame,
    MessageTooLarge,
    MessageInvalid,
    NotAuthorizedYet,
    StaleFrame,
    PingInvalid,
    NotAllowedFromViewer,
    UnsupportedDataType,
    CommandChanged,
    ReferencesOutsideBaseline,
    // A project the checks refused: `detail` holds the check's own source text.
    ProjectRefused,
};

// One line of the channel: its state, and for `ProjectRefused` the check's source text.
struct LanSyncStatusLine {
    // Implicit, so that a line without detail is written as its state alone.
    LanSyncStatusLine(LanSyncStatus status = LanSyncStatus::None, QString detail = {})
        : status(status)
        , detail(std::move(detail))
    {}

    LanSyncStatus status;
    QString detail;

    friend bool operator==(const LanSyncStatusLine&, const LanSyncStatusLine&) = default;
};

} // namespace orvane
