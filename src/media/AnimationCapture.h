// Capturing a time range of an animation composition into lamp frames.
#pragma once

#include "jobs/GeneratedFrames.h"
#include "jobs/GenerationControl.h"

#include <cstdint>
#include <string>

namespace orvane {

class ProjectDocument;

// Renders the composition from firstUs (included) to endUs (excluded; negative: the composition's end) at
// its frame rate and full canvas size, samples every picture at the lamps and stores the colours in a new
// frame store. Frame boundaries are whole milliseconds rounded from the exact microsecond grid, so the
// durations add up to the rounded length of the range. The control's total is the frame count and its
// completed count follows each frame; a cancel between frames returns `canceled` with no frames. The
// summary is the composition's name. Never changes the project; throws std::runtime_error.
GeneratedFrames captureAnimationFrames(const ProjectDocument& document, const std::string& compositionId,
                                       GenerationControl& control, std::int64_t firstUs, std::int64_t endUs);

} // namespace orvane
