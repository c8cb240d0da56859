// Directional effect editor: construction and layout of the controls, the beat list, the status
// line, the action mode and the recipe interface.
#include "effects/ui/DirectionalEffectDialog.h"

#include "effects/DirectionalEffectPasses.h"
#include "effects/EffectBeats.h"
#include "effects/EffectPaletteError.h"
#include "effects/FrameCapacity.h"
#include "effects/OutputLamps.h"
#include "effects/PaletteVideoPreview.h"
#include "i18n/UiText.h"
#include "platform/SpinBox.h"

#include <QAbstractItemModel>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <stdexcept>

namespace orvane {

namespace {

// Builds and runs an editor in which colours are collected in a list and turned into a lamp effect
// or a palette video. One constructor flag selects the mode, which decides which controls exist
// and how they are arranged. The list items are the palette itself: each carries its encoded
// colour, and row order is colour order. Changes to the list or the mode end in updateStatus,
// which derives counters and enabled states from the controls. Frames already generated make
// closing the dialog count as accepting it.
constexpr std::uint64_t PaletteVideoCapacity = 100000;
constexpr int DefaultFrameCount = 300;

// Supplies a recipe where none can be derived from lamps; the size of -1 and the empty bounds mark
// the geometry as not set.
PaletteVideoRecipe placeholderRecipe()
{
    PaletteVideoRecipe recipe;
    recipe.name = translateUiText(QStringLiteral("颜色板视频"), uiLanguageIsEnglish());
    recipe.direction = ShiftLeft;
    recipe.columns = 1;
    recipe.rows = 1;
    recipe.frameCount = DefaultFrameCount;
    recipe.step = 1;
    recipe.bandWidth = 1;
    recipe.width = -1;
    recipe.height = -1;
    recipe.bounds = QRectF();
    recipe.fps = 25;
    recipe.keepParameters = true;
    return recipe;
}

PaletteVideoRecipe initialRecipe(const ProjectDocument& document, bool paletteVideoMode)
{
    // The default recipe is requested only when there are lamps. The effect mode and a project
    // without lamps start from the placeholder.
    if (paletteVideoMode && outputLampCount(document) > 0)
        return defaultPaletteVideoRecipe(document);
    return placeholderRecipe();
}

constexpr int PresetRows = 7;
constexpr int IconColours = 32;
constexpr int IconWidth = 112;
constexpr int IconHeight = 17;

// Vertical lines in the display colours of the preset's 32-colour form.
QPixmap presetIcon(int tab, int row, int column)
{
    QPixmap pixmap(IconWidth, IconHeight);
    pixmap.fill(Qt::black);
    const std::vector<Color> colors = effectPresetColors(tab, row, column, IconColours);
    QPainter painter(&pixmap);
    for (int x = 0; x < IconWidth; ++x) {
        // Spreads 32 colours over 112 pixel columns, 3 or 4 columns each: x 0 to 3 use colour 0, x
        // 4 uses colour 1 and x 111 uses colour 31.
        painter.setPen(beatDisplayColor(colors[std::size_t(std::min(IconColours - 1, x * IconColours / IconWidth))]));
        painter.drawLine(x, 0, x, IconHeight - 1);
    }
    return pixmap;
}

// For texts that arrive as strings at run time, such as the title and message of a palette
// refusal; fixed captions go through tr().
QString translated(const QString& source)
{
    return translateUiText(source, uiLanguageIsEnglish());
}

// Each rule is bound to the dialog's object name, so nothing outside this dialog is restyled.
// applyStyleSheet swaps the name for the video mode; a new rule must use the same prefix to take
// part in that.
const char* const ScopedStyle = R"(
#directionalEffectDialog { background: #343b4b; color: #f0f2f6; }
#directionalEffectDialog QGroupBox { color: #f0f2f6; border: 1px solid #a2a8b4; border-radius: 0; margin-top: 8px; padding-top: 10px; font-weight: 600; }
#directionalEffectDialog QGroupBox::title { subcontrol-origin: margin; left: 8px; padding: 0 4px; }
#directionalEffectDialog QLabel { color: #f0f2f6; }
#directionalEffectDialog QPushButton { color: #f0f2f6; background: #505a70; border: 1px solid #252b38; border-radius: 0; padding: 3px 7px; min-height: 22px; }
#directionalEffectDialog QPushButton:hover { background: #61718c; }
#directionalEffectDialog QPushButton:disabled { color: #8790a1; background: #414858; }
#directionalEffectDialog QLineEdit, #directionalEffectDialog QSpinBox, #directionalEffectDialog QComboBox { background: #4c566a; color: #f0f2f6; border: 1px solid #b1b7c1; padding: 2px 4px; min-height: 20px; }
#directionalEffectDialog QListWidget { background: #505a70; color: white; border: 1px solid #606b80; }
#directionalEffectDialog QListWidget::item:selected { background: #238ee6; color: white; }
#directionalEffectDialog QTabWidget::pane { border: 1px solid #a2a8b4; background: #343b4b; }
#directionalEffectDialog QTabBar::tab { color: white; background: #343b4b; border: 1px solid #a2a8b4; min-width: 84px; padding: 4px 6px; }
#directionalEffectDialog QTabBar::tab:selected { background: #505a70; }
)";

} // namespace

// A null item is treated like one without data: an empty array goes to the decoder.
Color beatColor(const QListWidgetItem* item)
{
    return decodeBeatColor(item ? item->data(Qt::UserRole).toByteArray() : QByteArray());
}

QIcon colorSwatchIcon(const QColor& color)
{
    QPixmap pixmap(28, 22);
    pixmap.fill(color);
    return QIcon(pixmap);
}

// The lamp grid, the capacity and the recipe are computed from m_document, so it has to be
// declared before them in the class. The video mode is not tied to an effect: its index becomes -1
// and its capacity is a fixed number instead of what the project has left.
DirectionalEffectDialog::DirectionalEffectDialog(const ProjectDocument& document, int effectIndex, QWidget* parent,
                                                 bool paletteVideoMode)
    : QDialog(parent)
    , m_document(document)
    , m_effectIndex(paletteVideoMode ? -1 : effectIndex)
    , m_paletteVideoMode(paletteVideoMode)
    , m_lampGrid(buildLampGrid(m_document))
    , m_frameCapacity(paletteVideoMode ? PaletteVideoCapacity : remainingFrameCapacity(m_document, effectIndex))
    , m_recipe(initialRecipe(m_document, paletteVideoMode))
{
    // All controls have to exist before the connect functions run, because those use the widget
    // pointers. The style sheet follows, and the width is measured last since the padding from the
    // sheet counts in it.
    buildControls();
    connectControls();
    connectBeatControls();
    connectPresetControls();
    connectActionControls();
    connectPreviewControls();
    applyStyleSheet();
    // Applies the starting state of the channel mode directly; index 0 is RGB.
    for (QPushButton* button : m_channelPresetButtons)
        button->setEnabled(m_channelMode->currentIndex() == 0);
    updateStatus();
    widenToContents();
}

void DirectionalEffectDialog::widenToContents()
{
    // The captions of the language shown, in the style sheet's padding, set the width the controls
    // need; the dialog opens wide enough that none of them lies under the scroll bar.
    auto* scroll = findChild<QScrollArea*>();
    if (!scroll || !scroll->widget())
        return;
    // Polishing applies the style sheet now instead of at first show; otherwise the size hints
    // below would lack its padding.
    ensurePolished();
    scroll->widget()->ensurePolished();
    const QMargins margins = layout()->contentsMargins();
    const int wanted = scroll->widget()->sizeHint().width() + scroll->verticalScrollBar()->sizeHint().width() +
                       margins.left() + margins.right() + 2 * scroll->frameWidth();
    // The dialog is only ever widened here, so a start size that is already large enough stays.
    if (width() < wanted)
        resize(wanted, height());
}

DirectionalEffectDialog::~DirectionalEffectDialog() = default;

// Creates the parts first and places them afterwards, because the two modes arrange the same parts
// differently. The effect mode stacks them in one column with the status line below the scroll
// area. The video mode leaves the arrangement to arrangeForPaletteVideo, which also puts the
// status line among the settings.
void DirectionalEffectDialog::buildControls()
{
    // The object name decides which rules of the style sheet apply, so it has to match the name
    // applyStyleSheet puts into the selectors.
    setObjectName(m_paletteVideoMode ? QStringLiteral("paletteVideoDialog")
                                     : QStringLiteral("directionalEffectDialog"));
    setWindowTitle(m_paletteVideoMode ? tr("画板") : tr("效果编辑"));
    resize(m_paletteVideoMode ? QSize(900, 860) : QSize(650, 728));
    setMinimumSize(620, 680);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 10, 16, 12);
    outer->setSpacing(7);
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* content = new QWidget;
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->setSpacing(8);
    scroll->setWidget(content);
    // The dialog's dark background shows through, so that its light texts stay readable.
    content->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);

    QWidget* beatGroup = buildBeatGroup();
    auto* insertRow = new QWidget;
    auto* insertLayout = new QVBoxLayout(insertRow);
    insertLayout->setContentsMargins(0, 0, 0, 0);
    m_insertMode = new QComboBox;
    m_insertMode->setObjectName(QStringLiteral("effectPaletteInsertMode"));
    // The index of the chosen entry is handed to beatInsertPosition as it is, so the order of
    // these entries carries meaning and must not change alone.
    m_insertMode->addItems({tr("末尾追加"), tr("选中前插入"), tr("选中后插入")});
    m_insertMode->setToolTip(tr("单色预设、自选色及打开的色板按此位置插入。"));
    insertLayout->addWidget(m_insertMode);

    // The returned widget is ignored because the function also stores it in m_presetTabs;
    // buildGradientGroup below works the same way. These parts and the status label must exist
    // before the arrangement that follows.
    buildPresetTabs();
    m_settingsPanel = buildSettingsPanel();
    buildGradientGroup();
    m_status = new QLabel;
    m_status->setObjectName(QStringLiteral("effectGenerationStatus"));

    if (m_paletteVideoMode) {
        arrangeForPaletteVideo(contentLayout, beatGroup, insertRow);
    } else {
        contentLayout->addWidget(beatGroup);
        contentLayout->addWidget(insertRow);
        auto* presetRow = new QHBoxLayout;
        presetRow->setSpacing(16);
        presetRow->addWidget(m_presetTabs, 1);
        presetRow->addWidget(m_settingsPanel);
        contentLayout->addLayout(presetRow);
        contentLayout->addWidget(m_gradientGroup);
    }

    outer->addWidget(scroll, 1);
    if (!m_paletteVideoMode) {
        // Below the scrolled controls, never clipped by their viewport; long texts wrap.
        m_status->setWordWrap(true);
        outer->addWidget(m_status);
    } else {
        // This check box and the generate button are created only in video mode, so code that
        // touches them has to test the mode first, as updateStatus does.
        m_keepParameters = new QCheckBox(tr("保留生成参数，方便重新编辑"));
        m_keepParameters->setObjectName(QStringLiteral("PaletteVideoKeepParameters"));
        m_keepParameters->setChecked(true);
        outer->addWidget(m_keepParameters);
        m_generateVideo = new QPushButton(tr("生成视频到动画素材库"));
        m_generateVideo->setObjectName(QStringLiteral("PaletteVideoGenerate"));
        outer->addWidget(m_generateVideo);
    }
    auto* close = new QPushButton(tr("关闭"));
    close->setObjectName(QStringLiteral("effectClose"));
    close->setFixedWidth(76);
    outer->addWidget(close, 0, Qt::AlignRight);
    // Connected to the overridden reject, which keeps generated frames instead of discarding them.
    connect(close, &QPushButton::clicked, this, &DirectionalEffectDialog::reject);
}

QWidget* DirectionalEffectDialog::buildBeatGroup()
{
    auto* group = new QGroupBox(tr("已选色"));
    auto* layout = new QVBoxLayout(group);
    layout->setContentsMargins(9, 17, 9, 10);
    layout->setSpacing(7);

    m_beatList = new QListWidget;
    m_beatList->setObjectName(QStringLiteral("directionalEffectPalette"));
    // The settings from here on make a single row that does not wrap and can be reordered by
    // dragging. The grid cell is as high as the list, 72 pixels, which leaves room for the icon
    // and the number under it. Because the rows are the palette, dragging an item changes the
    // order of the generated colours.
    m_beatList->setViewMode(QListView::IconMode);
    m_beatList->setFlow(QListView::LeftToRight);
    m_beatList->setWrapping(false);
    m_beatList->setMovement(QListView::Snap);
    m_beatList->setGridSize(QSize(42, 72));
    m_beatList->setIconSize(QSize(30, 30));
    m_beatList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_beatList->setDragDropMode(QAbstractItemView::InternalMove);
    m_beatList->setDefaultDropAction(Qt::MoveAction);
    m_beatList->setFixedHeight(72);
    m_beatList->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff); // one row of beats
    layout->addWidget(m_beatList);

    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    row->addWidget(new QLabel(tr("颜色总数")));
    // Display only; updateStatus writes the number of beats into it.
    m_colorCount = new QLineEdit(QStringLiteral("0"));
    m_colorCount->setObjectName(QStringLiteral("effectColorCount"));
    m_colorCount->setReadOnly(true);
    m_colorCount->setFixedWidth(90);
    row->addWidget(m_colorCount);
    // Each entry names the member that receives its button, so the loop can create all four alike
    // and the rest of the class still reaches them by name.
    const struct {
        const char* objectName;
        QString text;
        QPushButton* DirectionalEffectDialog::*member;
    } buttons[] = {
        {"effectOpenPalette", tr("打开"), &DirectionalEffectDialog::m_openPaletteButton},
        {"effectSavePalette", tr("保存"), &DirectionalEffectDialog::m_savePaletteButton},
        {"effectRemovePaletteColors", tr("删除"), &DirectionalEffectDialog::m_removeBeatsButton},
        {"effectClearPalette", tr("清空"), &DirectionalEffectDialog::m_clearBeatsButton},
    };
    for (const auto& spec : buttons) {
        auto* button = new QPushButton(spec.text);
        button->setObjectName(QString::fromLatin1(spec.objectName));
        button->setMinimumWidth(68);
        this->*spec.member = button;
        row->addWidget(button);
    }
    row->addStretch();
    layout->addLayout(row);
    return group;
}

// Builds the settings, the action buttons and the collapsible extras as one column. Some boxes
// exist in only one mode: band width and frame rate belong to video. m_step and m_frameCount exist
// in both, with different ranges.
QWidget* DirectionalEffectDialog::buildSettingsPanel()
{
    auto* panel = new QWidget;
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(7);

    auto* settings = new QGroupBox(tr("设置"));
    auto* form = new QFormLayout(settings);
    if (m_paletteVideoMode)
        form->setContentsMargins(12, 18, 12, 12);
    else
        form->setContentsMargins(12, 38, 12, 22);
    form->setVerticalSpacing(9);
    m_steps = spinBox("directionalEffectSteps", 8, 256, 32);
    form->addRow(tr("颜色精分"), m_steps);
    if (m_paletteVideoMode) {
        m_bandWidth = spinBox("PaletteVideoBandWidth", 1, 8192, 1);
        form->addRow(tr("每色宽度（格）"), m_bandWidth);
        m_fps = spinBox("PaletteVideoFps", 1, 120, 25);
        form->addRow(tr("帧率 FPS"), m_fps);
        m_step = spinBox("PaletteVideoStep", 1, 8192, 1);
        m_step->setToolTip(tr("每帧移动的网格数。"));
        form->addRow(tr("移动步长（格/帧）"), m_step);
        m_frameCount = spinBox("directionalEffectFrameCount", 1, int(PaletteVideoCapacity), DefaultFrameCount);
        form->addRow(tr("生成帧数"), m_frameCount);
    } else {
        // Pinned to the single value 1 and disabled in effect mode; only the video mode lets the
        // step be changed.
        m_step = spinBox(nullptr, 1, 1, 1);
        m_step->setEnabled(false);
        m_step->setToolTip(tr("Rarovo Unit11 的“步进”字段未参与当前生成算法。"));
        form->addRow(tr("步进"), m_step);
        // Raising the capacity to at least 1 keeps the range of the box valid when the project is
        // full; updateStatus disables the action buttons in that case. The limit per pass also
        // brings the 64-bit number into int range.
        const int maximum =
            int(std::min<std::uint64_t>(std::max<std::uint64_t>(m_frameCapacity, 1), MaxDirectionalFramesPerPass));
        m_frameCount = spinBox("directionalEffectFrameCount", 1, maximum, std::min(maximum, DefaultFrameCount));
        form->addRow(tr("节拍"), m_frameCount);
    }
    m_frameCount->setToolTip(tr("与 Rarovo Unit11 一致，此处“节拍”是本次生成的帧数。"));
    layout->addWidget(settings);

    auto* actions = new QGroupBox(tr("动作"));
    auto* actionLayout = new QVBoxLayout(actions);
    actionLayout->setContentsMargins(12, 17, 12, 12);
    auto* modeRow = new QHBoxLayout;
    modeRow->addWidget(new QLabel(tr("效果动作")));
    m_actionMode = new QComboBox;
    m_actionMode->setObjectName(QStringLiteral("effectActionMode"));
    // Index 0 is shifting and index 1 whole colour. Several functions compare with 1, so the order
    // has to stay.
    m_actionMode->addItems({tr("推移"), tr("整体")});
    modeRow->addWidget(m_actionMode);
    actionLayout->addLayout(modeRow);
    auto* grid = new QGridLayout;
    const struct {
        const char* word;
        QString effectText;
        QString videoText;
        QString toolTip;
    } moves[] = {
        {"Left", tr("← CTRL"), tr("← 左移"), tr("整屏向左移动一列；最右整列填入色板当前颜色，每帧换下一个颜色。")},
        {"Right", tr("→ CTRL"), tr("→ 右移"), tr("整屏向右移动一列；最左整列填入色板当前颜色，每帧换下一个颜色。")},
        {"Up", tr("↑ CTRL"), tr("↑ 上移"), tr("整屏向上移动一行；最下整行填入色板当前颜色，每帧换下一个颜色。")},
        {"Down", tr("↓ CTRL"), tr("↓ 下移"), tr("整屏向下移动一行；最上整行填入色板当前颜色，每帧换下一个颜色。")},
    };
    // The position in the table is also the index in m_actionButtons: 0 left, 1 right, 2 up, 3
    // down. Left and right fill the first row of the grid, up and down the second.
    // switchActionMode relies on button 0 being left, because it reuses that one for the whole
    // colour action.
    for (int d = 0; d < 4; ++d) {
        auto* button = new QPushButton(m_paletteVideoMode ? moves[d].videoText : moves[d].effectText);
        button->setObjectName(QStringLiteral("effectMove%1").arg(QLatin1String(moves[d].word)));
        button->setToolTip(moves[d].toolTip);
        grid->addWidget(button, d / 2, d % 2);
        m_actionButtons[d] = button;
    }
    actionLayout->addLayout(grid);
    layout->addWidget(actions);

    m_moreSettings = new QPushButton(tr("更多设置 ▾"));
    m_moreSettings->setObjectName(QStringLiteral("effectMoreSettings"));
    layout->addWidget(m_moreSettings);

    m_extraSettings = new QWidget;
    m_extraSettings->setObjectName(QStringLiteral("effectExtraSettings"));
    auto* extra = new QFormLayout(m_extraSettings);
    extra->setContentsMargins(0, 2, 0, 2);
    m_channelMode = new QComboBox;
    m_channelMode->setObjectName(QStringLiteral("effectChannelMode"));
    m_channelMode->addItems({tr("RGB 三色"), tr("单白 W")});
    // Removing the white entry leaves index 0 as the only choice, so video mode stays on RGB and
    // its channel-dependent presets start enabled.
    if (m_paletteVideoMode) {
        m_channelMode->removeItem(1);
        m_channelMode->setEnabled(false);
    }
    extra->addRow(tr("颜色通道"), m_channelMode);
    extra->addRow(tr("空间标定"), new QLabel(tr("按当前灯点位置自动建立行列")));
    auto* gridSize = new QWidget;
    auto* gridRow = new QHBoxLayout(gridSize);
    gridRow->setContentsMargins(0, 0, 0, 0);
    // Starts with the size found from the lamp positions; an empty grid is raised to 1 x 1 to stay
    // within the range of the boxes.
    m_columns = spinBox("directionalEffectColumns", 1, 8192, std::max(1, m_lampGrid.columns));
    m_rows = spinBox("directionalEffectRows", 1, 8192, std::max(1, m_lampGrid.rows));
    gridRow->addWidget(m_columns);
    gridRow->addWidget(new QLabel(QStringLiteral("×")));
    gridRow->addWidget(m_rows);
    extra->addRow(tr("列 × 行"), gridSize);
    // 40 ms applies unless an existing effect with frames is edited; then the duration of its last
    // frame is offered. It is capped at 60000 while still unsigned, before the conversion to int.
    // In video mode m_effectIndex is -1, which the first condition rules out.
    int duration = 40;
    if (m_effectIndex >= 0 && std::size_t(m_effectIndex) < m_document.effects.size() &&
        !m_document.effects[std::size_t(m_effectIndex)].frames.empty())
        duration = int(
            std::min<std::uint32_t>(m_document.effects[std::size_t(m_effectIndex)].frames.back().durationMs, 60000));
    m_duration = spinBox("directionalEffectDuration", 1, 60000, duration);
    m_duration->setSuffix(tr(" 毫秒"));
    // In video mode the box gets no row in the form, so no layout would adopt it. The explicit
    // parent gives it an owner and keeps it from becoming a window of its own, while m_duration
    // stays a valid pointer.
    if (m_paletteVideoMode) {
        m_duration->setParent(m_extraSettings);
        m_duration->hide();
    } else {
        extra->addRow(tr("每帧时长"), m_duration);
    }
    m_extraSettings->hide();
    layout->addWidget(m_extraSettings);
    layout->addStretch();
    return panel;
}

// Splits the content into two equal columns: name, beats and colour sources on the left, preview
// and settings on the right. It reads m_frameCount and moves m_presetTabs, m_gradientGroup,
// m_settingsPanel and m_status, so all of these must have been built before. The preview widgets,
// the name field and the play timer are created here and exist only in this mode.
void DirectionalEffectDialog::arrangeForPaletteVideo(QVBoxLayout* content, QWidget* beatGroup, QWidget* insertRow)
{
    auto* left = new QVBoxLayout;
    auto* nameForm = new QFormLayout;
    m_name = new QLineEdit(m_recipe.name);
    m_name->setObjectName(QStringLiteral("PaletteVideoName"));
    m_name->setMaxLength(120);
    nameForm->addRow(tr("素材名称"), m_name);
    left->addLayout(nameForm);
    left->addWidget(beatGroup);
    left->addWidget(insertRow);
    left->addWidget(m_presetTabs);
    left->addWidget(m_gradientGroup);
    left->addStretch();
    auto* row = new QHBoxLayout;
    row->setSpacing(16);
    row->addLayout(left, 1);
    row->addWidget(m_settingsPanel, 1);
    content->addLayout(row);

    // Preview, frame slider, playback buttons and the status line head the settings column.
    auto* panel = qobject_cast<QVBoxLayout*>(m_settingsPanel->layout());
    m_preview = new QLabel;
    m_preview->setObjectName(QStringLiteral("PaletteVideoPreview"));
    m_preview->setAlignment(Qt::AlignCenter);
    m_preview->setMinimumHeight(160);
    m_preview->setStyleSheet(QStringLiteral("background:#000000;"));
    m_previewFrame = new QSlider(Qt::Horizontal);
    m_previewFrame->setObjectName(QStringLiteral("PaletteVideoPreviewFrame"));
    // Frames are counted from 1 on the slider. It starts at frame 48 or at the last frame when
    // there are fewer, so 300 frames start at 48 and 20 frames start at 20.
    m_previewFrame->setRange(1, m_frameCount->value());
    m_previewFrame->setValue(std::min(m_frameCount->value(), 48));
    auto* playRow = new QHBoxLayout;
    m_play = new QPushButton(tr("播放"));
    m_play->setObjectName(QStringLiteral("PaletteVideoPlay"));
    m_nextFrameButton = new QPushButton(tr("下一帧"));
    m_nextFrameButton->setObjectName(QStringLiteral("PaletteVideoNextFrame"));
    playRow->addWidget(m_play);
    playRow->addWidget(m_nextFrameButton);
    playRow->addStretch();
    m_status->setWordWrap(true);
    // The fixed positions push the settings built earlier downwards. They only work in this order,
    // each insertion relying on the one before. The column is a QVBoxLayout because
    // buildSettingsPanel made it one; with another layout type the cast above would give null.
    panel->insertWidget(0, m_preview);
    panel->insertWidget(1, m_previewFrame);
    panel->insertLayout(2, playRow);
    panel->insertWidget(3, m_status);

    // Only created and named here, with the dialog as owner; it is not started.
    m_playTimer = new QTimer(this);
    m_playTimer->setObjectName(QStringLiteral("PaletteVideoPlayTimer"));
}

// Wires the mode switch and the collapsible settings for both modes. The rest is for video, where
// each change of a value has to refresh the preview through updateStatus.
void DirectionalEffectDialog::connectControls()
{
    connect(m_actionMode, &QComboBox::currentIndexChanged, this, &DirectionalEffectDialog::switchActionMode);
    connect(m_moreSettings, &QPushButton::clicked, this, &DirectionalEffectDialog::toggleExtraSettings);
    // Needed before the lines below, since m_name, m_bandWidth and m_fps are created only in video
    // mode.
    if (!m_paletteVideoMode)
        return;
    // Moving a row changes neither the count nor the colours but does change their order, so the
    // numbers under the beats and the preview have to follow.
    connect(m_beatList->model(), &QAbstractItemModel::rowsMoved, this, &DirectionalEffectDialog::updateStatus);
    connect(m_presetTabs, &QTabWidget::currentChanged, this,
            [this](int index) { m_gradientGroup->setVisible(index == 2); });
    // The signal reports later changes only, so the starting state is set by hand. Index 2 is the
    // page of custom colours, the third one buildPresetTabs adds.
    m_gradientGroup->setVisible(m_presetTabs->currentIndex() == 2);
    for (QSpinBox* box : {m_step, m_bandWidth, m_fps, m_frameCount, m_rows, m_columns})
        connect(box, &QSpinBox::valueChanged, this, &DirectionalEffectDialog::updateStatus);
    connect(m_name, &QLineEdit::textChanged, this, &DirectionalEffectDialog::updateStatus);
}

void DirectionalEffectDialog::applyStyleSheet()
{
    QString sheet = QString::fromUtf8(ScopedStyle);
    if (m_paletteVideoMode)
        sheet.replace(QStringLiteral("#directionalEffectDialog"), QStringLiteral("#paletteVideoDialog"));
    setStyleSheet(sheet);
}

void DirectionalEffectDialog::toggleExtraSettings()
{
    // isHidden tells whether the panel itself was hidden. isVisible would also be false while the
    // dialog is not yet shown, and would not tell the two cases apart.
    const bool show = m_extraSettings->isHidden();
    m_extraSettings->setVisible(show);
    m_moreSettings->setText(show ? tr("收起设置 ▴") : tr("更多设置 ▾"));
}

// Brings everything that depends on the beats, the mode and the counters up to date. Functions
// that change any of these call it at the end, and it can be called at any time after construction
// of the controls. The numbers under the beats are rewritten on each call, so they run from 1
// without gaps after inserting or moving.
void DirectionalEffectDialog::updateStatus()
{
    const int count = m_beatList->count();
    m_colorCount->setText(QString::number(count));
    for (int i = 0; i < count; ++i)
        m_beatList->item(i)->setText(QString::number(i + 1));
    const bool wholeMode = m_actionMode->currentIndex() == 1;

    if (m_paletteVideoMode) {
        // A whole colour change moves nothing, so the step has no meaning there.
        m_step->setEnabled(!wholeMode);
        // Video needs at least one colour and a name that is more than blanks; it does not depend
        // on lamps or on the capacity of the project. The branch therefore returns before the
        // capacity rules below.
        const bool ready = count > 0 && !m_name->text().trimmed().isEmpty();
        for (QPushButton* button : m_actionButtons)
            button->setEnabled(ready);
        m_generateVideo->setEnabled(ready);
        refreshPaletteVideoPreview();
        return;
    }

    // The frames generated so far and not yet written count against the capacity too, so the limit
    // is worked out again after each change.
    m_frameCount->setMaximum(directionalFrameCountMaximum(m_frameCapacity, m_generatedCount));
    const bool canGenerate = m_generatedCount < m_frameCapacity && count > 0 && outputLampCount(m_document) > 0;
    // Shifting moves colours along columns and rows and therefore needs a usable lamp grid. The
    // whole colour action gets by with lamps alone.
    for (QPushButton* button : m_actionButtons)
        button->setEnabled(canGenerate && (wholeMode || !m_lampGrid.isEmpty()));

    // The grid problem is tested first, so it is shown even when frames have already been
    // generated in the other mode.
    if (!wholeMode && m_lampGrid.isEmpty())
        m_status->setText(tr("灯点位置无法建立效果网格，或网格超出可用范围。"));
    else if (m_generatedCount == 0)
        m_status->setText(tr("选择颜色后按动作按钮生成；关闭窗口时写入当前花样。"));
    else
        m_status->setText(tr("已生成 %1 帧；可继续按动作按钮追加，关闭窗口后写入当前花样。").arg(m_generatedCount));
}

// Builds the page for entering one colour as decimal channels or as a hex code. The starting
// values of the channel boxes, the hex field and the swatch all show pure red and have to be
// changed together.
QWidget* DirectionalEffectDialog::buildCustomColorPage()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);

    m_customTabs = new QTabWidget;
    m_customTabs->setObjectName(QStringLiteral("effectCustomTabs"));
    auto* decimal = new QWidget;
    auto* decimalForm = new QFormLayout(decimal);
    const auto channelBox = [](const char* objectName, int value) {
        auto* box = new QSpinBox;
        box->setObjectName(QString::fromLatin1(objectName));
        box->setRange(0, 255);
        box->setValue(value);
        return box;
    };
    m_customRed = channelBox("effectCustomRed", 255);
    m_customGreen = channelBox("effectCustomGreen", 0);
    m_customBlue = channelBox("effectCustomBlue", 0);
    decimalForm->addRow(QStringLiteral("R"), m_customRed);
    decimalForm->addRow(QStringLiteral("G"), m_customGreen);
    decimalForm->addRow(QStringLiteral("B"), m_customBlue);
    auto* hex = new QWidget;
    auto* hexForm = new QFormLayout(hex);
    m_customHex = new QLineEdit(QStringLiteral("FF0000"));
    m_customHex->setObjectName(QStringLiteral("effectCustomHex"));
    m_customHex->setMaxLength(6);
    // The validator keeps out other characters, but fewer than six digits count as unfinished
    // input and can stand in the field. Code reading it cannot assume six digits.
    m_customHex->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9A-Fa-f]{6}")), m_customHex));
    hexForm->addRow(QStringLiteral("RGB HEX"), m_customHex);
    m_customTabs->addTab(decimal, QStringLiteral("DEC"));
    m_customTabs->addTab(hex, QStringLiteral("HEX"));
    layout->addWidget(m_customTabs);

    auto* row = new QHBoxLayout;
    m_customSwatch = new QPushButton;
    m_customSwatch->setObjectName(QStringLiteral("effectCustomColor"));
    m_customSwatch->setFixedSize(58, 58);
    m_customSwatch->setIconSize(QSize(42, 42));
    m_customSwatch->setIcon(colorSwatchIcon(Qt::red));
    m_customWhite = new QSpinBox;
    m_customWhite->setObjectName(QStringLiteral("effectCustomWhite"));
    m_customWhite->setRange(0, 255);
    m_customWhite->setValue(255);
    m_customWhite->setPrefix(QStringLiteral("W "));
    // Hidden at first because the channel mode starts with RGB, where no white value is entered.
    m_customWhite->hide();
    m_customRepeat = new QSpinBox;
    m_customRepeat->setObjectName(QStringLiteral("effectCustomRepeat"));
    m_customRepeat->setRange(1, int(MaxEffectBeats));
    m_customRepeat->setValue(1);
    m_customRepeat->setPrefix(tr("数量 "));
    m_addCustomButton = new QPushButton(tr("加入"));
    m_addCustomButton->setObjectName(QStringLiteral("effectAddCustomColor"));
    row->addWidget(m_customSwatch);
    row->addWidget(m_customWhite);
    row->addWidget(m_customRepeat);
    row->addWidget(m_addCustomButton);
    layout->addLayout(row);
    layout->addStretch();

    return page;
}

// The order of the pages matters: 0 and 1 are the tab numbers passed on to effectPresetColors, and
// index 2 is what connectControls tests to show the gradient group.
QWidget* DirectionalEffectDialog::buildPresetTabs()
{
    m_presetTabs = new QTabWidget;
    m_presetTabs->setObjectName(QStringLiteral("effectPresetTabs"));
    m_presetTabs->setMinimumWidth(310);
    m_presetTabs->addTab(buildPresetPage(0), tr("单色"));
    m_presetTabs->addTab(buildPresetPage(1), tr("全彩"));
    m_presetTabs->addTab(buildCustomColorPage(), tr("自选"));
    return m_presetTabs;
}

// Makes 14 buttons, seven colours in two directions, for tab 0 or 1; the name tables hold no other
// tab. Tab, row and column together identify a preset and are used alike for the object name, the
// tooltip, the icon and the entry in m_presetButtons.
QWidget* DirectionalEffectDialog::buildPresetPage(int tab)
{
    const QString rowNames[2][PresetRows] = {
        {tr("红"), tr("绿"), tr("蓝"), tr("黄"), tr("洋红"), tr("青"), tr("白")},
        {tr("红到黄"), tr("黄到绿"), tr("绿到青"), tr("青到蓝"), tr("蓝到洋红"), tr("洋红到白"), tr("白到红")},
    };
    const QString columnWords[2][2] = {{tr("渐亮"), tr("渐暗")}, {tr("正向"), tr("反向")}};
    auto* page = new QWidget;
    auto* grid = new QGridLayout(page);
    grid->setContentsMargins(7, 9, 7, 9);
    grid->setHorizontalSpacing(7);
    grid->setVerticalSpacing(4);
    for (int row = 0; row < PresetRows; ++row) {
        for (int column = 0; column < 2; ++column) {
            auto* button = new QPushButton;
            button->setObjectName(QStringLiteral("effectPreset_%1_%2_%3").arg(tab).arg(row).arg(column));
            const QString tip = rowNames[tab][row] + columnWords[tab][column];
            button->setToolTip(tip);
            button->setAccessibleName(tip);
            button->setFixedHeight(26);
            button->setIconSize(QSize(IconWidth, IconHeight));
            button->setIcon(presetIcon(tab, row, column));
            grid->addWidget(button, row, column);
            // The white fades stay usable in the white channel mode.
            m_presetButtons.push_back({button, tab, row, column});
            // Of the 28 presets, 26 get into this list: all 14 of tab 1 and the first 12 of tab 0.
            // The two left out are the last row of tab 0.
            if (tab == 1 || row < PresetRows - 1)
                m_channelPresetButtons.push_back(button);
        }
    }
    return page;
}

// Start colour on the left, end colour on the right and the add button between them, held apart by
// the two stretches. The group is stored in m_gradientGroup, and the caller places it.
QWidget* DirectionalEffectDialog::buildGradientGroup()
{
    m_gradientGroup = new QGroupBox(tr("自定义"));
    auto* row = new QHBoxLayout(m_gradientGroup);
    row->setContentsMargins(64, 16, 64, 9);
    const auto colourButton = [](const char* objectName) {
        auto* button = new QPushButton;
        button->setObjectName(QString::fromLatin1(objectName));
        button->setFixedSize(50, 50);
        button->setIconSize(QSize(44, 44));
        button->setIcon(colorSwatchIcon(Qt::red));
        return button;
    };
    m_gradientStartButton = colourButton("effectGradientStart");
    m_gradientEndButton = colourButton("effectGradientEnd");
    m_addGradientButton = new QPushButton(QStringLiteral("▶▶"));
    m_addGradientButton->setObjectName(QStringLiteral("effectAddGradient"));
    m_addGradientButton->setFixedSize(50, 50);
    row->addWidget(m_gradientStartButton);
    row->addStretch();
    row->addWidget(m_addGradientButton);
    row->addStretch();
    row->addWidget(m_gradientEndButton);
    return m_gradientGroup;
}

// Whole colour needs no direction, so three buttons disappear and the first one takes over the
// action. Going back has to restore its caption for the current mode, since the two modes label it
// differently. updateStatus runs last because the conditions for enabling the buttons also depend
// on the mode.
void DirectionalEffectDialog::switchActionMode(int mode)
{
    const bool whole = mode == 1;
    for (int d = 1; d < 4; ++d)
        m_actionButtons[d]->setVisible(!whole);
    if (whole)
        m_actionButtons[0]->setText(tr("整体换色"));
    else
        m_actionButtons[0]->setText(m_paletteVideoMode ? tr("← 左移") : tr("← CTRL"));
    m_actionButtons[0]->setToolTip(whole ? tr("整屏使用色板当前颜色；每帧换下一个颜色。")
                                         : tr("整屏向左移动一列；最右整列填入色板当前颜色，每帧换下一个颜色。"));
    updateStatus();
}

// Decodes the colours from the list items in row order, so a reordering by dragging takes effect
// without any second copy to maintain.
std::vector<Color> DirectionalEffectDialog::paletteColors() const
{
    std::vector<Color> colors;
    colors.reserve(std::size_t(m_beatList->count()));
    for (int i = 0; i < m_beatList->count(); ++i)
        colors.push_back(beatColor(m_beatList->item(i)));
    return colors;
}

// The encoded data is what paletteColors reads; icon and tooltip are derived from it. Changing the
// colour of a beat through this function keeps the three in step. The number under the icon comes
// from updateStatus.
void DirectionalEffectDialog::setBeat(QListWidgetItem* item, Color color)
{
    item->setData(Qt::UserRole, encodeBeatColor(color));
    item->setIcon(colorSwatchIcon(beatDisplayColor(color)));
    item->setToolTip(beatToolTip(color));
}

void DirectionalEffectDialog::addBeats(const std::vector<Color>& colors, bool forceAppend)
{
    try {
        // The whole batch is checked before the first insertion, so a refused one leaves the list
        // as it was.
        checkBeatsToAdd(std::size_t(m_beatList->count()), colors, m_paletteVideoMode);
    } catch (const EffectPaletteError& refusal) {
        warn(translated(refusal.title()), translated(refusal.message()));
        return;
    }
    // Worked out once, before the list changes. Counting up from there keeps the colours in their
    // order: three colours at position 2 become rows 2, 3 and 4. With forceAppend the chosen
    // insert mode is to be overridden, which setPaletteVideoRecipe needs to rebuild a palette in
    // order.
    int position =
        beatInsertPosition(m_beatList->count(), m_beatList->currentRow(), m_insertMode->currentIndex(), forceAppend);
    for (const Color& color : colors) {
        auto* item = new QListWidgetItem;
        setBeat(item, color);
        m_beatList->insertItem(position++, item);
    }
    updateStatus();
}

void DirectionalEffectDialog::setPreviewCallback(PreviewCallback callback)
{
    m_previewCallback = std::move(callback);
}

std::vector<AnimationFrame> DirectionalEffectDialog::takeGeneratedFrames()
{
    // Moves the frames out and leaves an empty vector, so a second call gives nothing.
    // m_generatedCount is not reset by this.
    return std::exchange(m_generatedFrames, {});
}

// QDialog also routes Escape and the window's close button through reject, so every one of these
// ways out keeps generated frames by accepting. Only without frames does the dialog really end as
// rejected.
void DirectionalEffectDialog::reject()
{
    if (m_generatedCount == 0)
        QDialog::reject();
    else
        accept();
}

void DirectionalEffectDialog::setPaletteVideoRecipe(PaletteVideoRecipe recipe)
{
    if (!m_paletteVideoMode)
        throw std::logic_error("This dialog is not in video material mode.");
    // Validation comes before any change, so when it throws, the stored recipe and the controls
    // are untouched.
    validatePaletteVideoRecipe(recipe);
    m_recipe = std::move(recipe);
    // The setters below can each trigger updateStatus while other controls still hold old values.
    // The refresh at the end of the function shows the complete recipe.
    m_name->setText(m_recipe.name);
    m_rows->setValue(m_recipe.rows);
    m_columns->setValue(m_recipe.columns);
    m_frameCount->setValue(m_recipe.frameCount);
    m_step->setValue(m_recipe.step);
    m_bandWidth->setValue(m_recipe.bandWidth);
    m_fps->setValue(m_recipe.fps);
    m_keepParameters->setChecked(m_recipe.keepParameters);
    // The combo box only knows shifting or whole colour. Which way a shift goes remains in
    // m_recipe.direction, from where paletteVideoRecipe takes it again.
    m_actionMode->setCurrentIndex(m_recipe.direction == WholeColor ? 1 : 0);
    // The old palette has to go first, because addBeats adds to what is there.
    m_beatList->clear();
    addBeats(m_recipe.palette, true);
    refreshPaletteVideoPreview();
}

PaletteVideoRecipe DirectionalEffectDialog::paletteVideoRecipe() const
{
    if (!m_paletteVideoMode)
        throw std::logic_error("This dialog is not in video material mode.");
    const bool wholeMode = m_actionMode->currentIndex() == 1;
    // Starts from the stored recipe so that fields without a control, such as width, height and
    // bounds, are carried over unchanged.
    PaletteVideoRecipe recipe = m_recipe;
    recipe.name = m_name->text().trimmed();
    recipe.palette = paletteColors();
    recipe.rows = m_rows->value();
    recipe.columns = m_columns->value();
    recipe.frameCount = m_frameCount->value();
    // The disabled step box keeps its old number in whole colour mode, so 1 is written instead of
    // reading it.
    recipe.step = wholeMode ? 1 : m_step->value();
    recipe.bandWidth = m_bandWidth->value();
    recipe.fps = m_fps->value();
    recipe.keepParameters = m_keepParameters->isChecked();
    recipe.direction = paletteVideoDirection(m_recipe.direction, wholeMode);
    return recipe;
}

void DirectionalEffectDialog::warn(const QString& title, const QString& message)
{
    QMessageBox::warning(this, title, message, QMessageBox::Ok);
}

} // namespace orvane
