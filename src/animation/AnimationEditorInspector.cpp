// The animation editor's layer inspector: the selected layer's fields at the playhead.
#include "animation/AnimationEditorWidget.h"

#include "animation/AnimationTimelineWidget.h"
#include "animation/MusicAnalysisPanel.h"
#include "model/AnimationLimits.h"
#include "session/ProjectSession.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolButton>

#include <algorithm>
#include <cmath>

namespace orvane {

// Linear search by id; null when there is no authoring data or no asset has the layer's id. The
// pointer refers into the document, so it must not be kept across an edit.
const AnimationAsset* AnimationEditorWidget::layerAsset(const AnimationLayer& layer) const
{
    if (const auto& authoring = m_session->document().animationAuthoring)
        for (const AnimationAsset& asset : authoring->assets)
            if (asset.id == layer.assetId)
                return &asset;
    return nullptr;
}

void AnimationEditorWidget::refreshInspector()
{
    // The previous value is restored at the end instead of false, so a refresh nested in another
    // one does not clear the flag while the outer one is still filling fields.
    const bool wasRefreshing = m_refreshing;
    m_refreshing = true;
    // Read in place: playback refills the page every frame, and a layer may carry many markers. Nothing
    // below edits the document, so the pointers stay valid.
    const AnimationComposition* composition = currentComposition();
    const AnimationLayer* layer = nullptr;
    // An id that matches no layer leaves `layer` null, and the inspector then shows its empty
    // state.
    if (composition && !m_selectedLayerId.empty())
        for (const AnimationLayer& candidate : composition->layers)
            if (candidate.id == m_selectedLayerId)
                layer = &candidate;
    // Keys are timed from the start of the layer: a start at 2 s and the playhead at 5 s give 3 s.
    // Before the layer starts the time is held at 0, so the fields show its opening values.
    const std::int64_t localTime = layer ? std::max<std::int64_t>(0, m_currentTimeUs - layer->startUs) : 0;

    refreshLayerActions(composition, layer);
    refreshLayerFields(layer, localTime);
    refreshTimeControls(composition);

    m_refreshing = wasRefreshing;
    // These two run after the flag is restored, so they are not covered by this refresh's guard.
    refreshMusicAnalysisSource();
    refreshMarkerEditor();
}

// Sets a common state for the buttons first, then refines single ones by index, so the order of
// m_layerActionButtons is part of the contract. With no layer the common state, disabled, stands.
void AnimationEditorWidget::refreshLayerActions(const AnimationComposition* composition, const AnimationLayer* layer)
{
    const bool editable = layer && !layer->locked;
    for (QToolButton* button : m_layerActionButtons)
        button->setEnabled(editable);
    if (!layer || !composition)
        return;
    const bool roomForLayer = composition->layers.size() < kAnimationMaxLayers;
    // Not clamped, unlike localTime: a playhead before the layer gives a negative cut, which fails
    // the minimum test below.
    const std::int64_t cut = m_currentTimeUs - layer->startUs;
    // Needs only room for another layer, so a locked layer qualifies too.
    m_layerActionButtons[0]->setEnabled(roomForLayer);
    // Both parts must be long enough: the first is `cut` long and at least the minimum, the rest
    // is durationUs - cut and longer than the minimum. The layer limit applies because a cut adds
    // a layer.
    m_layerActionButtons[1]->setEnabled(editable && roomForLayer && cut >= kAnimationMinDurationUs &&
                                        cut < layer->durationUs - kAnimationMinDurationUs);
    // Position in the vector decides: the last layer cannot move further towards the end, nor the
    // first further towards the front.
    const bool isLast = !composition->layers.empty() && composition->layers.back().id == layer->id;
    const bool isFirst = !composition->layers.empty() && composition->layers.front().id == layer->id;
    m_layerActionButtons[3]->setEnabled(editable && !isLast);
    m_layerActionButtons[4]->setEnabled(editable && !isFirst);
}

// Everything up to the early return must cope with a null layer, since it sets visibility and
// enabling for both cases. The values are filled in only after it.
void AnimationEditorWidget::refreshLayerFields(const AnimationLayer* layer, std::int64_t localTime)
{
    const bool editable = layer && !layer->locked;
    const bool audioLayer = layer && layer->kind == AnimationLayerKind::Audio;
    m_transformSection->setVisible(!audioLayer);
    m_pivotRow->setVisible(!audioLayer);

    const AnimationAsset* asset = layer ? layerAsset(*layer) : nullptr;
    // Depends on the asset, not on the layer kind, so any layer whose asset has sound gets the
    // audio controls. It also implies a non-null layer, which is what allows reading layer->locked
    // below.
    const bool hasAudio = asset && asset->hasAudio;
    m_audioEnabledCheck->setVisible(hasAudio);
    m_audioVolumeLabel->setVisible(hasAudio);
    m_audioVolumeSpin->setVisible(hasAudio);
    m_audioEnabledCheck->setEnabled(hasAudio && !layer->locked);
    m_audioVolumeSpin->setEnabled(hasAudio && !layer->locked);
    m_audioVolumeSpin->setToolTip(pickLanguageText(m_english, "声音音量", "Audio volume"));
    if (hasAudio) {
        m_audioEnabledCheck->setChecked(layer->audioEnabled);
        // The volume is stored as a fraction and shown in percent: 0.5 appears as 50.
        m_audioVolumeSpin->setValue(layer->audioVolume * 100);
    }

    // The name can be edited on a locked layer too, unlike the fields that use `editable`.
    m_layerNameEdit->setEnabled(layer != nullptr);
    for (int i = 0; i < int(kAnimationPropertyCount); ++i) {
        m_propertySpins[i]->setEnabled(editable);
        m_keyToggleButtons[i]->setEnabled(editable);
        m_keyDiamondButtons[i]->setEnabled(editable);
        m_addKeyActions[i]->setEnabled(editable);
        // Off by default; the loop below enables it again where a key sits exactly at the
        // playhead.
        m_deleteKeyActions[i]->setEnabled(false);
        m_keyToggleButtons[i]->setToolTip(
            pickLanguageText(m_english, "启用 / 关闭属性动画", "Enable / disable property animation"));
        m_keyDiamondButtons[i]->setToolTip(
            pickLanguageText(m_english, "添加 / 更新当前时间关键帧", "Add / update keyframe at the current time"));
    }
    m_keyframeMenuButton->setEnabled(editable);
    for (QWidget* field : std::initializer_list<QWidget*>{m_inPointSpin, m_outPointSpin, m_sourceOffsetSpin,
                                                          m_lockAspectCheck, m_fitModeCombo})
        field->setEnabled(editable);
    const bool textLayer = layer && layer->kind == AnimationLayerKind::Text;
    for (QWidget* field : std::initializer_list<QWidget*>{m_textEdit, m_fontFamilyEdit, m_fontSizeSpin})
        field->setVisible(textLayer);

    // Without a layer the texts are emptied and the remaining controls disabled here, because the
    // code below dereferences `layer`.
    if (!layer) {
        m_layerNameEdit->clear();
        m_opacitySlider->setEnabled(false);
        m_pivotXSpin->setEnabled(false);
        m_pivotYSpin->setEnabled(false);
        m_keyStatusLabel->clear();
        return;
    }
    m_layerNameEdit->setText(QString::fromStdString(layer->name));
    m_visibleCheck->setChecked(layer->visible);
    m_lockedCheck->setChecked(layer->locked);
    m_soloCheck->setChecked(layer->solo);
    m_lockAspectCheck->setChecked(layer->lockAspect);
    std::size_t keyCount = 0;
    for (int i = 0; i < int(kAnimationPropertyCount); ++i) {
        const AnimatedProperty& property = layer->property(std::uint32_t(i));
        const double value = property.valueAt(localTime);
        // Property 5 is stored as a fraction and shown in percent, so 0.25 appears as 25; the
        // others are shown as stored.
        m_propertySpins[i]->setValue(i == 5 ? value * 100 : value);
        m_keyToggleButtons[i]->setChecked(!property.keys.empty());
        // The match is exact to the microsecond. It controls both the filled diamond and the
        // delete action, so a key slightly beside the playhead counts as absent.
        const bool keyHere = std::any_of(property.keys.begin(), property.keys.end(),
                                         [&](const AnimationKey& key) { return key.timeUs == localTime; });
        m_keyDiamondButtons[i]->setIcon(drawKeyIcon(false, keyHere));
        m_deleteKeyActions[i]->setEnabled(keyHere && !layer->locked);
        keyCount += property.keys.size();
    }
    m_inPointSpin->setValue(layer->startUs / 1e6);
    // The out point is a composition time, not a length: a start at 2 s with a duration of 3 s
    // shows 5.
    m_outPointSpin->setValue((layer->startUs + layer->durationUs) / 1e6);
    m_sourceOffsetSpin->setValue(layer->sourceOffsetUs / 1e6);
    m_textEdit->setText(QString::fromStdString(layer->text));
    m_fontFamilyEdit->setText(QString::fromStdString(layer->fontFamily));
    m_fontSizeSpin->setValue(layer->fontSize);
    m_opacitySlider->setEnabled(!layer->locked);
    // The slider holds whole percent, so 0.126 is rounded to 13.
    m_opacitySlider->setValue(
        int(std::lround(layer->property(AnimationPropertyIndex::Opacity).valueAt(localTime) * 100)));
    // The count covers the keys of all properties together; "Constant" means that none of them has
    // a key.
    m_keyStatusLabel->setText(keyCount > 0
                                  ? QString::number(keyCount) + pickLanguageText(m_english, " 个关键帧", " keys")
                                  : pickLanguageText(m_english, "固定值", "Constant"));
    m_pivotXSpin->setEnabled(!layer->locked);
    m_pivotYSpin->setEnabled(!layer->locked);
    m_pivotXSpin->setValue(layer->anchorX * 100);
    m_pivotYSpin->setValue(layer->anchorY * 100);
}

void AnimationEditorWidget::refreshTimeControls(const AnimationComposition* composition)
{
    bool fitDiffers = false;
    if (composition && !composition->layers.empty()) {
        // Starts from the first layer's end, which is why an empty composition is excluded above.
        // The button is enabled whether the layers end before or after the composition does.
        std::int64_t latestEnd = composition->layers.front().startUs + composition->layers.front().durationUs;
        for (const AnimationLayer& candidate : composition->layers)
            latestEnd = std::max(latestEnd, candidate.startUs + candidate.durationUs);
        fitDiffers = latestEnd != composition->durationUs;
    }
    m_fitDurationButton->setEnabled(fitDiffers);
    m_fitDurationButton->setToolTip(
        pickLanguageText(m_english, "匹配全部图层的最晚结束时间", "Fit duration to the latest end of all layers"));

    {
        // Changing the range or value would emit valueChanged as if the user had dragged the
        // slider. The inner block ends the blocking once the slider is up to date.
        const QSignalBlocker block(m_timeSlider);
        const std::int64_t fps = composition ? std::max(0, composition->fps) : 0;
        // Rounds up to whole frames: 10 s at 25 fps gives 250 and a slider from 0 to 249, while
        // 1.01 s gives 26. No composition or a non-positive fps gives 0 frames and a disabled
        // slider.
        const std::int64_t frames =
            composition ? (std::max<std::int64_t>(0, composition->durationUs) * fps + 999'999) / 1'000'000 : 0;
        const int last = int(std::max<std::int64_t>(0, frames - 1));
        m_timeSlider->setRange(0, last);
        // A page step moves by about one second of frames.
        m_timeSlider->setPageStep(fps > 1 ? int(fps) : 1);
        m_timeSlider->setEnabled(frames > 1);
        // Rounds to the nearest frame: 1.03 s at 25 fps is 25.75 and gives 26. A playhead at the
        // very end of 10 s gives 250, which the next line caps at 249.
        const std::int64_t frame =
            frames > 0 ? (std::max<std::int64_t>(0, m_currentTimeUs) * fps + 500'000) / 1'000'000 : 0;
        m_timeSlider->setValue(int(std::min<std::int64_t>(frame, last)));
        m_timeSlider->setToolTip(pickLanguageText(m_english, "拖动预览时间；左右方向键逐帧移动",
                                                  "Drag to scrub; left/right arrows step one frame"));
    }
    const double seconds = composition ? m_currentTimeUs / 1e6 : 0.0;
    m_timeReadout->setText(QString::number(seconds, 'f', 2) + pickLanguageText(m_english, " 秒", " s"));
    // Blocks the spin box for the same reason as the slider, so showing the playhead does not look
    // like an entry by the user.
    const QSignalBlocker block(m_playheadSpin);
    m_playheadSpin->setValue(m_currentTimeUs / 1e6);
}

} // namespace orvane
