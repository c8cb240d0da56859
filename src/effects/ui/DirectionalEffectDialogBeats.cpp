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

// Keeps the dialog's beat list and its custom colour entry. Widget signals lead to slots that read
// or rewrite list items, and the index of m_channelMode decides whether a beat is built as RGB or,
// at index 1, as white. Custom colours and palette files enter through addBeats, edits go through
// setBeat, and removals act on the list itself and then call updateStatus. The red, green and blue
// boxes hold the custom colour, with the hex field and the swatch icon following them. Refused
// palette files arrive as exceptions and end in a warning.
QString translated(const QString& source)
{
    return translateUiText(source, uiLanguageIsEnglish());
}

} // namespace

void DirectionalEffectDialog::connectBeatControls()
{
    connect(m_openPaletteButton, &QPushButton::clicked, this, &DirectionalEffectDialog::openPalette);
    connect(m_savePaletteButton, &QPushButton::clicked, this, &DirectionalEffectDialog::savePalette);
    connect(m_removeBeatsButton, &QPushButton::clicked, this, &DirectionalEffectDialog::removeSelectedBeats);
    connect(m_clearBeatsButton, &QPushButton::clicked, this, &DirectionalEffectDialog::clearBeats);
    connect(m_beatList, &QListWidget::itemDoubleClicked, this, &DirectionalEffectDialog::editBeat);
    // The signal also fires when code changes the index, so setting the mode after this connection
    // empties the beat list.
    connect(m_channelMode, &QComboBox::currentIndexChanged, this, &DirectionalEffectDialog::switchChannelMode);
    for (QSpinBox* box : {m_customRed, m_customGreen, m_customBlue})
        connect(box, &QSpinBox::valueChanged, this, &DirectionalEffectDialog::customColorChanged);
    // Parsing waits until editing is finished, so a half-typed code never reaches the number
    // boxes.
    connect(m_customHex, &QLineEdit::editingFinished, this, &DirectionalEffectDialog::customHexFinished);
    connect(m_customSwatch, &QPushButton::clicked, this, &DirectionalEffectDialog::pickCustomColor);
    connect(m_addCustomButton, &QPushButton::clicked, this, &DirectionalEffectDialog::addCustomColor);
}

void DirectionalEffectDialog::removeSelectedBeats()
{
    // Deleting a QListWidgetItem also takes it out of its list. selectedItems() returns a separate
    // list of pointers, so the removals do not disturb the iteration.
    qDeleteAll(m_beatList->selectedItems());
    updateStatus();
}

void DirectionalEffectDialog::clearBeats()
{
    m_beatList->clear();
    updateStatus();
}

void DirectionalEffectDialog::editBeat(QListWidgetItem* item)
{
    Color color;
    try {
        // An item that beatColor rejects with invalid_argument is left as it is, and no dialog
        // opens for it.
        color = beatColor(item);
    } catch (const std::invalid_argument&) {
        return;
    }
    if (m_channelMode->currentIndex() == 1) {
        bool ok = false;
        // The ok flag tells a cancelled dialog from an accepted 0. The limits 0 to 255 make the
        // later cast to eight bits lossless.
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
    // Switching empties the list without asking, so the beats chosen in the former mode are gone.
    m_beatList->clear();
    m_presetTabs->setTabEnabled(1, rgb);
    m_customTabs->setEnabled(rgb);
    m_customSwatch->setEnabled(rgb);
    m_customWhite->setVisible(!rgb);
    for (QPushButton* button : m_channelPresetButtons)
        button->setEnabled(rgb);
    updateStatus();
}

void DirectionalEffectDialog::customColorChanged()
{
    const QColor color(m_customRed->value(), m_customGreen->value(), m_customBlue->value());
    {
        const QSignalBlocker blocker(m_customHex);
        // name() yields a form such as #ff8000 for 255, 128, 0; mid(1) drops the sign and the
        // field shows FF8000.
        m_customHex->setText(color.name(QColor::HexRgb).mid(1).toUpper());
    }
    m_customSwatch->setIcon(colorSwatchIcon(color));
}

void DirectionalEffectDialog::customHexFinished()
{
    // Text that does not parse changes nothing: the boxes keep the last colour.
    const std::optional<Color> color = beatFromHexText(m_customHex->text());
    if (!color)
        return;
    // Each setValue that changes a box runs customColorChanged, which rewrites the hex field.
    // Going from 000000 to FF8000, the field passes through FF0000 before it shows FF8000 again.
    // The colour was parsed beforehand, so these in-between texts cannot affect it.
    m_customRed->setValue(color->r);
    m_customGreen->setValue(color->g);
    m_customBlue->setValue(color->b);
}

void DirectionalEffectDialog::pickCustomColor()
{
    const QColor start(m_customRed->value(), m_customGreen->value(), m_customBlue->value());
    const QColor chosen = QColorDialog::getColor(start, this, tr("自选颜色"));
    if (!chosen.isValid())
        return;
    // Setting the boxes is enough: their change signals bring the hex field and the swatch up to
    // date.
    m_customRed->setValue(chosen.red());
    m_customGreen->setValue(chosen.green());
    m_customBlue->setValue(chosen.blue());
}

void DirectionalEffectDialog::addCustomColor()
{
    // Stays empty only when the hex tab is used and its text does not parse; the other two
    // branches always give a colour.
    std::optional<Color> color;
    if (m_channelMode->currentIndex() == 1) {
        color = Color{0, 0, 0, 255, std::uint8_t(m_customWhite->value())};
    } else if (m_customTabs->currentIndex() == 1) {
        color = beatFromHexText(m_customHex->text());
    } else {
        color = Color{std::uint8_t(m_customRed->value()), std::uint8_t(m_customGreen->value()),
                      std::uint8_t(m_customBlue->value()), 255, 0};
    }
    if (!color) {
        warn(tr("颜色无效"), tr("请输入六位 RGB 十六进制颜色。"));
        return;
    }
    // The repeat count becomes that many equal beats, added in a single call.
    addBeats(std::vector<Color>(std::size_t(m_customRepeat->value()), *color), false);
}

void DirectionalEffectDialog::openPalette()
{
    const QString path =
        projectFileDialogs().openFileName(this, tr("打开 Rarovo 色板"), QString(), tr("Rarovo 色板 (*.cli)"));
    if (path.isEmpty())
        return;
    std::vector<Color> colors;
    try {
        // Reading ends before addBeats is called, so a refused file leaves the list untouched.
        colors = readCliPaletteFile(path, std::size_t(m_beatList->count()));
    } catch (const EffectPaletteError& refusal) {
        warn(translated(refusal.title()), translated(refusal.message()));
        return;
    }
    addBeats(colors, false);
}

void DirectionalEffectDialog::savePalette()
{
    if (m_beatList->count() == 0) {
        warn(tr("色板为空"), tr("请先加入颜色节拍。"));
        return;
    }
    QString selectedFilter;
    QString path = projectFileDialogs().saveFileName(this, tr("保存 Rarovo 色板"), QString(),
                                                     tr("Rarovo 色板 (*.cli);;RGB 文本 (*.txt)"), &selectedFilter);
    if (path.isEmpty())
        return;
    // The chosen filter takes part in settling the suffix, so this has to happen before the file
    // is written.
    path = paletteFileWithSuffix(path, selectedFilter);
    try {
        writePaletteFile(path, paletteColors());
    } catch (const EffectPaletteError& refusal) {
        // This error brings its own title and message. Other exceptions carry only their what()
        // text and get a fixed title below.
        warn(translated(refusal.title()), translated(refusal.message()));
    } catch (const std::exception& error) {
        warn(tr("保存失败"), translated(QString::fromUtf8(error.what())));
    }
}

} // namespace orvane
