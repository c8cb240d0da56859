// A request body that the network layer can read once, front to back, and never rewind.
#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QList>

namespace orvane {

// Qt sends a request a second time on its own when a connection closes before the reply, but only
// when it can rewind the body. Once its first byte has been taken this body cannot be rewound, so a
// state-changing request goes out at most once and a lost reply ends as an error instead; before
// that (the connection ended while it was being opened) nothing of it left, and Qt may try again.
// Pieces are read in the order appended; devices are streamed, never loaded whole. The size is
// announced up front (Content-Length).
class OneShotBody : public QIODevice {
public:
    explicit OneShotBody(QObject* parent = nullptr);
    ~OneShotBody() override;

    // Only before the body is opened.
    void append(const QByteArray& bytes);
    // Takes `device` (already open for reading, positioned at its first byte), which must yield
    // exactly `size` bytes; fewer ends the read with an error.
    void append(QIODevice* device, qint64 size);

    bool isSequential() const override { return true; }
    bool reset() override { return m_read == 0; }
    // Whether the network layer has taken any of the body: without it, the service cannot have
    // received the whole request (its announced length is not zero).
    bool started() const { return m_read > 0 || m_total == 0; }
    qint64 size() const override { return m_total; }
    qint64 bytesAvailable() const override;
    bool atEnd() const override;

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 maxSize) override;

private:
    struct Piece {
        QByteArray bytes;
        QIODevice* device = nullptr;
        qint64 size = 0;
    };
    QList<Piece> m_pieces;
    qsizetype m_piece = 0;    // the piece being read
    qint64 m_pieceOffset = 0; // bytes of it already read
    qint64 m_total = 0;
    qint64 m_read = 0;
};

} // namespace orvane
