// Directional effect editor: preset palettes and the custom gradient.
#include "effects/ui/DirectionalEffectDialog.h"

#include "effects/EffectBeats.h"
#include "effects/EffectPalettes.h"
#include "i18n/UiText.h"

#include <QColorDialog>
#include <QComboBox>
#include <QPushButton>
#include <QSpinBox>

namespace orvane {

namespace {

// Fills the beat list from preset palettes or from a gradient between two chosen colours. A preset
// button carries its tab, row and column, from which addPreset obtains the colours;
// pickGradientColor stores the end colours that addGradient uses later. Both read m_steps and pass
// their result to addBeats, and an exception while the colours are made gives a warning and leaves
// the list alone.
Color opaqueRgb(const QColor& color)
{
    return Color{std::uint8_t(color.red()), std::uint8_t(color.green()), std::uint8_t(color.blue()), 255, 0};
}

} // namespace

void DirectionalEffectDialog::connectPresetControls()
{
    for (const PresetButton& preset : m_presetButtons) {
        // The lambda copies the preset, since the loop's reference is gone by the time of a click.
        connect(preset.button, &QPushButton::clicked, this,
                [this, preset] { addPreset(preset.tab, preset.row, preset.column); });
    }
    connect(m_gradientStartButton, &QPushButton::clicked, this, [this] { pickGradientColor(true); });
    connect(m_gradientEndButton, &QPushButton::clicked, this, [this] { pickGradientColor(false); });
    connect(m_addGradientButton, &QPushButton::clicked, this, &DirectionalEffectDialog::addGradient);
}

void DirectionalEffectDialog::addPreset(int tab, int row, int column)
{
    std::vector<Color> colors;
    try {
        colors = effectPresetColors(tab, row, column, m_steps->value());
    } catch (const std::exception& error) {
        warn(tr("色板预设无效"), translateUiText(QString::fromUtf8(error.what()), uiLanguageIsEnglish()));
        return;
    }
    // Presets come as ordinary colours, so white mode converts them before they are added.
    if (m_channelMode->currentIndex() == 1)
        colors = asWhiteBeats(std::move(colors));
    addBeats(colors, tab == 1);
}

void DirectionalEffectDialog::pickGradientColor(bool start)
{
    // A reference to the member, so the assignment below updates the chosen end; cancelling
    // returns before it.
    QColor& colour = start ? m_gradientStart : m_gradientEnd;
    const QColor chosen = QColorDialog::getColor(colour, this, start ? tr("起点颜色") : tr("终点颜色"));
    if (!chosen.isValid())
        return;
    colour = chosen;
    (start ? m_gradientStartButton : m_gradientEndButton)->setIcon(colorSwatchIcon(colour));
}

void DirectionalEffectDialog::addGradient()
{
    std::vector<Color> colors;
    try {
        colors = rgbGradientPalette(opaqueRgb(m_gradientStart), opaqueRgb(m_gradientEnd), m_steps->value());
    } catch (const std::exception& error) {
        warn(tr("自定义渐变无效"), translateUiText(QString::fromUtf8(error.what()), uiLanguageIsEnglish()));
        return;
    }
    addBeats(colors, true);
}

} // namespace orvane
