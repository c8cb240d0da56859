// Which following frames are worth reading ahead during preview and playback.
#pragma once

#include "model/EffectRecord.h"

#include <vector>

namespace orvane {

// True when both references read the same colour data: the same resident list, the same stored
// entry of one frame file, or the same frame of any other source.
bool sameColorData(const FrameColorRef& a, const FrameColorRef& b);

// Up to two references to read ahead after `frame`: the following frames in play order (wrapping
// around), skipping frames whose colour data the shown frame or an earlier pick already reads.
std::vector<FrameColorRef> prefetchReferences(const std::vector<AnimationFrame>& frames, int frame);

} // namespace orvane
