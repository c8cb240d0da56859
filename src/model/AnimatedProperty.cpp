// Evaluation and key editing of a keyframed property.
#include "model/AnimatedProperty.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace orvane {

double AnimatedProperty::valueAt(std::int64_t timeUs) const
{
    if (keys.empty())
        return value;
    // This finds the first key strictly after the time, so a time exactly on a key starts that
    // key's segment and yields its value.
    const auto next = std::upper_bound(keys.begin(), keys.end(), timeUs,
                                       [](std::int64_t t, const AnimationKey& key) { return t < key.timeUs; });
    if (next == keys.begin())
        return next->value;
    if (next == keys.end())
        return keys.back().value;
    const AnimationKey& k1 = *next;
    const AnimationKey& k0 = *(next - 1);
    if (k0.interpolation == AnimationInterpolation::Hold)
        return k0.value;
    // Key times strictly increase, so the divisor is above zero and the fraction runs from 0 up
    // to, but not including, 1.
    const double e = static_cast<double>(timeUs - k0.timeUs) / static_cast<double>(k1.timeUs - k0.timeUs);
    // Smooth is 3e² - 2e³, flat at both ends: a quarter of the way from 10 to 20, e = 0.25 gives s
    // = 0.15625 and the value 11.5625.
    const double s = k0.interpolation == AnimationInterpolation::Smooth ? e * e * std::fma(e, -2.0, 3.0) : e;
    return std::fma(k1.value - k0.value, s, k0.value);
}

void AnimatedProperty::setValueAt(std::int64_t timeUs, double newValue)
{
    if (timeUs < 0 || !std::isfinite(newValue))
        throw std::invalid_argument("Invalid animation key.");
    if (keys.empty()) {
        value = newValue;
        return;
    }
    const auto at = std::lower_bound(keys.begin(), keys.end(), timeUs,
                                     [](const AnimationKey& key, std::int64_t t) { return key.timeUs < t; });
    if (at != keys.end() && at->timeUs == timeUs) {
        at->value = newValue;
        return;
    }
    // Inserting at the lower bound keeps the keys sorted, and the equal-time case has already
    // returned, so no duplicate arises.
    keys.insert(at, AnimationKey{timeUs, newValue, AnimationInterpolation::Linear});
}

} // namespace orvane
