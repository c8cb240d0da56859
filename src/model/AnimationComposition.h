// A composition: timed layers and markers, rendered at fps for durationUs.
#pragma once

#include "model/AnimationLayer.h"
#include "model/AnimationMarker.h"

#include <cstdint>
#include <string>
#include <vector>

namespace orvane {

struct AnimationComposition {
    std::string id;
    std::string name;
    std::uint64_t revision = 1; // raised with every change; captures remember it
    std::int64_t durationUs = 10'000'000;
    std::int32_t fps = 25;
    std::vector<AnimationLayer> layers;
    std::vector<AnimationMarker> markers; // composition time

    // Composition times in [fromUs, toUs] that editing snaps to: composition markers, then layer
    // markers and enabled beat grids of every layer but excludedLayerId. At most maxCount candidates
    // are collected, then sorted and made distinct.
    std::vector<std::int64_t> snapTimes(std::int64_t fromUs, std::int64_t toUs, std::uint64_t maxCount,
                                        const std::string& excludedLayerId) const;

    bool operator==(const AnimationComposition&) const = default;
};

} // namespace orvane
