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

    const ProjectDocument document_; // our own copy: a replaced project never changes under a pass
    const int effectIndex_;
    const bool paletteVideoMode_;
    const LampGrid lampGrid_;
    const std::uint64_t frameCapacity_;
    std::uint64_t generatedCount_ = 0;
    std::vector<AnimationFrame> generatedFrames_;
    std::vector<DirectionalEffectPass> passes_;
    PreviewCallback previewCallback_;
    PaletteVideoRecipe recipe_;
    QColor gradientStart_{Qt::red};
    QColor gradientEnd_{Qt::red};
    struct PresetButton {
        QPushButton* button;
        int tab;
        int row;
        int column;
    };
    std::vector<PresetButton> presetButtons_;
    std::vector<QPushButton*> channelPresetButtons_; // all but the white fades
    QTimer* playTimer_ = nullptr;

    QListWidget* beatList_ = nullptr;
    QPushButton* openPaletteButton_ = nullptr;
    QPushButton* savePaletteButton_ = nullptr;
    QPushButton* removeBeatsButton_ = nullptr;
    QPushButton* clearBeatsButton_ = nullptr;
    QLineEdit* colorCount_ = nullptr;
    QComboBox* insertMode_ = nullptr;
    QTabWidget* presetTabs_ = nullptr;
    QSpinBox* steps_ = nullptr;
    QSpinBox* bandWidth_ = nullptr;
    QSpinBox* fps_ = nullptr;
    QSpinBox* step_ = nullptr;
    QSpinBox* frameCount_ = nullptr;
    QComboBox* actionMode_ = nullptr;
    QPushButton* actionButtons_[4] = {};
    QPushButton* moreSettings_ = nullptr;
    QWidget* extraSettings_ = nullptr;
    QComboBox* channelMode_ = nullptr;
    QSpinBox* columns_ = nullptr;
    QSpinBox* rows_ = nullptr;
    QSpinBox* duration_ = nullptr;
    QTabWidget* customTabs_ = nullptr;
    QSpinBox* customRed_ = nullptr;
    QSpinBox* customGreen_ = nullptr;
    QSpinBox* customBlue_ = nullptr;
    QLineEdit* customHex_ = nullptr;
    QPushButton* customSwatch_ = nullptr;
    QSpinBox* customWhite_ = nullptr;
    QSpinBox* customRepeat_ = nullptr;
    QPushButton* addCustomButton_ = nullptr;
    QPushButton* gradientStartButton_ = nullptr;
    QPushButton* gradientEndButton_ = nullptr;
    QPushButton* addGradientButton_ = nullptr;
    QGroupBox* gradientGroup_ = nullptr;
    QLabel* status_ = nullptr;
    QLineEdit* name_ = nullptr;
    QCheckBox* keepParameters_ = nullptr;
    QPushButton* generateVideo_ = nullptr;
    QLabel* preview_ = nullptr;
    QSlider* previewFrame_ = nullptr;
    QPushButton* play_ = nullptr;
    QPushButton* nextFrameButton_ = nullptr;
    QWidget* settingsPanel_ = nullptr;
};

} // namespace orvane
