// Records one region of one display with system sound and microphone into an MP4, paced by a 10 ms pump.
#include "recording/ScreenRecordingService.h"

#include "i18n/UiText.h"
#include "recording/MicrophoneReader.h"
#include "recording/RecordingAudioMix.h"
#include "recording/RecordingClaim.h"
#include "recording/RecordingEncoder.h"
#include "recording/RecordingRegion.h"
#include "recording/RecordingScreen.h"
#include "recording/SystemAudioCapture.h"

#include <QAudioSource>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QStorageInfo>
#include <QUuid>

#include <algorithm>
#include <chrono>

namespace orvane {

namespace {

constexpr int PumpIntervalMs = 10;
constexpr int WatchdogMs = 45000;
constexpr qint64 StartFreeBytes = 268435456;    // 256 MiB
constexpr qint64 RecordingFreeBytes = 67108864; // 64 MiB
constexpr int MaxWritesPerTick = 4;
constexpr int PreviewEdge = 960;
constexpr qint64 AudioDelayUs = 100000;

bool microphoneBroken(QAudio::Error error)
{
    return error == QAudio::OpenError || error == QAudio::IOError || error == QAudio::FatalError;
}

qint64 steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Runs `handler(text)` on the GUI thread while the service still exists; capture sources call status
// callbacks on threads of their own.
std::function<void(QString)> postedStatus(ScreenRecordingService* service,
                                          std::function<void(ScreenRecordingService*, const QString&)> handler)
{
    QPointer<ScreenRecordingService> guard(service);
    return [guard, handler = std::move(handler)](QString text) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, handler, text] {
                if (guard)
                    handler(guard.data(), text);
            },
            Qt::QueuedConnection);
    };
}

} // namespace

ScreenRecordingService::ScreenRecordingService(QObject* parent, Seams seams)
    : QObject(parent)
    , m_seams(std::move(seams))
{
    qRegisterMetaType<ScreenRecordingService::State>();
    if (!m_seams.createScreen)
        m_seams.createScreen = [] { return createRecordingScreen(); };
    if (!m_seams.createSystemAudio)
        m_seams.createSystemAudio = [] { return createSystemAudioCapture(); };
    if (!m_seams.clockNs)
        m_seams.clockNs = steadyNs;
    if (!m_seams.freeBytes)
        m_seams.freeBytes = [](const QString& folder) { return QStorageInfo(folder).bytesAvailable(); };
    m_pumpTimer.setTimerType(Qt::PreciseTimer);
    m_pumpTimer.setInterval(PumpIntervalMs);
    connect(&m_pumpTimer, &QTimer::timeout, this, &ScreenRecordingService::pump);
    m_watchdog.setSingleShot(true);
    connect(&m_watchdog, &QTimer::timeout, this,
            [this] { fail(QStringLiteral("未收到屏幕画面。请检查屏幕录制权限和显示器连接。")); });
}

ScreenRecordingService::~ScreenRecordingService()
{
    m_pumpTimer.stop();
    m_watchdog.stop();
    disconnect(m_displayWatch);
    stopSources();
    if (m_encoder)
        disconnect(m_encoder.get(), nullptr, this, nullptr);
    discardEncoder(m_state != State::Idle);
}

// Releases the encoder, which ends a running ffmpeg and waits for it, so that nothing writes the temporary
// files any more; a recording that did not end in a saved file then removes them, except where a failure
// told the user they were kept. The claim on them ends either way.
void ScreenRecordingService::discardEncoder(bool unfinished)
{
    const bool kept = m_encoder && m_encoder->filesKept();
    m_encoder.reset();
    if (unfinished && !kept && !m_outputPath.isEmpty())
        RecordingClaim::removeTemporaryFiles(m_outputPath);
    m_claim.reset();
}

void ScreenRecordingService::setState(State state)
{
    m_state = state;
    Q_EMIT stateChanged(state);
}

qint64 ScreenRecordingService::elapsedNs() const
{
    return m_clockStartNs < 0 ? 0 : m_seams.clockNs() - m_clockStartNs;
}

qint64 ScreenRecordingService::freeBytes() const
{
    return m_seams.freeBytes(m_options.outputDirectory);
}

void ScreenRecordingService::start(const ScreenRecordingOptions& options)
{
    if (m_state != State::Idle)
        return;
    QScreen* screen = options.screen.data();
    if (screen == nullptr || options.fps < 1 || options.fps > 60 || options.region.width() < 16 ||
        options.region.height() < 16 || !QRect(QPoint(0, 0), screen->size()).contains(options.region)) {
        Q_EMIT failed(QStringLiteral("请选择同一显示器内至少16×16的录制区域。"));
        return;
    }
    if (options.audioSampleRate != 44100 && options.audioSampleRate != 48000) {
        Q_EMIT failed(QStringLiteral("音频采样率必须为44.1 kHz或48 kHz。"));
        return;
    }
    if (options.microphone && options.microphoneDevice.isNull()) {
        Q_EMIT failed(QStringLiteral("没有可用的麦克风。"));
        return;
    }
    if (options.outputDirectory.isEmpty() || !QDir().mkpath(options.outputDirectory)) {
        Q_EMIT failed(QStringLiteral("无法创建录屏保存目录。"));
        return;
    }
    if (m_seams.freeBytes(options.outputDirectory) < StartFreeBytes) {
        Q_EMIT failed(QStringLiteral("保存磁盘可用空间不足256MB。"));
        return;
    }

    m_options = options;
    m_displaySize = screen->size();
    m_frameSize = QSize();
    m_errorText.clear();
    m_lastFrame = -1;
    m_lastProgressSecond = -1;
    m_repeatedFrames = 0;
    ++m_generation;
    m_heldFrame = QImage();
    m_clockStartNs = -1;
    const QString name = translateUiText(QStringLiteral("录屏_"), uiLanguageIsEnglish()) +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss")) +
                         QStringLiteral("_") + QUuid::createUuid().toString(QUuid::Id128).left(8) +
                         QStringLiteral(".mp4");
    m_outputPath = QDir(m_options.outputDirectory).filePath(name);
    m_claim = std::make_unique<RecordingClaim>(QFileInfo(m_outputPath).absoluteFilePath());
    const std::function<qint64()> clock = m_seams.clockNs;
    m_mix = std::make_shared<RecordingAudioMix>(m_options.audioSampleRate, [clock] {
        return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(clock()));
    });
    setState(State::Starting);
    m_watchdog.start(WatchdogMs);

    if (!m_options.systemAudio) {
        beginCapture();
        return;
    }
    m_systemAudio = m_seams.createSystemAudio();
    const qint64 generation = m_generation;
    std::shared_ptr<RecordingAudioMix> mix = m_mix;
    m_systemAudio->start([mix](std::span<const float> samples, int rate,
                               int channels) { mix->push(0, samples.data(), samples.size(), rate, channels); },
                         postedStatus(this, [generation](ScreenRecordingService* service, const QString& text) {
                             if (service->m_state == State::Idle || service->m_state == State::Stopping ||
                                 service->m_generation != generation)
                                 return;
                             if (!text.isEmpty())
                                 service->fail(text);
                             else if (service->m_state == State::Starting)
                                 service->beginCapture();
                         }));
}

void ScreenRecordingService::beginCapture()
{
    if (m_state != State::Starting || m_screen)
        return;
    if (m_options.microphone && !startMicrophone())
        return;
    m_screen = m_seams.createScreen();
    const qint64 generation = m_generation;
    m_screen->start(m_options.screen.data(), m_options.region, m_options.fps,
                    postedStatus(this, [generation](ScreenRecordingService* service, const QString& text) {
                        if ((service->m_state == State::Starting || service->m_state == State::Recording) &&
                            service->m_generation == generation)
                            service->fail(text);
                    }));
    if (m_options.screen) {
        m_displayWatch = connect(m_options.screen.data(), &QObject::destroyed, this, [this] {
            if (m_state != State::Idle)
                fail(QStringLiteral("录制显示器已断开。"));
        });
    }
    m_pumpTimer.start();
}

bool ScreenRecordingService::startMicrophone()
{
    const QAudioFormat format = m_options.microphoneDevice.preferredFormat();
    if (format.sampleRate() < 1 || format.channelCount() < 1 ||
        MicrophoneReader::bytesPerSample(format.sampleFormat()) == 0) {
        fail(QStringLiteral("麦克风音频格式无效，请更换输入设备。"));
        return false;
    }
    m_microphone = std::make_unique<QAudioSource>(m_options.microphoneDevice, format);
    QIODevice* device = m_microphone->start();
    if (device == nullptr || microphoneBroken(m_microphone->error())) {
        fail(QStringLiteral("无法打开麦克风，请检查权限和设备。"));
        return false;
    }
    std::shared_ptr<RecordingAudioMix> mix = m_mix;
    m_microphoneReader = std::make_unique<MicrophoneReader>(
        device, format, [mix](const float* samples, std::size_t count, int rate, int channels) {
            mix->push(1, samples, count, rate, channels);
        });
    connect(device, &QIODevice::readyRead, this, &ScreenRecordingService::readMicrophone);
    connect(m_microphone.get(), &QAudioSource::stateChanged, this, [this] {
        if ((m_state == State::Starting || m_state == State::Recording) && m_microphone &&
            microphoneBroken(m_microphone->error()))
            fail(QStringLiteral("麦克风采集中断，请检查输入设备。"));
    });
    return true;
}

// Qt's PulseAudio pull device may neither signal readyRead nor report bytesAvailable until someone reads, so
// the pump reads too.
void ScreenRecordingService::readMicrophone()
{
    if (m_microphoneReader)
        m_microphoneReader->read();
}

// The encoder's process runs; the first frame goes to it at once. The recording clock starts only once
// ffmpeg reads (see startClockOnceTaken), and the watchdog runs until then.
void ScreenRecordingService::onEncoderReady()
{
    if (m_state != State::Starting)
        return;
    m_mix->reset();
    m_state = State::Recording;
    Q_EMIT stateChanged(State::Recording);
    pump();
}

void ScreenRecordingService::watchTick(Tick& tick) const
{
    if (!m_seams.watchTick)
        return;
    tick.lastFrame = m_lastFrame;
    tick.pendingBytes = m_encoder->pendingFrameBytes();
    m_seams.watchTick(tick);
}

// ffmpeg may need a second or more to start on a busy machine; frames that came due meanwhile would count
// as lag it never had a chance to take. So the clock (and with it the sound) starts when it begins reading
// the first frame.
void ScreenRecordingService::startClockOnceTaken()
{
    if (m_clockStartNs >= 0 || m_lastFrame < 0 || !m_encoder->takingFrames())
        return;
    m_clockStartNs = m_seams.clockNs();
    m_mix->reset();
    m_watchdog.stop();
}

void ScreenRecordingService::pump()
{
    if (m_state != State::Starting && m_state != State::Recording)
        return;
    readMicrophone();
    if (!m_options.screen || m_options.screen->size() != m_displaySize) {
        fail(QStringLiteral("录制显示器已断开或分辨率发生变化，请重新选择录制区域。"));
        return;
    }
    if (m_state == State::Starting) {
        if (m_encoder || !m_screen)
            return;
        const QImage first = m_screen->latestFrame();
        if (first.isNull())
            return;
        if (qint64(first.width()) * first.height() > MaxRecordingPixels) {
            fail(QStringLiteral("请将录制区域控制在4K像素以内。"));
            return;
        }
        m_frameSize = first.size();
        m_heldFrame = first;
        m_encoder = std::make_unique<RecordingEncoder>(nullptr, m_seams.encoderToolFolder);
        connect(m_encoder.get(), &RecordingEncoder::ready, this, &ScreenRecordingService::onEncoderReady);
        connect(m_encoder.get(), &RecordingEncoder::completed, this, &ScreenRecordingService::onEncoderCompleted);
        connect(m_encoder.get(), &RecordingEncoder::failed, this, &ScreenRecordingService::fail);
        m_encoder->start(m_outputPath, m_frameSize, m_options.fps, m_options.systemAudio || m_options.microphone,
                         m_options.audioSampleRate);
        return;
    }

    startClockOnceTaken();
    const qint64 t = elapsedNs();
    const qint64 micros = t / 1000;
    const qint64 due = micros * m_options.fps / 1000000;
    Tick tick;
    tick.clockNs = m_seams.clockNs();
    tick.recordingNs = m_clockStartNs < 0 ? -1 : t;
    tick.due = due;
    if (m_lastFrame < due) {
        const QImage image = m_screen->latestFrame();
        if (image.isNull())
            return;
        if (image.size() != m_frameSize) {
            fail(QStringLiteral("录制区域尺寸发生变化，请重新框选。"));
            return;
        }
        int writes = 0;
        RecordingEncoder::Refusal refusal = RecordingEncoder::Refusal::None;
        while (writes < MaxWritesPerTick && m_lastFrame < due) {
            // Frames whose moment passed without a capture repeat the held one; the frame due now is new.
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
        if (m_state != State::Recording)
            return; // a write failed the encoder
        if (writes > 0) {
            m_heldFrame = image;
            // Only shrunk: enlarging a small region to 960 pixels cost most of a tick's time on the GUI
            // thread, and the canvas scales the picture to its own size anyway.
            Q_EMIT previewReady(
                image.width() > PreviewEdge || image.height() > PreviewEdge
                    ? image.scaled(PreviewEdge, PreviewEdge, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                    : image);
        }
        watchTick(tick);
        if (due - m_lastFrame > 2 * qint64(m_options.fps)) {
            fail(QStringLiteral("录制负载过高，视频编码无法跟上，请降低帧率或缩小区域。"));
            return;
        }
    } else {
        watchTick(tick);
    }
    const qint64 target = std::max<qint64>(0, (micros - AudioDelayUs) * m_options.audioSampleRate / 1000000);
    if (!pumpAudio(target))
        return;
    const qint64 second = t / 1000000000;
    if (second == m_lastProgressSecond)
        return;
    m_lastProgressSecond = second;
    if (freeBytes() < RecordingFreeBytes) {
        fail(QStringLiteral("磁盘空间不足，录制已停止。"));
        return;
    }
    Q_EMIT progress(t / 1000000, quint64(m_repeatedFrames));
}

bool ScreenRecordingService::pumpAudio(qint64 target)
{
    if (!m_options.systemAudio && !m_options.microphone)
        return true;
    const int slice = m_options.audioSampleRate / 50;
    for (;;) {
        const qint64 consumed = m_mix->pulledFrames();
        if (consumed >= target)
            return true;
        const std::vector<float> block = m_mix->pull(int(std::min<qint64>(target - consumed, slice)));
        if (!m_encoder->writeAudio(block))
            return false;
    }
}

void ScreenRecordingService::stop()
{
    if (m_state == State::Idle || m_state == State::Stopping)
        return;
    setState(State::Stopping);
    m_pumpTimer.stop();
    m_watchdog.stop();
    disconnect(m_displayWatch);
    stopSources();
    if (m_encoder && m_encoder->framesWritten() > 0) {
        // The sound written matches the video's length exactly.
        if (!pumpAudio(m_encoder->framesWritten() * m_options.audioSampleRate / m_options.fps))
            return;
        if (m_encoder->stage() == RecordingEncoder::Stage::EncodingVideo)
            m_encoder->finishInput();
        return;
    }
    if (m_encoder)
        m_encoder->cancel();
    if (m_errorText.isEmpty())
        m_errorText = QStringLiteral("录制过短，未生成有效视频。");
    scheduleCleanup();
}

void ScreenRecordingService::onEncoderCompleted(const QString& path)
{
    m_outputPath = path;
    scheduleCleanup();
}

void ScreenRecordingService::fail(const QString& message)
{
    if (m_state == State::Idle)
        return;
    m_errorText = message;
    if (m_state != State::Stopping)
        setState(State::Stopping);
    m_pumpTimer.stop();
    m_watchdog.stop();
    disconnect(m_displayWatch);
    stopSources();
    if (m_encoder)
        m_encoder->cancel();
    scheduleCleanup();
}

void ScreenRecordingService::stopSources()
{
    if (m_screen)
        m_screen->stop();
    if (m_microphone)
        m_microphone->stop();
    m_microphoneReader.reset();
    if (m_systemAudio)
        m_systemAudio->stop();
}

void ScreenRecordingService::scheduleCleanup()
{
    // Never inside a signal of the encoder or a source: those objects are released here.
    QTimer::singleShot(0, this, &ScreenRecordingService::cleanup);
}

void ScreenRecordingService::cleanup()
{
    if (m_state != State::Stopping)
        return;
    discardEncoder(!m_errorText.isEmpty());
    m_screen.reset();
    m_microphone.reset();
    m_systemAudio.reset();
    m_heldFrame = QImage();
    setState(State::Idle);
    if (!m_errorText.isEmpty())
        Q_EMIT failed(m_errorText);
    else
        Q_EMIT saved(m_outputPath);
}

} // namespace orvane
