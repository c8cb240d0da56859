// The one-shot request body: byte pieces and streamed devices read in order, never rewound.
#include "cloud/client/OneShotBody.h"

#include <algorithm>
#include <cstring>

namespace orvane {

// Strings queued pieces together into one sequential stream. The append calls grow the list and
// the announced total; readData walks the list with a piece index, an offset inside that piece and
// a running count of bytes handed out. That count also decides when the end is reached and whether
// reset still succeeds, so it must move together with the offset.
OneShotBody::OneShotBody(QObject* parent)
    : QIODevice(parent)
{}

OneShotBody::~OneShotBody() = default;

void OneShotBody::append(const QByteArray& bytes)
{
    m_pieces.append(Piece{bytes, nullptr, bytes.size()});
    m_total += bytes.size();
}

void OneShotBody::append(QIODevice* device, qint64 size)
{
    device->setParent(this);
    // A negative size counts as zero here and in the total, which keeps the two in step.
    m_pieces.append(Piece{{}, device, std::max<qint64>(0, size)});
    m_total += std::max<qint64>(0, size);
}

qint64 OneShotBody::bytesAvailable() const
{
    // QIODevice may hold bytes that readData already counted: with 10 in total, 4 read and 3 of
    // those still buffered, 9 remain.
    return m_total - m_read + QIODevice::bytesAvailable();
}

bool OneShotBody::atEnd() const
{
    return m_read >= m_total && QIODevice::bytesAvailable() == 0;
}

qint64 OneShotBody::readData(char* data, qint64 maxSize)
{
    qint64 done = 0;
    while (done < maxSize && m_piece < m_pieces.size()) {
        const Piece& piece = m_pieces.at(m_piece);
        const qint64 wanted = std::min(maxSize - done, piece.size - m_pieceOffset);
        qint64 got = 0;
        if (wanted > 0) {
            if (piece.device) {
                got = piece.device->read(data + done, wanted);
                if (got <= 0) {
                    setErrorString(piece.device->errorString());
                    // Bytes gathered before the failure are delivered first; the next call meets
                    // the same device again.
                    return done > 0 ? done : -1;
                }
            } else {
                std::memcpy(data + done, piece.bytes.constData() + m_pieceOffset, size_t(wanted));
                got = wanted;
            }
        }
        done += got;
        m_pieceOffset += got;
        m_read += got;
        // An empty piece passes through here with nothing read, so it cannot stall the loop.
        if (m_pieceOffset >= piece.size) {
            ++m_piece;
            m_pieceOffset = 0;
        }
    }
    return done > 0 || m_read < m_total ? done : -1;
}

qint64 OneShotBody::writeData(const char*, qint64)
{
    return -1;
}

} // namespace orvane
