// The cloud service the journeys' program talks to: the stateful interconnect double (accounts, sign-in,
// endpoints with their sockets, invitations, connections, shared state, files) on a loopback server, with
// what a working service also shows a signed-in user: several announcements, the contact list with
// friends, the member directory, a second endpoint of the same account and files in the workspace.
#pragma once

#include "interconnect/InterconnectServiceDouble.h"
#include "support/LoopbackHttpServer.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QMutex>
#include <QMutexLocker>

#include <memory>

namespace orvane::journeys {

using testing::LoopbackHttpServer;
using testing::LoopbackReply;
using testing::LoopbackRequest;

// The announcements the header's ticker scrolls, newest first.
inline QJsonArray journeyAnnouncements()
{
    // The number fills the first group of the id as eight hex digits padded with zeros, so entry 1
    // gets "00000001-0000-4000-8000-0000000000ab". Each entry needs a number of its own, or two
    // announcements would share an id.
    const auto entry = [](int n, const QString& title, const QString& body) {
        return QJsonObject{
            {QStringLiteral("id"), QStringLiteral("%1-0000-4000-8000-0000000000ab").arg(n, 8, 16, QLatin1Char('0'))},
            {QStringLiteral("revision"), QStringLiteral("1")},
            {QStringLiteral("title"), title},
            {QStringLiteral("body"), body},
            {QStringLiteral("url"), QString()}};
    };
    return {entry(1, QStringLiteral("周日夜间维护：云端服务 02:00–04:00 暂停"),
                  QStringLiteral("维护期间无法登录和同步，本地设计不受影响。")),
            entry(2, QStringLiteral("New lamp templates are out: 48 strips, 12 matrices"),
                  QStringLiteral("Open the template library to try them.")),
            entry(3, QStringLiteral("共享组现在可以存放控制器配置"), QStringLiteral("在云工作台的共享组中查看。")),
            entry(4, QStringLiteral("Version 6.0.4 fixes the DXF import of closed polylines"),
                  QStringLiteral("See the release notes."))};
}

// The double and the handlers of routeContent answer on one server. The handlers work out the
// caller from the bearer token with accountOf and build their JSON from the account ids and the
// double's current endpoints and sockets. They hold a plain `this`, so the server must end before
// the members they read, which the destructor sees to. An account id of 0 means "nobody"
// throughout.
class JourneyService {
public:
    // typeSignIn types this one password whatever the name, so all the accounts share it.
    static constexpr const char* kPassword = "correct horse battery";

    // The double is built on a reference to the server, so the server must exist first. Members
    // are initialised in the order they are declared, not in the order written here.
    JourneyService()
        : server(std::make_unique<LoopbackHttpServer>())
        , interconnect(std::make_unique<test::InterconnectServiceDouble>(*server))
    {
        // The ids are set before anyone can ask for baseUrl(), so no request of the program meets
        // an id that is still 0.
        ada = interconnect->addAccount(QStringLiteral("ada"));
        bob = interconnect->addAccount(QStringLiteral("bob"));
        carol = interconnect->addAccount(QStringLiteral("carol"));
        adaPhone = interconnect->addPhone(ada, QStringLiteral("Ada's phone"));
        routeContent();
    }

    ~JourneyService()
    {
        // Requests the program left waiting end now; the routes go before the server.
        server->releaseStalls();
        interconnect.reset();
        // The reset is explicit because m_mutex is declared after the server: left to the implicit
        // destruction, the mutex would go first, while a handler could still lock it in held().
        server.reset();
    }

    // startProgram builds its client on this address when the environment names no other service.
    QString baseUrl() const { return server->baseUrl(); }

    // While set, the answers to the announcements and the contact list are held (until the server
    // stops or releases them): requests in flight when the program ends.
    void holdReplies(bool held)
    {
        // Only replies built from now on see the new value. Clearing the flag does not let go a
        // reply that already carries its stall; that takes releaseStalls().
        QMutexLocker locker(&m_mutex);
        m_held = held;
    }

    // Keep the server declared above the double: construction relies on this order.
    std::unique_ptr<LoopbackHttpServer> server;
    std::unique_ptr<test::InterconnectServiceDouble> interconnect;
    qint64 ada = 0;
    qint64 bob = 0;
    qint64 carol = 0;
    // The endpoint id of the phone on Ada's account; endpointsOf tells the phone from a desk by
    // comparing with it.
    QString adaPhone;

private:
    static qint64 accountOf(const LoopbackRequest& request)
    {
        const QByteArray token = request.bearer();
        // "access-" is seven characters long, so "access-2" gives 2. A missing token, another
        // prefix or a tail that is no number all give 0.
        return token.startsWith("access-") ? token.mid(7).toLongLong() : 0;
    }

    // Without `endpoints` the person carries an empty array, so the key is present in each answer
    // that lists people.
    static QJsonObject person(qint64 id, const QString& username, const QString& displayName,
                              const QJsonArray& endpoints = {})
    {
        return {{QStringLiteral("id"), id},
                {QStringLiteral("username"), username},
                {QStringLiteral("display_name"), displayName},
                {QStringLiteral("endpoints"), endpoints}};
    }

    // An account's endpoints as the contact list shows them: a desk copy of the program that is
    // reachable while its event socket is open, and the phone.
    QJsonArray endpointsOf(qint64 account) const
    {
        // Built anew for each request, so the answer follows the sockets of that moment. A list
        // fetched before Bob's copy opened its socket shows his desk offline, which is why
        // openContactCard presses refresh until the card is ready.
        QJsonArray list;
        for (const QString& id : interconnect->endpoints(account)) {
            const bool phone = id == adaPhone;
            // The phone is left out of the socket check and so stays offline and not connectable;
            // it also lacks the sync capability below. Only a desk can be asked for a co-edit.
            const bool online = !phone && interconnect->socketOnline(id);
            list.append(QJsonObject{
                {QStringLiteral("id"), id},
                {QStringLiteral("label"), phone ? QStringLiteral("Ada's phone") : QStringLiteral("Desk")},
                {QStringLiteral("client"),
                 phone ? QLatin1String(test::InterconnectServiceDouble::kPhoneClient) : QLatin1String("orvane")},
                {QStringLiteral("online"), online},
                {QStringLiteral("connectable"), online},
                {QStringLiteral("capabilities"), QJsonObject{{QStringLiteral("message"), true},
                                                             {QStringLiteral("file"), true},
                                                             {QStringLiteral("sync"), !phone}}}});
        }
        return list;
    }

    QString nameOf(qint64 account) const
    {
        // Any id other than Ada's or Bob's falls through to Carol. A fourth account needs a case
        // here and in displayNameOf, and a place in the lists that contacts, members and the
        // refresh route go through.
        return account == ada   ? QStringLiteral("ada")
               : account == bob ? QStringLiteral("bob")
                                : QStringLiteral("carol");
    }

    QString displayNameOf(qint64 account) const
    {
        // The co-edit helpers look for these exact texts: inviteBob finds the contact's row by
        // "Bob Marley", and acceptAdasRequest waits for "Ada Lovelace" in the prompt.
        return account == ada   ? QStringLiteral("Ada Lovelace")
               : account == bob ? QStringLiteral("Bob Marley")
                                : QStringLiteral("Carol Chen");
    }

    LoopbackReply held(LoopbackReply reply) const
    {
        QMutexLocker locker(&m_mutex);
        // Overwrites whatever stall the reply came with, in both directions. The reply is a copy,
        // so the lock is needed only for reading the flag.
        reply.stall = m_held;
        return reply;
    }

    // Everyone is everyone's friend: ada, bob and carol know each other.
    LoopbackReply contacts(const LoopbackRequest& request) const
    {
        const qint64 me = accountOf(request);
        // This refusal is not passed through held(), so a caller without an account gets its 401
        // at once even while replies are held.
        if (me <= 0)
            return LoopbackReply::json(401, {{QStringLiteral("detail"), QStringLiteral("not signed in")}});
        QJsonArray friends;
        for (qint64 other : {ada, bob, carol}) {
            if (other != me)
                friends.append(person(other, nameOf(other), displayNameOf(other), endpointsOf(other)));
        }
        // `me` goes without endpoints; the caller's own are listed under own_endpoints, which for
        // Ada includes the phone.
        return held(LoopbackReply::json(200, {{QStringLiteral("protocol"), QStringLiteral("contacts1")},
                                              {QStringLiteral("me"), person(me, nameOf(me), displayNameOf(me))},
                                              {QStringLiteral("administrators"), QJsonArray{}},
                                              {QStringLiteral("friends"), friends},
                                              {QStringLiteral("incoming_requests"), QJsonArray{}},
                                              {QStringLiteral("outgoing_requests"), QJsonArray{}},
                                              {QStringLiteral("own_endpoints"), endpointsOf(me)},
                                              {QStringLiteral("unread_message_count"), 0}}));
    }

    LoopbackReply members(const LoopbackRequest& request) const
    {
        // The caller is left out, and the others come without endpoints, unlike in contacts.
        // `more` is false and the cursor empty, so the client has the whole directory after one
        // answer.
        QJsonArray list;
        for (qint64 other : {ada, bob, carol}) {
            if (other != accountOf(request))
                list.append(person(other, nameOf(other), displayNameOf(other)));
        }
        return LoopbackReply::json(200, {{QStringLiteral("protocol"), QStringLiteral("contacts-members1")},
                                         {QStringLiteral("results"), list},
                                         {QStringLiteral("more"), false},
                                         {QStringLiteral("next_cursor"), QString()},
                                         {QStringLiteral("count"), list.size()}});
    }

    // The workspace's file list: three projects and a video of the signed-in account.
    static QJsonObject files()
    {
        QJsonArray list;
        const auto file = [&list](int n, const QString& title, const QString& kind, const QString& name) {
            // File 1 gets "00000001-1111-4000-8000-00000000f11e"; the number keeps the ids apart.
            const QString id = QStringLiteral("%1-1111-4000-8000-00000000f11e").arg(n, 8, 16, QLatin1Char('0'));
            // The number is also the second digit of the day in updated_at (1 gives the 11th, 4
            // the 14th), so it must stay a single digit. The version id keeps the first 30
            // characters of the file id and ends in "000001", which makes it differ from the
            // file's own id at the same length. Sizes grow with the number: file 4 has 4 × 20480 =
            // 81920 bytes.
            list.append(
                QJsonObject{{QStringLiteral("id"), id},
                            {QStringLiteral("title"), title},
                            {QStringLiteral("kind"), kind},
                            {QStringLiteral("status"), QStringLiteral("ready")},
                            {QStringLiteral("visibility"), QStringLiteral("private")},
                            {QStringLiteral("updated_at"), QStringLiteral("2026-12-1%1T09:30:00Z").arg(n)},
                            {QStringLiteral("current_version"),
                             QJsonObject{{QStringLiteral("id"), QString(id.left(30) + QStringLiteral("000001"))},
                                         {QStringLiteral("file_name"), name},
                                         {QStringLiteral("size"), qint64(20480) * n}}}});
        };
        file(1, QStringLiteral("外滩灯光秀"), QStringLiteral("project"), QStringLiteral("bund.vqx"));
        file(2, QStringLiteral("Harbour bridge strips"), QStringLiteral("project"), QStringLiteral("bridge.vqx"));
        file(3, QStringLiteral("商场中庭矩阵"), QStringLiteral("project"), QStringLiteral("atrium.vqx"));
        file(4, QStringLiteral("Fireworks loop"), QStringLiteral("video"), QStringLiteral("fireworks.mp4"));
        // A default QJsonValue is JSON null, so `next` says that no further page follows.
        return {{QStringLiteral("results"), list},
                {QStringLiteral("count"), list.size()},
                {QStringLiteral("next"), QJsonValue()}};
    }

    void routeContent()
    {
        // A remembered login comes back with its refresh token, "refresh-<account>".
        server->handle("POST", QStringLiteral("/api/v1/auth/refresh/"), [this](const LoopbackRequest& request) {
            const QString token = request.json().value(QStringLiteral("refresh_token")).toString();
            const qint64 account = token.startsWith(QLatin1String("refresh-")) ? token.mid(8).toLongLong() : 0;
            // Covers a malformed token as well: it was turned into 0 above, which is no account's
            // id.
            if (account != ada && account != bob && account != carol)
                return LoopbackReply::json(401, {{QStringLiteral("detail"), QStringLiteral("token not valid")}});
            // The new access token has the form accountOf reads: "refresh-2" yields "access-2",
            // and later requests count as account 2. The refresh token is returned unchanged, so
            // the same remembered login works again at the next start.
            return LoopbackReply::json(200, {{QStringLiteral("access_token"), QStringLiteral("access-%1").arg(account)},
                                             {QStringLiteral("refresh_token"), token}});
        });
        server->handle("GET", QStringLiteral("/api/v1/announcements/"), [this](const LoopbackRequest&) {
            return held(LoopbackReply::json(200, {{QStringLiteral("results"), journeyAnnouncements()}}));
        });
        server->handle("GET", QStringLiteral("/api/v1/interop/contacts/"),
                       [this](const LoopbackRequest& request) { return contacts(request); });
        server->handle("GET", QStringLiteral("/api/v1/interop/contacts/members/"),
                       [this](const LoopbackRequest& request) { return members(request); });
        // Needs no `this`: the list is the same for each caller and is not affected by
        // holdReplies.
        server->handle("GET", QStringLiteral("/api/v1/assets/"),
                       [](const LoopbackRequest&) { return LoopbackReply::json(200, files()); });
        // Built once here and given to the server as a ready reply, as nothing in it depends on
        // the request or on the journey's state.
        const QJsonObject categories{
            {QStringLiteral("results"),
             QJsonArray{QJsonObject{{QStringLiteral("id"), 1}, {QStringLiteral("name"), QStringLiteral("工程")}},
                        QJsonObject{{QStringLiteral("id"), 2}, {QStringLiteral("name"), QStringLiteral("视频")}}}}};
        server->route("GET", QStringLiteral("/api/v1/resource-categories/"), LoopbackReply::json(200, categories));
    }

    // Mutable because held() is const and still has to lock it; it guards m_held between the
    // journey, which sets it, and the handlers, which read it.
    mutable QMutex m_mutex;
    bool m_held = false;
};

} // namespace orvane::journeys
