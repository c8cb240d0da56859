// What strangers on the network cost the user's session, and how long the real dialler waits to be let
// in among them. Strangers name the right connection with a made-up ticket and connect again as soon as
// they are turned away or dropped, each from an address of its own on the loopback interface (or, with
// "shared" 1, the first of them from the dialler's own 127.0.0.1). "offer" says what the route shows the
// listener of the transport offered to it: 0 never anything; 1 the offer from the moment the dialler
// comes, which the listener learns only by asking then; 2 the offer all along, and the listener asked for
// it before the dialler comes. The cloud is an in-process stand-in that answers every request after
// "cloud_ms" and confirms only the offered ticket. Each iteration lets the strangers churn for "churn_s"
// seconds, counting the requests their ticket checks make of the service over the churn's second half
// (the first is their first tickets, which every address gets checked once), then times the dialler from
// its connect to the listener's "authorized" (target: under 2 s).
// Counters: "service_requests_per_s" (state and verify requests per second, mean of the iterations),
// "checks_per_min_per_address" and "checks_per_min_busiest_address" (ticket checks a minute of each
// stranger address, mean and most), "entry_ms_mean" and "entry_ms_max" (the dialler's time to get in),
// "connect_ms_mean" (of which the time until its TLS WebSocket is up, before any hello),
// "admitted_within_2s" and "refused" (iterations whose dialler was not let in within 10 s), "route_asks_per_min"
// (the listener's questions of the route a minute over the churn's second half).
#include "../../tests/lansync/RawLanPeer.h"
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
#include <QUuid>
#include <QWebSocket>
#include <QWebSocketServer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <map>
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

QString helloText(const QString& ticket, const QString& transport = kTransport)
{
    const QJsonObject hello{{"type", "hello"},
                            {"protocol", "lan-sync1"},
                            {"connection_id", kConnection},
                            {"transport_id", transport},
                            {"ticket", ticket}};
    return QString::fromUtf8(QJsonDocument(hello).toJson(QJsonDocument::Compact));
}

// Ticket checks of the strangers, by the index of the stranger's address, while `counting`.
struct CheckCount {
    bool counting = false;
    bool offerShown = false; // the route shows the offered transport
    int requests = 0;
    int routeAsks = 0;
    std::map<int, int> checksByAddress;
};

// The interop service as far as the listener asks it: the state, and the ticket check. Counts what it is
// asked; a stranger's ticket names its address.
LanSyncController::RequestHook cloudAfter(int delayMs, QObject* context, CheckCount* count)
{
    return [delayMs, context, count](const QByteArray&, const QString& path, const QJsonObject& body,
                                     LanSyncController::Done done) {
        CloudResponse reply{200, {}, QString(), false};
        if (path.endsWith(QLatin1String("/transport/"))) {
            count->routeAsks += count->counting ? 1 : 0;
            const QJsonObject route{{"status", count->offerShown ? "offered" : "none"}, {"transport_id", kTransport}};
            reply.body = {{"protocol", "lan-sync1"}, {"route", route}};
        } else if (path.endsWith(QLatin1String("/state/"))) {
            count->requests += count->counting ? 1 : 0;
            reply.body = {{"revision", 3},
                          {"epoch", 2},
                          {"workspace_id", kWorkspace},
                          {"document", QJsonObject{{"project", QJsonObject{}}}},
                          {"references", QJsonArray{}}};
        } else if (path.endsWith(QLatin1String("/verify/"))) {
            count->requests += count->counting ? 1 : 0;
            const QString ticket = body.value("ticket").toString();
            if (count->counting && ticket.startsWith(QLatin1String("made-up-")))
                ++count->checksByAddress[ticket.section(QLatin1Char('-'), 2, 2).toInt()];
            if (ticket == kTicket) {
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
    QObject context;
    std::unique_ptr<orvane::test::RawLanPeer> peer;
    quint16 port = 0;
    QHostAddress from;
    int addressIndex = 0;
    int connections = 0;
    bool running = true;

    ChurningStranger(quint16 listenerPort, const QHostAddress& address, int index)
        : port(listenerPort)
        , from(address)
        , addressIndex(index)
    {
        open();
    }

    void open()
    {
        peer = std::make_unique<orvane::test::RawLanPeer>();
        orvane::test::RawLanPeer* current = peer.get();
        // A stranger knows the connection, not the transport the service offered.
        peer->onUpgraded = [this, current] {
            const QString transport = QUuid::createUuid().toString(QUuid::WithoutBraces);
            const QString ticket = QStringLiteral("made-up-%1-%2").arg(addressIndex).arg(++connections);
            current->sendText(QJsonDocument::fromJson(helloText(ticket, transport).toUtf8()).object());
        };
        peer->onClosed = [this] {
            if (running)
                QTimer::singleShot(0, &context, [this] { open(); });
        };
        peer->open(port, from);
    }
};

void BM_PeerAmongChurningStrangers(benchmark::State& state)
{
    static const LanTlsIdentity identity = LanTlsIdentity::generate();
    const int cloudDelayMs = int(state.range(0));
    const bool shared = state.range(1) != 0;
    const int offer = int(state.range(2));
    const int strangerCount = int(state.range(3));
    const qint64 churnMs = state.range(4) * 1000;
    int admittedWithin2s = 0;
    int refused = 0;
    double entryTotalMs = 0;
    double connectTotalMs = 0;
    double entryMaxMs = 0;
    double requestsPerSecond = 0;
    double checksPerMinute = 0;
    double busiestPerMinute = 0;
    double routeAsksPerMinute = 0;
    int rounds = 0;
    for (auto _ : state) {
        QObject context;
        CheckCount count;
        count.offerShown = offer == 2;
        auto lan = std::make_unique<LanSyncController>(cloudAfter(cloudDelayMs, &context, &count), nullptr);
        lan->setInterfaceSourceForTest([] { return QList<LanInterface>{}; });
        lan->setIdentitySourceForTest([] { return identity; });
        lan->configure(kListener, true);
        lan->setConnection(kConnection, false);
        auto* server = lan->findChild<QWebSocketServer*>();
        if (!server || !waitFor([&] { return server->isListening(); }, 30000)) {
            state.SkipWithError("the listener did not start");
            return;
        }
        std::vector<std::unique_ptr<ChurningStranger>> strangers;
        for (int i = 0; i < strangerCount; ++i) {
            const QHostAddress from = shared && i == 0 ? QHostAddress(QHostAddress::LocalHost)
                                                       : QHostAddress(QStringLiteral("127.0.0.%1").arg(2 + i));
            strangers.push_back(std::make_unique<ChurningStranger>(server->serverPort(), from, i));
        }
        waitFor([] { return false; }, churnMs / 2);
        count.counting = true;
        QElapsedTimer churn;
        churn.start();
        waitFor([] { return false; }, churnMs - churnMs / 2);
        count.counting = false;
        const double minutes = double(churn.elapsed()) / 60000.0;
        routeAsksPerMinute += double(count.routeAsks) / minutes;
        requestsPerSecond += double(count.requests) / (minutes * 60.0);
        int checks = 0;
        int busiest = 0;
        for (const auto& [address, addressChecks] : count.checksByAddress) {
            checks += addressChecks;
            busiest = std::max(busiest, addressChecks);
        }
        // Every stranger calls from an address of its own, checked or not in this while.
        checksPerMinute += double(checks) / strangerCount / minutes;
        busiestPerMinute = std::max(busiestPerMinute, double(busiest) / minutes);

        // The service's event of the offer makes the owner poll the route, as it does in the program.
        if (offer == 2) {
            lan->negotiate();
            waitFor([] { return false; }, cloudDelayMs + 20);
        }
        count.offerShown = offer != 0;
        QUrl url(QStringLiteral("wss://127.0.0.1/lan/v1/sync/"));
        url.setPort(server->serverPort());
        QWebSocket dialler;
        dialler.setSslConfiguration(trustingAnything());
        bool authorized = false;
        bool closed = false;
        QElapsedTimer clock;
        double connectMs = -1;
        QObject::connect(&dialler, &QWebSocket::connected, &dialler, [&] {
            connectMs = double(clock.nsecsElapsed()) / 1e6;
            dialler.sendTextMessage(helloText(kTicket));
        });
        QObject::connect(&dialler, &QWebSocket::textMessageReceived, &dialler, [&](const QString& message) {
            authorized = QJsonDocument::fromJson(message.toUtf8()).object().value("type") == QJsonValue("authorized");
        });
        QObject::connect(&dialler, &QWebSocket::disconnected, &dialler, [&] { closed = true; });
        clock.start();
        dialler.open(url);
        waitFor([&] { return authorized || closed; }, 10000);
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        state.SetIterationTime(ms / 1000);
        entryTotalMs += ms;
        entryMaxMs = std::max(entryMaxMs, ms);
        connectTotalMs += connectMs >= 0 ? connectMs : ms;
        admittedWithin2s += authorized && ms < 2000 ? 1 : 0;
        refused += authorized ? 0 : 1;
        ++rounds;

        for (auto& stranger : strangers)
            stranger->running = false;
        strangers.clear();
        dialler.abort();
        lan.reset();
        // The sockets dropped above are deleted by the event loop before the next round.
        waitFor([] { return false; }, 50);
    }
    state.counters["service_requests_per_s"] = rounds > 0 ? requestsPerSecond / rounds : 0;
    state.counters["checks_per_min_per_address"] = rounds > 0 ? checksPerMinute / rounds : 0;
    state.counters["checks_per_min_busiest_address"] = busiestPerMinute;
    state.counters["entry_ms_mean"] = rounds > 0 ? entryTotalMs / rounds : 0;
    state.counters["entry_ms_max"] = entryMaxMs;
    state.counters["connect_ms_mean"] = rounds > 0 ? connectTotalMs / rounds : 0;
    state.counters["admitted_within_2s"] = admittedWithin2s;
    state.counters["refused"] = refused;
    state.counters["route_asks_per_min"] = rounds > 0 ? routeAsksPerMinute / rounds : 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::RegisterBenchmark("peer_among_four_churning_strangers", BM_PeerAmongChurningStrangers)
        ->Args({5, 0, 0, 4, 8})
        ->Args({50, 0, 0, 4, 8})
        ->Args({5, 1, 0, 4, 8})
        ->Args({5, 1, 1, 4, 8})
        ->Args({5, 1, 2, 4, 8})
        ->ArgNames({"cloud_ms", "shared", "offer", "strangers", "churn_s"})
        ->UseManualTime()
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond);
    // Strangers of many addresses, churning long enough for most addresses to have failed, not all.
    benchmark::RegisterBenchmark("peer_among_many_stranger_addresses", BM_PeerAmongChurningStrangers)
        ->Args({5, 0, 0, 16, 30})
        ->Args({5, 0, 1, 16, 30})
        ->Args({5, 0, 2, 16, 30})
        ->Args({5, 0, 0, 64, 30})
        ->Args({5, 0, 1, 64, 30})
        ->Args({5, 0, 2, 64, 30})
        ->ArgNames({"cloud_ms", "shared", "offer", "strangers", "churn_s"})
        ->UseManualTime()
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
