// The colour part of a timeline frame: resident colours, a frame of a source, or empty.
#pragma once

#include "model/FrameSource.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace orvane {

struct FrameColorRef {
    // Colours held in memory; when set, `source` is ignored by colors().
    std::shared_ptr<const std::vector<Color>> resident;
    // Producer of the colours when nothing is resident.
    std::shared_ptr<FrameSource> source;
    std::uint64_t frameIndex = 0;
    // Number of colours the source frame must have.
    std::uint64_t lampCount = 0;

    // Empty reference: its colours are the empty list.
    FrameColorRef() = default;
    // Resident reference.
    explicit FrameColorRef(std::shared_ptr<const std::vector<Color>> colors);
    // Source-backed reference; throws std::invalid_argument for a null source.
    FrameColorRef(std::shared_ptr<FrameSource> frameSource, std::uint64_t index, std::uint64_t lamps);

    bool isResident() const { return resident != nullptr; }
    bool isSourceBacked() const { return !resident && source; }
    bool isEmpty() const { return !resident && !source; }

    // Number of colours without reading them: the resident length, else lampCount.
    std::uint64_t colorCount() const;

    // The frame's colours, shared and read-only.
    ColorRead colors() const;
    // Makes the colours this reference's own (copying only when shared) and returns them writable.
    std::vector<Color>& detach();
    // A reference whose lamp i takes the colour of lamp lampSlots[i] of this frame (-1: opaque black).
    FrameColorRef remapSlots(std::shared_ptr<const std::vector<std::int64_t>> lampSlots) const;
};

} // namespace orvane
