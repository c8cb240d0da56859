// Disabling video controls by the encoder probe's answer.
#include "media/ui/EncoderStatusControl.h"

#include "i18n/ui/UiTextBindings.h"
#include "media/VideoEncoderStatus.h"

#include <QWidget>

namespace orvane {

void followEncoderStatus(VideoEncoderStatus* status, QWidget* control)
{
    status->whenAnswered(control, [control](const QString& error) {
        if (error.isEmpty())
            return;
        control->setEnabled(false);
        bindUiText(control, error, "toolTip");
    });
}

} // namespace orvane
