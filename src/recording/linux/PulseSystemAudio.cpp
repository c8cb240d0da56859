// The system-sound source on PulseAudio (and PipeWire's PulseAudio server): the default output's monitor.
#include "recording/SystemAudioCapture.h"

#include "recording/linux/CaptureThreads.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <atomic>
#include <mutex>

namespace orvane {

namespace {

// Reads the default monitor through PulseAudio's blocking simple API on a reader thread and hands
// the sound on chunk by chunk. Each start makes an AudioState that the capture object and its
// reader share; the reader connects, reports an empty status, then reads and delivers until
// stopped is set. Both stop and a failure set that flag, and the reader frees its connection
// itself.
constexpr int CaptureRate = 48000;
constexpr int CaptureChannels = 2;
constexpr int ChunkFrames = 480; // 10 ms

struct AudioState {
    std::mutex mutex; // held while a chunk is delivered, so stop leaves no chunk behind it
    std::atomic<bool> stopped{false};
    std::function<void(std::span<const float>, int, int)> samples;
    std::function<void(QString)> status;

    void report(const QString& text)
    {
        // The exchange lets one caller through: a failure is reported once, and not at all when
        // stop came first.
        if (!stopped.exchange(true) && status)
            status(text);
    }
};

QString failureText(int error)
{
    return QStringLiteral("系统声音采集失败：%1").arg(QString::fromUtf8(pa_strerror(error)));
}

void readSound(const std::shared_ptr<AudioState>& state)
{
    // stop may come before this thread first runs; then no connection is opened.
    if (state->stopped.load())
        return;
    pa_sample_spec spec{};
    spec.format = PA_SAMPLE_FLOAT32LE;
    spec.rate = CaptureRate;
    spec.channels = CaptureChannels;
    pa_buffer_attr attributes{};
    attributes.maxlength = std::uint32_t(-1);
    attributes.tlength = std::uint32_t(-1);
    attributes.prebuf = std::uint32_t(-1);
    attributes.minreq = std::uint32_t(-1);
    // 480 frames × 2 channels × 4 bytes = 3840 bytes per fragment, one chunk; the fields set to -1
    // leave the choice to the server.
    attributes.fragsize = std::uint32_t(ChunkFrames * CaptureChannels * sizeof(float));
    int error = 0;
    pa_simple* connection = pa_simple_new(nullptr, "Orvane", PA_STREAM_RECORD, "@DEFAULT_MONITOR@",
                                          "Screen recording system sound", &spec, nullptr, &attributes, &error);
    if (connection == nullptr) {
        state->report(failureText(error));
        return;
    }
    if (!state->stopped.load() && state->status)
        state->status(QString());
    float chunk[ChunkFrames * CaptureChannels];
    while (!state->stopped.load()) {
        // Blocks until the whole chunk is filled, so a stop during the read is noticed only
        // afterwards.
        if (pa_simple_read(connection, chunk, sizeof chunk, &error) < 0) {
            state->report(failureText(error));
            break;
        }
        std::lock_guard lock(state->mutex);
        // Checked again under the mutex, since stop may have come during the read; its chunk is
        // then dropped.
        if (state->stopped.load())
            break;
        // The span covers 960 interleaved floats in this thread's local array, which the next read
        // overwrites, so a receiver must copy what it keeps.
        if (state->samples)
            state->samples(std::span<const float>(chunk, std::size(chunk)), CaptureRate, CaptureChannels);
    }
    pa_simple_free(connection);
}

class PulseSystemAudio final : public SystemAudioCapture {
public:
    ~PulseSystemAudio() override { stop(); }

    void start(std::function<void(std::span<const float>, int, int)> samples,
               std::function<void(QString)> status) override
    {
        stop();
        auto state = std::make_shared<AudioState>();
        state->samples = std::move(samples);
        state->status = std::move(status);
        m_current = state;
        // The reader's own reference keeps the state alive after stop or the destructor has let go
        // of it.
        CaptureThreads::launch([state] { readSound(state); });
    }

    void stop() override
    {
        // Moved out of the member, so a second stop finds null and returns. The samples callback
        // must not call stop: its thread already holds the mutex taken below.
        const std::shared_ptr<AudioState> state = std::move(m_current);
        m_current.reset();
        if (!state)
            return;
        // Waits at most for a chunk being handed over; the reader closes the connection on its own thread.
        std::lock_guard lock(state->mutex);
        state->stopped.store(true);
    }

private:
    std::shared_ptr<AudioState> m_current;
};

} // namespace

std::unique_ptr<SystemAudioCapture> createSystemAudioCapture()
{
    return std::make_unique<PulseSystemAudio>();
}

} // namespace orvane
