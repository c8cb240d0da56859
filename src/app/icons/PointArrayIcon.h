// Icons of the three point-array kinds (rectangular 0, path 1, circular 2).
#pragma once

#include <QIcon>

namespace orvane {

// A 32 logical pixel icon at ratio 2; null for a kind outside 0..2.
QIcon pointArrayIcon(int kind);

} // namespace orvane
