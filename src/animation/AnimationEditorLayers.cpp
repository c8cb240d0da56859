// The animation editor's layer operations: adding, deleting, duplicating, splitting, ordering and fitting layers, and their keys.
#include "animation/AnimationEditorWidget.h"

#include "model/AnimationCanvasMapping.h"
#include "model/AnimationLookup.h"
#include "model/ProjectDocument.h"
#include "session/ProjectSession.h"

#include <QComboBox>
#include <QMessageBox>
#include <QStackedWidget>

#include <algorithm>
#include <exception>
#include <stdexcept>

namespace orvane {

namespace {

// Adds, removes, copies, splits, reorders and resizes the layers of the current composition, and
// edits the keys of their properties. Each operation checks its preconditions, works on its own
// copy of a layer or composition, and hands the result with a caption in the chosen language to
// editComposition or editLayer, so an early return or a caught error leaves the layers as they
// were. The selected layer id and the playhead are shared state: new layers start at the playhead,
// and property edits apply at layerTime(). Times are whole microseconds, and 1'000 of them is the
// shortest clip made here.
constexpr std::int64_t kMinimumClipUs = 1'000;
// These numbers serve both as the property argument the editor passes in and as the index given to
// layer.property(), so they must stay in step with AnimationPropertyIndex.
constexpr int kWidth = 2;
constexpr int kHeight = 3;
constexpr int kOpacity = 5;

// Property indices come from the editor's own rows and signals; anything else is a programming error.
std::uint32_t checkedProperty(int property)
{
    // The range is tested on the signed value, before the cast: -1 would otherwise turn into a
    // huge unsigned index.
    if (property < 0 || property >= int(kAnimationPropertyCount))
        throw std::invalid_argument("Unknown animation property.");
    return std::uint32_t(property);
}

// Exclusive end in composition time: a layer starting at 2'000'000 and lasting 3'000'000 ends at
// 5'000'000.
std::int64_t layerEnd(const AnimationLayer& layer)
{
    return layer.startUs + layer.durationUs;
}

// The time a new layer lasts when nothing else decides it: the rest of the composition after the
// playhead, but never less than the shortest clip.
std::int64_t remainingDuration(const AnimationComposition& composition, std::int64_t playheadUs)
{
    // With a 10'000'000 composition and the playhead at 9'999'500 the rest is 500, so the result
    // is 1'000. A playhead at or past the end also gives 1'000.
    const std::int64_t rest = composition.durationUs - playheadUs;
    return rest > kMinimumClipUs ? rest : kMinimumClipUs;
}

// Kinds that play through a source over time. They bring their own duration, and splitting them
// must also advance the source offset; for other kinds neither applies.
bool isTimedMedia(AnimationLayerKind kind)
{
    return kind == AnimationLayerKind::Video || kind == AnimationLayerKind::Audio;
}

} // namespace

// Turns a failed geometry computation into a status message and an empty result, so callers can
// simply return without reporting anything themselves.
std::optional<QSize> AnimationEditorWidget::canvasPixelSize()
{
    try {
        return computeAnimationCanvasGeometry(m_session->document()).pixelSize;
    } catch (const std::exception& error) {
        showStatus(QString::fromUtf8(error.what()));
        return std::nullopt;
    }
}

// Fills in the defaults shared by new layers, with a fresh id and the start at the playhead. It
// does not set kind, name, asset id or duration; the caller must do so before storing the layer.
// Nothing is added to the document here.
AnimationLayer AnimationEditorWidget::newLayer(QSize canvas) const
{
    AnimationLayer layer;
    layer.id = makeAnimationId();
    layer.visible = true;
    layer.locked = false;
    layer.solo = false;
    layer.lockAspect = true;
    layer.audioEnabled = true;
    layer.audioVolume = 1.0;
    layer.startUs = m_currentTimeUs;
    layer.sourceOffsetUs = 0;
    layer.properties = defaultAnimationProperties();
    // X and Y place the anchor, and the anchor is the middle of the layer (0.5, 0.5), so the
    // canvas centre centres it: 960, 540 on a 1920 x 1080 canvas.
    layer.property(AnimationPropertyIndex::X).value = canvas.width() / 2.0;
    layer.property(AnimationPropertyIndex::Y).value = canvas.height() / 2.0;
    layer.property(AnimationPropertyIndex::Width).value = 256;
    layer.property(AnimationPropertyIndex::Height).value = 256;
    layer.property(AnimationPropertyIndex::Rotation).value = 0;
    layer.property(AnimationPropertyIndex::Opacity).value = 1.0;
    layer.anchorX = 0.5;
    layer.anchorY = 0.5;
    layer.rgba = 0x00B7FFFFu;
    layer.text = "Orvane";
    layer.fontFamily.clear();
    layer.fontSize = 64.0;
    return layer;
}

// Places an asset at the playhead as a new last layer, creating a composition first if there is
// none. An unknown asset id ends the call before anything is created.
void AnimationEditorWidget::addAssetLayer(const std::string& assetId)
{
    // A copy: adding the first composition below changes the document the lookup points into.
    auto storedAsset = [this, &assetId]() -> std::optional<AnimationAsset> {
        if (const AnimationAsset* asset = findAsset(m_session->document(), assetId))
            return *asset;
        return std::nullopt;
    };
    std::optional<AnimationAsset> asset = storedAsset();
    if (!asset)
        return;

    // The new composition is numbered by how many exist already; a document without authoring data
    // counts as zero.
    if (!currentComposition()) {
        const auto& authoring = m_session->document().animationAuthoring;
        const std::size_t count = authoring ? authoring->compositions.size() : 0;
        if (!appendComposition(blankComposition(numberedCompositionName(m_english, count)),
                               pickLanguageText(m_english, "新建动画", "New animation")))
            return;
        // Looked up again because the document has just changed; the asset must still be in it for
        // the layer to refer to it.
        asset = storedAsset();
        if (!asset)
            return;
    }
    // Fetched only after the possible append, since a pointer taken earlier might not survive that
    // change.
    const AnimationComposition* composition = currentComposition();
    if (!composition)
        return;
    const std::optional<QSize> canvas = canvasPixelSize();
    if (!canvas)
        return;

    AnimationLayer layer = newLayer(*canvas);
    layer.name = asset->name;
    layer.assetId = asset->id;
    layer.kind = asset->kind;
    // Video and audio last as long as their source. Other assets fill the rest of the composition
    // from the playhead.
    layer.durationUs = isTimedMedia(asset->kind) ? asset->durationUs : remainingDuration(*composition, m_currentTimeUs);
    // Scales the asset to the largest size that fits the canvas with its proportions kept. For
    // 1000 x 500 on 1920 x 1080 the ratios are 2.16 down and 1.92 across; the smaller gives 1920 x
    // 960. Assets without a size, such as sound, keep the 256 x 256 default.
    if (asset->width > 0 && asset->height > 0) {
        const double scale = std::min(double(canvas->height()) / asset->height, double(canvas->width()) / asset->width);
        layer.property(AnimationPropertyIndex::Width).value = asset->width * scale;
        layer.property(AnimationPropertyIndex::Height).value = asset->height * scale;
    }

    // The first clip with its own length decides how long an empty composition is; afterwards
    // additions only ever lengthen it.
    std::int64_t duration = layerEnd(layer);
    // A 4 s video added at 0 to an empty 10 s composition makes it 4 s long. If the composition
    // already has a layer, or the new one is not timed media, the length stays at least 10 s.
    if (!composition->layers.empty() || !isTimedMedia(layer.kind)) {
        duration = std::max(duration, composition->durationUs);
        for (const AnimationLayer& existing : composition->layers)
            duration = std::max(duration, layerEnd(existing));
    }
    // False only for an audio layer that leaves the composition's length unchanged; deleteLayer
    // applies the same rule.
    const bool bump = !(layer.kind == AnimationLayerKind::Audio && duration == composition->durationUs);

    m_selectedLayerId = layer.id;
    editComposition(
        pickLanguageText(m_english, "添加素材图层", "Add media layer"),
        [&layer, duration](AnimationComposition& edited) {
            edited.layers.push_back(layer);
            edited.durationUs = duration;
        },
        bump);
    m_authoringStack->setCurrentIndex(1);
}

// Adds a layer that needs no asset. Its length never changes the composition's own duration,
// unlike addAssetLayer.
void AnimationEditorWidget::addBuiltin(AnimationLayerKind kind)
{
    if (!currentComposition())
        newComposition();
    // Checked a second time because newComposition() may not have produced one.
    if (!currentComposition())
        return;
    const std::optional<QSize> canvas = canvasPixelSize();
    const AnimationComposition* composition = currentComposition();
    if (!canvas || !composition)
        return;

    AnimationLayer layer = newLayer(*canvas);
    layer.kind = kind;
    double width = 256;
    double height = 256;
    switch (kind) {
    case AnimationLayerKind::Solid:
        layer.name = pickLanguageText(m_english, "纯色", "Solid").toStdString();
        width = canvas->width();
        height = canvas->height();
        break;
    case AnimationLayerKind::Text:
        // The 420 x 108 box is also what fitMaterial takes as the natural size of a text layer, so
        // the two places must agree.
        layer.name = pickLanguageText(m_english, "文字", "Text").toStdString();
        width = 420;
        height = 108;
        break;
    case AnimationLayerKind::Ellipse:
        layer.name = pickLanguageText(m_english, "椭圆", "Ellipse").toStdString();
        break;
    // Any other kind gets the rectangle's name and the 256 x 256 size, while layer.kind keeps the
    // value passed in.
    default:
        layer.name = pickLanguageText(m_english, "矩形", "Rectangle").toStdString();
        break;
    }
    layer.property(AnimationPropertyIndex::Width).value = width;
    layer.property(AnimationPropertyIndex::Height).value = height;
    layer.durationUs = remainingDuration(*composition, m_currentTimeUs);

    m_selectedLayerId = layer.id;
    editComposition(
        pickLanguageText(m_english, "添加图层", "Add layer"),
        [&layer](AnimationComposition& edited) { edited.layers.push_back(layer); }, true);
    m_authoringStack->setCurrentIndex(1);
}

// Removes the selected layer unless it is locked, and shortens the composition to the end of the
// last remaining layer. The result is prepared in full on a copy, because the new duration must be
// known to decide the bump flag.
void AnimationEditorWidget::deleteLayer()
{
    const std::optional<AnimationLayer> layer = selectedLayer();
    if (!layer)
        return;
    if (layer->locked) {
        showStatus(pickLanguageText(m_english, "此图层已锁定。", "This layer is locked."));
        return;
    }
    AnimationComposition prepared = *currentComposition();
    std::erase_if(prepared.layers, [&](const AnimationLayer& candidate) { return candidate.id == layer->id; });
    // Removing the last layer keeps the duration. Otherwise it can only shrink: with layers left
    // that end at 4 s and 6 s, a 10 s composition becomes 6 s. Empty time that was already at the
    // end is trimmed too.
    if (!prepared.layers.empty()) {
        std::int64_t latest = kMinimumClipUs;
        for (const AnimationLayer& remaining : prepared.layers)
            latest = std::max(latest, layerEnd(remaining));
        if (latest < prepared.durationUs) {
            prepared.durationUs = latest;
            pause();
        }
    }
    const bool bump =
        !(layer->kind == AnimationLayerKind::Audio && prepared.durationUs == currentComposition()->durationUs);
    m_selectedLayerId.clear();
    editComposition(
        pickLanguageText(m_english, "删除图层", "Delete layer"),
        [&prepared](AnimationComposition& edited) { edited = prepared; }, bump);
}

// The copy keeps the start time, lock state and keys of the original and goes to the end of the
// layer list. A locked layer can be duplicated, since the original is not changed.
void AnimationEditorWidget::duplicateLayer()
{
    std::optional<AnimationLayer> copy = selectedLayer();
    if (!copy)
        return;
    copy->id = makeAnimationId();
    copy->name += pickLanguageText(m_english, " 副本", " copy").toStdString();
    // Markers need ids of their own as well, or those of the copy would share theirs with the
    // original.
    for (AnimationMarker& marker : copy->markers)
        marker.id = makeAnimationId();
    m_selectedLayerId = copy->id;
    editComposition(
        pickLanguageText(m_english, "复制图层", "Duplicate layer"),
        [&copy](AnimationComposition& edited) { edited.layers.push_back(*copy); }, true);
}

// Cuts the selected layer at the playhead: the original is shortened and a copy for the remainder
// is inserted right after it in the list.
void AnimationEditorWidget::splitLayer()
{
    const std::optional<AnimationLayer> layer = selectedLayer();
    if (!layer || layer->locked)
        return;
    // The cut is relative to the layer's start. At least 1'000 must lie before it and more than
    // 1'000 after it, so neither part falls below the shortest clip.
    const std::int64_t cut = m_currentTimeUs - layer->startUs;
    if (cut < kMinimumClipUs || cut >= layer->durationUs - kMinimumClipUs) {
        showStatus(pickLanguageText(m_english, "播放头必须位于片段内部。", "The playhead must be inside the clip."));
        return;
    }
    AnimationLayer second = *layer;
    try {
        // Keys keep their place in composition time, which can push one of them out of the range
        // the document accepts; then nothing is split.
        second.offsetKeyTimes(cut);
    } catch (const std::exception& error) {
        showStatus(QString::fromUtf8(error.what()));
        return;
    }
    second.id = makeAnimationId();
    for (AnimationMarker& marker : second.markers)
        marker.id = makeAnimationId();
    second.name += " 2";
    // A video starting at 2 s and lasting 5 s, split at 3.5 s, has its cut at 1.5 s: the first
    // part lasts 1.5 s, the second starts at 3.5 s and lasts 3.5 s. Its source offset grows by 1.5
    // s, so playback continues where the first part stops.
    second.startUs = m_currentTimeUs;
    second.durationUs = layer->durationUs - cut;
    if (isTimedMedia(second.kind))
        second.sourceOffsetUs += cut;

    const std::string firstId = layer->id;
    editComposition(
        pickLanguageText(m_english, "分割图层", "Split layer"),
        [&](AnimationComposition& edited) {
            for (auto it = edited.layers.begin(); it != edited.layers.end(); ++it)
                if (it->id == firstId) {
                    // Shortened before the insert, which invalidates the iterator; for the same
                    // reason the loop is left straight afterwards.
                    it->durationUs = cut;
                    edited.layers.insert(std::next(it), second);
                    return;
                }
        },
        true);
    // The selection moves to the second part only after the edit, so the inspector and preview are
    // refreshed explicitly here.
    m_selectedLayerId = second.id;
    m_authoringStack->setCurrentIndex(1);
    refreshInspector();
    refreshPreview();
}

// Moves a layer so that it ends up at position index in the list. An index out of range, an
// unknown id, a locked layer or an unchanged position returns before any edit is made.
void AnimationEditorWidget::moveLayerTo(const std::string& layerId, int index)
{
    const AnimationComposition* composition = currentComposition();
    if (!composition || index < 0 || std::size_t(index) >= composition->layers.size())
        return;
    const auto found = std::find_if(composition->layers.begin(), composition->layers.end(),
                                    [&](const AnimationLayer& layer) { return layer.id == layerId; });
    if (found == composition->layers.end() || found->locked || found - composition->layers.begin() == index)
        return;
    pause();
    m_selectedLayerId = layerId;
    editComposition(
        pickLanguageText(m_english, "图层顺序", "Layer order"),
        [&layerId, index](AnimationComposition& edited) {
            auto& layers = edited.layers;
            // Searched again because iterators from the check above belong to another container
            // than the composition being edited.
            const auto from = std::find_if(layers.begin(), layers.end(),
                                           [&](const AnimationLayer& layer) { return layer.id == layerId; });
            if (from == layers.end() || std::size_t(index) >= layers.size())
                return;
            const auto to = layers.begin() + index;
            // Both rotations shift only the layers between the two positions and keep their
            // relative order. In A B C D, moving A to 2 gives B C A D, and moving D to 1 gives A D
            // B C.
            if (from < to)
                std::rotate(from, from + 1, to + 1);
            else
                std::rotate(to, from, from + 1);
        },
        true);
}

// The mode is the row of the fit chooser: 1 fits inside the canvas, 2 fills it, 3 stretches to it.
// Row 0, free transform, changes nothing. The layer is also centred and its rotation set to zero,
// all at the current layer time.
void AnimationEditorWidget::fitMaterial(int mode)
{
    std::optional<AnimationLayer> layer = selectedLayer();
    if (mode <= 0 || mode > 3 || !layer || layer->locked)
        return;
    const std::optional<QSize> canvas = canvasPixelSize();
    if (!canvas)
        return;
    const std::int64_t t = layerTime();
    AnimatedProperty& width = layer->property(AnimationPropertyIndex::Width);
    AnimatedProperty& height = layer->property(AnimationPropertyIndex::Height);
    // Shapes have no natural size, so their present size at this time supplies the proportions.
    double naturalWidth = width.valueAt(t);
    double naturalHeight = height.valueAt(t);
    if (const AnimationAsset* asset = layerAsset(*layer)) {
        naturalWidth = asset->width;
        naturalHeight = asset->height;
    } else if (layer->kind == AnimationLayerKind::Text) {
        naturalWidth = 420;
        naturalHeight = 108;
    }
    const double canvasWidth = canvas->width();
    const double canvasHeight = canvas->height();
    try {
        if (mode == 3) {
            width.setValueAt(t, canvasWidth);
            height.setValueAt(t, canvasHeight);
        } else {
            const double across = canvasWidth / naturalWidth;
            const double down = canvasHeight / naturalHeight;
            // A 1000 x 1000 asset on a 1920 x 1080 canvas has ratios 1.92 and 1.08: mode 1 gives
            // 1080 x 1080, mode 2 gives 1920 x 1920 with the excess beyond the canvas.
            const double scale = mode == 1 ? std::min(across, down) : std::max(across, down);
            width.setValueAt(t, naturalWidth * scale);
            height.setValueAt(t, naturalHeight * scale);
        }
        // Runs after the sizes are set, as it reads the new ones. The position is that of the
        // anchor, so an off-centre anchor is compensated: anchor 0 with width 800 on a 1920 canvas
        // gives -400 + 960 = 560, and the layer spans 560 to 1360.
        layer->property(AnimationPropertyIndex::X)
            .setValueAt(t, (layer->anchorX - 0.5) * width.valueAt(t) + canvasWidth / 2);
        layer->property(AnimationPropertyIndex::Y)
            .setValueAt(t, (layer->anchorY - 0.5) * height.valueAt(t) + canvasHeight / 2);
        layer->property(AnimationPropertyIndex::Rotation).setValueAt(t, 0);
    } catch (const std::exception& error) {
        // A natural size of zero gives no finite scale.
        showStatus(QString::fromUtf8(error.what()));
        return;
    }
    // Stretching gives up the proportions, so the lock is released; otherwise the next width or
    // height edit would scale the other side along.
    layer->lockAspect = mode != 3;
    editLayer(*layer, pickLanguageText(m_english, "素材适配", "Fit material"));
}

void AnimationEditorWidget::setMaterialProperty(int property, double value)
{
    const std::uint32_t index = checkedProperty(property);
    std::optional<AnimationLayer> layer = selectedLayer();
    if (!layer || layer->locked)
        return;
    const std::int64_t t = layerTime();
    try {
        // With the aspect locked, the other side follows by the same ratio: changing width 200 to
        // 300 turns height 100 into 150. This must precede the write to the edited property, whose
        // old value is the divisor.
        if ((property == kWidth || property == kHeight) && layer->lockAspect) {
            const AnimatedProperty& edited = layer->property(index);
            AnimatedProperty& other = layer->property(std::uint32_t(property == kWidth ? kHeight : kWidth));
            // If only the edited side is animated, the other first gets a key at 0 holding its
            // constant size, so that both sides are keyed. A size of zero has no ratio, and the
            // other side then keeps its value.
            const double before = edited.valueAt(t);
            if (!edited.keys.empty() && other.keys.empty())
                other.keys.push_back({0, other.value, AnimationInterpolation::Linear});
            if (before != 0)
                other.setValueAt(t, value * other.valueAt(t) / before);
        }
        // Opacity arrives in percent and is stored as a fraction: 75 becomes 0.75.
        layer->property(index).setValueAt(t, property == kOpacity ? value / 100 : value);
    } catch (const std::exception& error) {
        showStatus(QString::fromUtf8(error.what()));
        refreshInspector();
        return;
    }
    editLayer(*layer, pickLanguageText(m_english, "素材属性", "Material property"));
}

void AnimationEditorWidget::addKeyframe(int property)
{
    const std::uint32_t index = checkedProperty(property);
    std::optional<AnimationLayer> layer = selectedLayer();
    if (!layer || layer->locked)
        return;
    const std::int64_t t = layerTime();
    AnimatedProperty& animated = layer->property(index);
    // The first key takes over the constant value. Later keys take the value the curve already has
    // at this time, so adding one does not alter the value there.
    if (animated.keys.empty())
        animated.keys.push_back({t, animated.value, AnimationInterpolation::Linear});
    else
        animated.setValueAt(t, animated.valueAt(t));
    // The chooser's rows must be in the order of the enum. The clamp turns -1, a chooser with no
    // selection, into the first row.
    const auto interpolation =
        static_cast<AnimationInterpolation>(std::clamp(m_interpolationCombo->currentIndex(), 0, 2));
    // Also reaches a key that was already at this time, so adding again there changes its
    // interpolation.
    for (AnimationKey& key : animated.keys)
        if (key.timeUs == t)
            key.interpolation = interpolation;
    editLayer(*layer, pickLanguageText(m_english, "添加关键帧", "Add keyframe"));
}

void AnimationEditorWidget::deleteKeyframe(int property, std::int64_t layerTimeUs)
{
    const std::uint32_t index = checkedProperty(property);
    std::optional<AnimationLayer> layer = selectedLayer();
    if (!layer || layer->locked)
        return;
    AnimatedProperty& animated = layer->property(index);
    // Read before the key is erased: when the last key goes, the property stays at this value
    // instead of falling back to an older constant.
    const double value = animated.valueAt(layerTimeUs);
    // Only an exact time match removes a key; without one no edit is made.
    if (std::erase_if(animated.keys, [&](const AnimationKey& key) { return key.timeUs == layerTimeUs; }) == 0)
        return;
    if (animated.keys.empty())
        animated.value = value;
    editLayer(*layer, pickLanguageText(m_english, "删除关键帧", "Delete keyframe"));
}

// Switches a property between constant and keyed. Whether it has keys decides the direction, and
// only removing them asks for confirmation.
void AnimationEditorWidget::togglePropertyAnimation(int property)
{
    const std::uint32_t index = checkedProperty(property);
    std::optional<AnimationLayer> layer = selectedLayer();
    if (!layer || layer->locked)
        return;
    const bool disable = !layer->property(index).keys.empty();
    if (disable) {
        const auto answer = QMessageBox::question(
            this, QStringLiteral("Orvane"),
            pickLanguageText(m_english, "关闭此属性动画并移除关键帧？可撤销。",
                             "Disable this property animation and remove its keys? This can be undone."),
            QMessageBox::Yes | QMessageBox::No);
        // The project may have changed while the question was open; work on what it holds now.
        layer = answer == QMessageBox::Yes ? selectedLayer() : std::nullopt;
        if (!layer || layer->locked) {
            refreshInspector();
            return;
        }
    }
    // Taken after the question, so the playhead position at that moment decides which value is
    // kept.
    const std::int64_t t = layerTime();
    AnimatedProperty& animated = layer->property(index);
    if (disable) {
        // Evaluated while the keys still exist: a curve that stands at 0.4 here becomes the
        // constant 0.4.
        animated.value = animated.valueAt(t);
        animated.keys.clear();
    } else {
        animated.keys.push_back({t, animated.value, AnimationInterpolation::Linear});
    }
    editLayer(*layer, pickLanguageText(m_english, "属性动画开关", "Toggle property animation"));
}

} // namespace orvane
