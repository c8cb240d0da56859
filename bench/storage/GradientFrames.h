// Realistic frame content for the storage benchmarks: moving colour gradients over a lamp line.
#pragma once

#include <QByteArray>

#include <cmath>
#include <cstdint>

namespace orvane::bench {

// Colour of lamp `lamp` in frame `frame`: a hue sweep that moves a little every frame.
inline void gradientColor(std::uint64_t frame, std::uint64_t lamp, std::uint8_t out[4])
{
    const double phase = double(lamp) * 0.013 + double(frame) * 0.05;
    out[0] = std::uint8_t(127.5 + 127.5 * std::sin(phase));
    out[1] = std::uint8_t(127.5 + 127.5 * std::sin(phase + 2.094));
    out[2] = std::uint8_t(127.5 + 127.5 * std::sin(phase + 4.189));
    out[3] = 255;
}

// One raw block of 4-channel frames, as a frame store packs it: whole frames up to `blockBytes`.
inline QByteArray gradientBlock(std::uint64_t lamps, std::uint64_t blockBytes, std::uint64_t firstFrame = 0)
{
    const std::uint64_t frameBytes = lamps * 4;
    const std::uint64_t frames = blockBytes / frameBytes;
    QByteArray raw(qsizetype(frames * frameBytes), Qt::Uninitialized);
    auto* p = reinterpret_cast<std::uint8_t*>(raw.data());
    for (std::uint64_t f = 0; f < frames; ++f) {
        for (std::uint64_t i = 0; i < lamps; ++i, p += 4)
            gradientColor(firstFrame + f, i, p);
    }
    return raw;
}

} // namespace orvane::bench
