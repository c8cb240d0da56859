// Project container against its baselines, each pair in one run:
//  - saving 100,000 fresh frames of 2,000 lamps  vs  zstd level 3 of the same packed bytes + a sequential write
//    on one thread; each save iteration also runs that baseline just before it and reports
//    `timesBaseline` (baseline time / save time: above 1 is faster), so the ratio holds on a busy machine;
//  - re-saving the loaded container (block copies) to a new name, and over its own file with the
//    previous version kept (as Ctrl+S does)  vs  copying the file;
//  - loading a container whose index holds 1,000,000 frame references and 2,000,000 lamp ids
//    vs  QJsonDocument::fromJson of the same index bytes.
// Each save or copy is one iteration; on a busy machine run them interleaved, e.g.
// --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true, and compare medians.
#include "GradientFrames.h"

#include "storage/ProjectDocumentJson.h"
#include "storage/VqxRepository.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <zstd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <thread>
#include <memory>

using namespace orvane;

namespace {

constexpr std::uint64_t kLamps = 2000;
constexpr std::uint64_t kFrames = 100000;

// Frames materialised on demand by a producer (here: computed up front so that producing them is
// not what is measured). They are not resident in the document.
class GeneratedFrames final : public FrameSource {
public:
    std::vector<ColorRead> frames;
    ColorRead read(std::uint64_t frameIndex) const override { return frames.at(frameIndex); }
    void visitStoredBytes(const ByteVisitor&) const override {}
    void visitResidentBytes(const ByteVisitor&) const override {}
};

ProjectDocument documentWithLines(std::uint64_t lines, std::uint64_t lampsPerLine)
{
    ProjectDocument doc;
    auto& graphs = doc.mutableGraphs();
    std::uint64_t id = 0;
    for (std::uint64_t g = 0; g < lines; ++g) {
        LightGraph graph;
        graph.id = int(g + 1);
        graph.layerId = "lamps-default";
        graph.points.resize(lampsPerLine);
        for (std::uint64_t i = 0; i < lampsPerLine; ++i) {
            graph.points[i].id = ++id;
            graph.points[i].lampId = id;
            graph.points[i].x = double(i);
            graph.points[i].y = double(g);
            graph.points[i].radius = 1;
        }
        graphs.push_back(std::move(graph));
    }
    return doc;
}

struct SaveFixture {
    QTemporaryDir dir;
    ProjectDocument document;
    QByteArray packed; // the same frames, 4 channels a lamp, back to back
    QString saved;     // a container of the document
    ProjectDocument loaded;
    QString own; // a copy of it, opened and saved over itself
    ProjectDocument ownLoaded;
};

SaveFixture& saveFixture()
{
    static SaveFixture* f = [] {
        auto* fx = new SaveFixture;
        fx->document = documentWithLines(1, kLamps);
        auto source = std::make_shared<GeneratedFrames>();
        source->frames.reserve(kFrames);
        fx->packed.resize(qsizetype(kFrames * kLamps * 4));
        auto* px = reinterpret_cast<std::uint8_t*>(fx->packed.data());
        EffectRecord effect;
        effect.id = 1;
        effect.name = "gradient";
        for (std::uint64_t f = 0; f < kFrames; ++f) {
            auto colors = std::make_shared<const std::vector<Color>>(bench::gradientFrame(f, kLamps));
            for (const Color& c : *colors) {
                px[0] = c.r;
                px[1] = c.g;
                px[2] = c.b;
                px[3] = c.a;
                px += 4;
            }
            source->frames.push_back(std::move(colors));
            effect.frames.push_back(AnimationFrame{f + 1, 40, FrameColorRef(source, f, kLamps)});
        }
        fx->document.effects.push_back(std::move(effect));
        fx->saved = fx->dir.filePath(QStringLiteral("saved.vqx"));
        const ProjectSaveResult r = VqxRepository().save(fx->saved, fx->document, {});
        if (!r.ok)
            qFatal("fixture save failed: %s", qPrintable(r.error));
        ProjectLoadResult loaded = VqxRepository().load(fx->saved);
        if (!loaded.document)
            qFatal("fixture load failed: %s", qPrintable(loaded.error));
        fx->loaded = std::move(*loaded.document);
        fx->own = fx->dir.filePath(QStringLiteral("own.vqx"));
        ProjectLoadResult own;
        if (QFile::copy(fx->saved, fx->own))
            own = VqxRepository().load(fx->own);
        if (!own.document)
            qFatal("fixture copy failed: %s", qPrintable(own.error));
        fx->ownLoaded = std::move(*own.document);
        return fx;
    }();
    return *f;
}

std::int64_t residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * 4096 : 0;
}

// Samples the resident size every millisecond while it lives; reports the largest growth.
class PeakMemory {
public:
    PeakMemory()
        : m_start(residentBytes())
        , m_thread([this] {
            while (!m_done.load()) {
                m_peak = std::max<std::int64_t>(m_peak, residentBytes() - m_start);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        })
    {}
    std::int64_t stop()
    {
        m_done = true;
        m_thread.join();
        return m_peak;
    }

private:
    std::int64_t m_start;
    std::int64_t m_peak = 0;
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};

void removeTarget(benchmark::State& state, const QString& path)
{
    state.PauseTiming();
    QFile::remove(path);
    state.ResumeTiming();
}

// The baseline: the packed frames compressed block by block with zstd level 3 on one thread and
// written one after another.
void zstdLevel3AndSequentialWrite(const SaveFixture& f, const QString& path)
{
    const qsizetype block = qsizetype(8388608 / (kLamps * 4) * kLamps * 4); // whole frames, as the save packs
    QFile out(path);
    out.open(QIODevice::WriteOnly);
    for (qsizetype at = 0; at < f.packed.size(); at += block) {
        const qsizetype n = std::min(block, f.packed.size() - at);
        const std::size_t bound = ZSTD_compressBound(std::size_t(n));
        std::unique_ptr<char[]> buf(new char[bound]);
        const std::size_t z = ZSTD_compress(buf.get(), bound, f.packed.constData() + at, std::size_t(n), 3);
        out.write(buf.get(), qint64(z));
    }
    out.close();
}

// CPU seconds used so far by the whole process (RUSAGE_SELF) or by the calling thread (RUSAGE_THREAD).
double cpuSeconds(int who)
{
    struct rusage usage {};
    ::getrusage(who, &usage);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_SaveFreshContainer(benchmark::State& state)
{
    SaveFixture& f = saveFixture();
    const QString path = f.dir.filePath(QStringLiteral("fresh.vqx"));
    const QString baselinePath = f.dir.filePath(QStringLiteral("baseline.bin"));
    VqxRepository repo;
    repo.workerThreads = int(state.range(0));
    std::int64_t peak = 0;
    double baselineSeconds = 0;
    double saveSeconds = 0;
    double saveCpu = 0;
    double writerCpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const auto baselineStart = std::chrono::steady_clock::now();
        zstdLevel3AndSequentialWrite(f, baselinePath);
        baselineSeconds += secondsSince(baselineStart);
        QFile::remove(baselinePath);
        state.ResumeTiming();

        const auto saveStart = std::chrono::steady_clock::now();
        const double cpuStart = cpuSeconds(RUSAGE_SELF);
        const double writerStart = cpuSeconds(RUSAGE_THREAD);
        PeakMemory memory;
        const ProjectSaveResult r = repo.save(path, f.document, {});
        peak = std::max(peak, memory.stop());
        saveSeconds += secondsSince(saveStart);
        writerCpu += cpuSeconds(RUSAGE_THREAD) - writerStart;
        saveCpu += cpuSeconds(RUSAGE_SELF) - cpuStart;
        if (!r.ok)
            state.SkipWithError(qPrintable(r.error));
        removeTarget(state, path);
    }
    // Memory the save adds while it runs, in 8 MiB blocks.
    state.counters["peakBlocks"] = double(peak) / 8388608.0;
    state.counters["timesBaseline"] = saveSeconds > 0 ? baselineSeconds / saveSeconds : 0.0;
    // CPU of the whole save and of the calling thread (which writes in order: the serial part),
    // per save, in ms: on a busy machine these show how the work spreads when wall times cannot.
    state.counters["cpuMs"] = 1000.0 * saveCpu / double(state.iterations());
    state.counters["writerCpuMs"] = 1000.0 * writerCpu / double(state.iterations());
    state.SetBytesProcessed(std::int64_t(state.iterations()) * f.packed.size());
}

void BM_ZstdLevel3AndSequentialWrite(benchmark::State& state)
{
    SaveFixture& f = saveFixture();
    const QString path = f.dir.filePath(QStringLiteral("baseline.bin"));
    for (auto _ : state) {
        zstdLevel3AndSequentialWrite(f, path);
        removeTarget(state, path);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * f.packed.size());
}

void BM_ResaveLoadedContainer(benchmark::State& state)
{
    SaveFixture& f = saveFixture();
    const QString path = f.dir.filePath(QStringLiteral("again.vqx"));
    for (auto _ : state) {
        const ProjectSaveResult r = VqxRepository().save(path, f.loaded, {});
        if (!r.ok)
            state.SkipWithError(qPrintable(r.error));
        removeTarget(state, path);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * QFileInfo(f.saved).size());
}

// Ctrl+S on an opened project: its blocks copied, the replaced file kept as the previous version.
// Each iteration also copies the file just before it (not timed) and reports `timesCopy` (copy
// time / re-save time: 1 is as fast as the copy), so the ratio holds while the disk's speed drifts.
void BM_ResaveOverItselfKeepingPrevious(benchmark::State& state)
{
    SaveFixture& f = saveFixture();
    const QString copyPath = f.dir.filePath(QStringLiteral("paired-copy.vqx"));
    double copySeconds = 0;
    double saveSeconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const auto copyStart = std::chrono::steady_clock::now();
        QFile::copy(f.saved, copyPath);
        copySeconds += secondsSince(copyStart);
        QFile::remove(copyPath);
        state.ResumeTiming();

        const auto saveStart = std::chrono::steady_clock::now();
        const ProjectSaveResult r = VqxRepository().save(f.own, f.ownLoaded, {});
        saveSeconds += secondsSince(saveStart);
        if (!r.ok)
            state.SkipWithError(qPrintable(r.error));
    }
    state.counters["timesCopy"] = saveSeconds > 0 ? copySeconds / saveSeconds : 0.0;
    state.SetBytesProcessed(std::int64_t(state.iterations()) * QFileInfo(f.saved).size());
}

void BM_CopyContainerFile(benchmark::State& state)
{
    SaveFixture& f = saveFixture();
    const QString path = f.dir.filePath(QStringLiteral("copy.vqx"));
    for (auto _ : state) {
        QFile::copy(f.saved, path);
        removeTarget(state, path);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * QFileInfo(f.saved).size());
}

struct LoadFixture {
    QTemporaryDir dir;
    QString path;
    QByteArray indexText;
};

// A container written directly: `lamps` lamps in lines of up to 100,000 with minimal point
// objects (so that the design fits the index), one stored frame and 1,000,000 references to it.
LoadFixture& loadFixture(std::uint64_t lamps)
{
    static std::map<std::uint64_t, std::unique_ptr<LoadFixture>> made;
    std::unique_ptr<LoadFixture>& f = made[lamps];
    if (f)
        return *f;
    f = std::make_unique<LoadFixture>();
    const std::uint64_t perLine = std::min<std::uint64_t>(lamps, 100000);
    QJsonObject design = projectDocumentToJson(documentWithLines(lamps / perLine, 1), false);
    QJsonArray graphs = design.value(QStringLiteral("graphs")).toArray();
    QJsonArray lampIds;
    std::uint64_t id = 0;
    for (qsizetype g = 0; g < graphs.size(); ++g) {
        QJsonObject graph = graphs.at(g).toObject();
        QJsonArray points;
        for (std::uint64_t i = 0; i < perLine; ++i) {
            const QString text = QString::number(++id);
            points.append(QJsonObject{{QStringLiteral("id"), text}, {QStringLiteral("lampId"), text}});
            lampIds.append(text);
        }
        graph.insert(QStringLiteral("points"), points);
        graphs.replace(g, graph);
    }
    design.insert(QStringLiteral("graphs"), graphs);

    const QByteArray frame(qsizetype(lamps * 4), '\0');
    const EncodedFrameBlock block = encodeFrameBlock(frame, FrameBlockSettings{});
    const QJsonObject blockObject{
        {QStringLiteral("offset"), QStringLiteral("16")},
        {QStringLiteral("bytes"), QString::number(block.bytes.size())},
        {QStringLiteral("rawBytes"), QString::number(block.rawBytes)},
        {QStringLiteral("codec"), int(block.codec)},
        {QStringLiteral("rawCrc32"), double(block.rawCrc32)},
        {QStringLiteral("storedCrc32"), double(block.storedCrc32)},
        {QStringLiteral("firstFrame"), 0},
        {QStringLiteral("frameCount"), 1},
        {QStringLiteral("points"), double(lamps)},
        {QStringLiteral("channels"), 4},
        {QStringLiteral("crc32"), QJsonArray{double(frameCrc32(frame))}},
    };
    QJsonArray effects;
    std::uint64_t frameId = 0;
    for (int e = 0; e < 10; ++e) {
        QJsonArray refs;
        for (int i = 0; i < 100000; ++i)
            refs.append(QJsonArray{QString::number(++frameId), 40, 0, 0});
        effects.append(QJsonObject{{QStringLiteral("id"), QString::number(e + 1)},
                                   {QStringLiteral("name"), QStringLiteral("effect")},
                                   {QStringLiteral("animationSource"), QJsonValue()},
                                   {QStringLiteral("frames"), refs}});
    }
    const QJsonObject index{{QStringLiteral("format"), QStringLiteral("Orvane.VQX")},
                            {QStringLiteral("version"), 2},
                            {QStringLiteral("codec"), QStringLiteral("per-block")},
                            {QStringLiteral("design"), design},
                            {QStringLiteral("lampIds"), lampIds},
                            {QStringLiteral("blocks"), QJsonArray{blockObject}},
                            {QStringLiteral("effects"), effects}};
    f->indexText = QJsonDocument(index).toJson(QJsonDocument::Compact);

    QByteArray file = QByteArray("OVFVQX2\n") + QByteArray(8, '\0') + block.bytes + f->indexText + "OVIDX01\n";
    char tail[16];
    qToLittleEndian<quint64>(quint64(16 + block.bytes.size()), tail);
    qToLittleEndian<quint32>(quint32(f->indexText.size()), tail + 8);
    qToLittleEndian<quint32>(frameCrc32(f->indexText), tail + 12);
    file.append(tail, 16);
    f->path = f->dir.filePath(QStringLiteral("index.vqx"));
    QFile out(f->path);
    if (!out.open(QIODevice::WriteOnly) || out.write(file) != file.size())
        qFatal("cannot write the load fixture");
    return *f;
}

// 2,000,000 lamps with 1,000,000 frames exceed the colour-sample limit, so that load does all
// its work and is then refused by the final validation; 16,000 lamps load completely.
void BM_LoadContainer(benchmark::State& state)
{
    LoadFixture& f = loadFixture(std::uint64_t(state.range(0)));
    for (auto _ : state) {
        const ProjectLoadResult r = VqxRepository().load(f.path);
        const bool expected = r.document.has_value() ||
                              r.error == QStringLiteral("Timeline exceeds the supported color-sample safety limit.");
        if (!expected)
            state.SkipWithError(qPrintable(r.error));
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * f.indexText.size());
}

void BM_ParseIndexJson(benchmark::State& state)
{
    LoadFixture& f = loadFixture(std::uint64_t(state.range(0)));
    for (auto _ : state) {
        const QJsonDocument doc = QJsonDocument::fromJson(f.indexText);
        benchmark::DoNotOptimize(doc.isObject());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * f.indexText.size());
}

} // namespace

// Argument: worker threads (0: one per processor, 1: the calling thread only). Each iteration
// also runs the baseline (not timed) for `timesBaseline`.
BENCHMARK(BM_SaveFreshContainer)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(BM_ZstdLevel3AndSequentialWrite)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_ResaveLoadedContainer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_ResaveOverItselfKeepingPrevious)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_CopyContainerFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

BENCHMARK(BM_LoadContainer)->Arg(2000000)->Arg(16000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ParseIndexJson)->Arg(2000000)->Arg(16000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

BENCHMARK_MAIN();
