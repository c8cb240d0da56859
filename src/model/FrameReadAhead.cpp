// Frame colours read ahead of their consumer on a few helper threads.
#include "model/FrameReadAhead.h"

#include "model/OrderedPipeline.h"

#include <QThread>

#include <algorithm>

namespace orvane {

namespace {

// Readers beside the consumer: decoding a stored frame costs about what one consumer does with it,
// and neighbouring frames share their blocks, so a few are enough.
constexpr int kMaxReaders = 3;

} // namespace

FrameReadAhead::FrameReadAhead(const std::vector<AnimationFrame>& frames, std::uint64_t windowBytes)
    : m_frames(frames)
{
    const bool stored = std::any_of(frames.begin(), frames.end(),
                                    [](const AnimationFrame& frame) { return frame.colors.isSourceBacked(); });
    const int readers = stored ? std::clamp(QThread::idealThreadCount() - 1, 1, kMaxReaders) : 0;
    if (readers == 0)
        return;
    m_pipeline = std::make_unique<OrderedPipeline<ColorRead>>(
        frames.size(), readers, windowBytes,
        [this](std::size_t i) { return m_frames[i].colors.colorCount() * sizeof(Color); },
        [this](std::size_t i) { return m_frames[i].colors.colors(); }, nullptr);
}

FrameReadAhead::~FrameReadAhead() = default;

ColorRead FrameReadAhead::take(std::size_t index)
{
    if (!m_pipeline)
        return m_frames.at(index).colors.colors();
    return m_pipeline->take(index, [] {});
}

} // namespace orvane
