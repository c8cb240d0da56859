// Palette makers of the directional effects: single-colour fades, legacy rainbow segments and
// custom RGB gradients. Every colour they make is opaque with white 0.
#pragma once

#include "model/Color.h"

#include <vector>

namespace orvane {

// `count` (1..256) intensities of the channels `colour` selects: 0 red, 1 green, 2 blue, 3 red and
// green, 4 red and blue, 5 green and blue, 6 all three. Throws std::invalid_argument
// "invalid gradient steps" or "invalid gradient channel", the count checked first.
std::vector<Color> singleColorFade(int colour, int count, bool darkening);

// `count` (1..256) colours of rainbow segment 0..6 (red-yellow, yellow-green, green-cyan,
// cyan-blue, blue-magenta, magenta-white, white-red). Throws std::invalid_argument
// "invalid Rarovo rainbow palette parameters".
std::vector<Color> legacyRainbowSegment(int segment, int count, bool reverse);

// The colours from `start` (left out) to `end` in steps of 256 / `subdivision` (1..256). Both
// colours must be opaque with white 0, else std::invalid_argument
// "invalid Rarovo RGB custom gradient parameters".
std::vector<Color> rgbGradientPalette(Color start, Color end, int subdivision);

} // namespace orvane
