// A timed layer of a composition: media or built-in, with six keyframed properties and music data.
#pragma once

#include "model/AnimatedProperty.h"
#include "model/AnimationBeatGrid.h"
#include "model/AnimationMarker.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

// Kind of a layer and of a media asset (assets take only Video, Image and Audio).
enum class AnimationLayerKind : std::int32_t {
    Video = 0,
    Image = 1,
    Solid = 2,
    Text = 3,
    Rectangle = 4,
    Ellipse = 5,
    Audio = 6,
};

enum class AnimationPropertyIndex : std::uint32_t {
    X = 0,
    Y = 1,
    Width = 2,
    Height = 3,
    Rotation = 4,
    Opacity = 5,
};

inline constexpr std::uint32_t kAnimationPropertyCount = 6;

// Default base values in AnimationPropertyIndex order.
std::array<AnimatedProperty, kAnimationPropertyCount> defaultAnimationProperties();

// True for the kinds that show a media asset (Video, Image, Audio).
bool isMediaLayerKind(AnimationLayerKind kind);

struct AnimationLayer {
    std::string id;
    std::string name;
    std::string assetId;
    AnimationLayerKind kind = AnimationLayerKind::Rectangle;
    bool visible = true;
    bool locked = false;
    bool solo = false;
    bool lockAspect = true;
    bool audioEnabled = true;
    double audioVolume = 1.0;
    std::int64_t startUs = 0;
    std::int64_t durationUs = 10'000'000;
    std::int64_t sourceOffsetUs = 0; // media time shown at startUs
    std::array<AnimatedProperty, kAnimationPropertyCount> properties = defaultAnimationProperties();
    double anchorX = 0.5;
    double anchorY = 0.5;
    std::uint32_t rgba = 0x00B7FFFFu; // red in the top byte, alpha in the low byte
    std::string text = "Orvane";
    std::string fontFamily;
    double fontSize = 64.0;
    std::vector<AnimationMarker> markers; // media time
    std::optional<BeatGrid> beatGrid;
    std::vector<std::int64_t> excludedOnsets; // media times rejected as onsets

    // Throws std::invalid_argument "Unknown animation property." for an index of 6 or more.
    AnimatedProperty& property(std::uint32_t index);
    const AnimatedProperty& property(std::uint32_t index) const;
    AnimatedProperty& property(AnimationPropertyIndex index) { return property(static_cast<std::uint32_t>(index)); }
    const AnimatedProperty& property(AnimationPropertyIndex index) const
    {
        return property(static_cast<std::uint32_t>(index));
    }

    // Moves every key by -offset (trims and splits move the layer start). Keys moved before a
    // failing one keep their new times.
    void offsetKeyTimes(std::int64_t offset);

    bool hasMusicData() const { return !markers.empty() || beatGrid.has_value() || !excludedOnsets.empty(); }

    bool operator==(const AnimationLayer&) const = default;
};

} // namespace orvane
