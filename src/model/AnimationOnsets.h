// Choosing which analysed onsets become new markers of an audio layer.
#pragma once

#include "model/AnimationLayer.h"
#include "model/MusicOnset.h"

#include <vector>

namespace orvane {

// Onsets, in input order and unchanged, that lie more than 20 ms from every protected time of the
// layer: its excluded onsets and its manual or user-edited markers.
std::vector<MusicOnset> filterNewOnsets(const std::vector<MusicOnset>& onsets, const AnimationLayer& layer);

} // namespace orvane
