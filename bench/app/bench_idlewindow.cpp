// The program's main window left alone, signed in to the loopback double of the cloud service: the
// header's announcements scroll, and a co-edit with a peer (who edits) is open on the interconnect.
// bench/app/idle.sh starts it and measures the CPU time the whole process takes while nothing
// changes. Not a Google Benchmark: the figure is the process's, taken from outside.
//
// Usage: bench_idlewindow [--workspace design|animation] [--no-service] [--no-coedit]
//                         [--no-announcements] [--focus command|properties]
// --no-service: no double, as a copy without the cloud (no ticker, no co-edit).
// --no-coedit: signed in with the ticker, but the interconnect has no connection.
// --no-announcements: signed in, but nothing to announce, so no ticker: what the ticker costs is
// the difference to the same window with it.
// --focus: the caret blinks in the command line, or in the first text field of the properties panel.
// Prints "IDLE_READY <what>" once the window is shown, the ticker scrolls, the co-edit is usable
// and the field has the focus, as asked.
#include "app/ApplicationEntry.h"
#include "app/MainWindow.h"
#include "app/workbench/Workbench.h"
#include "cloud/client/CloudClient.h"
#include "interconnect/InterconnectController.h"
#include "platform/LargePageHeap.h"
#include "support/LoopbackHttpServer.h"

#include <QApplication>
#include <QJsonArray>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTabWidget>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstring>
#include <memory>

using namespace orvane;
using namespace orvane::testing;

namespace {

const QString kEndpoint = QStringLiteral("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d");
const QString kPeer = QStringLiteral("5a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d");
const QString kConnection = QStringLiteral("7a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d");
const QString kAnnouncements = QStringLiteral("/api/v1/announcements/");

QString interop(const QString& path)
{
    return QStringLiteral("/api/v1/interop/") + path;
}

QJsonObject results(const QJsonArray& list)
{
    return {{QStringLiteral("results"), list}};
}

QJsonObject announcement(int n, const QString& title)
{
    return {{QStringLiteral("id"), QStringLiteral("%1-0000-4000-8000-0000000000ab").arg(n, 8, 16, QLatin1Char('0'))},
            {QStringLiteral("revision"), QStringLiteral("1")},
            {QStringLiteral("title"), title},
            {QStringLiteral("body"), title},
            {QStringLiteral("url"), QString()}};
}

// What a signed-in work area asks for, answered as a working service would: the account, three
// announcements (or none), and an interconnect with one active connection whose peer edits.
void routeService(LoopbackHttpServer& server, bool coEdit, bool announcements)
{
    const QJsonObject user{{QStringLiteral("id"), 42}, {QStringLiteral("username"), QStringLiteral("ada")}};
    server.route("POST", QStringLiteral("/api/v1/auth/login/"),
                 LoopbackReply::json(200, {{QStringLiteral("access_token"), QStringLiteral("access-1")},
                                           {QStringLiteral("refresh_token"), QStringLiteral("refresh-1")},
                                           {QStringLiteral("user"), user}}));
    server.route("GET", QStringLiteral("/api/v1/auth/me/"), LoopbackReply::json(200, user));
    const QJsonArray titles{announcement(1, QStringLiteral("Maintenance on Sunday night")),
                            announcement(2, QStringLiteral("New lamp templates are out")),
                            announcement(3, QStringLiteral("Share groups now hold boards"))};
    server.route("GET", kAnnouncements, LoopbackReply::json(200, results(announcements ? titles : QJsonArray{})));

    server.route("GET", interop(QStringLiteral("capabilities/")),
                 LoopbackReply::json(200, {{QStringLiteral("protocol"), QStringLiteral("interconnect1")},
                                           {QStringLiteral("implemented"), true}}));
    server.route("POST", interop(QStringLiteral("endpoints/")),
                 LoopbackReply::json(201, {{QStringLiteral("id"), kEndpoint}}));
    server.route("POST", interop(QStringLiteral("tickets/")),
                 LoopbackReply::json(201, {{QStringLiteral("ws_path"), QStringLiteral("/ws/v1/interop/")},
                                           {QStringLiteral("ticket"), QStringLiteral("ticket-idle-bench")}}));
    server.route("POST", interop(QStringLiteral("endpoints/%1/heartbeat/").arg(kEndpoint)),
                 LoopbackReply::json(200, {}));
    server.route("GET", interop(QStringLiteral("endpoints/")), LoopbackReply::json(200, results({})));
    server.route("GET", interop(QStringLiteral("endpoints/%1/events/").arg(kEndpoint)),
                 LoopbackReply::json(200, results({})));
    const QJsonObject connection{{QStringLiteral("id"), kConnection},
                                 {QStringLiteral("status"), QStringLiteral("active")},
                                 {QStringLiteral("usable"), true},
                                 {QStringLiteral("scopes"), QJsonArray{"message", "file", "sync"}},
                                 {QStringLiteral("source_endpoint_id"), kPeer},
                                 {QStringLiteral("target_endpoint_id"), kEndpoint},
                                 {QStringLiteral("editor_endpoint_id"), kPeer},
                                 {QStringLiteral("epoch"), 1}};
    server.route("GET", interop(QStringLiteral("connections/")),
                 LoopbackReply::json(200, results(coEdit ? QJsonArray{connection} : QJsonArray{})));
    server.route("GET", interop(QStringLiteral("connections/%1/state/").arg(kConnection)),
                 LoopbackReply::json(200, {{QStringLiteral("revision"), 0},
                                           {QStringLiteral("epoch"), 1},
                                           {QStringLiteral("editor_endpoint_id"), kPeer}}));
    server.acceptWebSockets(QStringLiteral("/ws/v1/interop/"));
}

// The field the caret is to blink in, shown; null until it is.
QLineEdit* focusField(QWidget& window, const QString& which)
{
    if (which == QLatin1String("command"))
        return window.findChild<QLineEdit*>(QStringLiteral("WorkbenchCommandInput"));
    // The properties page of the sidebar, on its first tab (the drawing panel's geometry).
    auto* inspector = window.findChild<QTabWidget*>(QStringLiteral("WorkbenchInspector"));
    if (!inspector)
        return nullptr;
    for (QWidget* up = inspector->parentWidget(); up && up->parentWidget(); up = up->parentWidget()) {
        if (auto* stack = qobject_cast<QStackedWidget*>(up->parentWidget())) {
            stack->setCurrentWidget(up);
            break;
        }
    }
    inspector->setCurrentIndex(0);
    return window.findChild<QLineEdit*>(QStringLiteral("WorkbenchGeometry0"));
}

} // namespace

int main(int argc, char** argv)
{
    reserveLargePageHeap();
    bool service = true;
    bool coEdit = true;
    bool announcements = true;
    int workspace = 0;
    QString focus;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--no-service") == 0)
            service = false;
        else if (std::strcmp(argv[i], "--no-coedit") == 0)
            coEdit = false;
        else if (std::strcmp(argv[i], "--no-announcements") == 0)
            announcements = false;
        else if (std::strcmp(argv[i], "--workspace") == 0 && i + 1 < argc)
            workspace = std::strcmp(argv[++i], "animation") == 0 ? 1 : 0;
        else if (std::strcmp(argv[i], "--focus") == 0 && i + 1 < argc)
            focus = QString::fromLatin1(argv[++i]);
    }

    std::unique_ptr<LoopbackHttpServer> server;
    std::shared_ptr<CloudClient> client;
    QTimer ready;
    bool greeted = false;
    return runApplication(argc, argv, [&]() -> std::unique_ptr<QWidget> {
        if (service) {
            server = std::make_unique<LoopbackHttpServer>();
            routeService(*server, coEdit, announcements);
            client = std::make_shared<CloudClient>(server->baseUrl(), nullptr);
            if (!client->login(QStringLiteral("ada"), QStringLiteral("secret")).ok()) {
                std::fprintf(stderr, "error: the sign-in on the loopback double failed\n");
                return nullptr;
            }
        }
        auto window = std::make_unique<MainWindow>(nullptr, client);
        MainWindow* shown = window.get();
        ready.setInterval(100);
        QObject::connect(&ready, &QTimer::timeout, shown, [&, shown, workspace, coEdit, announcements, focus] {
            if (!shown->isVisible())
                return;
            Workbench* work = shown->workArea();
            if (work->workspaceMode() != workspace)
                work->setWorkspaceMode(workspace);
            const char* what = "window";
            if (service) {
                // The interconnect's socket is greeted as the service would; then the co-edit comes up.
                if (!greeted && server->webSocketCount() > 0) {
                    server->sendText(
                        0, QString::fromUtf8(
                               QJsonDocument(QJsonObject{{QStringLiteral("type"), QStringLiteral("hello")},
                                                         {QStringLiteral("protocol"), QStringLiteral("interconnect1")},
                                                         {QStringLiteral("endpoint_id"), kEndpoint}})
                                   .toJson(QJsonDocument::Compact)));
                    greeted = true;
                }
                InterconnectController* interconnect = work->interconnectController();
                auto* ticker = shown->findChild<QWidget*>(QStringLiteral("WorkbenchAnnouncementTicker"));
                if (announcements ? !ticker || !ticker->isVisible() : server->requestCount("GET", kAnnouncements) == 0)
                    return;
                if (coEdit && (!interconnect || !interconnect->isConnectionUsable(QStringLiteral("sync"))))
                    return;
                what = announcements ? (coEdit ? "ticker+coedit" : "ticker") : (coEdit ? "coedit" : "signed-in");
            }
            if (!focus.isEmpty()) {
                QLineEdit* field = focusField(*shown, focus);
                if (!field || !field->isVisible())
                    return;
                if (QApplication::focusWidget() != field || !shown->isActiveWindow()) {
                    shown->activateWindow();
                    field->setFocus(Qt::OtherFocusReason);
                    return;
                }
                what = focus == QLatin1String("command") ? "caret-command" : "caret-properties";
            }
            std::printf("IDLE_READY %s %s\n", what, workspace == 1 ? "animation" : "design");
            std::fflush(stdout);
            ready.stop();
        });
        ready.start();
        return window;
    });
}
