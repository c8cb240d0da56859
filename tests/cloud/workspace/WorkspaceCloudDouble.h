// The cloud service double of the workspace window tests: sign-in, the account, token rotation,
// sign-out and the presence report, empty community, contacts and announcement lists (and an empty
// page for any other read), and the faults the window must survive (held replies, a 500 with a
// detail, tokens refused for good).
#pragma once

#include "cloud/client/CloudClient.h"
#include "interconnect/ContactsController.h"
#include "interconnect/InterconnectController.h"
#include "interconnect/ui/CloudContactsDock.h"
#include "interconnect/ui/CloudInterconnectDialog.h"
#include "session/ProjectSession.h"
#include "support/LoopbackHttpServer.h"
#include "support/QuietCloudReads.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QTest>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>

namespace orvane::testing {

// An account as "/api/v1/auth/me/" and the sign-in reply carry it.
struct WorkspaceAccount {
    qint64 id = 42;
    QString username = QStringLiteral("ada");
    QString displayName = QStringLiteral("Ada");
    QString forumRole = QStringLiteral("member");
    QString roleLabel = QStringLiteral("Member");
    bool canUpload = false;
    bool canManageUsers = false;
    bool canAssignRoles = false;
    QJsonObject onlinePermissions;
    QJsonObject growth; // left out of the account when empty

    QJsonObject json() const
    {
        QJsonObject account{{QStringLiteral("id"), id},
                            {QStringLiteral("username"), username},
                            {QStringLiteral("display_name"), displayName},
                            {QStringLiteral("forum_role"), forumRole},
                            {QStringLiteral("role_label"), roleLabel},
                            {QStringLiteral("can_upload"), canUpload},
                            {QStringLiteral("can_manage_users"), canManageUsers},
                            {QStringLiteral("can_assign_roles"), canAssignRoles},
                            {QStringLiteral("online_permissions"), onlinePermissions}};
        if (!growth.isEmpty())
            account.insert(QStringLiteral("growth"), growth);
        return account;
    }
};

// Made afresh by every test function: setUp() in init(), tearDown() in cleanup().
class WorkspaceCloudDouble {
public:
    std::unique_ptr<LoopbackHttpServer> server;
    std::shared_ptr<CloudClient> client;

    bool setUp()
    {
        tearDown();
        // Idle pool threads end at once and free their network managers with them.
        QThreadPool::globalInstance()->setExpiryTimeout(0);
        server = std::make_unique<LoopbackHttpServer>();
        if (!server->listening())
            return false;
        routeAll();
        client = std::make_shared<CloudClient>(server->baseUrl(), nullptr);
        return true;
    }

    // Held replies are answered first, so no worker of the pool waits on a stopped double.
    void tearDown()
    {
        if (server)
            server->releaseStalls();
        QThreadPool::globalInstance()->waitForDone();
        client.reset();
        server.reset();
    }

    // The account "/api/v1/auth/me/" answers from now on (sign-in replies carry it too).
    void setAccount(const WorkspaceAccount& account)
    {
        QMutexLocker locker(&m_mutex);
        m_account = account;
    }

    WorkspaceAccount account() const
    {
        QMutexLocker locker(&m_mutex);
        return m_account;
    }

    // Signs in on the calling thread; the log is cleared afterwards.
    bool signIn(const WorkspaceAccount& account = {})
    {
        setAccount(account);
        const CloudResponse response = client->login(QStringLiteral("ada"), QStringLiteral("secret password"));
        server->clearLog();
        return response.ok() && client->isSignedIn();
    }

    // Signs in on a worker, as the sign-in dialog does.
    bool signInOnWorker(const WorkspaceAccount& account = {})
    {
        setAccount(account);
        auto future = QtConcurrent::run(
            [c = client] { return c->login(QStringLiteral("ada"), QStringLiteral("secret password")); });
        if (!QTest::qWaitFor([&] { return future.isFinished(); }, 10000))
            return false;
        return future.result().ok() && client->isSignedIn();
    }

    // Asks the service for the account again on a worker (a later reply may change it).
    bool fetchAccountOnWorker()
    {
        auto future = QtConcurrent::run([c = client] { return c->fetchAccount(); });
        return QTest::qWaitFor([&] { return future.isFinished(); }, 10000) && future.result().ok();
    }

    // GET `path` is held until releaseStalls(), then answered 200 with `body`.
    void hold(const QString& path, const QJsonObject& body = {})
    {
        LoopbackReply reply = LoopbackReply::json(200, body);
        reply.stall = true;
        server->route("GET", path, reply);
    }

    // GET `path` fails with 500 and {"detail": detail}.
    void fail(const QString& path, const QString& detail)
    {
        server->route("GET", path, LoopbackReply::json(500, {{QStringLiteral("detail"), detail}}));
    }

    // GET `path` is held, then answered 401; the token rotation is refused too, so the client
    // drops its session once the test releases the reply.
    void refuseTokensHeld(const QString& path)
    {
        LoopbackReply refused = LoopbackReply::json(401, {{QStringLiteral("detail"), QStringLiteral("expired")}});
        refused.stall = true;
        server->route("GET", path, refused);
        server->route("POST", QStringLiteral("/api/v1/auth/refresh/"),
                      LoopbackReply::json(401, {{QStringLiteral("detail"), QStringLiteral("refused")}}));
    }

    int count(const QByteArray& method, const QString& path) const { return server->requestCount(method, path); }

private:
    void routeAll()
    {
        server->handle("POST", QStringLiteral("/api/v1/auth/login/"), [this](const LoopbackRequest&) {
            QMutexLocker locker(&m_mutex);
            return LoopbackReply::json(200, {{QStringLiteral("access_token"), QStringLiteral("access-1")},
                                             {QStringLiteral("refresh_token"), QStringLiteral("refresh-1")},
                                             {QStringLiteral("user"), m_account.json()}});
        });
        server->handle("GET", QStringLiteral("/api/v1/auth/me/"), [this](const LoopbackRequest&) {
            QMutexLocker locker(&m_mutex);
            return LoopbackReply::json(200, m_account.json());
        });
        server->handle("POST", QStringLiteral("/api/v1/auth/refresh/"), [this](const LoopbackRequest&) {
            QMutexLocker locker(&m_mutex);
            ++m_rotation;
            return LoopbackReply::json(
                200, {{QStringLiteral("access_token"), QStringLiteral("access-r%1").arg(m_rotation)},
                      {QStringLiteral("refresh_token"), QStringLiteral("refresh-r%1").arg(m_rotation)}});
        });
        server->route("POST", QStringLiteral("/api/v1/auth/logout/"), LoopbackReply::raw(204, {}));
        server->route("POST", QStringLiteral("/api/v1/auth/presence/"), LoopbackReply::raw(204, {}));
        const QJsonObject me{{QStringLiteral("id"), 42}, {QStringLiteral("display_name"), QStringLiteral("Ada")}};
        answerReadsQuietly(*server, me);
        const QJsonObject empty{{QStringLiteral("count"), 0}, {QStringLiteral("results"), QJsonArray()}};
        for (const char* path : {"/api/v1/growth/ledger/", "/api/v1/shop/products/", "/api/v1/shop/orders/",
                                 "/api/v1/notifications/", "/api/v1/announcements/"})
            server->route("GET", QString::fromLatin1(path), LoopbackReply::json(200, empty));
    }

    mutable QMutex m_mutex;
    WorkspaceAccount m_account;
    int m_rotation = 0;
};

// The work area's communications parts on a client of the double: both controllers, the contacts
// dock and the interconnect window, ready for CloudWorkspaceDialog::attachCommunications (the page
// then owns the dock and the window). Destroy the workspace window first.
struct WorkspaceCommunications {
    std::unique_ptr<InterconnectController> interconnect;
    std::unique_ptr<ContactsController> contacts;
    std::unique_ptr<ProjectSession> session;
    QPointer<CloudContactsDock> dock;
    QPointer<CloudInterconnectDialog> dialog;

    explicit WorkspaceCommunications(const std::shared_ptr<CloudClient>& client)
    {
        interconnect = std::make_unique<InterconnectController>(client, nullptr);
        contacts = std::make_unique<ContactsController>(client, interconnect.get(), nullptr);
        session = std::make_unique<ProjectSession>();
        dock = new CloudContactsDock(contacts.get(), interconnect.get(), nullptr, true);
        dialog = new CloudInterconnectDialog(
            interconnect.get(), client, session.get(), nullptr, [](const QString&) { return true; },
            [] { return true; });
    }

    ~WorkspaceCommunications()
    {
        // Parts never attached still belong to this holder.
        if (dialog && !dialog->parent())
            delete dialog.data();
        if (dock && !dock->parent())
            delete dock.data();
        contacts.reset();
        interconnect.reset();
    }
};

} // namespace orvane::testing
