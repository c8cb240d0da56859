// The loopback HTTP server: a deliberately small parser (request line, headers, Content-Length and
// chunked bodies, keep-alive), scripted answers, handlers, held answers, served folders, and WebSocket
// upgrades handed to Qt WebSockets.
#include "LoopbackHttpServer.h"

#include "LoopbackTls.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QHostAddress>
#include <QJsonDocument>
#include <QMetaObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QScopeGuard>
#include <QThread>
#include <QWaitCondition>
#include <QUrl>
#include <QUrlQuery>
#include <QWebSocket>
#include <QWebSocketServer>
#include <optional>

#include <algorithm>

namespace orvane::testing {

namespace {

// Both registration and lookup build their keys here, so method and path must match exactly, case
// included: "GET" with "/v1/items" gives "GET /v1/items".
QString routeKey(const QByteArray& method, const QString& path)
{
    return QString::fromLatin1(method) + QLatin1Char(' ') + path;
}

} // namespace

// State used by the server's thread and by the threads that run tests. The server object and its
// Worker each hold it through a shared_ptr, and the mutex guards what changes after start-up.
struct LoopbackHttpServer::Shared {
    mutable QMutex mutex;
    QHash<QString, QList<LoopbackReply>> routes;   // "METHOD path"
    QHash<QString, Handler> handlers;              // "METHOD path"
    QList<QPair<QString, Handler>> prefixHandlers; // "METHOD prefix", longest first
    std::function<void(int)> webSocketOpened;
    // Position of the next scripted reply per key; a key without an entry starts at 0.
    QHash<QString, int> used;
    QHash<QString, int> counts;      // requests per "METHOD path"
    QHash<QString, QString> folders; // URL prefix -> folder
    QList<LoopbackRequest> log;
    // What other threads may see of Worker::m_stalled; an id here matches the id there.
    QList<LoopbackHeld> held;
    QStringList webSocketPaths;
    // An entry's position in `webSockets` is its connection number. Entries are appended and not
    // removed, so a number stays valid after the connection ends.
    struct WebSocketEntry {
        LoopbackRequest request;
        QStringList received;
        bool open = true;
        int closeCode = -1; // the close code once the connection ended
    };
    QList<WebSocketEntry> webSockets;
    bool recordBodies = true;
    // Handlers and hooks run without the lock: one being replaced or cleared may still be running,
    // and what it captured (a service double) must outlive it.
    int runningCallbacks = 0;
    QWaitCondition callbacksDone;
    // Set before the thread starts and only read afterwards.
    QThread* serverThread = nullptr;

    // With the lock held: waits until no handler or hook runs any more. A handler that clears routes
    // itself, on the server's thread, does not wait for itself.
    void waitForCallbacks()
    {
        // On this thread the counted callback may be further up the same stack, so waiting for the
        // count to reach zero would deadlock.
        if (QThread::currentThread() == serverThread)
            return;
        // wait() gives up the mutex while it sleeps, which lets runCounted() take it to lower the
        // count. The loop checks again because another callback may have started before this
        // thread got the mutex back.
        while (runningCallbacks > 0)
            callbacksDone.wait(&mutex);
    }

    // Runs `callback` counted as running, without the lock.
    template<typename Callback>
    auto runCounted(Callback&& callback)
    {
        // The caller must already have raised runningCallbacks, in the same locked section in
        // which it copied the callback. Otherwise waitForCallbacks() could see zero between the
        // copy and the call. The guard lowers the count on an exception too.
        const auto done = qScopeGuard([this] {
            QMutexLocker locker(&mutex);
            if (--runningCallbacks == 0)
                callbacksDone.wakeAll();
        });
        return callback();
    }

    bool recordsBodies() const
    {
        QMutexLocker locker(&mutex);
        return recordBodies;
    }

    bool acceptsWebSocket(const QString& path) const
    {
        QMutexLocker locker(&mutex);
        return webSocketPaths.contains(path);
    }

    bool hasWebSocketPaths() const
    {
        QMutexLocker locker(&mutex);
        return !webSocketPaths.isEmpty();
    }

    // Needs the lock held by the caller. The mutex is not recursive, so taking it here would
    // deadlock under answer() and recordUpgrade().
    void record(const LoopbackRequest& request)
    {
        log.append(request);
        // Clears only the logged copy; the caller's request keeps its body for the handler.
        if (!recordBodies)
            log.last().body.clear();
        ++counts[routeKey(request.method, request.path)];
    }

    void recordUpgrade(const LoopbackRequest& request)
    {
        QMutexLocker locker(&mutex);
        record(request);
    }

    // The handler runs without the lock, so it may be slow or ask the server for its log.
    LoopbackReply answer(const LoopbackRequest& request)
    {
        // Order of choice: a handler for the exact key, a scripted route for the exact key, the
        // longest matching prefix handler, and finally what scripted() finds in the served folders
        // or its 404.
        Handler handler;
        {
            QMutexLocker locker(&mutex);
            record(request);
            const QString key = routeKey(request.method, request.path);
            handler = handlers.value(key);
            // An exact scripted route hides the prefix handlers, even when its reply list is
            // empty.
            if (!handler && !routes.contains(key)) {
                for (const auto& entry : std::as_const(prefixHandlers)) {
                    // The key starts with the method, so "GET /v1/" matches "GET /v1/items" but
                    // not "POST /v1/items". The list is sorted longest first, so the first match
                    // is the most specific one.
                    if (key.startsWith(entry.first)) {
                        handler = entry.second;
                        break;
                    }
                }
            }
            // Returns with the lock still held, because scripted() reads and advances the shared
            // script state.
            if (!handler)
                return scripted(request);
            // Counted before the lock is released, so clearRoutes() cannot miss a handler that is
            // about to run.
            ++runningCallbacks;
        }
        return runCounted([&] { return handler(request); });
    }

    // Needs the lock held. Takes the next reply of the route's sequence; without a route, or with
    // an empty sequence, a GET may still be served from a folder.
    LoopbackReply scripted(const LoopbackRequest& request)
    {
        const QString key = routeKey(request.method, request.path);
        const auto it = routes.constFind(key);
        if (it == routes.constEnd() || it->isEmpty()) {
            if (request.method == "GET") {
                for (auto folder = folders.constBegin(); folder != folders.constEnd(); ++folder) {
                    // The added slash keeps a prefix from matching half a name: "/files" serves
                    // "/files/a.txt" but not "/filesystem/a.txt".
                    if (!request.path.startsWith(folder.key() + QLatin1Char('/')))
                        continue;
                    const QString name = request.path.mid(folder.key().size() + 1);
                    QFile file(QDir(folder.value()).filePath(name));
                    // A name with a further slash is not looked up, so subfolders are not served.
                    // A file that cannot be opened ends in the 404 below. The empty content type
                    // leaves that header out.
                    if (!name.contains(QLatin1Char('/')) && file.open(QIODevice::ReadOnly))
                        return LoopbackReply::raw(200, file.readAll(), {});
                }
            }
            return LoopbackReply::json(404, QJsonObject{{QStringLiteral("detail"), QStringLiteral("no route")}});
        }
        // The last reply repeats once the sequence is used up. With three replies the first
        // request has used 0 and gets index 0; the fourth has used 3 and gets min(3, 2) = 2.
        const int index = std::min<int>(used.value(key), it->size() - 1);
        used[key] = index + 1;
        return it->at(index);
    }
};

namespace {

// Calls from a handler (the server's own thread) are queued behind the reply being written; calls
// from any other thread wait until done.
Qt::ConnectionType connectionFor(const QObject* worker)
{
    // A blocking call from the worker's thread to itself would deadlock, hence the queued kind
    // there.
    return worker->thread() == QThread::currentThread() ? Qt::QueuedConnection : Qt::BlockingQueuedConnection;
}

// A status without a case of its own still gets a well-formed line, such as "HTTP/1.1 418 Status".
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 302:
        return "Found";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 409:
        return "Conflict";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    default:
        return "Status";
    }
}

// Whether the server ends the connection once the reply is out.
bool closesAfter(const LoopbackReply& reply)
{
    // Without a Content-Length (-2) only the end of the connection tells the client where the body
    // ends. A reply cut short by sendBytes closes as well, unless keepOpen asks to leave it
    // hanging.
    return reply.contentLength == -2 || (reply.sendBytes >= 0 && !reply.keepOpen);
}

// Status line and headers of a reply.
QByteArray head(const LoopbackReply& reply)
{
    QByteArray bytes = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    for (const auto& header : reply.headers)
        bytes += header.first + ": " + header.second + "\r\n";
    // -2 leaves the header out, -1 states the real body size, and other values are sent as they
    // are, so a reply can announce a length that differs from its body.
    if (reply.contentLength != -2)
        bytes += "Content-Length: " +
                 QByteArray::number(reply.contentLength == -1 ? reply.body.size() : reply.contentLength) + "\r\n";
    bytes += closesAfter(reply) ? "Connection: close\r\n\r\n" : "Connection: keep-alive\r\n\r\n";
    return bytes;
}

// Parses the request line and headers at the front of `buffer` into `request` and removes them;
// false while more bytes are needed. A Content-Length body is left to arrive in `bodyLength` bytes.
bool takeHead(QByteArray& buffer, LoopbackRequest& request, qint64& bodyLength, bool& chunked)
{
    // Until the blank line has arrived the buffer stays untouched, and the next call searches it
    // again from the start.
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return false;
    // Splitting at the line feed leaves a carriage return at the end of each line; the trimming
    // below removes it.
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    // On a kept-alive connection the object still holds the previous request, whose headers would
    // otherwise pile up.
    request = LoopbackRequest{};
    request.method = requestLine.value(0);
    const QUrl target(QString::fromLatin1(requestLine.value(1)));
    // Path and query stay percent-encoded, so a route for a name with a space has to be registered
    // with "%20". The target "/a?b=1" gives path "/a" and query "b=1".
    request.path = target.path(QUrl::FullyEncoded);
    request.query = target.query(QUrl::FullyEncoded);
    qint64 contentLength = 0;
    chunked = false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const qsizetype colon = line.indexOf(':');
        // Skips lines without a colon or without a name before it.
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed();
        const QByteArray value = line.mid(colon + 1).trimmed();
        request.headers.append({name, value});
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
            contentLength = value.toLongLong();
        if (name.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0 && value.toLower().contains("chunked"))
            chunked = true;
    }
    // The 4 is the length of the blank-line marker. What follows it, body bytes or the next
    // request, stays in the buffer.
    buffer.remove(0, headerEnd + 4);
    // Chunked framing wins over a Content-Length. A length that does not parse is 0, and a
    // negative one is raised to 0.
    bodyLength = chunked ? 0 : std::max<qint64>(contentLength, 0);
    return true;
}

// Parses a complete chunked body from the front of `buffer` into `body`; false while more bytes are needed.
bool takeChunkedBody(QByteArray& buffer, QByteArray& body)
{
    // Each call parses again from the front, because the buffer is cut only on success. That is
    // also why `body` is cleared: a failed earlier attempt may have left its first chunks there.
    qsizetype position = 0;
    body.clear();
    for (;;) {
        const qsizetype lineEnd = buffer.indexOf("\r\n", position);
        if (lineEnd < 0)
            return false;
        // The size is hexadecimal and may carry extensions after a semicolon: "1a;x=y" means 26
        // bytes.
        const qint64 size =
            buffer.mid(position, lineEnd - position).split(';').value(0).trimmed().toLongLong(nullptr, 16);
        position = lineEnd + 2;
        if (size == 0) {
            // The line with size zero is not the end: one more CRLF has to arrive before the body
            // counts as complete.
            const qsizetype trailerEnd = buffer.indexOf("\r\n", position);
            if (trailerEnd < 0)
                return false;
            position = trailerEnd + 2;
            break;
        }
        // The extra 2 is the CRLF that closes a chunk's data.
        if (buffer.size() < position + size + 2)
            return false;
        body += buffer.mid(position, size);
        position += size + 2;
    }
    // For "5\r\nhello\r\n0\r\n\r\n" the data starts at 3, the next size line at 10, and the
    // position ends at 15. Those 15 bytes are removed, and a following request stays in the
    // buffer.
    buffer.remove(0, position);
    return true;
}

// Does the socket work on the server's thread. Its own members are used there without a lock; what
// other threads read goes through m_shared under the mutex. Calls from other threads therefore
// have to be passed in with QMetaObject::invokeMethod.
class Worker : public QObject {
public:
    explicit Worker(std::shared_ptr<LoopbackHttpServer::Shared> shared, const LoopbackTls* tls = nullptr)
        : m_shared(std::move(shared))
    {
        // Certificate and key are copied into the configuration, so `tls` is needed only during
        // construction.
        if (tls) {
            m_tls = QSslConfiguration::defaultConfiguration();
            m_tls->setLocalCertificate(tls->certificate);
            m_tls->setPrivateKey(tls->privateKey);
            m_tls->setPeerVerifyMode(QSslSocket::VerifyNone);
        }
    }

    // Has to run on the server's thread, because the server object created here is a child of the
    // worker and must live on the same thread. Returns the port, or 0 when listening failed.
    quint16 listen()
    {
        const auto takePending = [this] {
            // One signal can stand for several waiting connections, so the queue is emptied each
            // time.
            while (QTcpSocket* socket = m_server->nextPendingConnection())
                accept(socket);
        };
        if (m_tls) {
            // A connection is handed over once its handshake is done.
            auto* server = new QSslServer(this);
            server->setSslConfiguration(*m_tls);
            // Sanitized builds on a busy machine can take longer than Qt's five seconds.
            server->setHandshakeTimeout(60000);
            QObject::connect(server, &QTcpServer::pendingConnectionAvailable, this, takePending);
            m_server = server;
        } else {
            m_server = new QTcpServer(this);
            QObject::connect(m_server, &QTcpServer::newConnection, this, takePending);
        }
        // Port 0 lets the system choose a free port, so several servers can run side by side.
        return m_server->listen(QHostAddress::LocalHost, 0) ? m_server->serverPort() : 0;
    }

    // Lets go of both kinds of waiting output: whole replies that were stalled, and the tails of
    // replies that were partly sent.
    void releaseStalls()
    {
        {
            QMutexLocker locker(&m_shared->mutex);
            m_shared->held.clear();
        }
        // The list is emptied before the sending starts, so the loop walks a copy that nothing
        // changes.
        const auto stalled = std::exchange(m_stalled, {});
        for (const Stalled& entry : stalled) {
            // The pointer is null when the client has gone in the meantime.
            if (entry.socket)
                send(entry.socket, entry.reply);
        }
        // Taken after the stalled replies were sent, since sending one of them can add a tail to
        // m_held; that tail then goes out in this same call.
        const auto held = std::exchange(m_held, {});
        for (const auto& entry : held) {
            if (entry.first)
                entry.first->write(entry.second);
        }
    }

    // Sends one stalled reply. False means the id is unknown, was already released, or its client
    // has gone. Tails in m_held are not touched; releaseStalls() writes those.
    bool release(int id)
    {
        {
            QMutexLocker locker(&m_shared->mutex);
            m_shared->held.removeIf([id](const LoopbackHeld& held) { return held.id == id; });
        }
        for (qsizetype i = 0; i < m_stalled.size(); ++i) {
            if (m_stalled.at(i).id != id)
                continue;
            // Taken out before the socket is checked, so an entry whose client has left is removed
            // as well.
            const Stalled entry = m_stalled.takeAt(i);
            if (!entry.socket)
                return false;
            send(entry.socket, entry.reply);
            return true;
        }
        return false;
    }

    ~Worker() override
    {
        // Deleted here rather than with the other children, so the loop below sees which sockets
        // are left once the WebSocket server is gone.
        delete m_webSocketServer;
        m_webSocketServer = nullptr;
        for (const QPointer<QTcpSocket>& socket : std::as_const(m_upgrading)) {
            // A socket with a parent is deleted by that parent; one without would leak.
            if (socket && !socket->parent())
                delete socket.data();
        }
    }

    // Null for a number out of range and for a socket that no longer exists.
    QWebSocket* webSocket(int connection) const
    {
        return connection >= 0 && connection < m_webSockets.size() ? m_webSockets.at(connection).data() : nullptr;
    }

private:
    void accept(QTcpSocket* socket)
    {
        // Moves ownership from the listening server to the worker.
        socket->setParent(this);
        QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onData(socket); });
        QObject::connect(socket, &QTcpSocket::bytesWritten, this, [this, socket] { pump(socket); });
        // Deletion is deferred on purpose: answer() may close the socket while onData() still
        // holds a reference to its Connection, and that entry goes when the socket is destroyed.
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // The pointer serves only as a key here. Without the removal, a later socket at the same
        // address would start with the old parse state.
        QObject::connect(socket, &QObject::destroyed, this, [this, socket] { m_connections.remove(socket); });
        // A request may have arrived with the end of a TLS handshake, before readyRead was connected.
        if (socket->bytesAvailable() > 0)
            onData(socket);
    }

    // A Content-Length body is taken as it arrives, and dropped when bodies are not recorded, so a
    // large upload never gathers in memory here.
    void onData(QTcpSocket* socket)
    {
        // The entry is created by the first data of a socket. The flags in it let a request
        // continue across many calls.
        Connection& connection = m_connections[socket];
        // A WebSocket upgrade is recognised from a peek at a complete head, so Qt WebSockets reads
        // the handshake from the untouched socket.
        if (connection.buffer.isEmpty() && !connection.inBody && !connection.headTaken &&
            m_shared->hasWebSocketPaths()) {
            // Peeking happens only between requests, when no bytes are waiting in the buffer; body
            // bytes are not searched for a head.
            const QByteArray peeked = socket->peek(socket->bytesAvailable());
            const qsizetype headEnd = peeked.indexOf("\r\n\r\n");
            // Nothing was read, so the next call sees these bytes again along with the new ones.
            // From 64 KiB without a complete head, the data goes down the ordinary path.
            if (headEnd < 0 && peeked.size() < 65536)
                return;
            if (headEnd >= 0) {
                // takeHead() removes what it parses, so it works on this copy and the socket's
                // bytes stay in place.
                QByteArray head = peeked.left(headEnd + 4);
                LoopbackRequest request;
                qint64 bodyLength = 0;
                bool chunked = false;
                if (takeHead(head, request, bodyLength, chunked) && request.method == "GET" &&
                    request.header("Upgrade").toLower() == "websocket" && m_shared->acceptsWebSocket(request.path)) {
                    // upgrade() removes this socket's entry from m_connections, which leaves
                    // `connection` dangling; the return has to follow at once.
                    upgrade(socket, request);
                    return;
                }
            }
        }
        QByteArray& buffer = connection.buffer;
        buffer += socket->readAll();
        const bool record = m_shared->recordsBodies();
        // One read can hold the end of one request and several more. The loop answers each
        // complete one and returns when the next needs more bytes.
        for (;;) {
            if (connection.inBody) {
                // Stops at the end of this body: with 10 bytes remaining and 14 in the buffer, 10
                // are taken and 4 stay as the start of the next request.
                const qint64 taken = std::min<qint64>(connection.remaining, buffer.size());
                if (record)
                    connection.request.body += QByteArrayView(buffer.constData(), taken);
                buffer.remove(0, taken);
                connection.remaining -= taken;
                if (connection.remaining > 0)
                    return;
                connection.inBody = false;
                answer(socket, connection.request);
                continue;
            }
            bool chunked = false;
            if (!connection.headTaken) {
                if (!takeHead(buffer, connection.request, connection.remaining, chunked))
                    return;
                connection.request.body.clear();
                if (!chunked) {
                    // A request without a body takes this way too: with 0 remaining, the next turn
                    // takes nothing and answers at once.
                    connection.inBody = true;
                    continue;
                }
                // Remembered for the next call, which must go on with the body and not look for
                // another head.
                connection.headTaken = true;
            }
            // A chunked body is parsed once it is complete.
            if (!takeChunkedBody(buffer, connection.request.body))
                return;
            connection.headTaken = false;
            answer(socket, connection.request);
        }
    }

    void upgrade(QTcpSocket* socket, const LoopbackRequest& request)
    {
        m_shared->recordUpgrade(request);
        // Cuts the links to onData() and pump(), which would otherwise take bytes meant for the
        // WebSocket handshake.
        QObject::disconnect(socket, nullptr, this, nullptr);
        // This connection has the socket itself as receiver, so the call above does not cover it.
        QObject::disconnect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // Done by hand because the removal on `destroyed` was just disconnected.
        m_connections.remove(socket);
        socket->setParent(nullptr);
        // Until its handshake ends the socket belongs to no object; the worker deletes what is left.
        m_upgrading.removeIf([](const QPointer<QTcpSocket>& entry) { return entry.isNull(); });
        m_upgrading.append(socket);
        if (!m_webSocketServer) {
            // Non-secure mode also over TLS: the socket handed over is already encrypted.
            m_webSocketServer = new QWebSocketServer(QStringLiteral("loopback"), QWebSocketServer::NonSecureMode, this);
            m_webSocketServer->setHandshakeTimeout(60000);
            QObject::connect(m_webSocketServer, &QWebSocketServer::newConnection, this, [this] {
                while (QWebSocket* webSocket = m_webSocketServer->nextPendingConnection())
                    adopt(webSocket);
            });
        }
        m_webSocketServer->handleConnection(socket);
    }

    // Runs when a handshake has succeeded. Gives the connection its number, starts recording its
    // texts and its end, and then calls the hook.
    void adopt(QWebSocket* webSocket)
    {
        webSocket->setParent(this);
        const QNetworkRequest handshake = webSocket->request();
        LoopbackRequest request;
        request.method = "GET";
        request.path = handshake.url().path(QUrl::FullyEncoded);
        request.query = handshake.url().query(QUrl::FullyEncoded);
        for (const QByteArray& name : handshake.rawHeaderList())
            request.headers.append({name, handshake.rawHeader(name)});
        qsizetype index = 0;
        {
            QMutexLocker locker(&m_shared->mutex);
            // The number is the position in the shared list. m_webSockets grows by one in the same
            // method, so both lists use the same numbers.
            index = m_shared->webSockets.size();
            m_shared->webSockets.append({request, {}, true, -1});
        }
        m_webSockets.append(webSocket);
        // The number is captured, not a reference to the entry, because the list may move its
        // entries when it grows.
        QObject::connect(webSocket, &QWebSocket::textMessageReceived, this, [this, index](const QString& text) {
            QMutexLocker locker(&m_shared->mutex);
            m_shared->webSockets[index].received.append(text);
        });
        QObject::connect(webSocket, &QWebSocket::disconnected, this, [this, index, webSocket] {
            QMutexLocker locker(&m_shared->mutex);
            m_shared->webSockets[index].open = false;
            m_shared->webSockets[index].closeCode = int(webSocket->closeCode());
        });
        // Same pattern as Shared::answer(): copy and count under the lock, run without it. The
        // hook may therefore call the server's locking methods.
        std::function<void(int)> opened;
        {
            QMutexLocker locker(&m_shared->mutex);
            opened = m_shared->webSocketOpened;
            if (!opened)
                return;
            ++m_shared->runningCallbacks;
        }
        m_shared->runCounted([&] { opened(int(index)); });
    }

    // Records the request, gets its reply and decides what happens to it: close without an answer,
    // park it, or send it.
    void answer(QTcpSocket* socket, const LoopbackRequest& request)
    {
        LoopbackReply reply = m_shared->answer(request);
        if (reply.drop) {
            socket->disconnectFromHost();
            return;
        }
        if (reply.stall) {
            reply.stall = false;
            // Ids start at 1 and are not used again.
            const int id = ++m_nextHeld;
            {
                QMutexLocker locker(&m_shared->mutex);
                // Another thread may see the id before m_stalled has the entry. Its release() is
                // still queued behind this method on the server's thread, so it finds the entry.
                m_shared->held.append({id, request});
            }
            m_stalled.append({id, QPointer<QTcpSocket>(socket), reply});
            return;
        }
        send(socket, reply);
    }

    // Replies that are cut short or have no length are written directly; ordinary ones are queued
    // and fed to the socket by pump().
    void send(QTcpSocket* socket, const LoopbackReply& reply)
    {
        if (reply.sendBytes >= 0 || reply.contentLength == -2) {
            const QByteArray bytes = head(reply) + reply.body;
            // sendBytes counts body bytes, and the head goes out in full. With a head of 80, a
            // body of 100 and sendBytes 40, `sent` is 180 - 100 + 40 = 120, and 60 bytes remain. A
            // value above the body size sends everything.
            const qsizetype sent = reply.sendBytes < 0 ? bytes.size()
                                                       : bytes.size() - reply.body.size() +
                                                             std::min<qint64>(reply.sendBytes, reply.body.size());
            socket->write(bytes.left(sent));
            if (closesAfter(reply)) {
                socket->flush();
                socket->disconnectFromHost();
            } else {
                // The client keeps waiting for this tail until releaseStalls() writes it.
                m_held.append({QPointer<QTcpSocket>(socket), bytes.mid(sent)});
            }
            return;
        }
        if (reply.closeAfterBytes >= 0) {
            // Unlike sendBytes, this counts from the first byte of the status line, so 5 sends
            // just "HTTP/".
            socket->write(QByteArray(head(reply) + reply.body).left(reply.closeAfterBytes));
            socket->flush();
            socket->disconnectFromHost();
            return;
        }
        Connection& connection = m_connections[socket];
        connection.outgoing.append(head(reply));
        connection.outgoing.append(reply.body); // shared with the script, not copied
        // Starts the transfer; afterwards bytesWritten calls pump() again until the queue is
        // empty.
        pump(socket);
    }

    // Hands queued reply bytes to the socket a mebibyte at a time as it drains, so a large body is
    // never copied whole into the socket's buffer.
    void pump(QTcpSocket* socket)
    {
        constexpr qint64 Slice = 1024 * 1024;
        // A lookup with find(), since the index operator would create an entry for a socket that
        // has none.
        const auto found = m_connections.find(socket);
        if (found == m_connections.end())
            return;
        Connection& connection = *found;
        // Stops while a mebibyte or more is waiting, so less than two are pending after a write. A
        // body of 2.5 MiB goes out as slices of 1, 1 and 0.5.
        while (!connection.outgoing.isEmpty() && socket->bytesToWrite() < Slice) {
            const QByteArray& piece = connection.outgoing.first();
            const qint64 size = std::min<qint64>(Slice, piece.size() - connection.sent);
            if (size > 0)
                socket->write(piece.constData() + connection.sent, size);
            connection.sent += size;
            // An empty body has size 0 and is removed here without a write; otherwise it would
            // block the pieces behind it.
            if (connection.sent >= piece.size()) {
                connection.outgoing.removeFirst();
                connection.sent = 0;
            }
        }
    }

    std::shared_ptr<LoopbackHttpServer::Shared> m_shared;
    // Empty for plain HTTP; listen() chooses the kind of server by it.
    std::optional<QSslConfiguration> m_tls;
    QTcpServer* m_server = nullptr;
    // Parse state and waiting output of one socket. With both flags false the next bytes are a
    // request head; at most one of them is set at a time.
    struct Connection {
        QByteArray buffer;
        LoopbackRequest request;
        bool headTaken = false; // of a chunked request whose body is not complete yet
        bool inBody = false;    // of a Content-Length request whose body is still arriving
        // Body bytes still to come while inBody is set; takeHead() fills it in.
        qint64 remaining = 0;
        QList<QByteArray> outgoing; // reply pieces not yet handed to the socket, in order
        qint64 sent = 0;            // of the first piece
    };
    QHash<QTcpSocket*, Connection> m_connections;
    // A reply held back by answer(). The guarded pointer turns null when the client's socket is
    // deleted.
    struct Stalled {
        int id = 0;
        QPointer<QTcpSocket> socket;
        LoopbackReply reply;
    };
    QList<Stalled> m_stalled;
    int m_nextHeld = 0;
    QWebSocketServer* m_webSocketServer = nullptr;
    QList<QPointer<QTcpSocket>> m_upgrading;               // handed to the WebSocket server, maybe never adopted
    QList<QPointer<QWebSocket>> m_webSockets;              // by connection number
    QList<QPair<QPointer<QTcpSocket>, QByteArray>> m_held; // the rest of partly sent responses
};

} // namespace

LoopbackReply LoopbackReply::json(int status, const QJsonObject& body)
{
    return raw(status, QJsonDocument(body).toJson(QJsonDocument::Compact));
}

// An empty content type leaves the header out altogether.
LoopbackReply LoopbackReply::raw(int status, const QByteArray& body, const QByteArray& contentType)
{
    LoopbackReply reply;
    reply.status = status;
    reply.body = body;
    if (!contentType.isEmpty())
        reply.headers.append({"Content-Type", contentType});
    return reply;
}

// answer() looks at `drop` first, so the other fields of this reply are not used.
LoopbackReply LoopbackReply::dropped()
{
    LoopbackReply reply;
    reply.drop = true;
    return reply;
}

LoopbackReply LoopbackReply::redirect(const QString& location, int status)
{
    LoopbackReply reply;
    reply.status = status;
    reply.headers.append({"Location", location.toUtf8()});
    return reply;
}

// Tells a missing header from one with an empty value, which header() cannot.
bool LoopbackRequest::hasHeader(const QByteArray& name) const
{
    for (const auto& header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Names compare without regard to case. When a header is repeated the first one counts.
QByteArray LoopbackRequest::header(const QByteArray& name) const
{
    for (const auto& header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return header.second;
    }
    return {};
}

// The stored query is still encoded and is decoded here: "a=1%202" gives the value "1 2". A plus
// sign stays a plus sign.
QList<QPair<QString, QString>> LoopbackRequest::queryItems() const
{
    return QUrlQuery(query).queryItems(QUrl::FullyDecoded);
}

// The first value when the name is repeated, and an empty string when it is missing.
QString LoopbackRequest::queryItem(const QString& name) const
{
    return QUrlQuery(query).queryItemValue(name, QUrl::FullyDecoded);
}

// The 7 is the length of "Bearer " with its space. "bearer abc" gives "abc"; another scheme or a
// missing header gives an empty result.
QByteArray LoopbackRequest::bearer() const
{
    const QByteArray value = header("Authorization").trimmed();
    return value.left(7).compare("Bearer ", Qt::CaseInsensitive) == 0 ? value.mid(7).trimmed() : QByteArray();
}

QByteArray LoopbackPart::header(const QByteArray& name) const
{
    for (const auto& header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return header.second;
    }
    return {};
}

// Splits a multipart body at its boundary. Another content type, or one without a boundary, gives
// an empty list.
QList<LoopbackPart> LoopbackRequest::parts() const
{
    const QByteArray type = header("Content-Type");
    const qsizetype at = type.indexOf("boundary=");
    if (!type.startsWith("multipart/") || at < 0)
        return {};
    // The 9 is the length of "boundary=". The value may be quoted, and the quotes are not part of
    // the delimiter.
    QByteArray boundary = type.mid(at + 9).trimmed();
    if (boundary.startsWith('"') && boundary.endsWith('"'))
        boundary = boundary.mid(1, boundary.size() - 2);
    const QByteArray delimiter = "--" + boundary;
    QList<LoopbackPart> parts;
    qsizetype position = body.indexOf(delimiter);
    while (position >= 0) {
        position += delimiter.size();
        // Two dashes after the delimiter mark the end of the whole body.
        if (body.mid(position, 2) == "--")
            break;
        position += 2; // CRLF after the delimiter
        // The CRLF before a delimiter belongs to the delimiter, so searching for both together
        // keeps it out of the part's body. A part without a following delimiter is left out.
        const qsizetype next = body.indexOf(QByteArray("\r\n" + delimiter), position);
        if (next < 0)
            break;
        const QByteArray raw = body.mid(position, next - position);
        const qsizetype headerEnd = raw.indexOf("\r\n\r\n");
        LoopbackPart part;
        for (const QByteArray& line : raw.left(headerEnd).split('\n')) {
            const qsizetype colon = line.indexOf(':');
            if (colon > 0)
                part.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
        }
        // For boundary "b" and the body "--b\r\nA: 1\r\n\r\nhi\r\n--b--", the part runs from 5 to
        // 15, its headers end at 4 within it, and the body from 8 on is "hi".
        part.body = raw.mid(headerEnd + 4);
        parts.append(part);
        // Steps over the CRLF only, so the loop finds the position on the delimiter itself, as in
        // its first turn.
        position = next + 2;
    }
    return parts;
}

// A body that is not valid JSON, or whose top level is not an object, gives an empty object.
QJsonObject LoopbackRequest::json() const
{
    return QJsonDocument::fromJson(body).object();
}

LoopbackHttpServer::LoopbackHttpServer()
    : LoopbackHttpServer(nullptr)
{}

LoopbackHttpServer::LoopbackHttpServer(const LoopbackTls& tls)
    : LoopbackHttpServer(&tls)
{}

LoopbackHttpServer::LoopbackHttpServer(const LoopbackTls* tls)
    : m_shared(std::make_shared<Shared>())
    , m_tls(tls != nullptr)
{
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("LoopbackHttpServer"));
    // Has to be set before the start, because waitForCallbacks() compares against it.
    m_shared->serverThread = m_thread;
    auto* worker = new Worker(m_shared, tls);
    worker->moveToThread(m_thread);
    // Deletes the worker, with its sockets, on its own thread when the event loop has ended.
    QObject::connect(m_thread, &QThread::finished, worker, &QObject::deleteLater);
    m_worker = worker;
    m_thread->start();
    // Blocks until the server listens, so the port is known when the constructor returns. It is 0
    // if listening failed.
    QMetaObject::invokeMethod(
        worker, [this, worker] { m_port = worker->listen(); }, Qt::BlockingQueuedConnection);
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    // Order matters: quit() ends the event loop, wait() lasts until the thread has finished and
    // the worker is gone, and only then may the thread object be deleted.
    m_thread->quit();
    m_thread->wait();
    delete m_thread;
}

// Has no slash at the end, so paths are appended with their leading one.
QString LoopbackHttpServer::baseUrl() const
{
    return m_tls ? QStringLiteral("https://localhost:%1").arg(m_port)
                 : QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

// Replaces a handler for the same key, as handle() replaces a route: the later call wins.
// Forgetting the used count makes the new sequence start with its first reply.
void LoopbackHttpServer::route(const QByteArray& method, const QString& path, const QList<LoopbackReply>& sequence)
{
    QMutexLocker locker(&m_shared->mutex);
    const QString key = routeKey(method, path);
    m_shared->routes.insert(key, sequence);
    m_shared->handlers.remove(key);
    m_shared->used.remove(key);
}

void LoopbackHttpServer::route(const QByteArray& method, const QString& path, const LoopbackReply& reply)
{
    route(method, path, QList<LoopbackReply>{reply});
}

void LoopbackHttpServer::handle(const QByteArray& method, const QString& path, Handler handler)
{
    QMutexLocker locker(&m_shared->mutex);
    const QString key = routeKey(method, path);
    m_shared->routes.remove(key);
    m_shared->used.remove(key);
    m_shared->handlers.insert(key, std::move(handler));
}

// The prefix is compared as plain text, so "/v1" also matches "/v10"; end it with a slash to stay
// within one folder.
void LoopbackHttpServer::handlePrefix(const QByteArray& method, const QString& prefix, Handler handler)
{
    QMutexLocker locker(&m_shared->mutex);
    const QString key = routeKey(method, prefix);
    m_shared->prefixHandlers.removeIf([&key](const auto& entry) { return entry.first == key; });
    m_shared->prefixHandlers.append({key, std::move(handler)});
    // answer() takes the first match, so "GET /v1/items/" has to stand before "GET /v1/".
    std::stable_sort(m_shared->prefixHandlers.begin(), m_shared->prefixHandlers.end(),
                     [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
}

void LoopbackHttpServer::onWebSocketOpened(std::function<void(int)> hook)
{
    QMutexLocker locker(&m_shared->mutex);
    m_shared->webSocketOpened = std::move(hook);
    // Waits after the new hook is stored, so a connection opened from now on gets the new one
    // while a running old one finishes.
    m_shared->waitForCallbacks();
}

// Give the prefix without a slash at the end, since scripted() adds one. clearRoutes() leaves
// folders in place.
void LoopbackHttpServer::serveFolder(const QString& urlPrefix, const QString& folder)
{
    QMutexLocker locker(&m_shared->mutex);
    m_shared->folders.insert(urlPrefix, folder);
}

// When off, a handler also gets an empty body for a Content-Length request. A chunked body still
// reaches the handler and is missing only from the log.
void LoopbackHttpServer::setRecordBodies(bool record)
{
    QMutexLocker locker(&m_shared->mutex);
    m_shared->recordBodies = record;
}

void LoopbackHttpServer::clearRoutes()
{
    QMutexLocker locker(&m_shared->mutex);
    m_shared->routes.clear();
    m_shared->handlers.clear();
    m_shared->prefixHandlers.clear();
    m_shared->used.clear();
    // The maps are emptied first, under the same lock, so no further request can pick an old
    // handler during the wait.
    m_shared->waitForCallbacks();
}

QList<LoopbackRequest> LoopbackHttpServer::requests() const
{
    QMutexLocker locker(&m_shared->mutex);
    return m_shared->log;
}

// Takes no lock itself; requests() locks and returns a copy, which the loop then walks. The path
// is compared in encoded form and without the query.
QList<LoopbackRequest> LoopbackHttpServer::requests(const QString& path) const
{
    QList<LoopbackRequest> matching;
    for (const LoopbackRequest& request : requests()) {
        if (request.path == path)
            matching.append(request);
    }
    return matching;
}

QStringList LoopbackHttpServer::requestedPaths() const
{
    QStringList paths;
    for (const LoopbackRequest& request : requests())
        paths << request.path;
    return paths;
}

// Reads the counters, not the log. Accepted WebSocket upgrades count as GET requests.
int LoopbackHttpServer::requestCount(const QByteArray& method, const QString& path) const
{
    QMutexLocker locker(&m_shared->mutex);
    return m_shared->counts.value(routeKey(method, path));
}

// Scripted sequences keep their position, and held requests and WebSocket records stay.
void LoopbackHttpServer::clearLog()
{
    QMutexLocker locker(&m_shared->mutex);
    m_shared->log.clear();
    m_shared->counts.clear();
}

// Blocks until the server's thread has done the work, so it must not be called from a handler or
// hook, which run on that thread.
void LoopbackHttpServer::releaseStalls()
{
    auto* worker = static_cast<Worker*>(m_worker);
    QMetaObject::invokeMethod(
        worker, [worker] { worker->releaseStalls(); }, Qt::BlockingQueuedConnection);
}

} // namespace orvane::testing

namespace orvane::testing {

// A request stays listed until it is released, even if its client has left.
QList<LoopbackHeld> LoopbackHttpServer::heldRequests() const
{
    QMutexLocker locker(&m_shared->mutex);
    return m_shared->held;
}

// Blocking is what makes the captured reference to `released` valid. As with releaseStalls(), it
// must not be called from a handler or hook.
bool LoopbackHttpServer::release(int id)
{
    auto* worker = static_cast<Worker*>(m_worker);
    bool released = false;
    QMetaObject::invokeMethod(
        worker, [worker, id, &released] { released = worker->release(id); }, Qt::BlockingQueuedConnection);
    return released;
}

// The path has to match exactly. An upgrade request for another path is answered like an ordinary
// request.
void LoopbackHttpServer::acceptWebSockets(const QString& path)
{
    QMutexLocker locker(&m_shared->mutex);
    if (!m_shared->webSocketPaths.contains(path))
        m_shared->webSocketPaths.append(path);
}

// Counts connections that have ended as well.
int LoopbackHttpServer::webSocketCount() const
{
    QMutexLocker locker(&m_shared->mutex);
    return int(m_shared->webSockets.size());
}

// An unknown number gives an empty request.
LoopbackRequest LoopbackHttpServer::webSocketRequest(int connection) const
{
    QMutexLocker locker(&m_shared->mutex);
    return m_shared->webSockets.value(connection).request;
}

QStringList LoopbackHttpServer::receivedTexts(int connection) const
{
    QMutexLocker locker(&m_shared->mutex);
    return m_shared->webSockets.value(connection).received;
}

bool LoopbackHttpServer::webSocketOpen(int connection) const
{
    QMutexLocker locker(&m_shared->mutex);
    // The range is checked here because a default entry has `open` set, so value() would report an
    // unknown connection as open.
    return connection >= 0 && connection < m_shared->webSockets.size() && m_shared->webSockets.at(connection).open;
}

// -1 stands for a connection that is still open as well as for an unknown number.
int LoopbackHttpServer::webSocketCloseCode(int connection) const
{
    QMutexLocker locker(&m_shared->mutex);
    return connection >= 0 && connection < m_shared->webSockets.size() ? m_shared->webSockets.at(connection).closeCode
                                                                       : -1;
}

// Does nothing when the connection is unknown or gone. The arguments are captured by value,
// because a call from a handler or hook is queued and runs after this method has returned.
void LoopbackHttpServer::sendText(int connection, const QString& text)
{
    auto* worker = static_cast<Worker*>(m_worker);
    QMetaObject::invokeMethod(
        worker,
        [worker, connection, text] {
            if (QWebSocket* webSocket = worker->webSocket(connection)) {
                webSocket->sendTextMessage(text);
                webSocket->flush();
            }
        },
        connectionFor(worker));
}

// Ends the connection with a WebSocket close frame carrying the code and reason; dropWebSocket()
// ends it without one.
void LoopbackHttpServer::closeWebSocket(int connection, int code, const QString& reason)
{
    auto* worker = static_cast<Worker*>(m_worker);
    QMetaObject::invokeMethod(
        worker,
        [worker, connection, code, reason] {
            if (QWebSocket* webSocket = worker->webSocket(connection))
                webSocket->close(QWebSocketProtocol::CloseCode(code), reason);
        },
        connectionFor(worker));
}

void LoopbackHttpServer::dropWebSocket(int connection)
{
    auto* worker = static_cast<Worker*>(m_worker);
    QMetaObject::invokeMethod(
        worker,
        [worker, connection] {
            if (QWebSocket* webSocket = worker->webSocket(connection))
                webSocket->abort();
        },
        connectionFor(worker));
}

} // namespace orvane::testing
