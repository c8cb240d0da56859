// A marker on a composition (composition time) or on an audio layer (media time).
#pragma once

#include <cstdint>
#include <string>

namespace orvane {

enum class AnimationMarkerType : std::int32_t {
    Marker = 0,
    Onset = 1,
    Section = 2,
};

enum class AnimationMarkerSource : std::int32_t {
    Manual = 0,
    Analysis = 1,
};

struct AnimationMarker {
    std::string id; // any bytes, unique within its list
    std::string name;
    std::string analysisId;
    std::int64_t timeUs = 0;
    AnimationMarkerType type = AnimationMarkerType::Marker;
    AnimationMarkerSource source = AnimationMarkerSource::Manual;
    bool edited = false;
    double strength = -1.0; // -1 means none

    bool operator==(const AnimationMarker&) const = default;
};

} // namespace orvane
