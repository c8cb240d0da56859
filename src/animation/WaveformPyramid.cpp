// Peak pyramids of audio waveforms.
#include "animation/WaveformPyramid.h"

#include <algorithm>
#include <cmath>

namespace orvane {

// Checks a list of audio peaks, reduces it to coarser levels by pairwise maximum and picks the
// level to read at a zoom. buildWaveformPyramid() yields at least level 0, even for an empty list,
// while waveformLevelForZoom() also accepts a pyramid without levels.
bool isUsableWaveform(const std::vector<float>& peaks)
{
    if (peaks.size() > kWaveformMaxValues)
        return false;
    // A NaN fails both comparisons, so it is refused together with the out-of-range values.
    return std::all_of(peaks.begin(), peaks.end(), [](float v) { return v >= 0.0f && v <= 1.0f; });
}

WaveformPyramid buildWaveformPyramid(const std::vector<float>& peaks)
{
    WaveformPyramid levels;
    levels.push_back(peaks);
    while (levels.back().size() > 512) {
        const std::vector<float>& below = levels.back();
        std::vector<float> level((below.size() + 1) / 2);
        for (std::size_t i = 0; i < level.size(); ++i) {
            // With an odd count the last value is paired with itself: 1001 values give 501, the
            // last of them below[1000] alone.
            const std::size_t second = std::min(2 * i + 1, below.size() - 1);
            level[i] = std::max(below[2 * i], below[second]);
        }
        levels.push_back(std::move(level));
    }
    return levels;
}

std::size_t waveformPyramidBytes(const WaveformPyramid& pyramid)
{
    std::size_t bytes = 0;
    for (const std::vector<float>& level : pyramid)
        bytes += level.size() * sizeof(float);
    return bytes;
}

std::size_t waveformLevelForZoom(const WaveformPyramid& pyramid, double pixelsPerSecond)
{
    if (pyramid.empty())
        return 0;
    // Truncating picks the finer level: at 300 pixels a second, 2000 / 300 is 6.67 and its log2
    // 2.74, so level 2.
    const double level = std::trunc(std::log2(std::max(1.0, 2000.0 / pixelsPerSecond)));
    const std::size_t last = pyramid.size() - 1;
    return level <= 0 ? 0 : std::min(last, static_cast<std::size_t>(level));
}

} // namespace orvane
