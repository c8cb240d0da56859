// What analysing one audio asset yields: onsets, an optional beat grid and a waveform.
#pragma once

#include "model/AnimationBeatGrid.h"
#include "model/MusicOnset.h"

#include <QMetaType>

#include <cstdint>
#include <optional>
#include <vector>

namespace orvane {

struct MusicAnalysisResult {
    std::vector<MusicOnset> onsets;   // ascending time
    std::optional<BeatGrid> beatGrid; // present when a steady grid was found
    std::vector<float> waveform;      // one peak value in [0, 1] per millisecond of the source
    std::int64_t durationUs = 0;
    double gridFit = 0; // share of onsets close to the fitted grid
};

} // namespace orvane

Q_DECLARE_METATYPE(orvane::MusicAnalysisResult)
