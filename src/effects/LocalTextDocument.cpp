// Text document without resources.
#include "effects/LocalTextDocument.h"

namespace orvane {

QVariant LocalTextDocument::loadResource(int, const QUrl&)
{
    return QVariant();
}

} // namespace orvane
