// Directional effect editor: deleting and editing beats, the channel mode, the custom colour entry
// and the palette files.
#include "effects/ui/DirectionalEffectDialog.h"

#include "effects/EffectBeats.h"
#include "effects/EffectPaletteError.h"
#include "effects/EffectPaletteFiles.h"
#include "i18n/UiText.h"
#include "platform/ProjectFileDialogs.h"

#include <QColorDialog>
#include <QComboBox>
#include <QInputDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTabWidget>

namespace orvane {

namespace {

QString translated(const QString& source)
{
    return translateUiText(source, uiLanguageIsEnglish());
}

} // namespace

void DirectionalEffectDialog::connectBeatControls()
{
    connect(openPaletteButton_, &QPushButton::clicked, this, &DirectionalEffectDialog::openPalette);
    connect(savePaletteButton_, &QPushButton::clicked, this, &DirectionalEffectDialog::savePalette);
    connect(removeBeatsButton_, &QPushButton::clicked, this, &DirectionalEffectDialog::removeSelectedBeats);
    connect(clearBeatsButton_, &QPushButton::clicked, this, &DirectionalEffectDialog::clearBeats);
    connect(beatList_, &QListWidget::itemDoubleClicked, this, &DirectionalEffectDialog::editBeat);
    connect(channelMode_, &QComboBox::currentIndexChanged, this, &DirectionalEffectDialog::switchChannelMode);
    for (QSpinBox* box : {customRed_, customGreen_, customBlue_})
        connect(box, &QSpinBox::valueChanged, this, &DirectionalEffectDialog::customColorChanged);
    connect(customHex_, &QLineEdit::editingFinished, this, &DirectionalEffectDialog::customHexFinished);
    connect(customSwatch_, &QPushButton::clicked, this, &DirectionalEffectDialog::pickCustomColor);
    connect(addCustomButton_, &QPushButton::clicked, this, &DirectionalEffectDialog::addCustomColor);
}

void DirectionalEffectDialog::removeSelectedBeats()
{
    qDeleteAll(beatList_->selectedItems());
    updateStatus();
}

void DirectionalEffectDialog::clearBeats()
{
    beatList_->clear();
    updateStatus();
}

void DirectionalEffectDialog::editBeat(QListWidgetItem* item)
{
    Color color;
    try {
        color = beatColor(item);
    } catch (const std::invalid_argument&) {
        return;
    }
    if (channelMode_->currentIndex() == 1) {
        bool ok = false;
        const int white =
            QInputDialog::getInt(this, tr("修改白光节拍"), tr("W 强度（0–255）"), color.w, 0, 255, 1, &ok);
        if (!ok)
            return;
        setBeat(item, Color{0, 0, 0, 255, std::uint8_t(white)});
    } else {
        const QColor chosen = QColorDialog::getColor(beatDisplayColor(color), this, tr("修改 RGB 颜色"));
        if (!chosen.isValid())
            return;
        setBeat(item,
                Color{std::uint8_t(chosen.red()), std::uint8_t(chosen.green()), std::uint8_t(chosen.blue()), 255, 0});
    }
    updateStatus();
}

void DirectionalEffectDialog::switchChannelMode(int index)
{
    const bool rgb = index == 0;
    beatList_->clear();
    presetTabs_->setTabEnabled(1, rgb);
    customTabs_->setEnabled(rgb);
    customSwatch_->setEnabled(rgb);
    customWhite_->setVisible(!rgb);
    for (QPushButton* button : channelPresetButtons_)
        button->setEnabled(rgb);
    updateStatus();
}

void DirectionalEffectDialog::customColorChanged()
{
    const QColor color(customRed_->value(), customGreen_->value(), customBlue_->value());
    {
        const QSignalBlocker blocker(customHex_);
        customHex_->setText(color.name(QColor::HexRgb).mid(1).toUpper());
    }
    customSwatch_->setIcon(colorSwatchIcon(color));
}

void DirectionalEffectDialog::customHexFinished()
{
    const std::optional<Color> color = beatFromHexText(customHex_->text());
    if (!color)
        return;
    customRed_->setValue(color->r);
    customGreen_->setValue(color->g);
    customBlue_->setValue(color->b);
}

void DirectionalEffectDialog::pickCustomColor()
{
    const QColor start(customRed_->value(), customGreen_->value(), customBlue_->value());
    const QColor chosen = QColorDialog::getColor(start, this, tr("自选颜色"));
    if (!chosen.isValid())
        return;
    customRed_->setValue(chosen.red());
    customGreen_->setValue(chosen.green());
    customBlue_->setValue(chosen.blue());
}

void DirectionalEffectDialog::addCustomColor()
{
    std::optional<Color> color;
    if (channelMode_->currentIndex() == 1) {
        color = Color{0, 0, 0, 255, std::uint8_t(customWhite_->value())};
    } else if (customTabs_->currentIndex() == 1) {
        color = beatFromHexText(customHex_->text());
    } else {
        color = Color{std::uint8_t(customRed_->value()), std::uint8_t(customGreen_->value()),
                      std::uint8_t(customBlue_->value()), 255, 0};
    }
    if (!color) {
        warn(tr("颜色无效"), tr("请输入六位 RGB 十六进制颜色。"));
        return;
    }
    addBeats(std::vector<Color>(std::size_t(customRepeat_->value()), *color), false);
}

void DirectionalEffectDialog::openPalette()
{
    const QString path =
        projectFileDialogs().openFileName(this, tr("打开 Rarovo 色板"), QString(), tr("Rarovo 色板 (*.cli)"));
    if (path.isEmpty())
        return;
    std::vector<Color> colors;
    try {
        colors = readCliPaletteFile(path, std::size_t(beatList_->count()));
    } catch (const EffectPaletteError& refusal) {
        warn(translated(refusal.title()), translated(refusal.message()));
        return;
    }
    addBeats(colors, false);
}

void DirectionalEffectDialog::savePalette()
{
    if (beatList_->count() == 0) {
        warn(tr("色板为空"), tr("请先加入颜色节拍。"));
        return;
    }
    QString selectedFilter;
    QString path = projectFileDialogs().saveFileName(this, tr("保存 Rarovo 色板"), QString(),
                                                     tr("Rarovo 色板 (*.cli);;RGB 文本 (*.txt)"), &selectedFilter);
    if (path.isEmpty())
        return;
    path = paletteFileWithSuffix(path, selectedFilter);
    try {
        writePaletteFile(path, paletteColors());
    } catch (const EffectPaletteError& refusal) {
        warn(translated(refusal.title()), translated(refusal.message()));
    } catch (const std::exception& error) {
        warn(tr("保存失败"), translated(QString::fromUtf8(error.what())));
    }
}

} // namespace orvane
