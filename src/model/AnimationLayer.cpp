// Property access and key-time shifting of an animation layer.
#include "model/AnimationLayer.h"

#include "model/AnimationLimits.h"

#include <stdexcept>

namespace orvane {

std::array<AnimatedProperty, kAnimationPropertyCount> defaultAnimationProperties()
{
    return {AnimatedProperty{512.0, {}}, AnimatedProperty{384.0, {}}, AnimatedProperty{256.0, {}},
            AnimatedProperty{256.0, {}}, AnimatedProperty{0.0, {}},   AnimatedProperty{1.0, {}}};
}

bool isMediaLayerKind(AnimationLayerKind kind)
{
    return kind == AnimationLayerKind::Video || kind == AnimationLayerKind::Image || kind == AnimationLayerKind::Audio;
}

AnimatedProperty& AnimationLayer::property(std::uint32_t index)
{
    // The enum overloads cast and end up here, so an out-of-range enum value throws as well; a
    // negative index converts to a large unsigned one and fails the same test.
    if (index >= kAnimationPropertyCount)
        throw std::invalid_argument("Unknown animation property.");
    return properties[index];
}

const AnimatedProperty& AnimationLayer::property(std::uint32_t index) const
{
    if (index >= kAnimationPropertyCount)
        throw std::invalid_argument("Unknown animation property.");
    return properties[index];
}

// A positive offset moves keys earlier: with 2,000,000, a key at 5,000,000 lands on 3,000,000. All
// keys shift equally, so their order and spacing stay. A caller that needs all or nothing must
// work on a copy.
void AnimationLayer::offsetKeyTimes(std::int64_t offset)
{
    if (offset < -kAnimationTimeLimitUs || offset > kAnimationTimeLimitUs)
        throw std::invalid_argument("Invalid animation trim offset.");
    for (AnimatedProperty& prop : properties) {
        for (AnimationKey& key : prop.keys) {
            // Keys of unchecked data may lie anywhere; an overflowing shift is out of range too.
            std::int64_t moved = 0;
            // The overflow test comes first because moved then holds a wrapped value that could
            // look in range. Both limits themselves are allowed.
            if (__builtin_sub_overflow(key.timeUs, offset, &moved) || moved < -kAnimationTimeLimitUs ||
                moved > kAnimationTimeLimitUs)
                throw std::invalid_argument("Trimmed keyframe exceeds the supported time range.");
            key.timeUs = moved;
        }
    }
}

} // namespace orvane
