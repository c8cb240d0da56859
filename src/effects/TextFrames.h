// Effect frames of a text pattern: its raster frames sampled lamp by lamp.
#pragma once

#include "effects/LampSamplingMap.h"
#include "effects/TextPattern.h"
#include "jobs/GeneratedFrames.h"

#include <cstdint>

namespace orvane {

struct GenerationControl;

// Raster frames startFrame .. startFrame + frameCount - 1 sampled through `map`; the first raster
// frame is the preview. Never throws; `control` may be null.
GeneratedFrames generateTextFrames(const RenderedText& rendered, const LampSamplingMap& map, int frameCount,
                                   int frameDurationMs, std::uint64_t capacity, GenerationControl* control,
                                   int startFrame);

} // namespace orvane
