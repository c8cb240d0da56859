// The one test for ids that the interconnect and the LAN channel take from the service or from callers.
#pragma once

#include <QString>

namespace orvane {

// True only for a non-nil UUID written as 36 lower-case hexadecimal digits and hyphens (8-4-4-4-12),
// without braces or blanks.
bool isCanonicalUuid(const QString& text);

// A fresh UUID in that form.
QString newCanonicalUuid();

} // namespace orvane
