// Real screen recordings on a busy machine: how many are saved, and how many of their frames are distinct.
//
// Needs an X11 display (for example `Xvfb :77 -screen 0 1280x1024x24 & DISPLAY=:77 bench_recordingload`). The
// benchmark starts a second copy of itself that animates a window under the recorded region (its picture
// changes with the clock, 50 times a second), keeps `busy` processes spinning, and paints every preview
// into a large window of its own, as the editor's canvas does (`layers` passes of a smooth full-window
// scale, to make each paint as slow as the editor's). Each iteration records a 291 × 291 region at
// 25 fps for four seconds of the recording clock; the saved file is decoded by ffmpeg into frame hashes.
// Counters: saved (fraction of recordings saved), distinct (fraction of frames of the saved files that
// differ from the frame before), frames (per saved file).
#include "media/MediaTools.h"
#include "recording/ScreenRecordingService.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QProcess>
#include <QRasterWindow>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

using namespace orvane;

namespace {

constexpr int RecordSeconds = 4;
const QRect Region(100, 100, 291, 291);

// The picture under the recorded region: stripes and a square that move with the monotonic clock.
class Animation final : public QRasterWindow {
public:
    Animation()
    {
        m_clock.start();
        connect(&m_timer, &QTimer::timeout, this, [this] { update(); });
        m_timer.start(20);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const qint64 ms = m_clock.elapsed();
        QPainter painter(this);
        for (int x = 0; x < width(); x += 16)
            painter.fillRect(x, 0, 8, height(), QColor::fromHsv(int((x + ms / 4) % 360), 200, 230));
        painter.fillRect(int(ms / 3 % (width() - 60)), int(ms / 7 % (height() - 60)), 60, 60, Qt::white);
        painter.setPen(Qt::black);
        painter.drawText(QRect(QPoint(), size()), Qt::AlignCenter, QString::number(ms));
    }

private:
    QElapsedTimer m_clock;
    QTimer m_timer;
};

// The editor's canvas stand-in: every preview is painted smoothly scaled into a large window, `layers`
// times over, as costly as a full repaint of the editor in software OpenGL on a busy machine.
class PreviewCanvas final : public QRasterWindow {
public:
    explicit PreviewCanvas(int layers)
        : m_layers(layers)
    {}

    void show(const QImage& image)
    {
        m_image = image;
        update();
    }

    // Paints so far and their mean time in milliseconds.
    int paints() const { return m_paints; }
    double meanPaintMs() const { return m_paints > 0 ? double(m_paintNs) / 1e6 / m_paints : 0.0; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QElapsedTimer timer;
        timer.start();
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        QLinearGradient gradient(0, 0, width(), height());
        gradient.setColorAt(0, Qt::darkGray);
        gradient.setColorAt(1, Qt::black);
        painter.fillRect(QRect(QPoint(), size()), gradient);
        if (!m_image.isNull()) {
            for (int layer = 0; layer < m_layers; ++layer) {
                painter.setOpacity(layer == 0 ? 1.0 : 0.5);
                painter.drawImage(QRect(QPoint(layer, layer), size()), m_image);
            }
        }
        ++m_paints;
        m_paintNs += timer.nsecsElapsed();
    }

private:
    const int m_layers;
    QImage m_image;
    int m_paints = 0;
    qint64 m_paintNs = 0;
};

// Processes that spin until destroyed, and for ten minutes at the most even when this program dies first.
class BusyProcesses {
public:
    explicit BusyProcesses(int count)
    {
        for (int i = 0; i < count; ++i) {
            auto process = std::make_unique<QProcess>();
            process->start(QStringLiteral("timeout"), {QStringLiteral("600"), QStringLiteral("/bin/sh"),
                                                       QStringLiteral("-c"), QStringLiteral("while :; do :; done")});
            process->waitForStarted();
            m_processes.push_back(std::move(process));
        }
    }
    ~BusyProcesses()
    {
        // timeout passes SIGTERM on to the loop it runs.
        for (const auto& process : m_processes) {
            process->terminate();
            if (!process->waitForFinished(3000))
                process->kill();
        }
    }

private:
    std::vector<std::unique_ptr<QProcess>> m_processes;
};

// The frame hashes of the video of `file`, in order; empty when ffmpeg cannot decode it.
QStringList frameHashes(const QString& file)
{
    QProcess decode;
    decode.start(findBundledTool(QStringLiteral("ffmpeg")),
                 {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), file, QStringLiteral("-map"),
                  QStringLiteral("0:v:0"), QStringLiteral("-f"), QStringLiteral("framemd5"), QStringLiteral("-")});
    if (!decode.waitForFinished(60000))
        return {};
    QStringList hashes;
    for (const QByteArray& line : decode.readAllStandardOutput().split('\n')) {
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        hashes << QString::fromLatin1(line.split(',').last().trimmed());
    }
    return hashes;
}

bool waitFor(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

void BM_RecordingUnderLoad(benchmark::State& state)
{
    if (QGuiApplication::platformName() != QStringLiteral("xcb") ||
        findBundledTool(QStringLiteral("ffmpeg")).isEmpty()) {
        state.SkipWithError("needs an X11 display and the bundled ffmpeg");
        return;
    }
    QProcess animator;
    animator.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--animate")});
    animator.waitForStarted();
    PreviewCanvas canvas(int(state.range(1)));
    canvas.setGeometry(500, 0, 1280, 800);
    canvas.QWindow::show();
    const BusyProcesses busy(int(state.range(0)));
    waitFor([] { return false; }, 1000); // the animation is on screen

    int tried = 0;
    int saved = 0;
    qint64 frames = 0;
    qint64 distinct = 0;
    for (auto _ : state) {
        QTemporaryDir dir;
        ScreenRecordingService service;
        QString path;
        QString failure;
        QObject::connect(&service, &ScreenRecordingService::previewReady, &canvas,
                         [&canvas](const QImage& image) { canvas.show(image); });
        QObject::connect(&service, &ScreenRecordingService::saved, [&path](const QString& file) { path = file; });
        QObject::connect(&service, &ScreenRecordingService::failed,
                         [&failure](const QString& text) { failure = text; });
        ScreenRecordingOptions options;
        options.screen = QGuiApplication::primaryScreen();
        options.region = Region;
        options.outputDirectory = dir.filePath(QStringLiteral("out"));
        options.fps = 25;
        options.systemAudio = false;
        ++tried;
        service.start(options);
        // Four seconds from the first progress report, which comes when the recording clock starts.
        bool recording = false;
        QObject::connect(&service, &ScreenRecordingService::progress, [&recording] { recording = true; });
        waitFor([&] { return recording || !failure.isEmpty(); }, 60000);
        if (recording)
            waitFor([&] { return !failure.isEmpty(); }, RecordSeconds * 1000);
        service.stop();
        waitFor([&] { return !path.isEmpty() || !failure.isEmpty(); }, 120000);
        if (path.isEmpty()) {
            qWarning("recording %d failed: %s", tried, qPrintable(failure));
            continue;
        }
        ++saved;
        const QStringList hashes = frameHashes(path);
        qint64 changed = 0;
        for (qsizetype i = 0; i < hashes.size(); ++i)
            changed += i == 0 || hashes[i] != hashes[i - 1] ? 1 : 0;
        frames += hashes.size();
        distinct += changed;
        qWarning("recording %d: %lld frames, %lld distinct", tried, qint64(hashes.size()), changed);
    }
    animator.kill();
    animator.waitForFinished();
    state.counters["saved"] = tried > 0 ? double(saved) / tried : 0.0;
    state.counters["distinct"] = frames > 0 ? double(distinct) / double(frames) : 0.0;
    state.counters["frames"] = saved > 0 ? double(frames) / saved : 0.0;
    state.counters["paints"] = canvas.paints();
    state.counters["paint_ms"] = canvas.meanPaintMs();
}
// Busy processes, preview layers.
BENCHMARK(BM_RecordingUnderLoad)
    ->ArgNames({"busy", "layers"})
    ->Args({6, 1})
    ->Args({6, 8})
    ->Args({6, 24})
    ->Args({6, 64})
    ->Iterations(5)
    ->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication application(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "--animate") == 0) {
        Animation animation;
        animation.setGeometry(0, 0, 500, 500);
        animation.show();
        QTimer::singleShot(600000, &application, &QCoreApplication::quit);
        return QGuiApplication::exec();
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
