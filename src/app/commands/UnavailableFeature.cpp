// The one answer of a command whose feature this build does not offer yet.
#include "app/commands/UnavailableFeature.h"

namespace orvane {

QString unavailableFeatureText()
{
    return QStringLiteral("此功能尚未完成迁移。");
}

} // namespace orvane
