// Shaded effect frames and refusal capture shared by the layout rule tests.
#pragma once

#include "layout/LayoutRules.h"
#include "model/ProjectDocument.h"

#include <QString>

#include <cstdint>
#include <exception>
#include <memory>
#include <vector>

namespace orvane::testing {

// A colour that tells lamps and frames apart: (v, v + 1, v + 2).
inline Color shade(std::uint8_t value)
{
    return Color{value, std::uint8_t(value + 1), std::uint8_t(value + 2), 255, 0};
}

// One effect of `frames` frames, frame f giving line lamp i the shade 10 f + i.
inline void addFrames(ProjectDocument& document, std::size_t frames)
{
    const std::uint64_t lamps = lineLampCount(document);
    EffectRecord effect;
    effect.id = 1;
    for (std::size_t f = 0; f < frames; ++f) {
        auto colors = std::make_shared<std::vector<Color>>();
        for (std::uint64_t i = 0; i < lamps; ++i)
            colors->push_back(shade(std::uint8_t(10 * f + i)));
        effect.frames.push_back(AnimationFrame{f + 1, 40, FrameColorRef(std::move(colors))});
    }
    document.effects.push_back(std::move(effect));
}

inline std::vector<Color> frameColors(const ProjectDocument& document, std::size_t frame)
{
    const ColorRead read = document.effects.at(0).frames.at(frame).colors.colors();
    return std::vector<Color>(read->begin(), read->end());
}

// The text of what `call` throws; empty when it returns.
template<typename Call>
QString refusal(Call&& call)
{
    try {
        call();
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    }
    return {};
}

} // namespace orvane::testing
