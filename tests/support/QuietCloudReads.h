// The answers of a signed-in service with nothing in it: an empty page for every read, an empty
// contacts book and member list, and an interconnect that is down. A window that loads its lists on
// its own then finds nothing, rather than an unrouted 404 that ends in a warning box.
#pragma once

#include "support/LoopbackHttpServer.h"

#include <QJsonArray>
#include <QJsonObject>

namespace orvane::testing {

// `me` is the account the contacts book names as its owner. Routes set afterwards take precedence.
inline void answerReadsQuietly(LoopbackHttpServer& server, const QJsonObject& me)
{
    const QJsonObject empty{{QStringLiteral("count"), 0}, {QStringLiteral("results"), QJsonArray()}};
    server.handlePrefix("GET", QStringLiteral("/api/v1/"),
                        [empty](const LoopbackRequest&) { return LoopbackReply::json(200, empty); });
    server.route("GET", QStringLiteral("/api/v1/interop/contacts/"),
                 LoopbackReply::json(200, {{QStringLiteral("protocol"), QStringLiteral("contacts1")},
                                           {QStringLiteral("me"), me},
                                           {QStringLiteral("administrators"), QJsonArray()},
                                           {QStringLiteral("friends"), QJsonArray()},
                                           {QStringLiteral("own_endpoints"), QJsonArray()},
                                           {QStringLiteral("incoming_requests"), QJsonArray()},
                                           {QStringLiteral("outgoing_requests"), QJsonArray()}}));
    server.route("GET", QStringLiteral("/api/v1/interop/contacts/members/"),
                 LoopbackReply::json(200, {{QStringLiteral("protocol"), QStringLiteral("contacts-members1")},
                                           {QStringLiteral("results"), QJsonArray()},
                                           {QStringLiteral("more"), false},
                                           {QStringLiteral("next_cursor"), QString()},
                                           {QStringLiteral("count"), 0}}));
    // The interconnect stays idle: its start is refused as the service does while it is down.
    server.route("GET", QStringLiteral("/api/v1/interop/capabilities/"),
                 LoopbackReply::json(503, {{QStringLiteral("detail"), QStringLiteral("unavailable")}}));
}

} // namespace orvane::testing
