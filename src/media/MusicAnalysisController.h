// Runs the music analysis of the audio asset the user works on: decodes it once in the background (or reads the
// content-keyed cache), keeps the fed analyzer for re-analysis with other settings, and reports by signals.
#pragma once

#include "jobs/BackgroundTask.h"
#include "media/MusicAnalyzer.h"
#include "model/AnimationAsset.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace orvane {

// What one analysis task returns.
struct MusicTaskResult {
    std::shared_ptr<const MusicAnalyzer> analyzer;
    std::optional<MusicAnalysisResult> result;
    QString sourceHash;
    QString error;
    bool canceled = false;
};

class MusicAnalysisController : public QObject {
    Q_OBJECT

public:
    explicit MusicAnalysisController(QObject* parent = nullptr);
    ~MusicAnalysisController() override;

    void setAsset(const AnimationAsset& asset);
    // Starts a task when idle and the asset has a path; without options it only decodes (or reuses) the audio.
    void launch(std::optional<MusicAnalysisOptions> options);
    void requestAnalysis(const MusicAnalysisOptions& options);
    void cancel();
    bool isBusy() const { return m_busy; }
    bool sourceUnchanged() const;
    const AnimationAsset& asset() const { return m_asset; }

Q_SIGNALS:
    void busyChanged(bool busy);
    void progressChanged(int percent);
    void waveformReady(const QString& assetId, const std::vector<float>& waveform);
    void analysisReady(const orvane::MusicAnalysisResult& result);
    void failed(const QString& error);

private:
    void finish(const MusicTaskResult& task);

    AnimationAsset m_asset;
    TaskHandle m_task;
    std::shared_ptr<const MusicAnalyzer> m_analyzer;
    QString m_sourceHash;
    std::optional<MusicAnalysisOptions> m_pending;
    qint64 m_generation = 0;
    qint64 m_launchedGeneration = 0;
    bool m_busy = false;
    bool m_relaunchPending = false;
};

} // namespace orvane
