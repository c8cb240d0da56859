// Small state-changing requests one after another (a POST of a short JSON body answered 200 with a
// short JSON body) against the loopback double, plain and over TLS:
//  - as the program sends them, each through sendOnce on a connection opened for it alone  vs
//  - each through one network manager shared by all, on the connection the first one opened.
// The table gives the time per request; cold_ms is the first request of a run, outside the loop
// (with the shared manager it is the one that opens the connection). Run with
// --benchmark_repetitions=3 for the ratios of repetitions run in the same round.
#include "../../RatioReporter.h"
#include "support/LoopbackHttpServer.h"
#include "support/LoopbackTls.h"
#include "cloud/client/CloudExchange.h"
#include "cloud/client/OneShotBody.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

using namespace orvane;
using namespace orvane::testing;

namespace {

const QString kPath = QStringLiteral("/api/v1/projects/123e4567-e89b-12d3-a456-426614174000/rename/");
constexpr int kRequests = 100;
constexpr int kTimeoutMs = 10000;

QNetworkRequest jsonRequest(const LoopbackHttpServer& server, OneShotBody*& body)
{
    QNetworkRequest request = makeCloudRequest(server.url(kPath), QStringLiteral("token"), "application/json");
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json; charset=utf-8"));
    body = new OneShotBody;
    body->append(QJsonDocument(QJsonObject{{QStringLiteral("name"), QStringLiteral("Stage left")}})
                     .toJson(QJsonDocument::Compact));
    return request;
}

// One request and its reply; false with the reason in `error` when it did not come back 200.
bool write(const LoopbackHttpServer& server, QNetworkAccessManager* shared, QString& error)
{
    OneShotBody* body = nullptr;
    QNetworkRequest request = jsonRequest(server, body);
    QNetworkReply* reply = nullptr;
    if (shared) {
        // The same request as sendOnce makes, on whichever connection the manager keeps.
        body->open(QIODevice::ReadOnly);
        request.setHeader(QNetworkRequest::ContentLengthHeader, body->size());
        request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
        reply = shared->sendCustomRequest(request, "POST", body);
        body->setParent(reply);
    } else {
        reply = sendOnce(request, "POST", body);
    }
    const CloudReplyData data = readCloudReply(reply, kTimeoutMs);
    if (data.status == 200 && data.error.isEmpty())
        return true;
    error = QStringLiteral("HTTP %1: %2").arg(data.status).arg(data.error);
    return false;
}

void BM_Writes(benchmark::State& state, bool tls, bool keptAlive)
{
    if (tls && !LoopbackTls::installed()) {
        state.SkipWithError(qPrintable(LoopbackTls::failure()));
        return;
    }
    const std::unique_ptr<LoopbackHttpServer> server =
        tls ? std::make_unique<LoopbackHttpServer>(*LoopbackTls::installed()) : std::make_unique<LoopbackHttpServer>();
    server->setRecordBodies(false);
    server->route("POST", kPath, LoopbackReply::json(200, {{QStringLiteral("id"), 7}, {QStringLiteral("ok"), true}}));
    std::unique_ptr<QNetworkAccessManager> shared;
    if (keptAlive)
        shared = std::make_unique<QNetworkAccessManager>();
    QString error;
    QElapsedTimer cold;
    cold.start();
    if (!write(*server, shared.get(), error)) {
        state.SkipWithError(qPrintable(error));
        return;
    }
    state.counters["cold_ms"] = double(cold.nsecsElapsed()) / 1e6;
    for (auto _ : state) {
        if (!write(*server, shared.get(), error)) {
            state.SkipWithError(qPrintable(error));
            break;
        }
    }
}

// The kept time of the case whose name begins with `prefix` (names carry the run's options after it).
std::string caseNamed(const bench::RatioReporter& reporter, const std::string& prefix)
{
    for (const auto& [name, time] : reporter.times) {
        if (name.rfind(prefix, 0) == 0)
            return name;
    }
    return {};
}

void printPair(const bench::RatioReporter& reporter, const char* scheme)
{
    const std::string own = caseNamed(reporter, std::string(scheme) + "/own_connection");
    const std::string kept = caseNamed(reporter, std::string(scheme) + "/kept_alive");
    if (own.empty() || kept.empty())
        return;
    std::printf("%-5s  own connection %.2f ms, kept alive %.2f ms per request: %.2f times, %.2f ms more\n", scheme,
                reporter.times.at(own), reporter.times.at(kept), reporter.ratio(own, kept),
                reporter.times.at(own) - reporter.times.at(kept));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    LoopbackTls::install();
    for (const bool tls : {false, true}) {
        const char* scheme = tls ? "tls" : "plain";
        for (const bool keptAlive : {false, true}) {
            const std::string name = std::string(scheme) + (keptAlive ? "/kept_alive" : "/own_connection");
            benchmark::RegisterBenchmark(name.c_str(), BM_Writes, tls, keptAlive)
                ->Iterations(kRequests)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    }
    benchmark::Initialize(&argc, argv);
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nper request (medians of repetitions; ratio own connection / kept alive)\n");
    printPair(reporter, "plain");
    printPair(reporter, "tls");
    benchmark::Shutdown();
    return 0;
}
