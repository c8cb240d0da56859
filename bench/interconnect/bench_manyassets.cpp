// A received state whose animation assets all name one 3 MB video already in the receive folder:
// 64 assets (what a sender may send) load with the file read through SHA-256 once; 1,000 assets
// are refused before any file is touched. Reported per materialisation, which runs on a worker
// thread and holds the one background load meanwhile.
#include "LoopbackSignIn.h"
#include "cloud/client/CloudClient.h"
#include "interconnect/InterconnectDocumentService.h"
#include "model/ProjectDocument.h"
#include "support/DocumentBuilders.h"
#include "storage/ProjectDocumentJson.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

using namespace orvane;
using namespace orvane::testing;

namespace {

// The size is used twice, for the file written to disk and for the byte_size every reference
// states, so the two agree: 3 * 1024 * 1024 = 3,145,728 bytes.
constexpr qint64 kMediaBytes = 3 * 1024 * 1024;
const QString kAsset = QStringLiteral("11111111-2222-4333-8444-555555555501");
const QString kVersion = QStringLiteral("11111111-2222-4333-8444-555555555502");

// Built once and shared by both sizes. The client is declared after the server, so the fixture
// lets go of it first, and the temporary folder goes last.
struct Fixture {
    QTemporaryDir folder;
    std::unique_ptr<LoopbackHttpServer> server = std::make_unique<LoopbackHttpServer>();
    std::shared_ptr<CloudClient> client;
    QString receiveFolder;
    QString digest;
    bool ready = false;

    // Leaves ready false when the sign-in, the opening or the writing fails; the benchmark checks
    // that before it uses the client or the digest.
    Fixture()
    {
        client = orvane::bench::signInOnLoopback(*server);
        if (!client)
            return;
        receiveFolder = folder.filePath(QStringLiteral("receive/42"));
        QDir().mkpath(receiveFolder);
        QByteArray media(kMediaBytes, Qt::Uninitialized);
        // A fixed pattern rather than random bytes, so the digest is the same in every run.
        for (qint64 i = 0; i < kMediaBytes; ++i)
            media[i] = char((i * 131) >> 7);
        digest = QString::fromLatin1(QCryptographicHash::hash(media, QCryptographicHash::Sha256).toHex());
        // The file is named after its own digest, the same value the references carry as sha256.
        QFile file(QDir(receiveFolder).filePath(digest + QStringLiteral(".mp4")));
        ready = file.open(QIODevice::WriteOnly) && file.write(media) == media.size();
    }

    // Builds a received state in which each asset has its own id and media path, while all
    // references share one asset, version and digest. authoring_asset_id ties a reference to its
    // asset in the document.
    QJsonObject state(int assets) const
    {
        ProjectDocument document;
        QJsonArray references;
        for (int i = 0; i < assets; ++i) {
            // The index is zero-padded to 12 digits, so asset 7 ends in 000000000007 and no two
            // ids are equal.
            const QString id = QStringLiteral("21111111-2222-4333-8444-%1").arg(i, 12, 10, QLatin1Char('0'));
            document.mutableAnimationAuthoring().assets.push_back(
                testing::videoClip(id.toStdString(), QString("media/" + id + ".mp4").toStdString()));
            references.append(QJsonObject{
                {"asset_id", kAsset},
                {"version_id", kVersion},
                {"component", "material"},
                {"purpose", "open"},
                {"original_url", QStringLiteral("/api/v1/assets/%1/files/original/?version=%2").arg(kAsset, kVersion)},
                {"sha256", digest},
                {"byte_size", kMediaBytes},
                {"authoring_asset_id", id}});
        }
        return {{"revision", 1},
                {"document", QJsonObject{{"project", projectDocumentToJson(document, false)}}},
                {"references", references}};
    }
};

Fixture& fixture()
{
    // Built on the first call, which comes from a running benchmark and so after main has created
    // the application object.
    static Fixture instance;
    return instance;
}

void BM_ManyAssetsOneFile(benchmark::State& state)
{
    Fixture& f = fixture();
    if (!f.ready) {
        state.SkipWithError("fixture could not be built");
        return;
    }
    const int assets = int(state.range(0));
    // Built before the timed loop, so making the JSON is not part of the figure.
    const QJsonObject received = f.state(assets);
    const qint64 account = f.client->currentAccountId();
    const quint64 serial = f.client->sessionSerial();
    for (auto _ : state) {
        ProjectLoadResult result =
            InterconnectDocumentService::materializeDocument(received, *f.client, account, serial, f.receiveFolder);
        // 64 assets must give a document and 1,000 must not; either mismatch marks the run as an
        // error, with "loaded" as the text when there is no error message to show.
        if (bool(result.document) != (assets <= 64))
            state.SkipWithError(qPrintable(result.error.isEmpty() ? QStringLiteral("loaded") : result.error));
        benchmark::DoNotOptimize(result);
    }
    state.counters["assets"] = assets;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Registered before the run starts, with one size on each side of the limit the benchmark
    // checks.
    benchmark::RegisterBenchmark("many_assets_one_file", BM_ManyAssetsOneFile)
        ->Arg(64)
        ->Arg(1000)
        ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
