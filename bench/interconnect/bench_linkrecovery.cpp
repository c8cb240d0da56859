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
// The parts below print, each on one line, how late the events made once the service behaves were
// handed on (the longest, in seconds), how many the service holds were lost or handed on twice, and
// the requests a minute the controller made:
//  hello4410  every socket is greeted and closed with 4410 while the hello's catch-up is under way,
//             for --loop seconds, then the service is repaired;
//  slow       20,000 events owed after a 4410, each page answered after 400 ms, live events meanwhile;
//  endless    every page says "more" and jumps ahead without events for --loop seconds, live events
//             meanwhile;
//  far        4,200 made-up far sequence numbers live, then --events real events live.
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
#include <map>
#include <memory>
#include <random>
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

// A contact message event: its handing on names the seq (as the peer), so each one is told apart.
QJsonObject eventObject(qint64 seq)
{
    return QJsonObject{{"seq", QString::number(seq)},
                       {"type", "contacts.message.created"},
                       {"payload", QJsonObject{{"peer_user_id", seq}}}};
}

QString event(qint64 seq)
{
    return QString::fromUtf8(QJsonDocument(eventObject(seq)).toJson(QJsonDocument::Compact));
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
    // Pages say "more" and jump ahead without events.
    bool endless = false;
    // Pages are held until the bench releases them.
    bool held = false;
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
        const qint64 after = request.queryItem(QStringLiteral("after_seq")).toLongLong();
        const int limit = request.queryItem(QStringLiteral("limit")).toInt();
        if (clock)
            answeredAt.append(clock->elapsed());
        if (endless) {
            LoopbackReply reply = LoopbackReply::json(
                200, {{"results", QJsonArray{}}, {"more", true}, {"next_seq", QString::number(after + 1000)}});
            reply.stall = held;
            return reply;
        }
        QJsonArray page;
        qint64 seq = after + 1;
        for (; seq <= kept && page.size() < limit; ++seq)
            page.append(eventObject(seq));
        const bool more = seq <= kept;
        LoopbackReply reply = LoopbackReply::json(
            200, {{"results", page}, {"more", more}, {"next_seq", QString::number(std::max(after, seq - 1))}});
        reply.stall = held;
        return reply;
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

// The events a part makes, when each was made and how often and when it was handed on.
struct Tally {
    QObject guard; // ends the connection below with the tally
    QElapsedTimer clock;
    std::map<qint64, qint64> made;
    std::map<qint64, int> handed;
    std::map<qint64, qint64> handedAt;
    qint64 repairedAt = 0;

    explicit Tally(InterconnectController& controller)
    {
        clock.start();
        QObject::connect(&controller, &InterconnectController::contactMessagesChanged, &guard, [this](qlonglong seq) {
            if (++handed[seq] == 1)
                handedAt[seq] = clock.elapsed();
        });
    }

    bool allHandedOn() const
    {
        return std::all_of(made.begin(), made.end(), [this](const auto& item) { return handed.count(item.first); });
    }

    void print(const char* part, LoopbackHttpServer& server, qint64 farHandedOn = 0) const
    {
        qint64 late = 0;
        int lost = 0;
        int twice = 0;
        for (const auto& [seq, at] : made) {
            const auto handedOn = handedAt.find(seq);
            if (handedOn == handedAt.end()) {
                ++lost;
                continue;
            }
            if (at >= repairedAt)
                late = std::max(late, handedOn->second - at);
            twice += handed.at(seq) > 1;
        }
        const double minutes = double(clock.elapsed()) / 60000.0;
        std::printf("%s: %zu events, late %.2f s, %d lost, %d twice, %.1f requests per minute (%d made-up handed on)\n",
                    part, made.size(), double(late) / 1000.0, lost, twice, double(server.requests().size()) / minutes,
                    int(farHandedOn));
    }
};

// Makes event `seq`: the service keeps it and sends it on the newest socket.
void makeEvent(Service& service, Tally& tally, qint64 seq)
{
    {
        QMutexLocker locker(&service.events->mutex);
        service.events->kept = int(seq);
    }
    tally.made[seq] = tally.clock.elapsed();
    const int newest = service.server->webSocketCount() - 1;
    if (newest >= 0 && service.server->webSocketOpen(newest))
        service.server->sendText(newest, event(seq));
}

// Makes an event every `everyMs` for `ms`, releasing held pages every `releaseMs` meanwhile.
void makeEventsFor(Service& service, Tally& tally, qint64& seq, qint64 ms, qint64 everyMs, qint64 releaseMs = 0)
{
    QElapsedTimer clock;
    clock.start();
    qint64 nextEvent = 0;
    qint64 nextRelease = 0;
    while (clock.elapsed() < ms) {
        if (clock.elapsed() >= nextEvent) {
            makeEvent(service, tally, ++seq);
            nextEvent += everyMs;
        }
        if (releaseMs > 0 && clock.elapsed() >= nextRelease) {
            service.server->releaseStalls();
            nextRelease += releaseMs;
        }
        runFor(20);
    }
}

// Waits until every event made was handed on, releasing held pages meanwhile.
void settleTally(Service& service, Tally& tally, qint64 releaseMs, qint64 limitMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!tally.allHandedOn() && clock.elapsed() < limitMs) {
        service.server->releaseStalls();
        runFor(releaseMs > 0 ? releaseMs : 100);
    }
    runFor(1000);
}

int helloThen4410(double loopSeconds)
{
    auto repaired = std::make_shared<std::atomic_bool>(false);
    Service service([repaired](LoopbackHttpServer& server, int connection) {
        server.sendText(connection, hello());
        if (!repaired->load())
            server.closeWebSocket(connection, 4410);
    });
    if (!service.ready)
        return 1;
    service.events->held = true; // the hello's catch-up is under way when the close comes
    InterconnectController controller(service.client, nullptr);
    Tally tally(controller);
    controller.start();
    qint64 seq = 0;
    makeEventsFor(service, tally, seq, qint64(loopSeconds * 1000), 2000, 200);
    repaired->store(true);
    tally.repairedAt = tally.clock.elapsed();
    makeEventsFor(service, tally, seq, 20000, 1000, 200);
    settleTally(service, tally, 200, 120000);
    tally.print("hello4410", *service.server);
    return 0;
}

int slowCatchUp(int owed)
{
    auto first = std::make_shared<std::atomic_bool>(true);
    Service service([first](LoopbackHttpServer& server, int connection) {
        server.sendText(connection, hello());
        if (first->exchange(false))
            server.closeWebSocket(connection, 4410);
    });
    if (!service.ready)
        return 1;
    service.events->kept = owed;
    service.events->held = true;
    int notAnswering = 0;
    InterconnectController controller(service.client, nullptr);
    Tally tally(controller);
    QObject::connect(&controller, &InterconnectController::statusChanged, &tally.guard,
                     [&] { notAnswering += controller.status() == InterconnectStatus::NotAnswering; });
    controller.start();
    qint64 seq = owed;
    for (qint64 stored = 1; stored <= owed; ++stored)
        tally.made[stored] = 0;
    tally.repairedAt = 1; // late: the live events made meanwhile, not the owed ones
    // Every page waits 400 ms; a live event comes every second meanwhile.
    QElapsedTimer clock;
    clock.start();
    while (controller.eventCursor().toLongLong() < owed && clock.elapsed() < 600000)
        makeEventsFor(service, tally, seq, 1000, 1000, 400);
    settleTally(service, tally, 400, 120000);
    tally.print("slow", *service.server);
    std::printf("  caught up %d owed in %.1f s, told \"not answering\" %d times\n", owed,
                double(clock.elapsed()) / 1000.0, notAnswering);
    return 0;
}

// Runs `body` once the controller is online against a service that greets every socket.
int withGreetedLink(const std::function<void(Service&, InterconnectController&, Tally&)>& body)
{
    Service service([](LoopbackHttpServer& server, int connection) { server.sendText(connection, hello()); });
    if (!service.ready)
        return 1;
    InterconnectController controller(service.client, nullptr);
    Tally tally(controller);
    controller.start();
    if (!waitFor([&] { return controller.socketOnline(); }, 60000))
        return 1;
    body(service, controller, tally);
    return 0;
}

int endlessCatchUp(double loopSeconds)
{
    return withGreetedLink([loopSeconds](Service& service, InterconnectController& controller, Tally& tally) {
        service.events->endless = true;
        controller.catchUp();
        qint64 seq = 0;
        makeEventsFor(service, tally, seq, qint64(loopSeconds * 1000), 1000);
        service.events->endless = false;
        tally.repairedAt = tally.clock.elapsed();
        makeEventsFor(service, tally, seq, 10000, 1000);
        settleTally(service, tally, 0, 120000);
        tally.print("endless", *service.server);
    });
}

int farNumbers(int events)
{
    return withGreetedLink([events](Service& service, InterconnectController&, Tally& tally) {
        runFor(500);
        std::mt19937_64 random(4200);
        for (int far = 0; far < 4200; ++far)
            service.server->sendText(0, event(qint64((random() >> 2) | (quint64(1) << 40))));
        for (qint64 seq = 1; seq <= events; ++seq)
            makeEvent(service, tally, seq);
        settleTally(service, tally, 0, 300000);
        const auto madeUp = std::count_if(tally.handed.begin(), tally.handed.end(),
                                          [&](const auto& item) { return !tally.made.count(item.first); });
        tally.print("far", *service.server, qint64(madeUp));
    });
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
    if (part == QLatin1String("all") || part == QLatin1String("hello4410"))
        failed += helloThen4410(loopSeconds);
    if (part == QLatin1String("all") || part == QLatin1String("slow"))
        failed += slowCatchUp(events);
    if (part == QLatin1String("all") || part == QLatin1String("endless"))
        failed += endlessCatchUp(loopSeconds);
    if (part == QLatin1String("all") || part == QLatin1String("far"))
        failed += farNumbers(events);
    QThreadPool::globalInstance()->waitForDone();
    if (failed)
        std::printf("%d part(s) did not finish\n", failed);
    return failed ? 1 : 0;
}
