// A single frame whose lamps are picked from another frame by a slot list.
#pragma once

#include "model/FrameColorRef.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace orvane {

class MappedSource final : public FrameSource {
public:
    MappedSource(FrameColorRef upstreamRef, std::shared_ptr<const std::vector<std::int64_t>> slotList);
    ~MappedSource() override = default;

    // The frame index is ignored: a mapped source holds exactly one frame.
    ColorRead read(std::uint64_t frameIndex) const override;
    void visitStoredBytes(const ByteVisitor& visitor) const override;
    void visitResidentBytes(const ByteVisitor& visitor) const override;

    // Immutable after construction, so reads may run on several threads at once.
    const FrameColorRef upstream;
    // Per output lamp: the upstream lamp index supplying its colour, or -1.
    // (Not called "slots": Qt defines that word as a macro.)
    const std::shared_ptr<const std::vector<std::int64_t>> lampSlots;
};

} // namespace orvane
