// The palette files of the older desktop generation: ".cli" (count, then red, green, blue and white
// of every colour; read and written) and RGB text ".txt" (written).
#pragma once

#include "model/Color.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <vector>

namespace orvane {

inline constexpr qint64 MinCliPaletteBytes = 8;
inline constexpr qint64 MaxCliPaletteBytes = 16388; // 4 + 4 x 4096

enum class PaletteFileKind { Cli, Txt, Unknown };

// The colours of a ".cli" file's bytes, opaque, when they may join a list of `currentCount` beats.
// Throws EffectPaletteError "色板无效" with the length or the count message.
std::vector<Color> decodeCliPalette(const QByteArray& bytes, std::size_t currentCount);

// The ".cli" bytes of 1..4096 colours; throws std::invalid_argument otherwise.
QByteArray encodeCliPalette(const std::vector<Color>& colors);

// "r,g,b," for every colour with a line feed after every 16th. Throws EffectPaletteError
// "格式不支持 W" when a colour has white, which the format cannot hold.
QByteArray encodeTxtPalette(const std::vector<Color>& colors);

// By the name's suffix, in any letter case.
PaletteFileKind paletteFileKind(const QString& path);

// `path` with ".txt" added when it has no suffix and the selected filter names "*.txt", or
// ".cli" when it has none otherwise; unchanged when it has one.
QString paletteFileWithSuffix(const QString& path, const QString& selectedFilter);

// Reads a ".cli" file without reading more than the format allows. Throws EffectPaletteError:
// "打开失败" with the file's error text, or "色板无效" for a wrong length, a short read or count.
std::vector<Color> readCliPaletteFile(const QString& path, std::size_t currentCount);

// Writes the colours in the format the suffix names, atomically. Throws EffectPaletteError:
// "扩展名无效" for another suffix, "格式不支持 W" for white in ".txt" and "保存失败" with the
// file's error text; nothing is written then.
void writePaletteFile(const QString& path, const std::vector<Color>& colors);

} // namespace orvane
