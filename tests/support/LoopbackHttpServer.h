// A small HTTP/1.1 server on 127.0.0.1 in a thread of its own, for tests of network clients.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QMutex>
#include <QPair>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QUrl>

#include <memory>

namespace orvane::testing {

// Serves scripted replies and the files of folders. Requests are read by hand (request line and
// headers, no body); each reply carries its own Content-Length and, unless kept open, closes the
// connection after sending. The client under test may block its own thread: the server runs in
// a thread of its own.
class LoopbackHttpServer {
public:
    struct Reply {
        int status = 200;
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers; // sent after the status line
        qint64 contentLength = -1;                    // announced length; -1: the body's size; -2: no Content-Length
        qint64 sendBytes = -1;                        // body bytes sent; -1: the whole body
        bool keepOpen = false;                        // leave the connection open after sending (a stalled transfer)
    };

    LoopbackHttpServer()
    {
        m_context.moveToThread(&m_thread);
        m_thread.start();
        QMetaObject::invokeMethod(
            &m_context,
            [this] {
                m_server = new QTcpServer(&m_context);
                QObject::connect(m_server, &QTcpServer::newConnection, &m_context, [this] { accept(); });
                m_server->listen(QHostAddress::LocalHost);
                m_port = m_server->serverPort();
            },
            Qt::BlockingQueuedConnection);
    }

    ~LoopbackHttpServer()
    {
        // Sockets and the server are children of the context and end in its thread; the context itself
        // comes back to this thread to be destroyed with the server object.
        QThread* owner = QThread::currentThread();
        QMetaObject::invokeMethod(
            &m_context,
            [this, owner] {
                qDeleteAll(m_context.children());
                m_context.moveToThread(owner);
            },
            Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }

    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    bool listening() const { return m_port != 0; }

    QUrl url(const QString& path) const { return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path)); }

    void setReply(const QString& path, const Reply& reply)
    {
        QMutexLocker lock(&m_mutex);
        m_replies.insert(path, reply);
    }

    // Requests for urlPrefix + "/" + name get the bytes of folder/name (read when asked for).
    void serveFolder(const QString& urlPrefix, const QString& folder)
    {
        QMutexLocker lock(&m_mutex);
        m_folders.insert(urlPrefix, folder);
    }

    // Paths of every request so far, in arrival order.
    QStringList requestedPaths() const
    {
        QMutexLocker lock(&m_mutex);
        return m_requested;
    }

private:
    void accept()
    {
        while (QTcpSocket* socket = m_server->nextPendingConnection()) {
            socket->setParent(&m_context);
            auto request = std::make_shared<QByteArray>();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, request] {
                *request += socket->readAll();
                const qsizetype end = request->indexOf("\r\n\r\n");
                if (end < 0)
                    return;
                const QList<QByteArray> requestLine = request->left(request->indexOf("\r\n")).split(' ');
                request->remove(0, end + 4);
                respond(socket, requestLine.size() >= 2 ? QString::fromUtf8(requestLine[1]) : QString());
            });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    }

    Reply replyFor(const QString& path)
    {
        QMutexLocker lock(&m_mutex);
        m_requested << path;
        const auto scripted = m_replies.constFind(path);
        if (scripted != m_replies.constEnd())
            return *scripted;
        for (auto it = m_folders.constBegin(); it != m_folders.constEnd(); ++it) {
            if (!path.startsWith(it.key() + QLatin1Char('/')))
                continue;
            const QString name = path.mid(it.key().size() + 1);
            QFile file(QDir(it.value()).filePath(name));
            if (!name.contains(QLatin1Char('/')) && file.open(QIODevice::ReadOnly))
                return Reply{200, file.readAll(), {}, -1, -1, false};
        }
        return Reply{404, "not found", {}, -1, -1, false};
    }

    void respond(QTcpSocket* socket, const QString& path)
    {
        const Reply reply = replyFor(path);
        QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + " Scripted\r\n";
        for (const auto& header : reply.headers)
            head += header.first + ": " + header.second + "\r\n";
        if (reply.contentLength != -2)
            head += "Content-Length: " +
                    QByteArray::number(reply.contentLength == -1 ? reply.body.size() : reply.contentLength) + "\r\n";
        head += reply.keepOpen ? "\r\n" : "Connection: close\r\n\r\n";
        socket->write(head);
        socket->write(reply.sendBytes < 0 ? reply.body : reply.body.left(reply.sendBytes));
        if (!reply.keepOpen)
            socket->disconnectFromHost();
    }

    QThread m_thread;
    QObject m_context;
    QTcpServer* m_server = nullptr; // lives in m_thread
    quint16 m_port = 0;
    mutable QMutex m_mutex;
    QHash<QString, Reply> m_replies;
    QHash<QString, QString> m_folders;
    QStringList m_requested;
};

} // namespace orvane::testing
