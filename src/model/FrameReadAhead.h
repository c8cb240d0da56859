// The colours of a run of timeline frames, read on helper threads ahead of the one consumer
// that takes them in order, so that reading and decoding stored frames overlaps its work.
#pragma once

#include "model/EffectRecord.h"
#include "model/FrameSource.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace orvane {

template<typename Result>
class OrderedPipeline;

class FrameReadAhead {
public:
    // `frames` must outlive the reader. At most `windowBytes` of colours wait ahead of the
    // consumer (at least one frame); frames held in memory are not read ahead.
    FrameReadAhead(const std::vector<AnimationFrame>& frames, std::uint64_t windowBytes);
    ~FrameReadAhead();
    FrameReadAhead(const FrameReadAhead&) = delete;
    FrameReadAhead& operator=(const FrameReadAhead&) = delete;

    // The colours of frame `index`; indexes are taken in ascending order, each once. Rethrows the
    // frame's read failure.
    ColorRead take(std::size_t index);

private:
    const std::vector<AnimationFrame>& m_frames;
    std::unique_ptr<OrderedPipeline<ColorRead>> m_pipeline;
};

} // namespace orvane
