// Lookups of a project's animation data by id.
#include "model/AnimationLookup.h"

#include "model/AnimationAuthoring.h"
#include "model/ProjectDocument.h"

namespace orvane {

// Finds compositions and assets by a linear scan that returns the first match. The results point
// into the document's own vectors, so they hold only while those vectors are not resized or
// destroyed.
const AnimationComposition* findComposition(const ProjectDocument& document, const std::string& id)
{
    if (!document.animationAuthoring)
        return nullptr;
    for (const AnimationComposition& composition : document.animationAuthoring->compositions)
        if (composition.id == id)
            return &composition;
    return nullptr;
}

const AnimationAsset* findAsset(const AnimationAuthoring& authoring, const std::string& id)
{
    for (const AnimationAsset& asset : authoring.assets)
        if (asset.id == id)
            return &asset;
    return nullptr;
}

// Delegates to the overload above, so both match ids the same way.
const AnimationAsset* findAsset(const ProjectDocument& document, const std::string& id)
{
    return document.animationAuthoring ? findAsset(*document.animationAuthoring, id) : nullptr;
}

} // namespace orvane
