// Onset filtering against the times the user already decided on.
#include "model/AnimationOnsets.h"

#include "model/AnimationLimits.h"

#include <algorithm>

namespace orvane {

namespace {

// Distance without overflow for any pair of times.
bool isFarEnough(std::int64_t a, std::int64_t b)
{
    const __int128 distance = static_cast<__int128>(a) - b;
    return distance > kOnsetProtectionUs || distance < -kOnsetProtectionUs;
}

} // namespace

std::vector<MusicOnset> filterNewOnsets(const std::vector<MusicOnset>& onsets, const AnimationLayer& layer)
{
    std::vector<std::int64_t> protectedTimes = layer.excludedOnsets;
    for (const AnimationMarker& marker : layer.markers) {
        if (marker.source == AnimationMarkerSource::Manual || marker.edited)
            protectedTimes.push_back(marker.timeUs);
    }
    std::sort(protectedTimes.begin(), protectedTimes.end());

    std::vector<MusicOnset> kept;
    for (const MusicOnset& onset : onsets) {
        // Only the nearest protected times on either side can be within reach.
        const auto after = std::lower_bound(protectedTimes.begin(), protectedTimes.end(), onset.timeUs);
        const bool clearAfter = after == protectedTimes.end() || isFarEnough(*after, onset.timeUs);
        const bool clearBefore = after == protectedTimes.begin() || isFarEnough(*(after - 1), onset.timeUs);
        if (clearAfter && clearBefore)
            kept.push_back(onset);
    }
    return kept;
}

} // namespace orvane
