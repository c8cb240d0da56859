// A view standing in for the canvas, for tests of the code below it that swaps documents into the
// session (a DXF import, a peer's project): it records where its scenes were built and of which
// lines, and when it was offered one and asked to withdraw, next to the session's document changes.
// Its build can be held until the test releases it.
#pragma once

#include "session/ProjectSession.h"
#include "session/SceneOffer.h"

#include <QStringList>
#include <QThread>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>

namespace orvane::testing {

struct SceneOfferRecorder {
    struct Scene final : PreparedScene {
        QThread* builtOn = nullptr;
        std::shared_ptr<const LightGraphList> graphs;
    };
    std::shared_ptr<std::atomic_bool> started = std::make_shared<std::atomic_bool>(false);
    std::shared_ptr<std::atomic_bool> release = std::make_shared<std::atomic_bool>(true);
    std::shared_ptr<std::atomic_bool> ended = std::make_shared<std::atomic_bool>(false);
    QStringList events;           // "offer", "withdraw" and the session's "documentChanged"
    std::optional<Scene> offered; // the last scene offered

    // Builds wait from now on until `release` is set.
    void hold() { release->store(false); }

    // The hook to hand the code under test; the recorder must outlive `session`.
    SceneOffer offer(ProjectSession& session)
    {
        QObject::connect(&session, &ProjectSession::documentChanged, [this] { events << "documentChanged"; });
        SceneOffer hook;
        hook.builder = [started = started, release = release, ended = ended] {
            return [started, release, ended](const ProjectDocument& document) -> std::unique_ptr<PreparedScene> {
                started->store(true);
                while (!release->load())
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                auto scene = std::make_unique<Scene>();
                scene->builtOn = QThread::currentThread();
                scene->graphs = document.graphs;
                ended->store(true);
                return scene;
            };
        };
        hook.offer = [this](std::unique_ptr<PreparedScene> scene) {
            events << "offer";
            offered = *dynamic_cast<Scene*>(scene.get());
        };
        hook.withdraw = [this] { events << "withdraw"; };
        return hook;
    }
};

} // namespace orvane::testing
