// The modal dialog that turns a typed text pattern or a video into new lamp-colour frames for an effect.
#pragma once

#include "effects/LampSamplingMap.h"
#include "effects/TextPattern.h"
#include "jobs/GeneratedFrames.h"
#include "model/ProjectDocument.h"

#include <QDialog>
#include <QTemporaryDir>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QSpinBox;
class QTextEdit;
class QTimer;

namespace orvane {

class NodePreviewView;
class SamplingOverlay;
class SamplingPreview;
struct TextStyle;

class FrameGenerationDialog : public QDialog {
    Q_OBJECT
public:
    enum class Kind : int { Text = 0, Video = 1 };
    // Picks a cloud video, downloads it into the given folder and returns its local path ("" when given up).
    using CloudVideoPicker = std::function<QString(const QString&)>;

    // The dialog works on its own copy of `document`: a project replaced while it is open (nested event
    // loops of jobs) never changes what a preview or capture reads. `effectIndex` < 0 means a new effect;
    // an empty picker disables the cloud video button.
    FrameGenerationDialog(Kind kind, const ProjectDocument& document, QWidget* parent, int effectIndex,
                          CloudVideoPicker cloudVideoPicker);
    ~FrameGenerationDialog() override;

    // Runs the kind's job: a preview keeps the dialog open, a capture accepts it on success.
    void generate(bool preview);
    void chooseNetworkVideo();
    void inspectMedia();

    // Receives one colour per lamp for every previewed frame; empty by default.
    std::function<void(const std::vector<Color>&)> previewColors;
    // The frames of a successful capture; empty unless the dialog was accepted.
    std::shared_ptr<GeneratedFrames> result;
    // Name for a new effect (hidden, at most 256 characters); the caller reads it trimmed.
    QLineEdit* nameEdit = nullptr;

    Kind kind() const { return m_kind; }
    std::uint64_t capacity() const { return m_capacity; }
    // The folder cloud and network videos go to; removed with the dialog.
    QString videoCachePath() const { return videoCache.path(); }
    // How often the text page has laid out its text and sampling grid so far.
    int textRefreshCount() const { return textRefreshes; }

private:
    // Text page.
    void buildTextPage();
    void connectTextPage();
    TextStyle makeTextStyle(int frameCount) const;
    void scheduleTextRefresh();
    void refreshTextSampling();
    void previewTextNodes();
    void advanceTextPreview();
    void togglePreviewPause(bool paused);
    void fillOneCycle();
    void chooseTextColor();
    void chooseTextFont();
    int textCycleLength() const;
    void restartTextAnimation();
    void generateText(bool preview);

    // Video page.
    void buildVideoPage(QFormLayout* form);
    void updateFrameRangeLabel();
    void resetVideoPreview();
    void chooseLocalVideo();
    void chooseCloudVideo();
    void generateVideo(bool preview);
    void showVideoFramePreview(const GeneratedFrames& frames);

    // Judges a job's outcome; true when the preview display should run.
    bool acceptJobResult(const std::shared_ptr<GeneratedFrames>& frames, bool preview);
    QString translated(const QString& text) const;

    QTemporaryDir videoCache;
    CloudVideoPicker cloudVideoPicker;
    const Kind m_kind;
    const ProjectDocument document; // our own copy, see the constructor
    const int effectIndex;
    const std::uint64_t m_capacity;
    LampSamplingMap samplingMap;
    QLabel* infoLabel = nullptr;
    QPushButton* generateButton = nullptr;

    // Text page members.
    std::optional<RenderedText> renderedText;
    NodePreviewView* nodeView = nullptr;
    SamplingOverlay* nodeOverlay = nullptr;
    int previewPhase = 0;
    int textRefreshes = 0;
    QTimer* animationTimer = nullptr;
    QTimer* refreshTimer = nullptr;
    QComboBox* textMotion = nullptr;
    QLineEdit* textBackground = nullptr;
    QPushButton* textColorButton = nullptr;
    QSpinBox* characterGap = nullptr;
    QSpinBox* frameCount = nullptr;
    QComboBox* textOrientation = nullptr;
    QComboBox* textMapping = nullptr;
    QSpinBox* offsetX = nullptr;
    QSpinBox* offsetY = nullptr;
    QSpinBox* lineSpacing = nullptr;
    QSpinBox* inkThreshold = nullptr;
    QSpinBox* pixelsPerFrame = nullptr;
    QTextEdit* textEditor = nullptr;
    QSpinBox* rasterWidth = nullptr;
    QSpinBox* rasterHeight = nullptr;
    QSpinBox* frameDuration = nullptr;
    QCheckBox* verticalHolder = nullptr;
    QLabel* framePreview = nullptr;
    QPushButton* pauseButton = nullptr;

    // Video page members.
    QLineEdit* mediaInputPath = nullptr;
    SamplingPreview* samplingView = nullptr;
    QSlider* videoCurrentFrame = nullptr;
    QSlider* videoStartFrame = nullptr;
    QSlider* videoEndFrame = nullptr;
    QLabel* frameRangeLabel = nullptr;
};

} // namespace orvane
