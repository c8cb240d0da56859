// Read-ahead choice of the main window's frame preview.
#include "app/FramePrefetch.h"

#include "storage/FrameFileStore.h"

#include <algorithm>

namespace orvane {

// Decides when two references would read the same colours and which frames to read ahead.
// prefetchReferences() walks the frames after the shown one and drops those that sameColorData()
// finds already covered, so a run of frames sharing one entry takes up a single pick.
bool sameColorData(const FrameColorRef& a, const FrameColorRef& b)
{
    if (a.resident || b.resident)
        return a.resident == b.resident;
    if (!a.source || a.source != b.source)
        return false;
    if (a.frameIndex == b.frameIndex)
        return true;
    // Different frame indices of a frame file can point at one stored entry, so the locations are
    // compared.
    if (const auto* store = dynamic_cast<const FrameFileStore*>(a.source.get())) {
        const std::vector<FrameLocation>& entries = store->frames();
        if (a.frameIndex < entries.size() && b.frameIndex < entries.size()) {
            const FrameLocation& first = entries[a.frameIndex];
            const FrameLocation& second = entries[b.frameIndex];
            return first.block == second.block && first.indexInBlock == second.indexInBlock;
        }
    }
    return false;
}

std::vector<FrameColorRef> prefetchReferences(const std::vector<AnimationFrame>& frames, int frame)
{
    std::vector<FrameColorRef> prefetch;
    if (frame < 0 || static_cast<std::size_t>(frame) >= frames.size())
        return prefetch;
    const std::size_t count = frames.size();
    std::vector<const FrameColorRef*> taken{&frames[frame].colors};
    // Stopping before count keeps the walk from returning to the shown frame: with 5 frames and
    // frame 3 shown it visits at most 4, 0, 1 and 2.
    for (std::size_t i = 1; i < count && prefetch.size() < 2; ++i) {
        const FrameColorRef& next = frames[(frame + i) % count].colors;
        const bool known = std::any_of(taken.begin(), taken.end(),
                                       [&](const FrameColorRef* ref) { return sameColorData(*ref, next); });
        if (known)
            continue;
        taken.push_back(&next);
        prefetch.push_back(next);
    }
    return prefetch;
}

} // namespace orvane
