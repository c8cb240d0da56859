// ".cli" and ".txt" palettes: the byte codecs, suffix rules and the file reading and writing.
#include "effects/EffectPaletteFiles.h"

#include "effects/EffectPaletteError.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

using namespace orvane;

// Runs the palette codecs on bytes in memory first, then the same formats through real files in a
// temporary folder. The helpers build input and turn an EffectPaletteError into a pair of texts,
// so accepted and refused rows can share one body. A ".cli" holds a count and four bytes per
// colour, white included, while a ".txt" holds red, green and blue as decimal text. The file slots
// depend on both the suffix rules and the codecs, and they also check what is left on disk after a
// refusal.
Q_DECLARE_METATYPE(std::vector<orvane::Color>)

namespace {

// Used when the count disagrees with the file length, is 0, or would take the list past 4096
// beats. LengthMessage is for lengths that no palette file can have.
const QString CountMessage = QStringLiteral(".cli 的颜色数量或文件长度无效，或加入后超过4096节拍。");
const QString LengthMessage = QStringLiteral(".cli 文件长度无效。");

// A ".cli" of `count` colours (i, 2i, 3i, i/2).
QByteArray cliOf(quint32 count)
{
    QByteArray bytes(4, '\0');
    // Writes the count in a fixed byte order, so the sample is the same on hosts of either
    // endianness.
    qToLittleEndian<quint32>(count, bytes.data());
    // The QByteArray in second place makes the + signs join bytes. Two chars side by side would be
    // added as integers. Values past 255 wrap, as 3 * 95 = 285 becomes 29.
    for (quint32 i = 0; i < count; ++i)
        bytes += char(i) + QByteArray(1, char(2 * i)) + char(3 * i) + char(i / 2);
    return bytes;
}

std::vector<Color> rgbColours(int count)
{
    std::vector<Color> colors;
    // The blue value 200 + i fits a byte up to i = 55. The longest list made here has 17 colours
    // and ends at 216.
    for (int i = 0; i < count; ++i)
        colors.push_back(Color{std::uint8_t(i), std::uint8_t(100 + i), std::uint8_t(200 + i), 255, 0});
    return colors;
}

// Runs `action` and returns the refusal's title and message, or empty texts when nothing is refused.
template<typename Action>
std::pair<QString, QString> refusalOf(Action&& action)
{
    // Catches EffectPaletteError alone. Another exception type passes through to the caller, so it
    // can't be taken for an ordinary refusal.
    try {
        action();
    } catch (const EffectPaletteError& refusal) {
        return {refusal.title(), refusal.message()};
    }
    return {};
}

} // namespace

class TestEffectPaletteFiles : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cliBytes_data();
    void cliBytes();
    void cliRoundTrip();
    void txtBytes_data();
    void txtBytes();
    void suffixes_data();
    void suffixes();
    void filesOnDisk_data();
    void filesOnDisk();
    void refusedWritesLeaveTheFile();
};

void TestEffectPaletteFiles::cliBytes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("current");
    QTest::addColumn<std::vector<Color>>("colors");
    QTest::addColumn<QString>("message"); // empty: read
    // The four bytes after the count are red, green, blue and white. Opacity is not stored, and
    // reading sets it to 255.
    QTest::newRow("one colour with white")
        << QByteArray::fromHex("010000000a141e28") << 0 << std::vector<Color>{{10, 20, 30, 255, 40}} << QString();
    // 12 bytes have room for two colours, 4 + 2 * 4, but the count says 1, so the two must match
    // exactly.
    QTest::newRow("count 1 in 12 bytes") << QByteArray::fromHex("010000000a141e2801020304") << 0 << std::vector<Color>{}
                                         << CountMessage;
    // One byte short of the smallest palette, a count and one colour, which take 8 bytes.
    QTest::newRow("7 bytes") << QByteArray::fromHex("010000000a141e") << 0 << std::vector<Color>{} << LengthMessage;
    QTest::newRow("count 0 in 8 bytes") << QByteArray::fromHex("000000000a141e28") << 0 << std::vector<Color>{}
                                        << CountMessage;
    // Read as little-endian, 00 00 00 01 is 16,777,216 and not 1, so it can't match one stored
    // colour.
    QTest::newRow("big-endian count") << QByteArray::fromHex("000000010a141e28") << 0 << std::vector<Color>{}
                                      << CountMessage;
    // 4096 colours take 4 + 4 * 4096 = 16,388 bytes, and this has 4 more. The count itself is
    // still 4096, so the length is what gets refused.
    QTest::newRow("longer than 4096 colours")
        << cliOf(4096) + QByteArray(4, '\0') << 0 << std::vector<Color>{} << LengthMessage;
    // The bytes 01 10 00 00 are 0x1001, or 4097. The 8-byte length is possible in itself, so the
    // message about the count is expected.
    QTest::newRow("count beyond 4096 in a short file")
        << QByteArray::fromHex("011000000a141e28") << 0 << std::vector<Color>{} << CountMessage;
    // The palette is valid alone, but 4000 + 97 is 4097. The current size of the list therefore
    // belongs to the check, and 96 colours still fit.
    QTest::newRow("4000 beats and 97 more") << cliOf(97) << 4000 << std::vector<Color>{} << CountMessage;
    std::vector<Color> ninetySix;
    // Repeats the formula of cliOf with the same wrap to a byte, so the expected list matches the
    // bytes for every i up to 95.
    for (quint32 i = 0; i < 96; ++i)
        ninetySix.push_back(Color{std::uint8_t(i), std::uint8_t(2 * i), std::uint8_t(3 * i), 255, std::uint8_t(i / 2)});
    QTest::newRow("4000 beats and 96 more") << cliOf(96) << 4000 << ninetySix << QString();
}

void TestEffectPaletteFiles::cliBytes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, current);
    QFETCH(std::vector<Color>, colors);
    QFETCH(QString, message);
    std::vector<Color> read;
    // The list is filled through the reference captured by the lambda and stays empty when the
    // decoder refuses.
    const auto refusal = refusalOf([&] { read = decodeCliPalette(bytes, std::size_t(current)); });
    QCOMPARE(refusal.second, message);
    if (message.isEmpty())
        QCOMPARE(read, colors);
    else
        QCOMPARE(refusal.first, QStringLiteral("色板无效"));
}

void TestEffectPaletteFiles::cliRoundTrip()
{
    const std::vector<Color> colors{{0, 0, 0, 255, 128}, {1, 2, 3, 255, 0}, {255, 255, 255, 255, 255}};
    const QByteArray bytes = encodeCliPalette(colors);
    // The two literals join into one string, and the break falls in the middle of a byte. After
    // the count 3 come 00000080, 01020300 and ffffffff, with white as the last byte of each
    // colour.
    QCOMPARE(bytes, QByteArray::fromHex("03000000000000800102030"
                                        "0ffffffff"));
    QCOMPARE(decodeCliPalette(bytes, 0), colors);
    // Encoding an empty list or 4097 colours throws std::invalid_argument and not
    // EffectPaletteError, so refusalOf would not catch it.
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, encodeCliPalette({}));
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, encodeCliPalette(std::vector<Color>(4097, Color{0, 0, 0, 255, 0})));
}

void TestEffectPaletteFiles::txtBytes_data()
{
    QTest::addColumn<std::vector<Color>>("colors");
    QTest::addColumn<QByteArray>("text");
    QByteArray sixteen;
    for (int i = 0; i < 16; ++i)
        sixteen += QByteArray::number(i) + ',' + QByteArray::number(100 + i) + ',' + QByteArray::number(200 + i) + ',';
    QTest::newRow("one colour") << std::vector<Color>{{255, 0, 7, 255, 0}} << QByteArray("255,0,7,");
    // A comma follows every number, the last one included, and a line feed comes after the
    // sixteenth colour. The 17th therefore starts a new line that is left without an ending.
    QTest::newRow("16: a line feed at the end") << rgbColours(16) << sixteen + '\n';
    QTest::newRow("17: no line feed at the end") << rgbColours(17) << sixteen + "\n16,116,216,";
}

void TestEffectPaletteFiles::txtBytes()
{
    QFETCH(std::vector<Color>, colors);
    QFETCH(QByteArray, text);
    QCOMPARE(encodeTxtPalette(colors), text);
}

void TestEffectPaletteFiles::suffixes_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("kind");
    QTest::newRow("text filter adds .txt") << "/tmp/a"
                                           << "RGB 文本 (*.txt)"
                                           << "/tmp/a.txt" << int(PaletteFileKind::Txt);
    QTest::newRow("palette filter adds .cli") << "/tmp/a"
                                              << "Rarovo 色板 (*.cli)"
                                              << "/tmp/a.cli" << int(PaletteFileKind::Cli);
    // The filter is searched for "*.txt" in lower case, so "*.TXT" falls back to ".cli".
    QTest::newRow("filter case matters") << "/tmp/a"
                                         << "RGB (*.TXT)"
                                         << "/tmp/a.cli" << int(PaletteFileKind::Cli);
    // A name that already has a suffix ignores the filter. The kind is found without regard to
    // case, and the name keeps its capitals.
    QTest::newRow("suffix kept in any case") << "/tmp/a.TXT"
                                             << "Rarovo 色板 (*.cli)"
                                             << "/tmp/a.TXT" << int(PaletteFileKind::Txt);
    // An unfamiliar suffix is kept and not extended to ".PAL.txt". The kind is then Unknown, which
    // the writer refuses.
    QTest::newRow("other suffix kept") << "/tmp/a.PAL"
                                       << "RGB 文本 (*.txt)"
                                       << "/tmp/a.PAL" << int(PaletteFileKind::Unknown);
    // The dot belongs to the folder "x.y", so only the part after the last slash counts when
    // looking for a suffix.
    QTest::newRow("a dotted folder is no suffix") << "/tmp/x.y/a"
                                                  << "RGB 文本 (*.txt)"
                                                  << "/tmp/x.y/a.txt" << int(PaletteFileKind::Txt);
}

void TestEffectPaletteFiles::suffixes()
{
    QFETCH(QString, chosen);
    QFETCH(QString, filter);
    QFETCH(QString, path);
    QFETCH(int, kind);
    QCOMPARE(paletteFileWithSuffix(chosen, filter), path);
    // Takes the expected path and not the chosen one, because the kind depends on the suffix that
    // was added.
    QCOMPARE(int(paletteFileKind(path)), kind);
}

void TestEffectPaletteFiles::filesOnDisk_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<std::vector<Color>>("colors");
    QTest::addColumn<QString>("title"); // of the refused write; empty when written and read back
    QTest::newRow("white beat as .cli") << "w.cli" << std::vector<Color>{{0, 0, 0, 255, 128}, {9, 8, 7, 255, 0}}
                                        << QString();
    QTest::newRow("upper-case suffix") << "W.CLI" << rgbColours(3) << QString();
    // The text format has no place for white, so a beat with white 128 is refused instead of
    // losing that value silently.
    QTest::newRow("white beat as .txt") << "w.txt" << std::vector<Color>{{0, 0, 0, 255, 128}} << "格式不支持 W";
    QTest::newRow("unknown suffix") << "w.pal" << rgbColours(2) << "扩展名无效";
}

void TestEffectPaletteFiles::filesOnDisk()
{
    QFETCH(QString, name);
    QFETCH(std::vector<Color>, colors);
    QFETCH(QString, title);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(name);
    const auto refusal = refusalOf([&] { writePaletteFile(path, colors); });
    QCOMPARE(refusal.first, title);
    if (!title.isEmpty()) {
        // A refused write must not leave an empty or partial file behind.
        QVERIFY(!QFile::exists(path));
        return;
    }
    // Reached only by the accepted rows. Both are ".cli" files, so the reader for that format fits
    // them.
    QCOMPARE(readCliPaletteFile(path, 0), colors);
}

void TestEffectPaletteFiles::refusedWritesLeaveTheFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Reading: a missing file, a file of the wrong length, and one that would overfill the list.
    auto refusal = refusalOf([&] { readCliPaletteFile(dir.filePath("missing.cli"), 0); });
    QCOMPARE(refusal.first, QStringLiteral("打开失败"));
    QVERIFY(!refusal.second.isEmpty());
    const QString big = dir.filePath("big.cli");
    {
        // The inner scope destroys the QFile, which flushes and closes it before the palette
        // reader opens the same path.
        QFile file(big);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // One byte more than the largest allowed file, so the refusal is about length whatever the
        // content says.
        file.write(QByteArray(MaxCliPaletteBytes + 1, '\x01'));
    }
    refusal = refusalOf([&] { readCliPaletteFile(big, 0); });
    QCOMPARE(refusal, std::make_pair(QStringLiteral("色板无效"), LengthMessage));

    // Writing into a folder that does not exist fails with the file's own error text.
    refusal = refusalOf([&] { writePaletteFile(dir.filePath("none/p.cli"), rgbColours(1)); });
    QCOMPARE(refusal.first, QStringLiteral("保存失败"));
    QVERIFY(!refusal.second.isEmpty());

    // A refused ".txt" keeps the file that was there.
    const QString kept = dir.filePath("kept.txt");
    // Puts a valid palette in place first. The refusal that follows must come before the file is
    // opened for writing, or these bytes would be lost.
    writePaletteFile(kept, rgbColours(2));
    refusal = refusalOf([&] { writePaletteFile(kept, {Color{0, 0, 0, 255, 5}}); });
    QCOMPARE(refusal.first, QStringLiteral("格式不支持 W"));
    QFile file(kept);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Both colours of the first write are still there. There is no line feed, since two colours
    // don't fill a line of sixteen.
    QCOMPARE(file.readAll(), QByteArray("0,100,200,1,101,201,"));
}

ORVANE_TEST_GUILESS_MAIN(TestEffectPaletteFiles)
#include "tst_effectpalettefiles.moc"
