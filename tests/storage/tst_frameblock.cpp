// Frame block codec: settings checks, compression choice, decoding checks and payload packing.
#include "storage/FrameBlock.h"

#include "model/Color.h"

#include <QRandomGenerator>
#include <QTest>

#include <zlib.h>
#include <zstd.h>

#include <cmath>
#include <limits>

using namespace orvane;

namespace {

// The seed fixes the sequence, so a failing row sees the same bytes on the next run. Each byte is
// the low 8 bits of one 32-bit draw, and the loop overwrites the whole uninitialized buffer before
// it is returned.
QByteArray randomBytes(qsizetype size, quint32 seed)
{
    QByteArray out(size, Qt::Uninitialized);
    QRandomGenerator rng(seed);
    for (qsizetype i = 0; i < size; ++i)
        out[i] = char(rng.generate() & 0xff);
    return out;
}

// Reference checksum from zlib itself, against which the codec's values are compared. The length
// is narrowed to uInt, which holds the largest input used here, 64 MiB.
quint32 zlibCrc(const QByteArray& bytes)
{
    return quint32(crc32(0, reinterpret_cast<const Bytef*>(bytes.constData()), uInt(bytes.size())));
}

// Reference frame made by one ZSTD_compress call at level 3. compressionChoice compares the
// encoder's output with it byte for byte, so this level must stay equal to the one in the default
// settings. The buffer starts at the worst-case size from ZSTD_compressBound and is cut back to
// the length written.
QByteArray zstdFrame(const QByteArray& raw)
{
    QByteArray out(qsizetype(ZSTD_compressBound(size_t(raw.size()))), Qt::Uninitialized);
    const size_t n = ZSTD_compress(out.data(), size_t(out.size()), raw.constData(), size_t(raw.size()), 3);
    out.truncate(qsizetype(n));
    return out;
}

// Passes only if f throws E, or a type derived from it, with exactly this UTF-8 message. An
// exception of another type is not caught and leaves the helper. A failed check returns from the
// helper, not from the test that called it.
template<typename E, typename F>
void expectThrow(F&& f, const char* text)
{
    try {
        f();
        QFAIL("no exception");
    } catch (const E& e) {
        QCOMPARE(QString::fromUtf8(e.what()), QString::fromUtf8(text));
    }
}

} // namespace

// Qt Test calls each private slot as a test. A slot whose name ends in _data fills a table first,
// and the slot of the same name then runs once for each row.
class TestFrameBlock : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The rows pin the accepted ranges from both sides: block size 1 MiB to 64 MiB inclusive,
    // level 1 to 19 inclusive, and a saving from 0 up to but not including 1. Each refused row
    // changes one value of the defaults row, so only that value can be the cause.
    void settingsRefused_data()
    {
        QTest::addColumn<quint64>("blockBytes");
        QTest::addColumn<int>("codec");
        QTest::addColumn<int>("level");
        QTest::addColumn<double>("saving");
        QTest::addColumn<bool>("valid");
        QTest::newRow("defaults") << quint64(8388608) << 1 << 3 << 0.05 << true;
        QTest::newRow("smallest") << quint64(1048576) << 0 << 1 << 0.0 << true;
        QTest::newRow("largest") << quint64(67108864) << 1 << 19 << 0.999 << true;
        QTest::newRow("block too small") << quint64(1048575) << 1 << 3 << 0.05 << false;
        QTest::newRow("block too large") << quint64(67108865) << 1 << 3 << 0.05 << false;
        QTest::newRow("codec 2") << quint64(8388608) << 2 << 3 << 0.05 << false;
        QTest::newRow("level 0") << quint64(8388608) << 1 << 0 << 0.05 << false;
        QTest::newRow("level 20") << quint64(8388608) << 1 << 20 << 0.05 << false;
        QTest::newRow("saving negative") << quint64(8388608) << 1 << 3 << -0.01 << false;
        QTest::newRow("saving 1") << quint64(8388608) << 1 << 3 << 1.0 << false;
        // NaN compares false with both bounds, so a check written as "below 0 or at least 1" would
        // let it through. This row makes sure that it is refused.
        QTest::newRow("saving nan") << quint64(8388608) << 1 << 3 << std::nan("") << false;
        QTest::newRow("saving inf") << quint64(8388608) << 1 << 3 << std::numeric_limits<double>::infinity() << false;
    }
    void settingsRefused()
    {
        QFETCH(quint64, blockBytes);
        QFETCH(int, codec);
        QFETCH(int, level);
        QFETCH(double, saving);
        QFETCH(bool, valid);
        const FrameBlockSettings s{blockBytes, FrameBlockCodec(codec), level, saving};
        const QByteArray raw(100, 'a');
        // Valid settings must also survive a round trip of 100 bytes. Invalid ones are handed to
        // encodeFrameBlock without a separate check, which shows that encoding validates its
        // settings itself.
        if (valid) {
            checkFrameBlockSettings(s);
            // The bytes and the codec come from two separate calls, so this line also relies on
            // equal input and settings giving an equal result.
            QCOMPARE(decodeFrameBlock(encodeFrameBlock(raw, s).bytes, encodeFrameBlock(raw, s).codec, 100), raw);
        } else {
            expectThrow<std::invalid_argument>([&] { encodeFrameBlock(raw, s); }, "无效的帧块大小或压缩设置。");
        }
    }

    // Zstd is chosen only when the frame is smaller than (1 - saving) * raw size. For the half
    // rows the frame is a little over 524288 of 1048576 bytes: a saving of 0.4 allows up to 629145
    // bytes and compresses, while 0.6 allows 419430 and stays raw.
    void compressionChoice_data()
    {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<double>("saving");
        QTest::addColumn<int>("codec");
        const QByteArray zeros(1048576, '\0');
        const QByteArray random = randomBytes(1048576, 7);
        // Half zeros, half noise: zstd saves about half.
        const QByteArray half = QByteArray(524288, '\0') + randomBytes(524288, 9);
        QTest::newRow("zeros compress") << zeros << 0.05 << 1;
        QTest::newRow("random stays raw") << random << 0.05 << 0;
        // With a saving of 0 the limit is the raw size itself. Noise does not shrink and the frame
        // adds its own header, so the result is no smaller and the block stays raw. The one-byte
        // row ends the same way.
        QTest::newRow("random, any saving counts") << random << 0.0 << 0;
        QTest::newRow("half, 0.99 wanted") << half << 0.99 << 0;
        QTest::newRow("half, 0.4 wanted") << half << 0.4 << 1;
        QTest::newRow("half, 0.6 wanted") << half << 0.6 << 0;
        QTest::newRow("one byte") << QByteArray(1, 'x') << 0.0 << 0;
        // 64 MiB is the largest raw length accepted. It is far above the default 8 MiB block size,
        // so the encoder's length limit does not follow the blockBytes setting.
        QTest::newRow("largest zeros") << QByteArray(67108864, '\0') << 0.05 << 1;
    }
    void compressionChoice()
    {
        QFETCH(QByteArray, raw);
        QFETCH(double, saving);
        QFETCH(int, codec);
        // Only the saving varies. The other settings keep their defaults, which must allow Zstd
        // for the rows that expect codec 1.
        FrameBlockSettings s;
        s.minimumSaving = saving;
        const EncodedFrameBlock e = encodeFrameBlock(raw, s);
        QCOMPARE(int(e.codec), codec);
        QCOMPARE(qsizetype(e.rawBytes), raw.size());
        QCOMPARE(e.rawCrc32, zlibCrc(raw));
        QCOMPARE(e.storedCrc32, zlibCrc(e.bytes));
        // A raw block stores the input unchanged, so its two checksums must agree. For Zstd the
        // stored checksum covers the compressed frame instead.
        if (e.codec == FrameBlockCodec::Raw) {
            QCOMPARE(e.storedCrc32, e.rawCrc32);
            QCOMPARE(e.bytes.constData(), raw.constData()); // shared, not copied
        } else {
            QCOMPARE(e.bytes, zstdFrame(raw)); // exactly one ZSTD_compress frame
            // The comparison is strict: a frame exactly at the limit does not count as enough
            // saving.
            QVERIFY((1.0 - saving) * double(raw.size()) > double(e.bytes.size()));
        }
        QCOMPARE(decodeFrameBlock(e.bytes, e.codec, e.rawBytes), raw);
        QByteArray decoded(raw.size(), '\xEE'); // a reused buffer holds older bytes
        decodeFrameBlockInto(e.bytes, e.codec, e.rawBytes, reinterpret_cast<std::uint8_t*>(decoded.data()));
        QCOMPARE(decoded, raw);
        // This variant is given the raw checksum the caller already has, and must store the same
        // bytes as the call that works it out.
        QCOMPARE(encodeFrameBlockWithRawCrc(raw, e.rawCrc32, s).bytes, e.bytes);

        // Into memory the caller keeps: the same choice, checksums and stored bytes.
        QByteArray out(qsizetype(frameBlockOutputCapacity(quint64(raw.size()))), Qt::Uninitialized);
        const FrameBlockEncoding into =
            encodeFrameBlockInto(raw.constData(), quint64(raw.size()), e.rawCrc32, s, out.data(), quint64(out.size()));
        QCOMPARE(into.codec, e.codec);
        QCOMPARE(into.rawBytes, e.rawBytes);
        QCOMPARE(into.rawCrc32, e.rawCrc32);
        QCOMPARE(into.storedCrc32, e.storedCrc32);
        // For a raw choice the block to store is the caller's own input and the output memory is
        // not consulted. Code that writes the block has to pick its source by codec in the same
        // way.
        const char* stored = into.codec == FrameBlockCodec::Zstd ? out.constData() : raw.constData();
        QCOMPARE(QByteArray(stored, qsizetype(into.storedBytes)), e.bytes);
    }

    // Memory one byte short of frameBlockOutputCapacity is refused even though a mebibyte of zeros
    // compresses to far less. The room is judged from the raw length beforehand, not from the size
    // of the result.
    void encodingIntoTooLittleMemoryRefused()
    {
        const QByteArray zeros(1048576, '\0');
        QByteArray out(qsizetype(frameBlockOutputCapacity(quint64(zeros.size())) - 1), Qt::Uninitialized);
        QVERIFY_THROWS_EXCEPTION(std::logic_error, encodeFrameBlockInto(zeros.constData(), quint64(zeros.size()), 0, {},
                                                                        out.data(), quint64(out.size())));
        // A raw length of 0 gets the length message although the output buffer is not empty.
        expectThrow<std::invalid_argument>(
            [&] { encodeFrameBlockInto(zeros.constData(), 0, 0, {}, out.data(), quint64(out.size())); },
            "帧块原始长度无效。");
    }

    void rawSettingNeverCompresses()
    {
        FrameBlockSettings s;
        s.codec = FrameBlockCodec::Raw;
        // 2097155 zeros would compress very well, so a raw result can only come from the codec
        // setting.
        const QByteArray zeros(2 * 1048576 + 3, '\0');
        const EncodedFrameBlock e = encodeFrameBlock(zeros, s);
        QCOMPARE(e.codec, FrameBlockCodec::Raw);
        QCOMPARE(e.rawCrc32, zlibCrc(zeros));
        QCOMPARE(e.storedCrc32, e.rawCrc32);
        char out[1];
        // An output size of 0 is accepted, since a raw block needs no output memory. The made-up
        // checksum 5 comes back as the stored checksum, which shows that the caller's value is
        // trusted and not computed again.
        const FrameBlockEncoding into = encodeFrameBlockInto(zeros.constData(), quint64(zeros.size()), 5, s, out, 0);
        QCOMPARE(into.codec, FrameBlockCodec::Raw);
        QCOMPARE(into.storedBytes, quint64(zeros.size()));
        QCOMPARE(into.storedCrc32, quint32(5));
    }

    // The lengths on either side of the accepted range, 0 and 64 MiB plus one byte, are refused
    // with the same message.
    void rawLengthRefused()
    {
        expectThrow<std::invalid_argument>([] { encodeFrameBlock(QByteArray(), {}); }, "帧块原始长度无效。");
        expectThrow<std::invalid_argument>([] { encodeFrameBlock(QByteArray(67108865, 'a'), {}); },
                                           "帧块原始长度无效。");
        // Level and length are both wrong here. The settings message must win, so settings are
        // checked before the length.
        FrameBlockSettings bad;
        bad.zstdLevel = 20;
        expectThrow<std::invalid_argument>([&] { encodeFrameBlock(QByteArray(), bad); }, "无效的帧块大小或压缩设置。");
    }

    void decodeRefused_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<int>("codec");
        QTest::addColumn<quint64>("rawBytes");
        QTest::addColumn<QString>("error");
        const QByteArray raw = QByteArray(3000, 'q') + randomBytes(1000, 3);
        const QByteArray frame = zstdFrame(raw);
        // The same frame with its recorded content size raised by one: the header agrees with
        // the caller but the data does not.
        QByteArray liar = frame;
        // A zstd frame opens with a 4-byte magic number, so the search for the size field starts
        // after it. A length of 4000 is recorded as 4000 - 256 = 3744, or 0x0EA0, so adding one to
        // the low byte yields 4001 without a carry. The library's own header reader confirms which
        // byte was hit.
        for (int i = 4; i < 12; ++i) {
            QByteArray probe = frame;
            probe[i] = char(quint8(probe[i]) + 1);
            if (ZSTD_getFrameContentSize(probe.constData(), size_t(probe.size())) == quint64(raw.size() + 1)) {
                liar = probe;
                break;
            }
        }
        // Without a changed frame the "content lies" row would test an ordinary frame under a
        // wrong length.
        QVERIFY(liar != frame);
        const QString single = QStringLiteral("Zstd 帧块必须是长度匹配的独立帧。");
        QTest::newRow("empty stored") << QByteArray() << 1 << quint64(10) << "压缩帧块长度超出范围。";
        QTest::newRow("raw length 0") << frame << 1 << quint64(0) << "压缩帧块长度超出范围。";
        QTest::newRow("raw length too big") << frame << 1 << quint64(67108865) << "压缩帧块长度超出范围。";
        // The lengths do not match either, yet the range message is expected, so the range check
        // comes before the raw length comparison.
        QTest::newRow("stored too big") << QByteArray(67108865, 'a') << 0 << quint64(10) << "压缩帧块长度超出范围。";
        // From here to "not zstd" the input is refused because it is not exactly one whole frame
        // whose recorded size equals the caller's. The "content lies" row gets past that check and
        // fails only during decompression, hence its different message.
        QTest::newRow("trailing byte") << frame + QByteArray(1, '\0') << 1 << quint64(raw.size()) << single;
        QTest::newRow("two frames") << frame + frame << 1 << quint64(raw.size()) << single;
        QTest::newRow("cut short") << frame.left(frame.size() - 1) << 1 << quint64(raw.size()) << single;
        QTest::newRow("wrong raw length") << frame << 1 << quint64(raw.size() - 1) << single;
        QTest::newRow("not zstd") << raw << 1 << quint64(raw.size()) << single;
        QTest::newRow("content lies") << liar << 1 << quint64(raw.size() + 1) << "Zstd 帧块解压失败或长度不一致。";
        QTest::newRow("raw mismatch") << raw << 0 << quint64(raw.size() + 1) << "Raw 帧块长度不一致。";
        QTest::newRow("codec 2") << raw << 2 << quint64(raw.size()) << "不支持的帧块压缩编码。";
    }
    void decodeRefused()
    {
        QFETCH(QByteArray, stored);
        QFETCH(int, codec);
        QFETCH(quint64, rawBytes);
        QFETCH(QString, error);
        // Only the message is compared, so a row does not say which exception type is thrown.
        try {
            decodeFrameBlock(stored, FrameBlockCodec(codec), rawBytes);
            QFAIL("no exception");
        } catch (const std::exception& e) {
            QCOMPARE(QString::fromUtf8(e.what()), error);
        }
        // Decoding into a buffer refuses the same way (lengths out of range are refused unwritten).
        std::vector<std::uint8_t> out(rawBytes <= kMaxFrameBlockBytes ? std::size_t(rawBytes) : 1);
        try {
            decodeFrameBlockInto(stored, FrameBlockCodec(codec), rawBytes, out.data());
            QFAIL("no exception");
        } catch (const std::exception& e) {
            QCOMPARE(QString::fromUtf8(e.what()), error);
        }
    }

    void rawDecodeShares()
    {
        const QByteArray raw(100, 'z');
        QCOMPARE(decodeFrameBlock(raw, FrameBlockCodec::Raw, 100).constData(), raw.constData());
    }

    // Thirteen sizes at three offsets give 39 rows. The sizes sit on and beside 64 and 256 and end
    // on odd tails, and offsets 1 and 7 move the start away from the buffer's own alignment.
    void crcMatchesZlib_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("offset");
        for (int size : {0, 1, 15, 63, 64, 255, 256, 257, 271, 1024, 4099, 65536, 1048576 + 13})
            for (int offset : {0, 1, 7})
                QTest::addRow("%d at %d", size, offset) << size << offset;
    }
    void crcMatchesZlib()
    {
        QFETCH(int, size);
        QFETCH(int, offset);
        // Built once and shared by the rows. The furthest read ends at 7 + 1048589 = 1048596,
        // inside the 1048640 bytes.
        static const QByteArray data = randomBytes(1048576 + 64, 11);
        const QByteArray slice = data.mid(offset, size);
        QCOMPARE(frameCrc32(data.constData() + offset, quint64(size)), size ? zlibCrc(slice) : 0u);
    }

    void crcHelpers()
    {
        const QByteArray a = randomBytes(5000, 1);
        const QByteArray b = randomBytes(3 * 1048576, 2);
        QCOMPARE(frameCrc32(QByteArray()), 0u);
        QCOMPARE(frameCrc32(QByteArray("123456789")), 0xCBF43926u); // the standard check value
        // Joins two checksums without reading the data again. The length of the second part is
        // needed because it decides how far the first checksum is shifted.
        QCOMPARE(combineFrameCrc32(frameCrc32(a), frameCrc32(b), quint64(b.size())), zlibCrc(a + b));
    }

    void packPayload_data()
    {
        QTest::addColumn<int>("lamps");
        QTest::addColumn<int>("white");
        QTest::addColumn<int>("channels");
        QTest::newRow("four channels") << 3 << 0 << 4;
        QTest::newRow("five channels with white") << 3 << 9 << 5;
        // frameChannelsFor reports 4 for this frame, but a caller may still ask for 5. The fifth
        // byte of each lamp is then 0.
        QTest::newRow("five channels without white") << 2 << 0 << 5;
        // 2000000 lamps is the upper limit; packRefused tries one more.
        QTest::newRow("most lamps") << 2000000 << 0 << 4;
    }
    void packPayload()
    {
        QFETCH(int, lamps);
        QFETCH(int, white);
        QFETCH(int, channels);
        std::vector<Color> colors{size_t(lamps), Color{}};
        // Channel values wrap at 256, and only lamp 1 carries white. One lit white channel is
        // enough to make the whole frame need five channels.
        for (int i = 0; i < lamps; ++i)
            colors[size_t(i)] =
                Color{quint8(i), quint8(i + 1), quint8(i + 2), quint8(i + 3), quint8(i == 1 ? white : 0)};
        QCOMPARE(frameChannelsFor(colors), quint32(white ? 5 : 4));
        const QByteArray p = packFramePayload(colors, quint32(channels));
        QCOMPARE(p.size(), qsizetype(lamps) * channels);
        for (int i = 0; i < std::min(lamps, 3); ++i) {
            const auto* b = reinterpret_cast<const quint8*>(p.constData()) + i * channels;
            QCOMPARE(b[0], quint8(i));
            QCOMPARE(b[1], quint8(i + 1));
            QCOMPARE(b[2], quint8(i + 2));
            QCOMPARE(b[3], quint8(i + 3));
            if (channels == 5)
                QCOMPARE(b[4], colors[size_t(i)].w);
        }
    }

    // Three lamps need 12 bytes with four channels and 15 with five. The last row therefore starts
    // with memory that would do without white but has to grow.
    void packIntoGivenMemory_data()
    {
        QTest::addColumn<int>("memoryBytes");
        QTest::addColumn<bool>("shared");
        QTest::addColumn<int>("white");
        QTest::newRow("larger memory reused") << 100 << false << 0;
        QTest::newRow("smaller memory grown") << 4 << false << 0;
        QTest::newRow("shared memory left alone") << 100 << true << 0;
        QTest::newRow("white packed with five") << 12 << false << 3;
    }
    void packIntoGivenMemory()
    {
        QFETCH(int, memoryBytes);
        QFETCH(bool, shared);
        QFETCH(int, white);
        const std::vector<Color> colors{Color{1, 2, 3, 4, 0}, Color{5, 6, 7, 8, quint8(white)},
                                        Color{9, 10, 11, 12, 0}};
        QByteArray memory(memoryBytes, 'x');
        // A second QByteArray holding the same data. Packing must detach before writing, or the
        // sharer's bytes would change too.
        const QByteArray sharer = shared ? memory : QByteArray();
        const char* before = memory.constData();
        // Set by the call, which picks 4 or 5 from the colors; the 0 is only a starting value.
        std::uint32_t channels = 0;
        packFramePayloadChoosingChannels(colors, channels, memory);
        QCOMPARE(channels, quint32(white ? 5 : 4));
        QCOMPARE(memory, packFramePayload(colors, channels));
        if (shared)
            QCOMPARE(sharer, QByteArray(memoryBytes, 'x'));
        else if (memoryBytes >= 3 * int(channels))
            QCOMPARE(memory.constData(), before);
    }

    // Packing straight into a block: the same bytes as a payload of its own, or 0 when the frame
    // does not fit the room left (nothing beyond the room is touched).
    void packIntoRoom_data()
    {
        // With white the frame needs 15 bytes. Room for 14 would hold four channels, but the
        // result is 0 because white is not dropped to make a frame fit.
        QTest::addColumn<int>("room");
        QTest::addColumn<int>("white");
        QTest::addColumn<int>("channels");
        QTest::newRow("four channels, exact room") << 12 << 0 << 4;
        QTest::newRow("five channels, exact room") << 15 << 3 << 5;
        QTest::newRow("room for four only") << 14 << 3 << 0;
        QTest::newRow("room for less than four") << 11 << 0 << 0;
        QTest::newRow("more room than needed") << 40 << 0 << 4;
    }
    void packIntoRoom()
    {
        QFETCH(int, room);
        QFETCH(int, white);
        QFETCH(int, channels);
        const std::vector<Color> colors{Color{1, 2, 3, 4, 0}, Color{5, 6, 7, 8, quint8(white)},
                                        Color{9, 10, 11, 12, 0}};
        QByteArray block(64, 'x');
        QCOMPARE(packFramePayloadInto(colors, block.data(), std::uint64_t(room)), quint32(channels));
        // Only bytes from the end of the room onward are checked. What lies inside the room after
        // a result of 0 is left open.
        QCOMPARE(block.mid(room), QByteArray(64 - room, 'x'));
        if (channels > 0)
            QCOMPARE(block.left(3 * channels), packFramePayload(colors, quint32(channels)));
    }

    void packRefused()
    {
        std::vector<Color> one(1);
        expectThrow<std::invalid_argument>([] { packFramePayload({}, 4); }, "无效的帧颜色布局。");
        expectThrow<std::invalid_argument>([&] { packFramePayload(one, 3); }, "无效的帧颜色布局。");
        expectThrow<std::invalid_argument>([&] { packFramePayload(one, 6); }, "无效的帧颜色布局。");
        expectThrow<std::invalid_argument>([] { packFramePayload(std::vector<Color>(2000001), 4); },
                                           "无效的帧颜色布局。");
        char room[16];
        expectThrow<std::invalid_argument>([&] { packFramePayloadInto({}, room, sizeof room); }, "无效的帧颜色布局。");
        // White is set only now because the earlier calls need a plain lamp. Four channels are
        // valid in themselves, but they would lose this lamp's white, which has its own message.
        one[0].w = 1;
        expectThrow<std::invalid_argument>([&] { packFramePayload(one, 4); }, "白光通道不能省略。");
    }
};

// The .moc include below is needed because the Q_OBJECT class is defined in a .cpp file.
ORVANE_TEST_GUILESS_MAIN(TestFrameBlock)
#include "tst_frameblock.moc"
