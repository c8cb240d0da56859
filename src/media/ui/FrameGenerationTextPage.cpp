// Text page of the frame generation dialog: rich text laid out on the lamps' sampling grid, an animated
// preview on the real lamp positions, and the capture of the moving text.
#include "media/ui/FrameGenerationDialog.h"

#include "effects/DirectionalEffect.h"
#include "effects/FrameCapacity.h"
#include "effects/TextFrames.h"
#include "effects/TextSamplingGrid.h"
#include "effects/TextStyle.h"
#include "jobs/ui/FrameJob.h"
#include "media/ui/NodePreviewView.h"
#include "media/ui/SamplingOverlay.h"
#include "platform/SpinBox.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFontDialog>
#include <QFormLayout>
#include <QGraphicsScene>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <stdexcept>

namespace orvane {

namespace {

// Frames of the effect that will receive the capture keep its rhythm.
int initialFrameDuration(const ProjectDocument& document, int effectIndex)
{
    // A negative index (a new effect), an index past the end and an effect without frames all end
    // at 40 ms. Otherwise the first frame's duration stands for the whole effect, limited to the
    // range of the duration box: 0 becomes 1 and 70,000 becomes 60,000.
    if (effectIndex >= 0 && std::size_t(effectIndex) < document.effects.size()) {
        const EffectRecord& effect = document.effects[std::size_t(effectIndex)];
        if (!effect.frames.empty())
            return std::clamp(int(effect.frames.front().durationMs), 1, 60000);
    }
    return 40;
}

} // namespace

// Creates the widgets with their starting values, lays them out and connects the signals last, so
// filling the page does not schedule refreshes. The first rendering is the single refresh queued
// at the end.
void FrameGenerationDialog::buildTextPage()
{
    // The limits are applied before the narrowing to int, and the lower bound of 1 keeps the box
    // range valid when there is no room. A capacity of 0 gives maximum 1 and start 1, 50 gives 50
    // and 50, and 100,000 gives 30,000 and 90.
    const int boxMaximum = int(std::min<std::uint64_t>(std::max<std::uint64_t>(m_capacity, 1), 30000));
    const int boxStart = int(std::min<std::uint64_t>(std::max<std::uint64_t>(m_capacity, 1), 90));

    textMotion = new QComboBox;
    textMotion->setObjectName(QStringLiteral("textMotion"));
    // The position in the list is the value: makeTextStyle passes the index on as scrollDirection,
    // and restartTextAnimation takes index 0 as text that stands still. New entries must not shift
    // the existing ones.
    textMotion->addItems({tr("静止"), tr("向左移动"), tr("向右移动"), tr("向上移动"), tr("向下移动")});
    textMotion->setCurrentIndex(1);
    textBackground = new QLineEdit(QStringLiteral("#000000"));
    textBackground->setObjectName(QStringLiteral("textBackgroundColor"));
    textColorButton = new QPushButton(tr("红色 ▾"));
    textColorButton->setObjectName(QStringLiteral("textColorButton"));
    characterGap = spinBox("textCharacterGap", 0, 128, 0);
    frameCount = spinBox("generatedFrameCount", 1, boxMaximum, boxStart);
    textOrientation = new QComboBox;
    textOrientation->setObjectName(QStringLiteral("textOrientation"));
    // Index 1 means vertical, both in makeTextStyle and for verticalHolder.
    textOrientation->addItems({tr("横排：左→右，上→下"), tr("竖排：上→下，左→右")});
    textMapping = new QComboBox;
    textMapping->setObjectName(QStringLiteral("textMapping"));
    textMapping->addItems({tr("画布灯节点（自动适配）"), tr("工程采样区域")});
    offsetX = spinBox("textOffsetX", -128, 128, 0);
    offsetY = spinBox("textOffsetY", -128, 128, 0);
    lineSpacing = spinBox("textLineSpacing", 0, 128, 2);
    inkThreshold = spinBox("textInkThreshold", 1, 255, 80);
    pixelsPerFrame = spinBox("textPixelsPerFrame", 1, 64, 1);
    for (QSpinBox* box : {characterGap, offsetX, offsetY, lineSpacing, pixelsPerFrame})
        box->setMaximumWidth(286);

    textEditor = new QTextEdit;
    textEditor->setObjectName(QStringLiteral("textPatternEditor"));
    textEditor->setAcceptRichText(true);
    textEditor->setFont(QFont(QStringLiteral("Microsoft YaHei"), 9));
    // The starting text is the user's to keep: it is written in the interface language.
    textEditor->setPlainText(translated(QStringLiteral("文字")));
    // Selecting everything makes the colour apply to the characters already there. Moving the
    // cursor to the end then drops the selection, and the colour is set again for what is typed
    // next.
    textEditor->selectAll();
    textEditor->setTextColor(Qt::red);
    QTextCursor cursor = textEditor->textCursor();
    cursor.movePosition(QTextCursor::End);
    textEditor->setTextCursor(cursor);
    textEditor->setTextColor(Qt::red);
    textEditor->setMinimumHeight(100);

    // Value holders the page reads and tests look at; never shown.
    rasterWidth = spinBox("frameRasterWidth", 1, 4096, 1);
    rasterHeight = spinBox("frameRasterHeight", 1, 4096, 1);
    frameDuration = spinBox("frameDurationMs", 1, 60000, initialFrameDuration(document, effectIndex));
    verticalHolder = new QCheckBox;
    framePreview = new QLabel;
    framePreview->setObjectName(QStringLiteral("generatedFramePreview"));
    for (QWidget* holder :
         std::initializer_list<QWidget*>{rasterWidth, rasterHeight, frameDuration, verticalHolder, framePreview}) {
        // These widgets are in no layout, so the explicit parent is what ties their lifetime to
        // the dialog.
        holder->setParent(this);
        holder->hide();
    }

    auto* row = new QHBoxLayout;
    // Relies on the constructor having installed a QVBoxLayout on the dialog before it calls this
    // method.
    static_cast<QVBoxLayout*>(layout())->addLayout(row, 1);

    auto* panel = new QWidget;
    auto* left = new QVBoxLayout(panel);
    left->setContentsMargins(16, 12, 16, 12);
    left->setSpacing(10);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    grid->addWidget(new QLabel(tr("移动方向")), 0, 0);
    grid->addWidget(new QLabel(tr("背景颜色")), 0, 1);
    grid->addWidget(new QLabel(tr("文字颜色")), 0, 2);
    grid->addWidget(textMotion, 1, 0);
    grid->addWidget(textBackground, 1, 1);
    grid->addWidget(textColorButton, 1, 2);
    left->addLayout(grid);
    auto* form = new QFormLayout;
    form->setVerticalSpacing(12);
    form->addRow(tr("字间距"), characterGap);
    form->addRow(tr("采集帧数"), frameCount);
    form->addRow(tr("文字排版"), textOrientation);
    form->addRow(tr("映射范围"), textMapping);
    form->addRow(tr("水平偏移"), offsetX);
    form->addRow(tr("垂直偏移"), offsetY);
    form->addRow(tr("行 / 列距"), lineSpacing);
    form->addRow(tr("笔画阈值"), inkThreshold);
    form->addRow(tr("像素 / 帧"), pixelsPerFrame);
    left->addLayout(form);
    left->addWidget(textEditor, 1);

    auto* buttons = new QHBoxLayout;
    auto* fontButton = new QPushButton(tr("字体设置"));
    fontButton->setObjectName(QStringLiteral("textFontButton"));
    auto* cycleButton = new QPushButton(tr("完整循环"));
    cycleButton->setObjectName(QStringLiteral("textOneCycleButton"));
    generateButton = new QPushButton(tr("采集动画"));
    generateButton->setObjectName(QStringLiteral("generateEffectButton"));
    // With no room left the frame count box still offers 1, so the button is what reflects the
    // missing capacity.
    generateButton->setEnabled(m_capacity > 0);
    pauseButton = new QPushButton(tr("暂停预览"));
    pauseButton->setObjectName(QStringLiteral("textPausePreviewButton"));
    pauseButton->setCheckable(true);
    for (QPushButton* button : {fontButton, cycleButton, generateButton, pauseButton})
        buttons->addWidget(button);
    left->addLayout(buttons);

    infoLabel = new QLabel;
    infoLabel->setObjectName(QStringLiteral("textPatternInfo"));
    infoLabel->setWordWrap(true);
    infoLabel->setMinimumHeight(36);
    left->addWidget(infoLabel);
    auto* bottom = new QHBoxLayout;
    auto* hint = new QLabel(tr("输入即预览；采集追加到当前花样。\n选中文字可设字体和颜色。"));
    bottom->addWidget(hint, 1);
    auto* close = new QPushButton(tr("关闭"));
    close->setObjectName(QStringLiteral("textCloseButton"));
    bottom->addWidget(close);
    left->addLayout(bottom);
    row->addWidget(panel);

    auto* right = new QVBoxLayout;
    right->addWidget(new QLabel(tr("画布灯节点预览")));
    nodeView = new NodePreviewView;
    nodeView->setObjectName(QStringLiteral("textNodeCanvasPreview"));
    // setScene does not take ownership; the view as parent deletes the scene.
    nodeView->setScene(new QGraphicsScene(nodeView));
    nodeView->setBackgroundBrush(Qt::black);
    nodeView->setMinimumSize(320, 220);
    nodeView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    nodeView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    right->addWidget(nodeView, 1);
    auto* mappingNote = new QLabel(tr("按实际灯节点坐标取色；预览与采集使用同一映射。"));
    mappingNote->setWordWrap(true);
    right->addWidget(mappingNote);
    row->addLayout(right, 1);

    animationTimer = new QTimer(this);
    animationTimer->setObjectName(QStringLiteral("textAnimationTimer"));
    // The preview ticks at the frame duration but not faster than every 8 ms: 40 ms stays 40,
    // while 1 ms is shown at 8. Captured frames still get the unchanged duration through
    // makeTextStyle.
    animationTimer->setInterval(std::max(frameDuration->value(), 8));
    refreshTimer = new QTimer(this);
    refreshTimer->setSingleShot(true);
    refreshTimer->setInterval(80);

    connect(fontButton, &QPushButton::clicked, this, &FrameGenerationDialog::chooseTextFont);
    connect(cycleButton, &QPushButton::clicked, this, &FrameGenerationDialog::fillOneCycle);
    connect(generateButton, &QPushButton::clicked, this, [this] { generate(false); });
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    connectTextPage();
    // Deferred to the event loop, after the constructor has returned. The refresh ends in
    // fitInView, which scales to the view's current size, and that is not settled during
    // construction.
    QTimer::singleShot(0, this, &FrameGenerationDialog::refreshTextSampling);
}

// Connects the inputs that change the picture to the delayed refresh. frameCount is left out: a
// capture refreshes with its current value anyway, and fillOneCycle can set it without starting
// another round.
void FrameGenerationDialog::connectTextPage()
{
    connect(textEditor, &QTextEdit::textChanged, this, &FrameGenerationDialog::scheduleTextRefresh);
    connect(textBackground, &QLineEdit::textChanged, this, &FrameGenerationDialog::scheduleTextRefresh);
    for (QSpinBox* box : {characterGap, offsetX, offsetY, lineSpacing, inkThreshold, pixelsPerFrame})
        connect(box, &QSpinBox::valueChanged, this, &FrameGenerationDialog::scheduleTextRefresh);
    for (QComboBox* box : {textMotion, textMapping, textOrientation})
        connect(box, &QComboBox::currentIndexChanged, this, &FrameGenerationDialog::scheduleTextRefresh);
    connect(textOrientation, &QComboBox::currentIndexChanged, verticalHolder,
            [this](int index) { verticalHolder->setChecked(index == 1); });
    connect(refreshTimer, &QTimer::timeout, this, &FrameGenerationDialog::refreshTextSampling);
    connect(animationTimer, &QTimer::timeout, this, &FrameGenerationDialog::advanceTextPreview);
    connect(pauseButton, &QPushButton::toggled, this, &FrameGenerationDialog::togglePreviewPause);
    connect(textColorButton, &QPushButton::clicked, this, &FrameGenerationDialog::chooseTextColor);
}

// Gathers the widgets' state into one plain value, so a job can work from it without touching the
// widgets. The frame count is a parameter; the other settings are read here.
TextStyle FrameGenerationDialog::makeTextStyle(int frames) const
{
    TextStyle style;
    style.html = textEditor->toHtml();
    style.font = textEditor->font();
    // Text that names no colour, such as a half-typed "#12", gives an invalid QColor and is passed
    // on as such.
    style.background = QColor::fromString(textBackground->text());
    style.vertical = textOrientation->currentIndex() == 1;
    style.antialias = true;
    style.scrollDirection = textMotion->currentIndex();
    style.offsetX = offsetX->value();
    style.offsetY = offsetY->value();
    style.step = pixelsPerFrame->value();
    style.frameDurationMs = frameDuration->value();
    style.frameCount = frames;
    style.loop = true;
    style.centre = true;
    style.letterSpacing = characterGap->value();
    style.lineSpacing = lineSpacing->value();
    style.alphaThreshold = inkThreshold->value();
    // Counted on the dialog's own constant copy of the document, so it agrees with m_capacity.
    style.frameCapacity = remainingFrameCapacity(document, effectIndex);
    return style;
}

void FrameGenerationDialog::scheduleTextRefresh()
{
    refreshTimer->start(); // restarting: a burst of changes refreshes once, 80 ms after the last
}

// At least 1, also while nothing is rendered, because advanceTextPreview divides by it.
int FrameGenerationDialog::textCycleLength() const
{
    return renderedText ? std::max(textLoopCycle(*renderedText), 1) : 1;
}

// Starts the timer only when there is something to move: rendered text, no pause and a direction
// other than still. Refresh, resume and the end of a capture all come through here, so an edit
// made during a pause does not set the preview going again.
void FrameGenerationDialog::restartTextAnimation()
{
    if (renderedText && !pauseButton->isChecked() && textMotion->currentIndex() != 0)
        animationTimer->start();
}

// Rebuilds the preview in a fixed order: sampling grid, lamp map, text bitmap, overlay, first
// frame. A failure up to the bitmap puts its reason in infoLabel and leaves renderedText empty
// with the animation stopped; fillOneCycle and generateText test renderedText to learn whether the
// refresh worked.
void FrameGenerationDialog::refreshTextSampling()
{
    ++textRefreshes;
    refreshTimer->stop(); // a pending refresh would only repeat this one
    animationTimer->stop();
    renderedText.reset();
    // clear() deletes the scene's items, the overlay among them, so the pointer is dropped first
    // and cannot dangle if a later step returns early.
    nodeOverlay = nullptr;
    nodeView->scene()->clear();

    QString error;
    QSize gridSize;
    try {
        // Errors arrive in two ways. A text in error skips the remaining steps and is shown at the
        // renderedText check below, while an exception is shown in its own handler, which returns
        // at once.
        const TextSamplingGrid grid = buildTextSamplingGrid(document, textMapping->currentIndex() == 1);
        error = grid.error;
        // Emptied first, so a grid that reports an error does not leave the previous map in use.
        samplingMap = LampSamplingMap();
        if (error.isEmpty())
            samplingMap =
                buildLampSamplingMap(grid.document, grid.gridSize, LampSamplingMode::DesignCoordinates, &error);
        gridSize = grid.gridSize;
    } catch (const std::exception& failure) {
        infoLabel->setText(translated(QString::fromUtf8(failure.what())));
        return;
    }
    try {
        if (error.isEmpty()) {
            RenderedText rendered = renderTextBitmap(makeTextStyle(frameCount->value()), gridSize, &error);
            // The valid flag decides whether the bitmap is kept, not the presence of an error
            // text.
            if (rendered.valid)
                renderedText = std::move(rendered);
        }
    } catch (const std::exception& failure) {
        infoLabel->setText(translated(QString::fromUtf8(failure.what())));
        return;
    }
    if (!renderedText) {
        infoLabel->setText(translated(error));
        return;
    }
    try {
        rasterWidth->setValue(gridSize.width());
        rasterHeight->setValue(gridSize.height());
        auto* overlay = new SamplingOverlay(document, samplingMap, renderTextFrame(*renderedText, 0), true);
        // The scene owns the overlay from here on; nodeOverlay only borrows it until the next
        // clear(). It must be set before previewTextNodes, which colours its markers.
        nodeView->scene()->addItem(overlay);
        nodeOverlay = overlay;
        nodeView->scene()->setSceneRect(overlay->boundingRect());
        nodeView->fitInView(overlay->boundingRect(), Qt::KeepAspectRatio);
        // The old phase may lie outside the new cycle: at phase 50 of 90, a shorter text could
        // leave a cycle of only 30.
        previewPhase = 0;
        previewTextNodes();
        infoLabel->setText(tr("%1 个灯节点；采样：%2×%3；循环：%4帧。\n偏移和间距单位为采样像素。")
                               .arg(QString::number(samplingMap.samplePixels.size()), QString::number(gridSize.width()),
                                    QString::number(gridSize.height()), QString::number(textCycleLength())));
        restartTextAnimation();
    } catch (const std::exception& failure) {
        infoLabel->setText(translated(QString::fromUtf8(failure.what())));
    }
}

// Shows the frame at previewPhase: the text image is rendered, sampled through the same map a
// capture uses, and the resulting lamp colours go to the overlay's markers and to the
// previewColors callback. It does not advance the phase; the callers set it beforehand.
void FrameGenerationDialog::previewTextNodes()
{
    if (!renderedText || samplingMap.samplePixels.empty())
        return;
    try {
        const QImage image = renderTextFrame(*renderedText, previewPhase);
        framePreview->setPixmap(QPixmap::fromImage(image));
        const AnimationFrame frame = samplingMap.sampleFrame(image, frameDuration->value());
        const std::vector<Color> colors = copyFrameColors(frame.colors);
        // Colours and markers are paired by index, so their counts must agree before the loop. The
        // exception ends in the handler below, like a failure in rendering or sampling.
        if (nodeOverlay) {
            if (colors.size() != nodeOverlay->markers.size())
                throw std::invalid_argument("Node preview color count does not match the sampled geometry");
            // The lamp shows its white channel as added light.
            for (std::size_t i = 0; i < colors.size(); ++i) {
                // Each sum is capped at 255, the most a QColor channel takes here: red 200 with
                // white 100 gives 255, red 100 with white 50 gives 150.
                const Color& c = colors[i];
                nodeOverlay->markers[i].color =
                    QColor(std::min(c.r + c.w, 255), std::min(c.g + c.w, 255), std::min(c.b + c.w, 255));
            }
            // Writing to the markers does not repaint anything by itself.
            nodeOverlay->update();
        }
        // Calling an empty std::function would throw, and previewColors is empty unless the
        // dialog's owner sets it.
        if (previewColors)
            previewColors(colors);
    } catch (const std::exception& failure) {
        // Without the stop, the timer would run into the same failure on the next tick.
        animationTimer->stop();
        infoLabel->setText(translated(QString::fromUtf8(failure.what())));
    }
}

void FrameGenerationDialog::advanceTextPreview()
{
    if (!renderedText)
        return;
    // Wraps at the end of the cycle: with a length of 3 the phases run 0, 1, 2, 0.
    previewPhase = (previewPhase + 1) % textCycleLength();
    previewTextNodes();
}

// The phase is kept during a pause, so resuming goes on from the frame on display unless a refresh
// has set it back to 0.
void FrameGenerationDialog::togglePreviewPause(bool paused)
{
    pauseButton->setText(paused ? tr("继续预览") : tr("暂停预览"));
    if (paused)
        animationTimer->stop();
    else
        restartTextAnimation();
}

void FrameGenerationDialog::fillOneCycle()
{
    // Refreshes at once instead of waiting for the 80 ms timer, so the cycle length belongs to the
    // text and settings as they are now.
    refreshTextSampling();
    if (renderedText)
        frameCount->setValue(textCycleLength()); // the box limits it to its range
}

void FrameGenerationDialog::chooseTextColor()
{
    const QColor color = QColorDialog::getColor(textEditor->textColor(), this, tr("文字颜色"));
    // A cancelled colour dialog returns an invalid colour; text and button then stay as they are.
    if (!color.isValid())
        return;
    // Without a selection the colour applies to the whole text. The format change makes the editor
    // emit textChanged, which schedules the refresh.
    if (!textEditor->textCursor().hasSelection())
        textEditor->selectAll();
    textEditor->setTextColor(color);
    textColorButton->setText(color.name(QColor::HexRgb) + QStringLiteral(" ▾"));
}

void FrameGenerationDialog::chooseTextFont()
{
    bool accepted = false;
    const QFont font = QFontDialog::getFont(&accepted, textEditor->currentFont(), this, QString());
    // getFont returns a font even when the user cancels, so the flag has to be checked.
    if (!accepted)
        return;
    // As with the colour, no selection means the whole text.
    if (!textEditor->textCursor().hasSelection())
        textEditor->selectAll();
    textEditor->setCurrentFont(font);
}

// Refreshes first, so edits still waiting for the timer are included. A preview then only shows
// the first phase again, while a capture runs as a job and hands its frames to acceptJobResult.
void FrameGenerationDialog::generateText(bool preview)
{
    refreshTextSampling();
    if (!renderedText || samplingMap.samplePixels.empty())
        return; // infoLabel already says why
    if (preview) {
        previewPhase = 0;
        previewTextNodes();
        return;
    }
    // The job waits in a nested event loop, in which the preview timer would otherwise keep
    // ticking.
    animationTimer->stop();
    const TextStyle style = makeTextStyle(frameCount->value());
    // The job gets its own copies of bitmap, map and style. A refresh that runs in the meantime
    // resets the members, but cannot change what is being captured.
    const RenderedText rendered = *renderedText;
    const LampSamplingMap map = samplingMap;
    const std::shared_ptr<GeneratedFrames> frames =
        runFrameJob(this, tr("生成文字花样"), style.frameCount, [rendered, map, style](GenerationControl& control) {
            return generateTextFrames(rendered, map, style.frameCount, style.frameDurationMs, style.frameCapacity,
                                      &control, 0);
        });
    // Restarted before the outcome is judged, so after a cancel or a failure the preview is moving
    // again while the dialog stays open.
    restartTextAnimation();
    // Always a capture here, since a preview has returned above. The return value only concerns
    // previews and can be dropped: acceptJobResult itself warns or closes the dialog.
    acceptJobResult(frames, false);
}

} // namespace orvane
