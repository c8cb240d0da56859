// An in-memory store of the workspace lists behind the loopback double: paged asset scopes, trash,
// members, invitations, share groups, grants and audit, the viewable boards, pin, retry and the
// display name. Tests fill the store, set the page size and the reply variants, and read the log.
#pragma once

#include "support/LoopbackHttpServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>

#include <memory>

namespace orvane::testing {

// Answers list requests by looking up a JSON array by key, filtering, sorting and slicing it, and
// wrapping the slice in a reply. The installed handlers share one store with the test, so a pin or
// a rename sent by the client changes what later requests return, and a test can change the arrays
// or reply settings between requests. Requests and test code meet at the store's mutex, which each
// handler takes before it touches the data. Asset records come from a builder whose ids are
// predictable, so a test can name a record without searching for it.
struct WorkspaceListStore {
    // The form of the "next" member in a page: a link while more records follow, a null, an empty
    // text, or no member at all. Only Link depends on whether another page exists.
    enum class Next { Link, Null, Empty, Missing };

    // Guards the fields below. It is not recursive, and both record() and workspaceListPage() lock
    // it, so code that already holds it must not call either of them.
    QMutex mutex;
    // Records per page, and it should stay positive: with 0 each page is empty while Next::Link
    // still announces another one as long as anything matches.
    int pageSize = 2;
    // Keys: "public", "all", "mine", "shared", "team", "trash", "users", "invitations", "groups",
    // "audit" and "grants:<asset id>".
    QHash<QString, QJsonArray> lists;
    QJsonArray boards;
    // Separate from listStatus, so the boards can fail while the lists load, or the other way
    // round.
    int boardsStatus = 200;
    Next next = Next::Link;
    bool omitCount = false;
    bool bareArray = false; // the page as a plain JSON array
    int listStatus = 200;   // anything else answers {"detail": "list failed"}
    QString displayName;
    int profileStatus = 200; // anything else answers {"detail": "name refused"}
    QStringList actions;     // "pin <id> true", "retry <id>" in arrival order

    // The record of `list` whose "id" text is `id`, or an empty object.
    QJsonObject record(const QString& list, const QString& id)
    {
        QMutexLocker lock(&mutex);
        for (const QJsonValue& value : lists.value(list)) {
            const QJsonValue recordId = value.toObject().value(QLatin1String("id"));
            // Going through a variant lets a numeric id match as well: a record with the id 42 is
            // found by the text "42".
            if (recordId.toVariant().toString() == id)
                return value.toObject();
        }
        return {};
    }
};

// An asset record with every member the columns and the action rules read.
inline QJsonObject workspaceAsset(const QString& id, const QString& title,
                                  const QString& kind = QStringLiteral("project"), const QJsonObject& permissions = {})
{
    // The version is completed before the asset is, because insert() stores a copy and later
    // changes to it would not reach the asset.
    QJsonObject version;
    // Reuses the last twelve characters of the asset id, so the asset ending in 000000000007 gets
    // the version 99999999-0000-4000-8000-000000000007. The two ids differ but can be worked out
    // from each other.
    version.insert(QStringLiteral("id"), QString(QStringLiteral("99999999-0000-4000-8000-") + id.right(12)));
    version.insert(QStringLiteral("kind"), kind);
    version.insert(QStringLiteral("status"), QStringLiteral("ready"));
    version.insert(QStringLiteral("has_preview"), true);
    version.insert(QStringLiteral("has_package"), false);
    version.insert(QStringLiteral("original_name"),
                   QString(title + (kind == QLatin1String("video") ? QStringLiteral(".mp4") : QStringLiteral(".vqx"))));
    version.insert(QStringLiteral("number"), 1);
    version.insert(QStringLiteral("byte_size"), 2048);
    QJsonObject asset;
    asset.insert(QStringLiteral("id"), id);
    asset.insert(QStringLiteral("title"), title);
    asset.insert(QStringLiteral("description"), QString(QStringLiteral("About ") + title));
    asset.insert(QStringLiteral("is_pinned"), false);
    asset.insert(QStringLiteral("public_preview"), true);
    asset.insert(QStringLiteral("owner"), QJsonObject{{QStringLiteral("display_name"), QStringLiteral("Ann")},
                                                      {QStringLiteral("username"), QStringLiteral("ann")}});
    asset.insert(QStringLiteral("permissions"), permissions);
    asset.insert(QStringLiteral("current_version"), version);
    return asset;
}

// A UUID text numbered `n`.
inline QString workspaceUuid(int n)
{
    // Pads the number with zeros to twelve digits: 7 gives 00000000-0000-4000-8000-000000000007.
    return QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0'));
}

namespace detail {

inline LoopbackReply workspaceListPage(WorkspaceListStore& store, const QString& list, const LoopbackRequest& request)
{
    QMutexLocker lock(&store.mutex);
    // Checked on each request, so a test can let the first load succeed and then make a refresh
    // fail.
    if (store.listStatus != 200)
        return LoopbackReply::json(store.listStatus, QJsonObject{{"detail", QStringLiteral("list failed")}});
    const QString search = request.queryItem(QStringLiteral("q"));
    // Only "video" narrows the list; with any other kind the records of all kinds stay in.
    const bool videos = request.queryItem(QStringLiteral("kind")) == QLatin1String("video");
    const QString category = request.queryItem(QStringLiteral("category"));
    QJsonArray matching;
    for (const QJsonValue& value : store.lists.value(list)) {
        const QJsonObject record = value.toObject();
        // Assets have a title, members a username and groups a name. An absent member reads as an
        // empty text, so one search serves all these lists.
        const QString title = record.value(QLatin1String("title")).toString() +
                              record.value(QLatin1String("username")).toString() +
                              record.value(QLatin1String("name")).toString();
        if (!search.isEmpty() && !title.contains(search, Qt::CaseInsensitive))
            continue;
        if (videos && record.value(QLatin1String("current_version")).toObject().value(QLatin1String("kind")) !=
                          QLatin1String("video"))
            continue;
        // The category is compared as text, so a record that stores it as a number never matches.
        if (!category.isEmpty() && record.value(QLatin1String("category")).toString() != category)
            continue;
        matching.append(record);
    }
    // Any other sort value keeps the stored order. Titles compare by character code, so "Zoo"
    // comes before "apple", and records with equal titles may come out in either order.
    if (request.queryItem(QStringLiteral("sort")) == QLatin1String("title")) {
        QList<QJsonValue> sorted(matching.begin(), matching.end());
        std::sort(sorted.begin(), sorted.end(), [](const QJsonValue& a, const QJsonValue& b) {
            return a.toObject().value(QLatin1String("title")).toString() <
                   b.toObject().value(QLatin1String("title")).toString();
        });
        matching = QJsonArray();
        for (const QJsonValue& value : sorted)
            matching.append(value);
    }
    // A page that is not a number converts to 0, and it is raised to 1 like any other value below
    // 1.
    const int page = std::max(1, request.queryItem(QStringLiteral("page")).toInt());
    const int first = (page - 1) * store.pageSize;
    QJsonArray results;
    // With two records a page, page 2 starts at index 2 and takes indexes 2 and 3. A page past the
    // end gives an empty result with status 200, not an error.
    for (int i = first; i < matching.size() && i < first + store.pageSize; ++i)
        results.append(matching.at(i));
    // Returns before the envelope is built, so omitCount and next have no effect on a bare array.
    if (store.bareArray)
        return LoopbackReply::raw(200, QJsonDocument(results).toJson(QJsonDocument::Compact));
    QJsonObject body{{"results", results}};
    // Counts all records that passed the filters, not just those on this page.
    if (!store.omitCount)
        body.insert(QStringLiteral("count"), matching.size());
    // With five matches and two a page, page 2 has more (4 < 5) and page 3 does not (6 < 5 is
    // false).
    const bool more = first + store.pageSize < matching.size();
    // A link the client must never follow: it pages by number itself.
    const QString link = QStringLiteral("/never-follow/?page=%1").arg(page + 1);
    switch (store.next) {
    case WorkspaceListStore::Next::Link:
        body.insert(QStringLiteral("next"), more ? QJsonValue(link) : QJsonValue());
        break;
    case WorkspaceListStore::Next::Null:
        body.insert(QStringLiteral("next"), QJsonValue());
        break;
    case WorkspaceListStore::Next::Empty:
        body.insert(QStringLiteral("next"), QString());
        break;
    case WorkspaceListStore::Next::Missing:
        break;
    }
    return LoopbackReply::json(200, body);
}

} // namespace detail

// Each handler holds its own shared pointer, so the store lives as long as the routes do, even if
// the test drops its pointer first.
inline void installWorkspaceListRoutes(LoopbackHttpServer& server, const std::shared_ptr<WorkspaceListStore>& store)
{
    server.handle("GET", QStringLiteral("/api/v1/assets/"), [store](const LoopbackRequest& request) {
        // The trash flag wins over any scope. An unknown scope finds no array and so gives an
        // empty page.
        const QString list = request.queryItem(QStringLiteral("trash")) == QLatin1String("1")
                                 ? QStringLiteral("trash")
                                 : request.queryItem(QStringLiteral("scope"));
        return detail::workspaceListPage(*store, list, request);
    });
    // The team path reads the key "users", because "team" is already the key of an asset scope.
    for (const char* list : {"team", "invitations", "groups", "audit"}) {
        const QString key =
            QString::fromLatin1(list) == QLatin1String("team") ? QStringLiteral("users") : QString::fromLatin1(list);
        server.handle(
            "GET", QStringLiteral("/api/v1/%1/").arg(QString::fromLatin1(list)),
            [store, key](const LoopbackRequest& request) { return detail::workspaceListPage(*store, key, request); });
    }
    server.handlePrefix("GET", QStringLiteral("/api/v1/assets/"), [store](const LoopbackRequest& request) {
        const QStringList parts = request.path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        // The path /api/v1/assets/<id>/grants/ splits into five parts, with the asset id at index
        // 3 and the word "grants" at index 4.
        if (parts.size() == 5 && parts.at(4) == QLatin1String("grants"))
            return detail::workspaceListPage(*store, QStringLiteral("grants:") + parts.at(3), request);
        return LoopbackReply::json(404, QJsonObject{{"detail", QStringLiteral("not found")}});
    });
    server.handlePrefix("POST", QStringLiteral("/api/v1/assets/"), [store](const LoopbackRequest& request) {
        const QStringList parts = request.path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        if (parts.size() != 5)
            return LoopbackReply::json(404, QJsonObject{{"detail", QStringLiteral("not found")}});
        const QString id = parts.at(3);
        QMutexLocker lock(&store->mutex);
        // A retry is only logged: the record keeps its status, and the id is not checked against
        // the lists.
        if (parts.at(4) == QLatin1String("retry")) {
            store->actions << QStringLiteral("retry ") + id;
            return LoopbackReply::json(200, QJsonObject{{"status", QStringLiteral("queued")}});
        }
        if (parts.at(4) != QLatin1String("pin"))
            return LoopbackReply::json(404, QJsonObject{{"detail", QStringLiteral("not found")}});
        // A missing or non-boolean value is logged as "invalid" but then counts as false, so the
        // log is where a test can tell it from a real unpin.
        const QJsonValue pinned = request.json().value(QLatin1String("pinned"));
        store->actions
            << QStringLiteral("pin %1 %2").arg(id, pinned.isBool() ? (pinned.toBool() ? "true" : "false") : "invalid");
        // The same asset can stand in several lists, such as "public" and "mine", as separate
        // copies. Each copy is updated so that whichever scope is read next shows the new state.
        for (auto it = store->lists.begin(); it != store->lists.end(); ++it) {
            QJsonArray& list = it.value();
            for (qsizetype i = 0; i < list.size(); ++i) {
                QJsonObject record = list.at(i).toObject();
                if (record.value(QLatin1String("id")).toString() == id) {
                    record.insert(QStringLiteral("is_pinned"), pinned.toBool());
                    // The record was taken out as a copy, so it has to be put back for the change
                    // to reach the store.
                    list.replace(i, record);
                }
            }
        }
        return LoopbackReply::json(200, QJsonObject{{"pinned", pinned.toBool()}});
    });
    // Boards go out whole, without paging, search or a count.
    server.handle("GET", QStringLiteral("/api/v1/resource-categories/"), [store](const LoopbackRequest&) {
        QMutexLocker lock(&store->mutex);
        if (store->boardsStatus != 200)
            return LoopbackReply::json(store->boardsStatus, QJsonObject{{"detail", QStringLiteral("boards failed")}});
        return LoopbackReply::json(200, QJsonObject{{"results", store->boards}});
    });
    server.handle("PATCH", QStringLiteral("/api/v1/auth/me/"), [store](const LoopbackRequest& request) {
        QMutexLocker lock(&store->mutex);
        // A refusal returns before the assignment, so the stored name stays as it was.
        if (store->profileStatus != 200)
            return LoopbackReply::json(store->profileStatus, QJsonObject{{"detail", QStringLiteral("name refused")}});
        // The fixtures' account reply reads this same field under the same mutex, so the next
        // account request reports the new name. A missing or non-text name is stored as empty.
        store->displayName = request.json().value(QLatin1String("display_name")).toString();
        return LoopbackReply::json(200, QJsonObject{{"display_name", store->displayName}});
    });
}

} // namespace orvane::testing
