// Records one region of one display with system sound and microphone into an MP4, paced by a 10 ms pump.
#pragma once

#include "recording/RecordingEncoder.h"
#include "recording/ScreenRecordingOptions.h"

#include <QImage>
#include <QMetaObject>
#include <QObject>
#include <QSize>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

class QAudioSource;

namespace orvane {

class MicrophoneReader;
class RecordingAudioMix;
class RecordingClaim;
class RecordingScreen;
class SystemAudioCapture;

// The back end of the recording panel. start takes the options; the screen (after the system sound, when
// recorded) and the microphone start, the first captured frame starts the encoder, and from its ready on a
// precise 10 ms pump writes frames at the frame rate (repeating the held frame for gaps), feeds the mixed
// sound 100 ms behind the video clock, watches the free disk space and reports progress. The clock starts
// when ffmpeg begins to read, so its start-up never counts as lag. Everything ends in Idle followed by saved
// or failed; a recording that is not saved removes its temporary files, and a claim on them lets the next
// start of the program remove them after a crash. Lives on the GUI thread.
class ScreenRecordingService : public QObject {
    Q_OBJECT

public:
    enum class State { Idle = 0, Starting = 1, Recording = 2, Stopping = 3 };
    Q_ENUM(State)

    // What a pump tick in Recording did with the frames, for tests that watch the pacing.
    struct Tick {
        qint64 clockNs = 0;     // the monotonic clock at the tick
        qint64 recordingNs = 0; // the recording clock at the tick; -1 until ffmpeg reads the first frame
        qint64 due = 0;         // the index of the frame due now
        qint64 lastFrame = -1;  // the last frame written, after the tick
        int written = 0;
        RecordingEncoder::Refusal refusal = RecordingEncoder::Refusal::None; // why the tick's writes stopped
        qint64 pendingBytes = 0; // frame bytes still waiting for ffmpeg after the tick
    };

    // What tests replace: where the capture sources come from, the monotonic clock (nanoseconds; called on
    // capture threads too), the free bytes of a folder, the folder the encoder finds ffmpeg in, and a
    // watcher of the pump ticks.
    struct Seams {
        std::function<std::unique_ptr<RecordingScreen>()> createScreen;
        std::function<std::unique_ptr<SystemAudioCapture>()> createSystemAudio;
        std::function<qint64()> clockNs;
        std::function<qint64(const QString&)> freeBytes;
        QString encoderToolFolder;
        std::function<void(const Tick&)> watchTick;
    };

    explicit ScreenRecordingService(QObject* parent = nullptr, Seams seams = {});
    // Cancels everything silently.
    ~ScreenRecordingService() override;

    // Begins a recording (only in Idle); refusals and failures arrive through failed().
    void start(const ScreenRecordingOptions& options);
    // Ends the recording and saves what was recorded; the result arrives through saved() or failed().
    void stop();
    State state() const { return m_state; }
    // One pump tick; the 10 ms timer calls it.
    void pump();

Q_SIGNALS:
    void previewReady(QImage image);
    void stateChanged(ScreenRecordingService::State state);
    void progress(qint64 durationMs, quint64 skippedFrames);
    void saved(QString path);
    void failed(QString message);

private:
    void beginCapture();
    bool startMicrophone();
    void readMicrophone();
    void onEncoderReady();
    void startClockOnceTaken();
    void watchTick(Tick& tick) const;
    void onEncoderCompleted(const QString& path);
    void fail(const QString& message);
    void stopSources();
    void scheduleCleanup();
    void cleanup();
    void discardEncoder(bool unfinished);
    bool pumpAudio(qint64 target);
    void setState(State state);
    qint64 elapsedNs() const;
    qint64 freeBytes() const;

    Seams m_seams;
    ScreenRecordingOptions m_options;
    State m_state = State::Idle;
    std::unique_ptr<RecordingScreen> m_screen;
    std::unique_ptr<RecordingEncoder> m_encoder;
    std::unique_ptr<RecordingClaim> m_claim;
    std::unique_ptr<QAudioSource> m_microphone;
    std::unique_ptr<MicrophoneReader> m_microphoneReader;
    std::unique_ptr<SystemAudioCapture> m_systemAudio;
    std::shared_ptr<RecordingAudioMix> m_mix;
    // Children of the service, so that a test can find the 45 s watchdog and fire it instead of waiting.
    QTimer m_pumpTimer{this};
    QTimer m_watchdog{this};
    qint64 m_clockStartNs = -1; // the recording clock's origin; -1 until ffmpeg reads the first frame
    qint64 m_lastFrame = -1;
    qint64 m_lastProgressSecond = -1;
    qint64 m_repeatedFrames = 0;
    qint64 m_generation = 0;
    QSize m_displaySize;
    QSize m_frameSize;
    QImage m_heldFrame;
    QString m_outputPath;
    QString m_errorText;
    QMetaObject::Connection m_displayWatch;
};

} // namespace orvane

Q_DECLARE_METATYPE(orvane::ScreenRecordingService::State)
