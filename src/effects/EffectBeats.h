// Colour beats of a directional effect palette: their stored form, how they show, where new ones
// go in a list, and the preset palettes that fill it.
#pragma once

#include "model/Color.h"

#include <QByteArray>
#include <QColor>
#include <QString>

#include <cstddef>
#include <optional>
#include <vector>

namespace orvane {

inline constexpr std::size_t MaxEffectBeats = 4096;

// Red, green, blue, alpha, white: the five bytes a beat item stores.
QByteArray encodeBeatColor(Color color);

// Throws std::invalid_argument "invalid effect palette item" unless `bytes` holds exactly 5 bytes.
Color decodeBeatColor(const QByteArray& bytes);

// Opaque RGB with every channel raised by the white value, capped at 255.
QColor beatDisplayColor(Color color);

// "#RRGGBB", "#RRGGBB + W:w" or "W:w" for a white-only beat.
QString beatToolTip(Color color);

// Throws EffectPaletteError with the first refusal of adding `colors` to a list of `currentCount`
// beats: too many beats in all, a colour that is not opaque, or (rgbOnly) a colour with white.
void checkBeatsToAdd(std::size_t currentCount, const std::vector<Color>& colors, bool rgbOnly);

// Where added beats start: the end, unless not forced, a row is current and the insert mode is 1
// (before the current row) or 2 (after it).
int beatInsertPosition(int count, int currentRow, int insertMode, bool forceAppend);

// "#" + `text` read as a colour name ("F00" and "FF0000" both read as red), as an opaque beat
// without white; nothing when it does not read.
std::optional<Color> beatFromHexText(const QString& text);

// The colours of preset button (`tab`, `row`, `column`): tab 0 single-colour fades (column 1
// darkening), tab 1 rainbow segments (column 1 reversed). Throws std::invalid_argument for a bad
// row or count (1..256) and for an unknown tab.
std::vector<Color> effectPresetColors(int tab, int row, int column, int count);

// White-channel beats of the same intensities: white takes the red value, red, green and blue 0.
std::vector<Color> asWhiteBeats(std::vector<Color> colors);

} // namespace orvane
