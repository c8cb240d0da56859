// Text pattern frame generation.
#include "effects/TextFrames.h"

#include "jobs/FrameJobFailure.h"
#include "jobs/GenerationControl.h"
#include "storage/FrameFileStore.h"

#include <memory>

namespace orvane {

namespace {

// Renders a text pattern into animation frames: each raster frame comes from renderTextFrame and
// is sampled down to lamp values through the map. generateTextFrames checks its limits first, then
// loops over the frames, publishing progress and polling the cancel flag through the shared
// control. With two or more frames each one passes through a frame store, whose writing has to be
// finished before the result is returned.
constexpr std::uint64_t ColorBudget = 16000000000ULL;

GeneratedFrames failure(const QString& reason)
{
    GeneratedFrames result;
    result.error = QStringLiteral("文字生成失败：%1").arg(reason);
    return result;
}

GeneratedFrames canceledResult()
{
    GeneratedFrames result;
    result.canceled = true;
    return result;
}

// A null control means that nobody can cancel, so the answer is then false.
bool canceled(const GenerationControl* control)
{
    return control && control->canceled.load();
}

} // namespace

GeneratedFrames generateTextFrames(const RenderedText& rendered, const LampSamplingMap& map, int frameCount,
                                   int frameDurationMs, std::uint64_t capacity, GenerationControl* control,
                                   int startFrame)
{
    // The lamp count is tested for zero before the budget is divided by it, and dividing avoids a
    // product that could overflow. With 200,000 lamps the budget allows 80,000 frames, less than
    // the general limit of 100,000.
    const std::uint64_t lamps = map.samplePixels.size();
    if (frameCount < 1 || frameCount > 100000 || startFrame < 0 || startFrame > 1000000 || lamps == 0 ||
        capacity < std::uint64_t(frameCount) || frameDurationMs < 1 || frameDurationMs > 60000 ||
        std::uint64_t(frameCount) > ColorBudget / lamps)
        return failure(QStringLiteral("文字帧数或帧时长无效、或超出工程容量。"));
    if (canceled(control))
        return canceledResult();

    GeneratedFrames result;
    try {
        result.summary = QStringLiteral("采样：%1×%2；循环：%3帧。偏移和间距单位为采样像素。")
                             .arg(rendered.gridSize.width())
                             .arg(rendered.gridSize.height())
                             .arg(textLoopCycle(rendered));
        result.frames.reserve(std::size_t(frameCount));
        std::shared_ptr<FrameFileStore> store;
        if (frameCount >= 2)
            store = FrameFileStore::create(map.frameCache, FrameBlockSettings{});
        if (control)
            control->total.store(frameCount);
        for (int i = 0; i < frameCount; ++i) {
            // Cancelling returns a fresh result, so the frames made up to here are dropped.
            if (canceled(control))
                return canceledResult();
            // The highest index reached is 1,000,000 + 99,999, which stays below the 2,000,000
            // that renderTextFrame accepts.
            const QImage raster = renderTextFrame(rendered, startFrame + i);
            if (i == 0)
                result.preview = raster;
            AnimationFrame frame = map.sampleFrame(raster, frameDurationMs);
            result.frames.push_back(store ? store->appendFrame(std::move(frame)) : std::move(frame));
            if (control)
                control->completed.store(i + 1);
        }
        if (store) {
            store->writeBlock();
            // This inner catch passes the message on unchanged; the outer one would put the prefix
            // of failure() in front of it.
            try {
                store->finishWriting();
            } catch (const std::exception& error) {
                // The store names the flush failure itself, with the file's error text.
                GeneratedFrames flushFailure;
                flushFailure.error = QString::fromUtf8(error.what());
                return flushFailure;
            }
        }
        return result;
    } catch (const std::exception& error) {
        return failure(QString::fromUtf8(error.what()));
    } catch (...) {
        return failure(unknownFrameJobErrorText());
    }
}

} // namespace orvane
