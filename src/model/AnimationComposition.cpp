// Snap times of a composition: markers and beats that editing aligns to.
#include "model/AnimationComposition.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvane {

namespace {

using Wide = __int128;

// Layer fields are unchecked here, so sums are formed wide and clamped back.
std::int64_t clampToInt64(Wide value)
{
    constexpr Wide lo = std::numeric_limits<std::int64_t>::min();
    constexpr Wide hi = std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(std::clamp(value, lo, hi));
}

std::int64_t clampedIndex(double value)
{
    // Beyond +-2^62 no beat can be in range anyway; this keeps the conversion defined.
    constexpr double limit = 4.611686018427387904e18;
    // NaN has to be caught first: std::clamp would hand it through, and converting it to an
    // integer is undefined.
    if (std::isnan(value))
        return 0;
    return static_cast<std::int64_t>(std::clamp(value, -limit, limit));
}

} // namespace

std::vector<std::int64_t> AnimationComposition::snapTimes(std::int64_t fromUs, std::int64_t toUs,
                                                          std::uint64_t maxCount,
                                                          const std::string& excludedLayerId) const
{
    std::vector<std::int64_t> times;
    if (toUs < fromUs || maxCount == 0)
        return times;
    // Counts entries before duplicates are removed, so the result can be shorter than maxCount
    // although more times exist; later layers are the first to lose theirs.
    const auto full = [&] { return times.size() >= maxCount; };
    const auto take = [&](Wide t) {
        if (t >= fromUs && t <= toUs)
            times.push_back(static_cast<std::int64_t>(t));
    };

    for (const AnimationMarker& marker : markers) {
        if (full())
            break;
        take(marker.timeUs);
    }

    for (const AnimationLayer& layer : layers) {
        if (layer.id == excludedLayerId)
            continue;
        const Wide start = layer.startUs;
        const Wide offset = layer.sourceOffsetUs;
        // Exclusive end of the media span the layer plays; the sum is formed in 128 bits because
        // offset is already Wide.
        const Wide mediaEnd = offset + layer.durationUs;
        for (const AnimationMarker& marker : layer.markers) {
            if (full())
                break;
            if (marker.timeUs >= offset && marker.timeUs < mediaEnd)
                take(start + (marker.timeUs - offset));
        }

        if (!layer.beatGrid)
            continue;
        const BeatGrid& grid = *layer.beatGrid;
        if (!grid.enabled || !std::isfinite(grid.bpm) || grid.bpm < 20.0 || grid.bpm > 400.0)
            continue;
        const double beat = beatLengthUs(grid);
        // The window is moved into media time by inverting start + (s - offset). With start
        // 2,000,000, offset 500,000 and fromUs 3,000,000, the lower bound is 1,500,000.
        const std::int64_t lo = clampToInt64(std::max({Wide(grid.firstUs), offset, Wide(fromUs) + offset - start}));
        const std::int64_t hi = clampToInt64(std::min({Wide(toUs) + offset - start, mediaEnd, Wide(grid.endUs)}));
        // Beat indices count from originUs and may be negative. At 120 bpm with beatUnit 4 a beat
        // lasts 500,000; with originUs 100,000 and lo 1,500,000, 2.8 rounds up to 3, giving media
        // time 1,600,000.
        const std::int64_t i0 = clampedIndex(std::ceil(static_cast<double>(Wide(lo) - grid.originUs) / beat));
        const std::int64_t i1 = clampedIndex(std::floor(static_cast<double>(Wide(hi) - grid.originUs) / beat));
        for (std::int64_t i = i0; i <= i1 && !full(); ++i) {
            // Multiplying by the index keeps rounding errors from adding up along the grid.
            const Wide s = Wide(grid.originUs) + static_cast<Wide>(std::round(beat * static_cast<double>(i)));
            // hi is inclusive, so a beat exactly on either exclusive end is dropped here.
            if (s < grid.endUs && s < mediaEnd)
                take(start + (s - offset));
        }
    }

    // std::unique removes only adjacent equals, so the sort must come first.
    std::sort(times.begin(), times.end());
    times.erase(std::unique(times.begin(), times.end()), times.end());
    return times;
}

} // namespace orvane
