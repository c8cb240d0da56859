// One effect of the timeline, its frames and where captured frames came from.
#pragma once

#include "model/FrameColorRef.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

// Copying a frame copies two shared pointers and four integers; colours are never copied.
struct AnimationFrame {
    std::uint64_t id = 0;         // unique among all frames of the project
    std::uint32_t durationMs = 0; // 1 to 60,000 in a valid document
    FrameColorRef colors;
};

// The composition an effect's frames were captured from.
struct AnimationCaptureSource {
    std::string compositionId;
    std::string mappingSignature; // lamp-to-canvas mapping signature at capture time
    std::uint64_t revision = 0;   // composition revision at capture time
    std::int64_t firstUs = 0;
    std::int64_t endUs = 0;
    std::int32_t fps = 0;
    bool manuallyEdited = false; // frames were changed afterwards by an ordinary edit

    friend bool operator==(const AnimationCaptureSource&, const AnimationCaptureSource&) = default;
};

struct EffectRecord {
    std::uint64_t id = 0;
    std::string name;
    std::vector<AnimationFrame> frames; // play order
    std::optional<AnimationCaptureSource> animationSource;
};

} // namespace orvane
