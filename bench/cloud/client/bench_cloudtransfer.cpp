// Verified transfers against their baselines, each pair in one run (loopback double in-process):
//  - downloading 256 MiB with size and SHA-256 checks through a save file  vs  hashing the same
//    bytes from memory in 1 MiB chunks and writing them to a file in the same folder;
//  - uploading a 256 MiB file (account check, hashing, streamed multipart POST; the double drops
//    the body)  vs  reading the file twice in 1 MiB chunks and hashing it once.
#include "support/LoopbackHttpServer.h"
#include "cloud/client/CloudClient.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace orvane;
using namespace orvane::testing;

namespace {

// Exactly 256 chunks of kChunk, so the download baseline, which always takes a full chunk, ends on
// the payload's last byte. A size that is no multiple of kChunk would make its last view run past
// the buffer.
constexpr qint64 kSize = 256LL * 1024 * 1024;
constexpr qint64 kChunk = 1024 * 1024;
const QString kPath = QStringLiteral("/api/v1/assets/123e4567-e89b-12d3-a456-426614174000/files/original/");

// Built on the first call and kept until the process ends; the download's reply, its digest, the
// baseline and the upload's source file all take their bytes from here.
const QByteArray& payload()
{
    static const QByteArray bytes = [] {
        QByteArray data(kSize, Qt::Uninitialized);
        // The buffer starts uninitialized, so this loop has to write every byte. Bytes 0, 1 and 2
        // become 0, 1 and 2 (131 >> 7 is 1, 262 >> 7 is 2), while byte 43 is already 44 (5633 >>
        // 7). The sequence repeats after 32768 bytes.
        for (qint64 i = 0; i < kSize; ++i)
            data[i] = char((i * 131) >> 7);
        return data;
    }();
    return bytes;
}

QTemporaryDir& folder()
{
    static QTemporaryDir dir;
    return dir;
}

void BM_DownloadToFile(benchmark::State& state)
{
    LoopbackHttpServer server;
    server.route("GET", kPath, LoopbackReply::raw(200, payload(), "application/octet-stream"));
    CloudClient client(server.baseUrl(), nullptr);
    // Hashed before the loop, so the timed part holds only the client's own check against this
    // digest.
    const QString digest = QString::fromLatin1(QCryptographicHash::hash(payload(), QCryptographicHash::Sha256).toHex());
    const QString target = folder().filePath(QStringLiteral("download.bin"));
    for (auto _ : state) {
        const CloudResponse response = client.downloadAssetFile(kPath, target, kSize, digest);
        if (!response.ok())
            state.SkipWithError(qPrintable(response.error));
    }
    state.SetBytesProcessed(state.iterations() * kSize);
}

void BM_DownloadBaseline(benchmark::State& state)
{
    const QString target = folder().filePath(QStringLiteral("baseline.bin"));
    for (auto _ : state) {
        QCryptographicHash hash(QCryptographicHash::Sha256);
        QFile file(target);
        // WriteOnly truncates, so each iteration writes the whole file again instead of adding to
        // the last one.
        file.open(QIODevice::WriteOnly);
        for (qint64 offset = 0; offset < kSize; offset += kChunk) {
            // A view into the payload, not a copy: the baseline pays for hashing and writing
            // alone.
            const QByteArrayView chunk(payload().constData() + offset, kChunk);
            hash.addData(chunk);
            file.write(chunk.data(), chunk.size());
        }
        // Closing inside the iteration hands QFile's buffered bytes to the system while the clock
        // still runs.
        file.close();
        benchmark::DoNotOptimize(hash.result());
    }
    state.SetBytesProcessed(state.iterations() * kSize);
}

QString uploadSource()
{
    const QString path = folder().filePath(QStringLiteral("upload.bin"));
    // Written once per process and then shared by the upload and its baseline, so both read the
    // same file. The QFile is closed at the end of this block, before a caller can open the path.
    if (!QFile::exists(path)) {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(payload());
    }
    return path;
}

void BM_UploadFile(benchmark::State& state)
{
    const QString source = uploadSource();
    LoopbackHttpServer server;
    server.setRecordBodies(false);
    server.route("POST", QStringLiteral("/api/v1/auth/login/"),
                 LoopbackReply::json(
                     200, {{QStringLiteral("access_token"), QStringLiteral("a")},
                           {QStringLiteral("refresh_token"), QStringLiteral("r")},
                           {QStringLiteral("user"), QJsonObject{{QStringLiteral("id"), 1},
                                                                {QStringLiteral("username"), QStringLiteral("u")}}}}));
    // The account's limit is 2 GiB, eight times the file of 256 MiB, so the size stays within what
    // this reply allows.
    server.route("GET", QStringLiteral("/api/v1/auth/me/"),
                 LoopbackReply::json(200, {{QStringLiteral("id"), 1},
                                           {QStringLiteral("username"), QStringLiteral("u")},
                                           {QStringLiteral("can_upload"), true},
                                           {QStringLiteral("max_upload_bytes"), 2147483648.0}}));
    server.route("POST", QStringLiteral("/api/v1/assets/"), LoopbackReply::json(201, {}));
    CloudClient client(server.baseUrl(), nullptr);
    // Logging in before the loop keeps its request out of the time; the routes above have to be in
    // place by then.
    client.login(QStringLiteral("u"), QStringLiteral("p"));
    for (auto _ : state) {
        const CloudResponse response = client.uploadFile(source, {}, QString(), QString(), {}, QString());
        if (!response.ok())
            state.SkipWithError(qPrintable(response.error));
    }
    state.SetBytesProcessed(state.iterations() * kSize);
}

void BM_UploadBaseline(benchmark::State& state)
{
    const QString source = uploadSource();
    QByteArray buffer(kChunk, Qt::Uninitialized);
    for (auto _ : state) {
        QCryptographicHash hash(QCryptographicHash::Sha256);
        // The first pass reads and hashes, the second only reads, as an upload reads its file once
        // for the digest and once to send it.
        for (int pass = 0; pass < 2; ++pass) {
            QFile file(source);
            file.open(QIODevice::ReadOnly);
            qint64 read = 0;
            // Ends at 0 (end of file) or -1 (read error). Only the `read` bytes just delivered are
            // hashed, since the reused buffer may hold older data behind them.
            while ((read = file.read(buffer.data(), kChunk)) > 0) {
                if (pass == 0)
                    hash.addData(QByteArrayView(buffer.constData(), read));
                benchmark::DoNotOptimize(buffer.constData());
            }
        }
        benchmark::DoNotOptimize(hash.result());
    }
    // Counts the file once though it is read twice, so the rate compares directly with the
    // upload's.
    state.SetBytesProcessed(state.iterations() * kSize);
}

} // namespace

// Real time, because processor time would leave out what the main thread spends waiting for the
// socket or the disk.
BENCHMARK(BM_DownloadToFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DownloadBaseline)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UploadFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UploadBaseline)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
