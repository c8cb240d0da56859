// The file transfer line of the interconnect window: a text and an optional progress bar.
#pragma once

#include <QString>

class QLabel;
class QProgressBar;

namespace orvane {

struct FileTransferState {
    QString connectionId; // empty: no transfer
    QString commandId;    // the file offer waiting for the service's answer
    QString text;
    int percent = -1; // 0..100, -1 while the amount is unknown
    bool active = false;
};

// Shows `state` in the label and bar; an inactive state hides the bar without touching its range,
// so a finished transfer does not flash an empty bar.
void applyFileTransferState(QProgressBar* bar, QLabel* label, const FileTransferState& state);

} // namespace orvane
