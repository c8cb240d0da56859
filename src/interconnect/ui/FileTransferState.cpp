// File transfer line.
#include "interconnect/ui/FileTransferState.h"

#include "i18n/UiText.h"

#include <QLabel>
#include <QProgressBar>

namespace orvane {

// Text and stage are translated separately and joined afterwards, so each is looked up as its own
// source text without the separator.
QString fileTransferLine(const FileTransferState& state)
{
    const bool english = uiLanguageIsEnglish();
    QString line = translateUiText(state.text, english);
    if (!state.stage.isEmpty())
        line += QStringLiteral(" · ") + translateUiText(state.stage, english);
    return line;
}

// Either widget may be null and is then skipped.
void applyFileTransferState(QProgressBar* bar, QLabel* label, const FileTransferState& state)
{
    if (label) {
        label->setText(fileTransferLine(state));
        label->setVisible(!state.text.isEmpty());
    }
    if (!bar)
        return;
    bar->setVisible(state.active);
    if (!state.active)
        return;
    if (state.percent < 0) {
        // An empty range from 0 to 0 puts QProgressBar into its busy animation, and a percentage
        // would mean nothing there.
        bar->setRange(0, 0);
        bar->setFormat(QString());
    } else {
        bar->setRange(0, 100);
        // Negative values were handled above, so only the top needs a cap: 130 shows as 100%.
        bar->setValue(std::min(state.percent, 100));
        bar->setFormat(QStringLiteral("%p%"));
    }
}

} // namespace orvane
