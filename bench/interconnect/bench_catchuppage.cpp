// What one catch-up reply costs the GUI thread: a running controller receives a page of 550,000
// events (15.9 MB, under the client's 16 MiB reply limit) against one of 100 events. A 1 ms
// ticker on the GUI thread records the longest stretch it could not run between the hello and the
// end of the catch-up; each iteration reports that stretch (target: under 100 ms for the big page).
// The GUI thread's CPU time over the same stretch is reported as well (ticker included); unlike the
// stall it does not grow when other processes keep the machine busy. A second run sends events on
// the socket until the seen set is full, which shows the per-event cost of the sequence filter.
#include "LoopbackSignIn.h"
#include "cloud/client/CloudClient.h"
#include "interconnect/InterconnectController.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QThreadPool>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <memory>

using namespace orvane;
using namespace orvane::testing;

namespace {

using orvane::bench::eventsPath;
using orvane::bench::kBenchEndpoint;
using orvane::bench::waitFor;

// A compact page of `count` events, built as text: a QJsonArray of half a million objects would
// cost the fixture more than the run.
QByteArray eventPage(int count)
{
    QByteArray body = "{\"results\":[";
    body.reserve(qsizetype(count) * 30 + 64);
    for (int seq = 1; seq <= count; ++seq) {
        if (seq > 1)
            body += ',';
        body += "{\"seq\":\"";
        body += QByteArray::number(seq);
        body += "\",\"type\":\"x\"}";
    }
    body += "],\"more\":false}";
    return body;
}

// CPU time the calling thread has used.
double threadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Runs the event loop, sleeping between events, until `done` holds when the 1 ms ticker looks.
bool waitIdle(QTimer& ticker, const std::function<bool()>& done, int timeoutMs = 120000)
{
    QEventLoop loop;
    bool finished = false;
    const QMetaObject::Connection check = QObject::connect(&ticker, &QTimer::timeout, &loop, [&] {
        if (done()) {
            finished = true;
            loop.quit();
        }
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    QObject::disconnect(check);
    return finished;
}

// The longest time between two ticks of a 1 ms timer while it runs.
struct GuiStallMeter {
    QTimer ticker;
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;

    GuiStallMeter()
    {
        ticker.setTimerType(Qt::PreciseTimer);
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout, [this] { tick(); });
    }

    void start()
    {
        clock.start();
        last = 0;
        longest = 0;
        ticker.start();
    }

    void tick()
    {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
    }

    double stopSeconds()
    {
        tick();
        ticker.stop();
        return double(longest) / 1e9;
    }
};

struct Service {
    std::unique_ptr<LoopbackHttpServer> server = std::make_unique<LoopbackHttpServer>();
    std::shared_ptr<CloudClient> client;
    bool ready = false;

    explicit Service(const QByteArray& page)
    {
        server->setRecordBodies(false);
        client = orvane::bench::signInOnLoopback(*server);
        if (!client)
            return;
        orvane::bench::routeInteropSession(*server);
        server->route("GET", eventsPath(), LoopbackReply::raw(200, page));
        ready = true;
    }

    // A controller whose socket is open but not greeted yet.
    std::unique_ptr<InterconnectController> connectedController(int socket)
    {
        auto controller = std::make_unique<InterconnectController>(client, nullptr);
        controller->start();
        if (!waitFor([&] { return server->webSocketCount() > socket; }))
            return nullptr;
        return controller;
    }

    QString hello() const
    {
        return QString::fromUtf8(
            QJsonDocument(
                QJsonObject{{"type", "hello"}, {"protocol", "interconnect1"}, {"endpoint_id", kBenchEndpoint}})
                .toJson(QJsonDocument::Compact));
    }
};

void BM_CatchUpPage(benchmark::State& state)
{
    Service service(eventPage(int(state.range(0))));
    if (!service.ready) {
        state.SkipWithError("sign-in on the loopback service failed");
        return;
    }
    int socket = 0;
    double guiCpu = 0;
    GuiStallMeter meter;
    for (auto _ : state) {
        auto controller = service.connectedController(socket);
        if (!controller) {
            state.SkipWithError("no event socket");
            return;
        }
        const int asked = service.server->requestCount("GET", eventsPath());
        meter.start();
        const double cpuBefore = threadCpuSeconds();
        service.server->sendText(socket, service.hello());
        const bool done = waitIdle(meter.ticker, [&] {
            return service.server->requestCount("GET", eventsPath()) > asked && controller->requestsInFlight() == 0;
        });
        // The reply's watcher and its copy of the page go on the next turns of the loop.
        waitIdle(
            meter.ticker, [] { return false; }, 50);
        guiCpu += threadCpuSeconds() - cpuBefore;
        state.SetIterationTime(meter.stopSeconds());
        if (!done) {
            state.SkipWithError("the catch-up did not finish");
            return;
        }
        controller.reset();
        QThreadPool::globalInstance()->waitForDone();
        ++socket;
    }
    state.counters["events"] = double(state.range(0));
    // All the GUI thread's own work from the hello to the end of the catch-up, ticker included.
    state.counters["gui_cpu_ms"] = benchmark::Counter(guiCpu * 1000, benchmark::Counter::kAvgIterations);
}

// Live events on the socket, 10,000 of them: past 4,096 every accepted one also drops the oldest
// sequence number. Reported per event, as wall time of the GUI thread handling them.
void BM_LiveEvents(benchmark::State& state)
{
    Service service(eventPage(0));
    if (!service.ready) {
        state.SkipWithError("sign-in on the loopback service failed");
        return;
    }
    constexpr int kEvents = 10000;
    int socket = 0;
    qint64 base = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto controller = service.connectedController(socket);
        if (!controller) {
            state.SkipWithError("no event socket");
            return;
        }
        service.server->sendText(socket, service.hello());
        waitFor([&] { return controller->socketOnline() && controller->requestsInFlight() == 0; });
        for (int i = 1; i <= kEvents; ++i)
            service.server->sendText(socket, QStringLiteral("{\"seq\":\"%1\",\"type\":\"x\"}").arg(base + i));
        const QString last = QString::number(base + kEvents);
        state.ResumeTiming();
        waitFor([&] { return controller->eventCursor() == last; });
        state.PauseTiming();
        controller.reset();
        QThreadPool::globalInstance()->waitForDone();
        ++socket;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kEvents);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::RegisterBenchmark("catch_up_page_gui_stall", BM_CatchUpPage)
        ->Arg(100)
        ->Arg(550000)
        ->UseManualTime()
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("live_events", BM_LiveEvents)->Iterations(3)->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
