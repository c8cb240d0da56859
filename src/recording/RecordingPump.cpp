// The frame path of a screen recording: pacing, the newest screen image, the mixed sound and the encoder.
#include "recording/RecordingPump.h"

#include "recording/RecordingAudioMix.h"
#include "recording/RecordingRegion.h"
#include "recording/RecordingScreen.h"

#include <algorithm>

namespace orvane {

namespace {

constexpr int TickIntervalMs = 10;
constexpr qint64 RecordingFreeBytes = 67108864; // 64 MiB
constexpr int MaxWritesPerTick = 4;
constexpr int PreviewEdge = 960;
constexpr qint64 PreviewIntervalNs = 250000000; // at most four previews a second
constexpr qint64 AudioDelayUs = 100000;

} // namespace

RecordingPump::RecordingPump(Setup setup)
    : m_setup(std::move(setup))
{
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(TickIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &RecordingPump::tick);
}

RecordingPump::~RecordingPump() = default;

void RecordingPump::begin(RecordingScreen* screen)
{
    m_screen = screen;
    m_timer.start();
}

void RecordingPump::halt()
{
    m_timer.stop();
    m_screen = nullptr;
}

void RecordingPump::failWith(const QString& message)
{
    halt();
    Q_EMIT failed(message);
}

qint64 RecordingPump::elapsedNs() const
{
    return m_clockStartNs < 0 ? 0 : m_setup.clockNs() - m_clockStartNs;
}

RecordingPump::Ending RecordingPump::finish()
{
    halt();
    if (m_encoder && m_encoder->framesWritten() > 0) {
        // The sound written matches the video's length exactly; a failed write fails the encoder.
        if (pumpAudio(m_encoder->framesWritten() * m_setup.sampleRate / m_setup.fps) &&
            m_encoder->stage() == RecordingEncoder::Stage::EncodingVideo)
            m_encoder->finishInput();
        return Ending::Finishing;
    }
    if (m_encoder)
        m_encoder->cancel();
    return Ending::NothingEncoded;
}

void RecordingPump::abort()
{
    halt();
    if (m_encoder)
        m_encoder->cancel();
}

bool RecordingPump::release()
{
    halt();
    const bool kept = m_encoder && m_encoder->filesKept();
    // Ends a running ffmpeg and waits for it, so nothing writes the temporary files any more.
    m_encoder.reset();
    m_heldFrame = QImage();
    return kept;
}

QImage RecordingPump::takePreview()
{
    std::lock_guard lock(m_previewMutex);
    m_previewWaiting = false;
    return std::exchange(m_preview, QImage());
}

void RecordingPump::postPreview(const QImage& image)
{
    const qint64 now = m_setup.clockNs();
    if (m_lastPreviewNs >= 0 && now - m_lastPreviewNs < PreviewIntervalNs)
        return;
    m_lastPreviewNs = now;
    // Only shrunk: the canvas scales the picture to its own size anyway.
    QImage preview = image.width() > PreviewEdge || image.height() > PreviewEdge
                         ? image.scaled(PreviewEdge, PreviewEdge, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                         : image;
    bool signal = false;
    {
        std::lock_guard lock(m_previewMutex);
        m_preview = std::move(preview);
        signal = !std::exchange(m_previewWaiting, true);
    }
    if (signal)
        Q_EMIT previewPosted();
}

void RecordingPump::startEncoder()
{
    const QImage first = m_screen->latestFrame();
    if (first.isNull())
        return;
    if (qint64(first.width()) * first.height() > MaxRecordingPixels) {
        failWith(QStringLiteral("请将录制区域控制在4K像素以内。"));
        return;
    }
    m_frameSize = first.size();
    m_heldFrame = first;
    m_encoder = std::make_unique<RecordingEncoder>(nullptr, m_setup.encoderToolFolder);
    connect(m_encoder.get(), &RecordingEncoder::ready, this, &RecordingPump::onEncoderReady);
    connect(m_encoder.get(), &RecordingEncoder::completed, this, &RecordingPump::completed);
    connect(m_encoder.get(), &RecordingEncoder::failed, this, &RecordingPump::failWith);
    m_encoder->start(m_setup.outputPath, m_frameSize, m_setup.fps, m_setup.audio, m_setup.sampleRate);
}

void RecordingPump::onEncoderReady()
{
    if (!running() || m_recording)
        return;
    m_setup.mix->reset();
    m_recording = true;
    Q_EMIT encoderReady();
    tick();
}

void RecordingPump::watch(Tick& tick) const
{
    if (!m_setup.watchTick)
        return;
    tick.lastFrame = m_lastFrame;
    tick.pendingBytes = m_encoder->pendingFrameBytes();
    m_setup.watchTick(tick);
}

// ffmpeg may need a second or more to start on a busy machine; frames that came due meanwhile would count
// as lag it never had a chance to take. So the clock (and with it the sound) starts when it begins reading
// the first frame.
void RecordingPump::startClockOnceTaken()
{
    if (m_clockStartNs >= 0 || m_lastFrame < 0 || !m_encoder->takingFrames())
        return;
    m_clockStartNs = m_setup.clockNs();
    m_setup.mix->reset();
    Q_EMIT clockStarted();
}

void RecordingPump::tick()
{
    if (!running())
        return;
    if (!m_recording) {
        if (!m_encoder)
            startEncoder();
        return;
    }

    startClockOnceTaken();
    const qint64 t = elapsedNs();
    const qint64 micros = t / 1000;
    const qint64 due = micros * m_setup.fps / 1000000;
    Tick tick;
    tick.clockNs = m_setup.clockNs();
    tick.recordingNs = m_clockStartNs < 0 ? -1 : t;
    tick.due = due;
    if (m_lastFrame < due) {
        writeDueFrames(due, tick);
        if (!running())
            return;
        if (tick.written == 0 && tick.refusal == RecordingEncoder::Refusal::None)
            return; // no image yet: no sound either
        watch(tick);
        if (due - m_lastFrame > 2 * qint64(m_setup.fps)) {
            failWith(QStringLiteral("录制负载过高，视频编码无法跟上，请降低帧率或缩小区域。"));
            return;
        }
    } else {
        watch(tick);
    }
    const qint64 target = std::max<qint64>(0, (micros - AudioDelayUs) * m_setup.sampleRate / 1000000);
    if (!pumpAudio(target))
        return;
    const qint64 second = t / 1000000000;
    if (second == m_lastProgressSecond)
        return;
    m_lastProgressSecond = second;
    if (m_setup.freeBytes(m_setup.outputDirectory) < RecordingFreeBytes) {
        failWith(QStringLiteral("磁盘空间不足，录制已停止。"));
        return;
    }
    Q_EMIT progress(t / 1000000, quint64(m_repeatedFrames));
}

// Writes the frames up to `due`, at most four: frames whose moment passed without a capture repeat the
// held one, the frame due now (and the very first one) is the newest image. A refused frame is retried on
// a later tick. Leaves `tick` without writes and refusal when there is no image yet.
void RecordingPump::writeDueFrames(qint64 due, Tick& tick)
{
    const QImage image = m_screen->latestFrame();
    if (image.isNull())
        return;
    if (image.size() != m_frameSize) {
        failWith(QStringLiteral("录制区域尺寸发生变化，请重新框选。"));
        return;
    }
    int writes = 0;
    RecordingEncoder::Refusal refusal = RecordingEncoder::Refusal::None;
    while (writes < MaxWritesPerTick && m_lastFrame < due) {
        const bool held = m_lastFrame >= 0 && m_lastFrame < due - 1;
        if (!m_encoder->writeFrame(held ? m_heldFrame : image)) {
            refusal = m_encoder->lastRefusal();
            break;
        }
        ++writes;
        ++m_lastFrame;
        if (held)
            ++m_repeatedFrames;
    }
    tick.written = writes;
    tick.refusal = refusal;
    if (!running())
        return; // a write failed the encoder
    if (writes > 0) {
        m_heldFrame = image;
        postPreview(image);
    }
}

bool RecordingPump::pumpAudio(qint64 target)
{
    if (!m_setup.audio)
        return true;
    const int slice = m_setup.sampleRate / 50;
    for (;;) {
        const qint64 consumed = m_setup.mix->pulledFrames();
        if (consumed >= target)
            return true;
        const std::vector<float> block = m_setup.mix->pull(int(std::min<qint64>(target - consumed, slice)));
        if (!m_encoder->writeAudio(block))
            return false;
    }
}

} // namespace orvane
