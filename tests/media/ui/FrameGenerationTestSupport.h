// Shared by the frame generation dialog tests: lamp documents with a chosen frame capacity and widget lookup.
#pragma once

#include "effects/EffectTestSupport.h"
#include "model/ProjectDocument.h"
#include "support/DocumentBuilders.h"

#include <QWidget>

#include <cstdint>

namespace orvane::framegentest {

// 8 rows of 16 lamps, 10 apart (128 lamps).
inline ProjectDocument lampDocument()
{
    ProjectDocument document = effecttest::matrixDocument(8, 16, 10, 16);
    document.canvas.spacing = 10;
    return document;
}

// lampDocument whose first effect holds `frames` frames of `durationMs`, leaving 100,000 - frames for it.
inline ProjectDocument documentWithEffectFrames(std::size_t frames, std::uint32_t durationMs = 40)
{
    ProjectDocument document = lampDocument();
    EffectRecord effect;
    effect.name = "existing";
    effect.frames.assign(frames, testing::residentFrame(128, durationMs));
    document.effects.push_back(std::move(effect));
    return document;
}

template<typename T>
T* find(const QWidget& parent, const char* name)
{
    T* widget = parent.findChild<T*>(QString::fromLatin1(name));
    if (!widget)
        qFatal("no widget %s", name);
    return widget;
}

} // namespace orvane::framegentest
