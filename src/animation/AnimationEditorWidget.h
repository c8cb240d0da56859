// The animation editor: compositions of layers and keys, previewed, played and captured into effects.
#pragma once

#include "animation/AnimationEditorBuilders.h"
#include "model/AnimationAsset.h"
#include "model/AnimationComposition.h"

#include <QIcon>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QSlider;
class QSplitter;
class QStackedWidget;
class QTimer;
class QToolButton;
class QAction;
class QVBoxLayout;
class QGridLayout;

namespace orvane {

class AnimationAudioController;
class AnimationCanvasWidget;
class AnimationPreviewController;
class AnimationTimelineWidget;
class AssetList;
class CloudClient;
class MusicAnalysisController;
class MusicAnalysisPanel;
class ProjectDocument;
class ProjectSession;
struct AnimationAsset;
struct AnimationMediaResult;
struct MusicAnalysisChoice;
class ScreenRecordingPanel;

// The whole animation workspace: toolbar with the lamp-reference overlay, the authoring panel (project
// browser and layer properties), the preview with its transport, the marker tools, the layer timeline and
// the scrub bar. It owns no project data: it reads the session's document and changes it only through
// the session's undoable edits.
class AnimationEditorWidget : public QWidget {
    Q_OBJECT
public:
    // `pickCloudVideo` returns the local path of a chosen cloud video (empty when none) and may be empty;
    // `iconProvider` gives the work area's drawn icon of a number during construction and may be empty.
    AnimationEditorWidget(ProjectSession* session, QWidget* parent, std::function<QString(QWidget*)> pickCloudVideo,
                          std::function<QIcon(int)> iconProvider, CloudClient* cloudClient);

    // Screen recording service states: 0 idle, else starting, recording or saving. Tests replace the source.
    void setRecordingStateSource(std::function<int()> source) { m_recordingState = std::move(source); }
    bool recordingIdle() const;
    // Chooses a folder: (parent, title) → the folder, "" when cancelled. Defaults to the platform's dialog.
    using FolderChooser = std::function<QString(QWidget*, const QString&)>;
    void setFolderChooser(FolderChooser chooser) { m_chooseFolder = std::move(chooser); }
    // The playback clock: a monotonic count of nanoseconds. Defaults to the steady clock; tests step it by hand.
    using PlaybackClock = std::function<std::int64_t()>;
    void setPlaybackClock(PlaybackClock clock) { m_playbackClock = std::move(clock); }
    // Where preview requests go: (document, composition id, time µs, key, playing). Defaults to the preview
    // controller; benchmarks count the requests instead of rendering them.
    using PreviewRequester = std::function<void(ProjectDocument, std::string, std::int64_t, std::int64_t, bool)>;
    void setPreviewRequester(PreviewRequester requester) { m_requestPreview = std::move(requester); }

    // Operations.
    void importFiles(const QStringList& paths, bool addLayers, std::int64_t timeUs);
    void addBuiltin(AnimationLayerKind kind);
    void addAssetLayer(const std::string& assetId);
    void relocateAsset();
    void removeAsset();
    void collectAssets();
    void createPaletteVideo(const QString& path);
    void newComposition();
    void duplicateComposition();
    void deleteComposition();
    void selectComposition(const std::string& id);
    void selectLayer(const QString& layerId);
    std::optional<AnimationLayer> selectedLayer() const;
    void editLayer(const AnimationLayer& layer, const QString& undoLabel);
    void editComposition(const QString& undoLabel, const std::function<void(AnimationComposition&)>& edit,
                         bool advanceRevision);
    // Property indices are 0 to 5; another index throws std::invalid_argument "Unknown animation property.".
    void setMaterialProperty(int property, double value);
    void addKeyframe(int property);
    void deleteKeyframe(int property, std::int64_t layerTimeUs);
    void togglePropertyAnimation(int property);
    void fitMaterial(int mode);
    void duplicateLayer();
    void splitLayer();
    void deleteLayer();
    void moveLayerTo(const std::string& layerId, int index);
    void addMarker(const QString& layerId, std::int64_t timeUs);
    void editMarkers(const QString& ownerId, const std::vector<AnimationMarker>& markers);
    void deleteMarkers(const QString& ownerId, const QList<QString>& markerIds);
    void applyMusicAnalysis(const QString& layerId, const MusicAnalysisChoice& choice);
    void refresh();
    void refreshInspector();
    void refreshPreview();
    void refreshMarkerEditor();
    void play();
    void pause();
    void playbackTick();
    void showStatus(const QString& text);
    void applyLampReference();
    void applyLanguage(bool english);
    void captureToComposite();

    std::string currentCompositionId() const { return m_currentCompositionId; }
    std::string selectedLayerId() const { return m_selectedLayerId; }
    std::int64_t currentTimeUs() const { return m_currentTimeUs; }
    bool isEnglish() const { return m_english; }
    bool isPlaying() const;

Q_SIGNALS:
    void captureCommitted(quint64 effectId);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Construction.
    QWidget* buildToolbar();
    // The row under the toolbar that takes the lamp-reference group when the toolbar is too narrow
    // to show it beside the buttons with every caption whole.
    QWidget* buildToolbarOverflow();
    // Width the toolbar needs to show all its items in one row at their natural sizes.
    int toolbarOneRowWidth() const;
    void placeReferenceGroup();
    QWidget* buildAuthoringPanel();
    QWidget* buildProjectBrowser();
    QWidget* buildLayerProperties();
    QWidget* buildPreviewArea();
    QWidget* buildTimelineArea();
    QWidget* buildTransportRow(QWidget* parent);
    // Puts zoom, undo and redo beside the transport controls when the row holds both with every
    // text whole, else on a second line below them.
    void placeTransportTail();
    QWidget* buildMarkerTools(QWidget* parent);
    QWidget* buildMarkerEditor(QWidget* parent);
    QWidget* buildScrubBar(QWidget* parent);
    void connectChildSignals();
    QWidget* makePropertyField(int property, const QString& label, QWidget* parent);
    void makePropertyPair(QVBoxLayout* layout, const QString& title, int a, const QString& labelA, int b,
                          const QString& labelB, bool withLockAspect);
    QToolButton* makeLayerActionButton(QWidget* actions, QGridLayout* grid, int index, const QString& text,
                                       const QString& objectName, EditorActionIcon icon, std::function<void()> onClick);

    // Helpers.
    const AnimationComposition* currentComposition() const;
    std::int64_t layerTime() const;
    void setCurrentTime(std::int64_t timeUs);
    void stepFrame(int direction);
    void goToLastFrame();
    void requestLivePreview(const std::function<void(AnimationComposition&)>& change);
    void onTimeSliderChanged(int value);
    void applyMarkerEdit();
    void locateMarker();
    void renameComposition();
    void applyTrim();
    void applyTextProperties();
    void applyAudioProperties();
    void chooseLayerColor();
    void applyInterpolation(int index);
    void reportNotYetAvailable();
    void readAudioSampleRate();
    void openExportDialog();
    void toggleRecordingPanel();

    // Composition edits, refresh and transport.
    static std::string makeAnimationId();
    // A new empty composition: fresh id, revision 1, 10 s at 25 fps.
    static AnimationComposition blankComposition(std::string name);
    // "动画 N" / "Animation N" for the composition after `count` others.
    static std::string numberedCompositionName(bool english, std::size_t count);
    // Appends `composition` as one undo step and selects it; false, with the refusal shown, otherwise.
    bool appendComposition(const AnimationComposition& composition, const QString& undoLabel);
    static std::int64_t frameCount(const AnimationComposition& composition);
    void refreshCompositionRows(const std::vector<AnimationComposition>& compositions);
    void refreshAssetRows(const std::vector<AnimationAsset>& assets);
    void refreshCompositionFields(const AnimationComposition& composition);
    void refreshCaptureStatus();
    void onRecordingChanged(bool recording);
    AnimationAudioController* m_audioController = nullptr;
    PlaybackClock m_playbackClock;
    std::int64_t m_playbackClockStartNs = 0;
    PreviewRequester m_requestPreview;

    // Layers, keys and the inspector.
    std::optional<QSize> canvasPixelSize();
    AnimationLayer newLayer(QSize canvas) const;
    void refreshLayerActions(const AnimationComposition* composition, const AnimationLayer* layer);
    void refreshLayerFields(const AnimationLayer* layer, std::int64_t localTime);
    void refreshTimeControls(const AnimationComposition* composition);
    const AnimationAsset* layerAsset(const AnimationLayer& layer) const;
    void onOpacitySliderChanged(int value);
    QWidget* m_pivotRow = nullptr;

    // Media tasks: import, relocation, collection and palette videos.
    struct MediaTask;
    void startMediaTask(MediaTask task);
    void finishImport(const AnimationMediaResult& result, const std::string& compositionId, std::int64_t timeUs,
                      bool addLayers);
    void showLibraryAsset(const std::string& assetId);
    std::string currentLibraryAssetId() const;

    // Markers and music analysis.
    QWidget* buildMusicAnalysisPanel(QWidget* area);
    void showMusicPreview(const QString& layerId, const MusicAnalysisChoice& choice);
    void refreshMusicAnalysisSource();
    void toggleMusicAnalysisPanel();
    MusicAnalysisController* m_musicAnalysisController = nullptr;

    // Capture and export.
    // The status line and a warning box "采集未完成" with the message in the interface language.
    void showCaptureFailure(const QString& message);

    // Commands and language.

    ProjectSession* m_session;
    CloudClient* m_cloudClient;
    std::function<QString(QWidget*)> m_pickCloudVideo;
    EditorIconProvider m_iconProvider; // construction only; cleared afterwards
    std::function<int()> m_recordingState;
    FolderChooser m_chooseFolder;
    AnimationPreviewController* m_previewController = nullptr;
    AnimationCanvasWidget* m_canvas = nullptr;
    ScreenRecordingPanel* m_screenRecordingPanel = nullptr;
    AnimationTimelineWidget* m_timeline = nullptr;
    MusicAnalysisPanel* m_musicAnalysisPanel = nullptr;
    QComboBox* m_trackHeightCombo = nullptr;
    QCheckBox* m_snapMarkersCheck = nullptr;
    QWidget* m_markerEditor = nullptr;
    QLabel* m_markerEditorTitle = nullptr;
    QLineEdit* m_markerNameEdit = nullptr;
    QDoubleSpinBox* m_markerTimeSpin = nullptr;
    QComboBox* m_markerTypeCombo = nullptr;
    QToolButton* m_applyMarkerButton = nullptr;
    QToolButton* m_deleteMarkersButton = nullptr;
    QToolButton* m_analyzeMusicButton = nullptr;
    QString m_markerSelectionOwner;
    QList<QString> m_selectedMarkerIds;
    QComboBox* m_compositionChoice = nullptr;
    QComboBox* m_fpsCombo = nullptr;
    QComboBox* m_audioSampleRateCombo = nullptr;
    QComboBox* m_referenceModeCombo = nullptr;
    QWidget* m_toolbar = nullptr;
    QWidget* m_referenceGroup = nullptr;
    QWidget* m_toolbarOverflow = nullptr;
    QWidget* m_transportRow = nullptr;
    QWidget* m_transportLead = nullptr;
    QWidget* m_transportTail = nullptr;
    QCheckBox* m_referenceCheck = nullptr;
    QSlider* m_referenceSlider = nullptr;
    QLabel* m_referencePercentLabel = nullptr;
    QComboBox* m_fitModeCombo = nullptr;
    QComboBox* m_interpolationCombo = nullptr;
    QDoubleSpinBox* m_durationSpin = nullptr;
    QDoubleSpinBox* m_playheadSpin = nullptr;
    QDoubleSpinBox* m_inPointSpin = nullptr;
    QDoubleSpinBox* m_outPointSpin = nullptr;
    QDoubleSpinBox* m_sourceOffsetSpin = nullptr;
    QDoubleSpinBox* m_fontSizeSpin = nullptr;
    std::array<QDoubleSpinBox*, 6> m_propertySpins{};
    std::array<QToolButton*, 6> m_keyToggleButtons{};
    std::array<QToolButton*, 6> m_keyDiamondButtons{};
    std::array<QAction*, 6> m_addKeyActions{};
    std::array<QAction*, 6> m_deleteKeyActions{};
    QToolButton* m_keyframeMenuButton = nullptr;
    QToolButton* m_fitDurationButton = nullptr;
    std::array<QToolButton*, 5> m_layerActionButtons{};
    QCheckBox* m_audioEnabledCheck = nullptr;
    QDoubleSpinBox* m_audioVolumeSpin = nullptr;
    QLabel* m_audioVolumeLabel = nullptr;
    QWidget* m_transformSection = nullptr;
    QCheckBox* m_lockAspectCheck = nullptr;
    QCheckBox* m_visibleCheck = nullptr;
    QCheckBox* m_lockedCheck = nullptr;
    QCheckBox* m_soloCheck = nullptr;
    QLineEdit* m_layerNameEdit = nullptr;
    QLineEdit* m_textEdit = nullptr;
    QLineEdit* m_fontFamilyEdit = nullptr;
    QLabel* m_messageLabel = nullptr;
    QLabel* m_canvasInfoLabel = nullptr;
    QLabel* m_statusLabel = nullptr;
    AssetList* m_assetLibrary = nullptr;
    QListWidget* m_compositionList = nullptr;
    QLabel* m_emptyLibraryLabel = nullptr;
    QLabel* m_keyStatusLabel = nullptr;
    QSlider* m_opacitySlider = nullptr;
    QSlider* m_timeSlider = nullptr;
    QLabel* m_timeReadout = nullptr;
    QStackedWidget* m_authoringStack = nullptr;
    QSplitter* m_mainSplitter = nullptr;
    QTimer* m_playbackTimer = nullptr;
    std::int64_t m_playbackStartUs = 0;
    QToolButton* m_playPauseButton = nullptr;
    QIcon m_playIcon;
    QIcon m_pauseIcon;
    QIcon m_compositionIcon;
    QIcon m_imageAssetIcon;
    QIcon m_videoAssetIcon;
    std::string m_currentCompositionId;
    std::string m_selectedLayerId;
    std::int64_t m_currentTimeUs = 0;
    std::int64_t m_previewSerial = 0;
    std::optional<std::uint64_t> m_lastPreviewRevision; // set once a full preview refresh ran
    std::string m_lastPreviewCompositionId;
    QDoubleSpinBox* m_pivotXSpin = nullptr;
    QDoubleSpinBox* m_pivotYSpin = nullptr;
    bool m_refreshing = false;
    bool m_english = false;
    bool m_resumeAfterScrub = false;
};

} // namespace orvane
