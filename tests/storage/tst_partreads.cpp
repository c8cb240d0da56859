// A long read from a file is asked of the device in parts: the bytes asked for from its position,
// fewer where it ends or fails first, and no single request larger than a part.
#include "storage/BoundedFile.h"

#include <QIODevice>
#include <QTest>

#include <algorithm>

using namespace orvane;

namespace {

// Bytes served from memory, noting the largest request; fails every request from `failAt` on.
class PartCountingDevice : public QIODevice {
public:
    // A negative failAt switches the failure off, while 0 or more is the first position that can
    // no longer be read.
    PartCountingDevice(QByteArray bytes, qint64 failAt)
        : m_bytes(std::move(bytes))
        , m_failAt(failAt)
    {}

    qint64 largestRequest = 0;
    int requests = 0;

    // The device must count as random access: seek() and pos() need it, and both readData() and
    // the test work with positions.
    bool isSequential() const override { return false; }
    qint64 size() const override { return m_bytes.size(); }

protected:
    // Serves a request from pos(). With failAt at one part + 99, a request starting at one part is
    // cut to 99 bytes, and the next one, starting at failAt, gets -1. The caller thus sees a short
    // read first and the error after it.
    qint64 readData(char* data, qint64 maxSize) override
    {
        ++requests;
        largestRequest = std::max(largestRequest, maxSize);
        if (m_failAt >= 0 && pos() >= m_failAt)
            return -1;
        qint64 end = std::min(pos() + maxSize, qint64(m_bytes.size()));
        if (m_failAt >= 0)
            end = std::min(end, m_failAt);
        // A position past the end gives a negative difference, which becomes a count of 0 rather
        // than a negative copy length.
        const qint64 count = std::max<qint64>(end - pos(), 0);
        std::copy_n(m_bytes.constData() + pos(), count, data);
        return count;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray m_bytes;
    qint64 m_failAt;
};

QByteArray patterned(qint64 size)
{
    QByteArray bytes(qsizetype(size), Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        bytes[qsizetype(i)] = char((i * 7 + i / 251) & 0xff);
    return bytes;
}

} // namespace

class TestPartReads : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readsWhatWasAskedInParts_data()
    {
        QTest::addColumn<qint64>("deviceBytes");
        QTest::addColumn<qint64>("start");
        QTest::addColumn<qint64>("length");
        QTest::addColumn<qint64>("failAt"); // -1: never
        QTest::addColumn<qint64>("expected");

        // The sizes are multiples of the constant, so the rows still hit the part boundaries if it
        // changes.
        const qint64 part = FileReadPartBytes;
        QTest::newRow("nothing") << qint64(64) << qint64(0) << qint64(0) << qint64(-1) << qint64(0);
        QTest::newRow("less than a part") << qint64(5000) << qint64(0) << qint64(4000) << qint64(-1) << qint64(4000);
        QTest::newRow("whole parts") << 2 * part << qint64(0) << 2 * part << qint64(-1) << 2 * part;
        QTest::newRow("parts and a rest, from a position")
            << 3 * part << qint64(123) << 2 * part + part / 2 << qint64(-1) << 2 * part + part / 2;
        QTest::newRow("device ends first") << part + 10 << qint64(0) << 3 * part << qint64(-1) << part + 10;
        // The bytes before the failure are kept: one whole part and 99 bytes of the second, not an
        // empty result.
        QTest::newRow("device fails in the second part") << 3 * part << qint64(0) << 3 * part << part + 99 << part + 99;
    }

    void readsWhatWasAskedInParts()
    {
        QFETCH(qint64, deviceBytes);
        QFETCH(qint64, start);
        QFETCH(qint64, length);
        QFETCH(qint64, failAt);
        QFETCH(qint64, expected);

        const QByteArray content = patterned(deviceBytes);
        PartCountingDevice device(content, failAt);
        // Unbuffered matters: otherwise QIODevice would fill its own buffer with requests of its
        // own size, and largestRequest would not show what readInParts asks for.
        QVERIFY(device.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
        QVERIFY(device.seek(start));

        const QByteArray read = readInParts(device, length);
        QCOMPARE(read.size(), qsizetype(expected));
        QVERIFY(read == content.mid(qsizetype(start), qsizetype(expected)));
        QVERIFY2(device.largestRequest <= FileReadPartBytes,
                 qPrintable(QStringLiteral("one request of %1 bytes").arg(device.largestRequest)));
        // Past the part it read, the device is where the next reader expects it.
        QCOMPARE(device.pos(), start + expected);
    }
};

ORVANE_TEST_GUILESS_MAIN(TestPartReads)
#include "tst_partreads.moc"
