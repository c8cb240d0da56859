// Requests that change something on the service go out once. The double carries each one out and
// closes the connection before its reply; the client must report a failure that says the service
// may have done it, over fresh and kept-alive connections, plain and TLS, and a retry by the user
// must go out again unchanged.
#include "CloudTestFixtures.h"
#include "support/LoopbackHttpServer.h"
#include "support/LoopbackTls.h"
#include "cloud/client/CloudClient.h"

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QMutex>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

using namespace orvane;
using namespace orvane::test;
using namespace orvane::testing;

namespace {

// Each data row names an Action, which act() turns into one client call and answerFor() into the
// reply that a second attempt gets. The main test queues a dropped reply followed by that answer,
// makes the call, checks that the service saw it once, then calls again and compares the two
// requests. Two further tests mark where a lost reply begins: a connection closed after a complete
// 401, and one closed before the request could be written. The server, client and folder are
// members, so init() and cleanup() give every row fresh ones.
enum class Action {
    Request,
    Interop,
    AssetUpload,
    BackgroundUpload,
    AvatarFile,
    AvatarPreset,
    SignIn,
    Register,
    Rotation
};

const QString kMe = QStringLiteral("/api/v1/auth/me/");
const QString kUuid = QStringLiteral("123e4567-e89b-12d3-a456-426614174000");
// Compared as a whole string, so a change to the client's wording must be made here too. The last
// test uses it the other way round, as the text that must not appear.
const QString kLost = QStringLiteral("连接在服务回复前中断，请求可能已生效，请刷新后核对。");

QJsonObject uploader()
{
    // The /me/ route and the sign-in answer both use this object, so the two describe the same
    // account 42 with can_upload on.
    QJsonObject account = accountJson(42, QStringLiteral("ada"));
    account.insert(QStringLiteral("can_upload"), true);
    return account;
}

// The reply the service would have given, for the retry after the lost one.
LoopbackReply answerFor(Action action)
{
    switch (action) {
    case Action::AssetUpload:
    case Action::BackgroundUpload:
        return LoopbackReply::json(201, {{QStringLiteral("id"), kUuid},
                                         {QStringLiteral("kind"), QStringLiteral("file")},
                                         {QStringLiteral("current_version"), QJsonObject{{"id", kUuid}}}});
    case Action::AvatarFile:
    case Action::AvatarPreset:
        return LoopbackReply::json(200, {{QStringLiteral("avatar_url"), QStringLiteral("/media/a.png")}});
    case Action::SignIn:
        return signInReply(QStringLiteral("access-2"), QStringLiteral("refresh-2"), uploader());
    // Request, Interop, Register and Rotation end here. The rotation row returns before its retry,
    // so it makes no second call for this answer.
    default:
        return LoopbackReply::json(200, {{QStringLiteral("ok"), true}});
    }
}

// Runs `work` on a thread of its own, whose network manager has no connection yet.
template<typename Work>
void runOnFreshThread(Work work)
{
    // The thread owns the moved callable, but what a lambda captured by reference still belongs to
    // the caller. That works because wait() holds the caller here until the thread is done.
    QThread* thread = QThread::create(std::move(work));
    thread->start();
    // After two minutes QVERIFY leaves this function before the delete, since destroying a QThread
    // that still runs aborts the program.
    QVERIFY(thread->wait(120000));
    delete thread;
}

} // namespace

// Lets the data table hold an Action in a column. The macro specialises a Qt template, so it
// stands outside the anonymous namespace.
Q_DECLARE_METATYPE(Action)

class TestLostReplies : public QObject {
    Q_OBJECT
    std::unique_ptr<LoopbackHttpServer> server;
    std::shared_ptr<CloudClient> client;
    std::unique_ptr<QTemporaryDir> folder;

    // Makes the one client call that belongs to the action, so the first attempt and the retry
    // take exactly the same path. Only Request and Interop send `method` and `target` as given;
    // the other actions choose their own, and the row's method and path then only say what the
    // double counts.
    CloudResponse act(Action action, const QByteArray& method, const QString& target, const QJsonObject& body)
    {
        // Read anew on every call, so a retry carries the account id and serial of the session at
        // that moment. Without a session both are 0.
        const auto session = client->snapshot();
        const qint64 accountId = session ? session->account.id : 0;
        const quint64 serial = session ? session->sessionSerial : 0;
        const QString file = folder->filePath(QStringLiteral("lamp.png"));
        switch (action) {
        case Action::Request:
            return client->request(method, target, body);
        case Action::Interop:
            return client->interopRequest(method, target, body, accountId, serial, 10000);
        case Action::AssetUpload:
            return client->uploadFile(file, body, {}, {}, {}, {});
        case Action::BackgroundUpload:
            return client->backgroundUploadFile(file, body, accountId, serial, {}, {});
        case Action::AvatarFile:
            // The rectangle covers the whole 4x4 picture that init() writes.
            return client->uploadAvatar(file, QRectF(0, 0, 4, 4), {});
        case Action::AvatarPreset:
            return client->uploadAvatar({}, {}, QStringLiteral("dog"));
        case Action::SignIn:
            return client->login(QStringLiteral("ada"), QStringLiteral("secret password"));
        case Action::Register:
            return client->registerAccount(QStringLiteral("bo"), QStringLiteral("bo@example.net"), QStringLiteral("pw"),
                                           {});
        case Action::Rotation:
            // The GET is only the trigger: its 401 makes the client POST to the refresh path, and
            // that POST is the request whose reply gets lost.
            return client->request("GET", target, body);
        }
        return {};
    }

    // The double, plain or TLS (the caller has required it), and the client signed in on it.
    void startSignedIn(bool tls)
    {
        server = tls ? std::make_unique<LoopbackHttpServer>(*LoopbackTls::installed())
                     : std::make_unique<LoopbackHttpServer>();
        QVERIFY(server->listening());
        client = std::make_shared<CloudClient>(server->baseUrl(), nullptr);
        server->route("GET", kMe, LoopbackReply::json(200, uploader()));
        QVERIFY(signIn(*client, *server));
    }

private Q_SLOTS:
    // Runs before each data row, not once per test function, so each of them finds its own
    // lamp.png.
    void init()
    {
        folder = std::make_unique<QTemporaryDir>();
        QImage picture(4, 4, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        QVERIFY(picture.save(folder->filePath(QStringLiteral("lamp.png")), "PNG"));
    }

    void cleanup()
    {
        // The client goes first, while the server its connections lead to still exists.
        client.reset();
        server.reset();
        folder.reset();
    }

    // Builds 64 rows: 16 kinds of request, each over plain and TLS, each on a fresh and a
    // kept-alive connection.
    void sentOnceWhenTheReplyIsLost_data()
    {
        QTest::addColumn<bool>("tls");
        QTest::addColumn<bool>("keptAlive");
        QTest::addColumn<Action>("action");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");   // where the double counts it
        QTest::addColumn<QString>("target"); // what the client is asked for
        QTest::addColumn<QJsonObject>("body");
        // An empty target means it equals the path. They differ for the keyed purchase, whose
        // target adds the version query while the double counts the bare path, and for the
        // rotation, whose target is the GET that provokes it.
        struct Kind {
            const char* name;
            Action action;
            QByteArray method;
            QString path;
            QString target;
            QJsonObject body;
        };
        const QString order = QStringLiteral("/api/v1/shop/orders/11/cancel/");
        const QString redeem = QStringLiteral("/api/v1/shop/products/4/redeem/");
        const QString asset = QStringLiteral("/api/v1/assets/%1/").arg(kUuid);
        const QString messages = QStringLiteral("/api/v1/interop/connections/%1/messages/").arg(kUuid);
        const QString refresh = QStringLiteral("/api/v1/auth/refresh/");
        const QList<Kind> kinds{
            {"create invitation",
             Action::Request,
             "POST",
             QStringLiteral("/api/v1/invitations/"),
             {},
             {{"note", "for Bo"}}},
            {"grant to a share group",
             Action::Request,
             "POST",
             QStringLiteral("/api/v1/assets/%1/grants/").arg(kUuid),
             {},
             {{"group_id", 5}}},
            {"delete an asset", Action::Request, "DELETE", asset, {}, {{"note", ""}}},
            {"edit an asset", Action::Request, "PATCH", asset, {}, {{"title", "Lamp"}}},
            {"replace boards",
             Action::Request,
             "PUT",
             QStringLiteral("/api/v1/team/7/boards/"),
             {},
             {{"category_ids", QJsonArray{kUuid}}}},
            {"cancel an order", Action::Request, "POST", order, {}, {}},
            {"keyed purchase",
             Action::Request,
             "POST",
             redeem,
             redeem + QStringLiteral("?") + clientVersionQuery(),
             {{"expected_points", 50}, {"request_key", kUuid}}},
            {"interop command", Action::Interop, "POST", messages, {}, {{"command_id", kUuid}}},
            {"interop delete", Action::Interop, "DELETE", QStringLiteral("/api/v1/interop/contacts/9/"), {}, {}},
            {"asset upload", Action::AssetUpload, "POST", QStringLiteral("/api/v1/assets/"), {}, {{"n", 1}}},
            {"background upload", Action::BackgroundUpload, "POST", QStringLiteral("/api/v1/assets/"), {}, {}},
            {"avatar file", Action::AvatarFile, "POST", QStringLiteral("/api/v1/me/avatar/"), {}, {}},
            {"avatar preset", Action::AvatarPreset, "POST", QStringLiteral("/api/v1/me/avatar/"), {}, {}},
            {"sign-in", Action::SignIn, "POST", QStringLiteral("/api/v1/auth/login/"), {}, {}},
            {"registration", Action::Register, "POST", QStringLiteral("/api/v1/auth/register/"), {}, {}},
            {"token rotation", Action::Rotation, "POST", refresh, QStringLiteral("/api/v1/test/"), {}},
        };
        for (const bool tls : {false, true}) {
            for (const bool keptAlive : {false, true}) {
                for (const Kind& kind : kinds) {
                    QTest::addRow("%s, %s, %s", kind.name, tls ? "TLS" : "plain",
                                  keptAlive ? "kept-alive connection" : "fresh connection")
                        << tls << keptAlive << kind.action << kind.method << kind.path
                        << (kind.target.isEmpty() ? kind.path : kind.target) << kind.body;
                }
            }
        }
    }

    void sentOnceWhenTheReplyIsLost()
    {
        QFETCH(bool, tls);
        QFETCH(bool, keptAlive);
        QFETCH(Action, action);
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QString, target);
        QFETCH(QJsonObject, body);
        // Must come before startSignedIn(), which dereferences LoopbackTls::installed() when tls
        // is set.
        if (tls)
            ORVANE_REQUIRE_TLS();
        startSignedIn(tls);
        // A failing QVERIFY inside startSignedIn() only leaves that helper, so the test has to
        // stop itself here, before it uses a client that may be missing or signed out.
        if (QTest::currentTestFailed())
            return;
        // The first GET is refused, which starts the rotation; the 200 is there for a GET repeated
        // after it.
        if (action == Action::Rotation)
            server->route("GET", target, {LoopbackReply::json(401, {}), LoopbackReply::json(200, {})});
        // The double carries the request out, then closes the connection without a byte of reply.
        server->route(method, path, {LoopbackReply::dropped(), answerFor(action)});

        CloudResponse lost;
        if (keptAlive) {
            QVERIFY(client->request("GET", kMe).ok()); // leaves an idle connection to reuse
            // Drops the setup traffic from the log, so that counting starts with the call under
            // test.
            server->clearLog();
            lost = act(action, method, target, body);
        } else {
            // `lost` is written on the other thread and read here only after that thread has been
            // waited for.
            runOnFreshThread([&] { lost = act(action, method, target, body); });
        }
        // A silent resend would make this 2. It would also have taken the second queued reply and
        // come back as a success, hiding that the service acted twice.
        QCOMPARE(server->requestCount(method, path), 1);
        // No status line arrived, so there is no HTTP status to report.
        QCOMPARE(lost.status, 0);
        QCOMPARE(lost.error, kLost);
        QVERIFY(!lost.ok());

        if (action == Action::Rotation) {
            // A rotation without a reply ends this session like any failed rotation.
            QVERIFY(!client->isSignedIn());
            // With the session gone there is nothing to retry with, so the comparison below does
            // not apply.
            return;
        }
        // The user's retry goes out again, unchanged, and gets the service's answer.
        const CloudResponse retried = act(action, method, target, body);
        QVERIFY2(retried.ok(), qPrintable(retried.error));
        const QList<LoopbackRequest> sent = server->requests(path);
        // This check also guards the size() - 2 below. The list is taken by path alone, whatever
        // the method, so the first attempt and its retry are read from its end.
        QCOMPARE(server->requestCount(method, path), 2);
        const LoopbackRequest& first = sent.at(sent.size() - 2);
        const LoopbackRequest& second = sent.last();
        // Size is the check that suits every kind, uploads included; parsed content is compared
        // below for the two actions that send the row's own JSON.
        QCOMPARE(second.body.size(), first.body.size());
        // A service recognises a repeated command by this key. A new key on the retry would let
        // the same command be carried out a second time.
        QCOMPARE(second.header("Idempotency-Key"), first.header("Idempotency-Key"));
        if (action == Action::Request || action == Action::Interop)
            QCOMPARE(second.json(), first.json());
    }

    void aRotationOnAConnectionClosedAfterItsRefusalKeepsTheLogin_data()
    {
        QTest::addColumn<bool>("tls");
        QTest::newRow("plain") << false;
        QTest::newRow("TLS") << true;
    }

    // The service answers 401 on a kept-alive connection and closes it right after, without saying
    // so. The rotation that follows must not be written to that closed connection and taken for a
    // lost reply: it reaches the service, and the session and its login stay. The race is narrow,
    // so the exchange is repeated.
    void aRotationOnAConnectionClosedAfterItsRefusalKeepsTheLogin()
    {
        QFETCH(bool, tls);
        if (tls)
            ORVANE_REQUIRE_TLS();
        startSignedIn(tls);
        if (QTest::currentTestFailed())
            return;

        // State shared by both handlers: `gets` decides by parity which answer is due, `rotations`
        // counts accepted refreshes and so names the one token that is currently valid. The mutex
        // covers handlers running at the same time.
        struct Tokens {
            QMutex mutex;
            int rotations = 0;
            int gets = 0;
        };
        // Each handler holds its own reference, because the server lives until cleanup(), after
        // this function's locals are gone.
        auto tokens = std::make_shared<Tokens>();
        const QString path = QStringLiteral("/api/v1/test/");
        server->handle("GET", path, [tokens](const LoopbackRequest&) {
            QMutexLocker locker(&tokens->mutex);
            // Even counts are refused and odd ones answered. Round 1 sees 0 (401), rotates, then
            // sees 1 (200); round 2 starts at 2 and is refused again, so every round needs one
            // rotation.
            if (tokens->gets++ % 2 == 0) {
                // The whole 401, announced as kept alive, then the connection ends.
                LoopbackReply refusal =
                    LoopbackReply::json(401, {{QStringLiteral("detail"), QStringLiteral("expired")}});
                // 1 << 20 is 1048576 bytes, far more than this reply has, so the limit never cuts
                // it short.
                refusal.closeAfterBytes = 1 << 20;
                return refusal;
            }
            return LoopbackReply::json(200, {{QStringLiteral("ok"), true}});
        });
        server->handle("POST", QStringLiteral("/api/v1/auth/refresh/"), [tokens](const LoopbackRequest& request) {
            QMutexLocker locker(&tokens->mutex);
            // Each refresh token works once. The sign-in gave refresh-1, the first rotation gives
            // refresh-r1, the second refresh-r2; sending a used one again earns a 401 and fails
            // the round.
            const QString expected = tokens->rotations == 0 ? QStringLiteral("refresh-1")
                                                            : QStringLiteral("refresh-r%1").arg(tokens->rotations);
            if (request.json().value(QLatin1String("refresh_token")).toString() != expected)
                return LoopbackReply::json(401, {{QStringLiteral("detail"), QStringLiteral("used up")}});
            // Counted before the reply is built, so the pair handed out carries the number that
            // the next request is checked against.
            ++tokens->rotations;
            return LoopbackReply::json(200, tokenPair(QStringLiteral("access-r%1").arg(tokens->rotations),
                                                      QStringLiteral("refresh-r%1").arg(tokens->rotations)));
        });

        for (int round = 1; round <= 20; ++round) {
            const CloudResponse response = client->request("GET", path);
            QVERIFY2(response.ok(), qPrintable(QStringLiteral("round %1: %2").arg(round).arg(response.error)));
            QVERIFY(client->isSignedIn());
            // After round n exactly n rotations have arrived: fewer would mean one never reached
            // the service, more that one was repeated.
            QCOMPARE(server->requestCount("POST", QStringLiteral("/api/v1/auth/refresh/")), round);
        }
    }

    // A service that ends every connection as soon as it is opened, before the secure handshake:
    // nothing of the request ever leaves, so its failure is a plain one, never a reply that may have
    // been lost (which would also end the session of a failed rotation).
    void aRequestThatNeverLeftIsAPlainFailure()
    {
        // The listener needs a running event loop of its own, because this thread is held inside
        // request() while connections come in.
        QThread closer;
        QObject onCloser; // runs the listener's work on its thread
        onCloser.moveToThread(&closer);
        QTcpServer* listener = nullptr;
        // Incremented on the listener's thread and read on this one. `port` can stay a plain
        // integer, since the blocking call below finishes before it is read.
        std::atomic_int accepted{0};
        quint16 port = 0;
        // Has to run before the blocking call, which returns only once this thread's event loop
        // has carried it out.
        closer.start();
        QMetaObject::invokeMethod(
            &onCloser,
            [&] {
                // Created inside the call so that the server belongs to the thread that serves its
                // connections.
                listener = new QTcpServer;
                QObject::connect(listener, &QTcpServer::newConnection, listener, [&] {
                    // One signal can stand for several waiting connections, so the queue is
                    // emptied each time.
                    while (QTcpSocket* socket = listener->nextPendingConnection()) {
                        ++accepted;
                        socket->abort();
                        socket->deleteLater();
                    }
                });
                if (listener->listen(QHostAddress::LocalHost))
                    port = listener->serverPort();
            },
            Qt::BlockingQueuedConnection);
        // Set up before the first QVERIFY, which may return early. The listener is deleted on its
        // own thread while the loop still runs; only then is the loop ended and waited for, as a
        // QThread must not be destroyed while running.
        const auto stop = qScopeGuard([&] {
            QMetaObject::invokeMethod(
                &onCloser, [&] { delete listener; }, Qt::BlockingQueuedConnection);
            closer.quit();
            closer.wait();
        });
        QVERIFY(port != 0);

        // With https the request can be written only after a handshake, which this listener never
        // completes. Over plain http it could already have left.
        client = std::make_shared<CloudClient>(QStringLiteral("https://localhost:%1").arg(port), nullptr);
        const CloudResponse failed = client->request("POST", QStringLiteral("/api/v1/invitations/"),
                                                     {{QStringLiteral("note"), QStringLiteral("x")}});
        // Proves that the client reached the listener rather than failing earlier. More than one
        // connection is allowed, since a request that was never sent may be tried again.
        QVERIFY(accepted.load() >= 1);
        QVERIFY(!failed.ok());
        QCOMPARE(failed.status, 0);
        QVERIFY2(failed.error != kLost, qPrintable(failed.error));
    }
};

// LoopbackTls::install() runs in the setup, after the application object exists and before any row
// asks for LoopbackTls::installed().
ORVANE_TEST_WITH_SETUP(TestLostReplies, QTEST_QAPP_SETUP(QCoreApplication) LoopbackTls::install();)
#include "tst_lostreplies.moc"
