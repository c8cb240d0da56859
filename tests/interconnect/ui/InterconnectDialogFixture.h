// The interconnect window over a controller brought online on the loopback double, with a
// scripted set of endpoints and connections.
#pragma once

#include "../AssetStore.h"
#include "../InterconnectService.h"
#include "interconnect/ui/CloudInterconnectDialog.h"
#include "session/ProjectSession.h"

#include <QAbstractButton>
#include <QListWidget>

namespace orvane::test {

// These ids appear both in endpoints() and in the connections a test builds, so a connection
// refers to a listed peer only when it uses the same constant.
inline const QString kDesk = QStringLiteral("d1000000-0000-4000-8000-000000000001");
inline const QString kPhone = QStringLiteral("d2000000-0000-4000-8000-000000000002");
inline const QString kIdleDesk = QStringLiteral("d3000000-0000-4000-8000-000000000003");
inline const QString kDeviceId = QStringLiteral("ba1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d");

// Switches on the same four words that connection() grants as scopes by default, so with the
// defaults neither the device nor the connection narrows what can be done.
inline QJsonObject allCapabilities()
{
    return {{"message", true}, {"file", true}, {"sync", true}, {"control", true}};
}

// Call setUp() first and check its result: until it has succeeded the controller, session and
// window may be null, and the helpers below use them without a check.
struct InterconnectDialogFixture {
    LoopbackInterconnect loopback;
    std::unique_ptr<InterconnectController> controller;
    std::unique_ptr<ProjectSession> session;
    std::unique_ptr<CloudInterconnectDialog> dialog;
    QStringList opened; // paths handed to the open callback

    LoopbackHttpServer& server() { return *loopback.server; }
    InterconnectService& service() { return *loopback.service; }
    // The id the scripted service registers this copy under.
    QString own() const { return QStringLiteral("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d"); }

    // The entry for this copy has no capabilities, and the idle desk has neither a connectable
    // flag nor capabilities, so the window also meets records with those keys left out.
    QJsonArray endpoints() const
    {
        return {QJsonObject{{"id", own()}, {"client", "orvane-qt"}, {"label", "This desk"}, {"connectable", true}},
                QJsonObject{{"id", kDesk},
                            {"client", "orvane-qt"},
                            {"label", "Studio PC"},
                            {"connectable", true},
                            {"capabilities", allCapabilities()}},
                QJsonObject{{"id", kPhone},
                            {"client", "tesmiro"},
                            {"label", "Pixel"},
                            {"connectable", true},
                            {"capabilities", allCapabilities()}},
                QJsonObject{{"id", kIdleDesk}, {"client", "orvane-qt"}, {"label", "Back office"}}};
    }

    // An active, usable connection between this endpoint and `peer`, this endpoint the editor.
    QJsonObject connection(const QString& id, const QString& peer, const QString& status = "active",
                           const QJsonArray& scopes = {"message", "file", "sync", "control"}) const
    {
        // The editor is added on top of the shared entry because setConnections() copies that key
        // into the scripted state reply.
        QJsonObject entry = connectionEntry(id, status, own(), peer, scopes);
        entry.insert("editor_endpoint_id", own());
        return entry;
    }

    QString connectionRoute(const QString& id, const QString& rest) const
    {
        return interop(QStringLiteral("connections/%1/%2").arg(id, rest));
    }

    // Scripts the list together with the state, delete, control and decision replies of each
    // connection in it. A test that changes the list after setUp() calls reload() so that the
    // controller fetches it.
    void setConnections(const QJsonArray& connections)
    {
        server().route("GET", interop("connections/"), LoopbackReply::json(200, results(connections)));
        for (const QJsonValue& value : connections) {
            const QString id = value.toObject().value("id").toString();
            // The editor is taken from the list entry so that the list and the state agree. An
            // entry without an editor yields an undefined value, and QJsonObject then leaves the
            // key out.
            server().route(
                "GET", connectionRoute(id, "state/"),
                LoopbackReply::json(200, {{"revision", 0},
                                          {"epoch", 1},
                                          {"editor_endpoint_id", value.toObject().value("editor_endpoint_id")}}));
            server().route("DELETE", connectionRoute(id, ""), LoopbackReply::json(204, {}));
            server().route("POST", connectionRoute(id, "controls/"), LoopbackReply::json(201, {}));
            server().route("POST", interop(QStringLiteral("invitations/%1/decision/").arg(id)),
                           LoopbackReply::json(200, {}));
        }
    }

    // Signs in, brings the controller online with the connections listed and creates the window.
    bool setUp(const QJsonArray& connections)
    {
        loopback.setUp();
        opened.clear();
        eventSeq = 0;
        // The routes and connections are built from own(), so setup stops here if the service
        // registered this copy under another id.
        if (!signInUploader(server(), *loopback.client) || service().endpointId != own())
            return false;
        service().routeAll();
        // The lists have to be scripted before the controller goes online below, since it is
        // expected to have loaded the connections by the end of that step.
        server().route("GET", interop("endpoints/"), LoopbackReply::json(200, results(endpoints())));
        server().route("POST", interop("invitations/"), LoopbackReply::json(201, {{"status", "pending"}}));
        setConnections(connections);
        controller = std::make_unique<InterconnectController>(loopback.client, nullptr);
        if (!service().bringOnlineAndSettle(*controller, connections.size()) || !settle(*controller))
            return false;
        session = std::make_unique<ProjectSession>();
        // The window gets plain pointers to the controller and the session, so both must outlive
        // it. The first callback records the path and reports success.
        dialog = std::make_unique<CloudInterconnectDialog>(
            controller.get(), loopback.client, session.get(), nullptr,
            [this](const QString& path) {
                opened << path;
                return true;
            },
            [] { return true; });
        // Forgets the requests made while going online, so a test counts just those it causes
        // itself.
        server().clearLog();
        return true;
    }

    // Takes things down in reverse order: the window goes before the session and controller it
    // points to, and the pool is drained while the controller and the loopback still exist. After
    // a failed setUp() this still works, because resetting an empty pointer does nothing.
    void tearDown()
    {
        dialog.reset();
        session.reset();
        drainPool();
        controller.reset();
        loopback.tearDown();
    }

    // Reloads the lists and waits until every request they started was answered.
    bool reload()
    {
        controller->refresh();
        return settle(*controller);
    }

    // Finds a widget at any depth in the window by its object name. A wrong name or type gives
    // null.
    template<typename T>
    T* part(const char* name) const
    {
        return dialog->findChild<T*>(QLatin1String(name));
    }

    // Matches on the "controlAction" property instead of the object name. A button without the
    // property reads as an empty string, so it can't match a real action.
    QAbstractButton* controlButton(const QString& action) const
    {
        for (QAbstractButton* button : dialog->findChildren<QAbstractButton*>())
            if (button->property("controlAction").toString() == action)
                return button;
        return nullptr;
    }

    QStringList listTexts(const char* name) const
    {
        QStringList texts;
        auto* list = part<QListWidget>(name);
        for (int row = 0; row < list->count(); ++row)
            texts << list->item(row)->text();
        return texts;
    }

    // Clicks the row of the list whose text starts with `prefix`.
    bool pickRow(const char* name, const QString& prefix)
    {
        // The first matching row wins. Picking the row that is already current raises no change
        // signal, so nothing that listens for one will react.
        auto* list = part<QListWidget>(name);
        for (int row = 0; row < list->count(); ++row) {
            if (list->item(row)->text().startsWith(prefix)) {
                list->setCurrentRow(row);
                return true;
            }
        }
        return false;
    }

    // The phone announces `devices` for the selected connection.
    bool announceDevices(const QJsonArray& devices)
    {
        // The event is addressed to the selected connection, so select one first. The wait ends as
        // soon as the controller's list equals `devices`; it shows that the event arrived only if
        // the list was different before.
        const QString selected = controller->selectedConnectionId();
        server().sendText(0, envelope(QString::number(++eventSeq), "device.changed",
                                      {{"devices", devices}, {"expires_in", 60}}, selected));
        return QTest::qWaitFor([&] { return controller->devices() == devices; }, kWait);
    }

    // Number of the last event sent. It is raised before use, so the first event after setUp()
    // carries "1".
    int eventSeq = 0;
};

} // namespace orvane::test
