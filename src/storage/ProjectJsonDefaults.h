// What the native project JSON's writer and reader agree on: the schema version written, and the
// colours a reader supplies for lamps and edges that have none (which the writer therefore leaves out).
#pragma once

#include "model/Color.h"

namespace orvane::projectjson {

inline constexpr int currentSchemaVersion = 10;
inline constexpr Color pointFallbackColor{255, 255, 255, 255, 0};
inline constexpr Color edgeFallbackColor{96, 116, 140, 255, 0};

} // namespace orvane::projectjson
