// Limits of the animation data shared by its validation, its editing and its JSON form.
#pragma once

#include <cstddef>
#include <cstdint>

namespace orvane {

// Fixes the upper and lower bounds for animation data as compile-time constants, so that code
// checking, editing or reading it can agree on one set of numbers. Times are in microseconds.
inline constexpr std::int64_t kAnimationTimeLimitUs = 3'600'000'000; // one hour
inline constexpr std::int64_t kAnimationMinDurationUs = 1'000;
inline constexpr std::size_t kAnimationMaxAssets = 1'024;
inline constexpr std::size_t kAnimationMaxCompositions = 128;
inline constexpr std::size_t kAnimationMaxLayers = 256;
inline constexpr std::size_t kAnimationMaxKeys = 100'000;
inline constexpr std::size_t kAnimationMaxMarkers = 50'000;
inline constexpr std::size_t kAnimationMaxExcludedOnsets = 50'000;
inline constexpr std::size_t kAnimationMaxWaveformSamples = 1'024;
inline constexpr std::size_t kAnimationMaxIdBytes = 128;
inline constexpr std::size_t kAnimationMaxNameBytes = 1'024;
inline constexpr std::size_t kAnimationMaxPathBytes = 32'768;
inline constexpr std::size_t kAnimationMaxTextBytes = 65'536;
inline constexpr std::int32_t kAnimationMaxAssetSide = 8'192;
// Tighter than the side limit for large squares: 8192 x 8192 is 67108864 pixels, so a square asset
// stops at 4096 x 4096.
inline constexpr std::int64_t kAnimationMaxAssetPixels = 16'777'216;
inline constexpr std::int32_t kAnimationMaxFps = 120;
// Binds before the hour at high rates: 120 fps allows about 833 s.
inline constexpr std::uint64_t kAnimationMaxFrameProduct = 100'000'000'000; // durationUs x fps
inline constexpr std::int64_t kOnsetProtectionUs = 20'000;

} // namespace orvane
