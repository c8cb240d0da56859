// The main window's own controls, built in code: the design canvas, the effect selector, the
// frame list with its transport and frame buttons and the duration box (all placed by the work
// area), and the current effect as state.
#pragma once

class QComboBox;
class QLabel;
class QListWidget;
class QMainWindow;
class QPushButton;
class QSpinBox;

namespace orvane {

class LightCanvasWidget;

struct MainWindowForm {
    // Builds every control as a child of `window`, the canvas as its central widget.
    explicit MainWindowForm(QMainWindow* window);

    // The effect the effect and frame commands work on; -1 when there is none. The effect
    // selector shows it; only the main window's refresh and selector handler set it.
    int currentEffectIndex() const { return currentEffect; }

    LightCanvasWidget* canvasWidget = nullptr;
    QComboBox* effectComboBox = nullptr;
    QPushButton* addEffectButton = nullptr;
    QPushButton* removeEffectButton = nullptr;
    QLabel* frameCountLabel = nullptr;
    QListWidget* frameListWidget = nullptr;
    QPushButton* firstFrameButton = nullptr;
    QPushButton* previousFrameButton = nullptr;
    QPushButton* playPauseButton = nullptr;
    QPushButton* nextFrameButton = nullptr;
    QPushButton* lastFrameButton = nullptr;
    QPushButton* captureFrameButton = nullptr;
    QPushButton* copyFramesButton = nullptr;
    QPushButton* pasteFramesButton = nullptr;
    QPushButton* duplicateFramesButton = nullptr;
    QPushButton* deleteFramesButton = nullptr;
    QSpinBox* frameDurationSpinBox = nullptr;

    int currentEffect = -1;
};

} // namespace orvane
