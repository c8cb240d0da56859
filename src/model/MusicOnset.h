// One detected onset of a music analysis.
#pragma once

#include <cstdint>

namespace orvane {

struct MusicOnset {
    std::int64_t timeUs = 0; // media time of the onset
    double strength = 0;     // 0 to 1

    friend bool operator==(const MusicOnset&, const MusicOnset&) = default;
};

} // namespace orvane
