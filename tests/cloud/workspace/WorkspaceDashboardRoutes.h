// Dashboard, presence and cover replies of the cloud double for the workspace window's tests:
// a full dashboard reply and its broken variants, presence replies, and cover images made at
// test time.
#pragma once

#include "support/ImageBytes.h"
#include "support/LoopbackHttpServer.h"

#include <QDate>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMutex>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <memory>

namespace orvane::testing {

// Builds the JSON and image replies that the workspace window's tests serve from the loopback
// server. Small builders for assets, days, labels and capacity entries feed one full dashboard
// reply, and variants of it with a single member changed form the lists of refused and accepted
// replies. The presence and cover routes answer from a shared state object that a test may change
// between requests. Their handlers read it under its mutex and only mark a reply as held; the
// server does the holding.
inline QJsonObject dashboardAsset(int n, const QString& kind = QStringLiteral("project"))
{
    return {{QStringLiteral("id"), QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0'))},
            {QStringLiteral("title"), QStringLiteral("作品 %1").arg(n)},
            {QStringLiteral("owner"), QJsonObject{{QStringLiteral("username"), QStringLiteral("ada")}}},
            {QStringLiteral("current_version"),
             QJsonObject{
                 {QStringLiteral("id"), QStringLiteral("10000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0'))},
                 {QStringLiteral("kind"), kind},
                 {QStringLiteral("status"), QStringLiteral("ready")},
                 {QStringLiteral("byte_size"), 1536 * n}}}};
}

// Seven days ending on 2026-12-14 with these counts (any number of days when asked).
inline QJsonArray dashboardDays(const QList<qint64>& counts = {1, 0, 2, 0, 3, 0, 4})
{
    QJsonArray days;
    // The first date is counted back from the last: seven counts start at 14 + (1 - 7), 8
    // December, and six start on the 9th. Without counts the loop does not run and the array is
    // empty.
    QDate date = QDate(2026, 12, 14).addDays(1 - counts.size());
    for (const qint64 count : counts) {
        days.append(
            QJsonObject{{QStringLiteral("date"), date.toString(Qt::ISODate)}, {QStringLiteral("count"), count}});
        date = date.addDays(1);
    }
    return days;
}

// One row shape serves the types, the statuses and the roles of the dashboard reply.
inline QJsonObject labelCount(const QString& label, qint64 count)
{
    return {{QStringLiteral("label"), label}, {QStringLiteral("count"), count}};
}

// An empty user name is still written, as an empty string; the nine-entry lists below rely on that
// being a complete entry.
inline QJsonObject capacityEntry(const QString& displayName, const QString& username, qint64 used, qint64 quota)
{
    return {{QStringLiteral("display_name"), displayName},
            {QStringLiteral("username"), username},
            {QStringLiteral("used_bytes"), used},
            {QStringLiteral("quota_bytes"), quota}};
}

// A presence reply of the overview for a team leader: every count and every flag.
inline QJsonObject dashboardPresence()
{
    // The counts agree with each other: 2 on pc and 1 on mobile make the 3 online. The same object
    // is the default overview of PresenceDouble, so the dashboard and the presence route start out
    // with equal numbers.
    return {{QStringLiteral("permissions"), QJsonObject{{QStringLiteral("scope"), QStringLiteral("team")},
                                                        {QStringLiteral("members"), true},
                                                        {QStringLiteral("guests"), true},
                                                        {QStringLiteral("pc"), true},
                                                        {QStringLiteral("mobile"), true}}},
            {QStringLiteral("member_online"), 3},
            {QStringLiteral("guest_online"), 1},
            {QStringLiteral("offline"), 6},
            {QStringLiteral("pc_open"), 2},
            {QStringLiteral("mobile_open"), 1},
            {QStringLiteral("online"), 3}};
}

// A dashboard reply holding every member the page reads.
inline QJsonObject dashboardReply()
{
    const qint64 mib = 1024 * 1024;
    QJsonArray recent;
    for (int n = 1; n <= 3; ++n)
        recent.append(dashboardAsset(n));
    // Keep the totals consistent when changing a number: 6 + 2 + 1 + 1 accounts make 10, the types
    // 6 + 4 + 2 and the statuses 10 + 2 both make the 12 resources, 300 used and 700 free MiB fill
    // the quota of 1000, and 250 original plus 50 derived MiB are the 300 used.
    return {
        {QStringLiteral("scope_label"), QStringLiteral("Team overview")},
        {QStringLiteral("team_dashboard"), true},
        {QStringLiteral("account_stats"), QJsonObject{{QStringLiteral("total"), 10},
                                                      {QStringLiteral("verified"), 6},
                                                      {QStringLiteral("pending"), 2},
                                                      {QStringLiteral("paused"), 1},
                                                      {QStringLiteral("unverified"), 1}}},
        {QStringLiteral("resource_count"), 12},
        {QStringLiteral("trash_count"), 2},
        {QStringLiteral("public_count"), 5},
        {QStringLiteral("version_count"), 30},
        {QStringLiteral("used_bytes"), 300 * mib},
        {QStringLiteral("quota_bytes"), 1000 * mib},
        {QStringLiteral("free_bytes"), 700 * mib},
        {QStringLiteral("original_bytes"), 250 * mib},
        {QStringLiteral("derived_bytes"), 50 * mib},
        {QStringLiteral("types"),
         QJsonArray{labelCount(QStringLiteral("Orvane projects"), 6), labelCount(QStringLiteral("Videos"), 4),
                    labelCount(QStringLiteral("Images"), 2)}},
        {QStringLiteral("statuses"),
         QJsonArray{labelCount(QStringLiteral("Ready"), 10), labelCount(QStringLiteral("Processing"), 2)}},
        {QStringLiteral("roles"),
         QJsonArray{labelCount(QStringLiteral("Team leader"), 1), labelCount(QStringLiteral("Member"), 9)}},
        {QStringLiteral("days"), dashboardDays()},
        {QStringLiteral("capacity"),
         QJsonArray{capacityEntry(QStringLiteral("Ada"), QStringLiteral("ada"), 300 * mib, 1000 * mib)}},
        {QStringLiteral("recent_assets"), recent},
        {QStringLiteral("presence"), dashboardPresence()},
    };
}

// The reply with one member replaced (a path "a/b" reaches into an object member).
inline QJsonObject dashboardReplyWith(const QString& path, const QJsonValue& value)
{
    // Each call starts from a fresh full reply, so variants never affect one another.
    QJsonObject reply = dashboardReply();
    const QStringList keys = path.split(QLatin1Char('/'));
    if (keys.size() == 2) {
        // toObject() gives a copy, so the changed inner object has to be put back under its key.
        // For "account_stats/paused" the other four account counts stay as they were.
        QJsonObject inner = reply.value(keys.at(0)).toObject();
        inner.insert(keys.at(1), value);
        reply.insert(keys.at(0), inner);
    } else if (value.isUndefined()) {
        // An undefined value stands for a missing member, which is a different case from an empty
        // or null one.
        reply.remove(path);
    } else {
        // Only one "/" is understood: a path with two or more ends up here as a literal key.
        reply.insert(path, value);
    }
    return reply;
}

// Replies the page must refuse, by name.
inline QList<QPair<QString, QJsonObject>> brokenDashboardReplies()
{
    // February 2024 has 29 days, so the 30th is no date even in a leap year. Only the first of the
    // seven entries changes, which leaves the number of days right and the date as the one thing
    // to refuse.
    QJsonArray leapless = dashboardDays();
    leapless.replace(0,
                     QJsonObject{{QStringLiteral("date"), QStringLiteral("2024-02-30")}, {QStringLiteral("count"), 1}});
    QJsonArray capacity;
    for (int n = 0; n < 9; ++n)
        capacity.append(capacityEntry(QStringLiteral("m%1").arg(n), {}, 1, 2));
    // Only the ninth entry lacks its byte counts. Nine complete entries are in the accepted list,
    // so a refusal here comes from the bad entry and not from the length, and a check that stops
    // early would miss it.
    QJsonArray badCapacity = capacity;
    badCapacity.replace(8, QJsonObject{{QStringLiteral("username"), QStringLiteral("late")}});
    QJsonArray recent;
    for (int n = 1; n <= 7; ++n)
        recent.append(dashboardAsset(n));
    QJsonArray stringCountType{QJsonObject{{QStringLiteral("label"), QStringLiteral("Videos")},
                                           {QStringLiteral("count"), QStringLiteral("5")}}};
    // Every reply differs from the full one in a single top-level member, so a reply that is
    // wrongly taken points at the check that let it through. The names tell the cases apart.
    return {
        {QStringLiteral("six days"), dashboardReplyWith(QStringLiteral("days"), dashboardDays({1, 2, 3, 4, 5, 6}))},
        {QStringLiteral("eight days"),
         dashboardReplyWith(QStringLiteral("days"), dashboardDays({1, 2, 3, 4, 5, 6, 7, 8}))},
        {QStringLiteral("2024-02-30"), dashboardReplyWith(QStringLiteral("days"), leapless)},
        {QStringLiteral("count as text"), dashboardReplyWith(QStringLiteral("resource_count"), QStringLiteral("5"))},
        {QStringLiteral("type count as text"), dashboardReplyWith(QStringLiteral("types"), stringCountType)},
        {QStringLiteral("fraction"), dashboardReplyWith(QStringLiteral("used_bytes"), 1.5)},
        {QStringLiteral("negative"), dashboardReplyWith(QStringLiteral("account_stats/paused"), -1)},
        {QStringLiteral("2^53"), dashboardReplyWith(QStringLiteral("quota_bytes"), 9007199254740992.0)},
        {QStringLiteral("empty scope"), dashboardReplyWith(QStringLiteral("scope_label"), QString())},
        {QStringLiteral("missing scope"), dashboardReplyWith(QStringLiteral("scope_label"), QJsonValue::Undefined)},
        {QStringLiteral("recent works as object"), dashboardReplyWith(QStringLiteral("recent_assets"), QJsonObject())},
        {QStringLiteral("capacity entry without bytes"), dashboardReplyWith(QStringLiteral("capacity"), badCapacity)},
    };
}

// Replies the page takes although they look unusual.
inline QList<QPair<QString, QJsonObject>> acceptedDashboardReplies()
{
    QJsonArray capacity;
    for (int n = 0; n < 9; ++n)
        capacity.append(capacityEntry(QStringLiteral("m%1").arg(n), {}, 1, 2));
    QJsonArray recent;
    for (int n = 1; n <= 7; ++n)
        recent.append(dashboardAsset(n));
    // These are the near neighbours of the refused replies: 2^53 - 1 passes where 2^53 does not,
    // and a recent work of the wrong type passes as long as the list itself is an array.
    return {
        {QStringLiteral("largest whole number"), dashboardReplyWith(QStringLiteral("quota_bytes"), 9007199254740991.0)},
        {QStringLiteral("nine capacity entries"), dashboardReplyWith(QStringLiteral("capacity"), capacity)},
        {QStringLiteral("seven recent works"), dashboardReplyWith(QStringLiteral("recent_assets"), recent)},
        {QStringLiteral("recent work of no shape"),
         dashboardReplyWith(QStringLiteral("recent_assets"), QJsonArray{42})},
    };
}

// Online permissions with a scope and the named flags true ("members pc geo").
inline QJsonObject onlinePermissions(const QString& scope, const QString& flags)
{
    QJsonObject permissions{{QStringLiteral("scope"), scope}};
    // Flags that are not named are left out, not set to false. Empty parts are skipped, so an
    // empty text gives the scope alone and doubled spaces do no harm.
    for (const QString& flag : flags.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        permissions.insert(flag, true);
    return permissions;
}

// The presence routes: the overview's counts (held, failing or answered) and the members'
// entries, with the ids each members request asked for.
struct PresenceDouble {
    // The route handlers hold this while they read the fields below, so a test that changes a
    // field while requests may arrive must hold it too.
    QMutex mutex;
    QJsonObject overview = dashboardPresence();
    int overviewStatus = 200;
    QJsonArray members;       // the "results" of every members reply
    bool holdMembers = false; // members replies wait for release
    QList<QStringList> askedIds;

    // Returns a copy taken under the lock, so the caller can compare it while further requests are
    // being added.
    QList<QStringList> asked()
    {
        QMutexLocker lock(&mutex);
        return askedIds;
    }
};

inline void installPresenceRoutes(LoopbackHttpServer& server, const std::shared_ptr<PresenceDouble>& presence)
{
    // The handlers share ownership of the state, so it outlives the caller's pointer, and a change
    // to it shows in the next reply without routing again.
    server.handle("GET", QStringLiteral("/api/v1/dashboard/presence/"), [presence](const LoopbackRequest&) {
        QMutexLocker lock(&presence->mutex);
        // Any status but 200 replaces the counts with an error detail.
        if (presence->overviewStatus != 200)
            return LoopbackReply::json(presence->overviewStatus, {{QStringLiteral("detail"), QStringLiteral("down")}});
        return LoopbackReply::json(200, presence->overview);
    });
    server.handle("GET", QStringLiteral("/api/v1/team/presence/"), [presence](const LoopbackRequest& request) {
        QMutexLocker lock(&presence->mutex);
        // The ids are noted before the reply is built, so a test can see what was asked while the
        // answer is still held. Empty parts are kept: a request with no ids is noted as a list of
        // one empty string.
        presence->askedIds.append(request.queryItem(QStringLiteral("ids")).split(QLatin1Char(',')));
        LoopbackReply reply = LoopbackReply::json(200, {{QStringLiteral("results"), presence->members}});
        // The flag is read once per request. Clearing holdMembers later affects new requests only;
        // a reply already held waits for the server's releaseStalls().
        reply.stall = presence->holdMembers;
        return reply;
    });
}

// One members presence entry: online or not, with a location, wrapped in "presence" or bare.
inline QJsonObject memberPresence(const QJsonValue& userId, bool online, const QJsonObject& geo = {},
                                  bool wrapped = true, const QString& scope = QStringLiteral("team"))
{
    // The permissions name geo even when no location follows, so an entry can allow a location and
    // still have none.
    QJsonObject state{
        {QStringLiteral("permissions"), onlinePermissions(scope, QStringLiteral("members pc mobile geo"))},
        {QStringLiteral("online"), online}};
    if (!geo.isEmpty())
        state.insert(QStringLiteral("geo"), geo);
    QJsonObject entry = wrapped ? QJsonObject{{QStringLiteral("presence"), state}} : state;
    // The user id is added after the wrapping, so it sits at the top level in both forms: beside
    // "presence" when wrapped, beside "online" when bare.
    entry.insert(QStringLiteral("user_id"), userId);
    return entry;
}

// The server path of a cover (without its query).
inline QString coverRoute(const QString& assetId)
{
    return QStringLiteral("/api/v1/assets/%1/files/thumbnail/").arg(assetId);
}

// The address the window asks for one cover.
inline QString coverAddress(const QString& assetId, const QString& versionId)
{
    // The version is appended as it stands, without percent-encoding, so pass ids that need none.
    return coverRoute(assetId) + QStringLiteral("?version=") + versionId;
}

// A cover file of `width` × `height` in one colour: a real PNG, or only its header for sizes whose
// pixels would not be worth the memory.
inline LoopbackReply coverReply(int width, int height, QColor colour = Qt::darkGreen)
{
    // The product is taken in 64 bits, since 50000 × 50000 would overflow an int. 4000 × 4000 is
    // exactly 16000000 and still a real picture, while 8193 × 1 is only a header because of its
    // width.
    const bool headerOnly = qint64(width) * height > 16000000 || width > 8192 || height > 8192;
    return LoopbackReply::raw(
        200, headerOnly ? headerOnlyPng(quint32(width), quint32(height)) : encodedImage(width, height, "png", colour),
        "image/png");
}

// Every cover route of the double: one picture size or one failing status for all of them, and
// replies held for release while `hold` is set.
struct CoverDouble {
    QMutex mutex;
    QSize size{300, 200};
    int status = 200;
    bool hold = false;
};

inline void installCoverRoutes(LoopbackHttpServer& server, const std::shared_ptr<CoverDouble>& covers)
{
    // One prefix route covers all asset ids, so tests need not register each cover.
    server.handlePrefix("GET", QStringLiteral("/api/v1/assets/"), [covers](const LoopbackRequest& request) {
        // Other asset paths get a 404 at once, whatever `status` and `hold` say.
        if (!request.path.endsWith(QLatin1String("/files/thumbnail/")))
            return LoopbackReply::json(404, {});
        QMutexLocker lock(&covers->mutex);
        // The picture is encoded anew for each request, so a changed size takes effect with the
        // next cover asked for.
        LoopbackReply reply = covers->status == 200 ? coverReply(covers->size.width(), covers->size.height())
                                                    : LoopbackReply::json(covers->status, {});
        // Failing replies can be held as well, which lets a test choose when the window learns of
        // the failure.
        reply.stall = covers->hold;
        return reply;
    });
}

} // namespace orvane::testing
