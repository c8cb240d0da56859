// Palette makers: fades, rainbow segments and custom gradients, with their refusals.
#include "effects/EffectPalettes.h"

#include "EffectTestSupport.h"

#include <QTest>

#include <functional>

using namespace orvane;
using orvane::effecttest::thrownText;

namespace {

using Palette = std::vector<Color>;

// Compares generated palettes with short lists worked out by hand, colour by colour. Rows are
// written as plain number triples, and this helper turns them into opaque colours with white 0,
// the form the palette makers return. The _data slots hold the inputs and expected lists, and the
// slots of the same base name call the makers once per row. The fade and gradient slots add one
// long palette that does not depend on the row. Refusals are stored as callable objects and
// compared by the text of what they throw.
Palette rgb(std::initializer_list<std::array<int, 3>> colours)
{
    Palette palette;
    for (const auto& c : colours)
        palette.push_back(Color{std::uint8_t(c[0]), std::uint8_t(c[1]), std::uint8_t(c[2]), 255, 0});
    return palette;
}

} // namespace

Q_DECLARE_METATYPE(Palette)
Q_DECLARE_METATYPE(std::function<void()>)

class TestEffectPalettes : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void fades_data();
    void fades();
    void rainbow_data();
    void rainbow();
    void gradient_data();
    void gradient();
    void refusals_data();
    void refusals();
};

void TestEffectPalettes::fades_data()
{
    QTest::addColumn<int>("colour");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("darkening");
    QTest::addColumn<Palette>("expected");
    // The step is 256 / 3, cut to 85, which gives 0, 85 and 170. A fade starts at black and stops
    // short of full brightness.
    QTest::newRow("red, 3") << 0 << 3 << false << rgb({{0, 0, 0}, {85, 0, 0}, {170, 0, 0}});
    // Darkening gives the same colours in reverse order, so black comes last and the brightest
    // value is still 170.
    QTest::newRow("yellow, 3, darkening") << 3 << 3 << true << rgb({{170, 170, 0}, {85, 85, 0}, {0, 0, 0}});
    QTest::newRow("one colour is black") << 6 << 1 << false << rgb({{0, 0, 0}});
    // The step is 256 / 2 = 128, and cyan raises green and blue together.
    QTest::newRow("cyan, 2") << 5 << 2 << false << rgb({{0, 0, 0}, {0, 128, 128}});
    QTest::newRow("magenta, 2, darkening") << 4 << 2 << true << rgb({{128, 0, 128}, {0, 0, 0}});
}

void TestEffectPalettes::fades()
{
    QFETCH(int, colour);
    QFETCH(int, count);
    QFETCH(bool, darkening);
    QFETCH(Palette, expected);
    QCOMPARE(singleColorFade(colour, count, darkening), expected);

    // 256 steps run the whole byte range.
    const Palette full = singleColorFade(2, 256, false);
    QCOMPARE(full.front(), rgb({{0, 0, 0}}).front());
    QCOMPARE(full.back(), rgb({{0, 0, 255}}).front());
}

void TestEffectPalettes::rainbow_data()
{
    QTest::addColumn<int>("segment");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("reverse");
    QTest::addColumn<Palette>("expected");
    // The step 256 / 7 is cut to 36 before it is multiplied. The third colour therefore has 2 * 36
    // = 72, where 2 * 256 / 7 would give 73.
    QTest::newRow("segment 0, 7 colours")
        << 0 << 7 << false
        << rgb({{255, 0, 0}, {255, 36, 0}, {255, 72, 0}, {255, 108, 0}, {255, 144, 0}, {255, 180, 0}, {255, 216, 0}});
    // Red falls from 255 by 256 / 4 = 64, giving 191, 127 and 63. The segment does not reach the
    // colour that opens the next one.
    QTest::newRow("segment 1, 4 colours")
        << 1 << 4 << false << rgb({{255, 255, 0}, {191, 255, 0}, {127, 255, 0}, {63, 255, 0}});
    // Green and blue fall by 17 per colour, 255, 238, 221, 204, and not by the 64 that four
    // colours give in segment 1.
    QTest::newRow("segment 6 falls by 17")
        << 6 << 4 << false << rgb({{255, 255, 255}, {255, 238, 238}, {255, 221, 221}, {255, 204, 204}});
    // Reversing turns the finished list round: green would run 0, 64, 128, 192 forwards, so the
    // segment's start colour closes the list here.
    QTest::newRow("segment 5 reversed") << 5 << 4 << true
                                        << rgb({{255, 192, 255}, {255, 128, 255}, {255, 64, 255}, {255, 0, 255}});
    QTest::newRow("segment 3, 2 colours") << 3 << 2 << false << rgb({{0, 255, 255}, {0, 127, 255}});
}

void TestEffectPalettes::rainbow()
{
    QFETCH(int, segment);
    QFETCH(int, count);
    QFETCH(bool, reverse);
    QFETCH(Palette, expected);
    QCOMPARE(legacyRainbowSegment(segment, count, reverse), expected);
}

void TestEffectPalettes::gradient_data()
{
    QTest::addColumn<Palette>("ends");
    QTest::addColumn<int>("subdivision");
    QTest::addColumn<Palette>("expected");
    // The step is 256 / 4 = 64. Red goes to 64 while green is already held at its end value 50,
    // and the end colour follows.
    QTest::newRow("two steps of 64") << rgb({{0, 0, 0}, {100, 50, 0}}) << 4 << rgb({{64, 50, 0}, {100, 50, 0}});
    // There is no distance to cover, so the closing end colour is the whole list.
    QTest::newRow("equal colours") << rgb({{9, 9, 9}, {9, 9, 9}}) << 16 << rgb({{9, 9, 9}});
    // The step is 256 / 2 = 128, so red goes 200 - 128 = 72 and then to the end value 0, without
    // passing below it.
    QTest::newRow("falling channel") << rgb({{200, 10, 0}, {0, 10, 0}}) << 2 << rgb({{72, 10, 0}, {0, 10, 0}});
}

void TestEffectPalettes::gradient()
{
    QFETCH(Palette, ends);
    QFETCH(int, subdivision);
    QFETCH(Palette, expected);
    QCOMPARE(rgbGradientPalette(ends[0], ends[1], subdivision), expected);

    // The start colour is left out and the end colour closes the list.
    const Palette long_ = rgbGradientPalette(rgb({{255, 0, 0}}).front(), rgb({{0, 0, 255}}).front(), 256);
    // The step is 1, so 255 single steps and the closing end colour make 256. The last step
    // already arrives at blue, which means that the final two entries are equal.
    QCOMPARE(long_.size(), std::size_t(256));
    QCOMPARE(long_.front(), rgb({{254, 0, 1}}).front());
    QCOMPARE(long_.back(), rgb({{0, 0, 255}}).front());
}

void TestEffectPalettes::refusals_data()
{
    QTest::addColumn<std::function<void()>>("call");
    QTest::addColumn<QString>("message");
    const QString steps = QStringLiteral("invalid gradient steps");
    const QString rainbow = QStringLiteral("invalid Rarovo rainbow palette parameters");
    const QString custom = QStringLiteral("invalid Rarovo RGB custom gradient parameters");
    // The lambdas below capture red by value because they run later, in refusals(), when this
    // local no longer exists.
    const Color red{255, 0, 0, 255, 0};
    // Colour 9 and count 257 are both out of range. The text about steps is expected, so the count
    // is checked before the colour.
    QTest::newRow("fade of 257, bad colour too")
        << std::function<void()>([] { singleColorFade(9, 257, false); }) << steps;
    QTest::newRow("fade of 0") << std::function<void()>([] { singleColorFade(0, 0, false); }) << steps;
    QTest::newRow("fade colour 7") << std::function<void()>([] { singleColorFade(7, 3, false); })
                                   << QStringLiteral("invalid gradient channel");
    QTest::newRow("rainbow segment 7") << std::function<void()>([] { legacyRainbowSegment(7, 3, false); }) << rainbow;
    QTest::newRow("rainbow count 257") << std::function<void()>([] { legacyRainbowSegment(0, 257, false); }) << rainbow;
    // The start colour is opaque and is refused for its white value of 10 alone.
    QTest::newRow("gradient start with white") << std::function<void()>([red] {
        rgbGradientPalette(Color{0, 0, 0, 255, 10}, red, 4);
    }) << custom;
    // Opacity 254 is enough for a refusal; the gradient wants exactly 255.
    QTest::newRow("gradient end not opaque") << std::function<void()>([red] {
        rgbGradientPalette(red, Color{0, 0, 0, 254, 0}, 4);
    }) << custom;
    // Both ends are valid and equal, so the refusal can come only from the subdivision.
    QTest::newRow("gradient subdivision 0")
        << std::function<void()>([red] { rgbGradientPalette(red, red, 0); }) << custom;
}

void TestEffectPalettes::refusals()
{
    QFETCH(std::function<void()>, call);
    QFETCH(QString, message);
    QCOMPARE(thrownText(call), message);
}


ORVANE_TEST_GUILESS_MAIN(TestEffectPalettes)
#include "tst_effectpalettes.moc"
