// The frame path of a screen recording: pacing, the newest screen image, the mixed sound and the encoder.
#pragma once

#include "recording/CapturedFrameQueue.h"
#include "recording/RecordingEncoder.h"
#include "recording/RecordingSummary.h"

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <QTimer>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace orvane {

class RecordingAudioMix;
class RecordingScreen;

// Lives on the recording's own thread, where every slot runs and where it creates the encoder (and with it
// ffmpeg's process and pipe). A precise 10 ms timer takes the frames the screen captured. The first of them,
// taken when the recording was asked for, is the video's first frame: the recording clock starts with it, so
// the file's times are the moments captured from the start on, however long ffmpeg takes to start. Frames
// wait for ffmpeg meanwhile (the first always, of the others as many as the capture keeps). Once ffmpeg's
// process runs, the first frame goes to it as a primer (left out of the video), then every captured frame once,
// in the capture's order and numbering: the capture's own clock paces the video, so no second clock samples
// it (two clocks of one rate beat against each other and repeat one frame where they skip the next). An
// encoder more than a second behind the capture (also one still starting) never ends the recording: the
// numbers the capture could not keep for it are dropped from the video (not repeated), and the sound of that
// moment with them, so picture and sound stay in step. It feeds the mixed sound 100 ms behind the recording
// clock, never past the video's last frame, and watches the free disk space. The GUI thread only hears of it
// through queued signals, and gets a preview at most every quarter second: a newer one replaces a preview it
// has not taken yet. The recording service drives it and reports what it signals.
class RecordingPump : public QObject {
    Q_OBJECT

public:
    // What a tick did with the frames from the clock's start on, for tests that watch the pacing.
    struct Tick {
        qint64 clockNs = 0;     // the monotonic clock at the tick
        qint64 recordingNs = 0; // the recording clock at the tick; -1 until the first frame
        qint64 due = 0;         // the index in the video of the newest frame captured (0 until the clock runs)
        qint64 lastFrame = -1;  // the last frame written, after the tick
        int written = 0;
        RecordingEncoder::Refusal refusal = RecordingEncoder::Refusal::None; // why the tick's writes stopped
        qint64 pendingBytes = 0; // frame bytes still waiting for ffmpeg after the tick
        qint64 dropped = 0;      // capture numbers dropped from the video so far
        // The capture number of the video's first frame: the first the screen delivered, when the clock
        // started (-1 before).
        qint64 firstIndex = -1;
    };

    // One recording's settings and the seams the service passes on. The clock, the free-space check and
    // the tick watcher are called on the pump's thread.
    struct Setup {
        std::shared_ptr<RecordingAudioMix> mix;
        QString outputPath;
        QString outputDirectory;
        int fps = 25;
        int sampleRate = 48000;
        bool audio = false;
        std::function<qint64()> clockNs;
        std::function<qint64(const QString&)> freeBytes;
        QString encoderToolFolder;
        std::function<void(const Tick&)> watchTick;
    };

    // What finish() left to do.
    enum class Ending { Finishing, NothingEncoded };

    explicit RecordingPump(Setup setup);
    ~RecordingPump() override;

    // On the pump's thread. `screen` stays alive and started until halt, finish or abort returned.
    void begin(RecordingScreen* screen);
    // Stops the ticks; once the clock runs, writes the captured frames still waiting (a gap before them is
    // dropped, not repeated) and the sound that matches them, and closes ffmpeg's input (the end arrives
    // through completed or failed); without a frame written it cancels the encoder.
    Ending finish();
    // Stops the ticks and cancels the encoder without a signal.
    void abort();
    // Releases the encoder, ending a running ffmpeg and waiting for it.
    void release();
    // One tick; the 10 ms timer calls it.
    void tick();

    // On any thread: the newest preview not taken yet (null when none), emptied by the call.
    QImage takePreview();

Q_SIGNALS:
    // The screen's first frame was taken.
    void screenDelivered();
    // ffmpeg's video run has started (beside the capture where the frames' size is known at once, else after
    // the screen's first frame).
    void encoderReady();
    // ffmpeg has begun to read the frames.
    void encoderReading();
    // A preview waits for takePreview; not signalled again until it was taken.
    void previewPosted();
    // `skippedFrames`: frames written so far that repeat the picture of the frame before; `droppedFrames`:
    // capture numbers left out of the video because the encoder was too far behind to take them.
    void progress(qint64 durationMs, quint64 skippedFrames, quint64 droppedFrames);
    // The recording cannot go on (`reason` says why) but what it wrote is worth keeping; the ticks have
    // stopped, and the service ends it with finish().
    void interrupted(QString reason);
    // The file at `path` was read back; `note` tells what went wrong while it was finished, if anything.
    void completed(QString path, QString note, orvane::RecordingSummary summary);
    void failed(QString message);

private:
    void createEncoder(QSize size);
    void noteNewest(qint64 index);
    void onEncoderReady();
    void onEncoderInterrupted(const QString& reason);
    void onEncoderCompleted(const QString& path, const QString& note, qint64 frames, qint64 durationMs);
    void startClock();
    void noteReading();
    bool takeCaptured();
    void dropUntil(qint64 index);
    void dropBehind(qint64 keep);
    void writeRemaining();
    void writeFrames(Tick& tick);
    bool writeFrame(const QImage& image, bool final = false);
    qint64 soundPosition(qint64 captureNumber) const;
    qint64 videoSoundEnd() const;
    void postPreview(const QImage& image);
    void watch(Tick& tick) const;
    QString roomProblem() const;
    qint64 droppedWithin(qint64 frames) const;
    bool pumpAudio(qint64 target);
    void halt();
    void failWith(const QString& message);
    void interruptWith(const QString& message);
    qint64 elapsedNs() const;
    // Ticks are wanted: begin ran and halt did not yet.
    bool running() const { return m_screen != nullptr; }

    Setup m_setup;
    RecordingScreen* m_screen = nullptr; // held from begin until halt
    std::unique_ptr<RecordingEncoder> m_encoder;
    QTimer m_timer{this};
    bool m_recording = false;   // the encoder is ready: frames are paced
    bool m_reading = false;     // ffmpeg has begun to read
    qint64 m_clockStartNs = -1; // the recording clock's origin; -1 until the first frame
    qint64 m_lastFrame = -1;
    qint64 m_newestIndex = -1; // the capture's number of the newest frame taken from the screen
    qint64 m_baseIndex = -1;   // the capture's number of the video's frame 0 (moved by drops); -1 until the clock runs
    qint64 m_firstIndex = -1;  // the capture's number of the video's first frame, as it was at the start
    qint64 m_lastProgressSecond = -1;
    qint64 m_repeatedFrames = 0;
    qint64 m_droppedFrames = 0; // capture numbers left out of the video
    qint64 m_lastPreviewNs = -1;
    QSize m_frameSize;
    QImage m_heldFrame;                  // the last frame written (the first frame before it is written)
    std::deque<CapturedFrame> m_pending; // captured, not yet written, oldest first; bounded
    // Stretches of the mix (in its stereo frames) that belong to dropped frames: skipped, not written.
    struct SoundGap {
        qint64 from = 0;
        qint64 to = 0;
    };
    std::deque<SoundGap> m_soundGaps; // oldest first; one per drop the sound has not passed yet
    // Each drop: the video's frame number it came before, and the capture moments it left out.
    struct Drop {
        qint64 before = 0;
        qint64 count = 0;
    };
    std::vector<Drop> m_drops;

    std::mutex m_previewMutex;
    QImage m_preview;              // guarded by m_previewMutex
    bool m_previewWaiting = false; // guarded by m_previewMutex
};

} // namespace orvane
