// The canvas's scene offer: its scene builder and offer behind the session's opaque scene type.
#include "app/canvas/CanvasSceneOffer.h"

#include "app/canvas/LightCanvasWidget.h"

#include <QPointer>

namespace orvane {

namespace {

// Wraps a finished CanvasScene as a PreparedScene so that the session can carry it without knowing
// its type, and supplies the callbacks that build, offer and withdraw one. Each callback checks
// its QPointer first, so a canvas destroyed meanwhile turns it into a no-op.
class BuiltCanvasScene final : public PreparedScene {
public:
    explicit BuiltCanvasScene(std::unique_ptr<CanvasScene> built)
        : scene(std::move(built))
    {}

    std::unique_ptr<CanvasScene> scene;
};

} // namespace

SceneOffer canvasSceneOffer(LightCanvasWidget* canvas)
{
    const QPointer<LightCanvasWidget> target(canvas);
    SceneOffer offer;
    offer.builder = [target]() -> PreparedSceneBuild {
        if (!target)
            return {};
        // Holds only what sceneBuilder() returned, so the build itself never goes through the
        // canvas pointer.
        return [build = target->sceneBuilder()](const ProjectDocument& document) -> std::unique_ptr<PreparedScene> {
            return std::make_unique<BuiltCanvasScene>(build(document));
        };
    };
    offer.offer = [target](std::unique_ptr<PreparedScene> scene) {
        // Null for an empty pointer or another kind of scene, which is then dropped.
        auto* built = dynamic_cast<BuiltCanvasScene*>(scene.get());
        if (target && built && built->scene)
            target->offerScene(std::move(built->scene));
    };
    offer.withdraw = [target] {
        if (target)
            target->withdrawOfferedScene();
    };
    return offer;
}

} // namespace orvane
