// The directional effect editor: colour beats played across the lamp grid by action buttons, or
// the parameters of a palette video.
#pragma once

#include "effects/DirectionalEffect.h"
#include "effects/LampGrid.h"
#include "effects/PaletteVideoRecipe.h"
#include "model/ProjectDocument.h"

#include <QColor>
#include <QDialog>

#include <cstdint>
#include <functional>
#include <vector>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QIcon;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QSlider;
class QSpinBox;
class QTabWidget;
class QTimer;
class QVBoxLayout;
class QWidget;

namespace orvane {

// The beat colour an item of the beat list stores; throws std::invalid_argument
// "invalid effect palette item" when its data is not a beat.
Color beatColor(const QListWidgetItem* item);

// A 28 x 22 swatch of `color`, as beats and colour buttons show it.
QIcon colorSwatchIcon(const QColor& color);

class DirectionalEffectDialog : public QDialog {
    Q_OBJECT
public:
    using PreviewCallback = std::function<void(const std::vector<Color>&)>;

    // Effect mode makes frames for the effect at `effectIndex` (negative: a new effect). Palette-video
    // mode edits a recipe instead; it throws what defaultPaletteVideoRecipe throws for a document
    // whose lamps give no palette grid.
    DirectionalEffectDialog(const ProjectDocument& document, int effectIndex, QWidget* parent = nullptr,
                            bool paletteVideoMode = false);
    ~DirectionalEffectDialog() override;

    // Receives the colours of the last frame after every successful pass.
    void setPreviewCallback(PreviewCallback callback);

    // The frames of every pass so far, moved out.
    std::vector<AnimationFrame> takeGeneratedFrames();

    // Accepts instead once frames were generated, so that leaving the dialog keeps them.
    void reject() override;

    // Palette-video mode only (else std::logic_error). Validates first, then shows the recipe.
    void setPaletteVideoRecipe(PaletteVideoRecipe recipe);
    // The recipe the controls describe; not validated.
    PaletteVideoRecipe paletteVideoRecipe() const;

    // The beats in list order.
    std::vector<Color> paletteColors() const;
    // The one way beats enter the list; refusals are shown and add nothing.
    void addBeats(const std::vector<Color>& colors, bool forceAppend);

    void openPalette();
    void savePalette();
    // One action press with the button's direction.
    void generate(EffectDirection direction);

private:
    void buildControls();
    QWidget* buildBeatGroup();
    QWidget* buildSettingsPanel();
    QWidget* buildPresetTabs();
    QWidget* buildPresetPage(int tab);
    QWidget* buildCustomColorPage();
    QWidget* buildGradientGroup();
    void arrangeForPaletteVideo(QVBoxLayout* content, QWidget* beatGroup, QWidget* insertRow);
    void connectControls();
    void connectBeatControls();
    void connectPresetControls();
    void connectActionControls();
    void connectPreviewControls();
    void applyStyleSheet();
    void widenToContents();

    void updateStatus();
    void setBeat(QListWidgetItem* item, Color color);
    void removeSelectedBeats();
    void clearBeats();
    void editBeat(QListWidgetItem* item);
    void switchChannelMode(int index);
    void customColorChanged();
    void customHexFinished();
    void pickCustomColor();
    void addCustomColor();
    void addPreset(int tab, int row, int column);
    void pickGradientColor(bool start);
    void addGradient();
    void switchActionMode(int mode);
    void toggleExtraSettings();
    void refreshPaletteVideoPreview();
    void togglePlayback();
    void playbackTick();
    void nextPreviewFrame();
    void finishPaletteVideo();
    void warn(const QString& title, const QString& message);

    const ProjectDocument m_document; // our own copy: a replaced project never changes under a pass
    const int m_effectIndex;
    const bool m_paletteVideoMode;
    const LampGrid m_lampGrid;
    const std::uint64_t m_frameCapacity;
    std::uint64_t m_generatedCount = 0;
    std::vector<AnimationFrame> m_generatedFrames;
    std::vector<DirectionalEffectPass> m_passes;
    PreviewCallback m_previewCallback;
    PaletteVideoRecipe m_recipe;
    QColor m_gradientStart{Qt::red};
    QColor m_gradientEnd{Qt::red};
    struct PresetButton {
        QPushButton* button;
        int tab;
        int row;
        int column;
    };
    std::vector<PresetButton> m_presetButtons;
    std::vector<QPushButton*> m_channelPresetButtons; // all but the white fades
    QTimer* m_playTimer = nullptr;

    QListWidget* m_beatList = nullptr;
    QPushButton* m_openPaletteButton = nullptr;
    QPushButton* m_savePaletteButton = nullptr;
    QPushButton* m_removeBeatsButton = nullptr;
    QPushButton* m_clearBeatsButton = nullptr;
    QLineEdit* m_colorCount = nullptr;
    QComboBox* m_insertMode = nullptr;
    QTabWidget* m_presetTabs = nullptr;
    QSpinBox* m_steps = nullptr;
    QSpinBox* m_bandWidth = nullptr;
    QSpinBox* m_fps = nullptr;
    QSpinBox* m_step = nullptr;
    QSpinBox* m_frameCount = nullptr;
    QComboBox* m_actionMode = nullptr;
    QPushButton* m_actionButtons[4] = {};
    QPushButton* m_moreSettings = nullptr;
    QWidget* m_extraSettings = nullptr;
    QComboBox* m_channelMode = nullptr;
    QSpinBox* m_columns = nullptr;
    QSpinBox* m_rows = nullptr;
    QSpinBox* m_duration = nullptr;
    QTabWidget* m_customTabs = nullptr;
    QSpinBox* m_customRed = nullptr;
    QSpinBox* m_customGreen = nullptr;
    QSpinBox* m_customBlue = nullptr;
    QLineEdit* m_customHex = nullptr;
    QPushButton* m_customSwatch = nullptr;
    QSpinBox* m_customWhite = nullptr;
    QSpinBox* m_customRepeat = nullptr;
    QPushButton* m_addCustomButton = nullptr;
    QPushButton* m_gradientStartButton = nullptr;
    QPushButton* m_gradientEndButton = nullptr;
    QPushButton* m_addGradientButton = nullptr;
    QGroupBox* m_gradientGroup = nullptr;
    QLabel* m_status = nullptr;
    QLineEdit* m_name = nullptr;
    QCheckBox* m_keepParameters = nullptr;
    QPushButton* m_generateVideo = nullptr;
    QLabel* m_preview = nullptr;
    QSlider* m_previewFrame = nullptr;
    QPushButton* m_play = nullptr;
    QPushButton* m_nextFrameButton = nullptr;
    QWidget* m_settingsPanel = nullptr;
};

} // namespace orvane
