// Encodes the frames and mixed sound of one screen recording into an MP4 through the bundled ffmpeg.
#pragma once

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

// Three runs of ffmpeg: the encoder list (picks H.264, checks AAC when sound is recorded), a video run fed
// raw RGB frames through its standard input while the recording lasts, and a mux run that joins the video
// with the raw float sound. Files are written under temporary names beside the target and renamed at the
// end; after a failure they stay where they are. Lives on the recording pump's thread, where it is created,
// called and destroyed, and reports through signals.
class RecordingEncoder : public QObject {
    Q_OBJECT

public:
    enum class Stage { Idle = 0, ProbingEncoders = 1, EncodingVideo = 2, Muxing = 3 };
    Q_ENUM(Stage)
    // Why the last writeFrame returned false (None after a taken frame).
    enum class Refusal { None, NotEncoding, InputFinished, OtherSize, NotRunning, Backlog, WriteFailed };
    Q_ENUM(Refusal)

    // `toolFolder` is where ffmpeg is looked up (see findBundledTool); empty means the application's folder.
    explicit RecordingEncoder(QObject* parent = nullptr, const QString& toolFolder = {});
    ~RecordingEncoder() override;

    // Begins the probe for a recording of `frameSize` pixels at `fps` into `outputPath`; problems arrive
    // through failed(). With `audio`, sound blocks at `sampleRate` are expected through writeAudio().
    void start(const QString& outputPath, QSize frameSize, int fps, bool audio, int sampleRate);
    // Queues one frame of the frame size; false when it cannot be taken now (not encoding, input finished,
    // another size, no running process, or more than two frames still waiting for the pipe), see lastRefusal.
    // `pastBacklog` lifts the two-frame limit, for the last few frames of a recording, which its caller bounds.
    bool writeFrame(const QImage& image, bool pastBacklog = false);
    // Appends interleaved stereo floats to the sound file; true and dropped when no sound is recorded.
    bool writeAudio(std::span<const float> samples);
    // Ends the video input after the last frame; the files are finished in the background.
    void finishInput();
    // Stops everything without a signal; temporary files stay.
    void cancel();

    Stage stage() const { return m_stage; }
    qint64 framesWritten() const { return m_framesWritten; }
    Refusal lastRefusal() const { return m_refusal; }
    // Whether the last failure told the user that its temporary files were kept for them (a time-out, or
    // a finished file that could not be moved to the target); other failures leave nothing worth keeping.
    bool filesKept() const { return m_filesKept; }
    // Bytes of frames still waiting to be handed to ffmpeg's input pipe.
    qint64 pendingFrameBytes() const { return m_input.queuedBytes(); }
    // Whether ffmpeg has begun to read the frames of the video run: only then does it take them.
    bool takingFrames() { return m_stage == Stage::EncodingVideo && m_input.readerStarted(); }
    QString videoEncoder() const { return m_videoEncoder; }

    // The rows of `image` as packed RGB888 (width × 3 bytes per row, no padding) into `buffer`, which is
    // resized to width × height × 3 bytes.
    static void packFrame(const QImage& image, QByteArray& buffer);
    // ffmpeg's arguments of the video run.
    static QStringList videoArguments(const QString& encoder, QSize frameSize, int fps, const QString& videoFile);

Q_SIGNALS:
    void ready();
    void completed(QString path);
    void failed(QString message);

private:
    void onProcessFinished(int code);
    void onProbeFinished();
    void onVideoFinished();
    void finishWith(const QString& file);
    void fail(const QString& message);
    void appendErrorOutput();
    QString errorTail() const;

    Stage m_stage = Stage::Idle;
    QProcess m_process;
    FrameInputPipe m_input;
    QFile m_audioFile;
    QTimer m_timeout;
    QString m_outputPath;
    QString m_videoFile;
    QString m_audioFileName;
    QString m_finishingFile;
    QString m_toolPath;
    QString m_videoEncoder;
    QSize m_frameSize;
    int m_fps = 25;
    int m_sampleRate = 48000;
    bool m_audio = false;
    bool m_inputFinished = false;
    bool m_filesKept = false;
    qint64 m_framesWritten = 0;
    Refusal m_refusal = Refusal::None;
    QByteArray m_errorLog;
    QByteArray m_frameBuffer;
    QMetaObject::Connection m_readyConnection;
    const QString m_toolFolder;
};

} // namespace orvane
