// What the tests of the LAN controller without sockets share: a scripted reply, a route reply, a
// controller that may use the LAN path, and a controller on a scripted hook.
#pragma once

#include "LanSyncFixtures.h"

namespace orvane::test {

inline CloudResponse reply(int status, const QJsonObject& body = {})
{
    return CloudResponse{status, body, status >= 200 && status < 300 ? QString() : QStringLiteral("failed")};
}

inline QJsonObject route(const QString& status, const QJsonArray& candidates = {},
                         const QString& transportId = kTransport)
{
    QJsonObject routeObject{{"status", status},           {"transport_id", transportId}, {"epoch", 2},
                            {"workspace_id", kWorkspace}, {"base_revision", 3},          {"expires_in", 20}};
    return {{"protocol", "lan-sync1"}, {"route", routeObject}, {"candidates", candidates}};
}

inline const QString kRoutePath = QStringLiteral("connections/%1/transport/").arg(kConnection);

// A controller that may use the LAN path, without the identity task or a listener.
inline void enable(LanSyncController& lan, bool editor)
{
    LanSyncControllerTestAccess access{lan};
    access.enabled() = true;
    access.endpointId() = editor ? kEditorEndpoint : kListenerEndpoint;
    lan.setConnection(kConnection, editor);
}

// A controller on a scripted hook, with its test access.
struct Rig {
    ScriptedHook hook;
    LanSyncController lan{hook.hook(), nullptr};
    LanSyncControllerTestAccess access{lan};
};

} // namespace orvane::test
