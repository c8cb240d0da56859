// What a LAN publication costs as a patch against the full snapshot it replaces: the editor's diff and
// message, the receiver's parse, patch and check, and the bytes on the wire. Baseline and candidate run
// in this one process and the ratios are printed at the end.
#include "cloud/client/CanonicalUuid.h"
#include "lansync/LanJsonPatch.h"
#include "lansync/LanProjectState.h"
#include "storage/ProjectDocumentJson.h"

#include <QJsonDocument>
#include "../RatioReporter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

using namespace orvane;

namespace {

// Times sending and receiving a document change, once as a whole snapshot and once as a patch, for
// four edits on a large and a small lamp grid. Before the run, main stores the state before and
// after each edit in cases() under a name such as "2MiB/A" and registers the benchmarks with that
// name, by which they find their case again. Afterwards main pairs the times by the same names and
// builds the two messages once more to compare their sizes.
QJsonObject stateOf(const ProjectDocument& document)
{
    return {{QStringLiteral("project"), projectDocumentToJson(document, false)}};
}

qint64 compactSize(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact).size();
}

// A lamp grid grown until its compact state lies in [low, high] bytes.
ProjectDocument gridOfSize(qint64 low, qint64 high)
{
    // When the state is too small, the missing bytes are divided by the average bytes per row.
    // With 10 rows taking 10,000 bytes and low at 245,760, that adds 235 + 1 rows and tries 246
    // next. When it is too large, one row is taken off. The range must be wider than one row's
    // bytes, or the loop could step back and forth across it without end.
    int rows = 10;
    for (;;) {
        ProjectDocument document;
        document.replaceWithGrid(rows, 100, 10, 3);
        const qint64 size = compactSize(stateOf(document));
        if (size >= low && size <= high)
            return document;
        rows = size < low ? rows + std::max(1, int((low - size) / (size / rows) + 1)) : rows - 1;
    }
}

enum Edit { OneX, SixteenScalars, TwoHundredScalars, AppendLamp };

// Takes the document by value, so the caller's grid stays as it was and can serve as the "before"
// state of each edit.
ProjectDocument edited(ProjectDocument document, Edit edit)
{
    std::vector<LightPoint>& points = document.mutableBackgroundPoints();
    const std::size_t n = points.size();
    switch (edit) {
    case OneX:
        points[n / 2].x += 1;
        break;
    case SixteenScalars:
        // Multiplying before dividing spreads the edits over the whole array: with 1,000 points
        // the indices are 0, 62, 125 and so on up to 937. They are distinct as long as there are
        // at least 16 points, and the next case needs at least 200.
        for (std::size_t i = 0; i < 16; ++i)
            points[i * n / 16].y += 1;
        break;
    case TwoHundredScalars:
        for (std::size_t i = 0; i < 200; ++i)
            points[i * n / 200].x += 1;
        break;
    case AppendLamp: {
        // A copy of the last lamp, moved by the grid's spacing of 10 and given the next id. Its
        // other fields stay equal to that lamp's, and the grid must not be empty.
        LightPoint lamp = points.back();
        lamp.id += 1;
        lamp.x += 10;
        points.push_back(lamp);
    }
    }
    return document;
}

struct Case {
    QJsonObject before;
    QJsonObject after;
};

// Filled by main before the benchmarks run and only read after that. The benchmarks look names up
// with at(), which throws on an unknown name instead of adding an empty case.
std::map<std::string, Case>& cases()
{
    static std::map<std::string, Case> all;
    return all;
}

// Both message kinds carry these same fields with fresh ids, so the envelope weighs on the
// snapshot and the patch alike in time and in size.
QJsonObject envelope(const QString& type)
{
    return {{"type", type}, {"connection_id", newCanonicalUuid()}, {"transport_id", newCanonicalUuid()},
            {"epoch", 2},   {"workspace_id", newCanonicalUuid()},  {"command_id", newCanonicalUuid()}};
}

QByteArray snapshotText(const QJsonObject& document)
{
    QJsonObject message = envelope("snapshot");
    message.insert("stream_seq", 2);
    message.insert("document", document);
    message.insert("references", QJsonArray{});
    return QJsonDocument(message).toJson(QJsonDocument::Compact);
}

QByteArray patchText(const QJsonArray& ops)
{
    QJsonObject message = envelope("patch");
    message.insert("stream_seq", 2);
    // The patch leads from sequence 1 to 2, and the snapshot carries 2 as well, so both messages
    // bring the receiver to the same point in the stream.
    message.insert("base_stream_seq", 1);
    message.insert("ops", ops);
    return QJsonDocument(message).toJson(QJsonDocument::Compact);
}

void editorSnapshot(benchmark::State& state, std::string name)
{
    const Case& c = cases().at(name);
    for (auto _ : state)
        benchmark::DoNotOptimize(snapshotText(c.after));
}

void editorPatch(benchmark::State& state, std::string name)
{
    const Case& c = cases().at(name);
    for (auto _ : state) {
        // When the diff gives up, its own cost is what is paid before the snapshot goes out.
        const QJsonArray ops = diffDocuments(c.before, c.after);
        if (!ops.isEmpty())
            benchmark::DoNotOptimize(patchText(ops));
    }
}

void receiverSnapshot(benchmark::State& state, std::string name)
{
    // Built before the loop, so the sender's work does not count towards the receiver's time.
    const QByteArray text = snapshotText(cases().at(name).after);
    for (auto _ : state) {
        const QJsonObject message = QJsonDocument::fromJson(text).object();
        if (!validateProjectState(message.value("document").toObject(), {}, nullptr))
            state.SkipWithError("invalid snapshot");
    }
}

void receiverPatch(benchmark::State& state, std::string name)
{
    const Case& c = cases().at(name);
    const QByteArray text = patchText(diffDocuments(c.before, c.after));
    for (auto _ : state) {
        const QJsonObject message = QJsonDocument::fromJson(text).object();
        QJsonObject result;
        // The base is const and the result starts empty in each iteration, so every pass applies
        // the patch to the same state instead of to the outcome of the last one.
        if (!applyPatch(c.before, message.value("ops").toArray(), {}, result, nullptr))
            state.SkipWithError("patch refused");
    }
}

} // namespace

int main(int argc, char** argv)
{
    const ProjectDocument large = gridOfSize(1835008, 2097152 - 4096); // 1.75 to 2.0 MiB
    const ProjectDocument small = gridOfSize(240 * 1024, 272 * 1024);
    const struct {
        const char* name;
        Edit edit;
    } edits[] = {{"A", OneX}, {"B", SixteenScalars}, {"C", TwoHundredScalars}, {"D", AppendLamp}};
    std::vector<std::string> names;
    for (const auto& [label, document] : {std::pair{"2MiB", &large}, std::pair{"256KiB", &small}}) {
        for (const auto& edit : edits) {
            const std::string name = std::string(label) + "/" + edit.name;
            // Made afresh from the documents, sharing no JSON containers, as the owner prepares them.
            cases()[name] = {stateOf(*document), stateOf(edited(*document, edit.edit))};
            names.push_back(name);
            benchmark::RegisterBenchmark(("editor_snapshot/" + name).c_str(), editorSnapshot, name);
            benchmark::RegisterBenchmark(("editor_patch/" + name).c_str(), editorPatch, name);
            benchmark::RegisterBenchmark(("receiver_snapshot/" + name).c_str(), receiverSnapshot, name);
            // The receiver's patch is measured only for the two smallest edits. The report below
            // tells the cases apart by whether a time for it exists.
            if (edit.edit == OneX || edit.edit == SixteenScalars)
                benchmark::RegisterBenchmark(("receiver_patch/" + name).c_str(), receiverPatch, name);
        }
    }
    benchmark::Initialize(&argc, argv);
    orvane::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\nratios (target: editor <= 2.0, receiver <= 1.1, wire <= 0.01)\n");
    for (const std::string& name : names) {
        const Case& c = cases().at(name);
        const double editor = reporter.ratio("editor_patch/" + name, "editor_snapshot/" + name);
        std::printf("%-10s state %lld bytes  editor %.3f", name.c_str(), compactSize(c.after), editor);
        if (reporter.times.count("receiver_patch/" + name)) {
            const double receiver = reporter.ratio("receiver_patch/" + name, "receiver_snapshot/" + name);
            const double wire =
                double(patchText(diffDocuments(c.before, c.after)).size()) / double(snapshotText(c.after).size());
            std::printf("  receiver %.3f  wire %.5f", receiver, wire);
        } else {
            // Runs the diff again to show what it really does with this edit: an empty list of
            // operations means that the snapshot would be sent.
            std::printf("  (diff gives up: %s)", diffDocuments(c.before, c.after).isEmpty() ? "snapshot" : "patch");
        }
        std::printf("\n");
    }
    return 0;
}
