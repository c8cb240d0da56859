// The sound mix of a screen recording: system sound and microphone resampled onto one stereo timeline.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace orvane {

// Joins two sources (0 = system sound, 1 = microphone) that deliver interleaved float chunks of any rate
// (8000..384000 Hz) and channel count (1..32) from any thread into interleaved stereo frames at the output
// rate. Chunks are placed by the wall clock and kept gap-free while a source stays within 100 ms of it.
// Held by std::shared_ptr so a capture callback can keep it after the recording let go.
class RecordingAudioMix {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    // The clock that places chunks; steady_clock::now when empty.
    using Clock = std::function<TimePoint()>;

    // `sampleRate` 44100 or 48000; otherwise std::invalid_argument.
    explicit RecordingAudioMix(int sampleRate, Clock clock = {});

    int sampleRate() const { return m_outputRate; }
    // Ring length in stereo frames: two seconds.
    int capacity() const { return m_capacity; }

    // Output frame 0 is now; both sources silent and unanchored; accepts chunks from now on.
    void reset();
    // Adds one chunk of `count` interleaved samples of `source`; invalid chunks are dropped. Allocates nothing.
    void push(int source, const float* samples, std::size_t count, int rate, int channels);
    // The next `frames` stereo frames (2 × frames floats), summed and limited to [-1, 1]; empty when `frames`
    // is below 1 or above capacity().
    std::vector<float> pull(int frames);
    // Stereo frames taken by pull since the last reset.
    std::int64_t pulledFrames() const;

private:
    struct Source {
        std::vector<float> ring;
        std::int64_t position = -1;
        double phase = 0.0;
        int inputRate = 0;
    };

    TimePoint now() const;

    const int m_outputRate;
    const int m_capacity;
    const Clock m_clock;
    mutable std::mutex m_mutex;
    Source m_sources[2];
    TimePoint m_start{};
    std::int64_t m_consumed = 0;
    bool m_accepting = false;
};

} // namespace orvane
