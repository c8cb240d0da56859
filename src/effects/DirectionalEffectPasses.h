// Turning the settings of the directional effect editor into generation passes.
#pragma once

#include "effects/DirectionalEffect.h"

#include <cstdint>
#include <vector>

namespace orvane {

inline constexpr int MaxDirectionalFramesPerPass = 100000;

// What the editor shows when an action button is pressed.
struct DirectionalEffectSettings {
    int pressedDirection = ShiftLeft; // the button's own direction
    bool wholeMode = false;           // action mode "whole area": every press changes the whole colour
    std::vector<Color> palette;
    int frameCount = 1;
    int frameDurationMs = 40;
    int rows = 1;
    int columns = 1;
    int effectIndex = -1;
    bool whiteChannel = false; // the white channel instead of RGB
};

// WholeColor in the whole-area mode, else the pressed direction.
int effectActionDirection(int pressedDirection, bool wholeMode);

// The request of one pass continuing `passes` (oldest first); the channel mode is 1 (RGB) or 2
// (white), never both layers.
DirectionalEffectRequest directionalEffectRequest(const DirectionalEffectSettings& settings,
                                                  const std::vector<DirectionalEffectPass>& passes);

// The record a successful pass leaves for the passes after it.
DirectionalEffectPass directionalEffectPass(const DirectionalEffectRequest& request);

// Largest frame count one more pass may ask for: what the capacity leaves, at most 100,000 and at
// least 1 (1 as well once the capacity is used up).
int directionalFrameCountMaximum(std::uint64_t capacity, std::uint64_t generated);

} // namespace orvane
