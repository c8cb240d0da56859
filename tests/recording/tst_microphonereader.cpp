// The microphone reader: bounded reads of at most 100 ms, whole frames only with the rest kept, and the
// conversion of every supported sample format to floats.
#include "recording/MicrophoneReader.h"

#include <QBuffer>
#include <QTest>

#include <cmath>

using namespace orvane;

namespace {

QAudioFormat formatOf(QAudioFormat::SampleFormat sampleFormat, int rate, int channels)
{
    QAudioFormat format;
    format.setSampleFormat(sampleFormat);
    format.setSampleRate(rate);
    format.setChannelCount(channels);
    return format;
}

// What the sink received.
struct Received {
    // One entry per sink call, counted in samples and not frames: a stereo frame adds 2.
    QList<int> counts;
    std::vector<float> samples;
    int rate = 0;
    int channels = 0;

    // The returned function keeps a pointer to this object, so a Received must stay where it is
    // and outlive the reader that calls it.
    MicrophoneReader::Sink sink()
    {
        return [this](const float* data, std::size_t count, int sampleRate, int channelCount) {
            counts << int(count);
            samples.insert(samples.end(), data, data + count);
            rate = sampleRate;
            channels = channelCount;
        };
    }
};

// Qt scales by the largest positive value (127, 32767, ...), so values are near, not equal.
bool closeTo(const std::vector<float>& actual, const std::vector<float>& expected)
{
    // Comes first because the loop indexes both vectors by the size of `actual`; it also makes a
    // missing or extra sample fail.
    if (actual.size() != expected.size())
        return false;
    for (std::size_t i = 0; i < actual.size(); ++i) {
        if (std::abs(actual[i] - expected[i]) > 0.02f)
            return false;
    }
    return true;
}

// Copies each value as it lies in memory, so the bytes are in the byte order of the machine, as a
// sound device would deliver them.
template<typename T>
QByteArray bytesOf(std::initializer_list<T> values)
{
    QByteArray bytes;
    for (T value : values)
        bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
    return bytes;
}

} // namespace

class TestMicrophoneReader : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readsAtMostATenthOfASecond()
    {
        QBuffer device;
        // 48000 frames of 4 bytes are 192,000 bytes a second, so 100 ms is 19,200 bytes or 9600
        // samples. The 30,000 bytes here need two reads.
        device.setData(QByteArray(30000, '\0'));
        QVERIFY(device.open(QIODevice::ReadOnly));
        Received received;
        MicrophoneReader reader(&device, formatOf(QAudioFormat::Int16, 48000, 2), received.sink());
        reader.read();
        reader.read();
        // The device is at its end by now. A sink call without samples would add a 0 to `counts`
        // and fail the comparison.
        reader.read();
        // 4800 stereo frames of 4 bytes, then the remaining 10,800 bytes; nothing after.
        QCOMPARE(received.counts, (QList<int>{9600, 5400}));
        QCOMPARE(received.rate, 48000);
        QCOMPARE(received.channels, 2);
    }

    void aPartialFrameWaitsForTheRest()
    {
        QBuffer device;
        // Ten bytes: two whole frames and the left half of a third. The two loose bytes are 0x4000
        // with the low byte first, which is 16384 or about 0.5.
        device.setData(bytesOf<qint16>({16384, -16384, 8192, 0}) + QByteArray("\x00\x40", 2));
        QVERIFY(device.open(QIODevice::ReadOnly));
        Received received;
        MicrophoneReader reader(&device, formatOf(QAudioFormat::Int16, 44100, 2), received.sink());
        reader.read();
        QCOMPARE(received.counts, QList<int>{4});
        // Grows the data behind the open device without moving its read position. The new right
        // sample has to join the two bytes the reader kept, giving the frame 0.5, -0.25.
        device.buffer().append(bytesOf<qint16>({-8192}));
        reader.read();
        QCOMPARE(received.counts, (QList<int>{4, 2}));
        QVERIFY(closeTo(received.samples, {0.5f, -0.5f, 0.25f, 0.0f, 0.5f, -0.25f}));
    }

    void convertsEverySupportedFormat_data()
    {
        QTest::addColumn<int>("sampleFormat");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<float>("expected");
        // 0xc0 is 192, which is 64 above the midpoint 128; 64 / 127 is 0.504, inside the tolerance
        // of `closeTo`.
        QTest::newRow("unsigned 8-bit") << int(QAudioFormat::UInt8) << QByteArray("\xc0", 1) << 0.5f;
        QTest::newRow("signed 16-bit") << int(QAudioFormat::Int16) << bytesOf<qint16>({-32768}) << -1.0f;
        // 1073741824 is 2^30, half of the 32-bit range above zero.
        QTest::newRow("signed 32-bit") << int(QAudioFormat::Int32) << bytesOf<qint32>({1073741824}) << 0.5f;
        QTest::newRow("float") << int(QAudioFormat::Float) << bytesOf<float>({0.125f}) << 0.125f;
    }
    void convertsEverySupportedFormat()
    {
        QFETCH(int, sampleFormat);
        QFETCH(QByteArray, bytes);
        QFETCH(float, expected);
        QBuffer device;
        device.setData(bytes);
        QVERIFY(device.open(QIODevice::ReadOnly));
        Received received;
        MicrophoneReader reader(&device, formatOf(QAudioFormat::SampleFormat(sampleFormat), 16000, 1), received.sink());
        reader.read();
        QVERIFY2(closeTo(received.samples, {expected}), qPrintable(QString::number(received.samples.at(0))));
    }

    void anUnknownFormatReadsNothing()
    {
        QBuffer device;
        device.setData(QByteArray(64, '\x10'));
        QVERIFY(device.open(QIODevice::ReadOnly));
        Received received;
        MicrophoneReader reader(&device, formatOf(QAudioFormat::Unknown, 16000, 1), received.sink());
        reader.read();
        QVERIFY(received.counts.isEmpty());
        // The position shows that the bytes were left in the device, not read and thrown away.
        QCOMPARE(device.pos(), 0);
    }
};

ORVANE_TEST_GUILESS_MAIN(TestMicrophoneReader)
#include "tst_microphonereader.moc"
