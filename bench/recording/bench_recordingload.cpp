// Real screen recordings on a busy machine: how many are saved, and how many of their frames are distinct,
// beside the capture tool recording alone.
//
// Needs an X11 display (for example `Xvfb :77 -screen 0 1280x1024x24 & DISPLAY=:77 bench_recordingload`). The
// benchmark starts a second copy of itself that animates a window under the recorded region (a counter of
// hundredths of a second, also as a time code, and a square that moves with the clock, repainted 100 times a
// second), keeps `busy` processes spinning, and paints every preview into a large window of its own, as the
// editor's canvas does (`layers` passes of a smooth full-window scale, to make each paint as slow as the
// editor's). Each iteration records a 291 × 291 region at 25 fps for four seconds of the recording clock
// through the program's recording service (the path the recording panel drives: capture, pump, encoder);
// with `x11grab` 1 the bundled ffmpeg grabs the same region at the same frame rate into a file of its own at
// the same moment. The saved files are decoded by ffmpeg into frame hashes and time codes.
// Counters: saved (fraction of recordings saved), distinct (fraction of frames of the saved files whose hash
// differs from the frame before), changed (the same by time code, which sees the repeats that the lossy
// encoder hides from the hashes), unreadable (frames whose time code could not be read), frames (per saved
// file), repeated (the service's own count of repeated frames by its last report, per saved file); with
// x11grab: tool_distinct and tool_changed (the same fractions for the tool's files), ratio (distinct /
// tool_distinct) and changed_ratio (changed / tool_changed).
//
// Other modes, for scripts: `--animate [x y]` shows the animation alone (its recorded region 100 pixels
// inside the window), `--frames FILE` prints the frames of a recording and how many are distinct and
// changed, `--codes FILE` the time code of every frame.
#include "../EventLoopWait.h"
#include "RecordingBenchSupport.h"
#include "media/MediaTools.h"
#include "recording/ScreenRecordingService.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QProcess>
#include <QRasterWindow>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

using namespace orvane;
using orvane::bench::waitFor;

namespace {

constexpr int RecordSeconds = 4;

// The picture under the recorded region: stripes and a square that move with the monotonic clock, the
// counter of hundredths of a second, and the same counter as a time code that survives lossy encoding:
// CodeBits blocks of CodeBlock pixels in a row, white for a set bit, most significant first, at CodeOffset
// inside the recorded region (which starts RegionInset pixels inside the window).
constexpr int RegionInset = 100;
constexpr int CodeBits = 20;
constexpr int CodeBlock = 12;
const QPoint CodeOffset(8, 8);

class Animation final : public QRasterWindow {
public:
    Animation()
    {
        m_clock.start();
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, [this] { update(); });
        m_timer.start(10);
    }

    // When the counter stood at 0, in milliseconds of the monotonic clock (CLOCK_MONOTONIC).
    qint64 startMs() const { return m_clock.msecsSinceReference(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // Everything follows the hundredths alone, so that one time code always stands for one picture.
        const qint64 hundredths = m_clock.elapsed() / 10;
        const qint64 ms = hundredths * 10;
        QPainter painter(this);
        // Painted whole: text drawn again over itself would darken its smoothed edges.
        painter.fillRect(QRect(QPoint(), size()), Qt::darkGray);
        for (int x = 0; x < width(); x += 16)
            painter.fillRect(x, 0, 8, height(), QColor::fromHsv(int((x + ms / 4) % 360), 200, 230));
        painter.fillRect(int(ms / 3 % (width() - 60)), int(ms / 7 % (height() - 60)), 60, 60, Qt::white);
        painter.setPen(Qt::black);
        QFont font = painter.font();
        font.setPixelSize(64);
        painter.setFont(font);
        painter.drawText(QRect(QPoint(), size()), Qt::AlignCenter, QString::number(hundredths));
        const QPoint code = QPoint(RegionInset, RegionInset) + CodeOffset;
        const int value = int(hundredths & ((1 << CodeBits) - 1));
        for (int bit = 0; bit < CodeBits; ++bit) {
            const bool set = (value >> (CodeBits - 1 - bit) & 1) != 0;
            painter.fillRect(code.x() + bit * CodeBlock, code.y(), CodeBlock, CodeBlock, set ? Qt::white : Qt::black);
        }
    }

private:
    QElapsedTimer m_clock;
    QTimer m_timer;
};

const QRect Region(RegionInset, RegionInset, 291, 291);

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

// The frames of the video of `file`: how many, how many differ from the frame before by their hash
// (the first counts as distinct), and by their time code (`changed`: a lossy encoder codes a repeated picture
// again with small differences, so only the code tells a repeat for sure; a code that cannot be read counts
// as `unreadable`). All 0 when ffmpeg cannot decode it.
struct FrameShare {
    qint64 frames = 0;
    qint64 distinct = 0;
    qint64 changed = 0;
    qint64 unreadable = 0;

    FrameShare& operator+=(const FrameShare& other)
    {
        frames += other.frames;
        distinct += other.distinct;
        changed += other.changed;
        unreadable += other.unreadable;
        return *this;
    }
};

QByteArray decoded(const QString& file, const QStringList& output)
{
    QProcess decode;
    decode.start(findBundledTool(QStringLiteral("ffmpeg")),
                 QStringList{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), file,
                             QStringLiteral("-map"), QStringLiteral("0:v:0"), QStringLiteral("-fps_mode"),
                             QStringLiteral("passthrough")} +
                     output);
    if (!decode.waitForFinished(120000) || decode.exitStatus() != QProcess::NormalExit || decode.exitCode() != 0)
        return {};
    return decode.readAllStandardOutput();
}

// The time code of every frame of `file` in order, -1 where a block is neither clearly dark nor light.
std::vector<int> frameCodes(const QString& file)
{
    constexpr int Width = CodeBits * CodeBlock;
    const QByteArray strips = decoded(file, {QStringLiteral("-vf"),
                                             QStringLiteral("crop=%1:%2:%3:%4,format=gray")
                                                 .arg(Width)
                                                 .arg(CodeBlock)
                                                 .arg(CodeOffset.x())
                                                 .arg(CodeOffset.y()),
                                             QStringLiteral("-f"), QStringLiteral("rawvideo"), QStringLiteral("-")});
    constexpr qsizetype StripBytes = qsizetype(Width) * CodeBlock;
    std::vector<int> codes;
    for (qsizetype offset = 0; offset + StripBytes <= strips.size(); offset += StripBytes) {
        const auto* strip = reinterpret_cast<const uchar*>(strips.constData() + offset);
        int value = 0;
        for (int bit = 0; bit < CodeBits && value >= 0; ++bit) {
            // The mean of the block's middle, away from edges that the encoder blurs.
            int sum = 0;
            constexpr int Margin = CodeBlock / 4;
            constexpr int Inner = CodeBlock - 2 * Margin;
            for (int y = Margin; y < CodeBlock - Margin; ++y)
                for (int x = Margin; x < CodeBlock - Margin; ++x)
                    sum += strip[y * Width + bit * CodeBlock + x];
            const int mean = sum / (Inner * Inner);
            value = mean > 170 ? value << 1 | 1 : mean < 85 ? value << 1 : -1;
        }
        codes.push_back(value);
    }
    return codes;
}

FrameShare frameShare(const QString& file)
{
    FrameShare share;
    QByteArray previous;
    for (const QByteArray& line :
         decoded(file, {QStringLiteral("-f"), QStringLiteral("framemd5"), QStringLiteral("-")}).split('\n')) {
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const QByteArray hash = line.split(',').last().trimmed();
        ++share.frames;
        share.distinct += share.frames == 1 || hash != previous ? 1 : 0;
        previous = hash;
    }
    const std::vector<int> codes = frameCodes(file);
    for (std::size_t i = 0; i < codes.size(); ++i) {
        share.unreadable += codes[i] < 0 ? 1 : 0;
        share.changed += i == 0 || codes[i] != codes[i - 1] ? 1 : 0;
    }
    return share;
}

// The bundled ffmpeg alone grabbing the recorded region at `fps` for `seconds` into `file`, encoded as the
// recording's video is; its output rate named, as the recording's capture names it.
void startTool(QProcess& tool, const QString& file, int fps, int seconds)
{
    const QString display = QString::fromLocal8Bit(qgetenv("DISPLAY"));
    tool.start(findBundledTool(QStringLiteral("ffmpeg")),
               {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                QStringLiteral("-nostdin"), QStringLiteral("-f"), QStringLiteral("x11grab"),
                QStringLiteral("-draw_mouse"), QStringLiteral("1"), QStringLiteral("-framerate"), QString::number(fps),
                QStringLiteral("-video_size"), QStringLiteral("%1x%2").arg(Region.width()).arg(Region.height()),
                QStringLiteral("-i"), QStringLiteral("%1+%2,%3").arg(display).arg(Region.x()).arg(Region.y()),
                QStringLiteral("-t"), QString::number(seconds), QStringLiteral("-r"), QString::number(fps),
                // H.264 in 4:2:0 needs even sides: the tool alone records the region less an odd last column.
                QStringLiteral("-vf"), QStringLiteral("crop=trunc(iw/2)*2:trunc(ih/2)*2:0:0"), QStringLiteral("-c:v"),
                QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("veryfast"),
                QStringLiteral("-crf"), QStringLiteral("20"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"),
                QStringLiteral("-y"), file});
}

void BM_RecordingUnderLoad(benchmark::State& state)
{
    if (QGuiApplication::platformName() != QStringLiteral("xcb") ||
        findBundledTool(QStringLiteral("ffmpeg")).isEmpty()) {
        state.SkipWithError("needs an X11 display and the bundled ffmpeg");
        return;
    }
    const bool besideTool = state.range(2) != 0;
    constexpr int Fps = 25;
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
    int toolSaved = 0;
    FrameShare total;
    FrameShare toolTotal;
    qint64 repeated = 0;
    for (auto _ : state) {
        QTemporaryDir dir;
        ScreenRecordingService service;
        QString path;
        QString failure;
        quint64 lastRepeated = 0;
        QObject::connect(&service, &ScreenRecordingService::previewReady, &canvas,
                         [&canvas](const QImage& image) { canvas.show(image); });
        orvane::bench::keepEnd(service, path, failure);
        ++tried;
        service.start(orvane::bench::silentRecording(Region, Fps, dir.filePath(QStringLiteral("out"))));
        // Four seconds from the report of the recording clock's first second (the clock starts once ffmpeg
        // reads, which may take seconds on a busy machine); the tool starts grabbing at that moment too.
        bool recording = false;
        QObject::connect(&service, &ScreenRecordingService::progress, [&](qint64 durationMs, quint64 skipped) {
            recording = recording || durationMs > 0;
            lastRepeated = skipped;
        });
        waitFor([&] { return recording || !failure.isEmpty(); }, 60000);
        QProcess tool;
        const QString toolFile = dir.filePath(QStringLiteral("x11grab.mp4"));
        if (recording && besideTool)
            startTool(tool, toolFile, Fps, RecordSeconds);
        if (recording)
            waitFor([&] { return !failure.isEmpty(); }, RecordSeconds * 1000);
        service.stop();
        waitFor([&] { return !path.isEmpty() || !failure.isEmpty(); }, 120000);
        if (besideTool && tool.state() != QProcess::NotRunning && !tool.waitForFinished(120000))
            tool.kill();
        FrameShare toolShare;
        if (besideTool && (tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0))
            qWarning("x11grab alone failed: %s", tool.readAllStandardError().constData());
        if (besideTool && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0) {
            toolShare = frameShare(toolFile);
            toolSaved += toolShare.frames > 0 ? 1 : 0;
            toolTotal += toolShare;
        }
        if (path.isEmpty()) {
            qWarning("recording %d failed: %s", tried, qPrintable(failure));
            continue;
        }
        ++saved;
        const FrameShare share = frameShare(path);
        total += share;
        repeated += qint64(lastRepeated);
        if (besideTool) {
            qWarning("recording %d: %lld frames, %lld distinct, %lld changed (%lld repeated by the last report); "
                     "x11grab alone: %lld frames, %lld distinct, %lld changed",
                     tried, share.frames, share.distinct, share.changed, qint64(lastRepeated), toolShare.frames,
                     toolShare.distinct, toolShare.changed);
        } else {
            qWarning("recording %d: %lld frames, %lld distinct, %lld changed (%lld repeated by the last report)", tried,
                     share.frames, share.distinct, share.changed, qint64(lastRepeated));
        }
    }
    animator.kill();
    animator.waitForFinished();
    const auto shareOf = [](const FrameShare& share) {
        return share.frames > 0 ? double(share.distinct) / double(share.frames) : 0.0;
    };
    const auto changedShareOf = [](const FrameShare& share) {
        return share.frames > 0 ? double(share.changed) / double(share.frames) : 0.0;
    };
    state.counters["saved"] = tried > 0 ? double(saved) / tried : 0.0;
    state.counters["distinct"] = shareOf(total);
    state.counters["changed"] = changedShareOf(total);
    state.counters["unreadable"] = double(total.unreadable + toolTotal.unreadable);
    state.counters["frames"] = saved > 0 ? double(total.frames) / saved : 0.0;
    state.counters["repeated"] = saved > 0 ? double(repeated) / saved : 0.0;
    if (besideTool) {
        state.counters["tool_saved"] = tried > 0 ? double(toolSaved) / tried : 0.0;
        state.counters["tool_distinct"] = shareOf(toolTotal);
        state.counters["ratio"] = shareOf(toolTotal) > 0 ? shareOf(total) / shareOf(toolTotal) : 0.0;
        state.counters["tool_changed"] = changedShareOf(toolTotal);
        state.counters["changed_ratio"] =
            changedShareOf(toolTotal) > 0 ? changedShareOf(total) / changedShareOf(toolTotal) : 0.0;
    }
    state.counters["paints"] = canvas.paints();
    state.counters["paint_ms"] = canvas.meanPaintMs();
}
// Busy processes, preview layers, the capture tool alone beside the recording.
BENCHMARK(BM_RecordingUnderLoad)
    ->ArgNames({"busy", "layers", "x11grab"})
    ->Args({6, 1, 0})
    ->Args({6, 8, 0})
    ->Args({6, 24, 0})
    ->Args({6, 64, 0})
    ->Args({0, 1, 1})
    ->Args({6, 1, 1})
    ->Args({6, 24, 1})
    ->Iterations(5)
    ->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication application(argc, argv);
    // --animate [x y [file]]: the animation alone, its recorded region RegionInset pixels inside (x, y), default
    // 0 0, for an hour at most; `file` gets the moment its counter stood at 0 (Animation::startMs), so that a
    // script can tell the counter on the screen now.
    if (argc > 1 && std::strcmp(argv[1], "--animate") == 0) {
        Animation animation;
        animation.setGeometry(argc > 3 ? std::atoi(argv[2]) : 0, argc > 3 ? std::atoi(argv[3]) : 0, 500, 500);
        animation.show();
        if (argc > 4) {
            QFile start(QString::fromLocal8Bit(argv[4]));
            if (!start.open(QIODevice::WriteOnly) || start.write(QByteArray::number(animation.startMs())) < 0)
                return 1;
        }
        QTimer::singleShot(3600000, &application, &QCoreApplication::quit);
        return QGuiApplication::exec();
    }
    // --frames FILE: how the frames of a recording of the animation's region read back, for scripts.
    if (argc > 2 && std::strcmp(argv[1], "--frames") == 0) {
        const FrameShare share = frameShare(QString::fromLocal8Bit(argv[2]));
        std::printf("frames %lld distinct %lld changed %lld unreadable %lld\n", share.frames, share.distinct,
                    share.changed, share.unreadable);
        return share.frames > 0 ? 0 : 1;
    }
    // --codes FILE: the time code of every frame, one a line (-1: unreadable).
    if (argc > 2 && std::strcmp(argv[1], "--codes") == 0) {
        for (const int code : frameCodes(QString::fromLocal8Bit(argv[2])))
            std::printf("%d\n", code);
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
