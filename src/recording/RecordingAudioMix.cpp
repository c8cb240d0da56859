// The sound mix of a screen recording: system sound and microphone resampled onto one stereo timeline.
#include "recording/RecordingAudioMix.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace orvane {

namespace {

constexpr int MinInputRate = 8000;
constexpr int MaxInputRate = 384000;
constexpr int MaxChannels = 32;

// Limited to [-1, 1]; NaN and infinity are silence (value - value is NaN for exactly those).
float limited(float value)
{
    const float difference = value - value;
    if (difference != difference)
        return 0.0f;
    return std::clamp(value, -1.0f, 1.0f);
}

// Nearest integer, halves away from zero.
std::int64_t roundedHalfAway(double value)
{
    return static_cast<std::int64_t>(std::llround(value));
}

} // namespace

RecordingAudioMix::RecordingAudioMix(int sampleRate, Clock clock)
    : m_outputRate(sampleRate)
    , m_capacity(2 * sampleRate)
    , m_clock(std::move(clock))
{
    if (sampleRate != 44100 && sampleRate != 48000)
        throw std::invalid_argument("Recording audio sample rate must be 44100 or 48000 Hz.");
    for (Source& source : m_sources)
        source.ring.assign(std::size_t(2) * std::size_t(m_capacity), 0.0f);
}

RecordingAudioMix::TimePoint RecordingAudioMix::now() const
{
    return m_clock ? m_clock() : std::chrono::steady_clock::now();
}

void RecordingAudioMix::reset()
{
    const TimePoint started = now();
    std::lock_guard lock(m_mutex);
    m_start = started;
    m_consumed = 0;
    m_accepting = true;
    for (Source& source : m_sources) {
        std::fill(source.ring.begin(), source.ring.end(), 0.0f);
        source.position = -1;
        source.phase = 0.0;
        source.inputRate = 0;
    }
}

void RecordingAudioMix::push(int sourceIndex, const float* samples, std::size_t count, int rate, int channels)
{
    if (sourceIndex < 0 || sourceIndex > 1 || samples == nullptr || rate < MinInputRate || rate > MaxInputRate ||
        channels < 1 || channels > MaxChannels)
        return;
    const auto channelCount = std::size_t(channels);
    if (count < channelCount || count % channelCount != 0)
        return;
    const std::size_t frames = count / channelCount;
    if (frames > std::size_t(2) * std::size_t(rate))
        return;

    const TimePoint arrived = now();
    std::lock_guard lock(m_mutex);
    if (!m_accepting)
        return;
    Source& source = m_sources[sourceIndex];
    double phase = 0.0;
    if (rate == source.inputRate) {
        phase = source.phase;
    } else {
        source.inputRate = rate;
        source.position = -1;
    }
    const double produced = phase + double(frames) * double(m_outputRate) / double(rate);
    const auto n = static_cast<std::int64_t>(std::floor(produced));
    source.phase = produced - double(n);

    // The chunk is taken to end now; a source within 100 ms of that continues where it stopped, so delivery
    // jitter leaves neither gaps nor overlaps.
    const double elapsed = std::chrono::duration<double>(arrived - m_start).count();
    const std::int64_t expected = roundedHalfAway(elapsed * double(m_outputRate)) - n;
    std::int64_t position = source.position;
    if (position < 0 || std::llabs(position - expected) > m_outputRate / 10)
        position = expected;

    // Only frames not yet taken and at most two seconds ahead have a slot.
    const std::int64_t first = std::max<std::int64_t>(0, m_consumed - position);
    const std::int64_t end = std::min<std::int64_t>(n, m_consumed + m_capacity - position);
    const std::size_t right = channels == 1 ? 0 : 1;
    const double step = double(rate) / double(m_outputRate);
    const auto last = static_cast<std::int64_t>(frames - 1);
    float* ring = source.ring.data();
    auto slot = std::size_t((position + first) % m_capacity);
    for (std::int64_t i = first; i < end; ++i) {
        const double u = std::max((double(i) - phase) * step, 0.0);
        // A signed conversion: double to unsigned costs extra branches on x86-64.
        const std::int64_t k0 = std::min(static_cast<std::int64_t>(u), last);
        const std::int64_t k1 = std::min(k0 + 1, last);
        const auto f = static_cast<float>(u - double(k0));
        const float* a = samples + std::size_t(k0) * channelCount;
        const float* b = samples + std::size_t(k1) * channelCount;
        ring[slot * 2] = limited(a[0] + (b[0] - a[0]) * f);
        ring[slot * 2 + 1] = limited(a[right] + (b[right] - a[right]) * f);
        if (++slot == std::size_t(m_capacity))
            slot = 0;
    }
    source.position = position + n;
}

std::vector<float> RecordingAudioMix::pull(int frames)
{
    if (frames < 1 || frames > m_capacity)
        return {};
    std::vector<float> out(std::size_t(2) * std::size_t(frames));
    std::lock_guard lock(m_mutex);
    // Ring values are finite and within [-1, 1] already, so the sum needs only the clamp. Taken in at most
    // two runs (before and after the ring's end) of plain loops that the compiler vectorises.
    const std::size_t ringFloats = std::size_t(m_capacity) * 2;
    const std::size_t start = std::size_t(m_consumed % m_capacity) * 2;
    const std::size_t head = std::min(out.size(), ringFloats - start);
    const auto take = [&](float* target, std::size_t from, std::size_t count) {
        float* a = m_sources[0].ring.data() + from;
        float* b = m_sources[1].ring.data() + from;
        for (std::size_t k = 0; k < count; ++k)
            target[k] = std::clamp(a[k] + b[k], -1.0f, 1.0f);
        std::fill_n(a, count, 0.0f);
        std::fill_n(b, count, 0.0f);
    };
    take(out.data(), start, head);
    take(out.data() + head, 0, out.size() - head);
    m_consumed += frames;
    return out;
}

std::int64_t RecordingAudioMix::pulledFrames() const
{
    std::lock_guard lock(m_mutex);
    return m_consumed;
}

} // namespace orvane
