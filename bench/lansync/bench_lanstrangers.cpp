// How long the real dialler waits to be let in while strangers keep the listener busy: four callers
// on the loopback address name the right connection with a made-up ticket and connect again as soon
// as they are turned away. The cloud is an in-process stand-in that answers every request after the
// given delay (ms, the benchmark's argument) and confirms only the offered ticket. Each iteration
// times the dialler from its connect to the listener's "authorized" (target: under 2 s);
// "admitted_within_2s" counts the iterations that made it, "refused" those turned away.
#include "../EventLoopWait.h"
#include "cloud/client/CloudResponse.h"
#include "lansync/LanSyncController.h"
#include "lansync/LanTlsIdentity.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>
#include <QWebSocketServer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

using namespace orvane;
using orvane::bench::waitFor;

namespace {

const QString kListener = QStringLiteral("10000000-0000-4000-8000-000000000001");
const QString kConnection = QStringLiteral("c0000000-0000-4000-8000-00000000000c");
const QString kWorkspace = QStringLiteral("a0000000-0000-4000-8000-00000000000a");
const QString kTransport = QStringLiteral("7abc0000-0000-4000-8000-00000000def7");
const QString kTicket = QStringLiteral("the-offered-ticket");

QString helloText(const QString& ticket)
{
    const QJsonObject hello{{"type", "hello"},
                            {"protocol", "lan-sync1"},
                            {"connection_id", kConnection},
                            {"transport_id", kTransport},
                            {"ticket", ticket}};
    return QString::fromUtf8(QJsonDocument(hello).toJson(QJsonDocument::Compact));
}

// The interop service as far as the listener asks it: the state, and the ticket check.
LanSyncController::RequestHook cloudAfter(int delayMs, QObject* context)
{
    return [delayMs, context](const QByteArray&, const QString& path, const QJsonObject& body,
                              LanSyncController::Done done) {
        CloudResponse reply{200, {}, QString(), false};
        if (path.endsWith(QLatin1String("/state/"))) {
            reply.body = {{"revision", 3},
                          {"epoch", 2},
                          {"workspace_id", kWorkspace},
                          {"document", QJsonObject{{"project", QJsonObject{}}}},
                          {"references", QJsonArray{}}};
        } else if (path.endsWith(QLatin1String("/verify/"))) {
            if (body.value("ticket").toString() == kTicket) {
                reply.body = {{"status", "active"},
                              {"transport_id", kTransport},
                              {"epoch", 2},
                              {"workspace_id", kWorkspace},
                              {"base_revision", 3},
                              {"expires_in", 30},
                              {"listener_endpoint_id", kListener},
                              {"references", QJsonArray{}}};
            } else {
                reply = CloudResponse{403, {{"detail", "ticket refused"}}, QStringLiteral("refused"), false};
            }
        }
        QTimer::singleShot(delayMs, context, [done, reply] { done(reply); });
    };
}

QSslConfiguration trustingAnything()
{
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    return tls;
}

struct ChurningStranger {
    QWebSocket socket;
    QUrl url;
    bool running = true;

    explicit ChurningStranger(const QUrl& target)
        : url(target)
    {
        socket.setSslConfiguration(trustingAnything());
        QObject::connect(&socket, &QWebSocket::connected, &socket,
                         [this] { socket.sendTextMessage(helloText(QStringLiteral("made-up"))); });
        QObject::connect(&socket, &QWebSocket::disconnected, &socket, [this] {
            if (running)
                QTimer::singleShot(0, &socket, [this] { socket.open(url); });
        });
        socket.open(url);
    }
};

void BM_PeerAmongChurningStrangers(benchmark::State& state)
{
    static const LanTlsIdentity identity = LanTlsIdentity::generate();
    const int cloudDelayMs = int(state.range(0));
    int admittedWithin2s = 0;
    int refused = 0;
    double slowestMs = 0;
    for (auto _ : state) {
        QObject context;
        auto lan = std::make_unique<LanSyncController>(cloudAfter(cloudDelayMs, &context), nullptr);
        lan->setInterfaceSourceForTest([] { return QList<LanInterface>{}; });
        lan->setIdentitySourceForTest([] { return identity; });
        lan->configure(kListener, true);
        lan->setConnection(kConnection, false);
        auto* server = lan->findChild<QWebSocketServer*>();
        if (!server || !waitFor([&] { return server->isListening(); }, 30000)) {
            state.SkipWithError("the listener did not start");
            return;
        }
        QUrl url(QStringLiteral("wss://127.0.0.1/lan/v1/sync/"));
        url.setPort(server->serverPort());
        std::vector<std::unique_ptr<ChurningStranger>> strangers;
        for (int i = 0; i < 4; ++i)
            strangers.push_back(std::make_unique<ChurningStranger>(url));
        // The strangers are well under way before the dialler comes.
        waitFor([&] { return lan->strangerFailureCount() >= 8; }, 30000);

        QWebSocket dialler;
        dialler.setSslConfiguration(trustingAnything());
        bool authorized = false;
        bool closed = false;
        QObject::connect(&dialler, &QWebSocket::connected, &dialler,
                         [&] { dialler.sendTextMessage(helloText(kTicket)); });
        QObject::connect(&dialler, &QWebSocket::textMessageReceived, &dialler, [&](const QString& message) {
            authorized = QJsonDocument::fromJson(message.toUtf8()).object().value("type") == QJsonValue("authorized");
        });
        QObject::connect(&dialler, &QWebSocket::disconnected, &dialler, [&] { closed = true; });
        QElapsedTimer clock;
        clock.start();
        dialler.open(url);
        waitFor([&] { return authorized || closed; }, 10000);
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        state.SetIterationTime(ms / 1000);
        slowestMs = std::max(slowestMs, ms);
        admittedWithin2s += authorized && ms < 2000 ? 1 : 0;
        refused += authorized ? 0 : 1;

        for (auto& stranger : strangers)
            stranger->running = false;
        strangers.clear();
        dialler.abort();
        lan.reset();
        // The sockets dropped above are deleted by the event loop before the next round.
        waitFor([] { return false; }, 50);
    }
    state.counters["admitted_within_2s"] = admittedWithin2s;
    state.counters["refused"] = refused;
    state.counters["slowest_ms"] = slowestMs;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::RegisterBenchmark("peer_among_four_churning_strangers", BM_PeerAmongChurningStrangers)
        ->Arg(5)
        ->Arg(50)
        ->UseManualTime()
        ->Iterations(10)
        ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
