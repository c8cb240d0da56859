// Records one region of one display with system sound and microphone into an MP4, paced by a 10 ms pump
// on a thread of its own.
#include "recording/ScreenRecordingService.h"

#include "i18n/UiText.h"
#include "media/EncoderCapabilities.h"
#include "media/MediaTools.h"
#include "recording/MicrophoneReader.h"
#include "recording/RecordingAudioMix.h"
#include "recording/RecordingScreen.h"
#include "recording/SystemAudioCapture.h"

#include <QAudioSource>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QPointer>
#include <QStorageInfo>
#include <QUuid>

#include <chrono>

namespace orvane {

namespace {

constexpr int WatchIntervalMs = 10;
constexpr int WatchdogMs = 45000;
constexpr qint64 StartFreeBytes = 268435456; // 256 MiB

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
    qRegisterMetaType<RecordingSummary>();
    if (!m_seams.createScreen)
        m_seams.createScreen = [] { return createRecordingScreen(); };
    if (!m_seams.createSystemAudio)
        m_seams.createSystemAudio = [] { return createSystemAudioCapture(); };
    if (!m_seams.clockNs)
        m_seams.clockNs = steadyNs;
    if (!m_seams.freeBytes)
        m_seams.freeBytes = [](const QString& folder) { return QStorageInfo(folder).bytesAvailable(); };
    m_watchTimer.setTimerType(Qt::PreciseTimer);
    m_watchTimer.setInterval(WatchIntervalMs);
    connect(&m_watchTimer, &QTimer::timeout, this, [this] {
        readMicrophone();
        watchDisplay();
    });
    m_watchdog.setSingleShot(true);
    connect(&m_watchdog, &QTimer::timeout, this, [this] {
        // The screen gave its first frame and ffmpeg runs, but has not begun to read.
        fail(
            m_screenDelivered
                ? QStringLiteral("视频编码器在45秒内没有开始读取画面，电脑当前过于繁忙。请关闭占用处理器的程序后重试。")
                : QStringLiteral("未收到屏幕画面。请检查屏幕录制权限和显示器连接。"));
    });
    // What ffmpeg can encode is learnt now, so that no start waits for it.
    EncoderCapabilities::prepare(findBundledTool(QStringLiteral("ffmpeg"), m_seams.encoderToolFolder));
}

ScreenRecordingService::~ScreenRecordingService()
{
    endCapture([pump = m_pump.get()] { pump->abort(); });
    discardPump();
}

// Runs `work` on the pump's thread and waits for it. The pump never waits for the GUI thread, so this
// cannot deadlock; its longest step is ending ffmpeg, which waits at most a second.
template<typename Work>
void ScreenRecordingService::onPumpThread(Work work)
{
    if (m_pumpThread && m_pumpThread->isRunning())
        QMetaObject::invokeMethod(m_pump.get(), std::move(work), Qt::BlockingQueuedConnection);
    else
        work();
}

// Releases the encoder on the pump's thread, ends that thread and waits for it, so that nothing writes the
// recording any more.
void ScreenRecordingService::discardPump()
{
    if (m_pump) {
        onPumpThread([pump = m_pump.get()] { pump->release(); });
        m_pumpThread->quit();
        m_pumpThread->wait();
        m_pump.reset();
        m_pumpThread.reset();
    }
}

void ScreenRecordingService::setState(State state)
{
    m_state = state;
    Q_EMIT stateChanged(state);
}

void ScreenRecordingService::start(const ScreenRecordingOptions& options)
{
    if (m_state != State::Idle) {
        // The last recording still runs or is being saved: the click is answered, and changes nothing.
        Q_EMIT failed(m_state == State::Stopping ? QStringLiteral("上一段录制正在保存，请稍候再开始录制。")
                                                 : QStringLiteral("录制已在进行中。"));
        return;
    }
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
    m_errorText.clear();
    m_stopReason.clear();
    m_screenDelivered = false;
    m_summary = RecordingSummary();
    ++m_generation;
    const QString name = translateUiText(QStringLiteral("录屏_"), uiLanguageIsEnglish()) +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss")) +
                         QStringLiteral("_") + QUuid::createUuid().toString(QUuid::Id128).left(8) +
                         QStringLiteral(".mp4");
    m_outputPath = QDir(m_options.outputDirectory).filePath(name);
    const std::function<qint64()> clock = m_seams.clockNs;
    m_mix = std::make_shared<RecordingAudioMix>(m_options.audioSampleRate, [clock] {
        return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(clock()));
    });
    startPump();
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
                                 service->interrupt(text);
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
                            service->interrupt(text);
                    }));
    if (m_options.screen) {
        m_displayWatch = connect(m_options.screen.data(), &QObject::destroyed, this, [this] {
            if (m_state != State::Idle)
                interrupt(QStringLiteral("录制显示器已断开。"));
        });
    }
    m_watchTimer.start();
    // Posted after the screen started: the pump reads it only from then on.
    QMetaObject::invokeMethod(
        m_pump.get(), [pump = m_pump.get(), screen = m_screen.get()] { pump->begin(screen); }, Qt::QueuedConnection);
}

// A pump for this recording on a new thread; what it signals reaches this service as queued calls that are
// dropped once another recording began.
void ScreenRecordingService::startPump()
{
    RecordingPump::Setup setup;
    setup.mix = m_mix;
    setup.outputPath = m_outputPath;
    setup.outputDirectory = m_options.outputDirectory;
    setup.fps = m_options.fps;
    setup.sampleRate = m_options.audioSampleRate;
    setup.audio = m_options.systemAudio || m_options.microphone;
    setup.clockNs = m_seams.clockNs;
    setup.freeBytes = m_seams.freeBytes;
    setup.encoderToolFolder = m_seams.encoderToolFolder;
    setup.watchTick = m_seams.watchTick;
    m_pump = std::make_unique<RecordingPump>(std::move(setup));
    m_pumpThread = std::make_unique<QThread>();
    m_pumpThread->setObjectName(QStringLiteral("ScreenRecordingPump"));
    m_pump->moveToThread(m_pumpThread.get());

    const qint64 generation = m_generation;
    RecordingPump* pump = m_pump.get();
    const auto relay = [this, pump, generation](auto signal, auto handler) {
        connect(
            pump, signal, this,
            [this, generation, handler](const auto&... arguments) {
                if (m_generation == generation && m_pump)
                    handler(arguments...);
            },
            Qt::QueuedConnection);
    };
    relay(&RecordingPump::encoderReady, [this] { onEncoderReady(); });
    relay(&RecordingPump::encoderReading, [this] { m_watchdog.stop(); });
    relay(&RecordingPump::screenDelivered, [this] { m_screenDelivered = true; });
    relay(&RecordingPump::previewPosted, [this] { onPreviewPosted(); });
    relay(&RecordingPump::progress, [this](qint64 durationMs, quint64 skippedFrames, quint64 droppedFrames) {
        if (m_state == State::Recording)
            Q_EMIT progress(durationMs, skippedFrames, droppedFrames);
    });
    relay(&RecordingPump::interrupted, [this](const QString& reason) { interrupt(reason); });
    relay(&RecordingPump::completed, [this](const QString& path, const QString& note, const RecordingSummary& summary) {
        onEncoderCompleted(path, note, summary);
    });
    relay(&RecordingPump::failed, [this](const QString& message) { fail(message); });
    m_pumpThread->start();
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
        device, format,
        [mix, watch = m_seams.watchMicrophone](const float* samples, std::size_t count, int rate, int channels) {
            mix->push(1, samples, count, rate, channels);
            if (watch)
                watch(samples, count);
        });
    connect(device, &QIODevice::readyRead, this, &ScreenRecordingService::readMicrophone);
    connect(m_microphone.get(), &QAudioSource::stateChanged, this, [this] {
        if ((m_state == State::Starting || m_state == State::Recording) && m_microphone &&
            microphoneBroken(m_microphone->error()))
            interrupt(QStringLiteral("麦克风采集中断，请检查输入设备。"));
    });
    return true;
}

// Qt's PulseAudio pull device may neither signal readyRead nor report bytesAvailable until someone reads, so
// the 10 ms watch reads too.
void ScreenRecordingService::readMicrophone()
{
    if (m_microphoneReader)
        m_microphoneReader->read();
}

// The encoder's process runs; the recording clock started with the screen's first frame. The watchdog runs
// until ffmpeg reads.
void ScreenRecordingService::onEncoderReady()
{
    if (m_state != State::Starting)
        return;
    setState(State::Recording);
}

// The pump posts at most a few previews a second and replaces one not taken yet, so a busy GUI thread
// only ever paints the newest.
void ScreenRecordingService::onPreviewPosted()
{
    const QImage image = m_pump->takePreview();
    if (m_state == State::Recording && !image.isNull())
        Q_EMIT previewReady(image);
}

void ScreenRecordingService::watchDisplay()
{
    if (m_state != State::Starting && m_state != State::Recording)
        return;
    if (!m_options.screen || m_options.screen->size() != m_displaySize)
        interrupt(QStringLiteral("录制显示器已断开或分辨率发生变化，请重新选择录制区域。"));
}

void ScreenRecordingService::stop()
{
    if (m_state == State::Idle || m_state == State::Stopping)
        return;
    setState(State::Stopping);
    RecordingPump::Ending ending = RecordingPump::Ending::NothingEncoded;
    endCapture([pump = m_pump.get(), &ending] { ending = pump->finish(); });
    if (ending == RecordingPump::Ending::Finishing)
        return; // the encoder's completed or failed ends the recording
    if (m_errorText.isEmpty())
        m_errorText = m_stopReason.isEmpty() ? QStringLiteral("录制过短，未生成有效视频。") : m_stopReason;
    scheduleCleanup();
}

// A source or the pump cannot go on once the recording runs: what was written so far is saved, as a stop
// would, and the reason goes with the saved file. Before that nothing is worth keeping.
void ScreenRecordingService::interrupt(const QString& reason)
{
    if (m_state != State::Recording) {
        fail(reason);
        return;
    }
    m_stopReason = reason;
    stop();
}

void ScreenRecordingService::onEncoderCompleted(const QString& path, const QString& note,
                                                const RecordingSummary& summary)
{
    m_outputPath = path;
    m_summary = summary;
    if (m_stopReason.isEmpty())
        m_stopReason = note;
    scheduleCleanup();
}

void ScreenRecordingService::fail(const QString& message)
{
    if (m_state == State::Idle)
        return;
    m_errorText = message;
    if (m_state != State::Stopping)
        setState(State::Stopping);
    endCapture([pump = m_pump.get()] { pump->abort(); });
    scheduleCleanup();
}

// Stops the watches, then runs `pumpStep` on the pump's thread, so that the pump stops reading the screen
// before the screen and the other sources stop.
void ScreenRecordingService::endCapture(const std::function<void()>& pumpStep)
{
    m_watchTimer.stop();
    m_watchdog.stop();
    disconnect(m_displayWatch);
    if (m_pump)
        onPumpThread(pumpStep);
    stopSources();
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
    discardPump();
    m_screen.reset();
    m_microphone.reset();
    m_systemAudio.reset();
    setState(State::Idle);
    if (!m_errorText.isEmpty())
        Q_EMIT failed(m_errorText);
    else
        Q_EMIT saved(m_outputPath, m_stopReason, m_summary);
}

} // namespace orvane
