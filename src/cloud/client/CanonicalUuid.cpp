// Canonical UUID test: parse, then compare with the one accepted spelling.
#include "cloud/client/CanonicalUuid.h"

#include <QUuid>

namespace orvane {

bool isCanonicalUuid(const QString& text)
{
    if (text.size() != 36)
        return false;
    const QUuid uuid = QUuid::fromString(text);
    return !uuid.isNull() && uuid.toString(QUuid::WithoutBraces) == text;
}

QString newCanonicalUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

} // namespace orvane
