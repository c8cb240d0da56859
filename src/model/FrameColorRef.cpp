// Reading, detaching and remapping frame colour references.
#include "model/FrameColorRef.h"

#include "model/MappedSource.h"

#include <stdexcept>
#include <utility>

namespace orvane {

namespace {

// Gives an empty reference a real list instead of null, so detach() can dereference what colors()
// returns unchecked.
const ColorRead& sharedEmptyColors()
{
    static const ColorRead empty = std::make_shared<const std::vector<Color>>();
    return empty;
}

} // namespace

FrameColorRef::FrameColorRef(std::shared_ptr<const std::vector<Color>> colors)
    : resident(std::move(colors))
{}

FrameColorRef::FrameColorRef(std::shared_ptr<FrameSource> frameSource, std::uint64_t index, std::uint64_t lamps)
    : source(std::move(frameSource))
    , frameIndex(index)
    , lampCount(lamps)
{
    if (!source)
        throw std::invalid_argument("Missing frame source");
}

std::uint64_t FrameColorRef::colorCount() const
{
    return resident ? resident->size() : lampCount;
}

ColorRead FrameColorRef::colors() const
{
    if (resident)
        return resident;
    if (source) {
        ColorRead read = source->read(frameIndex);
        // colorCount() reports lampCount without reading, so a frame of any other length must fail
        // here or the two would disagree.
        if (!read || read->size() != lampCount)
            throw std::runtime_error("帧数据长度与灯点布局不一致。");
        return read;
    }
    return sharedEmptyColors();
}

std::vector<Color>& FrameColorRef::detach()
{
    // A source-backed or empty reference has no list of its own, and a shared one has other
    // holders who must not see the writes.
    if (!resident || resident.use_count() != 1) {
        const ColorRead current = colors();
        resident = std::make_shared<std::vector<Color>>(current->begin(), current->end());
    }
    // The resident list now decides both colours and count, so the source can be released.
    source.reset();
    frameIndex = 0;
    lampCount = 0;
    // Every list this reference detaches into was allocated writable; the sole holder may write it.
    return const_cast<std::vector<Color>&>(*resident);
}

FrameColorRef FrameColorRef::remapSlots(std::shared_ptr<const std::vector<std::int64_t>> lampSlots) const
{
    if (!lampSlots)
        throw std::invalid_argument("Missing lamp slot mapping");
    const std::uint64_t n = colorCount();
    bool identity = lampSlots->size() == n;
    for (std::size_t i = 0; i < lampSlots->size(); ++i) {
        const std::int64_t slot = (*lampSlots)[i];
        // The cast turns other negatives into huge values, so with n = 3 both -2 and 3 throw,
        // while {2, -1, 0} passes.
        if (slot != -1 && static_cast<std::uint64_t>(slot) >= n)
            throw std::out_of_range("Lamp slot mapping exceeds source frame");
        if (slot != static_cast<std::int64_t>(i))
            identity = false;
    }
    // With n = 3, {0, 1, 2} needs no wrapper, but {0, 1} does because it drops a lamp.
    if (identity)
        return *this;
    // Read before the move below empties lampSlots.
    const std::uint64_t count = lampSlots->size();
    return FrameColorRef(std::make_shared<MappedSource>(*this, std::move(lampSlots)), 0, count);
}

} // namespace orvane
