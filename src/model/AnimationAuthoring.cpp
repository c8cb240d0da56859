// Validation of the animation data: the first problem found, in a fixed order.
#include "model/AnimationAuthoring.h"

#include "model/AnimationLimits.h"

#include <cmath>
#include <cstdlib>
#include <unordered_set>

namespace orvane {

namespace {

using IdSet = std::unordered_set<std::string>;

// Only ASCII letters, digits, '_' and '-' pass, whatever the locale, and the length limit counts
// bytes.
bool isIdentifier(const std::string& id)
{
    if (id.empty() || id.size() > kAnimationMaxIdBytes)
        return false;
    for (const char c : id) {
        const bool ok =
            (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '-';
        if (!ok)
            return false;
    }
    return true;
}

// Any bytes are allowed here, unlike in an identifier; only an empty or overlong name fails.
bool isName(const std::string& name)
{
    return !name.empty() && name.size() <= kAnimationMaxNameBytes;
}

// Records the id; false when it was already taken in the shared namespace.
bool claim(IdSet& ids, const std::string& id)
{
    return ids.insert(id).second;
}

bool inRange(std::int64_t value, std::int64_t lo, std::int64_t hi)
{
    return value >= lo && value <= hi;
}

bool inRange(double value, double lo, double hi)
{
    return value >= lo && value <= hi; // NaN fails
}

// `index` is the position in the layer's property array. Width and height must stay above zero,
// while properties without a case of their own may be negative. NaN and infinities fail in every
// branch.
bool isAllowedPropertyValue(std::size_t index, double value)
{
    switch (static_cast<AnimationPropertyIndex>(index)) {
    case AnimationPropertyIndex::Width:
    case AnimationPropertyIndex::Height:
        return inRange(value, 0.01, 1'000'000.0);
    case AnimationPropertyIndex::Opacity:
        return inRange(value, 0.0, 1.0);
    default:
        return std::isfinite(value) && std::abs(value) <= 1'000'000.0;
    }
}

// Marker ids need to be unique only within one list, as the set is local: two layers may use the
// same marker id, and it may equal a layer's id. `limitUs` is inclusive.
std::optional<std::string> checkMarkers(const std::vector<AnimationMarker>& markers, std::int64_t limitUs)
{
    if (markers.size() > kAnimationMaxMarkers)
        return "Too many animation markers.";
    IdSet ids;
    for (const AnimationMarker& marker : markers) {
        // A strength is either exactly -1 or within 0 to 1, so -0.5 fails. The id is claimed only
        // after its length has passed.
        const bool ok = !marker.id.empty() && marker.id.size() <= kAnimationMaxIdBytes && claim(ids, marker.id) &&
                        marker.name.size() <= kAnimationMaxNameBytes &&
                        marker.analysisId.size() <= kAnimationMaxIdBytes && inRange(marker.timeUs, 0, limitUs) &&
                        static_cast<std::uint32_t>(marker.type) <= 2 &&
                        static_cast<std::uint32_t>(marker.source) <= 1 && std::isfinite(marker.strength) &&
                        (marker.strength == -1.0 || inRange(marker.strength, 0.0, 1.0));
        if (!ok)
            return "Invalid animation marker.";
    }
    return std::nullopt;
}

// `ids` is the set shared by the whole validation, so an id used by an earlier asset fails here.
// Audio assets also need a width and height of at least 1, although a new AnimationAsset starts
// both at 0. The pixel product is taken in 64 bits so that it cannot overflow.
std::optional<std::string> checkAsset(const AnimationAsset& asset, IdSet& ids)
{
    // Each side is also bounded because the JSON form stores at most 8,192 a side: data that passes
    // here must read back.
    const bool ok = isIdentifier(asset.id) && isName(asset.name) && claim(ids, asset.id) && !asset.path.empty() &&
                    asset.path.size() <= kAnimationMaxPathBytes &&
                    (asset.kind == AnimationLayerKind::Video || asset.kind == AnimationLayerKind::Image ||
                     asset.kind == AnimationLayerKind::Audio) &&
                    asset.width >= 1 && asset.height >= 1 && asset.width <= kAnimationMaxAssetSide &&
                    asset.height <= kAnimationMaxAssetSide &&
                    std::int64_t(asset.width) * asset.height <= kAnimationMaxAssetPixels &&
                    inRange(asset.durationUs, 0, kAnimationTimeLimitUs) && asset.sourceBytes >= 0 &&
                    asset.sourceModifiedMs >= 0;
    if (!ok)
        return "Invalid animation media asset.";
    // A waveform needs hasAudio, but an asset with audio may have an empty waveform.
    bool audioOk = asset.waveform.size() <= kAnimationMaxWaveformSamples && (asset.hasAudio || asset.waveform.empty());
    // Only audio assets need a minimum duration here. A video of duration 0 passes as an asset,
    // but no layer can use it, because checkMediaLayer demands an offset below the duration.
    if (asset.kind == AnimationLayerKind::Audio && (asset.durationUs < kAnimationMinDurationUs || !asset.hasAudio))
        audioOk = false;
    for (const double sample : asset.waveform)
        audioOk = audioOk && inRange(sample, 0.0, 1.0); // -0.0 passes
    if (!audioOk)
        return "Invalid audio duration or waveform.";
    return std::nullopt;
}

// The covered range must not be empty, since its end lies strictly after its start. The origin is
// held only to the time limit and may lie outside that range.
bool isValidBeatGrid(const BeatGrid& grid)
{
    return std::isfinite(grid.bpm) && inRange(grid.bpm, 20.0, 400.0) &&
           inRange(grid.originUs, 0, kAnimationTimeLimitUs) && grid.firstUs >= 0 && grid.endUs > grid.firstUs &&
           grid.endUs <= kAnimationTimeLimitUs && grid.beatsPerBar >= 1 && grid.beatsPerBar <= 32 &&
           (grid.beatUnit == 2 || grid.beatUnit == 4 || grid.beatUnit == 8 || grid.beatUnit == 16) &&
           grid.analysisId.size() <= kAnimationMaxIdBytes;
}

// Start and duration are each bounded, but their sum is not. Text and font family may be empty,
// whereas the name may not.
bool isValidLayerRecord(const AnimationLayer& layer, IdSet& ids)
{
    return isIdentifier(layer.id) && isName(layer.name) && claim(ids, layer.id) &&
           static_cast<std::uint32_t>(layer.kind) <= 6 && inRange(layer.startUs, 0, kAnimationTimeLimitUs) &&
           inRange(layer.durationUs, kAnimationMinDurationUs, kAnimationTimeLimitUs) &&
           inRange(layer.sourceOffsetUs, 0, kAnimationTimeLimitUs) && layer.text.size() <= kAnimationMaxTextBytes &&
           layer.fontFamily.size() <= kAnimationMaxNameBytes && inRange(layer.fontSize, 1.0, 4'096.0) &&
           inRange(layer.anchorX, 0.0, 1.0) && inRange(layer.anchorY, 0.0, 1.0) && inRange(layer.audioVolume, 0.0, 1.0);
}

// Relies on checkLayer having checked the layer's own fields and on validate having checked the
// assets, so ids are unique and the first match is the only one.
std::optional<std::string> checkMediaLayer(const AnimationLayer& layer, const std::vector<AnimationAsset>& assets)
{
    const AnimationAsset* asset = nullptr;
    for (const AnimationAsset& candidate : assets) {
        if (candidate.id == layer.assetId) {
            asset = &candidate;
            break;
        }
    }
    if (!asset || asset->kind != layer.kind)
        return "Animation layer refers to missing or incompatible media.";
    if (layer.hasMusicData() && !asset->hasAudio)
        return "Audio markers require an audio source.";
    // The markers already passed against the general time limit; this second pass holds them to
    // the source's length. A marker at 5 s passes the first check but fails here for a 3 s source.
    if (auto error = checkMarkers(layer.markers, asset->durationUs))
        return error;
    // Negative onsets were refused in checkLayer, so only the upper end is left to test.
    for (const std::int64_t onset : layer.excludedOnsets) {
        if (onset > asset->durationUs)
            return "Excluded markers extend beyond the audio source.";
    }
    // The grid's start needs no test of its own, as isValidBeatGrid has placed it before the end.
    if (layer.beatGrid && (layer.beatGrid->endUs > asset->durationUs || layer.beatGrid->originUs > asset->durationUs))
        return "Beat grid extends beyond the audio source.";
    // The offset is tested first so that the remainder is positive: with a 10 s source and an
    // offset of 4 s, the layer may last at most 6 s. Images are exempt, so a still can be shown
    // for longer than its asset's duration.
    if ((asset->kind == AnimationLayerKind::Video || asset->kind == AnimationLayerKind::Audio) &&
        (layer.sourceOffsetUs >= asset->durationUs || layer.durationUs > asset->durationUs - layer.sourceOffsetUs))
        return "Video/audio layer trim extends beyond its media duration.";
    return std::nullopt;
}

// The base value is checked even when keys exist and valueAt would not use it.
std::optional<std::string> checkProperties(const AnimationLayer& layer)
{
    for (std::size_t index = 0; index < layer.properties.size(); ++index) {
        const AnimatedProperty& prop = layer.properties[index];
        if (!isAllowedPropertyValue(index, prop.value) || prop.keys.size() > kAnimationMaxKeys)
            return "Invalid animated property.";
        // Starts one below the lowest allowed time, so a first key exactly at that limit still
        // counts as later than the previous one.
        std::int64_t previous = -kAnimationTimeLimitUs - 1;
        for (const AnimationKey& key : prop.keys) {
            // Times must strictly increase because valueAt searches the keys by time and divides
            // by the gap between neighbours. The unsigned cast lets one comparison catch both ends
            // of the enum: -1 becomes 4,294,967,295 and fails.
            if (key.timeUs <= previous || !inRange(key.timeUs, -kAnimationTimeLimitUs, kAnimationTimeLimitUs) ||
                !isAllowedPropertyValue(index, key.value) || static_cast<std::uint32_t>(key.interpolation) > 2)
                return "Invalid, duplicate or unordered animation keyframe.";
            previous = key.timeUs;
        }
    }
    return std::nullopt;
}

// The order of the checks decides which message a layer with several problems gets. The general
// limits come first, as checkMediaLayer then only compares against the source.
std::optional<std::string> checkLayer(const AnimationLayer& layer, const std::vector<AnimationAsset>& assets,
                                      IdSet& ids)
{
    if (auto error = checkMarkers(layer.markers, kAnimationTimeLimitUs))
        return error;
    if (layer.excludedOnsets.size() > kAnimationMaxExcludedOnsets)
        return "Invalid excluded audio markers.";
    for (const std::int64_t onset : layer.excludedOnsets) {
        if (!inRange(onset, 0, kAnimationTimeLimitUs))
            return "Invalid excluded audio markers.";
    }
    if (layer.beatGrid && !isValidBeatGrid(*layer.beatGrid))
        return "Invalid animation beat grid.";
    // This also proves the kind to be a known one before the branch below depends on it.
    if (!isValidLayerRecord(layer, ids))
        return "Invalid animation layer.";
    if (isMediaLayerKind(layer.kind)) {
        if (auto error = checkMediaLayer(layer, assets))
            return error;
    } else if (layer.hasMusicData()) {
        return "Audio markers require an audio source.";
    }
    return checkProperties(layer);
}

// The lower bounds on duration and fps are tested before the product, so neither unsigned cast can
// wrap a negative number. The product is frames times one million: 10 s at 60 fps gives
// 600,000,000.
bool isValidCompositionRecord(const AnimationComposition& composition, IdSet& ids)
{
    return isIdentifier(composition.id) && isName(composition.name) && claim(ids, composition.id) &&
           composition.revision != 0 &&
           inRange(composition.durationUs, kAnimationMinDurationUs, kAnimationTimeLimitUs) && composition.fps >= 1 &&
           composition.fps <= kAnimationMaxFps &&
           std::uint64_t(composition.durationUs) * std::uint64_t(composition.fps) <= kAnimationMaxFrameProduct &&
           composition.layers.size() <= kAnimationMaxLayers;
}

} // namespace

// Returns nothing when the data is valid, else the message of the first problem; the data itself
// is not changed. Assets go first because the layer checks look them up and count on their fields
// being valid.
std::optional<std::string> AnimationAuthoring::validate() const
{
    if (assets.size() > kAnimationMaxAssets || compositions.size() > kAnimationMaxCompositions)
        return "Animation asset or composition count exceeds the limit.";
    IdSet ids; // assets, compositions and layers share one namespace
    for (const AnimationAsset& asset : assets) {
        if (auto error = checkAsset(asset, ids))
            return error;
    }
    for (const AnimationComposition& composition : compositions) {
        if (auto error = checkMarkers(composition.markers, kAnimationTimeLimitUs))
            return error;
        // The layer count is part of this check, so an oversized list is refused before its layers
        // are walked.
        if (!isValidCompositionRecord(composition, ids))
            return "Invalid animation composition duration, FPS, identity or layer count.";
        for (const AnimationLayer& layer : composition.layers) {
            if (auto error = checkLayer(layer, assets, ids))
                return error;
        }
    }
    return std::nullopt;
}

} // namespace orvane
