// The source tree's location, given by the build to this file alone.
#include "support/SourceTree.h"

namespace orvane::testing {

QString sourcePath(const QString& relative)
{
    return QStringLiteral(ORVANE_SOURCE_TREE "/") + relative;
}

} // namespace orvane::testing
