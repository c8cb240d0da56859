// The bundled ffmpeg's arguments that turn a screen grab into the numbered frames of a screen capture.
#include "recording/linux/ScreenCaptureArguments.h"

namespace orvane {

QStringList screenCaptureOutputArguments(int fps)
{
    return {QStringLiteral("-r"),       QString::number(fps),   QStringLiteral("-fps_mode"),
            QStringLiteral("cfr"),      QStringLiteral("-f"),   QStringLiteral("rawvideo"),
            QStringLiteral("-pix_fmt"), QStringLiteral("bgra"), QStringLiteral("pipe:1")};
}

} // namespace orvane
