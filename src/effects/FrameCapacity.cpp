// Frame budget of a project.
#include "effects/FrameCapacity.h"

#include "effects/OutputLamps.h"
#include "model/ProjectDocument.h"

#include <algorithm>

namespace orvane {

namespace {

// Charges every stored frame colour of all effects against one shared budget and divides what is
// left by the lamp count, since a new frame needs one colour per output lamp.
constexpr std::uint64_t ColorBudget = 16000000000ULL;
constexpr std::uint64_t MaxLamps = 2000000;
constexpr std::size_t MaxEffects = 128;
constexpr std::uint64_t MaxFramesPerEffect = 100000;

} // namespace

std::uint64_t remainingFrameCapacity(const ProjectDocument& document, int effectIndex)
{
    const std::uint64_t lamps = outputLampCount(document);
    std::uint64_t stored = 0;
    for (const EffectRecord& effect : document.effects) {
        for (const AnimationFrame& frame : effect.frames) {
            const std::uint64_t count = frame.colors.colorCount();
            // Tested before the addition, because a wrapped sum would look like free room.
            if (count > UINT64_MAX - stored)
                return 0;
            stored += count;
        }
    }
    if (lamps == 0 || lamps > MaxLamps || stored >= ColorBudget || document.effects.size() > MaxEffects)
        return 0;
    // Rounds down to whole frames: 1000 lamps and nothing stored give 16000000, which the
    // per-effect limit then cuts to 100000.
    const std::uint64_t room = (ColorBudget - stored) / lamps;
    if (effectIndex < 0)
        return document.effects.size() >= MaxEffects ? 0 : std::min(room, MaxFramesPerEffect);
    if (std::size_t(effectIndex) >= document.effects.size())
        return 0;
    const std::uint64_t frames = document.effects[std::size_t(effectIndex)].frames.size();
    return frames < MaxFramesPerEffect ? std::min(room, MaxFramesPerEffect - frames) : 0;
}

} // namespace orvane
