// Writer and strict reader of the animation authoring JSON (versions 1 to 3) and capture sources.
#include "storage/AnimationAuthoringJson.h"

#include "model/AnimationLimits.h"

#include <QDir>
#include <QFileInfo>

#include <cmath>
#include <stdexcept>

namespace orvane {

namespace {

// Turns animation authoring data and capture sources into JSON and back. Reading goes through
// small typed accessors that throw when a required member is missing, has the wrong type or is out
// of range, so a caller gets a complete result or an exception. The version read at the top is
// passed down to the asset, composition and layer readers, which use it to decide which members to
// expect. Two further functions convert asset paths between absolute and project-relative form,
// one before writing and one on data already read.
constexpr int kWrittenVersion = 3;
// Both limits lie below 2^53, up to which a double holds every whole number exactly, so neither
// the range check nor the cast to 64 bits loses anything.
constexpr double kMaxSourceBytes = 1'125'899'906'842'624.0;      // 2^50
constexpr double kMaxSourceModifiedMs = 4'503'599'627'370'496.0; // 2^52
constexpr double kTimeLimit = static_cast<double>(kAnimationTimeLimitUs);

// Every structural error ends here with the same text, which does not name the member at fault.
// Being noreturn, it lets the accessors use a value right after its check.
[[noreturn]] void fault()
{
    throw std::runtime_error("Invalid Orvane animation authoring data.");
}

// A missing key yields an undefined value, which is no number, string, bool, array or object. The
// type checks of the callers therefore catch absent members too.
QJsonValue member(const QJsonObject& object, const char* name)
{
    return object.value(QLatin1String(name));
}

double numberValue(const QJsonValue& value)
{
    if (!value.isDouble())
        fault();
    const double number = value.toDouble();
    if (!std::isfinite(number))
        fault();
    return number;
}

double requireJsonNumber(const QJsonObject& object, const char* name)
{
    return numberValue(member(object, name));
}

// Only the type is checked: an empty string passes, so a caller that needs text must test for it,
// as the capture source reader does with its compositionId.
std::string requireJsonString(const QJsonObject& object, const char* name)
{
    const QJsonValue value = member(object, name);
    if (!value.isString())
        fault();
    return value.toString().toStdString();
}

bool requireJsonBool(const QJsonObject& object, const char* name)
{
    const QJsonValue value = member(object, name);
    if (!value.isBool())
        fault();
    return value.toBool();
}

// A whole number within [lo, hi]; whole doubles in these ranges convert exactly.
std::int64_t wholeValue(const QJsonValue& value, double lo, double hi)
{
    const double number = numberValue(value);
    // Both bounds are inclusive. 3.0 equals its floor and passes, 3.5 has the floor 3 and fails;
    // the test runs before the cast, which would silently cut 3.5 to 3.
    if (number != std::floor(number) || number < lo || number > hi)
        fault();
    return static_cast<std::int64_t>(number);
}

std::int64_t requireWhole(const QJsonObject& object, const char* name, double lo, double hi)
{
    return wholeValue(member(object, name), lo, hi);
}

std::int64_t requireTime(const QJsonObject& object, const char* name)
{
    return requireWhole(object, name, 0, kTimeLimit);
}

// The size limit is applied before the caller reads an element or reserves memory, so an oversized
// array fails early. An empty array passes.
QJsonArray requireArray(const QJsonValue& value, std::size_t maxSize)
{
    if (!value.isArray())
        fault();
    QJsonArray array = value.toArray();
    if (static_cast<std::size_t>(array.size()) > maxSize)
        fault();
    return array;
}

QJsonObject requireObject(const QJsonValue& value)
{
    if (!value.isObject())
        fault();
    return value.toObject();
}

QString text(const std::string& s)
{
    return QString::fromStdString(s);
}

QJsonValue number(std::int64_t value)
{
    // The cast picks the qint64 constructor. Where std::int64_t is a long, the plain value would
    // be ambiguous between the integer and floating-point constructors.
    return QJsonValue(static_cast<qint64>(value));
}

// Revisions travel as text because they use all 64 bits: as a double, 9007199254740993 would come
// back as 9007199254740992.
QString revisionText(std::uint64_t revision)
{
    return QString::number(static_cast<qulonglong>(revision));
}

// Canonical unsigned decimal, not 0: "01", "+1", " 1" and a number instead of text all fail.
std::uint64_t readAuthoringRevision(const QJsonObject& object)
{
    // A value that is not a string becomes an empty string here, and the parse below then fails on
    // it.
    const QString digits = member(object, "revision").toString();
    bool ok = false;
    const qulonglong revision = digits.toULongLong(&ok, 10);
    // The round trip enforces the canonical form: "01" parses to 1, which is written as "1" and
    // does not match. A number above the 64-bit range already fails in the parse.
    if (!ok || revisionText(revision) != digits || revision == 0)
        fault();
    return revision;
}

// ---- writers ----

QJsonObject assetToJson(const AnimationAsset& asset)
{
    QJsonArray waveform;
    for (const double sample : asset.waveform)
        waveform.append(sample);
    // The kind is stored as the enum's integer, so renumbering the enum would change the meaning
    // of existing files. The same holds for the other enums written below.
    return QJsonObject{
        {QStringLiteral("id"), text(asset.id)},
        {QStringLiteral("name"), text(asset.name)},
        {QStringLiteral("path"), text(asset.path)},
        {QStringLiteral("kind"), static_cast<int>(asset.kind)},
        {QStringLiteral("width"), asset.width},
        {QStringLiteral("height"), asset.height},
        {QStringLiteral("durationUs"), number(asset.durationUs)},
        {QStringLiteral("sourceBytes"), number(asset.sourceBytes)},
        {QStringLiteral("sourceModifiedMs"), number(asset.sourceModifiedMs)},
        {QStringLiteral("hasAudio"), asset.hasAudio},
        {QStringLiteral("waveform"), waveform},
    };
}

QJsonObject propertyToJson(const AnimatedProperty& property)
{
    QJsonArray keys;
    // A key is a bare triple of time, value and interpolation, for example [500000, 0.5, 1].
    // readProperty relies on this order.
    for (const AnimationKey& key : property.keys)
        keys.append(QJsonArray{number(key.timeUs), key.value, static_cast<int>(key.interpolation)});
    return QJsonObject{{QStringLiteral("value"), property.value}, {QStringLiteral("keys"), keys}};
}

QJsonValue beatGridToJson(const std::optional<BeatGrid>& grid)
{
    // An explicit null stands for a layer without a grid; leaving the member out would make
    // readLayer fail for version 3.
    if (!grid)
        return QJsonValue(QJsonValue::Null);
    return QJsonObject{
        {QStringLiteral("bpm"), grid->bpm},
        {QStringLiteral("originUs"), number(grid->originUs)},
        {QStringLiteral("firstUs"), number(grid->firstUs)},
        {QStringLiteral("endUs"), number(grid->endUs)},
        {QStringLiteral("beatsPerBar"), grid->beatsPerBar},
        {QStringLiteral("beatUnit"), grid->beatUnit},
        {QStringLiteral("enabled"), grid->enabled},
        {QStringLiteral("edited"), grid->edited},
        {QStringLiteral("analysisId"), text(grid->analysisId)},
    };
}

QJsonObject layerToJson(const AnimationLayer& layer)
{
    // Properties carry no names: the position in the array is what identifies each one, so the
    // order of layer.properties is part of the format.
    QJsonArray properties;
    for (const AnimatedProperty& property : layer.properties)
        properties.append(propertyToJson(property));
    QJsonArray excluded;
    for (const std::int64_t onset : layer.excludedOnsets)
        excluded.append(number(onset));
    return QJsonObject{
        {QStringLiteral("id"), text(layer.id)},
        {QStringLiteral("name"), text(layer.name)},
        {QStringLiteral("assetId"), text(layer.assetId)},
        {QStringLiteral("kind"), static_cast<int>(layer.kind)},
        {QStringLiteral("visible"), layer.visible},
        {QStringLiteral("locked"), layer.locked},
        {QStringLiteral("solo"), layer.solo},
        {QStringLiteral("lockAspect"), layer.lockAspect},
        {QStringLiteral("startUs"), number(layer.startUs)},
        {QStringLiteral("durationUs"), number(layer.durationUs)},
        {QStringLiteral("sourceOffsetUs"), number(layer.sourceOffsetUs)},
        {QStringLiteral("properties"), properties},
        {QStringLiteral("rgba"), number(layer.rgba)},
        {QStringLiteral("text"), text(layer.text)},
        {QStringLiteral("fontFamily"), text(layer.fontFamily)},
        {QStringLiteral("fontSize"), layer.fontSize},
        {QStringLiteral("anchorX"), layer.anchorX},
        {QStringLiteral("anchorY"), layer.anchorY},
        {QStringLiteral("audioEnabled"), layer.audioEnabled},
        {QStringLiteral("audioVolume"), layer.audioVolume},
        {QStringLiteral("markers"), writeAnimationMarkers(layer.markers)},
        {QStringLiteral("beatGrid"), beatGridToJson(layer.beatGrid)},
        {QStringLiteral("excludedOnsets"), excluded},
    };
}

QJsonObject compositionToJson(const AnimationComposition& composition)
{
    QJsonArray layers;
    for (const AnimationLayer& layer : composition.layers)
        layers.append(layerToJson(layer));
    return QJsonObject{
        {QStringLiteral("id"), text(composition.id)},
        {QStringLiteral("name"), text(composition.name)},
        {QStringLiteral("revision"), revisionText(composition.revision)},
        {QStringLiteral("durationUs"), number(composition.durationUs)},
        {QStringLiteral("fps"), composition.fps},
        {QStringLiteral("layers"), layers},
        {QStringLiteral("markers"), writeAnimationMarkers(composition.markers)},
    };
}

// ---- readers ----

AnimationAsset readAsset(const QJsonValue& value, int version)
{
    const QJsonObject object = requireObject(value);
    AnimationAsset asset;
    const std::int64_t kind = requireWhole(object, "kind", 0, kTimeLimit);
    // Assets accept kinds 0 and 1 in every version and 6 from version 2 on. Kinds 2 to 5 are valid
    // for layers but refused here.
    if (kind > 1 && !(kind == 6 && version >= 2))
        fault();
    asset.kind = static_cast<AnimationLayerKind>(kind);
    asset.width = static_cast<std::int32_t>(requireWhole(object, "width", 0, kAnimationMaxAssetSide));
    asset.height = static_cast<std::int32_t>(requireWhole(object, "height", 0, kAnimationMaxAssetSide));
    asset.id = requireJsonString(object, "id");
    asset.name = requireJsonString(object, "name");
    asset.path = requireJsonString(object, "path");
    asset.durationUs = requireTime(object, "durationUs");
    asset.sourceBytes = requireWhole(object, "sourceBytes", 0, kMaxSourceBytes);
    asset.sourceModifiedMs = requireWhole(object, "sourceModifiedMs", 0, kMaxSourceModifiedMs);
    // In version 1 these members are not looked at, even if present, and the asset keeps the
    // defaults of its type. From version 2 on both are required.
    if (version >= 2) {
        asset.hasAudio = requireJsonBool(object, "hasAudio");
        for (const QJsonValue sample : requireArray(member(object, "waveform"), kAnimationMaxWaveformSamples))
            asset.waveform.push_back(numberValue(sample));
    }
    return asset;
}

AnimatedProperty readProperty(const QJsonValue& value)
{
    const QJsonObject object = requireObject(value);
    AnimatedProperty property;
    property.value = requireJsonNumber(object, "value");
    const QJsonArray keys = requireArray(member(object, "keys"), kAnimationMaxKeys);
    property.keys.reserve(static_cast<std::size_t>(keys.size()));
    for (const QJsonValue keyValue : keys) {
        // The limit of 3 refuses longer arrays and the size test below refuses shorter ones, so
        // the three index accesses always find an element.
        const QJsonArray key = requireArray(keyValue, 3);
        if (key.size() != 3)
            fault();
        // Unlike the other times read here, a key's time may be negative, down to -kTimeLimit.
        const std::int64_t time = wholeValue(key[0], -kTimeLimit, kTimeLimit);
        const double keyValueNumber = numberValue(key[1]);
        const auto interpolation = static_cast<AnimationInterpolation>(wholeValue(key[2], 0, 2));
        property.keys.push_back({time, keyValueNumber, interpolation});
    }
    return property;
}

// Each member is checked alone, and 0 is accepted for beatsPerBar and beatUnit. Relations between
// members are not tested in this function; the validate() call at the end of the read sees the
// whole result.
BeatGrid readBeatGrid(const QJsonObject& object)
{
    BeatGrid grid;
    grid.bpm = requireJsonNumber(object, "bpm");
    grid.originUs = requireTime(object, "originUs");
    grid.firstUs = requireTime(object, "firstUs");
    grid.endUs = requireTime(object, "endUs");
    grid.beatsPerBar = static_cast<std::int32_t>(requireWhole(object, "beatsPerBar", 0, 32));
    grid.beatUnit = static_cast<std::int32_t>(requireWhole(object, "beatUnit", 0, 16));
    grid.enabled = requireJsonBool(object, "enabled");
    grid.edited = requireJsonBool(object, "edited");
    grid.analysisId = requireJsonString(object, "analysisId");
    return grid;
}

AnimationLayer readLayer(const QJsonValue& value, int version)
{
    const QJsonObject object = requireObject(value);
    AnimationLayer layer;
    layer.id = requireJsonString(object, "id");
    layer.name = requireJsonString(object, "name");
    layer.assetId = requireJsonString(object, "assetId");
    // Kind 6 exists from version 2 on, so a version 1 file that uses it is refused.
    layer.kind = static_cast<AnimationLayerKind>(requireWhole(object, "kind", 0, version == 1 ? 5 : 6));
    layer.visible = requireJsonBool(object, "visible");
    layer.locked = requireJsonBool(object, "locked");
    if (version >= 2) {
        layer.audioEnabled = requireJsonBool(object, "audioEnabled");
        layer.audioVolume = requireJsonNumber(object, "audioVolume");
    }
    // Checks are cumulative: a version 3 layer passes through this block and the one above, a
    // version 2 layer only through the one above. A further version would add its own block and
    // leave these alone.
    if (version >= 3) {
        layer.markers = readAnimationMarkers(member(object, "markers"));
        // Three outcomes: an object is read as a grid, null leaves the layer without one, and
        // anything else, including a missing member, fails.
        const QJsonValue grid = member(object, "beatGrid");
        if (grid.isObject())
            layer.beatGrid = readBeatGrid(grid.toObject());
        else if (!grid.isNull()) // an absent member is undefined, not null
            fault();
        for (const QJsonValue onset : requireArray(member(object, "excludedOnsets"), kAnimationMaxExcludedOnsets))
            layer.excludedOnsets.push_back(wholeValue(onset, 0, kTimeLimit));
    }
    layer.solo = requireJsonBool(object, "solo");
    layer.lockAspect = requireJsonBool(object, "lockAspect");
    layer.startUs = requireTime(object, "startUs");
    layer.durationUs = requireTime(object, "durationUs");
    layer.sourceOffsetUs = requireTime(object, "sourceOffsetUs");
    layer.anchorX = requireJsonNumber(object, "anchorX");
    layer.anchorY = requireJsonNumber(object, "anchorY");
    const QJsonArray properties = member(object, "properties").toArray(); // not an array: empty, and fails
    // The count must match exactly, so changing kAnimationPropertyCount would make the files
    // written before unreadable without a version step.
    if (properties.size() != static_cast<qsizetype>(kAnimationPropertyCount))
        fault();
    // The index is the property's identity, matching the order in which layerToJson wrote the
    // array.
    for (std::uint32_t i = 0; i < kAnimationPropertyCount; ++i)
        layer.properties[i] = readProperty(properties[i]);
    // The upper bound is 2^32 - 1, the largest 32-bit value, so every colour word fits and the
    // narrowing cast drops no bits.
    layer.rgba = static_cast<std::uint32_t>(requireWhole(object, "rgba", 0, 4'294'967'295.0));
    layer.text = requireJsonString(object, "text");
    layer.fontFamily = requireJsonString(object, "fontFamily");
    layer.fontSize = requireJsonNumber(object, "fontSize");
    return layer;
}

AnimationComposition readComposition(const QJsonValue& value, int version)
{
    const QJsonObject object = requireObject(value);
    AnimationComposition composition;
    // Versions 1 and 2 leave the markers empty. For version 3 the member is required, though its
    // array may be empty.
    if (version >= 3)
        composition.markers = readAnimationMarkers(member(object, "markers"));
    composition.id = requireJsonString(object, "id");
    composition.name = requireJsonString(object, "name");
    composition.revision = readAuthoringRevision(object);
    composition.durationUs = requireTime(object, "durationUs");
    composition.fps = static_cast<std::int32_t>(requireWhole(object, "fps", 0, kAnimationMaxFps));
    // The layers keep their order from the file, and one bad layer fails the whole read, since
    // nothing here catches the exception.
    for (const QJsonValue layer : requireArray(member(object, "layers"), kAnimationMaxLayers))
        composition.layers.push_back(readLayer(layer, version));
    return composition;
}

QString assetFolder(const QString& projectFilePath)
{
    // Gives the directory that holds the project file: "/shows/a/p.vqx" yields "/shows/a". A
    // relative project path is resolved against the process's working directory, so callers should
    // pass an absolute one.
    return QFileInfo(projectFilePath).absolutePath();
}

} // namespace

// Used for the markers of layers and of compositions alike, so a change of format here affects
// both. No markers give an empty array, not null, which is what the reader requires.
QJsonArray writeAnimationMarkers(const std::vector<AnimationMarker>& markers)
{
    QJsonArray array;
    for (const AnimationMarker& marker : markers) {
        array.append(QJsonObject{
            {QStringLiteral("id"), text(marker.id)},
            {QStringLiteral("name"), text(marker.name)},
            {QStringLiteral("analysisId"), text(marker.analysisId)},
            {QStringLiteral("timeUs"), number(marker.timeUs)},
            {QStringLiteral("type"), static_cast<int>(marker.type)},
            {QStringLiteral("source"), static_cast<int>(marker.source)},
            {QStringLiteral("edited"), marker.edited},
            {QStringLiteral("strength"), marker.strength},
        });
    }
    return array;
}

std::vector<AnimationMarker> readAnimationMarkers(const QJsonValue& value)
{
    std::vector<AnimationMarker> markers;
    // Anything but an array throws, a missing member included; callers decide by version whether
    // to call at all.
    for (const QJsonValue element : requireArray(value, kAnimationMaxMarkers)) {
        const QJsonObject object = requireObject(element);
        AnimationMarker marker;
        // The ranges mirror the enum values the format knows, 0 to 2 for the type and 0 or 1 for
        // the source. A new enumerator must widen its range here, or files that use it cannot be
        // read back.
        marker.type = static_cast<AnimationMarkerType>(requireWhole(object, "type", 0, 2));
        marker.source = static_cast<AnimationMarkerSource>(requireWhole(object, "source", 0, 1));
        marker.id = requireJsonString(object, "id");
        marker.name = requireJsonString(object, "name");
        marker.analysisId = requireJsonString(object, "analysisId");
        marker.timeUs = requireTime(object, "timeUs");
        marker.edited = requireJsonBool(object, "edited");
        marker.strength = requireJsonNumber(object, "strength");
        markers.push_back(std::move(marker));
    }
    return markers;
}

QJsonObject animationAuthoringToJson(const AnimationAuthoring& authoring)
{
    QJsonArray assets;
    for (const AnimationAsset& asset : authoring.assets)
        assets.append(assetToJson(asset));
    QJsonArray compositions;
    for (const AnimationComposition& composition : authoring.compositions)
        compositions.append(compositionToJson(composition));
    return QJsonObject{
        {QStringLiteral("version"), kWrittenVersion},
        {QStringLiteral("assets"), assets},
        {QStringLiteral("compositions"), compositions},
    };
}

AnimationAuthoring animationAuthoringFromJson(const QJsonObject& object)
{
    const double versionNumber = requireJsonNumber(object, "version");
    // Compared as a double before the cast: 2.5 is refused here, whereas the cast alone would turn
    // it into 2.
    if (versionNumber != 1 && versionNumber != 2 && versionNumber != 3)
        fault();
    const int version = static_cast<int>(versionNumber);

    const QJsonValue assetsValue = member(object, "assets");
    const QJsonValue compositionsValue = member(object, "compositions");
    if (!assetsValue.isArray() || !compositionsValue.isArray())
        fault();
    const QJsonArray assets = requireArray(assetsValue, kAnimationMaxAssets);
    const QJsonArray compositions = requireArray(compositionsValue, kAnimationMaxCompositions);

    AnimationAuthoring authoring;
    authoring.assets.reserve(static_cast<std::size_t>(assets.size()));
    for (const QJsonValue asset : assets)
        authoring.assets.push_back(readAsset(asset, version));
    authoring.compositions.reserve(static_cast<std::size_t>(compositions.size()));
    for (const QJsonValue composition : compositions)
        authoring.compositions.push_back(readComposition(composition, version));

    // Runs last because it needs the finished object. Its failure carries validate()'s own text
    // instead of the general one, but the exception type is the same, so one handler covers both.
    if (const std::optional<std::string> error = authoring.validate())
        throw std::runtime_error(*error);
    return authoring;
}

QJsonValue animationCaptureSourceToJson(const std::optional<AnimationCaptureSource>& source)
{
    // No source is written as null, which the reader below turns back into an empty optional.
    if (!source)
        return QJsonValue(QJsonValue::Null);
    return QJsonObject{
        {QStringLiteral("compositionId"), text(source->compositionId)},
        {QStringLiteral("revision"), revisionText(source->revision)},
        {QStringLiteral("mappingSignature"), text(source->mappingSignature)},
        {QStringLiteral("firstUs"), number(source->firstUs)},
        {QStringLiteral("endUs"), number(source->endUs)},
        {QStringLiteral("fps"), source->fps},
        {QStringLiteral("manuallyEdited"), source->manuallyEdited},
    };
}

std::optional<AnimationCaptureSource> animationCaptureSourceFromJson(const QJsonValue& value)
{
    // A missing member counts as no source here, unlike a layer's beatGrid, where only an explicit
    // null does. Any other value that is not an object throws.
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    const QJsonObject object = requireObject(value);
    AnimationCaptureSource source;
    const std::int64_t fps = requireTime(object, "fps"); // range-checked before narrowing
    source.compositionId = requireJsonString(object, "compositionId");
    source.mappingSignature = requireJsonString(object, "mappingSignature");
    source.revision = readAuthoringRevision(object);
    source.firstUs = requireTime(object, "firstUs");
    source.endUs = requireTime(object, "endUs");
    source.manuallyEdited = requireJsonBool(object, "manuallyEdited");
    // Sizes are counted in UTF-8 bytes, not characters, so a three-byte character takes three of
    // the allowed id bytes. The span must not be empty: firstUs 1000 with endUs 1000 fails, with
    // endUs 1001 it passes.
    if (source.compositionId.empty() || source.compositionId.size() > kAnimationMaxIdBytes ||
        source.mappingSignature.size() != 64 || source.firstUs >= source.endUs || fps < 1 || fps > kAnimationMaxFps)
        fault();
    source.fps = static_cast<std::int32_t>(fps);
    return source;
}

QJsonObject animationAuthoringToPortableJson(const AnimationAuthoring& authoring, const QString& projectFilePath)
{
    const QDir folder(assetFolder(projectFilePath));
    // Works on a copy, so the caller's data keeps its absolute paths while the project stays open.
    AnimationAuthoring portable = authoring;
    for (AnimationAsset& asset : portable.assets) {
        const QString path = QString::fromStdString(asset.path);
        // With the project in "/shows/a", "/shows/media/clip.mp4" becomes "../media/clip.mp4", so
        // both folders can be moved together. A path that is already relative is written
        // unchanged. On Windows a file on another drive has no relative form and stays absolute.
        if (QDir::isAbsolutePath(path))
            asset.path = folder.relativeFilePath(path).toStdString();
    }
    return animationAuthoringToJson(portable);
}

// The counterpart of the portable writer, changing the authoring in place. It needs the path the
// project was opened from, since the stored paths are relative to that folder.
void resolveAnimationAssetPaths(AnimationAuthoring& authoring, const QString& projectFilePath)
{
    const QDir folder(assetFolder(projectFilePath));
    for (AnimationAsset& asset : authoring.assets) {
        const QString path = QString::fromStdString(asset.path);
        // Absolute paths are left alone, so a second call with the same data changes nothing more.
        if (QDir::isRelativePath(path))
            asset.path = folder.absoluteFilePath(path).toStdString();
    }
}

} // namespace orvane
