// File transfer line.
#include "interconnect/ui/FileTransferState.h"

#include <QLabel>
#include <QProgressBar>

namespace orvane {

void applyFileTransferState(QProgressBar* bar, QLabel* label, const FileTransferState& state)
{
    if (label) {
        label->setText(state.text);
        label->setVisible(!state.text.isEmpty());
    }
    if (!bar)
        return;
    bar->setVisible(state.active);
    if (!state.active)
        return;
    if (state.percent < 0) {
        bar->setRange(0, 0);
        bar->setFormat(QString());
    } else {
        bar->setRange(0, 100);
        bar->setValue(std::min(state.percent, 100));
        bar->setFormat(QStringLiteral("%p%"));
    }
}

} // namespace orvane
