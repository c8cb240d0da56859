// Encoder probe of a build without the bundled encoder tool.
#include "media/VideoEncoderProbe.h"

namespace orvane {

QString checkVideoEncoders(bool needAac)
{
    Q_UNUSED(needAac);
    return QStringLiteral("未找到随程序提供的视频编码组件。");
}

} // namespace orvane
