// A view's picture of a document built off the GUI thread before the document is swapped into the
// session. The code that does such swaps (a DXF import, a peer's project) sits below the view and
// cannot name its types, so the view hands it these functions.
#pragma once

#include <functional>
#include <memory>

namespace orvane {

class ProjectDocument;

// What a view built; only the view that built it knows what it holds.
class PreparedScene {
public:
    virtual ~PreparedScene() = default;
};

using PreparedSceneBuild = std::function<std::unique_ptr<PreparedScene>(const ProjectDocument& document)>;

struct SceneOffer {
    // On the GUI thread when the work starts: the build for what the view shows now. It shares
    // nothing with the view and may run on any thread. Empty (or returning an empty build) when
    // the view builds nothing ahead.
    std::function<PreparedSceneBuild()> builder;
    // On the GUI thread just before the swap: the view takes the scene when the swapped-in document
    // is the one it was built from, and builds its own otherwise.
    std::function<void(std::unique_ptr<PreparedScene> scene)> offer;
    // On the GUI thread once the swap is over, done or refused: drops a scene the swap did not take,
    // so that it never waits for a later document.
    std::function<void()> withdraw;

    PreparedSceneBuild build() const { return builder ? builder() : PreparedSceneBuild(); }
};

// Offers a built scene for the swap made while it lives, and withdraws it when it ends.
class SceneOfferScope {
public:
    SceneOfferScope(const SceneOffer& offer, std::unique_ptr<PreparedScene> scene)
        : m_offer(offer)
    {
        if (scene && m_offer.offer)
            m_offer.offer(std::move(scene));
    }
    ~SceneOfferScope()
    {
        if (m_offer.withdraw)
            m_offer.withdraw();
    }
    SceneOfferScope(const SceneOfferScope&) = delete;
    SceneOfferScope& operator=(const SceneOfferScope&) = delete;

private:
    const SceneOffer& m_offer;
};

} // namespace orvane
