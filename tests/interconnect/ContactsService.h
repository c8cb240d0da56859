// A scripted contacts service on the loopback double: the contact list, search, friend requests
// and the member directory, each answered by a handler that tests can steer.
#pragma once

#include "InterconnectService.h"

#include "interconnect/ContactsController.h"

#include <QMutex>
#include <QMutexLocker>
#include <QThreadPool>
#include <QUrlQuery>
#include <algorithm>

namespace orvane::test {

using testing::LoopbackRequest;

// The name uses the first four characters of the id, such as "desk a000". Both endpoints of the
// first friend are therefore called "desk f000" and differ only by id.
inline QJsonObject endpointRecord(const QString& id)
{
    return {{QStringLiteral("id"), id}, {QStringLiteral("name"), QString(QStringLiteral("desk ") + id.left(4))}};
}

inline QJsonObject person(qint64 id, const QJsonArray& endpoints = {})
{
    return {{QStringLiteral("id"), id},
            {QStringLiteral("username"), QStringLiteral("user%1").arg(id)},
            {QStringLiteral("display_name"), QStringLiteral("User %1").arg(id)},
            {QStringLiteral("endpoints"), endpoints}};
}

// A "contacts1" list with one administrator, two friends and one request each way.
inline QJsonObject contactList()
{
    // Ids in this list recur in routeAll(): friends 11 and 12 have removal routes, and the
    // incoming request has a decision route. Change them in both places.
    const QJsonObject admin = person(7, {endpointRecord(QStringLiteral("a0000000-0000-4000-8000-000000000001"))});
    const QJsonObject friendOne = person(11, {endpointRecord(QStringLiteral("f0000000-0000-4000-8000-000000000011")),
                                              endpointRecord(QStringLiteral("f0000000-0000-4000-8000-000000000012"))});
    const QJsonObject friendTwo = person(12);
    return {{QStringLiteral("protocol"), QStringLiteral("contacts1")},
            {QStringLiteral("me"), person(42)},
            {QStringLiteral("administrators"), QJsonArray{admin}},
            {QStringLiteral("friends"), QJsonArray{friendOne, friendTwo}},
            {QStringLiteral("incoming_requests"),
             QJsonArray{QJsonObject{{QStringLiteral("id"), QStringLiteral("1e000000-0000-4000-8000-000000000001")},
                                    {QStringLiteral("from"), person(21)}}}},
            {QStringLiteral("outgoing_requests"),
             QJsonArray{QJsonObject{{QStringLiteral("id"), QStringLiteral("0e000000-0000-4000-8000-000000000002")},
                                    {QStringLiteral("to"), person(22)}}}},
            {QStringLiteral("own_endpoints"), QJsonArray{}},
            {QStringLiteral("unread_message_count"), 3}};
}

inline QJsonObject memberPage(const QJsonArray& results, bool more, const QString& next, qint64 count)
{
    return {{QStringLiteral("protocol"), QStringLiteral("contacts-members1")},
            {QStringLiteral("results"), results},
            {QStringLiteral("more"), more},
            {QStringLiteral("next_cursor"), next},
            {QStringLiteral("count"), count}};
}

// The handlers capture `this`, so the object must stay at its address and outlive every request
// that can reach them. Fields that a test changes while requests may be running need `mutex`, as
// setList() shows.
struct ContactsService {
    LoopbackHttpServer& server;
    mutable QMutex mutex;
    LoopbackReply list = LoopbackReply::json(200, contactList());
    QJsonArray searchHits{person(31)};
    LoopbackReply mutation = LoopbackReply::json(201, {});
    // Must never be empty, because the member handler falls back to first(). The default is a
    // single page without results.
    QList<LoopbackReply> memberPages{LoopbackReply::json(200, memberPage({}, false, {}, 0))};
    QStringList stalledQueries; // search texts whose answers are held

    explicit ContactsService(LoopbackHttpServer& loopback)
        : server(loopback)
    {}

    void setList(const LoopbackReply& reply)
    {
        QMutexLocker locker(&mutex);
        list = reply;
    }

    void routeAll()
    {
        // The reply is read at request time, so a list set later is served by the next request
        // without routing again.
        server.handle("GET", interop(QStringLiteral("contacts/")), [this](const LoopbackRequest&) {
            QMutexLocker locker(&mutex);
            return list;
        });
        server.handle("GET", interop(QStringLiteral("contacts/search/")), [this](const LoopbackRequest& request) {
            QMutexLocker locker(&mutex);
            const QString q = request.queryItem(QStringLiteral("q"));
            QJsonArray hits;
            // Hits are not matched against the text: "nobody" finds no one, and any other query
            // returns all of `searchHits`.
            for (const QJsonValue& hit : std::as_const(searchHits))
                if (q != QLatin1String("nobody"))
                    hits.append(hit);
            LoopbackReply reply = LoopbackReply::json(200, results(hits));
            // Only the listed texts are held, so a test can let a later search be answered before
            // an earlier one.
            reply.stall = stalledQueries.contains(q);
            return reply;
        });
        // Friend requests, decisions and removals share this one reply, so setting `mutation` to
        // an error makes all three fail alike.
        const auto mutationHandler = [this](const LoopbackRequest&) {
            QMutexLocker locker(&mutex);
            return mutation;
        };
        server.handle("POST", interop(QStringLiteral("contacts/requests/")), mutationHandler);
        server.handle("POST",
                      interop(QStringLiteral("contacts/requests/1e000000-0000-4000-8000-000000000001/decision/")),
                      mutationHandler);
        for (qint64 id : {11, 12})
            server.handle("DELETE", interop(QStringLiteral("contacts/friends/%1/").arg(id)), mutationHandler);
        server.handle("GET", interop(QStringLiteral("contacts/members/")), [this](const LoopbackRequest&) {
            QMutexLocker locker(&mutex);
            // Pages are used up in order and the last one stays: A, B, C are served as A, B, C, C
            // and so on. The request's cursor plays no part in the choice.
            return memberPages.size() > 1 ? memberPages.takeFirst() : memberPages.first();
        });
    }
};

// The double with the contacts routes, a signed-in client and an interconnect controller, made
// afresh for every test function.
struct ContactsLoopback {
    LoopbackInterconnect loopback;
    std::unique_ptr<ContactsService> service;
    std::unique_ptr<InterconnectController> interconnect;

    // Eight held calls must all reach the double at once, whatever the machine's core count.
    static void preparePool()
    {
        retirePoolThreads();
        // Only ever raises the limit: 4 becomes 12, while 16 stays 16. Twelve leaves some threads
        // free beside the eight held calls.
        QThreadPool::globalInstance()->setMaxThreadCount(std::max(QThreadPool::globalInstance()->maxThreadCount(), 12));
    }

    // On false, `service` and `interconnect` are still null, so the caller must stop there. The
    // routes are registered before the controller is built, so a request it sends at once finds
    // its handler.
    bool setUp()
    {
        loopback.setUp();
        if (!signIn(*loopback.client, *loopback.server))
            return false;
        service = std::make_unique<ContactsService>(*loopback.server);
        service->routeAll();
        interconnect = std::make_unique<InterconnectController>(loopback.client, nullptr);
        return true;
    }

    void tearDown()
    {
        // Held replies are released first, since a pool thread waiting for one could not finish
        // and the drain would wait on it. Only then are the objects destroyed, users before what
        // they use: the service holds a reference to the server, which belongs to `loopback`.
        loopback.server->releaseStalls();
        drainPool();
        interconnect.reset();
        service.reset();
        loopback.tearDown();
    }

    // A controller whose first contact list has arrived.
    std::unique_ptr<ContactsController> loadedController()
    {
        // The controller receives a plain pointer to `interconnect`, so the caller must destroy it
        // before tearDown().
        auto controller = std::make_unique<ContactsController>(loopback.client, interconnect.get(), nullptr);
        // Waiting this way keeps the event loop running, so the reply can be delivered. The caller
        // must check for null, which means the list did not arrive within kWait.
        if (!QTest::qWaitFor([&] { return controller->contactsLoaded(); }, kWait))
            return nullptr;
        return controller;
    }
};

} // namespace orvane::test
