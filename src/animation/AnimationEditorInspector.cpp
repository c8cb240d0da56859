// The animation editor's layer inspector: the selected layer's fields at the playhead.
#include "animation/AnimationEditorWidget.h"

#include "animation/AnimationTimelineWidget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QToolButton>
#include <QAction>

#include <algorithm>
#include <cmath>

namespace orvane {

void AnimationEditorWidget::refreshInspector()
{
    const bool wasRefreshing = m_refreshing;
    m_refreshing = true;
    const AnimationComposition* composition = currentComposition();
    const std::optional<AnimationLayer> layer = currentLayer();
    const std::int64_t localTime = layerTime();

    m_layerNameEdit->setText(layer ? QString::fromStdString(layer->name) : QString());
    m_visibleCheck->setChecked(layer && layer->visible);
    m_lockedCheck->setChecked(layer && layer->locked);
    m_soloCheck->setChecked(layer && layer->solo);
    m_lockAspectCheck->setChecked(layer && layer->lockAspect);
    int keysHere = 0;
    for (int i = 0; i < 6; ++i) {
        const AnimatedProperty* property = layer ? &layer->property(std::uint32_t(i)) : nullptr;
        double value = property ? property->valueAt(localTime) : 0;
        if (i == 5)
            value *= 100;
        m_propertySpins[i]->setValue(value);
        m_keyToggleButtons[i]->setChecked(property && !property->keys.empty());
        const bool keyHere = property && std::any_of(property->keys.begin(), property->keys.end(),
                                                     [&](const AnimationKey& key) { return key.timeUs == localTime; });
        keysHere += keyHere ? 1 : 0;
        m_keyDiamondButtons[i]->setIcon(drawKeyIcon(false, keyHere));
        m_deleteKeyActions[i]->setEnabled(keyHere);
    }
    m_keyStatusLabel->setText(keysHere > 0 ? QString::number(keysHere) + QStringLiteral(" ◆") : QString());
    m_opacitySlider->setValue(layer ? int(std::lround(layer->property(5u).valueAt(localTime) * 100)) : 100);
    m_audioEnabledCheck->setChecked(layer && layer->audioEnabled);
    m_audioVolumeSpin->setValue(layer ? layer->audioVolume * 100 : 100);
    m_pivotXSpin->setValue(layer ? layer->anchorX * 100 : 50);
    m_pivotYSpin->setValue(layer ? layer->anchorY * 100 : 50);
    m_inPointSpin->setValue(layer ? layer->startUs / 1e6 : 0);
    m_outPointSpin->setValue(layer ? (layer->startUs + layer->durationUs) / 1e6 : 0);
    m_sourceOffsetSpin->setValue(layer ? layer->sourceOffsetUs / 1e6 : 0);
    m_textEdit->setText(layer ? QString::fromStdString(layer->text) : QString());
    m_fontFamilyEdit->setText(layer ? QString::fromStdString(layer->fontFamily) : QString());
    m_fontSizeSpin->setValue(layer ? layer->fontSize : 64);
    for (QToolButton* button : m_layerActionButtons)
        button->setEnabled(layer.has_value());

    if (composition) {
        m_durationSpin->setValue(composition->durationUs / 1e6);
        for (int i = 0; i < m_fpsCombo->count(); ++i)
            if (m_fpsCombo->itemText(i).section(QLatin1Char(' '), 0, 0).toInt() == composition->fps)
                m_fpsCombo->setCurrentIndex(i);
        m_playheadSpin->setValue(m_currentTimeUs / 1e6);
        const std::int64_t frames = composition->durationUs * composition->fps;
        const std::int64_t last = frames > 0 ? (frames + 999'999) / 1'000'000 - 1 : 0;
        m_timeSlider->setRange(0, int(std::max<std::int64_t>(0, last)));
        m_timeSlider->setValue(int(m_currentTimeUs * composition->fps / 1'000'000));
    } else {
        m_playheadSpin->setValue(0);
        m_timeSlider->setRange(0, 0);
    }
    m_timeReadout->setText(pickLanguageText(m_english, "%1 秒", "%1 s").arg(m_currentTimeUs / 1e6, 0, 'f', 2));
    m_timeline->setSelection(m_selectedLayerId, m_currentTimeUs);
    m_refreshing = wasRefreshing;
    refreshMusicAnalysisSource();
    refreshMarkerEditor();
}

} // namespace orvane
