// The interconnect service double on its own, driven by plain HTTP and WebSocket clients: the rules
// the client tests rely on (who may do what, which events go where, faults and catch-up).
#include "InterconnectServiceDouble.h"

#include "support/LoopbackHttpServer.h"

#include <QCryptographicHash>
#include <QHttpMultiPart>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>
#include <QWebSocket>
#include <memory>

using namespace orvane::test;
using orvane::testing::LoopbackHttpServer;
using Fault = InterconnectServiceDouble;

namespace {

// Milliseconds. It is an upper limit, not a delay: the waits that use it return as soon as their
// condition holds, so a passing run does not spend it.
constexpr int kDoubleWait = 10000;

// What one request came back with. The status stays 0 when no HTTP status line arrived, because an
// unset attribute converts to 0; the tests that lose a reply on purpose compare against that 0.
struct Answer {
    int status = 0;
    QByteArray bytes;
    // A body that is not a JSON object gives an empty object, so chained value() lookups on a
    // failed reply end in an empty string or 0, and the comparison that follows reports the
    // failure.
    QJsonObject json() const { return QJsonDocument::fromJson(bytes).object(); }
    // Empty when the reply carries no code, which is how the success row of sharedStateRules
    // expects it.
    QString code() const { return json().value("code").toString(); }
};

// One account's plain client: requests with its token and one event socket.
struct Client {
    // Both pointers are borrowed. init() makes the objects anew for each test and cleanup()
    // deletes them, so a Client must not be used across tests.
    QNetworkAccessManager* network = nullptr;
    LoopbackHttpServer* server = nullptr;
    // The bearer token is derived from this number for each request, so setting it is all it takes
    // to act as that account.
    qint64 account = 0;
    QString endpoint;
    // Makes Client movable but not copyable. The message handler set up in open() keeps the
    // address of the Client, so it may be moved only while it has no socket.
    std::unique_ptr<QWebSocket> socket;
    // Parsed text messages in order of arrival, the hello included. A later open() appends to the
    // same list; nothing empties it except a test that clears it or init() replacing the client.
    QList<QJsonObject> received;

    // Sends one request and blocks, running the event loop, until it finishes or kDoubleWait
    // passes. With a form, the request is a multipart POST whatever method and body say; without
    // one, the body goes out as JSON, except that a GET is sent with none. An empty body on other
    // methods is sent as an empty JSON object.
    Answer call(const QByteArray& method, const QString& path, const QJsonObject& body = {},
                QHttpMultiPart* form = nullptr, const QByteArray& key = {})
    {
        QNetworkRequest request(server->url(path));
        request.setRawHeader("Authorization", "Bearer " + InterconnectServiceDouble::accessToken(account).toUtf8());
        if (!key.isEmpty())
            request.setRawHeader("Idempotency-Key", key);
        QNetworkReply* reply = nullptr;
        if (form) {
            reply = network->post(request, form);
            // The upload reads from the form while it runs, so the form has to live as long as the
            // reply. As its child it is freed together with it by the deleteLater() below.
            form->setParent(reply);
        } else {
            request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
            const QByteArray bytes = method == "GET" ? QByteArray() : QJsonDocument(body).toJson();
            reply = network->sendCustomRequest(request, method, bytes);
        }
        QSignalSpy finished(reply, &QNetworkReply::finished);
        // A spy hears only signals emitted after it was made, so waiting on a reply that had
        // already finished would use up the whole limit.
        if (!reply->isFinished())
            finished.wait(kDoubleWait);
        // The outcome of the wait is not looked at here: without an HTTP status the answer has 0.
        // The bytes that did arrive are kept even if the transfer broke off, which is how the cut
        // download is measured. They must be read before the reply is deleted.
        Answer answer{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()};
        reply->deleteLater();
        return answer;
    }

    // The path is relative to the interop root and so starts without a slash, as in "endpoints/".
    Answer interop(const QByteArray& method, const QString& path, const QJsonObject& body = {})
    {
        return call(method, QStringLiteral("/api/v1/interop/") + path, body);
    }

    // Registers an endpoint, trades its id for a ticket and opens the socket with that ticket from
    // sequence 0. The endpoint id must be stored before open(), which compares the hello against
    // it. The account number serves as instance id, so the clients of one test register different
    // instances.
    bool connect()
    {
        endpoint = interop("POST", "endpoints/",
                           {{"client", "orvane-qt"}, {"instance_id", QString::number(account)}, {"label", "Desk"}})
                       .json()
                       .value("id")
                       .toString();
        const QJsonObject ticket = interop("POST", "tickets/", {{"endpoint_id", endpoint}}).json();
        return open(ticket, "0");
    }

    // Opens the event socket and succeeds once the first entry in received is a hello for this
    // endpoint. It looks at the start of the list, so a test that reconnects has to clear received
    // beforehand if it wants to wait for the new hello rather than find the old one. The cursor
    // asks for events with a sequence number after it.
    bool open(const QJsonObject& ticket, const QString& after)
    {
        // Assigning the new socket destroys the previous one, and the handler connected to that
        // one goes with it.
        socket = std::make_unique<QWebSocket>();
        // The socket is also the context object, so the lambda cannot run once the socket is gone.
        // It does not guard the captured Client, which must stay where it is.
        QObject::connect(socket.get(), &QWebSocket::textMessageReceived, socket.get(),
                         [this](const QString& text) { received << QJsonDocument::fromJson(text.toUtf8()).object(); });
        QUrl url = server->url(ticket.value("ws_path").toString());
        // The server hands out http addresses; host and port stay the same and the scheme alone
        // turns it into a WebSocket address.
        url.setScheme("ws");
        url.setQuery(QStringLiteral("ticket=%1&after_seq=%2").arg(ticket.value("ticket").toString(), after));
        socket->open(url);
        return QTest::qWaitFor([&] { return !received.isEmpty(); }, kDoubleWait) &&
               received.first().value("type") == "hello" && received.first().value("endpoint_id") == endpoint;
    }

    // The event types in order of arrival, so a test can check presence, number or exact sequence.
    QStringList types() const
    {
        QStringList list;
        for (const QJsonObject& event : received)
            list << event.value("type").toString();
        return list;
    }

    // Counts over everything in received, not just what arrives from now on, so an event that is
    // already there satisfies it at once. To wait for a further event of a type heard before, pass
    // a higher count: after connectAB() a second "connection.changed" needs 2.
    bool waitFor(const QString& type, int count = 1)
    {
        return QTest::qWaitFor([&] { return types().count(type) >= count; }, kDoubleWait);
    }
};

// Builds the upload body. The digest is a separate argument so that a test can send one that does
// not match the bytes. The caller gets a form without a parent and has to pass it on to call(),
// which ties it to the reply.
QHttpMultiPart* form(const QByteArray& bytes, const QByteArray& digest, const QString& fileName,
                     const QString& connectionId = {})
{
    auto* multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    const auto field = [multipart](const QByteArray& name, const QByteArray& value) {
        QHttpPart part;
        part.setRawHeader("Content-Disposition", QByteArray("form-data; name=\"") + name + "\"");
        part.setBody(value);
        multipart->append(part);
    };
    // With no connection id the field is left out altogether instead of being sent empty.
    if (!connectionId.isEmpty())
        field("interconnect_connection_id", connectionId.toUtf8());
    field("sha256", digest);
    QHttpPart file;
    file.setRawHeader("Content-Disposition", "form-data; name=\"file\"; filename=\"" + fileName.toUtf8() + "\"");
    file.setBody(bytes);
    multipart->append(file);
    return multipart;
}

// SHA-256 as 64 lower-case hex digits, the same spelling the service reports in "sha256", so the
// two can be compared as text.
QByteArray digestOf(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

} // namespace

// Qt Test runs the private slots as tests, with init() before and cleanup() after each one and
// each data row. No test sees accounts, connections or queued faults of another.
class TestInterconnectServiceDouble : public QObject {
    Q_OBJECT

    std::unique_ptr<LoopbackHttpServer> m_server;
    // Built on a reference to the server, so it has to be destroyed first. cleanup() does so
    // explicitly, and the reverse order of member destruction gives the same result.
    std::unique_ptr<InterconnectServiceDouble> m_double;
    // A child of the test object, yet deleted by cleanup() after each test, because init() makes a
    // new one each time.
    QNetworkAccessManager* m_network = nullptr;
    Client m_a;
    Client m_b;
    Client m_c; // a third account, in no connection
    // Set by connectAB() and empty otherwise. Tests that send an invitation of their own keep its
    // id in a local variable.
    QString m_connection;

    // Registers a new account with the double, so m_network, m_server and m_double have to exist
    // already. The client has no endpoint and no socket until connect().
    Client makeClient(const QString& name)
    {
        Client client;
        client.network = m_network;
        client.server = m_server.get();
        client.account = m_double->addAccount(name);
        return client;
    }

    // A and B online and connected with {"message", "file", "sync"}, B the editor.
    void connectAB()
    {
        // A check that fails in this helper records the failure and returns from the helper, not
        // from the test that called it.
        QVERIFY(m_a.connect());
        QVERIFY(m_b.connect());
        // Set before B accepts, so that it is in place when the connection becomes active. It
        // answers with the target's endpoint, which makes B the editor and A the one who follows.
        m_double->setEditorChoice(
            [](const QJsonObject& connection) { return connection.value("target_endpoint_id").toString(); });
        // The id in the reply names the invitation now and the connection after the decision; the
        // same value is used in both kinds of path.
        const Answer invited = m_a.interop("POST", "invitations/",
                                           {{"source_endpoint_id", m_a.endpoint},
                                            {"target_endpoint_id", m_b.endpoint},
                                            {"editing_mode", "remote"},
                                            {"scopes", QJsonArray{"message", "file", "sync"}}});
        QCOMPARE(invited.status, 201);
        m_connection = invited.json().value("id").toString();
        // B has to repeat the scopes it agrees to; an offered scope missing from this list would
        // not be part of the connection.
        QCOMPARE(
            m_b.interop(
                   "POST", "invitations/" + m_connection + "/decision/",
                   {{"endpoint_id", m_b.endpoint}, {"accept", true}, {"scopes", QJsonArray{"message", "file", "sync"}}})
                .status,
            200);
        // Both ends are awaited so that the events of the setup are already in received when a
        // test begins. Tests that remember a count or a last sequence number depend on that.
        QVERIFY(m_a.waitFor("connection.changed"));
        QVERIFY(m_b.waitFor("connection.changed"));
    }

    // Uploads with a matching digest. Anything but a 201 becomes an empty object. Repeating a key
    // with the same content also gives 201, so the result alone does not tell whether a new asset
    // was stored; assetCount() does.
    QJsonObject upload(Client& client, const QByteArray& bytes, const QByteArray& key, const QString& name = "a.png")
    {
        const Answer answer = client.call("POST", "/api/v1/assets/", {}, form(bytes, digestOf(bytes), name), key);
        return answer.status == 201 ? answer.json() : QJsonObject();
    }

    // A state write as the given client would send it. base and epoch are what the writer believes
    // to be current, and the tests pass wrong values to provoke a refusal. The command id is new
    // on each call, so repeated posts count as separate commands.
    QJsonObject stateBody(const Client& client, int base, int epoch, const QJsonArray& references = {})
    {
        return {{"endpoint_id", client.endpoint},
                {"command_id", QUuid::createUuid().toString(QUuid::WithoutBraces)},
                {"base_revision", base},
                {"epoch", epoch},
                {"workspace_id", "c1b2c3d4-4e5f-4a6b-8c7d-9e0f1a2b3c4d"},
                {"document", QJsonObject{{"project", QJsonObject{{"name", "p"}}}}},
                {"references", references}};
    }

private Q_SLOTS:
    // The order matters: the double needs the server, and makeClient() needs all three objects.
    // Assigning new clients also drops the endpoint ids and received events left from the previous
    // test.
    void init()
    {
        m_server = std::make_unique<LoopbackHttpServer>();
        m_double = std::make_unique<InterconnectServiceDouble>(*m_server);
        m_network = new QNetworkAccessManager(this);
        m_a = makeClient("ada");
        m_b = makeClient("bob");
        m_c = makeClient("cy");
        m_connection.clear();
    }

    void cleanup()
    {
        // Sockets go first, while the server they talk to still exists. Deleting the network
        // manager then takes its remaining replies with it, and the double goes before the server
        // it was built on.
        m_a.socket.reset();
        m_b.socket.reset();
        m_c.socket.reset();
        delete m_network;
        m_double.reset();
        m_server.reset();
    }

    void signInNamesTheAccountAndItsUploadRights()
    {
        // Sent by hand because Client::call() always adds a token, and signing in comes before
        // having one.
        QNetworkRequest request(m_server->url("/api/v1/auth/login/"));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        QNetworkReply* reply = m_network->post(request, R"({"identifier":"bob","password":"x"})");
        QSignalSpy finished(reply, &QNetworkReply::finished);
        QVERIFY(finished.wait(kDoubleWait));
        const QJsonObject login = QJsonDocument::fromJson(reply->readAll()).object();
        reply->deleteLater();
        QCOMPARE(login.value("access_token").toString(), InterconnectServiceDouble::accessToken(m_b.account));
        QCOMPARE(login.value("user").toObject().value("id").toInteger(), m_b.account);
        const QJsonObject me = m_b.call("GET", "/api/v1/auth/me/").json();
        QCOMPARE(me.value("can_upload").toBool(), true);
        QVERIFY(me.value("max_upload_bytes").toInteger() > 0);
        Client nobody;
        nobody.network = m_network;
        nobody.server = m_server.get();
        // No addAccount() call in this test returned this number, so the token is well formed but
        // belongs to nobody.
        nobody.account = 999;
        QCOMPARE(nobody.call("GET", "/api/v1/auth/me/").status, 401);
        QCOMPARE(nobody.interop("GET", "endpoints/").status, 401);
        // The service's capabilities are read before signing in.
        QCOMPARE(nobody.interop("GET", "capabilities/").json().value("protocol").toString(), QString("interconnect1"));
    }

    void invitationAndDecisionReachBothSockets()
    {
        connectAB();
        QVERIFY(m_b.types().contains("invitation.created"));
        // A has already heard "connection.changed", which comes later than the invitation.
        // Messages on one socket keep their order, so an "invitation.created" sent to A would be
        // in the list by now.
        QVERIFY(!m_a.types().contains("invitation.created"));
        const QJsonObject connection = m_double->connection(m_connection);
        QCOMPARE(connection.value("status").toString(), QString("active"));
        QCOMPARE(connection.value("usable").toBool(), true);
        QCOMPARE(connection.value("editor_endpoint_id").toString(), m_b.endpoint);
        // The epoch starts at 1 and goes up when the editor changes; see the editor transfer test.
        QCOMPARE(connection.value("epoch").toInt(), 1);
        QVERIFY(connection.value("expires_at").isString());
        // Each account lists the connection; the third does not.
        QCOMPARE(m_a.interop("GET", "connections/").json().value("results").toArray().size(), 1);
        QVERIFY(m_c.connect());
        QCOMPARE(m_c.interop("GET", "connections/").json().value("results").toArray().size(), 0);
        // Only the target decides, and only once.
        const QJsonObject decision{{"endpoint_id", m_b.endpoint}, {"accept", true}, {"scopes", QJsonArray{"sync"}}};
        const Answer again = m_b.interop("POST", "invitations/" + m_connection + "/decision/", decision);
        QCOMPARE(again.status, 409);
        QVERIFY(!again.json().value("detail").toString().isEmpty());
        // The same body sent with A's token. The invitation is already decided, yet the answer is
        // 403 and not 409: whether the caller may decide is checked before whether there is still
        // something to decide.
        QCOMPARE(m_a.interop("POST", "invitations/" + m_connection + "/decision/", decision).status, 403);
    }

    void acceptedScopesAreTheOfferedOnesTheTargetKept()
    {
        QVERIFY(m_a.connect());
        QVERIFY(m_b.connect());
        const QString id = m_a.interop("POST", "invitations/",
                                       {{"source_endpoint_id", m_a.endpoint},
                                        {"target_endpoint_id", m_b.endpoint},
                                        {"editing_mode", "assist"},
                                        {"scopes", QJsonArray{"message", "sync"}}})
                               .json()
                               .value("id")
                               .toString();
        QCOMPARE(
            m_b.interop("POST", "invitations/" + id + "/decision/",
                        {{"endpoint_id", m_b.endpoint}, {"accept", true}, {"scopes", QJsonArray{"sync", "control"}}})
                .status,
            200);
        // Offered: message and sync. Accepted: sync and control. What remains is the overlap,
        // sync: the target can drop an offered scope but cannot add one.
        QCOMPARE(m_double->connection(id).value("scopes").toArray(), QJsonArray{"sync"});
        // No editor choice was set in this test, and in "assist" mode the inviting end A is the
        // editor.
        QCOMPARE(m_double->connection(id).value("editor_endpoint_id").toString(), m_a.endpoint);
    }

    void messagesOffersAndAcknowledgementsGoToTheirEnds()
    {
        connectAB();
        // Marks where A's events of the setup end, so that the later check looks only at what came
        // after.
        const int before = int(m_a.received.size());
        QCOMPARE(m_a.interop("POST", "connections/" + m_connection + "/messages/",
                             {{"endpoint_id", m_a.endpoint}, {"command_id", "m1"}, {"text", "hi"}})
                     .status,
                 201);
        QVERIFY(m_a.waitFor("message.created"));
        QVERIFY(m_b.waitFor("message.created"));
        QCOMPARE(m_b.received.last().value("payload").toObject().value("text").toString(), QString("hi"));

        const QJsonObject asset = upload(m_a, "offered bytes", "key-1", "a.vqx");
        const QString version = asset.value("current_version").toObject().value("id").toString();
        const QString command = "d1b2c3d4-4e5f-4a6b-8c7d-9e0f1a2b3c4d";
        // The sender names just the ids and the component. Digest, size, connection, file name and
        // address are filled in by the service, as the checks on the received offer show.
        const QJsonObject reference{{"asset_id", asset.value("id")}, {"version_id", version}, {"component", "design"}};
        QCOMPARE(m_a.interop("POST", "connections/" + m_connection + "/files/",
                             {{"endpoint_id", m_a.endpoint},
                              {"command_id", command},
                              {"purpose", "open"},
                              {"reference", reference}})
                     .status,
                 201);
        QVERIFY(m_b.waitFor("file.offered"));
        // The offer goes to the other end only, unlike the message above, which its sender hears
        // too.
        QVERIFY(!m_a.types().mid(before).contains("file.offered"));
        const QJsonObject offered = m_b.received.last().value("payload").toObject();
        const QJsonObject completed = offered.value("reference").toObject();
        QCOMPARE(completed.value("sha256").toString(), QString::fromLatin1(digestOf("offered bytes")));
        // "offered bytes" has 7 + 1 + 5 = 13 characters.
        QCOMPARE(completed.value("byte_size").toInt(), 13);
        QCOMPARE(completed.value("connection_id").toString(), m_connection);
        QCOMPARE(completed.value("original_name").toString(), QString("a.vqx"));
        QCOMPARE(completed.value("original_url").toString(),
                 InterconnectServiceDouble::referencePath(m_connection, asset.value("id").toString(), version));
        QVERIFY(offered.value("expires_at").isString());

        // The offering end cannot acknowledge its own offer; the other end's ack reaches it.
        const QString ack = "connections/" + m_connection + "/commands/" + command + "/ack/";
        QCOMPARE(m_a.interop("POST", ack, {{"endpoint_id", m_a.endpoint}, {"status", "accepted"}}).status, 403);
        QCOMPARE(
            m_b.interop("POST", ack, {{"endpoint_id", m_b.endpoint}, {"status", "accepted"}, {"detail", "ok"}}).status,
            200);
        QVERIFY(m_a.waitFor("command.result"));
        QCOMPARE(m_a.received.last().value("payload").toObject().value("status").toString(), QString("accepted"));
        QVERIFY(!m_b.types().contains("command.result"));
        // Another account's asset cannot be offered.
        const QJsonObject foreign = upload(m_b, "b bytes", "key-b");
        // The asset exists but belongs to B, and A is told 404, the same as for an unknown one.
        QCOMPARE(m_a.interop("POST", "connections/" + m_connection + "/files/",
                             {{"endpoint_id", m_a.endpoint},
                              {"command_id", "e1b2c3d4-4e5f-4a6b-8c7d-9e0f1a2b3c4d"},
                              {"reference",
                               QJsonObject{{"asset_id", foreign.value("id")},
                                           {"version_id", foreign.value("current_version").toObject().value("id")}}}})
                     .status,
                 404);
    }

    void sharedStateRules_data()
    {
        // The names and types here must match the QFETCH lines of sharedStateRules(), and each row
        // gives its values in this column order.
        QTest::addColumn<QString>("writer");
        QTest::addColumn<int>("base");
        QTest::addColumn<int>("epoch");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        // Each row below this one changes a single value, so its refusal can come from one rule
        // alone. The connection stands at revision 0 and epoch 1; the wrong values 3 and 2 are
        // ahead of those, which shows that a number must match exactly and not merely be recent
        // enough.
        QTest::newRow("editor on the current revision") << "b" << 0 << 1 << 200 << "";
        QTest::newRow("the other end") << "a" << 0 << 1 << 403 << "not_editor";
        QTest::newRow("stale revision") << "b" << 3 << 1 << 409 << "revision_conflict";
        QTest::newRow("stale epoch") << "b" << 0 << 2 << 409 << "epoch_mismatch";
    }

    void sharedStateRules()
    {
        QFETCH(QString, writer);
        QFETCH(int, base);
        QFETCH(int, epoch);
        QFETCH(int, status);
        QFETCH(QString, code);
        connectAB();
        // Before the first write the state can already be read, and it tells a writer the
        // revision, epoch and editor to start from.
        const QJsonObject empty = m_a.interop("GET", "connections/" + m_connection + "/state/").json();
        QCOMPARE(empty.value("revision").toInt(), 0);
        QCOMPARE(empty.value("epoch").toInt(), 1);
        QCOMPARE(empty.value("editor_endpoint_id").toString(), m_b.endpoint);
        Client& client = writer == "a" ? m_a : m_b;
        const Answer answer =
            client.interop("POST", "connections/" + m_connection + "/state/", stateBody(client, base, epoch));
        QCOMPARE(answer.status, status);
        QCOMPARE(answer.code(), code);
        const QJsonObject state = m_double->state(m_connection);
        // An accepted write moves the revision from 0 to 1; a refused one leaves it at 0.
        QCOMPARE(state.value("revision").toInt(), status == 200 ? 1 : 0);
        if (status == 200) {
            QVERIFY(m_a.waitFor("state.changed"));
            QCOMPARE(m_a.received.last().value("payload").toObject().value("revision").toInt(), 1);
            QCOMPARE(state.value("document").toObject().value("project").toObject().value("name").toString(),
                     QString("p"));
        }
        // An event that should not come cannot be waited for, so the event loop runs for 50 ms to
        // let a stray one arrive. B must hear nothing in any row: the editor is not sent its own
        // change, and a refused write announces none.
        QTest::qWait(50);
        QVERIFY(!m_b.types().contains("state.changed"));
    }

    void relayedReferencesAreCompletedAndOnlyTheTwoAccountsDownloadThem()
    {
        connectAB();
        const QByteArray bytes = "media bytes of the editor";
        const QJsonObject asset = upload(m_b, bytes, "key-media");
        const QString id = asset.value("id").toString();
        const QString version = asset.value("current_version").toObject().value("id").toString();
        // Carries one field that the service does not fill in itself, "authoring_asset_id", to
        // show that it is passed on unchanged.
        const QJsonObject reference{
            {"asset_id", id}, {"version_id", version}, {"component", "material"}, {"authoring_asset_id", "x"}};
        QCOMPARE(
            m_b.interop("POST", "connections/" + m_connection + "/state/", stateBody(m_b, 0, 1, QJsonArray{reference}))
                .status,
            200);
        const QJsonObject relayed = m_a.interop("GET", "connections/" + m_connection + "/state/")
                                        .json()
                                        .value("references")
                                        .toArray()
                                        .first()
                                        .toObject();
        QCOMPARE(relayed.value("sha256").toString(), QString::fromLatin1(digestOf(bytes)));
        QCOMPARE(relayed.value("byte_size").toInt(), bytes.size());
        QCOMPARE(relayed.value("connection_id").toString(), m_connection);
        QCOMPARE(relayed.value("authoring_asset_id").toString(), QString("x"));
        const QString interop = relayed.value("original_url").toString();
        QCOMPARE(interop, InterconnectServiceDouble::referencePath(m_connection, id, version));

        // Through the connection's path both ends get the same bytes, while the third account is
        // refused.
        QCOMPARE(m_a.call("GET", interop).bytes, bytes);
        QCOMPARE(m_b.call("GET", interop).bytes, bytes);
        QCOMPARE(m_c.call("GET", interop).status, 403);
        // The asset path is the uploader's own.
        QCOMPARE(m_b.call("GET", InterconnectServiceDouble::assetPath(id, version)).bytes, bytes);
        // A may fetch this very version through the connection, but that gives it no access by the
        // asset path.
        QCOMPARE(m_a.call("GET", InterconnectServiceDouble::assetPath(id, version)).status, 404);
        // A reference the state never named on another connection is not served there.
        QCOMPARE(m_a.call("GET",
                          InterconnectServiceDouble::referencePath("f1b2c3d4-4e5f-4a6b-8c7d-9e0f1a2b3c4d", id, version))
                     .status,
                 404);
        // A state naming an asset the editor never uploaded is refused.
        const QJsonObject foreign = upload(m_a, "a's own", "key-a");
        // The first write took the state to revision 1, so this one is based on 1. With revision,
        // epoch and editor all correct, the refusal is due to the reference.
        QCOMPARE(m_b.interop("POST", "connections/" + m_connection + "/state/",
                             stateBody(m_b, 1, 1,
                                       QJsonArray{QJsonObject{
                                           {"asset_id", foreign.value("id")},
                                           {"version_id", foreign.value("current_version").toObject().value("id")}}}))
                     .status,
                 400);
    }

    void editorTransferMovesTheEditorAndRaisesTheEpoch()
    {
        connectAB();
        const QString path = "connections/" + m_connection + "/editor/";
        // Three attempts in turn: A, who is not the editor, tries to take over; B hands over with
        // revision 1 although the state is at 0; B hands over with matching values. Only the last
        // may change anything.
        QCOMPARE(m_a.interop("POST", path,
                             {{"endpoint_id", m_a.endpoint},
                              {"base_revision", 0},
                              {"epoch", 1},
                              {"new_editor_endpoint_id", m_a.endpoint}})
                     .code(),
                 QString("not_editor"));
        QCOMPARE(m_b.interop("POST", path,
                             {{"endpoint_id", m_b.endpoint},
                              {"base_revision", 1},
                              {"epoch", 1},
                              {"new_editor_endpoint_id", m_a.endpoint}})
                     .status,
                 409);
        QCOMPARE(m_b.interop("POST", path,
                             {{"endpoint_id", m_b.endpoint},
                              {"base_revision", 0},
                              {"epoch", 1},
                              {"new_editor_endpoint_id", m_a.endpoint}})
                     .status,
                 200);
        QVERIFY(m_a.waitFor("editor.changed"));
        QVERIFY(m_b.waitFor("editor.changed"));
        QCOMPARE(m_double->state(m_connection).value("epoch").toInt(), 2);
        QCOMPARE(m_double->connection(m_connection).value("editor_endpoint_id").toString(), m_a.endpoint);
        // B uses the new epoch and the right revision, so being no longer the editor is the one
        // reason left to refuse.
        QCOMPARE(m_b.interop("POST", "connections/" + m_connection + "/state/", stateBody(m_b, 0, 2)).code(),
                 QString("not_editor"));
        // The transfer raised the epoch from 1 to 2 but left the revision at 0, so A's first write
        // is still based on 0.
        QCOMPARE(m_a.interop("POST", "connections/" + m_connection + "/state/", stateBody(m_a, 0, 2)).status, 200);
    }

    void sideChannelAndStateFaults()
    {
        connectAB();
        const QString path = "connections/" + m_connection + "/state/";
        // Moves the revision from 0 to 1 without a write by either client, so B's next post, based
        // on 0, conflicts.
        m_double->bumpRevision(m_connection);
        QCOMPARE(m_b.interop("POST", path, stateBody(m_b, 0, 1)).code(), QString("revision_conflict"));
        // Queued faults are used up in order, one for each state post. The three posts that follow
        // would be valid, so their statuses come from the faults.
        m_double->queueStateFault(Fault::StateFault::Unavailable);
        m_double->queueStateFault(Fault::StateFault::Timeout);
        m_double->queueStateFault(Fault::StateFault::TooMany);
        QCOMPARE(m_b.interop("POST", path, stateBody(m_b, 1, 1)).status, 503);
        QCOMPARE(m_b.interop("POST", path, stateBody(m_b, 1, 1)).status, 408);
        QCOMPARE(m_b.interop("POST", path, stateBody(m_b, 1, 1)).status, 429);
        // None of the three failed posts was applied; the revision is still the 1 left by the
        // bump.
        QCOMPARE(m_double->state(m_connection).value("revision").toInt(), 1);
        // Processed, then the answer is lost (and not sent again by the client's network layer):
        // the state moved on all the same.
        m_double->queueStateFault(Fault::StateFault::ProcessThenDrop);
        QCOMPARE(m_b.interop("POST", path, stateBody(m_b, 1, 1)).status, 0);
        QCOMPARE(m_double->state(m_connection).value("revision").toInt(), 2);
        // The lost write counted, so the next one must be based on 2. Based on 1, it would be a
        // conflict.
        QCOMPARE(m_b.interop("POST", path, stateBody(m_b, 2, 1)).status, 200);
    }

    void uploadsAreCheckedAndKeyedOnce()
    {
        QVERIFY(m_a.connect());
        const QJsonObject first = upload(m_a, "abc", "same-key");
        QVERIFY(!first.isEmpty());
        // Same key and same content: the reply equals the first one and no second asset is stored.
        QCOMPARE(upload(m_a, "abc", "same-key"), first);
        QCOMPARE(m_double->assetCount(), 1);
        // The digest belongs to "abd" while the bytes are "abc". Nothing is stored: the count goes
        // from 1 to just 2 after the next upload.
        QCOMPARE(m_a.call("POST", "/api/v1/assets/", {}, form("abc", digestOf("abd"), "a.png"), "other").status, 400);
        m_double->queueUploadFault(Fault::UploadFault::ProcessThenDrop);
        QCOMPARE(m_a.call("POST", "/api/v1/assets/", {}, form("xyz", digestOf("xyz"), "b.png"), "lost").status, 0);
        QCOMPARE(m_double->assetCount(), 2);
        // The client's way out of a lost reply: sending the upload again under the same key
        // returns the asset that was stored the first time, and the count stays at 2.
        const QJsonObject replayed = upload(m_a, "xyz", "lost", "b.png");
        QCOMPARE(replayed.value("id").toString(), m_double->assets().last().id);
        QCOMPARE(m_double->assetCount(), 2);
        // The faults of the reply.
        m_double->queueUploadFault(Fault::UploadFault::NoCurrentVersion);
        QVERIFY(!upload(m_a, "1", "k1").contains("current_version"));
        m_double->queueUploadFault(Fault::UploadFault::UpperCaseIds);
        const QJsonObject upper = upload(m_a, "2", "k2");
        QCOMPARE(upper.value("id").toString(), upper.value("id").toString().toUpper());
        m_double->queueUploadFault(Fault::UploadFault::KindProject);
        QCOMPARE(upload(m_a, "3", "k3", "c.png").value("kind").toString(), QString("project"));
        // A fault applies to one upload; the next one is back to the ordinary kind.
        QCOMPARE(upload(m_a, "4", "k4", "d.png").value("kind").toString(), QString("media"));
        // The connection id the upload names is recorded, and must be one of the account's.
        QCOMPARE(m_a.call("POST", "/api/v1/assets/", {},
                          form("5", digestOf("5"), "e.png", "f1b2c3d4-4e5f-4a6b-8c7d-9e0f1a2b3c4d"), "k5")
                     .status,
                 403);
    }

    void downloadFaults()
    {
        QVERIFY(m_a.connect());
        const QByteArray bytes(4096, 'q');
        const QJsonObject asset = upload(m_a, bytes, "k");
        const QString path = InterconnectServiceDouble::assetPath(
            asset.value("id").toString(), asset.value("current_version").toObject().value("id").toString());
        // Each fault is queued just before the download it is meant for and is spent by it, so the
        // plain download at the end gets the true bytes again.
        m_double->queueDownloadFault(Fault::DownloadFault::ServerError);
        QCOMPARE(m_a.call("GET", path).status, 503);
        m_double->queueDownloadFault(Fault::DownloadFault::WrongBytes);
        const Answer wrong = m_a.call("GET", path);
        // The length is right and the content is not, so a client that compares sizes would not
        // notice this fault.
        QCOMPARE(wrong.bytes.size(), bytes.size());
        QVERIFY(wrong.bytes != bytes);
        m_double->queueDownloadFault(Fault::DownloadFault::Cut);
        QVERIFY(m_a.call("GET", path).bytes.size() < bytes.size());
        m_double->queueDownloadFault(Fault::DownloadFault::Stall);
        // Sent by hand because call() would block until the reply finished, and the test needs to
        // look at the request while the server holds it.
        QNetworkRequest request(m_server->url(path));
        request.setRawHeader("Authorization", "Bearer " + InterconnectServiceDouble::accessToken(m_a.account).toUtf8());
        QNetworkReply* reply = m_network->get(request);
        QVERIFY(QTest::qWaitFor([&] { return m_server->heldRequests().size() == 1; }, kDoubleWait));
        QVERIFY(!reply->isFinished());
        // A stalled download is delayed, not damaged: once released, it delivers the complete
        // bytes.
        m_server->releaseStalls();
        QVERIFY(QTest::qWaitFor([&] { return reply->isFinished(); }, kDoubleWait));
        QCOMPARE(reply->readAll(), bytes);
        reply->deleteLater();
        QCOMPARE(m_a.call("GET", path).bytes, bytes);
    }

    void closedSocketKeepsEventsForTheCatchUp()
    {
        connectAB();
        // Codes from 4000 to 4999 are left to applications by the WebSocket protocol, so a client
        // can tell this from an ordinary close.
        m_double->closeSocket(m_a.endpoint, 4410);
        QVERIFY(QTest::qWaitFor([&] { return m_a.socket->state() == QAbstractSocket::UnconnectedState; }, kDoubleWait));
        QCOMPARE(int(m_a.socket->closeCode()), 4410);
        // The last event A heard before the close. Sequence numbers travel as strings and go into
        // the query as they are.
        const QString cursor = m_a.received.last().value("seq").toString();
        QCOMPARE(m_b.interop("POST", "connections/" + m_connection + "/state/", stateBody(m_b, 0, 1)).status, 200);
        QCOMPARE(m_b.interop("POST", "connections/" + m_connection + "/messages/",
                             {{"endpoint_id", m_b.endpoint}, {"text", "while away"}})
                     .status,
                 201);
        // Two events were kept while A was away, the state change and the message. With a limit of
        // 1 the first page holds the older one and says that there is more.
        const QJsonObject page =
            m_a.interop("GET", "endpoints/" + m_a.endpoint + "/events/?after_seq=" + cursor + "&limit=1").json();
        QCOMPARE(page.value("results").toArray().size(), 1);
        QCOMPARE(page.value("results").toArray().first().toObject().value("type").toString(), QString("state.changed"));
        QCOMPARE(page.value("more").toBool(), true);
        // Continues from the next_seq of the first page, which leaves the message as the one
        // remaining event.
        const QJsonObject rest =
            m_a.interop("GET", "endpoints/" + m_a.endpoint + "/events/?after_seq=" + page.value("next_seq").toString() +
                                   "&limit=100")
                .json();
        QCOMPARE(rest.value("results").toArray().size(), 1);
        QCOMPARE(rest.value("more").toBool(), false);
        // Another account cannot read the endpoint's events.
        QVERIFY(m_c.connect());
        QCOMPARE(m_c.interop("GET", "endpoints/" + m_a.endpoint + "/events/?after_seq=0").status, 404);
        // A new socket hears what came after its cursor.
        m_a.received.clear();
        QVERIFY(m_a.open(m_a.interop("POST", "tickets/", {{"endpoint_id", m_a.endpoint}}).json(), cursor));
        QVERIFY(m_a.waitFor("message.created"));
        // The hello comes first, then the two missed events in their original order, the same ones
        // the paged requests returned.
        QCOMPARE(m_a.types(), (QStringList{"hello", "state.changed", "message.created"}));
    }

    void ticketsAreSingleUse()
    {
        QVERIFY(m_a.connect());
        const QJsonObject ticket = m_a.interop("POST", "tickets/", {{"endpoint_id", m_a.endpoint}}).json();
        QVERIFY(m_a.open(ticket, "0"));
        QWebSocket again;
        QUrl url = m_server->url("/ws/v1/interop/");
        url.setScheme("ws");
        url.setQuery("ticket=" + ticket.value("ticket").toString());
        again.open(url);
        // A used ticket is turned down with a WebSocket close code, so the test looks at
        // closeCode() and not at an HTTP status.
        QVERIFY(QTest::qWaitFor([&] { return again.closeCode() == 4401; }, kDoubleWait));
        QVERIFY(m_c.connect());
        QCOMPARE(m_c.interop("POST", "tickets/", {{"endpoint_id", m_a.endpoint}}).status, 404);
    }

    void phoneAnnouncesDevicesAndAnswersConsentedControls()
    {
        QVERIFY(m_a.connect());
        // The phone is an endpoint that the double plays itself: it has no Client and no socket
        // here, and the test decides and announces on its behalf through the double.
        const QString phone = m_double->addPhone(m_b.account);
        const QString id = m_a.interop("POST", "invitations/",
                                       {{"source_endpoint_id", m_a.endpoint},
                                        {"target_endpoint_id", phone},
                                        {"editing_mode", "assist"},
                                        {"scopes", QJsonArray{"message", "control"}}})
                               .json()
                               .value("id")
                               .toString();
        QCOMPARE(m_double->decideAs(phone, id, true, {"message", "control"}).status, 200);
        const QJsonArray devices{QJsonObject{{"device_id", "a2b2c3d4-4e5f-4a6b-8c7d-9e0f1a2b3c4d"}, {"name", "Bar"}}};
        m_double->announceDevices(id, devices, 60);
        QVERIFY(m_a.waitFor("device.changed"));
        const QJsonObject announced = m_a.received.last().value("payload").toObject();
        QCOMPARE(announced.value("devices").toArray(), devices);
        QCOMPARE(announced.value("expires_in").toInt(), 60);

        const QJsonObject control{{"endpoint_id", m_a.endpoint},
                                  {"command_id", "b2b2c3d4-4e5f-4a6b-8c7d-9e0f1a2b3c4d"},
                                  {"device_id", "a2b2c3d4-4e5f-4a6b-8c7d-9e0f1a2b3c4d"},
                                  {"action", "blackout"},
                                  {"params", QJsonObject{}}};
        // 202 says only that the control was taken on. How it ended arrives separately, as a
        // "command.result" event on the sender's socket.
        QCOMPARE(m_a.interop("POST", "connections/" + id + "/controls/", control).status, 202);
        QVERIFY(m_a.waitFor("command.result"));
        QCOMPARE(m_a.received.last().value("payload").toObject().value("status").toString(), QString("succeeded"));
        QCOMPARE(m_double->controls().size(), 1);
        m_double->setControlConsent(id, false);
        // The same body as before, so the withdrawn consent is the one difference. The "control"
        // scope agreed earlier is not enough by itself, and a refused control is not added to the
        // record.
        const Answer refused = m_a.interop("POST", "connections/" + id + "/controls/", control);
        QCOMPARE(refused.status, 403);
        QCOMPARE(refused.code(), QString("control_not_consented"));
        QCOMPARE(m_double->controls().size(), 1);
    }

    void endedConnectionRefusesCommands()
    {
        connectAB();
        QCOMPARE(m_a.interop("DELETE", "connections/" + m_connection + "/").status, 200);
        // B already has one "connection.changed" from the setup; the second is the one that tells
        // it about the end.
        QVERIFY(m_b.waitFor("connection.changed", 2));
        QCOMPARE(m_double->connection(m_connection).value("status").toString(), QString("closed"));
        QCOMPARE(m_a.interop("POST", "connections/" + m_connection + "/messages/",
                             {{"endpoint_id", m_a.endpoint}, {"text", "late"}})
                     .status,
                 409);
        // C has no part in the connection and gets 404, while A, who belongs to it, was told 409
        // above.
        QCOMPARE(m_c.interop("DELETE", "connections/" + m_connection + "/").status, 404);
    }
};

ORVANE_TEST_MAIN(TestInterconnectServiceDouble)
#include "tst_interconnectservicedouble.moc"
