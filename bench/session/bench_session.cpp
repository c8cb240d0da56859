// One edit of a 100,000-frame project with 50 undo entries against the same edit with an empty
// history: the history accounting must not grow with the number of entries. And an edit of every
// lamp of a 2,000,000-lamp import whose lamps all carry one long layer name: it stays undoable
// (counter "undoable" 1) and the history holds the lamps and the name once ("historyMiB").
//
// Labelled designs saved and opened again, each figure of memory from /proc:
//  - BM_ReopenSharedLabel: resident growth after opening a line of 200,000 lamps sharing one
//    1,000-character label  vs  after building ("importing") the same line; "textBlocks" is the
//    number of label texts the opened lamps hold (1 when shared as imported);
//  - BM_EditChargeAfterReopen: one-lamp edits of an opened design: what the history is charged
//    per edit ("chargedMiB") against how much the process really grew ("grewMiB"), the edits
//    of 8 still undoable, and the time of one edit; designs: 200,000 lamps sharing a
//    1,000-character label, one line of 1,500,000 lamps with a 150-character label of its own
//    each, 2,000,000 lamps sharing a 31-character layer name; of the edit's time, what measuring
//    its memory ("footprintMs") and its least index size ("sizeCheckMs") take;
//  - BM_RefusedSave: a save of 2,000,000 lamps sharing one 1 KiB layer name, refused for its index
//    size: its time ("refusedMs") and peak resident growth ("peakMiB", child process), the least
//    index size the import warns by and the time of that warning; beside them what checking the
//    design takes ("validateMs") and what making its text up to the limit would ("textToLimitMs"),
//    which the refusal no longer does.
#include "session/ProjectSession.h"
#include "session/SaveSizeCheck.h"
#include "storage/ProjectDocumentJson.h"
#include "storage/ProjectFileFrontEnd.h"
#include "storage/VqxRepository.h"

#include "../storage/WiredDesign.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <set>

using namespace orvane;

namespace {

constexpr std::uint64_t FrameCount = 100000;

// One lamp and 100,000 frames, each with its own resident colour list, so every document of
// the history refers to 100,000 buffers.
std::optional<std::string> fillTimeline(ProjectDocument& document)
{
    LightGraph graph;
    graph.id = 1;
    graph.layerId = "lamps-default";
    LightPoint point;
    point.id = 1;
    point.radius = 1;
    graph.points.push_back(point);
    document.mutableGraphs() = {graph};
    EffectRecord effect;
    effect.id = 1;
    effect.frames.reserve(FrameCount);
    for (std::uint64_t i = 0; i < FrameCount; ++i)
        effect.frames.push_back(
            AnimationFrame{i + 1, 40, FrameColorRef(std::make_shared<const std::vector<Color>>(1))});
    document.effects = {effect};
    return std::nullopt;
}

// Re-times one frame and replaces another's colours, so each entry differs from the next.
void BM_EditWithHistory(benchmark::State& state)
{
    // Installed as a whole project, so the history starts empty.
    ProjectSession session;
    ProjectDocument start;
    fillTimeline(start);
    session.adoptRemoteProject(start);
    session.keepRemoteProject();
    const int entries = int(state.range(0));
    int step = 0;
    const auto edit = [&] {
        ++step;
        const bool done = session.editDocument(
            "edit",
            [step](ProjectDocument& document) -> std::optional<std::string> {
                AnimationFrame& frame = document.effects[0].frames[std::size_t(step) % FrameCount];
                frame.durationMs = 40 + std::uint32_t(step % 2);
                frame.colors = FrameColorRef(std::make_shared<const std::vector<Color>>(1));
                return std::nullopt;
            },
            nullptr);
        if (!done)
            throw std::logic_error("benchmark edit refused");
    };
    while (session.undoStack().size() < std::size_t(entries))
        edit();

    for (auto _ : state) {
        edit();
        state.PauseTiming();
        session.undo(nullptr); // back to the same history length
        state.ResumeTiming();
    }
    state.counters["entries"] = double(entries);
}
BENCHMARK(BM_EditWithHistory)->Arg(0)->Arg(50)->Unit(benchmark::kMillisecond);

constexpr std::size_t ImportLines = 2000;
constexpr std::uint64_t ImportLampsPerLine = 1000;

// 2,000 lines of 1,000 lamps each, every lamp labelled with one layer name of `labelChars`.
std::optional<std::string> importLabelledLamps(ProjectDocument& document, std::size_t labelChars)
{
    const LampLabel layerName(std::string(labelChars, 'L'));
    std::vector<LightGraph> lines(ImportLines);
    for (std::size_t i = 0; i < ImportLines; ++i) {
        LightGraph& line = lines[i];
        line.id = std::int32_t(i + 1);
        line.layerId = "lamps-default";
        // Grown lamp by lamp as sampling does, so the lists hold the room growth leaves.
        for (std::uint64_t j = 0; j < ImportLampsPerLine; ++j) {
            LightPoint& point = line.points.emplace_back();
            point.id = j + 1;
            point.lampId = i * ImportLampsPerLine + j + 1;
            point.x = double(j);
            point.y = double(i);
            point.radius = 1;
            point.label = layerName;
        }
    }
    document.mutableGraphs() = std::move(lines);
    return std::nullopt;
}

// Moves every lamp of the import: every line is new, the history keeps all the old ones.
void BM_EditOfLampsSharingALabel(benchmark::State& state)
{
    const std::size_t labelChars = std::size_t(state.range(0));
    double undoable = 1;
    double historyMiB = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto session = std::make_unique<ProjectSession>();
        if (!session->editDocument(
                "import", [labelChars](ProjectDocument& document) { return importLabelledLamps(document, labelChars); },
                nullptr))
            throw std::logic_error("benchmark import refused");
        const std::size_t entries = session->undoStack().size();
        state.ResumeTiming();
        const bool done = session->editDocument(
            "move",
            [](ProjectDocument& document) -> std::optional<std::string> {
                for (LightGraph& line : document.mutableGraphs())
                    for (LightPoint& point : line.points)
                        point.x += 1;
                return std::nullopt;
            },
            nullptr);
        state.PauseTiming();
        if (!done)
            throw std::logic_error("benchmark edit refused");
        if (session->undoStack().size() != entries + 1)
            undoable = 0;
        historyMiB = double(session->historyBytes().document) / (1024.0 * 1024.0);
        session.reset();
        state.ResumeTiming();
    }
    state.counters["lamps"] = double(ImportLines * ImportLampsPerLine);
    state.counters["labelChars"] = double(labelChars);
    state.counters["undoable"] = undoable;
    state.counters["historyMiB"] = historyMiB;
}
BENCHMARK(BM_EditOfLampsSharingALabel)->Arg(0)->Arg(1000)->Iterations(3)->Unit(benchmark::kMillisecond);

// One line of `lamps` lamps labelled as an import labels them: one shared text of `labelChars`
// characters, or a text of its own on each lamp.
ProjectDocument labelledLine(std::uint64_t lamps, std::size_t labelChars, bool shared)
{
    ProjectDocument document;
    LightGraph line;
    line.id = 1;
    line.layerId = "lamps-default";
    line.points.reserve(lamps);
    const LampLabel layerName(std::string(labelChars, 'L'));
    for (std::uint64_t j = 0; j < lamps; ++j) {
        LightPoint& point = line.points.emplace_back();
        point.id = j + 1;
        point.x = double(j);
        point.radius = 1;
        if (shared) {
            point.label = layerName;
        } else {
            std::string own = std::to_string(j);
            own.resize(labelChars, 'L');
            point.label = LampLabel(std::move(own));
        }
    }
    document.mutableGraphs() = {std::move(line)};
    document.assignPersistentLampIds();
    return document;
}

struct SavedLine {
    QTemporaryDir dir;
    QString path;
};

std::unique_ptr<SavedLine> saveLine(const ProjectDocument& document)
{
    auto saved = std::make_unique<SavedLine>();
    saved->path = saved->dir.filePath(QStringLiteral("labelled.vqx"));
    const ProjectSaveResult result = ProjectFileFrontEnd().saveProjectFile(saved->path, document, {}, {});
    if (!result.ok)
        throw std::runtime_error(result.error.toStdString());
    return saved;
}

std::size_t textBlocks(const ProjectDocument& document)
{
    std::set<const std::string*> blocks;
    for (const LightGraph& line : *document.graphs)
        for (const LightPoint& point : line.points)
            blocks.insert(&point.label.str());
    return blocks.size();
}

void BM_ReopenSharedLabel(benchmark::State& state)
{
    const auto lamps = std::uint64_t(state.range(0));
    const auto saved = saveLine(labelledLine(lamps, 1000, true));
    bench::ResidentGrowth opened;
    bench::ResidentGrowth built;
    double blocks = 0;
    for (auto _ : state) {
        opened = bench::residentGrowthInChild([&] {
            auto* loaded = new ProjectLoadResult(ProjectFileFrontEnd().loadProjectFile(saved->path));
            if (!loaded->document)
                _exit(2);
        });
        built = bench::residentGrowthInChild([&] { new ProjectDocument(labelledLine(lamps, 1000, true)); });
        const ProjectLoadResult loaded = ProjectFileFrontEnd().loadProjectFile(saved->path);
        blocks = loaded.document ? double(textBlocks(*loaded.document)) : -1;
    }
    state.counters["reopenMiB"] = double(opened.after) / 1048576;
    state.counters["importMiB"] = double(built.after) / 1048576;
    state.counters["reopen_over_import"] = double(opened.after) / double(std::max<std::int64_t>(built.after, 1));
    state.counters["textBlocks"] = blocks;
}
BENCHMARK(BM_ReopenSharedLabel)->Arg(200000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// Designs of BM_EditChargeAfterReopen: lamps, label characters, shared.
struct LabelledCase {
    std::uint64_t lamps;
    std::size_t labelChars;
    bool shared;
};
constexpr LabelledCase LabelledCases[] = {{200000, 1000, true}, {1500000, 150, false}, {2000000, 31, true}};

void BM_EditChargeAfterReopen(benchmark::State& state)
{
    const LabelledCase design = LabelledCases[state.range(0)];
    const auto saved = saveLine(labelledLine(design.lamps, design.labelChars, design.shared));
    constexpr int Edits = 8;
    double chargedMiB = 0;
    double grewMiB = 0;
    double undoable = 0;
    double editMs = 0;
    double footprintMs = 0;
    double sizeCheckMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto session = std::make_unique<ProjectSession>();
        QString error;
        if (!session->openProject(saved->path, &error, nullptr, false))
            throw std::runtime_error(error.toStdString());
        // The edits of 8 that fit beside the other history held at the standard limit.
        const std::uint64_t startCharge = session->historyBytes().document;
        malloc_trim(0);
        const std::int64_t startResident = bench::procStatusBytes("VmRSS:");
        double totalMs = 0;
        for (int i = 0; i < Edits; ++i) {
            const auto begin = std::chrono::steady_clock::now();
            state.ResumeTiming();
            const bool done = session->editDocument(
                "move",
                [](ProjectDocument& document) -> std::optional<std::string> {
                    document.mutableGraph(0).points[0].x += 1;
                    return std::nullopt;
                },
                nullptr);
            state.PauseTiming();
            totalMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
            if (!done)
                throw std::logic_error("benchmark edit refused");
        }
        malloc_trim(0);
        grewMiB = double(bench::procStatusBytes("VmRSS:") - startResident) / Edits / 1048576;
        chargedMiB = double(session->historyBytes().document - startCharge) / Edits / 1048576;
        undoable = double(session->undoStack().size());
        editMs = totalMs / Edits;

        // What an edit spends on its accounting: measuring the new version against the one before
        // (which texts its lamps carry), and the least index size of its changed line.
        const std::shared_ptr<const DocumentFootprint> before = DocumentFootprint::measure(session->document());
        saveSizeWarning(session->document(), false);
        ProjectDocument edited = session->document();
        edited.mutableGraph(0).points[0].x += 1;
        const auto measureBegin = std::chrono::steady_clock::now();
        const std::shared_ptr<const DocumentFootprint> after = DocumentFootprint::measure(edited, before.get());
        const auto checkBegin = std::chrono::steady_clock::now();
        saveSizeWarning(edited, false);
        const auto checkEnd = std::chrono::steady_clock::now();
        footprintMs = std::chrono::duration<double, std::milli>(checkBegin - measureBegin).count();
        sizeCheckMs = std::chrono::duration<double, std::milli>(checkEnd - checkBegin).count();
        benchmark::DoNotOptimize(after->labelTexts == before->labelTexts);
        session.reset();
        state.ResumeTiming();
    }
    state.counters["lamps"] = double(design.lamps);
    state.counters["labelChars"] = double(design.labelChars);
    state.counters["sharedLabel"] = design.shared ? 1 : 0;
    state.counters["chargedMiB"] = chargedMiB;
    state.counters["grewMiB"] = grewMiB;
    state.counters["undoableOf8"] = undoable;
    state.counters["editMs"] = editMs;
    state.counters["footprintMs"] = footprintMs;
    state.counters["sizeCheckMs"] = sizeCheckMs;
}
BENCHMARK(BM_EditChargeAfterReopen)->DenseRange(0, 2)->Iterations(1)->Unit(benchmark::kMillisecond);

// Designs and label edits of BM_LabelEditCharge.
struct LabelEditCase {
    std::size_t lines;
    std::uint64_t lampsPerLine;
    std::size_t labelChars;
    bool shared;     // one text on every lamp, else a text of its own on each
    bool relabelAll; // every lamp given one new text, else one lamp a text of its own
};
constexpr LabelEditCase LabelEditCases[] = {
    {1, 1500000, 150, false, false},
    {1, 1500000, 150, false, true},
    {1, 1500000, 31, true, false},
    {2000, 750, 16, false, false},
};

ProjectDocument labelledLines(const LabelEditCase& design)
{
    ProjectDocument document;
    std::vector<LightGraph> lines(design.lines);
    const LampLabel layerName(std::string(design.labelChars, 'L'));
    std::uint64_t n = 0;
    for (std::size_t i = 0; i < design.lines; ++i) {
        LightGraph& line = lines[i];
        line.id = std::int32_t(i + 1);
        line.layerId = "lamps-default";
        line.points.reserve(design.lampsPerLine);
        for (std::uint64_t j = 0; j < design.lampsPerLine; ++j) {
            LightPoint& point = line.points.emplace_back();
            point.id = j + 1;
            point.x = double(j);
            point.y = double(i);
            point.radius = 1;
            if (design.shared) {
                point.label = layerName;
            } else {
                std::string own = std::to_string(++n);
                own.resize(design.labelChars, 'L');
                point.label = LampLabel(std::move(own));
            }
        }
    }
    document.mutableGraphs() = std::move(lines);
    document.assignPersistentLampIds();
    return document;
}

// All the history is charged for: the document blocks and the accounting's own memory.
std::uint64_t chargeOf(ProjectSession& session)
{
    const HistoryBytes held = session.historyBytes();
    return held.document + held.bookkeeping;
}

// Bytes the allocator has handed out and not yet taken back, in every arena.
std::int64_t heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return std::int64_t(info.uordblks + info.hblkhd);
}

// Edits that change labels of 1,500,000 lamps, per edit: what the history is charged for them
// ("chargedMiB") against what letting the history go frees by the allocator's count ("keptMiB"),
// and how far the process grew over them by that count ("grewMiB") and by resident memory
// ("grewResidentMiB"); "chargeOverKept" is the charge over what the history keeps. Designs: one line with a 150-character label of its own on each lamp,
// one lamp relabelled or every lamp given one new label; one line sharing a 31-character label,
// one lamp relabelled; 2,000 lines with a 16-character label of its own on each lamp, one lamp
// relabelled.
void BM_LabelEditCharge(benchmark::State& state)
{
    const LabelEditCase design = LabelEditCases[state.range(0)];
    constexpr int Edits = 3;
    double chargedMiB = 0;
    double grewMiB = 0;
    double grewResidentMiB = 0;
    double keptMiB = 0;
    double undoable = 0;
    for (auto _ : state) {
        auto session = std::make_unique<ProjectSession>();
        session->adoptRemoteProject(labelledLines(design));
        session->keepRemoteProject();
        // The open document measured, as the program does ahead of the first edit.
        const std::uint64_t startCharge = chargeOf(*session);
        malloc_trim(0);
        const std::int64_t startHeap = heapInUse();
        const std::int64_t startResident = bench::procStatusBytes("VmRSS:");
        for (int i = 0; i < Edits; ++i) {
            const bool done = session->editDocument(
                "label",
                [&design, i](ProjectDocument& document) -> std::optional<std::string> {
                    LightGraph& line = document.mutableGraph(std::size_t(i) % document.graphs->size());
                    std::string text = "edit " + std::to_string(i);
                    text.resize(design.labelChars, 'E');
                    if (design.relabelAll) {
                        const LampLabel label(std::move(text));
                        for (LightPoint& point : line.points)
                            point.label = label;
                    } else {
                        line.points[std::size_t(i) * 7].label = LampLabel(std::move(text));
                    }
                    return std::nullopt;
                },
                nullptr);
            if (!done)
                throw std::logic_error("benchmark edit refused");
        }
        malloc_trim(0);
        const std::int64_t heapWithHistory = heapInUse();
        grewMiB = double(heapWithHistory - startHeap) / Edits / 1048576;
        grewResidentMiB = double(bench::procStatusBytes("VmRSS:") - startResident) / Edits / 1048576;
        chargedMiB = double(chargeOf(*session) - startCharge) / Edits / 1048576;
        undoable = double(session->undoStack().size());
        // What the history keeps is what letting it go frees: an edit beyond a limit of nothing
        // drops every step.
        session->setHistoryLimits({HistoryBudget::LimitBytes, 0});
        if (!session->editDocument(
                "drop", [](ProjectDocument&) { return std::optional<std::string>(); }, nullptr) ||
            session->canUndo())
            throw std::logic_error("benchmark history not dropped");
        malloc_trim(0);
        keptMiB = double(heapWithHistory - heapInUse()) / Edits / 1048576;
        session.reset();
    }
    state.counters["lamps"] = double(design.lines * design.lampsPerLine);
    state.counters["lines"] = double(design.lines);
    state.counters["labelChars"] = double(design.labelChars);
    state.counters["chargedMiB"] = chargedMiB;
    state.counters["grewMiB"] = grewMiB;
    state.counters["grewResidentMiB"] = grewResidentMiB;
    state.counters["keptMiB"] = keptMiB;
    state.counters["chargeOverKept"] = keptMiB > 0 ? chargedMiB / keptMiB : 0;
    state.counters["undoableOf3"] = undoable;
}
BENCHMARK(BM_LabelEditCharge)->DenseRange(0, 3)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RefusedSave(benchmark::State& state)
{
    const ProjectDocument document = labelledLine(2000000, 1024, true);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("refused.vqx"));
    bench::ResidentGrowth growth;
    double refusedMs = 0;
    for (auto _ : state) {
        growth = bench::residentGrowthInChild([&] {
            if (ProjectFileFrontEnd().saveProjectFile(path, document, {}, {}).ok)
                _exit(2);
        });
        const auto begin = std::chrono::steady_clock::now();
        const ProjectSaveResult result = ProjectFileFrontEnd().saveProjectFile(path, document, {}, {});
        refusedMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
        if (result.ok)
            state.SkipWithError("the save was not refused");
    }
    // The parts of the refusal: checking the design, and making its text up to the limit.
    const auto validateBegin = std::chrono::steady_clock::now();
    const bool valid = document.validate().empty();
    const auto textBegin = std::chrono::steady_clock::now();
    try {
        QByteArray text;
        appendProjectDesignText(text, document, {}, 536870912);
    } catch (const DesignTextTooLong&) {}
    const auto textEnd = std::chrono::steady_clock::now();
    state.counters["validateMs"] =
        valid ? std::chrono::duration<double, std::milli>(textBegin - validateBegin).count() : -1;
    state.counters["textToLimitMs"] = std::chrono::duration<double, std::milli>(textEnd - textBegin).count();

    const auto checkBegin = std::chrono::steady_clock::now();
    const bool warned = saveSizeWarning(document, true).has_value();
    const double warnMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - checkBegin).count();
    state.counters["refusedMs"] = refusedMs;
    state.counters["peakMiB"] = double(growth.peak) / 1048576;
    state.counters["leastIndexMiB"] = double(savedIndexTextBytesAtLeast(document)) / 1048576;
    state.counters["warnMs"] = warnMs;
    state.counters["warned"] = warned ? 1 : 0;
}
BENCHMARK(BM_RefusedSave)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
