// Beat length of a beat grid.
#include "model/AnimationBeatGrid.h"

namespace orvane {

double beatLengthUs(const BeatGrid& grid)
{
    return 60'000'000.0 / grid.bpm * 4.0 / static_cast<double>(grid.beatUnit);
}

} // namespace orvane
