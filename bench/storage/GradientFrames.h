// Realistic frame content for the storage benchmarks: colour gradients moving along a lamp line,
// with the small per-lamp dither that sampled video and generated effects both carry.
#pragma once

#include "model/Color.h"

#include <QByteArray>

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace orvane::bench {

inline const std::array<std::uint8_t, 1024>& sineTable()
{
    static const std::array<std::uint8_t, 1024> table = [] {
        std::array<std::uint8_t, 1024> t{};
        for (int i = 0; i < 1024; ++i)
            t[std::size_t(i)] = std::uint8_t(127.5 + 127.5 * std::sin(i * 6.283185307179586 / 1024));
        return t;
    }();
    return table;
}

// Colour of lamp `lamp` in frame `frame`: a hue sweep that moves every frame, plus dither of 0 or 1.
inline Color gradientColor(std::uint64_t frame, std::uint64_t lamp)
{
    const auto& sine = sineTable();
    const std::uint64_t phase = lamp * 3 + frame * 5;
    std::uint64_t h = (frame * 0x9E3779B97F4A7C15ULL) ^ (lamp * 0xC2B2AE3D27D4EB4FULL);
    h ^= h >> 29;
    const auto dither = [&](int shift) { return std::uint8_t((h >> shift) & 1); };
    return Color{std::uint8_t(sine[phase & 1023] | dither(0)), std::uint8_t(sine[(phase + 341) & 1023] | dither(2)),
                 std::uint8_t(sine[(phase + 683) & 1023] | dither(4)), 255, 0};
}

inline std::vector<Color> gradientFrame(std::uint64_t frame, std::uint64_t lamps)
{
    std::vector<Color> colors(lamps);
    for (std::uint64_t i = 0; i < lamps; ++i)
        colors[i] = gradientColor(frame, i);
    return colors;
}

// One raw block of 4-channel frames, as a frame store packs it: whole frames up to `blockBytes`.
inline QByteArray gradientBlock(std::uint64_t lamps, std::uint64_t blockBytes, std::uint64_t firstFrame = 0)
{
    const std::uint64_t frameBytes = lamps * 4;
    const std::uint64_t frames = blockBytes / frameBytes;
    QByteArray raw(qsizetype(frames * frameBytes), Qt::Uninitialized);
    auto* p = reinterpret_cast<std::uint8_t*>(raw.data());
    for (std::uint64_t f = 0; f < frames; ++f) {
        for (std::uint64_t i = 0; i < lamps; ++i, p += 4) {
            const Color c = gradientColor(firstFrame + f, i);
            p[0] = c.r;
            p[1] = c.g;
            p[2] = c.b;
            p[3] = c.a;
        }
    }
    return raw;
}

} // namespace orvane::bench
