// The frame path of a screen recording: the captured frames in order, the mixed sound and the encoder.
#include "recording/RecordingPump.h"

#include "recording/RecordingAudioMix.h"
#include "recording/RecordingRegion.h"
#include "recording/RecordingScreen.h"

#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace orvane {

namespace {

constexpr int TickIntervalMs = 10;
constexpr qint64 RecordingFreeBytes = 67108864; // 64 MiB
constexpr int MaxWritesPerTick = 4;
constexpr int PreviewEdge = 960;
constexpr qint64 PreviewIntervalNs = 250000000; // at most four previews a second
constexpr qint64 AudioDelayUs = 100000;

// Whether two frames show the same picture; copies of one image compare without reading their pixels.
bool samePicture(const QImage& a, const QImage& b)
{
    if (a.cacheKey() == b.cacheKey())
        return true;
    if (a.size() != b.size() || a.format() != b.format() || a.bytesPerLine() != b.bytesPerLine())
        return false;
    return std::memcmp(a.constBits(), b.constBits(), std::size_t(a.sizeInBytes())) == 0;
}

// With ORVANE_RECORDING_PROBE set (off by default), every progress report and the last frame written go to
// standard error with the number of frames written and dropped, so a script can hold the repeated-frame
// figure against the frames of the saved file.
void probe(const char* moment, qint64 durationMs, qint64 frames, qint64 repeated, qint64 dropped)
{
    static const bool on = qEnvironmentVariableIsSet("ORVANE_RECORDING_PROBE");
    if (!on)
        return;
    std::fprintf(stderr, "recording probe: %s %lld ms, %lld frames written, %lld repeated, %lld dropped\n", moment,
                 durationMs, frames, repeated, dropped);
    std::fflush(stderr);
}

// The end of a recording for the same script: the file read back, or why nothing was saved.
void probeEnd(const QString& text)
{
    static const bool on = qEnvironmentVariableIsSet("ORVANE_RECORDING_PROBE");
    if (!on)
        return;
    std::fprintf(stderr, "recording probe: %s\n", text.toUtf8().constData());
    std::fflush(stderr);
}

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
    probeEnd(QStringLiteral("failed: ") + QString(message).replace(QLatin1Char('\n'), QLatin1Char(' ')));
    halt();
    Q_EMIT failed(message);
}

void RecordingPump::interruptWith(const QString& message)
{
    halt();
    Q_EMIT interrupted(message);
}

qint64 RecordingPump::elapsedNs() const
{
    return m_clockStartNs < 0 ? 0 : m_setup.clockNs() - m_clockStartNs;
}

RecordingPump::Ending RecordingPump::finish()
{
    m_timer.stop();
    if (m_encoder && m_baseIndex >= 0 && m_encoder->stage() == RecordingEncoder::Stage::EncodingVideo) {
        // The last writes count as a tick of their own, so a watcher sees every frame written.
        Tick last;
        last.clockNs = m_setup.clockNs();
        last.recordingNs = elapsedNs();
        const qint64 before = m_lastFrame;
        writeRemaining();
        last.written = int(m_lastFrame - before);
        last.refusal = m_encoder->lastRefusal();
        last.due = m_newestIndex - m_baseIndex;
        last.dropped = m_droppedFrames;
        watch(last);
        probe("end", elapsedNs() / 1000000, m_lastFrame + 1, m_repeatedFrames, m_droppedFrames);
    }
    halt();
    if (m_encoder && m_encoder->framesWritten() > 0) {
        // The sound written matches the video's length exactly; an encoder that ended already is reading
        // back what it wrote.
        if (pumpAudio(videoSoundEnd()) && m_encoder->stage() == RecordingEncoder::Stage::EncodingVideo)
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

void RecordingPump::release()
{
    halt();
    // Ends a running ffmpeg and waits for it, so nothing writes the recording any more.
    m_encoder.reset();
    m_heldFrame = QImage();
    m_pending.clear();
    m_soundGaps.clear();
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

// Starts the encoder for frames of `size`; until one came, the primer waits for the first.
void RecordingPump::createEncoder(QSize size)
{
    if (qint64(size.width()) * size.height() > MaxRecordingPixels) {
        failWith(QStringLiteral("请将录制区域控制在4K像素以内。"));
        return;
    }
    m_frameSize = size;
    m_encoder = std::make_unique<RecordingEncoder>(nullptr, m_setup.encoderToolFolder);
    connect(m_encoder.get(), &RecordingEncoder::ready, this, &RecordingPump::onEncoderReady);
    connect(m_encoder.get(), &RecordingEncoder::interrupted, this, &RecordingPump::onEncoderInterrupted);
    connect(m_encoder.get(), &RecordingEncoder::completed, this, &RecordingPump::onEncoderCompleted);
    connect(m_encoder.get(), &RecordingEncoder::failed, this, &RecordingPump::failWith);
    m_encoder->start(m_setup.outputPath, m_frameSize, m_setup.fps, m_setup.audio, m_setup.sampleRate);
}

void RecordingPump::onEncoderReady()
{
    if (!running() || m_recording)
        return;
    m_recording = true;
    Q_EMIT encoderReady();
    tick();
}

// ffmpeg ended while the recording ran: the recording stops as the user would stop it, with the reason. A disk
// with too little room left is the likelier cause of a failed write than what ffmpeg's words say.
void RecordingPump::onEncoderInterrupted(const QString& reason)
{
    if (!running())
        return;
    const QString room = roomProblem();
    interruptWith(room.isEmpty() ? reason : room);
}

// Why the recording's folder cannot take the rest of it: gone, or too little room left; "" when it can.
QString RecordingPump::roomProblem() const
{
    if (!QFileInfo(m_setup.outputDirectory).isDir())
        return QStringLiteral("录制文件夹已不存在，录制已停止。");
    if (m_setup.freeBytes(m_setup.outputDirectory) < RecordingFreeBytes)
        return QStringLiteral("磁盘空间不足，录制已停止。");
    return {};
}

// The capture moments left out before the first `frames` frames of the video: a gap after the last frame the
// file holds (one a full disk cut off) is no gap in the file.
qint64 RecordingPump::droppedWithin(qint64 frames) const
{
    qint64 dropped = 0;
    for (const Drop& drop : m_drops) {
        if (drop.before < frames)
            dropped += drop.count;
    }
    return dropped;
}

void RecordingPump::onEncoderCompleted(const QString& path, const QString& note, qint64 frames, qint64 durationMs)
{
    RecordingSummary summary;
    summary.durationMs = durationMs;
    summary.frames = frames;
    summary.writtenMs = (m_lastFrame + 1) * 1000 / m_setup.fps;
    summary.repeatedFrames = quint64(m_repeatedFrames);
    summary.droppedFrames = quint64(droppedWithin(frames));
    probeEnd(QStringLiteral("saved: %1 ms, %2 frames read back").arg(durationMs).arg(frames));
    Q_EMIT completed(path, note, summary);
}

void RecordingPump::watch(Tick& tick) const
{
    if (!m_setup.watchTick)
        return;
    tick.lastFrame = m_lastFrame;
    tick.pendingBytes = m_encoder->pendingFrameBytes();
    tick.firstIndex = m_firstIndex;
    m_setup.watchTick(tick);
}

// The recording begins with the first frame the screen delivered, taken when the recording was asked for:
// its clock (and with it the sound) starts when the pump takes that frame. ffmpeg may need a second or more
// to start on a busy machine; the frames captured meanwhile wait for it (as many as the capture keeps, the
// first of them always), and a wait past the usual lag costs frames as a slow encoder does, never the start.
void RecordingPump::startClock()
{
    if (m_clockStartNs >= 0 || m_pending.empty())
        return;
    m_clockStartNs = m_setup.clockNs();
    m_baseIndex = m_pending.front().index;
    m_firstIndex = m_baseIndex;
    m_heldFrame = m_pending.front().image;
    m_soundGaps.clear();
    m_setup.mix->reset();
}

// ffmpeg has begun to read: it started, however long that took.
void RecordingPump::noteReading()
{
    if (m_reading || !m_encoder->takingFrames())
        return;
    m_reading = true;
    Q_EMIT encoderReading();
}

void RecordingPump::tick()
{
    if (!running())
        return;
    if (!takeCaptured()) {
        interruptWith(QStringLiteral("录制区域尺寸发生变化，请重新框选。"));
        return;
    }
    startClock();
    if (m_clockStartNs < 0)
        return;
    if (!m_encoder) {
        // Only now: starting a process holds this thread up, and the clock must start with the first frame.
        createEncoder(m_frameSize);
        if (!running())
            return;
    }
    if (!m_recording) {
        // ffmpeg's process is not up yet: the frames wait, and a watcher sees the clock run meanwhile.
        Tick waiting;
        waiting.clockNs = m_setup.clockNs();
        waiting.recordingNs = elapsedNs();
        waiting.due = m_newestIndex - m_baseIndex;
        watch(waiting);
        return;
    }
    const qint64 t = elapsedNs();
    const qint64 micros = t / 1000;
    Tick tick;
    tick.clockNs = m_setup.clockNs();
    tick.recordingNs = m_clockStartNs < 0 ? -1 : t;
    // A second behind the capture is as far as the video waits for the encoder: the sound waits with it in a
    // mix that holds two seconds, and what lies further back the capture has lost already.
    const qint64 maxLag = m_setup.fps;
    if (m_baseIndex >= 0 && m_lastFrame >= 0 && m_newestIndex - m_baseIndex - m_lastFrame > maxLag)
        dropBehind(maxLag);
    writeFrames(tick);
    if (!running())
        return;
    noteReading();
    if (!m_encoder->primed())
        return;
    tick.due = m_baseIndex < 0 ? 0 : m_newestIndex - m_baseIndex;
    tick.dropped = m_droppedFrames;
    watch(tick);
    if (m_lastFrame < 0)
        return; // no frame of the video yet: no sound either
    const qint64 clockTarget = std::max<qint64>(0, (micros - AudioDelayUs) * m_setup.sampleRate / 1000000);
    if (!pumpAudio(std::min(clockTarget, videoSoundEnd())))
        return;
    const qint64 second = t / 1000000000;
    if (second == m_lastProgressSecond)
        return;
    m_lastProgressSecond = second;
    // Enough is left to finish what was recorded.
    if (const QString room = roomProblem(); !room.isEmpty()) {
        interruptWith(room);
        return;
    }
    probe("progress", t / 1000000, m_lastFrame + 1, m_repeatedFrames, m_droppedFrames);
    Q_EMIT progress(t / 1000000, quint64(m_repeatedFrames), quint64(m_droppedFrames));
}

// Moves the frames the screen captured since the last tick behind the ones not yet written, keeping as many
// as the capture itself keeps, and the video's first frame until it is written; false when one has another
// size than the first (the frames from there on are left out).
bool RecordingPump::takeCaptured()
{
    for (CapturedFrame& frame : m_screen->takeFrames()) {
        if (frame.image.isNull())
            continue;
        if (m_frameSize.isEmpty())
            m_frameSize = frame.image.size();
        if (frame.image.size() != m_frameSize)
            return false;
        noteNewest(frame.index);
        m_pending.push_back(std::move(frame));
    }
    const std::size_t capacity =
        CapturedFrameQueue::capacityFor(qint64(m_frameSize.width()) * m_frameSize.height() * 4);
    const bool keepFirst = m_baseIndex >= 0 && m_lastFrame < 0;
    while (m_pending.size() > capacity) {
        if (keepFirst)
            m_pending.erase(m_pending.begin() + 1);
        else
            m_pending.pop_front();
    }
    return true;
}

// The screen's frame numbered `index` was taken; the first one is signalled.
void RecordingPump::noteNewest(qint64 index)
{
    const bool first = m_newestIndex < 0;
    m_newestIndex = std::max(m_newestIndex, index);
    if (first)
        Q_EMIT screenDelivered();
}

// The mix's position (in its stereo frames) of the moment of `captureNumber`, counted from the video's first
// frame: the mix starts with the recording clock, as the video does.
qint64 RecordingPump::soundPosition(qint64 captureNumber) const
{
    return captureNumber * m_setup.sampleRate / m_setup.fps;
}

// Where in the mix the video's frames written so far end.
qint64 RecordingPump::videoSoundEnd() const
{
    return soundPosition(m_lastFrame + 1 + m_droppedFrames);
}

// Moves the video's numbering so that capture number `index` follows the last frame written. The numbers in
// between are dropped: the capture's queue lost their pictures already, so only repeats would stand for them.
// The stretch of sound they cover goes with them.
void RecordingPump::dropUntil(qint64 index)
{
    const qint64 drop = index - m_baseIndex - (m_lastFrame + 1);
    if (drop <= 0)
        return;
    const qint64 from = videoSoundEnd();
    m_baseIndex += drop;
    m_droppedFrames += drop;
    m_drops.push_back(Drop{m_lastFrame + 1, drop});
    m_soundGaps.push_back(SoundGap{from, videoSoundEnd()});
}

// The encoder is more than `keep` frames behind the capture: at most the newest `keep` captured frames stay,
// and the oldest of them follows the last frame written.
void RecordingPump::dropBehind(qint64 keep)
{
    while (!m_pending.empty() &&
           (m_pending.front().index - m_baseIndex <= m_lastFrame || qint64(m_pending.size()) > keep))
        m_pending.pop_front();
    if (!m_pending.empty())
        dropUntil(m_pending.front().index);
}

// At the end, the frames the capture still holds are written, past the encoder's usual backlog: their
// number is bounded by the capture's queue. A gap before one is dropped rather than repeated, as repeats
// would not be bounded by it.
void RecordingPump::writeRemaining()
{
    if (m_baseIndex < 0)
        return; // no frame came
    if (m_screen)
        takeCaptured();
    if (!m_encoder->primed() && !m_encoder->writeFrame(m_heldFrame, true))
        return;
    for (const CapturedFrame& frame : m_pending) {
        if (frame.index - m_baseIndex <= m_lastFrame)
            continue;
        dropUntil(frame.index);
        if (!writeFrame(frame.image, true))
            break;
    }
    m_pending.clear();
}

// The primer is the video's first frame once more, written as soon as ffmpeg's process runs. Then every
// captured frame is written once, in order, at most four a tick: a number the capture could not keep for the
// pump repeats the frame before. A refused frame is retried on a later tick.
void RecordingPump::writeFrames(Tick& tick)
{
    int writes = 0;
    RecordingEncoder::Refusal refusal = RecordingEncoder::Refusal::None;
    const auto write = [&](const QImage& image) {
        if (!writeFrame(image)) {
            refusal = m_encoder->lastRefusal();
            return false;
        }
        ++writes;
        return true;
    };
    bool primed = false;
    if (m_baseIndex >= 0 && !m_encoder->primed()) {
        primed = m_encoder->writeFrame(m_heldFrame);
        if (!primed)
            refusal = m_encoder->lastRefusal();
    }
    while (m_encoder->primed() && writes < MaxWritesPerTick && !m_pending.empty()) {
        const qint64 number = m_pending.front().index - m_baseIndex;
        if (number <= m_lastFrame) {
            m_pending.pop_front();
            continue;
        }
        const bool gap = number > m_lastFrame + 1;
        if (!write(gap ? QImage(m_heldFrame) : m_pending.front().image))
            break;
        if (!gap)
            m_pending.pop_front();
    }
    tick.written = writes;
    tick.refusal = refusal;
    if (!running())
        return; // a write failed the encoder
    if (writes > 0 || primed)
        postPreview(m_heldFrame);
}

// Writes one frame after the last; it counts as repeated when it shows the same picture as the frame before.
bool RecordingPump::writeFrame(const QImage& image, bool final)
{
    if (!m_encoder->writeFrame(image, final))
        return false;
    ++m_lastFrame;
    if (m_lastFrame > 0 && samePicture(image, m_heldFrame))
        ++m_repeatedFrames;
    m_heldFrame = image;
    return true;
}

bool RecordingPump::pumpAudio(qint64 target)
{
    if (!m_setup.audio)
        return true;
    const int slice = m_setup.sampleRate / 50;
    for (;;) {
        const qint64 consumed = m_setup.mix->pulledFrames();
        while (!m_soundGaps.empty() && m_soundGaps.front().to <= consumed)
            m_soundGaps.pop_front();
        if (consumed >= target)
            return true;
        // The sound of dropped frames is taken out of the mix and left out of the file.
        qint64 end = target;
        bool dropped = false;
        if (!m_soundGaps.empty()) {
            dropped = consumed >= m_soundGaps.front().from;
            end = std::min(end, dropped ? m_soundGaps.front().to : m_soundGaps.front().from);
        }
        const std::vector<float> block = m_setup.mix->pull(int(std::min<qint64>(end - consumed, slice)));
        if (!dropped && !m_encoder->writeAudio(block))
            return false;
    }
}

} // namespace orvane
