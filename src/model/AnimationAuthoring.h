// The animation data of a project: the media library and the compositions built from it.
#pragma once

#include "model/AnimationAsset.h"
#include "model/AnimationComposition.h"

#include <optional>
#include <string>
#include <vector>

namespace orvane {

struct AnimationAuthoring {
    std::vector<AnimationAsset> assets;             // at most 1,024
    std::vector<AnimationComposition> compositions; // at most 128

    // The first problem found, or nothing when the data is valid. Changes nothing.
    std::optional<std::string> validate() const;

    bool operator==(const AnimationAuthoring&) const = default;
};

} // namespace orvane
