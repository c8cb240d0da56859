// Records one region of one display with system sound and microphone into an MP4, paced by a 10 ms pump
// on a thread of its own.
#pragma once

#include "recording/RecordingPump.h"
#include "recording/ScreenRecordingOptions.h"

#include <QImage>
#include <QMetaObject>
#include <QObject>
#include <QSize>
#include <QString>
#include <QThread>
#include <QTimer>

#include <cstddef>
#include <functional>
#include <memory>

class QAudioSource;

namespace orvane {

class MicrophoneReader;
class RecordingAudioMix;
class RecordingScreen;
class SystemAudioCapture;

// The back end of the recording panel. start takes the options; the screen (after the system sound, when
// recorded) and the microphone start, and a pump on the recording's own thread (RecordingPump) starts the
// encoder with the first captured frame, then writes every captured frame in the capture's order, feeds the
// mixed sound and watches the free disk space; the GUI thread never waits for a frame, and busy painting there cannot
// starve the encoder. The clock starts with the screen's first frame, taken at once; ffmpeg's start-up only
// delays when the frames reach it.
// An encoder that falls behind costs frames, never the recording; a source, the display or the free space
// that fails once frames were written stops it as the user would, and the saved file comes with the reason.
// Everything ends in Idle followed by saved or failed, and the pump's thread is joined before Idle. Saved
// comes only for a file that was read back and opens; ffmpeg writes it in place, in pieces each readable on
// its own, so a recording cut short by a crash or a power cut still plays up to about a second before. Lives
// on the GUI thread, which also reads the microphone and watches the display every 10 ms.
class ScreenRecordingService : public QObject {
    Q_OBJECT

public:
    enum class State { Idle = 0, Starting = 1, Recording = 2, Stopping = 3 };
    Q_ENUM(State)

    // What a pump tick in Recording did with the frames, for tests that watch the pacing.
    using Tick = RecordingPump::Tick;

    // What tests replace: where the capture sources come from, the monotonic clock (nanoseconds; called on
    // the pump's and the capture threads too), the free bytes of a folder (called on the pump's thread), the
    // folder the encoder finds ffmpeg in, a watcher of the pump ticks (called on the pump's thread) and a
    // watcher of the microphone's samples as they go into the mix (interleaved, on the GUI thread).
    struct Seams {
        std::function<std::unique_ptr<RecordingScreen>()> createScreen;
        std::function<std::unique_ptr<SystemAudioCapture>()> createSystemAudio;
        std::function<qint64()> clockNs;
        std::function<qint64(const QString&)> freeBytes;
        QString encoderToolFolder;
        std::function<void(const Tick&)> watchTick;
        std::function<void(const float*, std::size_t)> watchMicrophone;
    };

    explicit ScreenRecordingService(QObject* parent = nullptr, Seams seams = {});
    // Cancels everything silently.
    ~ScreenRecordingService() override;

    // Begins a recording (only in Idle); refusals and failures arrive through failed().
    void start(const ScreenRecordingOptions& options);
    // Ends the recording and saves what was recorded; the result arrives through saved() or failed().
    void stop();
    State state() const { return m_state; }

Q_SIGNALS:
    // The newest captured image, shrunk to fit 960 × 960, at most four times a second while recording.
    void previewReady(QImage image);
    void stateChanged(ScreenRecordingService::State state);
    // Once a second of recording; `skippedFrames` counts the frames written so far that repeat the picture
    // of the frame before, as the file holds them; `droppedFrames` the frames left out because the encoder
    // was too far behind.
    void progress(qint64 durationMs, quint64 skippedFrames, quint64 droppedFrames);
    // Only for a file that was read back and opens. `stopReason` is empty when the user stopped the
    // recording and it was finished without trouble, else why it stopped before (what was recorded until then
    // is in the file, as far as `summary` says) or what went wrong while it was finished.
    void saved(QString path, QString stopReason, orvane::RecordingSummary summary);
    void failed(QString message);

private:
    void beginCapture();
    bool startMicrophone();
    void readMicrophone();
    void watchDisplay();
    void startPump();
    void onEncoderReady();
    void onPreviewPosted();
    void onEncoderCompleted(const QString& path, const QString& note, const RecordingSummary& summary);
    void fail(const QString& message);
    void interrupt(const QString& reason);
    void endCapture(const std::function<void()>& pumpStep);
    void stopSources();
    void scheduleCleanup();
    void cleanup();
    void discardPump();
    template<typename Work>
    void onPumpThread(Work work);
    void setState(State state);

    Seams m_seams;
    ScreenRecordingOptions m_options;
    State m_state = State::Idle;
    std::unique_ptr<RecordingScreen> m_screen;
    std::unique_ptr<QAudioSource> m_microphone;
    std::unique_ptr<MicrophoneReader> m_microphoneReader;
    std::unique_ptr<SystemAudioCapture> m_systemAudio;
    std::shared_ptr<RecordingAudioMix> m_mix;
    // The pump lives on the thread from start until the final clean-up, which joins the thread.
    std::unique_ptr<QThread> m_pumpThread;
    std::unique_ptr<RecordingPump> m_pump;
    // Children of the service, so that a test can find the 45 s watchdog and fire it instead of waiting.
    QTimer m_watchTimer{this};
    QTimer m_watchdog{this};
    qint64 m_generation = 0;
    QSize m_displaySize;
    QString m_outputPath;
    QString m_errorText;
    QString m_stopReason;           // why a recording stopped before the user stopped it
    bool m_screenDelivered = false; // the screen gave this recording's first frame
    RecordingSummary m_summary;
    QMetaObject::Connection m_displayWatch;
};

} // namespace orvane

Q_DECLARE_METATYPE(orvane::ScreenRecordingService::State)
