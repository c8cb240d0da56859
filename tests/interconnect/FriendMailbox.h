// One friend's message store on the loopback double: pages newest first, sending once per client
// message id, read marks.
#pragma once

#include "ContactsService.h"

#include <QMutex>
#include <QMutexLocker>

namespace orvane::test {

// These match the contact list, where 42 is "me" and 11 is the first friend. They also decide the
// mailbox path and the direction of each message.
inline constexpr qint64 kSelf = 42;
inline constexpr qint64 kFriend = 11;

inline QJsonObject message(const QJsonValue& id, qint64 sender, qint64 recipient, const QString& text)
{
    // The creation time is the same for every message, so order can be told only from the ids.
    return {{"id", id},
            {"sender_id", sender},
            {"recipient_id", recipient},
            {"text", text},
            {"created_at", "2026-12-13T10:00:00Z"}};
}

// One friend's mailbox: pages newest first by "before_id", newer ones by "after_id", one stored message per
// client message id.
struct Mailbox {
    static QString path() { return interop(QStringLiteral("contacts/messages/%1/").arg(kFriend)); }

    // Serves the friend's pages, sending and read marks from this store.
    void route(LoopbackHttpServer& server)
    {
        server.handle("GET", path(), [this](const LoopbackRequest& r) { return page(r); });
        server.handle("POST", path(), [this](const LoopbackRequest& r) { return send(r); });
        // The read mark is echoed back and not stored: pages go on reporting the `readThrough`
        // that the test has set.
        server.handle("POST", path() + QStringLiteral("read/"), [](const LoopbackRequest& r) {
            return LoopbackReply::json(200, {{"read_through_id", r.json().value("through_id")}});
        });
    }

    QMutex mutex;
    QList<QJsonObject> stored; // ascending ids
    QJsonObject fault;         // replaces the reply body when not empty
    // Only page() looks at this. Any value but 200 answers with that status and an empty object,
    // while sending goes on as usual.
    int status = 200;
    bool dropAfterStore = false;
    bool stallPages = false;
    QString readThrough = QStringLiteral("0");
    quint64 nextId = 1;

    // Takes no lock, because send() calls it with the non-recursive `mutex` already held. Other
    // callers must lock it themselves if requests may be running. The recipient follows from the
    // sender: whatever kSelf sends goes to kFriend, and everything else goes to kSelf.
    void add(qint64 sender, const QString& text, const QString& clientId = {})
    {
        QJsonObject record = message(QString::number(nextId++), sender, sender == kSelf ? kFriend : kSelf, text);
        if (!clientId.isEmpty())
            record.insert("client_message_id", clientId);
        stored.append(record);
    }

    LoopbackReply page(const LoopbackRequest& request)
    {
        QMutexLocker locker(&mutex);
        if (status != 200)
            return LoopbackReply::json(status, {});
        // A missing or unreadable limit becomes 0, which gives an empty page with `more` set
        // whenever a message matches.
        const int limit = request.queryItem("limit").toInt();
        const QString before = request.queryItem("before_id");
        const QString after = request.queryItem("after_id");
        QList<QJsonObject> chosen;
        for (const QJsonObject& record : std::as_const(stored)) {
            // Ids travel as strings but are compared as numbers, since as text "10" would sort
            // before "9". Both cursors exclude the message they name.
            const quint64 id = record.value("id").toString().toULongLong();
            if ((before.isEmpty() || id < before.toULongLong()) && (after.isEmpty() || id > after.toULongLong()))
                chosen.append(record);
        }
        bool more = false;
        // The cut keeps the messages nearest the cursor, so following pages leaves no gap. With
        // ids 1 to 10 and a limit of 3, no cursor gives 8, 9, 10, then before_id 8 gives 5, 6, 7.
        // With after_id 4 the page is 5, 6, 7 as well. Inside a page, ids always ascend.
        if (after.isEmpty() && chosen.size() > limit) {
            chosen = chosen.mid(chosen.size() - limit);
            more = true;
        } else if (!after.isEmpty() && chosen.size() > limit) {
            chosen = chosen.mid(0, limit);
            more = true;
        }
        QJsonArray results;
        for (const QJsonObject& record : std::as_const(chosen))
            results.append(record);
        // `older_cursor` is the lowest id on the page and `next_cursor` the highest. When nothing
        // is newer, `next_cursor` repeats the given after_id, so a polling client keeps its place.
        QJsonObject body{{"protocol", "contacts-mail1"},
                         {"peer", person(kFriend)},
                         {"results", results},
                         {"read_through_id", readThrough},
                         {"peer_read_through_id", "1"},
                         {"older_cursor", chosen.isEmpty() ? QString() : chosen.first().value("id").toString()},
                         {"next_cursor", stored.isEmpty()
                                             ? QString()
                                             : (chosen.isEmpty() ? after : chosen.last().value("id").toString())},
                         {"more", more}};
        // Works field by field: each key in `fault` overwrites or adds one entry, and the rest of
        // the page stays intact.
        for (auto it = fault.begin(); it != fault.end(); ++it)
            body.insert(it.key(), it.value());
        LoopbackReply reply = LoopbackReply::json(200, body);
        reply.stall = stallPages;
        return reply;
    }

    LoopbackReply send(const LoopbackRequest& request)
    {
        QMutexLocker locker(&mutex);
        const QJsonObject body = request.json();
        const QString clientId = body.value("client_message_id").toString();
        // A repeated client message id returns the stored record with 200 instead of 201, and the
        // text of the repeat is ignored.
        for (const QJsonObject& record : std::as_const(stored))
            if (record.value("client_message_id").toString() == clientId)
                return dropAfterStore ? LoopbackReply::dropped() : LoopbackReply::json(200, record);
        add(kSelf, body.value("text").toString(), clientId);
        // The message is already stored here, so a retry finds it above. That retry is lost too
        // until the test clears the flag.
        if (dropAfterStore)
            return LoopbackReply::dropped();
        return LoopbackReply::json(201, stored.last());
    }

    int count()
    {
        QMutexLocker locker(&mutex);
        return stored.size();
    }
};

} // namespace orvane::test
