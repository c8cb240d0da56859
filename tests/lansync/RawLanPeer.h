// A LAN caller written by hand on a TLS socket of its own, for tests and benchmarks. Unlike QWebSocket it
// can leave from a chosen local address (any of 127.0.0.0/8 on the loopback interface), so that callers
// from several addresses can be played on one machine, and it can put a close frame and the end of the
// connection on the wire in one go. It speaks just enough of the client side of a WebSocket: the upgrade,
// masked text frames and a close frame; it reads the listener's text and close frames.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <QSslConfiguration>
#include <QSocketNotifier>
#include <QSslSocket>
#include <QStringList>
#include <QtEndian>

#include <functional>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orvane::test {

class RawLanPeer {
public:
    QSslSocket socket;
    bool upgraded = false;
    bool closed = false;
    int closeCode = -1; // of the listener's close frame; -1 while none came
    QStringList received;
    std::function<void()> onUpgraded;
    std::function<void()> onClosed;

    // Connects from `from` (127.0.0.1 when null) to the listener on 127.0.0.1:`port`.
    void open(quint16 port, const QHostAddress& from = QHostAddress())
    {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setPeerVerifyMode(QSslSocket::VerifyNone);
        socket.setSslConfiguration(tls);
        QObject::connect(&socket, &QSslSocket::encrypted, &socket, [this, port] {
            socket.write(QByteArrayLiteral("GET /lan/v1/sync/ HTTP/1.1\r\nHost: 127.0.0.1:") +
                         QByteArray::number(port) +
                         QByteArrayLiteral("\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                           "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                                           "Sec-WebSocket-Version: 13\r\n\r\n"));
        });
        QObject::connect(&socket, &QSslSocket::readyRead, &socket, [this] { read(); });
        QObject::connect(&socket, &QSslSocket::disconnected, &socket, [this] {
            closed = true;
            if (onClosed)
                onClosed();
        });
        // QSslSocket keeps its own inner socket, which a bind() on it would not reach: the connection
        // is made here and handed over once it is up. The connect does not block: the listener runs
        // on this thread, and with its backlog full a blocking connect would wait for it forever.
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(from.isNull() ? INADDR_LOOPBACK : from.toIPv4Address());
        sockaddr_in remote{};
        remote.sin_family = AF_INET;
        remote.sin_port = htons(port);
        remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
            (::connect(fd, reinterpret_cast<const sockaddr*>(&remote), sizeof remote) != 0 && errno != EINPROGRESS)) {
            if (fd >= 0)
                ::close(fd);
            closed = true;
            return;
        }
        connectingFd = fd;
        connecting = new QSocketNotifier(fd, QSocketNotifier::Write, &socket);
        QObject::connect(connecting, &QSocketNotifier::activated, &socket, [this] {
            connecting->setEnabled(false);
            connecting->deleteLater();
            connecting = nullptr;
            const int connected = connectingFd;
            connectingFd = -1;
            int error = 0;
            socklen_t length = sizeof error;
            if (::getsockopt(connected, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0 ||
                !socket.setSocketDescriptor(connected)) {
                ::close(connected);
                closed = true;
                if (onClosed)
                    onClosed();
                return;
            }
            socket.startClientEncryption();
        });
    }

    ~RawLanPeer()
    {
        if (connectingFd < 0)
            return;
        delete connecting;
        ::close(connectingFd);
    }

    void sendText(const QJsonObject& message)
    {
        socket.write(frame(0x1, QJsonDocument(message).toJson(QJsonDocument::Compact)));
    }

    // The close frame and the end of the connection leave together: the listener's socket reports the
    // drop while the frame still waits to be read.
    void closeAtOnce(int code)
    {
        QByteArray payload(2, '\0');
        qToBigEndian<quint16>(quint16(code), payload.data());
        socket.write(frame(0x8, payload));
        socket.flush();
        socket.waitForBytesWritten(1000);
        socket.disconnectFromHost();
        if (socket.state() != QAbstractSocket::UnconnectedState)
            socket.waitForDisconnected(1000);
    }

private:
    QByteArray buffer;
    // The connection being made, until the TLS socket takes it, and what tells when it is up.
    int connectingFd = -1;
    QSocketNotifier* connecting = nullptr;

    static QByteArray frame(int opcode, const QByteArray& payload)
    {
        QByteArray bytes;
        bytes.append(char(0x80 | opcode));
        if (payload.size() < 126) {
            bytes.append(char(0x80 | payload.size()));
        } else {
            bytes.append(char(0x80 | 126));
            QByteArray length(2, '\0');
            qToBigEndian<quint16>(quint16(payload.size()), length.data());
            bytes.append(length);
        }
        const char mask[4] = {0x12, 0x34, 0x56, 0x78};
        bytes.append(mask, 4);
        for (qsizetype i = 0; i < payload.size(); ++i)
            bytes.append(char(payload.at(i) ^ mask[i % 4]));
        return bytes;
    }

    void read()
    {
        buffer.append(socket.readAll());
        if (!upgraded) {
            const qsizetype end = buffer.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            upgraded = buffer.startsWith("HTTP/1.1 101");
            buffer.remove(0, end + 4);
            if (upgraded && onUpgraded)
                onUpgraded();
        }
        // Frames from the listener are never masked and, here, never longer than 65535 bytes.
        while (buffer.size() >= 2) {
            const int opcode = buffer.at(0) & 0x0f;
            qsizetype length = buffer.at(1) & 0x7f;
            qsizetype header = 2;
            if (length == 126) {
                if (buffer.size() < 4)
                    return;
                length = qFromBigEndian<quint16>(buffer.constData() + 2);
                header = 4;
            }
            if (buffer.size() < header + length)
                return;
            const QByteArray payload = buffer.mid(header, length);
            buffer.remove(0, header + length);
            if (opcode == 0x1)
                received << QString::fromUtf8(payload);
            else if (opcode == 0x8 && payload.size() >= 2)
                closeCode = qFromBigEndian<quint16>(payload.constData());
        }
    }
};

} // namespace orvane::test
