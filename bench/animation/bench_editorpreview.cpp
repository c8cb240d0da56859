// The animation editor's preview refresh: after a playhead step (same revision, same composition) it only
// moves cursors and asks for a picture; after a new revision it also rebuilds the canvas mapping, the
// timeline's data and the information line. Project: 10,000 lamps in 20 lines, 1024 media assets and a
// composition of 256 layers; the preview renderer is a stub that counts requests.
#include "AnimationBenchDocuments.h"
#include "animation/AnimationEditorWidget.h"
#include "animation/AnimationTimelineWidget.h"
#include "model/ProjectDocument.h"
#include "session/ProjectSession.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

using namespace orvane;

namespace {

constexpr int Calls = 250;

ProjectDocument largeProject()
{
    ProjectDocument document = animationbench::lampRows(20, 20.0);

    AnimationAuthoring& authoring = document.mutableAnimationAuthoring();
    for (int i = 0; i < 1024; ++i) {
        AnimationAsset asset;
        asset.id = "asset-" + std::to_string(i);
        asset.name = "picture " + std::to_string(i);
        asset.path = "/media/picture-" + std::to_string(i) + ".png";
        asset.kind = AnimationLayerKind::Image;
        asset.width = 640;
        asset.height = 360;
        authoring.assets.push_back(std::move(asset));
    }
    AnimationComposition composition;
    composition.id = "show";
    composition.name = "Show";
    composition.durationUs = 60'000'000;
    for (int i = 0; i < 256; ++i) {
        AnimationLayer layer;
        layer.id = "layer-" + std::to_string(i);
        layer.name = layer.id;
        layer.kind = AnimationLayerKind::Image;
        layer.assetId = "asset-" + std::to_string(i * 4);
        layer.startUs = std::int64_t(i % 16) * 1'000'000;
        layer.durationUs = 40'000'000;
        composition.layers.push_back(std::move(layer));
    }
    authoring.compositions.push_back(std::move(composition));
    return document;
}

struct Fixture {
    ProjectSession session;
    std::unique_ptr<AnimationEditorWidget> editor;
    std::int64_t requests = 0;

    Fixture()
    {
        QString error;
        const ProjectDocument document = largeProject();
        if (!session.editDocument(
                QStringLiteral("准备"),
                [&document](ProjectDocument& target) -> std::optional<std::string> {
                    target = document;
                    return std::nullopt;
                },
                &error))
            qFatal("project refused: %s", qPrintable(error));
        editor = std::make_unique<AnimationEditorWidget>(&session, nullptr, nullptr, nullptr, nullptr);
        editor->setRecordingStateSource([] { return 0; });
        editor->setPreviewRequester(
            [this](ProjectDocument, std::string, std::int64_t, std::int64_t, bool) { ++requests; });
        editor->refresh();
    }
};

std::unique_ptr<Fixture> fixture;

Fixture& sharedFixture()
{
    if (!fixture)
        fixture = std::make_unique<Fixture>();
    return *fixture;
}

// Times only the refresh; `prepare` (a playhead step or a new revision) runs outside the clock.
template<typename Prepare>
void timeRefreshes(benchmark::State& state, Prepare prepare)
{
    Fixture& f = sharedFixture();
    AnimationTimelineWidget* timeline = f.editor->findChild<AnimationTimelineWidget*>();
    std::int64_t requests = 0;
    for (auto _ : state) {
        std::chrono::nanoseconds spent{0};
        for (int call = 0; call < Calls; ++call) {
            prepare(f, *timeline, call);
            const std::int64_t before = f.requests;
            const auto start = std::chrono::steady_clock::now();
            f.editor->refreshPreview();
            spent += std::chrono::steady_clock::now() - start;
            requests += f.requests - before;
        }
        state.SetIterationTime(std::chrono::duration<double>(spent).count());
    }
    // One picture is asked for per refresh on both paths.
    state.counters["requests per refresh"] =
        double(requests) / double(std::max<std::int64_t>(1, std::int64_t(state.iterations()) * Calls));
}

// The playhead moves by a frame, as the transport and timeline do; the revision stays.
void BM_RefreshPreviewAfterPlayheadStep(benchmark::State& state)
{
    timeRefreshes(state, [](Fixture&, AnimationTimelineWidget& timeline, int call) {
        Q_EMIT timeline.timeRequested(std::int64_t(call) * 40'000);
    });
}
BENCHMARK(BM_RefreshPreviewAfterPlayheadStep)->UseManualTime()->Unit(benchmark::kMillisecond);

// The session announces a new revision, as every edit, undo and redo does.
void BM_RefreshPreviewAfterNewRevision(benchmark::State& state)
{
    timeRefreshes(state, [](Fixture& f, AnimationTimelineWidget&, int) { Q_EMIT f.session.timelineChanged(); });
}
BENCHMARK(BM_RefreshPreviewAfterNewRevision)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fixture.reset();
    return 0;
}
