// The frame budget every frame generator asks before it produces frames.
#pragma once

#include <cstdint>

namespace orvane {

class ProjectDocument;

// Frames that may still be added to the effect at `effectIndex` (a negative index: a new effect)
// within the project's colour budget and the per-effect and effect-count limits; 0 means none.
std::uint64_t remainingFrameCapacity(const ProjectDocument& document, int effectIndex);

} // namespace orvane
