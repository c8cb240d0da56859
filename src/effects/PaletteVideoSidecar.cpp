// Writing, reading and copying palette video parameter files.
#include "effects/PaletteVideoSidecar.h"

#include "storage/BoundedFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <cmath>
#include <stdexcept>

namespace orvane {

namespace {

// Turns a palette recipe into a small JSON file beside its video and back again. Saving validates
// the recipe, builds the object and commits it in one step. Reading goes through a size-limited
// read, JSON parsing, checks on the single fields and finally the same validation. Copying is a
// read followed by a save, so it passes through both paths. Nothing is kept between calls, and
// failures leave as exceptions.
constexpr qint64 MaxSidecarBytes = 262144;
const QLatin1String FormatName("orvane-palette-video");

[[noreturn]] void refuse(const char* message)
{
    throw std::runtime_error(message);
}

// Numbers are judged as doubles, so 3.0 passes for 3 while 3.5, a text or a missing key is
// refused. Both limits are inclusive.
bool wholeNumber(const QJsonValue& value, double low, double high)
{
    if (!value.isDouble())
        return false;
    const double v = value.toDouble();
    return std::isfinite(v) && std::floor(v) == v && v >= low && v <= high;
}

int readInteger(const QJsonObject& object, const char* key, int low, int high)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (!wholeNumber(value, low, high))
        throw std::runtime_error(std::string("Invalid palette video field: ") + key);
    // The conversion loses nothing, because wholeNumber has confined the value to whole numbers
    // between two ints.
    return int(value.toDouble());
}

QJsonObject recipeObject(const PaletteVideoRecipe& recipe)
{
    // Only red, green and blue are stored, since a valid colour is opaque with white 0; reading
    // puts 255 and 0 back. The largest palette, 4096 entries of at most 14 bytes such as
    // "[255,255,255],", takes 57,344 bytes, well inside the reading limit.
    QJsonArray palette;
    for (const Color& c : recipe.palette)
        palette.append(QJsonArray{int(c.r), int(c.g), int(c.b)});
    const QRectF& b = recipe.bounds;
    return QJsonObject{
        {QStringLiteral("format"), FormatName},
        {QStringLiteral("version"), 1},
        {QStringLiteral("name"), recipe.name},
        {QStringLiteral("direction"), recipe.direction},
        {QStringLiteral("columns"), recipe.columns},
        {QStringLiteral("rows"), recipe.rows},
        {QStringLiteral("frameCount"), recipe.frameCount},
        {QStringLiteral("step"), recipe.step},
        {QStringLiteral("bandWidth"), recipe.bandWidth},
        {QStringLiteral("fps"), recipe.fps},
        {QStringLiteral("width"), recipe.width},
        {QStringLiteral("height"), recipe.height},
        {QStringLiteral("palette"), palette},
        {QStringLiteral("bounds"), QJsonArray{b.x(), b.y(), b.width(), b.height()}},
    };
}

QJsonObject readSidecarObject(const QString& path)
{
    const BoundedFileRead read = readBoundedFile(path, MaxSidecarBytes);
    if (read.fault == BoundedFileFault::NotRegular)
        throw std::runtime_error(notRegularFileText(path).toStdString());
    // An empty file is reported as unreadable, not as damaged, so this test has to come before the
    // general one below.
    if (read.fault == BoundedFileFault::CannotOpen || read.fault == BoundedFileFault::TooLarge || read.bytes.isEmpty())
        refuse("无法读取此视频的颜色板生成参数。");
    if (!read.ok())
        refuse("颜色板参数文件损坏。");
    const QByteArray& bytes = read.bytes;
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        refuse("颜色板参数文件损坏。");
    return document.object();
}

} // namespace

QString paletteVideoSidecarPath(const QString& mediaPath)
{
    return mediaPath + QStringLiteral(".orvane-palette.json");
}

void savePaletteVideoRecipe(const PaletteVideoRecipe& recipe, const QString& mediaPath)
{
    validatePaletteVideoRecipe(recipe);
    const QByteArray bytes = QJsonDocument(recipeObject(recipe)).toJson(QJsonDocument::Compact);
    QSaveFile file(paletteVideoSidecarPath(mediaPath));
    // Without the fallback, a folder that admits no temporary file makes open fail instead of
    // overwriting in place, so an existing parameter file survives a failed save.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        // The text is taken before cancelWriting so that it describes the step that failed.
        const QString reason = file.errorString();
        file.cancelWriting();
        throw std::runtime_error("Cannot save palette video parameters: " + reason.toStdString());
    }
}

PaletteVideoRecipe readPaletteVideoRecipe(const QString& mediaPath)
{
    const QJsonObject object = readSidecarObject(paletteVideoSidecarPath(mediaPath));
    if (object.value(QLatin1String("format")).toString() != FormatName ||
        !object.value(QLatin1String("format")).isString())
        refuse("不支持此颜色板参数版本。");

    PaletteVideoRecipe recipe;
    // Called only for its check: a version other than 1 throws, and the value itself is not
    // needed.
    readInteger(object, "version", 1, 1);
    recipe.direction = readInteger(object, "direction", 0, 4);
    recipe.columns = readInteger(object, "columns", 1, 8192);
    recipe.rows = readInteger(object, "rows", 1, 8192);
    recipe.frameCount = readInteger(object, "frameCount", 1, 100000);
    recipe.step = readInteger(object, "step", 1, 8192);
    recipe.bandWidth = readInteger(object, "bandWidth", 1, 8192);
    recipe.fps = readInteger(object, "fps", 1, 120);
    recipe.width = readInteger(object, "width", 2, 8192);
    recipe.height = readInteger(object, "height", 2, 8192);
    // A name that is missing or not a string becomes empty here and is refused by the validation
    // at the end.
    recipe.name = object.value(QLatin1String("name")).toString();

    const QJsonArray palette = object.value(QLatin1String("palette")).toArray();
    recipe.palette.reserve(std::size_t(std::min<qsizetype>(palette.size(), 4097)));
    for (const QJsonValue& entry : palette) {
        const QJsonArray rgb = entry.toArray();
        if (!entry.isArray() || rgb.size() != 3)
            refuse("颜色板RGB格式无效。");
        for (const QJsonValue& channel : rgb) {
            // Checked before the narrowing below, where 256 would otherwise wrap to 0.
            if (!wholeNumber(channel, 0, 255))
                refuse("颜色板RGB值无效。");
        }
        recipe.palette.push_back(Color{std::uint8_t(rgb.at(0).toInt()), std::uint8_t(rgb.at(1).toInt()),
                                       std::uint8_t(rgb.at(2).toInt()), 255, 0});
    }

    const QJsonValue boundsValue = object.value(QLatin1String("bounds"));
    const QJsonArray bounds = boundsValue.toArray();
    if (!boundsValue.isArray() || bounds.size() != 4)
        refuse("颜色板设计边界无效。");
    for (const QJsonValue& value : bounds) {
        if (!value.isDouble())
            refuse("颜色板设计边界无效。");
    }
    recipe.bounds =
        QRectF(bounds.at(0).toDouble(), bounds.at(1).toDouble(), bounds.at(2).toDouble(), bounds.at(3).toDouble());
    recipe.keepParameters = true;
    // The field checks cover single ranges only. A size of 8192 by 8192 passes them but makes
    // 67,108,864 pixels, over the limit of 16,777,216, and an odd width passes too; this call
    // refuses both.
    validatePaletteVideoRecipe(recipe);
    return recipe;
}

void copyPaletteVideoSidecar(const QString& sourceMediaPath, const QString& targetMediaPath)
{
    // Cleaned absolute paths make two spellings of one file, such as "a/../b.mp4" and "b.mp4",
    // compare equal.
    const QString source = QDir::cleanPath(QFileInfo(sourceMediaPath).absoluteFilePath());
    const QString target = QDir::cleanPath(QFileInfo(targetMediaPath).absoluteFilePath());
    if (source == target || !QFileInfo::exists(paletteVideoSidecarPath(sourceMediaPath)))
        return;
    if (QFileInfo::exists(paletteVideoSidecarPath(targetMediaPath)))
        refuse("Collected palette parameters already exist.");
    // Reading and saving again, instead of copying bytes, means a damaged source throws before the
    // target is created.
    savePaletteVideoRecipe(readPaletteVideoRecipe(sourceMediaPath), targetMediaPath);
}

} // namespace orvane
