// The editor's strip for analysing the music of the selected audio layer: range and detection settings, progress,
// a previewed result with a correctable beat grid, and Apply.
#pragma once

#include "animation/MusicAnalysisChoice.h"
#include "media/MusicAnalysisController.h"
#include "model/AnimationAsset.h"
#include "model/AnimationLayer.h"

#include <QWidget>

#include <optional>

// Declares a widget that turns an analysis of one audio layer into a choice the user can correct.
// The controller does the analysis, while the panel keeps copies of the asset and layer, the
// options of the last run and its result. Changes go out as previewChanged, and the project is
// left to whoever receives applyRequested. A layer must be set before an analysis can start.
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QSlider;
class QSpinBox;

namespace orvane {

class MusicAnalysisPanel : public QWidget {
    Q_OBJECT

public:
    // The controller is not owned; it must not be null and must outlive the panel's use of it.
    explicit MusicAnalysisPanel(MusicAnalysisController* controller, QWidget* parent = nullptr);

    // Null pointers mean no audio layer is selected.
    void setAudioLayer(const AnimationAsset* asset, const AnimationLayer* layer);
    void clearResults();
    void applyLanguage(bool english);
    void retranslate();

Q_SIGNALS:
    // An empty choice withdraws the layer's preview.
    void previewChanged(const QString& layerId, const orvane::MusicAnalysisChoice& choice);
    void applyRequested(const QString& layerId, const orvane::MusicAnalysisChoice& choice);

private:
    QString text(const char* chinese, const char* english) const;
    QString statusText() const;
    MusicAnalysisChoice currentChoice() const;
    void refreshGridPreview();
    void start();
    void apply();
    void cancelAnalysis();
    void onAnalysisReady(const MusicAnalysisResult& result);
    void onFailed(const QString& error);
    void onBusyChanged(bool busy);
    void markGridEdited();
    // Needs a result, an unlocked layer and an idle controller.
    bool canApply() const;

    MusicAnalysisController* m_controller;
    AnimationAsset m_asset;
    AnimationLayer m_layer;
    const AnimationLayer* m_layerAddress = nullptr;
    // Empty while no audio layer is selected.
    QString m_layerId;
    // The clip's range within the source, in microseconds.
    std::int64_t m_clipStartUs = 0;
    std::int64_t m_clipEndUs = 0;
    // Holds the onsets after filtering against the layer, not the raw analysis.
    std::optional<MusicAnalysisResult> m_result;
    MusicAnalysisOptions m_options;
    QString m_error;
    bool m_canceled = false;
    bool m_analyzing = false;
    bool m_english = false;
    // True while onAnalysisReady() fills the controls, so its changes don't count as edits.
    bool m_syncing = false;
    // Passed on as the grid's edited mark; each new result resets it.
    bool m_gridEdited = false;

    QLabel* m_title = nullptr;
    QPushButton* m_close = nullptr;
    QLabel* m_rangeLabel = nullptr;
    QComboBox* m_range = nullptr;
    QLabel* m_sensitivityLabel = nullptr;
    QSlider* m_sensitivity = nullptr;
    QLabel* m_intervalLabel = nullptr;
    QSpinBox* m_interval = nullptr;
    QCheckBox* m_lowFrequency = nullptr;
    QCheckBox* m_onsets = nullptr;
    QCheckBox* m_useGrid = nullptr;
    QLabel* m_bpmLabel = nullptr;
    QDoubleSpinBox* m_bpm = nullptr;
    QPushButton* m_half = nullptr;
    QPushButton* m_double = nullptr;
    QLabel* m_originLabel = nullptr;
    QDoubleSpinBox* m_origin = nullptr;
    QLabel* m_meterLabel = nullptr;
    QSpinBox* m_beatsPerBar = nullptr;
    QComboBox* m_beatUnit = nullptr;
    QPushButton* m_start = nullptr;
    QPushButton* m_cancel = nullptr;
    QProgressBar* m_progress = nullptr;
    QPushButton* m_apply = nullptr;
    QLabel* m_status = nullptr;
};

} // namespace orvane
