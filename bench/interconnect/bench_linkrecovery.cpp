// How the interconnect link recovers against the loopback service, in real time (not a Google
// Benchmark run: the figures are delays of the controller's own timers, printed as text).
//  1. A service that greets every socket and closes it with 4410 at once, for --minutes (default
//     5): the delays from each close to the next socket, and the tickets and catch-ups per minute.
//  2. A catch-up the service refuses three times while the socket stays up, then answers; once
//     the link has held for 12 s the socket drops: the delay until the next socket.
//  3. 150 stored events, a refused catch-up, then --live events (default 5,000) on the socket,
//     which the service keeps as well; once the catch-up goes through: events handed on twice.
//  4. A 4410 loop for --loop seconds (default 60), then repaired after one last close: an event the
//     service makes the moment the first catch-up after that close is answered, and its delay until
//     it is handed on.
//  5. A long outage: --events events kept (default 20,000), every other one also sent live while
//     the catch-up is refused; once it goes through: events handed on, lost and given up.
#include "LoopbackSignIn.h"
#include "cloud/client/CloudClient.h"
#include "interconnect/InterconnectController.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <utility>

using namespace orvane;
using namespace orvane::testing;

namespace {

using orvane::bench::eventsPath;
using orvane::bench::interopPath;
using orvane::bench::kBenchEndpoint;
using orvane::bench::waitFor;

QString hello()
{
    return QString::fromUtf8(
        QJsonDocument(QJsonObject{{"type", "hello"}, {"protocol", "interconnect1"}, {"endpoint_id", kBenchEndpoint}})
            .toJson(QJsonDocument::Compact));
}

QString event(int seq)
{
    return QStringLiteral("{\"seq\":\"%1\",\"type\":\"contacts.changed\"}").arg(seq);
}

void runFor(qint64 ms)
{
    waitFor([] { return false; }, ms);
}

// The events the service keeps, served page by page; the first `refusals` pages are a 503.
struct EventStore {
    QMutex mutex;
    int kept = 0;
    int refusals = 0;
    // When each page was answered, on `clock` when set.
    const QElapsedTimer* clock = nullptr;
    QList<qint64> answeredAt;

    LoopbackReply answer(const LoopbackRequest& request)
    {
        QMutexLocker locker(&mutex);
        if (refusals > 0) {
            --refusals;
            return LoopbackReply::json(503, {{"detail", "busy"}});
        }
        const int after = request.queryItem(QStringLiteral("after_seq")).toInt();
        const int limit = request.queryItem(QStringLiteral("limit")).toInt();
        QJsonArray page;
        int seq = after + 1;
        for (; seq <= kept && page.size() < limit; ++seq)
            page.append(QJsonObject{{"seq", QString::number(seq)}, {"type", "contacts.changed"}});
        const bool more = seq <= kept;
        if (clock)
            answeredAt.append(clock->elapsed());
        return LoopbackReply::json(
            200, {{"results", page}, {"more", more}, {"next_seq", QString::number(std::max(after, seq - 1))}});
    }
};

struct Service {
    std::unique_ptr<LoopbackHttpServer> server = std::make_unique<LoopbackHttpServer>();
    std::shared_ptr<CloudClient> client;
    std::shared_ptr<EventStore> events = std::make_shared<EventStore>();
    bool ready = false;

    explicit Service(std::function<void(LoopbackHttpServer&, int)> onOpened)
    {
        server->setRecordBodies(false);
        client = orvane::bench::signInOnLoopback(*server);
        if (!client)
            return;
        orvane::bench::routeInteropSession(*server);
        server->route("POST", interopPath(QStringLiteral("endpoints/%1/heartbeat/").arg(kBenchEndpoint)),
                      LoopbackReply::json(200, {}));
        auto store = events;
        server->handle("GET", eventsPath(), [store](const LoopbackRequest& request) { return store->answer(request); });
        LoopbackHttpServer* raw = server.get();
        server->onWebSocketOpened([raw, onOpened](int connection) { onOpened(*raw, connection); });
        ready = true;
    }
};

// Times in ms since the start, written on the server's thread.
struct Timeline {
    QMutex mutex;
    QElapsedTimer clock;
    QList<qint64> opened;
    QList<qint64> closed;
};

int fourTenLoop(double minutes)
{
    auto timeline = std::make_shared<Timeline>();
    timeline->clock.start();
    Service service([timeline](LoopbackHttpServer& server, int connection) {
        server.sendText(connection, hello());
        server.closeWebSocket(connection, 4410);
        QMutexLocker locker(&timeline->mutex);
        const qint64 now = timeline->clock.elapsed();
        timeline->opened.append(now);
        timeline->closed.append(now);
    });
    if (!service.ready)
        return 1;
    InterconnectController controller(service.client, nullptr);
    controller.start();
    const qint64 length = qint64(minutes * 60000);
    runFor(length);
    QMutexLocker locker(&timeline->mutex);
    std::printf("4410 loop: %.1f minutes, %lld sockets, %d tickets, %d catch-up requests\n", minutes,
                static_cast<long long>(timeline->opened.size()),
                service.server->requestCount("POST", interopPath(QStringLiteral("tickets/"))),
                service.server->requestCount("GET", eventsPath()));
    std::printf("  close -> next socket (s):");
    for (qsizetype i = 1; i < timeline->opened.size(); ++i)
        std::printf(" %.2f", double(timeline->opened.at(i) - timeline->closed.at(i - 1)) / 1000.0);
    std::printf("\n  sockets per minute:");
    for (qint64 start = 0; start < length; start += 60000) {
        const auto count = std::count_if(timeline->opened.begin(), timeline->opened.end(),
                                         [&](qint64 t) { return t >= start && t < start + 60000; });
        std::printf(" %lld", static_cast<long long>(count));
    }
    std::printf("\n");
    return 0;
}

int afterRecovery()
{
    auto timeline = std::make_shared<Timeline>();
    timeline->clock.start();
    Service service([timeline](LoopbackHttpServer& server, int connection) {
        server.sendText(connection, hello());
        QMutexLocker locker(&timeline->mutex);
        timeline->opened.append(timeline->clock.elapsed());
    });
    if (!service.ready)
        return 1;
    service.events->refusals = 3;
    InterconnectController controller(service.client, nullptr);
    controller.start();
    // 1 + 2 + 4 s of retries, then the catch-up that goes through.
    if (!waitFor([&] { return service.server->requestCount("GET", eventsPath()) >= 4; }, 60000))
        return 1;
    const qint64 recovered = timeline->clock.elapsed();
    runFor(12000);
    const qint64 dropped = timeline->clock.elapsed();
    service.server->dropWebSocket(0);
    if (!waitFor([&] { return service.server->webSocketCount() >= 2; }, 120000))
        return 1;
    QMutexLocker locker(&timeline->mutex);
    std::printf("after a recovery: catch-up through at %.1f s, socket held %.1f s, dropped, next socket after "
                "%.2f s\n",
                double(recovered) / 1000.0, double(dropped - recovered) / 1000.0,
                double(timeline->opened.value(1) - dropped) / 1000.0);
    return 0;
}

// Whether the reconnect timer waits, that is, the refused catch-up is due to be asked again.
bool controllerTimerActive(InterconnectController& controller)
{
    auto* timer = controller.findChild<QTimer*>(QStringLiteral("reconnectTimer"));
    return timer && timer->isActive();
}

int duplicates(int live)
{
    Service service([](LoopbackHttpServer& server, int connection) { server.sendText(connection, hello()); });
    if (!service.ready)
        return 1;
    service.events->kept = 150;
    InterconnectController controller(service.client, nullptr);
    int delivered = 0;
    QObject::connect(&controller, &InterconnectController::contactListChanged, [&] { ++delivered; });
    controller.start();
    if (!waitFor([&] { return controller.socketOnline() && controller.eventCursor() == QStringLiteral("150"); }, 60000))
        return 1;
    // The next catch-up is refused; meanwhile the live events arrive and are kept.
    service.events->refusals = 1;
    controller.catchUp();
    if (!waitFor([&] { return controllerTimerActive(controller); }, 60000))
        return 1;
    for (int seq = 151; seq <= 150 + live; ++seq) {
        {
            QMutexLocker locker(&service.events->mutex);
            service.events->kept = seq;
        }
        service.server->sendText(0, event(seq));
    }
    const QString last = QString::number(150 + live);
    if (!waitFor([&] { return controller.eventCursor() == last; }, 300000))
        return 1;
    runFor(1000);
    std::printf("%d live events during an owed catch-up: %d handed on, %d of them twice\n", live, delivered - 150,
                delivered - 150 - live);
    return 0;
}

int repairedLoop(double loopSeconds)
{
    // 0 looping, 1 repaired after one more close, 2 every later socket stays.
    auto stage = std::make_shared<std::atomic_int>(0);
    auto timeline = std::make_shared<Timeline>();
    timeline->clock.start();
    Service service([stage, timeline](LoopbackHttpServer& server, int connection) {
        {
            QMutexLocker locker(&timeline->mutex);
            timeline->opened.append(timeline->clock.elapsed());
        }
        server.sendText(connection, hello());
        int last = 1;
        if (stage->load() == 0 || stage->compare_exchange_strong(last, 2))
            server.closeWebSocket(connection, 4410);
    });
    if (!service.ready)
        return 1;
    {
        QMutexLocker locker(&service.events->mutex);
        service.events->clock = &timeline->clock;
    }
    InterconnectController controller(service.client, nullptr);
    controller.start();
    runFor(qint64(loopSeconds * 1000));
    const int backOff = controller.reconnectBackoffMs();
    stage->store(1);
    if (!waitFor([&] { return stage->load() == 2; }, 120000))
        return 1;
    const int lastClosed = [&] {
        QMutexLocker locker(&timeline->mutex);
        return int(timeline->opened.size());
    }();
    if (!waitFor([&] { return service.server->webSocketCount() > lastClosed && controller.socketOnline(); }, 120000))
        return 1;
    QMutexLocker timelineLock(&timeline->mutex);
    QMutexLocker storeLock(&service.events->mutex);
    const qint64 reopened = timeline->opened.at(lastClosed);
    qint64 caughtUp = -1;
    for (qint64 at : std::as_const(service.events->answeredAt)) {
        if (at <= reopened)
            caughtUp = at;
    }
    // An event the service makes right after that catch-up is answered arrives with the next
    // socket's hello: the socket's time down after the catch-up is how late it is.
    std::printf("repaired 4410 loop: looped %.0f s (%d sockets, back-off at %.1f s); after the last close the "
                "catch-up was answered, then the socket stayed down %.2f s (how late an event made then is)\n",
                loopSeconds, lastClosed, double(backOff) / 1000.0, double(reopened - caughtUp) / 1000.0);
    return 0;
}

int manyHoles(int events)
{
    Service service([](LoopbackHttpServer& server, int connection) { server.sendText(connection, hello()); });
    if (!service.ready)
        return 1;
    InterconnectController controller(service.client, nullptr);
    int delivered = 0;
    QObject::connect(&controller, &InterconnectController::contactListChanged, [&] { ++delivered; });
    controller.start();
    if (!waitFor([&] { return controller.socketOnline() && !controllerTimerActive(controller); }, 60000))
        return 1;
    runFor(500);
    // The catch-up is refused; meanwhile every other event also arrives live.
    service.events->refusals = 1;
    controller.catchUp();
    if (!waitFor([&] { return controllerTimerActive(controller); }, 60000))
        return 1;
    {
        QMutexLocker locker(&service.events->mutex);
        service.events->kept = events;
    }
    for (int seq = 1; seq <= events; seq += 2)
        service.server->sendText(0, event(seq));
    const QString last = QString::number(events);
    QElapsedTimer clock;
    clock.start();
    if (!waitFor([&] { return controller.eventCursor() == last; }, 600000))
        return 1;
    const qint64 took = clock.elapsed();
    runFor(1000);
    std::printf("%d events, %d of them also live (%d holes): %d handed on, %d lost, %llu numbers given up, "
                "%d runs kept, caught up in %.1f s\n",
                events, (events + 1) / 2, events / 2, delivered, std::max(0, events - delivered),
                static_cast<unsigned long long>(controller.givenUpSequences()), controller.seenSequenceRuns(),
                double(took) / 1000.0);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QThreadPool::globalInstance()->setExpiryTimeout(0);
    double minutes = 5;
    int live = 5000;
    double loopSeconds = 60;
    int events = 20000;
    QString part = QStringLiteral("all");
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
        if (args.at(i) == QLatin1String("--minutes"))
            minutes = args.at(i + 1).toDouble();
        else if (args.at(i) == QLatin1String("--live"))
            live = args.at(i + 1).toInt();
        else if (args.at(i) == QLatin1String("--part"))
            part = args.at(i + 1);
        else if (args.at(i) == QLatin1String("--loop"))
            loopSeconds = args.at(i + 1).toDouble();
        else if (args.at(i) == QLatin1String("--events"))
            events = args.at(i + 1).toInt();
    }
    int failed = 0;
    if (part == QLatin1String("all") || part == QLatin1String("duplicates"))
        failed += duplicates(live);
    if (part == QLatin1String("all") || part == QLatin1String("recovery"))
        failed += afterRecovery();
    if (part == QLatin1String("all") || part == QLatin1String("4410"))
        failed += fourTenLoop(minutes);
    if (part == QLatin1String("all") || part == QLatin1String("repaired"))
        failed += repairedLoop(loopSeconds);
    if (part == QLatin1String("all") || part == QLatin1String("holes"))
        failed += manyHoles(events);
    QThreadPool::globalInstance()->waitForDone();
    if (failed)
        std::printf("%d part(s) did not finish\n", failed);
    return failed ? 1 : 0;
}
