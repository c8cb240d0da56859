// Painting costs of the animation timeline and canvas that must not grow with what lies outside the
// view: markers right of the view, the length of a waveform, the lamps of a cached overlay.
#include "AnimationBenchDocuments.h"
#include "animation/AnimationCanvasWidget.h"
#include "animation/AnimationTimelineWidget.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <memory>

using namespace orvane;

namespace {

constexpr std::int64_t Hour = 3'600'000'000;

std::vector<AnimationMarker> markers(int visible, int beyond)
{
    std::vector<AnimationMarker> list;
    for (int i = 0; i < visible + beyond; ++i) {
        AnimationMarker marker;
        marker.id = "m" + std::to_string(i);
        // 50 markers in the first 12 s (the view shows 12.6 s), the rest spread over the hour after.
        marker.timeUs = i < visible ? std::int64_t(i) * 240'000 : 20'000'000 + std::int64_t(i) * 70'000;
        list.push_back(std::move(marker));
    }
    return list;
}

AnimationAsset song(std::int64_t durationUs)
{
    AnimationAsset asset;
    asset.id = "song";
    asset.path = "/music/song.wav";
    asset.kind = AnimationLayerKind::Audio;
    asset.durationUs = durationUs;
    asset.hasAudio = true;
    return asset;
}

AnimationLayer songLayer(std::int64_t durationUs)
{
    AnimationLayer layer;
    layer.id = "music";
    layer.name = "Music";
    layer.assetId = "song";
    layer.kind = AnimationLayerKind::Audio;
    layer.durationUs = durationUs;
    return layer;
}

// A 1200 x 600 timeline at 80 px/s showing one audio layer.
std::unique_ptr<AnimationTimelineWidget> timeline(const AnimationComposition& composition, std::int64_t assetUs)
{
    auto widget = std::make_unique<AnimationTimelineWidget>();
    widget->setFrameShape(QFrame::NoFrame);
    widget->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    widget->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    widget->resize(1200, 600);
    widget->setAssets({song(assetUs)});
    widget->setComposition(composition, "", 0);
    return widget;
}

void paintRepeatedly(benchmark::State& state, QWidget& widget)
{
    QImage target(widget.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        widget.render(&target);
        benchmark::DoNotOptimize(target.constBits());
    }
}

// Markers: the composition's and the audio layer's lists, 50 visible each, with or without 49,950
// more to the right of the view.
void markerCase(benchmark::State& state, int beyond)
{
    AnimationComposition composition;
    composition.id = "c";
    composition.durationUs = Hour;
    composition.markers = markers(50, beyond);
    AnimationLayer layer = songLayer(Hour);
    layer.markers = markers(50, beyond);
    composition.layers = {layer};
    auto widget = timeline(composition, Hour);
    widget->setRowHeight(56);
    paintRepeatedly(state, *widget);
}

void BM_TimelineMarkersBeyondTheView(benchmark::State& state)
{
    markerCase(state, 49'950);
}
BENCHMARK(BM_TimelineMarkersBeyondTheView)->Unit(benchmark::kMicrosecond);

void BM_TimelineVisibleMarkersOnly(benchmark::State& state)
{
    markerCase(state, 0);
}
BENCHMARK(BM_TimelineVisibleMarkersOnly)->Unit(benchmark::kMicrosecond);

// Waveforms: one value a millisecond for an hour of audio against ten seconds.
void waveformCase(benchmark::State& state, std::int64_t durationUs)
{
    AnimationComposition composition;
    composition.id = "c";
    composition.durationUs = Hour;
    composition.layers = {songLayer(durationUs)};
    auto widget = timeline(composition, durationUs);
    std::vector<float> peaks(std::size_t(durationUs / 1000));
    for (std::size_t i = 0; i < peaks.size(); ++i)
        peaks[i] = float(i % 97) / 97.0f;
    widget->setWaveform(QStringLiteral("song"), peaks);
    if (!widget->cachedWaveform("song"))
        state.SkipWithError("waveform refused");
    paintRepeatedly(state, *widget);
}

void BM_TimelineHourWaveform(benchmark::State& state)
{
    waveformCase(state, Hour);
}
BENCHMARK(BM_TimelineHourWaveform)->Unit(benchmark::kMicrosecond);

void BM_TimelineTenSecondWaveform(benchmark::State& state)
{
    waveformCase(state, 10'000'000);
}
BENCHMARK(BM_TimelineTenSecondWaveform)->Unit(benchmark::kMicrosecond);

// Canvas: 200,000 lamps in a 1600 x 900 widget, repainted with a valid overlay cache against the
// overlay switched off; argument 1 adds the preview picture the editor normally shows, 0 paints the
// bare black canvas.
ProjectDocument lampDocument()
{
    return animationbench::lampRows(400, 10.0);
}

void canvasCase(benchmark::State& state, int overlayMode)
{
    AnimationCanvasWidget canvas;
    canvas.resize(1600, 900);
    canvas.setContent(lampDocument(), "", "", 0, 1, true);
    canvas.setOverlay(overlayMode, 0.35);
    if (state.range(0) != 0) {
        QImage preview(1024, 819, QImage::Format_RGB32);
        preview.fill(QColor(40, 90, 160));
        canvas.setFramePicture(preview);
    }
    QImage target(canvas.size(), QImage::Format_ARGB32_Premultiplied);
    canvas.render(&target); // builds the cache; that first paint has no target
    paintRepeatedly(state, canvas);
}

void BM_CanvasCachedOverlay(benchmark::State& state)
{
    canvasCase(state, 1);
}
BENCHMARK(BM_CanvasCachedOverlay)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_CanvasWithoutOverlay(benchmark::State& state)
{
    canvasCase(state, 0);
}
BENCHMARK(BM_CanvasWithoutOverlay)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
