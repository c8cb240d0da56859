// Palette makers of the directional effects.
#include "effects/EffectPalettes.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

namespace orvane {

namespace {

// Computes palettes of opaque colours without white: single-colour fades, segments of a stepped
// rainbow, and gradients between two colours. Each maker divides 256 by the requested count or
// subdivision in whole numbers to get its step, so the step size decides how far the colours
// reach. Bad parameters throw before anything is allocated.
constexpr int MaxSteps = 256;

Color opaque(int r, int g, int b)
{
    return Color{std::uint8_t(r), std::uint8_t(g), std::uint8_t(b), 255, 0};
}

// Plain ints, so that a step may leave 0..255 before rainbowStep clamps it back.
struct Running {
    int r = 0;
    int g = 0;
    int b = 0;
};

void rainbowStep(Running& c, int segment, int step)
{
    switch (segment) {
    case 0:
        c.r = 255;
        c.g += step;
        break;
    case 1:
        c.r -= step;
        break;
    case 2:
        c.b += step;
        break;
    case 3:
        c.g -= step;
        break;
    case 4:
        c.r += step;
        break;
    case 5:
        c.g += step;
        break;
    default:
        // The last segment always fades by 17, whatever the step.
        c.g -= 17;
        c.b -= 17;
        break;
    }
    c.r = std::clamp(c.r, 0, 255);
    c.g = std::clamp(c.g, 0, 255);
    c.b = std::clamp(c.b, 0, 255);
}

int towards(int from, int to, int distance)
{
    // Stops at the target from either side: from 10 to 30 with distance 32 gives 30.
    return from < to ? std::min(from + distance, to) : std::max(from - distance, to);
}

} // namespace

std::vector<Color> singleColorFade(int colour, int count, bool darkening)
{
    if (count < 1 || count > MaxSteps)
        throw std::invalid_argument("invalid gradient steps");
    if (colour < 0 || colour > 6)
        throw std::invalid_argument("invalid gradient channel");
    static constexpr bool lit[7][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}};
    // Whole-number division: 16 colours give step 16 and a brightest value of 240, 100 give step 2
    // and 198, and a single colour is black.
    const int step = MaxSteps / count;
    std::vector<Color> colors;
    colors.reserve(std::size_t(count));
    for (int k = 0; k < count; ++k) {
        const int v = std::min(255, (darkening ? count - 1 - k : k) * step);
        colors.push_back(opaque(lit[colour][0] ? v : 0, lit[colour][1] ? v : 0, lit[colour][2] ? v : 0));
    }
    return colors;
}

std::vector<Color> legacyRainbowSegment(int segment, int count, bool reverse)
{
    if (segment < 0 || segment > 6 || count < 1 || count > MaxSteps)
        throw std::invalid_argument("invalid Rarovo rainbow palette parameters");
    const int step = MaxSteps / count;
    Running c;
    // Earlier segments are replayed because their end depends on the step. With 16 colours,
    // segment 1 starts at (255, 255, 0); with 100, green has only reached 200.
    for (int earlier = 0; earlier < segment; ++earlier) {
        for (int k = 0; k < count; ++k)
            rainbowStep(c, earlier, step);
    }
    std::vector<Color> colors;
    colors.reserve(std::size_t(count));
    for (int k = 0; k < count; ++k) {
        // Segment 0 sets red to 255 only in its first step, which comes after the first colour is
        // stored, so red is forced here.
        colors.push_back(opaque(segment == 0 ? 255 : c.r, c.g, c.b));
        rainbowStep(c, segment, step);
    }
    if (reverse)
        std::reverse(colors.begin(), colors.end());
    return colors;
}

std::vector<Color> rgbGradientPalette(Color start, Color end, int subdivision)
{
    if (subdivision < 1 || subdivision > MaxSteps || start.a != 255 || end.a != 255 || start.w != 0 || end.w != 0)
        throw std::invalid_argument("invalid Rarovo RGB custom gradient parameters");
    const int step = MaxSteps / subdivision;
    const int span = std::max({std::abs(end.r - start.r), std::abs(end.g - start.g), std::abs(end.b - start.b)});
    // Counting from k = 1 leaves out the start colour, and the extra entry makes sure the end is
    // reached. Red 0 to 40 with step 16 gives 3 colours: 16, 32 and 40. Equal colours give one
    // entry.
    const int count = span / step + 1;
    std::vector<Color> colors;
    colors.reserve(std::size_t(count));
    for (int k = 1; k <= count; ++k) {
        const int moved = k * step;
        colors.push_back(
            opaque(towards(start.r, end.r, moved), towards(start.g, end.g, moved), towards(start.b, end.b, moved)));
    }
    return colors;
}

} // namespace orvane
