// A small HTTP(S)/1.1 server on 127.0.0.1 for tests of network clients: scripted replies or handlers per
// route, faults, held requests released one by one, WebSockets on the same port, served folders and a log
// of requests.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QMutex>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>

class QThread;

namespace orvane::testing {

class LoopbackTls;

// One scripted answer.
struct LoopbackReply {
    int status = 200;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    // The announced Content-Length; -1: the body's size; -2: none (the connection closes after the body).
    qint64 contentLength = -1;
    // fault: only the head and this many body bytes go out; -1: the whole body. The connection then
    // closes, or with keepOpen the rest waits for releaseStalls() (a stalled transfer).
    qint64 sendBytes = -1;
    bool keepOpen = false;
    qint64 closeAfterBytes = -1; // fault: the connection closes after this many bytes of the response
    // fault: the answer is held until release(id), releaseStalls() or the server stops (see heldRequests()).
    bool stall = false;
    // fault: the connection closes before the status line. From a handler this is "processed, then
    // dropped": whatever the handler changed stays; a handler that changes nothing first gives a
    // plain drop before the reply.
    bool drop = false;

    static LoopbackReply json(int status, const QJsonObject& body);
    static LoopbackReply raw(int status, const QByteArray& body, const QByteArray& contentType = "application/json");
    static LoopbackReply redirect(const QString& location, int status = 302);
    static LoopbackReply dropped();
};

// One part of a multipart body.
struct LoopbackPart {
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    QByteArray header(const QByteArray& name) const; // case-insensitive name
};

// One request as it arrived.
struct LoopbackRequest {
    QByteArray method;
    QString path;  // without the query
    QString query; // without "?"
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    bool hasHeader(const QByteArray& name) const;
    QByteArray header(const QByteArray& name) const; // case-insensitive name
    // The decoded query items in order, and the first value of one (empty when absent).
    QList<QPair<QString, QString>> queryItems() const;
    QString queryItem(const QString& name) const;
    // The token of an "Authorization: Bearer <token>" header; empty without one.
    QByteArray bearer() const;
    QJsonObject json() const;
    // The parts of a multipart body in order; empty when the body is not multipart.
    QList<LoopbackPart> parts() const;
};

// A request whose answer is held (a stalled reply), until released.
struct LoopbackHeld {
    int id = 0;
    LoopbackRequest request;
};

// Listens on 127.0.0.1 (a free port) in a thread of its own, so the code under test may block the
// test's thread while it waits. Never listens on any other address.
class LoopbackHttpServer {
public:
    using Reply = LoopbackReply;
    // Runs on the server's thread for each request on its route and returns the reply or fault.
    // State a handler keeps (stores, tickets, per-account answers) belongs to the test that
    // installs it; guard it with a mutex when the test reads it while requests arrive.
    using Handler = std::function<LoopbackReply(const LoopbackRequest&)>;

    LoopbackHttpServer();
    // Speaks HTTPS with the certificate of `tls` (see LoopbackTls: clients trust it once installed).
    explicit LoopbackHttpServer(const LoopbackTls& tls);
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    quint16 port() const { return m_port; }
    QString baseUrl() const; // "http://127.0.0.1:<port>", or "https://localhost:<port>" with TLS
    bool isTls() const { return m_tls; }
    bool listening() const { return m_port != 0; }
    QUrl url(const QString& path) const { return QUrl(baseUrl() + path); }

    // Each request on the route takes the next reply of the sequence; the last one repeats.
    // Requests on routes without a script get a 404.
    void route(const QByteArray& method, const QString& path, const QList<LoopbackReply>& sequence);
    void route(const QByteArray& method, const QString& path, const LoopbackReply& reply);
    // Every request with this method and path (any query) goes to `handler`; replaces a script.
    void handle(const QByteArray& method, const QString& path, Handler handler);
    // Requests with this method whose path starts with `prefix` and which have no route of their
    // own go to `handler` (the longest matching prefix wins).
    void handlePrefix(const QByteArray& method, const QString& prefix, Handler handler);
    // Also waits for a handler still running on the server's thread (unless called from one).
    void clearRoutes();
    // The reply to every GET of `path`.
    void setReply(const QString& path, const LoopbackReply& reply) { route("GET", path, reply); }
    // GETs of urlPrefix + "/" + name without a route get the bytes of folder/name (read when asked for).
    void serveFolder(const QString& urlPrefix, const QString& folder);

    // Large uploads in benchmarks: requests are logged without their bodies.
    void setRecordBodies(bool record);

    QList<LoopbackRequest> requests() const;
    QList<LoopbackRequest> requests(const QString& path) const;
    // Paths of every request so far, in arrival order.
    QStringList requestedPaths() const;
    // Requests with this method and path since the start or clearLog() (scripted, handled, unrouted
    // or WebSocket upgrades).
    int requestCount(const QByteArray& method, const QString& path) const;
    void clearLog();
    // Answers every stalled request now.
    void releaseStalls();
    // The requests whose stalled answers are held, in arrival order; release(id) answers one of
    // them alone (false when it is no longer held).
    QList<LoopbackHeld> heldRequests() const;
    bool release(int id);

    // WebSockets on the same port: an upgrade request for `path` is handed to Qt WebSockets, which
    // does the handshake and the framing (over TLS as well). Connections are numbered from 0 in
    // the order they open.
    void acceptWebSockets(const QString& path);
    int webSocketCount() const;
    // The upgrade request of a connection (its headers, query and bearer token).
    LoopbackRequest webSocketRequest(int connection) const;
    // Runs on the server's thread once a connection has opened, before any text is sent on it.
    // Replacing it waits for the one still running (unless called from the server's thread).
    void onWebSocketOpened(std::function<void(int connection)> hook);
    // From a handler (the server's thread) sending, closing and dropping are queued behind its reply.
    void sendText(int connection, const QString& text);
    // The text messages the client sent on a connection so far.
    QStringList receivedTexts(int connection) const;
    // Whether the connection is still open.
    bool webSocketOpen(int connection) const;
    // The close code of a connection that ended (the client's code when the client closed it);
    // -1 while it is open.
    int webSocketCloseCode(int connection) const;
    // A close frame with `code` (1000, 1002, 4401, ...) and `reason`, then the closing handshake.
    void closeWebSocket(int connection, int code, const QString& reason = {});
    // The TCP connection ends at once, without a close frame.
    void dropWebSocket(int connection);

    struct Shared;

private:
    explicit LoopbackHttpServer(const LoopbackTls* tls);

    std::shared_ptr<Shared> m_shared;
    QThread* m_thread = nullptr;
    QObject* m_worker = nullptr;
    quint16 m_port = 0;
    bool m_tls = false;
};

} // namespace orvane::testing

Q_DECLARE_METATYPE(orvane::testing::LoopbackReply)
