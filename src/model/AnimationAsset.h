// A media file of the animation library (video, image or audio).
#pragma once

#include "model/AnimationLayer.h"

#include <cstdint>
#include <string>
#include <vector>

namespace orvane {

struct AnimationAsset {
    std::string id;
    std::string name;
    std::string path; // absolute in memory; the container stores it relative to the project file
    AnimationLayerKind kind = AnimationLayerKind::Video;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int64_t durationUs = 0;
    std::int64_t sourceBytes = 0;
    std::int64_t sourceModifiedMs = 0;
    bool hasAudio = false;
    std::vector<double> waveform; // audio overview, samples 0 to 1

    bool operator==(const AnimationAsset&) const = default;
};

} // namespace orvane
