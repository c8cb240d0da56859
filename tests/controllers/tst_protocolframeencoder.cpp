// Protocol bytes of one controller: channel tables, the record layouts of the five encodings,
// polarity and bit order, channel order, and the file headers read back field by field.
#include "controllers/ProtocolFrameEncoder.h"

#include "model/ControllerRecord.h"

#include <QByteArray>
#include <QRandomGenerator>
#include <QSet>
#include <QtTest>

using namespace orvane;

using Channels = std::array<std::int32_t, 4>;
// The macro takes a single argument, so the comma inside std::array<std::int32_t, 4> would split
// it; the alias avoids that. The declaration is what lets Channels be a test data column.
Q_DECLARE_METATYPE(Channels)

namespace {

// model only points at characters owned elsewhere. Data-driven tests therefore keep the Latin-1
// copy of the name in a local declared before the encoder, so that it outlives it.
struct Encoding {
    const char* model;
    int code;
    int kind;
};

// Kind 1 has no model in the shipped catalog; the encoder takes the plan as given.
ControllerRecord recordOf(const Encoding& encoding, int ports)
{
    // The encoding's kind is not stored here. It reaches the encoder through planOf, so a test has
    // to give the same kind to both helpers.
    ControllerRecord record;
    record.modelName = encoding.model;
    record.controllerCode = encoding.code;
    record.chipCode = 9;
    record.portCount = ports;
    return record;
}

// `positions[p]` are the lamps of port p; every port is padded to 512 slots.
ControllerOutputPlan planOf(int kind, std::vector<std::vector<std::uint64_t>> positions, std::uint64_t controller = 0)
{
    // The numbers in positions are zero-based indexes into the colour vector given to encode(),
    // and their order within a port is the slot order. An empty list stands for a port without
    // lamps.
    ControllerOutputPlan plan;
    plan.controllerPosition = controller;
    plan.outputKind = kind;
    plan.slotsPerPort = 512;
    plan.portLampIndexes = std::move(positions);
    return plan;
}

// Copies the bytes, so the result stays valid after the encoder runs again. count must not exceed
// the size of the record, because nothing checks it here.
QByteArray firstBytes(const std::vector<std::uint8_t>& record, int count)
{
    return QByteArray(reinterpret_cast<const char*>(record.data()), count);
}

// Takes int values so that bytes above 127, such as 0x80 or 255, can be written in a brace list
// without a narrowing error; the cast to char keeps the low eight bits.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray result;
    for (const int value : values)
        result.append(char(value));
    return result;
}

// The defaults change nothing: full maxima, normal polarity and components in their own order.
// With gamma 1.0 the expected record bytes are then the plain colour values, apart from their
// order and bit order.
ControllerOutputOptions options(double gamma, Channels maxima = {255, 255, 255, 255}, bool invert = false,
                                Channels order = {0, 1, 2, 3})
{
    ControllerOutputOptions result;
    result.gamma = gamma;
    result.channelMaximum = maxima;
    result.invert = invert;
    result.channelOrder = order;
    return result;
}

} // namespace

class ProtocolFrameEncoderTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void channelTable_data()
    {
        QTest::addColumn<double>("gamma");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("expected");
        // The curve is not the bare power function: 255 · (64 / 255)^1.8 is about 21, while 15 is
        // expected here. The two ends stay fixed, with 0 giving 0 and 255 giving the maximum.
        QTest::newRow("1.8 at 64") << 1.8 << 255 << 64 << 15;
        QTest::newRow("1.8 at 128") << 1.8 << 255 << 128 << 71;
        QTest::newRow("1.8 at 192") << 1.8 << 255 << 192 << 152;
        QTest::newRow("1.8 at 0") << 1.8 << 255 << 0 << 0;
        QTest::newRow("1.8 at 255") << 1.8 << 255 << 255 << 255;
        QTest::newRow("full scale 31") << 1.0 << 31 << 255 << 31;
        // Pins rounding to nearest: 128 · 31 / 255 is about 15.56, which has to become 16, where
        // cutting off the fraction would give 15.
        QTest::newRow("half of 31") << 1.0 << 31 << 128 << 16;
        QTest::newRow("maximum 0") << 1.0 << 0 << 255 << 0;
        QTest::newRow("gamma 0.1 lifts darks") << 0.1 << 255 << 1 << 178;
    }

    void channelTable()
    {
        QFETCH(double, gamma);
        QFETCH(int, maximum);
        QFETCH(int, value);
        QFETCH(int, expected);
        QCOMPARE(int(protocolChannelTable(gamma, maximum)[std::size_t(value)]), expected);
    }

    void gammaOneIsIdentity()
    {
        // All 256 entries are checked because the layout tests below use gamma 1.0 and compare
        // record bytes directly with the lamp colours. If this fails, their failures say little
        // about the layout.
        const ProtocolChannelTable table = protocolChannelTable(1.0, 255);
        for (int v = 0; v < 256; ++v)
            QCOMPARE(int(table[std::size_t(v)]), v);
    }

    void recordLayout_data()
    {
        // Each expected array covers slot 0 and slot 1 of both ports, 2 · 2 · 3 = 12 bytes.
        // Reversing the bits turns 1 into 0x80, 3 (00000011) into 0xC0 and 5 (00000101) into 0xA0.
        QTest::addColumn<QString>("model");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("kind");
        QTest::addColumn<double>("gamma");
        QTest::addColumn<QByteArray>("expected");
        // Port 0 drives a lamp (1, 2, 3), port 1 a lamp (4, 5, 6); slot 1 is padding on both ports.
        QTest::newRow("kind 0: lamp by lamp, bits reversed")
            << "VQ-PX-1" << 13 << 0 << 1.0 << bytes({0x80, 0x40, 0xC0, 0x20, 0xA0, 0x60, 0, 0, 0, 0, 0, 0});
        QTest::newRow("kind 4: lamp by lamp")
            << "VQ-RV-1" << 13 << 4 << 1.0 << bytes({1, 2, 3, 4, 5, 6, 0, 0, 0, 0, 0, 0});
        // In a plane layout one channel of all ports comes before the next channel: first 1 and 4,
        // then 2 and 5, then 3 and 6, here with their bits reversed to 0x80 0x20, 0x40 0xA0, 0xC0
        // 0x60.
        QTest::newRow("kind 1: channel planes, bits reversed")
            << "VQ-PX-2" << 200 << 1 << 1.0 << bytes({0x80, 0x20, 0x40, 0xA0, 0xC0, 0x60, 0, 0, 0, 0, 0, 0});
        QTest::newRow("kind 2: planes, last port first")
            << "VQ-PX-8" << 153 << 2 << 1.0 << bytes({4, 1, 5, 2, 6, 3, 0, 0, 0, 0, 0, 0});
        QTest::newRow("kind 3 VQ-PX-16: as kind 2")
            << "VQ-PX-16" << 53 << 3 << 1.0 << bytes({4, 1, 5, 2, 6, 3, 0, 0, 0, 0, 0, 0});
        // Kind and code alone do not settle the bit order: this model gets reversed bits where
        // VQ-PX-16, also kind 3, does not. Port 1 still comes first, so 4 and 1 open the record as
        // 0x20 and 0x80.
        QTest::newRow("kind 3 VQ-PX-8W: bits reversed")
            << "VQ-PX-8W" << 153 << 3 << 1.0 << bytes({0x20, 0x80, 0xA0, 0x40, 0x60, 0xC0, 0, 0, 0, 0, 0, 0});
        // Gamma is 1.8 only in this row, so a lamp value passed through the table would show up;
        // the lamp bytes have to come out exactly as given.
        QTest::newRow("kind 2 code 156: lamps skip the table")
            << "VQ-PX-8" << 156 << 2 << 1.8 << bytes({4, 1, 5, 2, 6, 3, 0, 0, 0, 0, 0, 0});
    }

    void recordLayout()
    {
        QFETCH(QString, model);
        QFETCH(int, code);
        QFETCH(int, kind);
        QFETCH(double, gamma);
        QFETCH(QByteArray, expected);
        const QByteArray modelName = model.toLatin1();
        ProtocolFrameEncoder encoder(planOf(kind, {{0}, {1}}), recordOf({modelName.constData(), code, kind}, 2),
                                     options(gamma));
        // The size follows from the padded slots, not from the lamps: 2 ports · 512 slots · 3
        // bytes = 3072, although each port has a single lamp.
        QCOMPARE(encoder.recordBytes(), std::size_t(2 * 512 * 3));
        // The wiring uses the indexes 0 and 1, so encode() needs two colours; the vector below has
        // exactly that many.
        QCOMPARE(encoder.requiredColors(), std::uint64_t(2));
        const std::vector<Color> colors{{1, 2, 3, 0, 0}, {4, 5, 6, 0, 0}};
        const std::vector<std::uint8_t>& record = encoder.encode(colors);
        QCOMPARE(firstBytes(record, 12), expected);
    }

    // The record of the second frame holds only its own colours: lamps are rewritten every time.
    void recordIsRewrittenPerFrame()
    {
        // The single port is wired backwards, lamp 1 before lamp 0, so the second frame has to
        // start with 4, 5, 6. The first frame uses 9 and 8, values that would stand out if any of
        // them survived.
        ProtocolFrameEncoder encoder(planOf(4, {{1, 0}}), recordOf({"VQ-RV-1", 13, 4}, 1), options(1.0));
        encoder.encode({{9, 9, 9, 0, 0}, {8, 8, 8, 0, 0}});
        const std::vector<std::uint8_t>& record = encoder.encode({{1, 2, 3, 0, 0}, {4, 5, 6, 0, 0}});
        QCOMPARE(firstBytes(record, 9), bytes({4, 5, 6, 1, 2, 3, 0, 0, 0}));
        // The last byte belongs to slot 511, far behind the two lamps, and must still be zero
        // after two frames.
        QCOMPARE(record.back(), std::uint8_t(0));
    }

    // Stretches of consecutive lamps and jumps in the wiring, on two ports: every lamp lands in
    // its own slot.
    void wiringOrderWithJumps()
    {
        ProtocolFrameEncoder encoder(planOf(4, {{2, 3, 4, 0, 1}, {6, 5, 7}}), recordOf({"VQ-RV-1", 13, 4}, 2),
                                     options(1.0));
        QCOMPARE(encoder.requiredColors(), std::uint64_t(8));
        std::vector<Color> colors;
        // Lamp i gets the colour (10 + i, 20 + i, 30 + i), so a misplaced byte tells both its lamp
        // and its channel. The casts are needed because 10 + i is an int, which a brace list would
        // refuse to narrow.
        for (std::uint8_t i = 0; i < 8; ++i)
            colors.push_back({std::uint8_t(10 + i), std::uint8_t(20 + i), std::uint8_t(30 + i), 0, 0});
        const std::vector<std::uint8_t>& record = encoder.encode(colors);
        const int expectedPort0[] = {2, 3, 4, 0, 1};
        // The -1 entries are slots 3 and 4 of port 1, which has only three lamps; they are
        // expected to hold zeros while port 0 still sends lamps there.
        const int expectedPort1[] = {6, 5, 7, -1, -1};
        for (int slot = 0; slot < 5; ++slot) {
            for (int port = 0; port < 2; ++port) {
                const int lamp = port == 0 ? expectedPort0[slot] : expectedPort1[slot];
                const QByteArray expected = lamp < 0 ? bytes({0, 0, 0}) : bytes({10 + lamp, 20 + lamp, 30 + lamp});
                // Kind 4 puts the ports of one slot side by side, three bytes each. Slot 2 of port
                // 1 starts at 3 · (2 · 2 + 1) = 15 and holds lamp 7, that is 17, 27, 37.
                QCOMPARE(QByteArray(reinterpret_cast<const char*>(record.data()) + 3 * (2 * slot + port), 3), expected);
            }
        }
    }

    // Lamp and padding are separate columns because the encodings treat them differently under
    // inverted polarity. For kind 0 the red byte is 255 - 200 = 55, or 00110111, which reversed
    // gives 0xEC.
    void invertedPolarity_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QByteArray>("lamp");    // a lamp (255, 0, 0)
        QTest::addColumn<QByteArray>("padding"); // the slot after it
        // Maxima 200, 100, 50: T0[255] = 200, T1[255] = 100, T2[255] = 50, Tk[0] = 0.
        QTest::newRow("kind 0: everything inverted, bits reversed")
            << "VQ-PX-1" << 13 << 0 << bytes({0xEC, 0xFF, 0xFF}) << bytes({0xFF, 0xFF, 0xFF});
        QTest::newRow("kind 4: everything inverted")
            << "VQ-RV-1" << 13 << 4 << bytes({55, 255, 255}) << bytes({255, 255, 255});
        // Kind 1 leaves lamps uninverted: 200 is 11001000, reversed 00010011 or 0x13. Its padding
        // repeats the first channel's full value in all three bytes, so the other two maxima do
        // not appear.
        QTest::newRow("kind 1: padding T0[255], lamps as they are")
            << "VQ-PX-2" << 200 << 1 << bytes({0x13, 0, 0}) << bytes({0x13, 0x13, 0x13});
        // Padding starts from each channel's own full value and is then inverted: 200, 100, 50
        // become 55, 155, 205. The lamp's zero channels become 255.
        QTest::newRow("kind 2: padding Tk[255], then inverted")
            << "VQ-PX-8" << 153 << 2 << bytes({55, 255, 255}) << bytes({55, 155, 205});
        QTest::newRow("kind 3: as kind 2") << "VQ-PX-16" << 53 << 3 << bytes({55, 255, 255}) << bytes({55, 155, 205});
    }

    void invertedPolarity()
    {
        QFETCH(QString, model);
        QFETCH(int, code);
        QFETCH(int, kind);
        QFETCH(QByteArray, lamp);
        QFETCH(QByteArray, padding);
        const QByteArray modelName = model.toLatin1();
        // The lamp uses only 0 and 255, which gamma 1.8 maps to 0 and the channel's maximum. The
        // expected bytes therefore depend on the maxima and the polarity, not on the shape of the
        // curve.
        ProtocolFrameEncoder encoder(planOf(kind, {{0}}), recordOf({modelName.constData(), code, kind}, 1),
                                     options(1.8, {200, 100, 50, 255}, true));
        const std::vector<std::uint8_t>& record = encoder.encode({{255, 0, 0, 0, 0}});
        QCOMPARE(firstBytes(record, 3), lamp);
        QCOMPARE(firstBytes(record, 6).mid(3), padding);
        // The last three bytes are slot 511 of the only port. Comparing them as well shows that
        // the padding pattern reaches the end of the record.
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(record.data()) + record.size() - 3, 3), padding);
    }

    // Entry k of the order names the component sent in place k, and 3 stands for W. The fourth
    // entry has no byte in these three-byte slots.
    void channelOrder_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<Channels>("order");
        QTest::addColumn<bool>("invert");
        QTest::addColumn<QByteArray>("expected"); // a lamp (10, 20, 30), then a padding slot
        QTest::newRow("blue, green, red") << 4 << Channels{2, 1, 0, 3} << false << bytes({30, 20, 10, 0, 0, 0});
        QTest::newRow("W sends zero") << 4 << Channels{3, 1, 2, 3} << false << bytes({0, 20, 30, 0, 0, 0});
        // The zero for W is put in before inversion, so it leaves as 255, just like an unlit
        // channel. Put in afterwards, it would stay 0.
        QTest::newRow("W before polarity")
            << 4 << Channels{3, 3, 3, 3} << true << bytes({255, 255, 255, 255, 255, 255});
        // 10 is 00001010 and becomes 0x50, 20 is 00010100 and becomes 0x28, and the W place
        // between them stays 0.
        QTest::newRow("W before bit order") << 0 << Channels{0, 3, 1, 3} << false << bytes({0x50, 0, 0x28, 0, 0, 0});
        QTest::newRow("one component twice") << 4 << Channels{1, 1, 1, 0} << false << bytes({20, 20, 20, 0, 0, 0});
    }

    void channelOrder()
    {
        QFETCH(int, kind);
        QFETCH(Channels, order);
        QFETCH(bool, invert);
        QFETCH(QByteArray, expected);
        const Encoding encoding = kind == 0 ? Encoding{"VQ-PX-1", 13, 0} : Encoding{"VQ-RV-1", 13, 4};
        ProtocolFrameEncoder encoder(planOf(kind, {{0}}), recordOf(encoding, 1),
                                     options(1.0, {255, 255, 255, 255}, invert, order));
        // The fourth and fifth components are 40 and 50, not zero, so a W place that sent a stored
        // component instead of zero would be noticed.
        QCOMPARE(firstBytes(encoder.encode({{10, 20, 30, 40, 50}}), 6), expected);
    }

    void markedHeader_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("position");
        QTest::addColumn<Channels>("maxima");
        QTest::addColumn<Channels>("channelBytes");
        QTest::newRow("kind 0, first controller")
            << "VQ-PX-1" << 13 << 0 << 0 << Channels{10, 20, 30, 40} << Channels{255, 255, 255, 255};
        // The bytes 5, 3, 2, 6 appear here with low maxima and in the next row with full ones, so
        // for these kinds they do not follow the maxima.
        QTest::newRow("kind 1") << "VQ-PX-2" << 200 << 1 << 4 << Channels{10, 20, 30, 40} << Channels{5, 3, 2, 6};
        QTest::newRow("kind 2") << "VQ-PX-8" << 153 << 2 << 1 << Channels{255, 255, 255, 255} << Channels{5, 3, 2, 6};
        QTest::newRow("kind 3 code 156") << "VQ-PX-8W" << 156 << 3 << 0 << Channels{255, 255, 255, 255}
                                         << Channels{31, 31, 31, 31};
        // The expected bytes fit halving with halves rounded up and a cap of 127: 100 gives 50, 7
        // gives 3.5 and so 4, and 255 gives 127.5, which stops at 127. Scaling by 127 / 255 would
        // give 3 for the 7.
        QTest::newRow("kind 3 code 157") << "VQ-PX-16" << 157 << 3 << 2 << Channels{255, 100, 7, 0}
                                         << Channels{127, 50, 4, 0};
        QTest::newRow("kind 3 other code")
            << "VQ-PX-16" << 53 << 3 << 2 << Channels{255, 100, 7, 0} << Channels{255, 100, 7, 0};
    }

    // Read back as a controller does: the offset from byte 0, then the fields; holds for any seed.
    void markedHeader()
    {
        QFETCH(QString, model);
        QFETCH(int, code);
        QFETCH(int, kind);
        QFETCH(int, position);
        QFETCH(Channels, maxima);
        QFETCH(Channels, channelBytes);
        const QByteArray modelName = model.toLatin1();
        ControllerRecord record = recordOf({modelName.constData(), code, kind}, 3);
        record.chipCode = 0x1F1; // only the low byte is sent
        ProtocolFrameEncoder encoder(planOf(kind, {{0}, {}, {}}, std::uint64_t(position)), record,
                                     options(1.8, maxima));
        // The three bytes of the frame count differ, so a wrong byte order cannot pass: 0x01, 0x23
        // and 0x45 are expected at o + 5 to o + 7, highest first.
        const std::uint32_t frames = 0x012345;
        const int recordLength = 3 * 512 * 3;
        QSet<int> offsets;
        QRandomGenerator random(20261213);
        // One generator serves all forty rounds, so each header draws new numbers, while the fixed
        // seed keeps a failure repeatable.
        for (int round = 0; round < 40; ++round) {
            const ProtocolHeader h = encoder.header(frames, random);
            const int o = h[0];
            // Byte 0 tells where the marked block starts. With 1 to 63 the block never covers byte
            // 0, and its last checked field, o + 48, is at most 111, well clear of the closing
            // bytes.
            QVERIFY2(o >= 1 && o <= 63, qPrintable(QString::number(o)));
            offsets.insert(o);
            QCOMPARE(h[o], std::uint8_t('Z'));
            QCOMPARE(h[o + 1], std::uint8_t('B'));
            QCOMPARE(int(h[o + 2]), code);
            QCOMPARE(int(h[o + 3]), 1);
            QCOMPARE(int(h[o + 4]), position == 0 ? 2 : 3);
            QCOMPARE(int(h[o + 5]), 1);
            QCOMPARE(int(h[o + 6]), 0x23);
            QCOMPARE(int(h[o + 7]), 0x45);
            QCOMPARE(int(h[o + 8]), 0);
            QCOMPARE(h[o + 9] << 8 | h[o + 10], recordLength);
            QCOMPARE(h[o + 11] << 8 | h[o + 12], recordLength);
            // Bytes are never negative, so a sum of zero proves that each of the five is zero.
            QCOMPARE(int(h[o + 13]) + h[o + 14] + h[o + 16] + h[o + 24] + h[o + 48], 0);
            QCOMPARE(int(h[o + 19]), 1);
            QCOMPARE(h[o + 21] << 8 | h[o + 22], 3 * 512);
            QCOMPARE(int(h[o + 23]), 0x01);
            QCOMPARE(int(h[o + 31]), 0xF1);
            for (int k = 0; k < 4; ++k)
                QCOMPARE(int(h[o + 32 + k]), channelBytes[std::size_t(k)]);
            // The last byte is the XOR of the two filler bytes before it. The cast is needed
            // because XOR on bytes yields an int.
            QCOMPARE(h[511], std::uint8_t(h[509] ^ h[510]));
            // These positions are excused from the filler rule because a field may well be 255, as
            // the channel bytes of kind 0 are. Bytes 509 and 510 are filler and stay under the
            // rule.
            const QSet<int> fields{0,      o,      o + 1,  o + 2,  o + 3,  o + 4,  o + 5,  o + 6,  o + 7,  o + 8,
                                   o + 9,  o + 10, o + 11, o + 12, o + 13, o + 14, o + 16, o + 19, o + 21, o + 22,
                                   o + 23, o + 24, o + 31, o + 32, o + 33, o + 34, o + 35, o + 48, 511};
            for (int i = 0; i < 512; ++i) {
                if (!fields.contains(i))
                    QVERIFY2(h[std::size_t(i)] <= 254, qPrintable(QStringLiteral("filler byte %1").arg(i)));
            }
        }
        // Forty draws must give more than ten different offsets; a constant or barely changing
        // offset would pass all the checks inside the loop.
        QVERIFY(offsets.size() > 10);
    }

    void unmarkedHeader()
    {
        ProtocolFrameEncoder encoder(planOf(4, {{0, 1, 2}}), recordOf({"VQ-RV-1", 13, 4}, 1), options(1.8));
        QRandomGenerator random(7);
        const ProtocolHeader first = encoder.header(0x0A0B0C, random);
        const ProtocolHeader second = encoder.header(2, random);
        // Zero in byte 0 sets this header apart from the marked ones, whose first byte is an
        // offset of at least 1. The fields then stand at fixed places: three bytes of frame count,
        // two of record length.
        QCOMPARE(int(first[0]), 0);
        QCOMPARE(first[1] << 16 | first[2] << 8 | first[3], 0x0A0B0C);
        // One port of 512 slots at three bytes gives 1536, although only three lamps are wired.
        QCOMPARE(first[4] << 8 | first[5], 1536);
        QCOMPARE(second[1] << 16 | second[2] << 8 | second[3], 2);
        for (std::size_t i = 6; i < 512; ++i)
            QVERIFY(first[i] <= 254);
        // Every file gets filler of its own.
        QVERIFY(std::vector<std::uint8_t>(first.begin() + 6, first.end()) !=
                std::vector<std::uint8_t>(second.begin() + 6, second.end()));
    }
};

ORVANE_TEST_GUILESS_MAIN(ProtocolFrameEncoderTest)
#include "tst_protocolframeencoder.moc"
