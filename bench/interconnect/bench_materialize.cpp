// Materialising a received live-sync state whose composite holds 5,000 lamps × 2,000 frames, with
// every file already in the receive folder (so the download step only verifies digests), against
// opening the same composite file plus SHA-256 of the same files. Both run in this one process
// and the ratio is printed at the end (target: at most 1.3).
#include "support/LoopbackHttpServer.h"
#include "cloud/client/CloudClient.h"
#include "interconnect/InterconnectDocumentService.h"
#include "model/FrameReadCache.h"
#include "model/ProjectDocument.h"
#include "storage/FrameFileStore.h"
#include "storage/ProjectDocumentJson.h"
#include "storage/ProjectFileFrontEnd.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>

#include "../RatioReporter.h"
#include "LoopbackSignIn.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>

using namespace orvane;
using namespace orvane::testing;

namespace {

// Both benchmarks draw on one Fixture, built on first use: it signs a client in on a loopback
// server, writes a composite and a media file named by their SHA-256 into a receive folder, and
// assembles the state JSON that refers to both by digest and size. The first benchmark hands that
// state to materializeDocument, and the second loads the composite and hashes both files itself.
// After the run main divides their times, looked up by the names they were registered under, so
// those names must stay the same in the registration and in the ratio.
constexpr int kLines = 10;
constexpr int kLampsPerLine = 500; // 5,000 lamps
constexpr int kFrames = 2000;
constexpr qint64 kMediaBytes = 8 * 1024 * 1024;
const QString kMediaAsset = QStringLiteral("11111111-2222-4333-8444-555555555501");
const QString kMediaVersion = QStringLiteral("11111111-2222-4333-8444-555555555502");
const QString kCompositeAsset = QStringLiteral("11111111-2222-4333-8444-555555555503");
const QString kCompositeVersion = QStringLiteral("11111111-2222-4333-8444-555555555504");
const QString kAuthoringId = QStringLiteral("21111111-2222-4333-8444-555555555501");

// Point ids restart at 1 in each line while lamp ids run on through the whole layout. The first
// point of the second line therefore has point id 1 and lamp id 501, and the last lamp of all has
// id 5000.
std::vector<LightGraph> lines(bool reverseFirst)
{
    std::vector<LightGraph> result;
    std::uint64_t lampId = 1;
    for (int l = 0; l < kLines; ++l) {
        LightGraph line;
        line.id = l + 1;
        line.layerId = "lamps-default";
        for (int i = 0; i < kLampsPerLine; ++i) {
            LightPoint point;
            point.id = PointId(i + 1);
            point.lampId = lampId++;
            point.x = i * 10.0;
            point.y = l * 10.0;
            point.radius = 2;
            line.points.push_back(point);
        }
        // Reversing comes after the ids and positions are set, so each point keeps its own and
        // only the order changes: the first line then starts with lamp 500 at x = 4990 and ends
        // with lamp 1 at x = 0.
        if (l == 0 && reverseFirst)
            std::reverse(line.points.begin(), line.points.end());
        result.push_back(std::move(line));
    }
    return result;
}

// Reads in blocks of 1 MiB, so memory use does not grow with the file. Returns an empty string
// when the file cannot be opened, otherwise the digest in lowercase hex, the form used for the
// file names and the references.
QString sha256Of(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    qint64 read = 0;
    while ((read = file.read(buffer.data(), buffer.size())) > 0)
        hash.addData(QByteArrayView(buffer.constData(), read));
    return QString::fromLatin1(hash.result().toHex());
}

// The members are destroyed in reverse order, so the fixture lets go of its client before the
// server it talks to, and the temporary folder goes last.
struct Fixture {
    QTemporaryDir folder;
    std::unique_ptr<LoopbackHttpServer> server;
    std::shared_ptr<CloudClient> client;
    QString receiveFolder;
    QString compositePath;
    QString mediaPath;
    QJsonObject state;
    // Set only at the very end of the constructor. Each early return leaves it false, and the
    // benchmarks then skip with an error instead of timing a half-built state.
    bool ready = false;

    Fixture()
    {
        server = std::make_unique<LoopbackHttpServer>();
        client = orvane::bench::signInOnLoopback(*server);
        if (!client)
            return;
        receiveFolder = folder.filePath(QStringLiteral("receive/42"));
        QDir().mkpath(receiveFolder);

        // The composite: the sender's layout with every frame stored in a frame file.
        ProjectDocument composite;
        composite.mutableGraphs() = lines(false);
        auto store = FrameFileStore::create(composite.frameReadCache, FrameBlockSettings{});
        EffectRecord effect;
        effect.id = 1;
        effect.name = "wave";
        for (int f = 0; f < kFrames; ++f) {
            std::vector<Color> colors(kLines * kLampsPerLine);
            // The 8-bit components wrap, so the colours vary by lamp and by frame: lamp index 300
            // in frame 10 gets 310 mod 256 = 54, then 300 >> 3 = 37, then 10.
            for (std::size_t i = 0; i < colors.size(); ++i)
                colors[i] = Color{std::uint8_t(i + f), std::uint8_t(i >> 3), std::uint8_t(f), 255, 0};
            AnimationFrame frame;
            frame.id = std::uint64_t(f + 1);
            frame.durationMs = 40;
            frame.colors = FrameColorRef(std::make_shared<const std::vector<Color>>(std::move(colors)));
            // The effect keeps the frame that appendFrame returns, not the one built here with its
            // colours in memory.
            effect.frames.push_back(store->appendFrame(frame));
        }
        // Comes after the last append and before the document is saved.
        store->finishWriting();
        composite.effects.push_back(std::move(effect));
        // Saved under a temporary name first, because the final name is the digest of the finished
        // bytes.
        const QString staged = folder.filePath(QStringLiteral("composite.vqx"));
        if (!ProjectFileFrontEnd().saveProjectFile(staged, composite, {}, {}).ok)
            return;
        const QString compositeDigest = sha256Of(staged);
        compositePath = QDir(receiveFolder).filePath(compositeDigest + QStringLiteral(".vqx"));
        QFile::rename(staged, compositePath);

        QByteArray media(kMediaBytes, Qt::Uninitialized);
        // A fixed pattern gives the same digest on every run. The cast keeps the low 8 bits: index
        // 100 gives 13100 >> 7 = 102, and index 251 gives 256, which becomes 0.
        for (qint64 i = 0; i < kMediaBytes; ++i)
            media[i] = char((i * 131) >> 7);
        const QString mediaDigest =
            QString::fromLatin1(QCryptographicHash::hash(media, QCryptographicHash::Sha256).toHex());
        mediaPath = QDir(receiveFolder).filePath(mediaDigest + QStringLiteral(".mp4"));
        QFile file(mediaPath);
        // A short write counts as a failure too, since the file would no longer match the digest
        // and size put in its reference.
        if (!file.open(QIODevice::WriteOnly) || file.write(media) != media.size())
            return;
        file.close();

        // The received design: the same lamps with the first line wired the other way round.
        ProjectDocument received;
        // Lamp 1 is at index 0 of the first line in the composite but at index 499 here, so the
        // two layouts agree by lamp id and not by position in that line.
        received.mutableGraphs() = lines(true);
        AnimationAsset asset;
        asset.id = kAuthoringId.toStdString();
        asset.name = "clip";
        // The project names the clip by its authoring id, while the file on disk is named by
        // digest. The media reference below ties the two together.
        asset.path = QString("media/" + kAuthoringId + ".mp4").toStdString();
        asset.width = 320;
        asset.height = 240;
        received.mutableAnimationAuthoring().assets.push_back(asset);

        // The digest and size must describe the file already in the receive folder, since a
        // mismatch would defeat the point of having it there. The URL is a path without a host.
        const auto reference = [](const QString& asset, const QString& version, const QString& digest, qint64 size,
                                  const QString& component) {
            return QJsonObject{
                {"asset_id", asset},
                {"version_id", version},
                {"component", component},
                {"purpose", "open"},
                {"original_url",
                 QString(QStringLiteral("/api/v1/assets/%1/files/original/?version=%2").arg(asset, version))},
                {"sha256", digest},
                {"byte_size", size}};
        };
        QJsonObject media_reference =
            reference(kMediaAsset, kMediaVersion, mediaDigest, kMediaBytes, QStringLiteral("material"));
        // Must equal the id of the asset in the received project. The composite's reference has no
        // such key, as no authored asset stands for it.
        media_reference.insert("authoring_asset_id", kAuthoringId);
        const QJsonObject compositeReference = reference(kCompositeAsset, kCompositeVersion, compositeDigest,
                                                         QFileInfo(compositePath).size(), QStringLiteral("sampled"));
        state = {{"revision", 1},
                 {"document", QJsonObject{{"project", projectDocumentToJson(received, false)}}},
                 {"references", QJsonArray{media_reference, compositeReference}}};
        ready = true;
    }
};

// Built on the first call, which comes from a benchmark before its timed loop, so the setup is not
// measured and QCoreApplication already exists. Later calls and repeated runs share the same files
// and state.
Fixture& fixture()
{
    static Fixture instance;
    return instance;
}

void BM_MaterializeDocument(benchmark::State& state)
{
    Fixture& f = fixture();
    if (!f.ready) {
        state.SkipWithError("fixture could not be built");
        return;
    }
    const qint64 account = f.client->currentAccountId();
    const quint64 serial = f.client->sessionSerial();
    for (auto _ : state) {
        ProjectLoadResult result =
            InterconnectDocumentService::materializeDocument(f.state, *f.client, account, serial, f.receiveFolder);
        if (!result.document)
            state.SkipWithError(qPrintable(result.error));
        benchmark::DoNotOptimize(result);
    }
    // A request to the server would mean that network transfer was part of the measured time. The
    // check also relies on the request list being empty once the fixture has signed in.
    if (!f.server->requests().isEmpty())
        state.SkipWithError("a file was downloaded");
}

// The composite is read twice in each iteration, once to load it and once to hash it, so the
// baseline pays for the digest check of both files as well as for the load.
void BM_LoadCompositeAndHashBaseline(benchmark::State& state)
{
    Fixture& f = fixture();
    if (!f.ready) {
        state.SkipWithError("fixture could not be built");
        return;
    }
    for (auto _ : state) {
        ProjectLoadResult loaded = ProjectFileFrontEnd().loadProjectFile(f.compositePath);
        if (!loaded.document)
            state.SkipWithError(qPrintable(loaded.error));
        benchmark::DoNotOptimize(loaded);
        benchmark::DoNotOptimize(sha256Of(f.mediaPath));
        benchmark::DoNotOptimize(sha256Of(f.compositePath));
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::RegisterBenchmark("materialize", BM_MaterializeDocument)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("baseline_load_and_hash", BM_LoadCompositeAndHashBaseline)
        ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    orvane::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // A benchmark filter on the command line can leave one of the two out, and then there is no
    // ratio to print.
    if (reporter.times.count("materialize") && reporter.times.count("baseline_load_and_hash"))
        std::printf("\nratio materialize / (load + SHA-256): %.3f (target <= 1.3)\n",
                    reporter.ratio("materialize", "baseline_load_and_hash"));
    benchmark::Shutdown();
    return 0;
}
