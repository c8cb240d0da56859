// Plays the sound of a composition in step with the animation preview: one media player per audible audio
// layer, at most eight at a time.
#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <string>

namespace orvane {

class ProjectDocument;

// Whether a voice must be moved to its target: always, unless it keeps its source, was playing and is still
// playing, and drifted no more than 120 ms.
bool audioVoiceNeedsSeek(bool sameSource, bool playing, bool wasPlaying, std::int64_t positionMs,
                         std::int64_t targetMs);

class AnimationAudioController : public QObject {
    Q_OBJECT

public:
    explicit AnimationAudioController(QObject* parent = nullptr);
    ~AnimationAudioController() override;

    // Brings the voices in line with the composition at `timeUs` (composition time).
    void sync(const ProjectDocument& document, const std::string& compositionId, std::int64_t timeUs, bool playing);
    void pauseAll();

Q_SIGNALS:
    void errorOccurred(const QString& error);

private:
    struct State;
    struct Voice;

    void connectVoice(const std::string& layerId, Voice& voice);
    Voice* voiceOf(const std::string& layerId, QObject* sender);

    std::unique_ptr<State> m_state;
};

} // namespace orvane
