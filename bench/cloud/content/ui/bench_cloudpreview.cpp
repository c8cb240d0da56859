// The preview player: one frame shown and painted into a 900 × 640 image for 200,000 lamps against
// 20,000, and loading a preview of 1,000,000 lamps against 100,000. Both should grow linearly.
// Needs a display (for example under Xvfb).
#include "../../../RatioReporter.h"
#include "cloud/content/ui/CloudPreviewDialog.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>

using namespace orvane;

namespace {

QTemporaryDir& folder()
{
    static QTemporaryDir dir;
    return dir;
}

// A schema-1 preview of `lamps` lamps on a square grid, one pattern of 8 inline frames (slot per lamp).
QString previewFile(int lamps)
{
    // Keyed by lamp count: the library may call a benchmark function several times while it looks
    // for an iteration count, and only the first call pays for building the file.
    static std::map<int, QString> files;
    if (files.count(lamps))
        return files[lamps];
    QJsonArray lampList;
    QJsonArray slots;
    // The smallest square that holds them all: 20,000 lamps give a side of 142 (141.4 rounded up),
    // so lamp 143 lands in column 1, row 1, at (10, 10). The last rows may stay unfilled.
    const int side = int(std::ceil(std::sqrt(double(lamps))));
    for (int i = 0; i < lamps; ++i) {
        const QString id = QString::number(i);
        lampList.append(QJsonObject{
            {"id", id}, {"x", (i % side) * 10}, {"y", (i / side) * 10}, {"radius", 3}, {"rgb", QJsonArray{1, 2, 3}}});
        slots.append(id);
    }
    // Each frame is three bytes per lamp of one value, f * 30, from 0 to 210, so successive frames
    // differ. In base64 that is four characters per lamp: 800,000 a frame for 200,000 lamps.
    QJsonArray frames;
    for (int f = 0; f < 8; ++f)
        frames.append(QString::fromLatin1(QByteArray(3 * lamps, char(f * 30)).toBase64()));
    const QJsonObject preview{
        {"preview_schema", 1},
        {"lamps", lampList},
        {"patterns",
         QJsonArray{QJsonObject{{"name", "p"}, {"lamp_ids_by_slot", slots}, {"frames_rgb_base64", frames}}}}};
    const QString path = folder().filePath(QStringLiteral("preview-%1.json").arg(lamps));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(QJsonDocument(preview).toJson(QJsonDocument::Compact));
    return files[lamps] = path;
}

void showAndPaint(benchmark::State& state)
{
    CloudPreviewDialog dialog;
    if (!dialog.loadProjectPreview(previewFile(int(state.range(0))), nullptr)) {
        state.SkipWithError("preview refused");
        return;
    }
    auto* canvas = dialog.findChild<QWidget*>(QStringLiteral("CloudPreviewCanvas"));
    // The same size as the image, so that render() fills all of it; the dialog itself is never
    // shown.
    canvas->resize(900, 640);
    QImage image(900, 640, QImage::Format_ARGB32_Premultiplied);
    int frame = 0;
    for (auto _ : state) {
        dialog.showFrame(frame);
        // Wraps at 8, the number of frames previewFile() writes.
        frame = (frame + 1) % 8;
        // Paints at once into the image, without waiting for the event loop to deliver a paint
        // event.
        canvas->render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(showAndPaint)->Arg(20000)->Arg(200000)->Unit(benchmark::kMillisecond);

void loadPreview(benchmark::State& state)
{
    const QString path = previewFile(int(state.range(0)));
    for (auto _ : state) {
        // A new dialog each time, so no load meets an earlier preview; making and destroying it is
        // part of the time.
        CloudPreviewDialog dialog;
        benchmark::DoNotOptimize(dialog.loadProjectPreview(path, nullptr));
    }
}
// The fixed count becomes part of the reported name ("/iterations:3"), which main() uses as its
// key.
BENCHMARK(loadPreview)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    orvane::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nratios (target: each within 15)\n");
    // Both pairs differ tenfold in lamps, so linear growth gives about 10. The limit of 15 is only
    // printed: the exit code stays 0 whatever the ratios. The keys must follow the names exactly
    // when an argument changes.
    std::printf("showFrame + paint 200000 / 20000: %.2f\n",
                reporter.times["showAndPaint/200000"] / reporter.times["showAndPaint/20000"]);
    std::printf("loadProjectPreview 1000000 / 100000: %.2f\n",
                reporter.times["loadPreview/1000000/iterations:3"] / reporter.times["loadPreview/100000/iterations:3"]);
    benchmark::Shutdown();
    return 0;
}
