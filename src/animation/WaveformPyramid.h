// Peak pyramids of audio waveforms, so a zoomed-out timeline reads a few values per pixel.
#pragma once

#include <cstddef>
#include <vector>

namespace orvane {

// Level 0 is the peak list as given (one value a millisecond); each further level halves the
// previous one by taking the larger of each pair, until a level holds 512 values or fewer.
using WaveformPyramid = std::vector<std::vector<float>>;

inline constexpr std::size_t kWaveformMaxValues = 3'600'001;         // one hour at one value a millisecond
inline constexpr std::size_t kWaveformCacheBytes = 32 * 1024 * 1024; // float data kept by one timeline

// True when the list is short enough and every value is finite and within 0..1 (-0 counts as 0).
bool isUsableWaveform(const std::vector<float>& peaks);

WaveformPyramid buildWaveformPyramid(const std::vector<float>& peaks);

// Bytes of float data the pyramid holds.
std::size_t waveformPyramidBytes(const WaveformPyramid& pyramid);

// The level read at this zoom: one value per 2,000 / pixelsPerSecond milliseconds or coarser,
// limited to the levels there are.
std::size_t waveformLevelForZoom(const WaveformPyramid& pyramid, double pixelsPerSecond);

} // namespace orvane
