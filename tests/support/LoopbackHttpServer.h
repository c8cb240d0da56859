// A small HTTP(S)/1.1 server on 127.0.0.1 for tests of network clients: scripted replies per route, faults,
// served folders and a log of requests.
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
    bool stall = false;          // fault: the answer waits until releaseStalls() or the server stops

    static LoopbackReply json(int status, const QJsonObject& body);
    static LoopbackReply raw(int status, const QByteArray& body, const QByteArray& contentType = "application/json");
    static LoopbackReply redirect(const QString& location, int status = 302);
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
    QJsonObject json() const;
    // The parts of a multipart body in order; empty when the body is not multipart.
    QList<LoopbackPart> parts() const;
};

// Listens on 127.0.0.1 (a free port) in a thread of its own, so the code under test may block the
// test's thread while it waits. Never listens on any other address.
class LoopbackHttpServer {
public:
    using Reply = LoopbackReply;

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
    void clearLog();
    // Answers every stalled request now.
    void releaseStalls();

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
