// The file transfer line of the interconnect window: a text and an optional progress bar.
#pragma once

#include <QString>

class QLabel;
class QProgressBar;

namespace orvane {

struct FileTransferState {
    QString connectionId; // empty: no transfer
    QString commandId;    // the file offer waiting for the service's answer
    // Kept as Chinese source texts (names and the peer's words filled in) and rendered in the language
    // shown whenever the line is shown, so that a language switch renders it again.
    QString text;
    QString stage;    // a progress stage, shown after the text; empty when there is none
    int percent = -1; // 0..100, -1 while the amount is unknown
    bool active = false;
};

// The line in the current language.
QString fileTransferLine(const FileTransferState& state);

// Shows `state` in the label and bar; an inactive state hides the bar without touching its range,
// so a finished transfer does not flash an empty bar.
void applyFileTransferState(QProgressBar* bar, QLabel* label, const FileTransferState& state);

} // namespace orvane
