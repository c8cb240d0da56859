// Reading and writing ".cli" and ".txt" palettes.
#include "effects/EffectPaletteFiles.h"

#include "effects/EffectBeats.h"
#include "effects/EffectPaletteError.h"
#include "storage/BoundedFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QtEndian>

#include <stdexcept>

namespace orvane {

namespace {

// Converts palettes to and from file bytes and moves those bytes to and from disk. Reading goes
// through a size-bounded read and then the decoder, which checks the length and the count before
// it allocates. Writing picks the encoder by suffix and encodes everything before the file is
// opened. Most failures become an EffectPaletteError with a title and a message for the user; an
// empty or oversized list for ".cli" is a std::invalid_argument instead.
const char* const InvalidPalette = "色板无效";

[[noreturn]] void refuseCount()
{
    throw EffectPaletteError(QString::fromUtf8(InvalidPalette),
                             QStringLiteral(".cli 的颜色数量或文件长度无效，或加入后超过4096节拍。"));
}

} // namespace

std::vector<Color> decodeCliPalette(const QByteArray& bytes, std::size_t currentCount)
{
    // The minimum of 8 bytes, a count and one colour, also guarantees the four bytes that the
    // count is read from.
    if (bytes.size() < MinCliPaletteBytes || bytes.size() > MaxCliPaletteBytes)
        throw EffectPaletteError(QString::fromUtf8(InvalidPalette), QStringLiteral(".cli 文件长度无效。"));
    const quint32 count = qFromLittleEndian<quint32>(bytes.constData());
    // The count is checked against the limits and the length before anything is sized by it.
    if (count < 1 || count > MaxEffectBeats || qint64(bytes.size()) != 4 + 4 * qint64(count) ||
        currentCount > MaxEffectBeats || count > MaxEffectBeats - currentCount)
        refuseCount();
    std::vector<Color> colors;
    colors.reserve(count);
    for (quint32 i = 0; i < count; ++i) {
        // Record i starts at 4 + 4 * i, after the count, so colour 2 occupies bytes 12 to 15. The
        // fourth byte is white, not alpha; alpha is not stored and is set to 255.
        const auto byte = [&](int k) { return std::uint8_t(bytes.at(4 + 4 * qsizetype(i) + k)); };
        colors.push_back(Color{byte(0), byte(1), byte(2), 255, byte(3)});
    }
    return colors;
}

QByteArray encodeCliPalette(const std::vector<Color>& colors)
{
    if (colors.empty() || colors.size() > MaxEffectBeats)
        throw std::invalid_argument("色板需要1至4096种颜色。");
    // May stay uninitialized because the count and the four bytes of each record below fill it
    // completely.
    QByteArray bytes(4 + 4 * qsizetype(colors.size()), Qt::Uninitialized);
    qToLittleEndian<quint32>(quint32(colors.size()), bytes.data());
    for (std::size_t i = 0; i < colors.size(); ++i) {
        char* record = bytes.data() + 4 + 4 * i;
        record[0] = char(colors[i].r);
        record[1] = char(colors[i].g);
        record[2] = char(colors[i].b);
        record[3] = char(colors[i].w);
    }
    return bytes;
}

QByteArray encodeTxtPalette(const std::vector<Color>& colors)
{
    // All colours are checked before any text is built, so a single white value refuses the whole
    // palette.
    for (const Color& c : colors) {
        if (c.w != 0)
            throw EffectPaletteError(QStringLiteral("格式不支持 W"),
                                     QStringLiteral("Rarovo .txt 仅保存 RGB；请使用 .cli 保存白光 W。"));
    }
    QByteArray text;
    for (std::size_t i = 0; i < colors.size(); ++i) {
        text += QByteArray::number(colors[i].r) + ',' + QByteArray::number(colors[i].g) + ',' +
                QByteArray::number(colors[i].b) + ',';
        // 16 colours end in a line feed; a 17th starts a new line, and the last colour keeps its
        // comma.
        if ((i + 1) % 16 == 0)
            text += '\n';
    }
    return text;
}

PaletteFileKind paletteFileKind(const QString& path)
{
    if (path.endsWith(QStringLiteral(".cli"), Qt::CaseInsensitive))
        return PaletteFileKind::Cli;
    if (path.endsWith(QStringLiteral(".txt"), Qt::CaseInsensitive))
        return PaletteFileKind::Txt;
    return PaletteFileKind::Unknown;
}

QString paletteFileWithSuffix(const QString& path, const QString& selectedFilter)
{
    // Any suffix counts, not just the known ones: "my.palette" stays as it is, and
    // writePaletteFile then refuses it.
    if (!QFileInfo(path).suffix().isEmpty())
        return path;
    return path + (selectedFilter.contains(QStringLiteral("*.txt")) ? QStringLiteral(".txt") : QStringLiteral(".cli"));
}

std::vector<Color> readCliPaletteFile(const QString& path, std::size_t currentCount)
{
    // The limit is the largest valid file, so a bigger one is reported as TooLarge and gets the
    // same message as a wrong length in the decoder.
    const BoundedFileRead read = readBoundedFile(path, MaxCliPaletteBytes);
    switch (read.fault) {
    case BoundedFileFault::None:
        break;
    case BoundedFileFault::CannotOpen:
        throw EffectPaletteError(QStringLiteral("打开失败"), read.reason);
    case BoundedFileFault::NotRegular:
        throw EffectPaletteError(QStringLiteral("打开失败"), notRegularFileText(path));
    case BoundedFileFault::TooLarge:
        throw EffectPaletteError(QString::fromUtf8(InvalidPalette), QStringLiteral(".cli 文件长度无效。"));
    case BoundedFileFault::ReadFailed:
    case BoundedFileFault::Stopped:
        throw EffectPaletteError(QString::fromUtf8(InvalidPalette), QStringLiteral("无法完整读取色板。"));
    }
    const QByteArray& bytes = read.bytes;
    return decodeCliPalette(bytes, currentCount);
}

void writePaletteFile(const QString& path, const std::vector<Color>& colors)
{
    QByteArray bytes;
    switch (paletteFileKind(path)) {
    case PaletteFileKind::Txt:
        bytes = encodeTxtPalette(colors);
        break;
    case PaletteFileKind::Cli:
        bytes = encodeCliPalette(colors);
        break;
    case PaletteFileKind::Unknown:
        throw EffectPaletteError(QStringLiteral("扩展名无效"), QStringLiteral("请使用 .cli 或 .txt。"));
    }
    // By now the encoding has succeeded, so a refused palette leaves an existing file untouched.
    // QSaveFile writes to a temporary file and replaces the target only in commit(), which must
    // come last; after an earlier failure the temporary file is discarded.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw EffectPaletteError(QStringLiteral("保存失败"), file.errorString());
}

} // namespace orvane
