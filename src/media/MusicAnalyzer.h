// Music analysis engine: feeds decoded stereo audio into compact feature frames and a peak envelope, then
// picks onsets and fits a beat grid from them for given settings.
#pragma once

#include "model/MusicAnalysisResult.h"

#include <array>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace orvane {

inline constexpr int MusicSampleRate = 24000;
inline constexpr std::int64_t MusicMaxFrames = 86'400'000; // one hour at 24000 Hz
inline constexpr int MusicWindowFrames = 1024;
inline constexpr int MusicHopFrames = 256;
inline constexpr int MusicEnvelopeFrames = 24; // one envelope value per millisecond
inline constexpr std::size_t MusicMaxFeatureFrames = 337'501;

struct MusicAnalysisOptions {
    double sensitivity = 0.5;
    std::int64_t minimumIntervalUs = 200'000;
    std::int64_t rangeStartUs = 0;
    std::int64_t rangeEndUs = 3'600'000'000;
    bool preferLowFrequencies = false;

    bool operator==(const MusicAnalysisOptions&) const = default;
};

// Throws std::invalid_argument "Invalid music analysis settings." for options out of range.
void checkMusicAnalysisOptions(const MusicAnalysisOptions& options);

struct MusicFeatureFrame {
    std::int64_t centerUs = 0; // centre of the 1024-frame window
    std::int64_t peakUs = 0;   // loudest sample of the window, 0 when silent
    double flux = 0;           // positive spectral change over both channels
    double lowFlux = 0;        // the part of flux from the 12 lowest bins
    double energy = 0;         // mean square over both channels

    bool operator==(const MusicFeatureFrame&) const = default;
};

// What the disk cache keeps of a fed analyzer.
struct MusicAnalyzerSnapshot {
    std::vector<MusicFeatureFrame> frames;
    std::vector<float> envelope; // exactly ceil(frameCount / 24) values
    std::int64_t frameCount = 0;
};

// In-place 1024-point radix-2 transform (bit reversal, then butterflies with e^(-2 pi i / len)). Plain
// double arithmetic with fixed tables, so cached features are identical on every build.
void musicFft1024(std::complex<double>* data);

// Hann weight of window sample j: 0.5 - 0.5 cos(2 pi j / 1023).
const std::array<double, MusicWindowFrames>& musicHannWindow();

// Onset threshold over a window with median m and spread a, for the largest novelty g and sensitivity s.
inline double musicOnsetThreshold(double median, double spread, double largest, double sensitivity)
{
    return median + (4.0 - 3.5 * sensitivity) * spread + largest * (0.04 - 0.025 * sensitivity);
}

class MusicAnalyzer {
public:
    // Throws std::invalid_argument "Invalid music analysis settings.".
    explicit MusicAnalyzer(MusicAnalysisOptions options = {});
    // Restores a fed analyzer with default options. Throws std::invalid_argument "Invalid music analysis cache.".
    explicit MusicAnalyzer(MusicAnalyzerSnapshot&& snapshot);

    // Consumes `count` interleaved stereo floats at 24000 Hz. Throws std::invalid_argument; the analyzer is
    // unusable after a failure.
    void feed(const float* samples, std::size_t count);

    MusicAnalyzerSnapshot snapshot() const;
    std::int64_t frameCount() const { return m_frameCount; }
    const std::vector<MusicFeatureFrame>& frames() const { return m_frames; }
    // The envelope with the pending peak appended when a partial millisecond was fed.
    std::vector<float> completedEnvelope() const;

    // Picks onsets and fits a beat grid. Throws std::invalid_argument for bad options or too many onsets,
    // std::runtime_error "Canceled." when `isCanceled` answers true.
    MusicAnalysisResult analyze(const MusicAnalysisOptions& options, const std::function<bool()>& isCanceled) const;

private:
    void computeFrame();

    MusicAnalysisOptions m_options;
    std::vector<double> m_ring[2];
    std::vector<double> m_previous[2];
    std::vector<std::complex<double>> m_buffer;
    std::vector<MusicFeatureFrame> m_frames;
    std::vector<float> m_envelope;
    std::int64_t m_frameCount = 0;
    double m_pendingPeak = 0;
};

} // namespace orvane
