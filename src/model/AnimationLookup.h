// Lookups of a project's animation data by id, shared by every reader of it.
#pragma once

#include <string>

namespace orvane {

struct AnimationAsset;
struct AnimationAuthoring;
struct AnimationComposition;
class ProjectDocument;

// The composition or asset with this id, or null when there is none (also when the document has no
// animation data).
const AnimationComposition* findComposition(const ProjectDocument& document, const std::string& id);
const AnimationAsset* findAsset(const ProjectDocument& document, const std::string& id);
const AnimationAsset* findAsset(const AnimationAuthoring& authoring, const std::string& id);

} // namespace orvane
