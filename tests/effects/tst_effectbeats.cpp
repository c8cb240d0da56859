// Colour beats: stored bytes, display colour and tooltip, the adding rules, insert positions,
// hex entry and presets in the white channel.
#include "effects/EffectBeats.h"

#include "effects/EffectPaletteError.h"
#include "effects/EffectPalettes.h"

#include <QTest>

using namespace orvane;

// Checks the functions behind a list of colour beats, from a beat's five stored bytes to its
// display, its place in the list and its text entry. Most slots work in pairs: the _data slot adds
// rows and the slot of the same base name runs once per row. Refusals come in two kinds,
// std::invalid_argument for malformed bytes or preset numbers and EffectPaletteError with a title
// and message for beats that may not be added. The declarations here let Color and lists of it
// serve as data columns, so they stand before the first use in addColumn or QFETCH.
Q_DECLARE_METATYPE(orvane::Color)
Q_DECLARE_METATYPE(std::vector<orvane::Color>)

class TestEffectBeats : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void beatBytesRoundTrip_data();
    void beatBytesRoundTrip();
    void malformedBeatIsRefused_data();
    void malformedBeatIsRefused();
    void displayAndToolTip_data();
    void displayAndToolTip();
    void addingChecksInOrder_data();
    void addingChecksInOrder();
    void insertPosition_data();
    void insertPosition();
    void hexText_data();
    void hexText();
    void presetsAndWhiteBeats();
};

void TestEffectBeats::beatBytesRoundTrip_data()
{
    QTest::addColumn<Color>("color");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("rgb") << Color{10, 20, 30, 255, 0} << QByteArray::fromHex("0a141eff00");
    QTest::newRow("white") << Color{0, 0, 0, 255, 128} << QByteArray::fromHex("000000ff80");
    // The bytes are red, green, blue, opacity and white, in that order. Five different values make
    // a swap of two channels show up.
    QTest::newRow("all channels") << Color{255, 1, 2, 3, 4} << QByteArray::fromHex("ff01020304");
}

void TestEffectBeats::beatBytesRoundTrip()
{
    QFETCH(Color, color);
    QFETCH(QByteArray, bytes);
    QCOMPARE(encodeBeatColor(color), bytes);
    QCOMPARE(decodeBeatColor(bytes), color);
}

void TestEffectBeats::malformedBeatIsRefused_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty") << QByteArray();
    // Four and six bytes lie on either side of the one accepted length, five.
    QTest::newRow("four bytes") << QByteArray::fromHex("01020304");
    QTest::newRow("six bytes") << QByteArray::fromHex("010203040506");
}

void TestEffectBeats::malformedBeatIsRefused()
{
    QFETCH(QByteArray, bytes);
    try {
        decodeBeatColor(bytes);
        // Reached only when the decoder returned normally. QFAIL marks the row as failed, because
        // a call that throws nothing would otherwise pass unnoticed.
        QFAIL("a malformed beat was read");
    } catch (const std::invalid_argument& error) {
        QCOMPARE(QString::fromUtf8(error.what()), QStringLiteral("invalid effect palette item"));
    }
}

void TestEffectBeats::displayAndToolTip_data()
{
    QTest::addColumn<Color>("color");
    QTest::addColumn<QColor>("display");
    QTest::addColumn<QString>("toolTip");
    QTest::newRow("rgb") << Color{255, 0, 0, 255, 0} << QColor(255, 0, 0) << "#FF0000";
    // White is added to each channel for display: 10 + 40, 20 + 40 and 30 + 40 give 50, 60, 70.
    // The tooltip keeps the stored values apart instead.
    QTest::newRow("rgb and white") << Color{10, 20, 30, 255, 40} << QColor(50, 60, 70) << "#0A141E + W:40";
    // With red, green and blue all 0 the tooltip drops the hex part and names the white value
    // alone.
    QTest::newRow("white only shows grey") << Color{0, 0, 0, 255, 128} << QColor(128, 128, 128) << "W:128";
    // 250 + 100 and 200 + 100 both pass 255 and are held there, while 0 + 100 stays 100. Without
    // the cap a byte would wrap round to a dark value.
    QTest::newRow("raised channels cap at 255")
        << Color{250, 0, 200, 255, 100} << QColor(255, 100, 255) << "#FA00C8 + W:100";
}

void TestEffectBeats::displayAndToolTip()
{
    QFETCH(Color, color);
    QFETCH(QColor, display);
    QFETCH(QString, toolTip);
    QCOMPARE(beatDisplayColor(color), display);
    QCOMPARE(beatToolTip(color), toolTip);
}

void TestEffectBeats::addingChecksInOrder_data()
{
    QTest::addColumn<int>("current");
    QTest::addColumn<std::vector<Color>>("colors");
    QTest::addColumn<bool>("rgbOnly");
    QTest::addColumn<QString>("title"); // empty: accepted
    QTest::addColumn<QString>("message");
    const Color red{255, 0, 0, 255, 0};
    const Color white{0, 0, 0, 255, 9};
    const Color clear{255, 0, 0, 0, 0};
    // 4000 + 96 is exactly 4096, which still fits. One colour more, in the next row, is refused.
    QTest::newRow("fills the list") << 4000 << std::vector<Color>(96, red) << false << QString() << QString();
    QTest::newRow("one too many") << 4000 << std::vector<Color>(97, red) << false << "色板已满"
                                  << "最多允许4096个颜色节拍。";
    // The list is full and the colour is transparent, so two rules are broken at once. The
    // expected text is the one about the count, which fixes that check as the first.
    QTest::newRow("count before opacity") << 4096 << std::vector<Color>{clear} << false << "色板已满"
                                          << "最多允许4096个颜色节拍。";
    // The transparent colour comes second, so a check of the first colour alone would miss it.
    QTest::newRow("not opaque") << 0 << std::vector<Color>{red, clear} << true << "色板无效"
                                << "色板颜色必须为不透明。";
    // This beat is opaque, so it passes the opacity check and is refused for its white value of 9.
    // The next row adds the same beat with rgbOnly off and is accepted.
    QTest::newRow("white in a video palette") << 0 << std::vector<Color>{white} << true << "色板无效"
                                              << "视频色板使用RGB颜色，请选择RGB色板。";
    QTest::newRow("white in an effect palette") << 0 << std::vector<Color>{white} << false << QString() << QString();
    // Adding nothing to a full list keeps the total at 4096, so it is no refusal.
    QTest::newRow("nothing to add") << 4096 << std::vector<Color>{} << false << QString() << QString();
}

void TestEffectBeats::addingChecksInOrder()
{
    QFETCH(int, current);
    QFETCH(std::vector<Color>, colors);
    QFETCH(bool, rgbOnly);
    QFETCH(QString, title);
    QFETCH(QString, message);
    try {
        checkBeatsToAdd(std::size_t(current), colors, rgbOnly);
        // Getting here means that nothing was refused, which is right only in rows with an empty
        // title. An unexpected refusal lands in the catch block and fails there, since its title
        // is compared with the empty one.
        QVERIFY2(title.isEmpty(), "refusal expected");
    } catch (const EffectPaletteError& refusal) {
        QCOMPARE(refusal.title(), title);
        QCOMPARE(refusal.message(), message);
    }
}

void TestEffectBeats::insertPosition_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("currentRow");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("forceAppend");
    QTest::addColumn<int>("position");
    // Mode 0 appends, 1 inserts before the current row and 2 after it. The result is an index from
    // 0 to count, where count means the end.
    QTest::newRow("append mode") << 5 << 2 << 0 << false << 5;
    QTest::newRow("before the current row") << 5 << 2 << 1 << false << 2;
    QTest::newRow("after the current row") << 5 << 2 << 2 << false << 3;
    // Row 4 is the last of five, so the place after it, 4 + 1, equals the append position 5.
    QTest::newRow("after the last row") << 5 << 4 << 2 << false << 5;
    // The force flag outranks the mode: mode 1 alone would give 2, as two rows above the previous
    // one.
    QTest::newRow("forced append") << 5 << 2 << 1 << true << 5;
    // A current row of -1 means there is none, and the beat goes to the end. Taking -1 as an index
    // would give a negative position.
    QTest::newRow("no current row") << 5 << -1 << 1 << false << 5;
    QTest::newRow("empty list") << 0 << -1 << 2 << false << 0;
}

void TestEffectBeats::insertPosition()
{
    QFETCH(int, count);
    QFETCH(int, currentRow);
    QFETCH(int, mode);
    QFETCH(bool, forceAppend);
    QFETCH(int, position);
    QCOMPARE(beatInsertPosition(count, currentRow, mode, forceAppend), position);
}

void TestEffectBeats::hexText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<Color>("color");
    QTest::newRow("six digits") << "0A141E" << true << Color{10, 20, 30, 255, 0};
    QTest::newRow("lower case") << "ff8000" << true << Color{255, 128, 0, 255, 0};
    // Each digit of the short form is doubled, so F00 reads as FF0000.
    QTest::newRow("short form") << "F00" << true << Color{255, 0, 0, 255, 0};
    QTest::newRow("two digits") << "F0" << false << Color{};
    QTest::newRow("empty") << "" << false << Color{};
    // Three characters long like the short form, but "r" is no hex digit. Parsers that also know
    // colour names would accept it.
    QTest::newRow("a colour name is no hex") << "red" << false << Color{};
}

void TestEffectBeats::hexText()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(Color, color);
    const std::optional<Color> parsed = beatFromHexText(text);
    QCOMPARE(parsed.has_value(), valid);
    // An empty optional must not be dereferenced, so the colour is compared only in the valid
    // rows.
    if (valid)
        QCOMPARE(*parsed, color);
}

void TestEffectBeats::presetsAndWhiteBeats()
{
    // The white fade-in in the white channel: white beats whose white is the fade's red.
    const std::vector<Color> fade = effectPresetColors(0, 6, 0, 8);
    // The first argument 0 selects the fades and 1 the rainbow segments. The second is the colour
    // or segment, the third the reversed order, and the last the number of colours.
    QCOMPARE(fade, singleColorFade(6, 8, false));
    const std::vector<Color> white = asWhiteBeats(fade);
    QCOMPARE(white.size(), std::size_t(8));
    // The brightness moves into the white channel and the three colour channels become 0, so the
    // light is not given twice.
    for (std::size_t i = 0; i < white.size(); ++i)
        QCOMPARE(white[i], (Color{0, 0, 0, 255, fade[i].r}));
    QCOMPARE(effectPresetColors(1, 3, 1, 20), legacyRainbowSegment(3, 20, true));
    QCOMPARE(effectPresetColors(0, 2, 1, 16), singleColorFade(2, 16, true));
    // The selector stops at 1, and the fade colours stop at 6, so 2 and 7 are the first values
    // refused.
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, effectPresetColors(2, 0, 0, 8));
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, effectPresetColors(0, 7, 0, 8));
}

ORVANE_TEST_GUILESS_MAIN(TestEffectBeats)
#include "tst_effectbeats.moc"
