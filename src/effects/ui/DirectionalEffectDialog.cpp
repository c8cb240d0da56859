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

constexpr std::uint64_t PaletteVideoCapacity = 100000;
constexpr int DefaultFrameCount = 300;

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
        painter.setPen(beatDisplayColor(colors[std::size_t(std::min(IconColours - 1, x * IconColours / IconWidth))]));
        painter.drawLine(x, 0, x, IconHeight - 1);
    }
    return pixmap;
}

QString translated(const QString& source)
{
    return translateUiText(source, uiLanguageIsEnglish());
}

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

DirectionalEffectDialog::DirectionalEffectDialog(const ProjectDocument& document, int effectIndex, QWidget* parent,
                                                 bool paletteVideoMode)
    : QDialog(parent)
    , document_(document)
    , effectIndex_(paletteVideoMode ? -1 : effectIndex)
    , paletteVideoMode_(paletteVideoMode)
    , lampGrid_(buildLampGrid(document_))
    , frameCapacity_(paletteVideoMode ? PaletteVideoCapacity : remainingFrameCapacity(document_, effectIndex))
    , recipe_(initialRecipe(document_, paletteVideoMode))
{
    buildControls();
    connectControls();
    connectBeatControls();
    connectPresetControls();
    connectActionControls();
    connectPreviewControls();
    applyStyleSheet();
    for (QPushButton* button : channelPresetButtons_)
        button->setEnabled(channelMode_->currentIndex() == 0);
    updateStatus();
}

DirectionalEffectDialog::~DirectionalEffectDialog() = default;

void DirectionalEffectDialog::buildControls()
{
    setObjectName(paletteVideoMode_ ? QStringLiteral("paletteVideoDialog") : QStringLiteral("directionalEffectDialog"));
    setWindowTitle(paletteVideoMode_ ? tr("画板") : tr("效果编辑"));
    resize(paletteVideoMode_ ? QSize(900, 860) : QSize(650, 728));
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
    insertMode_ = new QComboBox;
    insertMode_->setObjectName(QStringLiteral("effectPaletteInsertMode"));
    insertMode_->addItems({tr("末尾追加"), tr("选中前插入"), tr("选中后插入")});
    insertMode_->setToolTip(tr("单色预设、自选色及打开的色板按此位置插入。"));
    insertLayout->addWidget(insertMode_);

    buildPresetTabs();
    settingsPanel_ = buildSettingsPanel();
    buildGradientGroup();
    status_ = new QLabel;
    status_->setObjectName(QStringLiteral("effectGenerationStatus"));

    if (paletteVideoMode_) {
        arrangeForPaletteVideo(contentLayout, beatGroup, insertRow);
    } else {
        contentLayout->addWidget(beatGroup);
        contentLayout->addWidget(insertRow);
        auto* presetRow = new QHBoxLayout;
        presetRow->setSpacing(16);
        presetRow->addWidget(presetTabs_, 1);
        presetRow->addWidget(settingsPanel_);
        contentLayout->addLayout(presetRow);
        contentLayout->addWidget(gradientGroup_);
        contentLayout->addWidget(status_);
    }

    outer->addWidget(scroll, 1);
    if (paletteVideoMode_) {
        keepParameters_ = new QCheckBox(tr("保留生成参数，方便重新编辑"));
        keepParameters_->setObjectName(QStringLiteral("PaletteVideoKeepParameters"));
        keepParameters_->setChecked(true);
        outer->addWidget(keepParameters_);
        generateVideo_ = new QPushButton(tr("生成视频到动画素材库"));
        generateVideo_->setObjectName(QStringLiteral("PaletteVideoGenerate"));
        outer->addWidget(generateVideo_);
    }
    auto* close = new QPushButton(tr("关闭"));
    close->setObjectName(QStringLiteral("effectClose"));
    close->setFixedWidth(76);
    outer->addWidget(close, 0, Qt::AlignRight);
    connect(close, &QPushButton::clicked, this, &DirectionalEffectDialog::reject);
}

QWidget* DirectionalEffectDialog::buildBeatGroup()
{
    auto* group = new QGroupBox(tr("已选色"));
    auto* layout = new QVBoxLayout(group);
    layout->setContentsMargins(9, 17, 9, 10);
    layout->setSpacing(7);

    beatList_ = new QListWidget;
    beatList_->setObjectName(QStringLiteral("directionalEffectPalette"));
    beatList_->setViewMode(QListView::IconMode);
    beatList_->setFlow(QListView::LeftToRight);
    beatList_->setWrapping(false);
    beatList_->setMovement(QListView::Snap);
    beatList_->setGridSize(QSize(42, 72));
    beatList_->setIconSize(QSize(30, 30));
    beatList_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    beatList_->setDragDropMode(QAbstractItemView::InternalMove);
    beatList_->setDefaultDropAction(Qt::MoveAction);
    beatList_->setFixedHeight(72);
    beatList_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff); // one row of beats
    layout->addWidget(beatList_);

    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    row->addWidget(new QLabel(tr("颜色总数")));
    colorCount_ = new QLineEdit(QStringLiteral("0"));
    colorCount_->setObjectName(QStringLiteral("effectColorCount"));
    colorCount_->setReadOnly(true);
    colorCount_->setFixedWidth(90);
    row->addWidget(colorCount_);
    const struct {
        const char* objectName;
        QString text;
        QPushButton* DirectionalEffectDialog::*member;
    } buttons[] = {
        {"effectOpenPalette", tr("打开"), &DirectionalEffectDialog::openPaletteButton_},
        {"effectSavePalette", tr("保存"), &DirectionalEffectDialog::savePaletteButton_},
        {"effectRemovePaletteColors", tr("删除"), &DirectionalEffectDialog::removeBeatsButton_},
        {"effectClearPalette", tr("清空"), &DirectionalEffectDialog::clearBeatsButton_},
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

QWidget* DirectionalEffectDialog::buildSettingsPanel()
{
    auto* panel = new QWidget;
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(7);

    auto* settings = new QGroupBox(tr("设置"));
    auto* form = new QFormLayout(settings);
    if (paletteVideoMode_)
        form->setContentsMargins(12, 18, 12, 12);
    else
        form->setContentsMargins(12, 38, 12, 22);
    form->setVerticalSpacing(9);
    steps_ = spinBox("directionalEffectSteps", 8, 256, 32);
    form->addRow(tr("颜色精分"), steps_);
    if (paletteVideoMode_) {
        bandWidth_ = spinBox("PaletteVideoBandWidth", 1, 8192, 1);
        form->addRow(tr("每色宽度（格）"), bandWidth_);
        fps_ = spinBox("PaletteVideoFps", 1, 120, 25);
        form->addRow(tr("帧率 FPS"), fps_);
        step_ = spinBox("PaletteVideoStep", 1, 8192, 1);
        step_->setToolTip(tr("每帧移动的网格数。"));
        form->addRow(tr("移动步长（格/帧）"), step_);
        frameCount_ = spinBox("directionalEffectFrameCount", 1, int(PaletteVideoCapacity), DefaultFrameCount);
        form->addRow(tr("生成帧数"), frameCount_);
    } else {
        step_ = spinBox(nullptr, 1, 1, 1);
        step_->setEnabled(false);
        step_->setToolTip(tr("Rarovo Unit11 的“步进”字段未参与当前生成算法。"));
        form->addRow(tr("步进"), step_);
        const int maximum =
            int(std::min<std::uint64_t>(std::max<std::uint64_t>(frameCapacity_, 1), MaxDirectionalFramesPerPass));
        frameCount_ = spinBox("directionalEffectFrameCount", 1, maximum, std::min(maximum, DefaultFrameCount));
        form->addRow(tr("节拍"), frameCount_);
    }
    frameCount_->setToolTip(tr("与 Rarovo Unit11 一致，此处“节拍”是本次生成的帧数。"));
    layout->addWidget(settings);

    auto* actions = new QGroupBox(tr("动作"));
    auto* actionLayout = new QVBoxLayout(actions);
    actionLayout->setContentsMargins(12, 17, 12, 12);
    auto* modeRow = new QHBoxLayout;
    modeRow->addWidget(new QLabel(tr("效果动作")));
    actionMode_ = new QComboBox;
    actionMode_->setObjectName(QStringLiteral("effectActionMode"));
    actionMode_->addItems({tr("推移"), tr("整体")});
    modeRow->addWidget(actionMode_);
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
    for (int d = 0; d < 4; ++d) {
        auto* button = new QPushButton(paletteVideoMode_ ? moves[d].videoText : moves[d].effectText);
        button->setObjectName(QStringLiteral("effectMove%1").arg(QLatin1String(moves[d].word)));
        button->setToolTip(moves[d].toolTip);
        grid->addWidget(button, d / 2, d % 2);
        actionButtons_[d] = button;
    }
    actionLayout->addLayout(grid);
    layout->addWidget(actions);

    moreSettings_ = new QPushButton(tr("更多设置 ▾"));
    moreSettings_->setObjectName(QStringLiteral("effectMoreSettings"));
    layout->addWidget(moreSettings_);

    extraSettings_ = new QWidget;
    extraSettings_->setObjectName(QStringLiteral("effectExtraSettings"));
    auto* extra = new QFormLayout(extraSettings_);
    extra->setContentsMargins(0, 2, 0, 2);
    channelMode_ = new QComboBox;
    channelMode_->setObjectName(QStringLiteral("effectChannelMode"));
    channelMode_->addItems({tr("RGB 三色"), tr("单白 W")});
    if (paletteVideoMode_) {
        channelMode_->removeItem(1);
        channelMode_->setEnabled(false);
    }
    extra->addRow(tr("颜色通道"), channelMode_);
    extra->addRow(tr("空间标定"), new QLabel(tr("按当前灯点位置自动建立行列")));
    auto* gridSize = new QWidget;
    auto* gridRow = new QHBoxLayout(gridSize);
    gridRow->setContentsMargins(0, 0, 0, 0);
    columns_ = spinBox("directionalEffectColumns", 1, 8192, std::max(1, lampGrid_.columns));
    rows_ = spinBox("directionalEffectRows", 1, 8192, std::max(1, lampGrid_.rows));
    gridRow->addWidget(columns_);
    gridRow->addWidget(new QLabel(QStringLiteral("×")));
    gridRow->addWidget(rows_);
    extra->addRow(tr("列 × 行"), gridSize);
    int duration = 40;
    if (effectIndex_ >= 0 && std::size_t(effectIndex_) < document_.effects.size() &&
        !document_.effects[std::size_t(effectIndex_)].frames.empty())
        duration =
            int(std::min<std::uint32_t>(document_.effects[std::size_t(effectIndex_)].frames.back().durationMs, 60000));
    duration_ = spinBox("directionalEffectDuration", 1, 60000, duration);
    duration_->setSuffix(tr(" 毫秒"));
    if (paletteVideoMode_) {
        duration_->setParent(extraSettings_);
        duration_->hide();
    } else {
        extra->addRow(tr("每帧时长"), duration_);
    }
    extraSettings_->hide();
    layout->addWidget(extraSettings_);
    layout->addStretch();
    return panel;
}

void DirectionalEffectDialog::arrangeForPaletteVideo(QVBoxLayout* content, QWidget* beatGroup, QWidget* insertRow)
{
    auto* left = new QVBoxLayout;
    auto* nameForm = new QFormLayout;
    name_ = new QLineEdit(recipe_.name);
    name_->setObjectName(QStringLiteral("PaletteVideoName"));
    name_->setMaxLength(120);
    nameForm->addRow(tr("素材名称"), name_);
    left->addLayout(nameForm);
    left->addWidget(beatGroup);
    left->addWidget(insertRow);
    left->addWidget(presetTabs_);
    left->addWidget(gradientGroup_);
    left->addStretch();
    auto* row = new QHBoxLayout;
    row->setSpacing(16);
    row->addLayout(left, 1);
    row->addWidget(settingsPanel_, 1);
    content->addLayout(row);

    // Preview, frame slider, playback buttons and the status line head the settings column.
    auto* panel = qobject_cast<QVBoxLayout*>(settingsPanel_->layout());
    preview_ = new QLabel;
    preview_->setObjectName(QStringLiteral("PaletteVideoPreview"));
    preview_->setAlignment(Qt::AlignCenter);
    preview_->setMinimumHeight(160);
    preview_->setStyleSheet(QStringLiteral("background:#000000;"));
    previewFrame_ = new QSlider(Qt::Horizontal);
    previewFrame_->setObjectName(QStringLiteral("PaletteVideoPreviewFrame"));
    previewFrame_->setRange(1, frameCount_->value());
    previewFrame_->setValue(std::min(frameCount_->value(), 48));
    auto* playRow = new QHBoxLayout;
    play_ = new QPushButton(tr("播放"));
    play_->setObjectName(QStringLiteral("PaletteVideoPlay"));
    nextFrameButton_ = new QPushButton(tr("下一帧"));
    nextFrameButton_->setObjectName(QStringLiteral("PaletteVideoNextFrame"));
    playRow->addWidget(play_);
    playRow->addWidget(nextFrameButton_);
    playRow->addStretch();
    status_->setWordWrap(true);
    panel->insertWidget(0, preview_);
    panel->insertWidget(1, previewFrame_);
    panel->insertLayout(2, playRow);
    panel->insertWidget(3, status_);

    playTimer_ = new QTimer(this);
    playTimer_->setObjectName(QStringLiteral("PaletteVideoPlayTimer"));
}

void DirectionalEffectDialog::connectControls()
{
    connect(actionMode_, &QComboBox::currentIndexChanged, this, &DirectionalEffectDialog::switchActionMode);
    connect(moreSettings_, &QPushButton::clicked, this, &DirectionalEffectDialog::toggleExtraSettings);
    if (!paletteVideoMode_)
        return;
    connect(beatList_->model(), &QAbstractItemModel::rowsMoved, this, &DirectionalEffectDialog::updateStatus);
    connect(presetTabs_, &QTabWidget::currentChanged, this,
            [this](int index) { gradientGroup_->setVisible(index == 2); });
    gradientGroup_->setVisible(presetTabs_->currentIndex() == 2);
    for (QSpinBox* box : {step_, bandWidth_, fps_, frameCount_, rows_, columns_})
        connect(box, &QSpinBox::valueChanged, this, &DirectionalEffectDialog::updateStatus);
    connect(name_, &QLineEdit::textChanged, this, &DirectionalEffectDialog::updateStatus);
}

void DirectionalEffectDialog::applyStyleSheet()
{
    QString sheet = QString::fromUtf8(ScopedStyle);
    if (paletteVideoMode_)
        sheet.replace(QStringLiteral("#directionalEffectDialog"), QStringLiteral("#paletteVideoDialog"));
    setStyleSheet(sheet);
}

void DirectionalEffectDialog::toggleExtraSettings()
{
    const bool show = extraSettings_->isHidden();
    extraSettings_->setVisible(show);
    moreSettings_->setText(show ? tr("收起设置 ▴") : tr("更多设置 ▾"));
}

void DirectionalEffectDialog::updateStatus()
{
    const int count = beatList_->count();
    colorCount_->setText(QString::number(count));
    for (int i = 0; i < count; ++i)
        beatList_->item(i)->setText(QString::number(i + 1));
    const bool wholeMode = actionMode_->currentIndex() == 1;

    if (paletteVideoMode_) {
        step_->setEnabled(!wholeMode);
        const bool ready = count > 0 && !name_->text().trimmed().isEmpty();
        for (QPushButton* button : actionButtons_)
            button->setEnabled(ready);
        generateVideo_->setEnabled(ready);
        refreshPaletteVideoPreview();
        return;
    }

    frameCount_->setMaximum(directionalFrameCountMaximum(frameCapacity_, generatedCount_));
    const bool canGenerate = generatedCount_ < frameCapacity_ && count > 0 && outputLampCount(document_) > 0;
    for (QPushButton* button : actionButtons_)
        button->setEnabled(canGenerate && (wholeMode || !lampGrid_.isEmpty()));

    if (!wholeMode && lampGrid_.isEmpty())
        status_->setText(tr("灯点位置无法建立效果网格，或网格超出可用范围。"));
    else if (generatedCount_ == 0)
        status_->setText(tr("选择颜色后按动作按钮生成；关闭窗口时写入当前花样。"));
    else
        status_->setText(tr("已生成 %1 帧；可继续按动作按钮追加，关闭窗口后写入当前花样。").arg(generatedCount_));
}

QWidget* DirectionalEffectDialog::buildCustomColorPage()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);

    customTabs_ = new QTabWidget;
    customTabs_->setObjectName(QStringLiteral("effectCustomTabs"));
    auto* decimal = new QWidget;
    auto* decimalForm = new QFormLayout(decimal);
    const auto channelBox = [](const char* objectName, int value) {
        auto* box = new QSpinBox;
        box->setObjectName(QString::fromLatin1(objectName));
        box->setRange(0, 255);
        box->setValue(value);
        return box;
    };
    customRed_ = channelBox("effectCustomRed", 255);
    customGreen_ = channelBox("effectCustomGreen", 0);
    customBlue_ = channelBox("effectCustomBlue", 0);
    decimalForm->addRow(QStringLiteral("R"), customRed_);
    decimalForm->addRow(QStringLiteral("G"), customGreen_);
    decimalForm->addRow(QStringLiteral("B"), customBlue_);
    auto* hex = new QWidget;
    auto* hexForm = new QFormLayout(hex);
    customHex_ = new QLineEdit(QStringLiteral("FF0000"));
    customHex_->setObjectName(QStringLiteral("effectCustomHex"));
    customHex_->setMaxLength(6);
    customHex_->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9A-Fa-f]{6}")), customHex_));
    hexForm->addRow(QStringLiteral("RGB HEX"), customHex_);
    customTabs_->addTab(decimal, QStringLiteral("DEC"));
    customTabs_->addTab(hex, QStringLiteral("HEX"));
    layout->addWidget(customTabs_);

    auto* row = new QHBoxLayout;
    customSwatch_ = new QPushButton;
    customSwatch_->setObjectName(QStringLiteral("effectCustomColor"));
    customSwatch_->setFixedSize(58, 58);
    customSwatch_->setIconSize(QSize(42, 42));
    customSwatch_->setIcon(colorSwatchIcon(Qt::red));
    customWhite_ = new QSpinBox;
    customWhite_->setObjectName(QStringLiteral("effectCustomWhite"));
    customWhite_->setRange(0, 255);
    customWhite_->setValue(255);
    customWhite_->setPrefix(QStringLiteral("W "));
    customWhite_->hide();
    customRepeat_ = new QSpinBox;
    customRepeat_->setObjectName(QStringLiteral("effectCustomRepeat"));
    customRepeat_->setRange(1, int(MaxEffectBeats));
    customRepeat_->setValue(1);
    customRepeat_->setPrefix(tr("数量 "));
    addCustomButton_ = new QPushButton(tr("加入"));
    addCustomButton_->setObjectName(QStringLiteral("effectAddCustomColor"));
    row->addWidget(customSwatch_);
    row->addWidget(customWhite_);
    row->addWidget(customRepeat_);
    row->addWidget(addCustomButton_);
    layout->addLayout(row);
    layout->addStretch();

    return page;
}

QWidget* DirectionalEffectDialog::buildPresetTabs()
{
    presetTabs_ = new QTabWidget;
    presetTabs_->setObjectName(QStringLiteral("effectPresetTabs"));
    presetTabs_->setMinimumWidth(310);
    presetTabs_->addTab(buildPresetPage(0), tr("单色"));
    presetTabs_->addTab(buildPresetPage(1), tr("全彩"));
    presetTabs_->addTab(buildCustomColorPage(), tr("自选"));
    return presetTabs_;
}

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
            presetButtons_.push_back({button, tab, row, column});
            if (tab == 1 || row < PresetRows - 1)
                channelPresetButtons_.push_back(button);
        }
    }
    return page;
}

QWidget* DirectionalEffectDialog::buildGradientGroup()
{
    gradientGroup_ = new QGroupBox(tr("自定义"));
    auto* row = new QHBoxLayout(gradientGroup_);
    row->setContentsMargins(64, 16, 64, 9);
    const auto colourButton = [](const char* objectName) {
        auto* button = new QPushButton;
        button->setObjectName(QString::fromLatin1(objectName));
        button->setFixedSize(50, 50);
        button->setIconSize(QSize(44, 44));
        button->setIcon(colorSwatchIcon(Qt::red));
        return button;
    };
    gradientStartButton_ = colourButton("effectGradientStart");
    gradientEndButton_ = colourButton("effectGradientEnd");
    addGradientButton_ = new QPushButton(QStringLiteral("▶▶"));
    addGradientButton_->setObjectName(QStringLiteral("effectAddGradient"));
    addGradientButton_->setFixedSize(50, 50);
    row->addWidget(gradientStartButton_);
    row->addStretch();
    row->addWidget(addGradientButton_);
    row->addStretch();
    row->addWidget(gradientEndButton_);
    return gradientGroup_;
}

void DirectionalEffectDialog::switchActionMode(int mode)
{
    const bool whole = mode == 1;
    for (int d = 1; d < 4; ++d)
        actionButtons_[d]->setVisible(!whole);
    if (whole)
        actionButtons_[0]->setText(tr("整体换色"));
    else
        actionButtons_[0]->setText(paletteVideoMode_ ? tr("← 左移") : tr("← CTRL"));
    actionButtons_[0]->setToolTip(whole ? tr("整屏使用色板当前颜色；每帧换下一个颜色。")
                                        : tr("整屏向左移动一列；最右整列填入色板当前颜色，每帧换下一个颜色。"));
    updateStatus();
}

std::vector<Color> DirectionalEffectDialog::paletteColors() const
{
    std::vector<Color> colors;
    colors.reserve(std::size_t(beatList_->count()));
    for (int i = 0; i < beatList_->count(); ++i)
        colors.push_back(beatColor(beatList_->item(i)));
    return colors;
}

void DirectionalEffectDialog::setBeat(QListWidgetItem* item, Color color)
{
    item->setData(Qt::UserRole, encodeBeatColor(color));
    item->setIcon(colorSwatchIcon(beatDisplayColor(color)));
    item->setToolTip(beatToolTip(color));
}

void DirectionalEffectDialog::addBeats(const std::vector<Color>& colors, bool forceAppend)
{
    try {
        checkBeatsToAdd(std::size_t(beatList_->count()), colors, paletteVideoMode_);
    } catch (const EffectPaletteError& refusal) {
        warn(translated(refusal.title()), translated(refusal.message()));
        return;
    }
    int position =
        beatInsertPosition(beatList_->count(), beatList_->currentRow(), insertMode_->currentIndex(), forceAppend);
    for (const Color& color : colors) {
        auto* item = new QListWidgetItem;
        setBeat(item, color);
        beatList_->insertItem(position++, item);
    }
    updateStatus();
}

void DirectionalEffectDialog::setPreviewCallback(PreviewCallback callback)
{
    previewCallback_ = std::move(callback);
}

std::vector<AnimationFrame> DirectionalEffectDialog::takeGeneratedFrames()
{
    return std::exchange(generatedFrames_, {});
}

void DirectionalEffectDialog::reject()
{
    if (generatedCount_ == 0)
        QDialog::reject();
    else
        accept();
}

void DirectionalEffectDialog::setPaletteVideoRecipe(PaletteVideoRecipe recipe)
{
    if (!paletteVideoMode_)
        throw std::logic_error("This dialog is not in video material mode.");
    validatePaletteVideoRecipe(recipe);
    recipe_ = std::move(recipe);
    name_->setText(recipe_.name);
    rows_->setValue(recipe_.rows);
    columns_->setValue(recipe_.columns);
    frameCount_->setValue(recipe_.frameCount);
    step_->setValue(recipe_.step);
    bandWidth_->setValue(recipe_.bandWidth);
    fps_->setValue(recipe_.fps);
    keepParameters_->setChecked(recipe_.keepParameters);
    actionMode_->setCurrentIndex(recipe_.direction == WholeColor ? 1 : 0);
    beatList_->clear();
    addBeats(recipe_.palette, true);
    refreshPaletteVideoPreview();
}

PaletteVideoRecipe DirectionalEffectDialog::paletteVideoRecipe() const
{
    if (!paletteVideoMode_)
        throw std::logic_error("This dialog is not in video material mode.");
    const bool wholeMode = actionMode_->currentIndex() == 1;
    PaletteVideoRecipe recipe = recipe_;
    recipe.name = name_->text().trimmed();
    recipe.palette = paletteColors();
    recipe.rows = rows_->value();
    recipe.columns = columns_->value();
    recipe.frameCount = frameCount_->value();
    recipe.step = wholeMode ? 1 : step_->value();
    recipe.bandWidth = bandWidth_->value();
    recipe.fps = fps_->value();
    recipe.keepParameters = keepParameters_->isChecked();
    recipe.direction = paletteVideoDirection(recipe_.direction, wholeMode);
    return recipe;
}

void DirectionalEffectDialog::warn(const QString& title, const QString& message)
{
    QMessageBox::warning(this, title, message, QMessageBox::Ok);
}

} // namespace orvane
