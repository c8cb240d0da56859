// Colour beats: encoding, display, adding rules and presets.
#include "effects/EffectBeats.h"

#include "effects/EffectPaletteError.h"
#include "effects/EffectPalettes.h"

#include <algorithm>
#include <stdexcept>

namespace orvane {

// Converts colour beats between their stored bytes, their display form and typed hex text, and
// decides whether and where new beats may join a list. Preset colours come from the palette makers
// and can be turned into white-channel beats afterwards. The functions share no state, and a
// caller runs the check on adding before it inserts anything.
QByteArray encodeBeatColor(Color color)
{
    const char bytes[5] = {char(color.r), char(color.g), char(color.b), char(color.a), char(color.w)};
    return QByteArray(bytes, 5);
}

Color decodeBeatColor(const QByteArray& bytes)
{
    if (bytes.size() != 5)
        throw std::invalid_argument("invalid effect palette item");
    const auto byte = [&](int i) { return std::uint8_t(bytes.at(i)); };
    return Color{byte(0), byte(1), byte(2), byte(3), byte(4)};
}

QColor beatDisplayColor(Color color)
{
    // Added as int so that the sum cannot wrap before the cap: 200 + 100 gives 255, not 44.
    const auto raise = [&](std::uint8_t channel) { return std::min(255, int(channel) + int(color.w)); };
    return QColor(raise(color.r), raise(color.g), raise(color.b));
}

QString beatToolTip(Color color)
{
    const QString hex = QStringLiteral("#%1%2%3")
                            .arg(color.r, 2, 16, QLatin1Char('0'))
                            .arg(color.g, 2, 16, QLatin1Char('0'))
                            .arg(color.b, 2, 16, QLatin1Char('0'))
                            .toUpper();
    if (color.w == 0)
        return hex;
    if (color.r == 0 && color.g == 0 && color.b == 0)
        return QStringLiteral("W:%1").arg(color.w);
    return QStringLiteral("%1 + W:%2").arg(hex).arg(color.w);
}

void checkBeatsToAdd(std::size_t currentCount, const std::vector<Color>& colors, bool rgbOnly)
{
    // The first test keeps the subtraction from wrapping. With 4090 beats present, 6 more fit and
    // 7 are refused.
    if (currentCount > MaxEffectBeats || colors.size() > MaxEffectBeats - currentCount)
        throw EffectPaletteError(QStringLiteral("色板已满"), QStringLiteral("最多允许4096个颜色节拍。"));
    if (std::any_of(colors.begin(), colors.end(), [](const Color& c) { return c.a != 255; }))
        throw EffectPaletteError(QStringLiteral("色板无效"), QStringLiteral("色板颜色必须为不透明。"));
    if (rgbOnly && std::any_of(colors.begin(), colors.end(), [](const Color& c) { return c.w != 0; }))
        throw EffectPaletteError(QStringLiteral("色板无效"), QStringLiteral("视频色板使用RGB颜色，请选择RGB色板。"));
}

int beatInsertPosition(int count, int currentRow, int insertMode, bool forceAppend)
{
    if (forceAppend || currentRow < 0 || currentRow >= count)
        return count;
    // With 5 beats and row 2 current, mode 1 gives 2 and mode 2 gives 3; other modes append at 5.
    if (insertMode == 1)
        return currentRow;
    if (insertMode == 2)
        return currentRow + 1;
    return count;
}

std::optional<Color> beatFromHexText(const QString& text)
{
    // Eight digits are read by QColor as alpha first, then red, green and blue; that alpha is
    // dropped, as every beat becomes opaque. Text with its own "#" does not read.
    const QColor color = QColor::fromString(QString(QLatin1Char('#') + text));
    if (!color.isValid())
        return std::nullopt;
    return Color{std::uint8_t(color.red()), std::uint8_t(color.green()), std::uint8_t(color.blue()), 255, 0};
}

std::vector<Color> effectPresetColors(int tab, int row, int column, int count)
{
    if (tab == 0)
        return singleColorFade(row, count, column == 1);
    if (tab == 1)
        return legacyRainbowSegment(row, count, column == 1);
    throw std::invalid_argument("invalid effect preset tab");
}

std::vector<Color> asWhiteBeats(std::vector<Color> colors)
{
    // Only red is taken as the intensity: {180, 0, 0} becomes white 180, while {0, 180, 0} becomes
    // white 0.
    for (Color& c : colors)
        c = Color{0, 0, 0, c.a, c.r};
    return colors;
}

} // namespace orvane
