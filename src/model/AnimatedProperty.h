// One keyframed property of an animation layer: a base value and keys sorted by layer time.
#pragma once

#include <cstdint>
#include <vector>

namespace orvane {

// Shape of the segment from a key to the next one.
enum class AnimationInterpolation : std::int32_t {
    Linear = 0,
    Smooth = 1,
    Hold = 2,
};

struct AnimationKey {
    std::int64_t timeUs = 0; // layer time (relative to the layer's start)
    double value = 0.0;
    AnimationInterpolation interpolation = AnimationInterpolation::Linear;

    bool operator==(const AnimationKey&) const = default;
};

struct AnimatedProperty {
    double value = 0.0;             // used while there are no keys
    std::vector<AnimationKey> keys; // strictly increasing timeUs

    // Value at layer time t: the base value without keys, else the keys' curve held flat outside them.
    double valueAt(std::int64_t timeUs) const;
    // Replaces the key at t or inserts a Linear key there; without keys only the base value changes.
    // Throws std::invalid_argument for a negative time or a value that is not finite.
    void setValueAt(std::int64_t timeUs, double value);

    bool operator==(const AnimatedProperty&) const = default;
};

} // namespace orvane
