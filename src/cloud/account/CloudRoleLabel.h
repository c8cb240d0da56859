// The display label of a community role key.
#pragma once

#include <QString>

namespace orvane {

// The label of `roleKey` (compared exactly) in the current interface language; for a key without
// a label, `fallback` as localizeServiceLabel shows it, or the key itself when the fallback is empty.
QString cloudRoleLabel(const QString& roleKey, const QString& fallback);

} // namespace orvane
