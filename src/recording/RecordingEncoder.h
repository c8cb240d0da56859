// Encodes the frames and mixed sound of one screen recording into an MP4 through the bundled ffmpeg.
#pragma once

#include "jobs/BackgroundTask.h"
#include "media/MediaTools.h"
#include "recording/RecordingFileCheck.h"
#include "recording/linux/FrameInputPipe.h"

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QObject>
#include <QProcess>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <span>

namespace orvane {

// One run of ffmpeg and a check. The H.264 encoder comes from what the tool can encode, learnt once ahead of
// need (EncoderCapabilities; AAC is checked when sound is recorded); a start before that is known takes the
// encoder this platform's tool has, and a run that fails at once then is explained by the listing. The run is
// fed raw RGB frames through its standard input and the raw float sound through a second pipe (its file
// descriptor 3) while the recording lasts, which writes the target as a fragmented MP4: a fragment at most
// every half second, each readable without the end of the file, so a recording cut short anywhere (a full
// disk, a killed ffmpeg, a crash of the program, a power cut) still plays up to about a second before. At
// the end the file is read back (off this thread, through src/jobs) and only a file that opens completes;
// ffmpeg's exit code alone is not trusted, as it may report success while the end of the file was lost. Only
// a read-back that came to its end and found nothing playable removes the file; one that failed itself
// (ffprobe missing, crashing, failing or too slow) keeps it and says where it is.
// The first frame written is a primer that only shows ffmpeg has begun to read; it is trimmed from the
// video, so the recording's first frame can be one captured when the recording's clock starts. Lives on the
// recording pump's thread, where it is created, called and destroyed, and reports through signals.
class RecordingEncoder : public QObject {
    Q_OBJECT

public:
    // ProbingEncoders: a run with the encoder taken before the listing was known failed; the listing is awaited.
    enum class Stage { Idle = 0, ProbingEncoders = 1, EncodingVideo = 2, Checking = 3 };
    Q_ENUM(Stage)
    // Why the last writeFrame returned false (None after a taken frame).
    enum class Refusal { None, NotEncoding, InputFinished, OtherSize, NotRunning, Backlog, WriteFailed };
    Q_ENUM(Refusal)

    // `toolFolder` is where ffmpeg is looked up (see findBundledTool); empty means the application's folder.
    explicit RecordingEncoder(QObject* parent = nullptr, const QString& toolFolder = {});
    ~RecordingEncoder() override;

    // Starts ffmpeg for a recording of `frameSize` pixels at `fps` into `outputPath`; problems arrive through
    // failed(). With `audio`, sound blocks at `sampleRate` are expected through writeAudio().
    void start(const QString& outputPath, QSize frameSize, int fps, bool audio, int sampleRate);
    // Queues one frame of the frame size; false when it cannot be taken now (not encoding, input finished,
    // another size, no running process, or more than two frames still waiting for the pipe), see lastRefusal.
    // `pastBacklog` lifts the two-frame limit, for the last few frames of a recording, which its caller bounds.
    // The first frame taken is the primer, left out of the video.
    bool writeFrame(const QImage& image, bool pastBacklog = false);
    // Hands interleaved stereo floats to ffmpeg; true and dropped when no sound is recorded, false when the
    // sound cannot be taken (not encoding, an odd count, ffmpeg gone or far behind).
    bool writeAudio(std::span<const float> samples);
    // Ends the inputs after the last frame; ffmpeg finishes the file and it is read back in the background.
    void finishInput();
    // Stops everything without a signal; what ffmpeg wrote of a recording with frames stays, as after a crash.
    void cancel();

    Stage stage() const { return m_stage; }
    // Frames of the video written so far (the primer not counted).
    qint64 framesWritten() const { return m_framesWritten; }
    // Whether the primer went to ffmpeg.
    bool primed() const { return m_primed; }
    Refusal lastRefusal() const { return m_refusal; }
    // Whether the last failure left the file for the user (the check could not come to a verdict); other
    // failures leave nothing worth keeping.
    bool filesKept() const { return m_filesKept; }
    // Bytes of frames still waiting to be handed to ffmpeg's input pipe.
    qint64 pendingFrameBytes() const { return m_input.queuedBytes(); }
    // Whether ffmpeg has begun to read the frames of the video run (it read the primer): only then does it
    // take them.
    bool takingFrames() { return m_stage == Stage::EncodingVideo && m_primed && m_input.readerStarted(); }
    QString videoEncoder() const { return m_videoEncoder; }
    // The limits of each ffprobe run of the read-back; tests shorten them.
    void setCheckLimits(const MediaToolLimits& limits) { m_checkLimits = limits; }

    // The rows of `image` as packed RGB888 (width × 3 bytes per row, no padding) into `buffer`, which is
    // resized to width × height × 3 bytes.
    static void packFrame(const QImage& image, QByteArray& buffer);
    // ffmpeg's arguments of the recording run; `sampleRate` 0 records no sound.
    static QStringList videoArguments(const QString& encoder, QSize frameSize, int fps, int sampleRate,
                                      const QString& outputFile);

Q_SIGNALS:
    void ready();
    // ffmpeg ended before its input did (`reason` says how); the frames written so far are being read back,
    // and completed or failed follows.
    void interrupted(QString reason);
    // The file at `path` was read back: `frames` whole frames lasting `durationMs`. `note` is empty, or tells
    // what went wrong while ffmpeg finished the file although it opens.
    void completed(QString path, QString note, qint64 frames, qint64 durationMs);
    void failed(QString message);

private:
    // What the read-back found: the facts, or why nothing in the file plays.
    struct CheckedFile {
        RecordingFileFacts facts;
        QString unplayable;
    };

    void onProcessFinished(int code, bool crashed);
    void startVideoRun();
    void onRunEnded(int code, bool crashed);
    void check();
    bool mayHoldVideo();
    void removeOutput();
    // Ends a recording run that cannot go on; its exit reads back what it wrote, with `reason`.
    void endRun(const QString& reason);
    void fail(const QString& message, bool withLocation = true);
    void appendErrorOutput();
    QString errorTail() const;

    Stage m_stage = Stage::Idle;
    QProcess m_process;
    FrameInputPipe m_input;
    FrameInputPipe m_audioInput;
    QTimer m_timeout;
    TaskHandle m_check;
    QString m_outputPath;
    QString m_note;
    QString m_endReason; // why this object ended the recording run, for its exit
    QString m_toolPath;
    QString m_videoEncoder;
    QSize m_frameSize;
    int m_fps = 25;
    int m_sampleRate = 48000;
    bool m_audio = false;
    bool m_inputFinished = false;
    bool m_filesKept = false;
    bool m_outputCreated = false; // the recording run started: the target is ffmpeg's
    bool m_primed = false;
    bool m_guessed = false; // the encoder was taken before the tool's listing was known
    qint64 m_framesWritten = 0;
    MediaToolLimits m_checkLimits = recordingCheckLimits();
    Refusal m_refusal = Refusal::None;
    QByteArray m_errorLog;
    QByteArray m_frameBuffer;
    QMetaObject::Connection m_readyConnection;
    const QString m_toolFolder;
};

} // namespace orvane
