// The main window's controls, with the object names and texts the work area and the tests use.
#include "app/MainWindowForm.h"

#include "app/canvas/LightCanvasWidget.h"
#include "i18n/ui/UiTextBindings.h"

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QPushButton>
#include <QSpinBox>

namespace orvane {

namespace {

// The button belongs to `window`, so callers keep a plain pointer and never delete it. Caption and
// tip are decoded as UTF-8 because they hold Chinese source texts; the object name must stay
// within Latin-1. With a null `toolTip` no tip is bound.
QPushButton* newButton(QMainWindow* window, const char* name, const char* caption, const char* toolTip = nullptr)
{
    auto* button = new QPushButton(window);
    button->setObjectName(QLatin1String(name));
    bindUiText(button, QString::fromUtf8(caption), "text");
    if (toolTip)
        bindUiText(button, QString::fromUtf8(toolTip), "toolTip");
    return button;
}

} // namespace

// Only builds and configures: no signal is connected here, so the initial values set below trigger
// no command handler.
MainWindowForm::MainWindowForm(QMainWindow* window)
{
    window->setObjectName(QStringLiteral("MainWindow"));
    window->resize(1440, 900);
    window->setMinimumSize(1024, 680);
    window->setWindowTitle(QStringLiteral("Orvane"));

    canvasWidget = new LightCanvasWidget(window);
    canvasWidget->setObjectName(QStringLiteral("canvasWidget"));
    // The main window takes ownership of its central widget and deletes it when another one is
    // set, which would leave `canvasWidget` dangling.
    window->setCentralWidget(canvasWidget);

    effectComboBox = new QComboBox(window);
    effectComboBox->setObjectName(QStringLiteral("effectComboBox"));
    // A floor for short or missing names; the box still grows beyond 180 pixels.
    effectComboBox->setMinimumWidth(180);
    // Effect names come in either language and grow with their numbers: the box follows its longest.
    effectComboBox->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    addEffectButton = newButton(window, "addEffectButton", "添加效果");
    removeEffectButton = newButton(window, "removeEffectButton", "删除效果");
    frameCountLabel = new QLabel(window);
    frameCountLabel->setObjectName(QStringLiteral("frameCountLabel"));
    bindUiText(frameCountLabel, QStringLiteral("0 帧"), "text");

    frameListWidget = new QListWidget(window);
    frameListWidget->setObjectName(QStringLiteral("frameListWidget"));
    frameListWidget->setMinimumHeight(72);
    // Ctrl-click can leave gaps in the selection, so commands that need one contiguous range have
    // to check for it.
    frameListWidget->setSelectionMode(QAbstractItemView::ExtendedSelection);
    frameListWidget->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    frameListWidget->setFlow(QListView::LeftToRight);
    frameListWidget->setWrapping(false);
    frameListWidget->setResizeMode(QListView::Adjust);
    frameListWidget->setSpacing(4);
    // Icon mode brings its own defaults, such as wrapping on and a fixed layout, but only for
    // properties not set explicitly. The single unwrapped row, the spacing and Adjust therefore
    // survive this call.
    frameListWidget->setViewMode(QListView::IconMode);
    // The view measures one item and applies that size to all, so every frame item must have the
    // same size hint.
    frameListWidget->setUniformItemSizes(true);

    firstFrameButton = newButton(window, "firstFrameButton", "|<", "第一帧");
    previousFrameButton = newButton(window, "previousFrameButton", "<", "上一帧");
    playPauseButton = newButton(window, "playPauseButton", "播放");
    playPauseButton->setCheckable(true);
    nextFrameButton = newButton(window, "nextFrameButton", ">", "下一帧");
    lastFrameButton = newButton(window, "lastFrameButton", ">|", "最后一帧");
    captureFrameButton = newButton(window, "captureFrameButton", "捕获当前颜色");
    copyFramesButton = newButton(window, "copyFramesButton", "复制");
    pasteFramesButton = newButton(window, "pasteFramesButton", "粘贴");
    duplicateFramesButton = newButton(window, "duplicateFramesButton", "倍帧");
    deleteFramesButton = newButton(window, "deleteFramesButton", "删除");

    frameDurationSpinBox = new QSpinBox(window);
    frameDurationSpinBox->setObjectName(QStringLiteral("frameDurationSpinBox"));
    frameDurationSpinBox->setSuffix(QStringLiteral(" ms"));
    // Values outside the range are clamped: setting 75000 shows 60000, and 0 becomes 1.
    frameDurationSpinBox->setRange(1, 60000);
    // 40 ms a frame is 25 frames a second.
    frameDurationSpinBox->setValue(40);
}

} // namespace orvane
