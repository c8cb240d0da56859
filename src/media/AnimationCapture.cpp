// Animation capture: the frame grid in whole milliseconds, the capacity checks, then render, sample, store.
#include "media/AnimationCapture.h"

#include "effects/LampSamplingMap.h"
#include "media/AnimationRenderer.h"
#include "model/ProjectDocument.h"
#include "storage/FrameFileStore.h"
#include "storage/StorageErrors.h"

#include <stdexcept>

namespace orvane {

namespace {

// Turns a time range of a composition into stored lamp frames. The range, frame rate and capacity
// are checked before the renderer and the frame store are created, so a bad request fails early.
// Each frame is then rendered at its start time, sampled at the lamps through one map built
// beforehand, and appended to the store, which is finished after the last frame.
constexpr std::int64_t MaxCaptureFrames = 100000;
constexpr std::uint64_t MaxLampFrames = 16000000000ULL;
constexpr std::int64_t MicrosecondsPerSecond = 1000000;

// Milliseconds rounded half up.
std::int64_t roundedMs(std::int64_t us)
{
    return (us + 500) / 1000;
}

} // namespace

GeneratedFrames captureAnimationFrames(const ProjectDocument& document, const std::string& compositionId,
                                       GenerationControl& control, std::int64_t firstUs, std::int64_t endUs)
{
    const AnimationComposition* composition = nullptr;
    for (const AnimationComposition& candidate : document.animationAuthoring->compositions) {
        if (candidate.id == compositionId) {
            composition = &candidate;
            break;
        }
    }
    if (!composition)
        throw std::runtime_error("Animation source is missing.");
    // A negative end is resolved first, so the range checks below see the real end.
    if (endUs < 0)
        endUs = composition->durationUs;
    std::uint64_t lamps = 0;
    for (const LightGraph& graph : *document.graphs)
        lamps += graph.points.size();
    if (firstUs < 0 || endUs <= firstUs || endUs > composition->durationUs || lamps == 0)
        throw std::runtime_error("Create a light layout and choose a valid capture range first.");
    const std::int64_t fps = composition->fps;
    if (fps < 1 || fps > 120)
        throw std::runtime_error("Invalid animation frame rate.");
    // This also ensures that at least one frame is left when the last one is dropped below, so the
    // division by n is never by zero.
    if (roundedMs(endUs) <= roundedMs(firstUs))
        throw std::runtime_error("The capture range is too short for millisecond timing.");

    // Rounds up so that a partial last frame counts. At 30 fps, 1,000,001 us gives 31 frames; the
    // last starts at 1000 ms, where the rounded range also ends, so 30 remain.
    std::int64_t n = ((endUs - firstUs) * fps + MicrosecondsPerSecond - 1) / MicrosecondsPerSecond;
    // A last frame that would round to 0 ms is dropped.
    if (roundedMs(firstUs + ((n - 1) * MicrosecondsPerSecond) / fps) == roundedMs(endUs))
        --n;
    // Dividing the limit instead of multiplying lamps by n avoids overflow. With 100000 frames, up
    // to 160000 lamps fit.
    if (n > MaxCaptureFrames || lamps > MaxLampFrames / std::uint64_t(n))
        throw std::runtime_error("Capture exceeds the project frame capacity.");

    AnimationRenderer renderer(document, compositionId, 0);
    // The sampling profile must match the renderer's mapping, so it is replaced in a copy and the
    // caller's document stays as it is.
    ProjectDocument sampled = document;
    sampled.samplingProfile = renderer.mapping().profile;
    QString mapError;
    const LampSamplingMap map =
        buildLampSamplingMap(sampled, renderer.mapping().pixelSize, LampSamplingMode::DesignCoordinates, &mapError);
    if (map.samplePixels.empty())
        throwRuntimeError(mapError);

    FrameBlockSettings settings;
    settings.blockBytes = 8388608;
    settings.codec = FrameBlockCodec::Zstd;
    settings.zstdLevel = 3;
    settings.minimumSaving = 0.05;
    const std::shared_ptr<FrameFileStore> store = FrameFileStore::create(document.frameReadCache, settings);

    GeneratedFrames result;
    control.total.store(std::int32_t(n));
    result.frames.reserve(std::size_t(n));
    for (std::int64_t i = 0; i < n; ++i) {
        if (control.canceled.load()) {
            result.canceled = true;
            result.frames.clear();
            return result;
        }
        // Each boundary is computed from i, so rounding errors do not add up. At 30 fps the starts
        // 0, 33333 and 66666 us round to 0, 33 and 67 ms, giving durations of 33, 34 and 33 ms.
        const std::int64_t start = firstUs + (i * MicrosecondsPerSecond) / fps;
        const std::int64_t stop = std::min(firstUs + ((i + 1) * MicrosecondsPerSecond) / fps, endUs);
        QImage picture = renderer.renderFrame(start, control);
        // The preview shares the pixels of this QImage, and the conversion below detaches from it,
        // so the preview keeps the rendered format.
        if (i == 0)
            result.preview = picture;
        // Converted where it lies (the picture is opaque): no second canvas-sized buffer per frame.
        picture.convertTo(QImage::Format_RGBA8888);
        const std::int64_t durationMs = roundedMs(stop) - roundedMs(start);
        if (durationMs < 1 || durationMs > 60000)
            throw std::runtime_error("The capture range cannot be represented in millisecond frames.");
        result.frames.push_back(store->appendFrame(map.sampleFrame(picture, int(durationMs))));
        control.completed.store(std::int32_t(i + 1));
    }
    store->finishWriting();
    result.sourceFrameCount = std::int32_t(n);
    result.summary = QString::fromStdString(composition->name);
    return result;
}

} // namespace orvane
