// Beat grid of an audio layer (and of a music analysis result), in media time.
#pragma once

#include <cstdint>
#include <string>

namespace orvane {

struct BeatGrid {
    double bpm = 120.0;
    std::int64_t originUs = 0; // media time of one beat
    std::int64_t firstUs = 0;  // span the grid covers, [firstUs, endUs)
    std::int64_t endUs = 0;
    std::int32_t beatsPerBar = 4;
    std::int32_t beatUnit = 4; // 2, 4, 8 or 16
    bool enabled = true;
    bool edited = false;
    std::string analysisId;

    bool operator==(const BeatGrid&) const = default;
};

// Beat length in microseconds: a quarter note at bpm, scaled to the beat unit.
double beatLengthUs(const BeatGrid& grid);

} // namespace orvane
