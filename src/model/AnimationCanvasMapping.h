// The animation canvas of a project: the sampled design region, its pixel raster and a signature
// of everything that decides where each lamp samples, plus the status text of captured effects.
#pragma once

#include "model/SamplingProfile.h"

#include <QSize>

#include <cstdint>
#include <string>

namespace orvane {

class ProjectDocument;
struct EffectRecord;

struct AnimationCanvasMapping {
    SamplingProfile profile; // the effective profile; shares the document's template mapping
    QSize pixelSize;         // canvas size in pixels
    std::string signature;   // 64 lower-case hexadecimal characters (SHA-256)
};

// Throws std::runtime_error "Invalid animation canvas mapping." or
// "Animation canvas exceeds supported pixel dimensions.".
AnimationCanvasMapping computeAnimationCanvasMapping(const ProjectDocument& document);

// Profile and pixel size only (an empty signature): what a view of the canvas needs, without
// hashing every lamp. Throws as computeAnimationCanvasMapping.
AnimationCanvasMapping computeAnimationCanvasGeometry(const ProjectDocument& document);

// How often every lamp was hashed since start; lets checks see that asking about a capture after
// an edit costs no full pass.
std::uint64_t animationSignatureHashCount();

// Short English or Chinese status of a captured effect against the current project; empty when
// the effect was not captured from a composition.
std::string animationCaptureStatus(const ProjectDocument& document, const EffectRecord& effect, bool english);

} // namespace orvane
