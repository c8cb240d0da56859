// What the music analysis panel asks the editor to preview or apply: onset markers, a beat grid and the range.
#pragma once

#include "model/AnimationBeatGrid.h"
#include "model/MusicOnset.h"

#include <QMetaType>

#include <cstdint>
#include <optional>
#include <vector>

namespace orvane {

struct MusicAnalysisChoice {
    std::vector<MusicOnset> onsets;   // empty when onset markers are off
    std::optional<BeatGrid> beatGrid; // absent when the beat grid is off
    std::int64_t rangeStartUs = 0;
    std::int64_t rangeEndUs = 0;

    bool isEmpty() const { return onsets.empty() && !beatGrid && rangeStartUs == 0 && rangeEndUs == 0; }
    bool operator==(const MusicAnalysisChoice&) const = default;
};

} // namespace orvane

Q_DECLARE_METATYPE(orvane::MusicAnalysisChoice)
