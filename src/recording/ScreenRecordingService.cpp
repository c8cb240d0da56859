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
    , seams_(std::move(seams))
{
    qRegisterMetaType<ScreenRecordingService::State>();
    if (!seams_.createScreen)
        seams_.createScreen = [] { return createRecordingScreen(); };
    if (!seams_.createSystemAudio)
        seams_.createSystemAudio = [] { return createSystemAudioCapture(); };
    if (!seams_.clockNs)
        seams_.clockNs = steadyNs;
    if (!seams_.freeBytes)
        seams_.freeBytes = [](const QString& folder) { return QStorageInfo(folder).bytesAvailable(); };
    pumpTimer_.setTimerType(Qt::PreciseTimer);
    pumpTimer_.setInterval(PumpIntervalMs);
    connect(&pumpTimer_, &QTimer::timeout, this, &ScreenRecordingService::pump);
    watchdog_.setSingleShot(true);
    connect(&watchdog_, &QTimer::timeout, this,
            [this] { fail(QStringLiteral("未收到屏幕画面。请检查屏幕录制权限和显示器连接。")); });
}

ScreenRecordingService::~ScreenRecordingService()
{
    pumpTimer_.stop();
    watchdog_.stop();
    disconnect(displayWatch_);
    stopSources();
    if (encoder_)
        disconnect(encoder_.get(), nullptr, this, nullptr);
    discardEncoder(state_ != State::Idle);
}

// Releases the encoder, which ends a running ffmpeg and waits for it, so that nothing writes the temporary
// files any more; a recording that did not end in a saved file then removes them, except where a failure
// told the user they were kept. The claim on them ends either way.
void ScreenRecordingService::discardEncoder(bool unfinished)
{
    const bool kept = encoder_ && encoder_->filesKept();
    encoder_.reset();
    if (unfinished && !kept && !outputPath_.isEmpty())
        RecordingClaim::removeTemporaryFiles(outputPath_);
    claim_.reset();
}

void ScreenRecordingService::setState(State state)
{
    state_ = state;
    Q_EMIT stateChanged(state);
}

qint64 ScreenRecordingService::elapsedNs() const
{
    return clockStartNs_ < 0 ? 0 : seams_.clockNs() - clockStartNs_;
}

qint64 ScreenRecordingService::freeBytes() const
{
    return seams_.freeBytes(options_.outputDirectory);
}

void ScreenRecordingService::start(const ScreenRecordingOptions& options)
{
    if (state_ != State::Idle)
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
    if (seams_.freeBytes(options.outputDirectory) < StartFreeBytes) {
        Q_EMIT failed(QStringLiteral("保存磁盘可用空间不足256MB。"));
        return;
    }

    options_ = options;
    displaySize_ = screen->size();
    frameSize_ = QSize();
    errorText_.clear();
    lastFrame_ = -1;
    lastProgressSecond_ = -1;
    repeatedFrames_ = 0;
    ++generation_;
    heldFrame_ = QImage();
    clockStartNs_ = -1;
    const QString name = translateUiText(QStringLiteral("录屏_"), uiLanguageIsEnglish()) +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss")) +
                         QStringLiteral("_") + QUuid::createUuid().toString(QUuid::Id128).left(8) +
                         QStringLiteral(".mp4");
    outputPath_ = QDir(options_.outputDirectory).filePath(name);
    claim_ = std::make_unique<RecordingClaim>(QFileInfo(outputPath_).absoluteFilePath());
    const std::function<qint64()> clock = seams_.clockNs;
    mix_ = std::make_shared<RecordingAudioMix>(options_.audioSampleRate, [clock] {
        return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(clock()));
    });
    setState(State::Starting);
    watchdog_.start(WatchdogMs);

    if (!options_.systemAudio) {
        beginCapture();
        return;
    }
    systemAudio_ = seams_.createSystemAudio();
    const qint64 generation = generation_;
    std::shared_ptr<RecordingAudioMix> mix = mix_;
    systemAudio_->start([mix](std::span<const float> samples, int rate,
                              int channels) { mix->push(0, samples.data(), samples.size(), rate, channels); },
                        postedStatus(this, [generation](ScreenRecordingService* service, const QString& text) {
                            if (service->state_ == State::Idle || service->state_ == State::Stopping ||
                                service->generation_ != generation)
                                return;
                            if (!text.isEmpty())
                                service->fail(text);
                            else if (service->state_ == State::Starting)
                                service->beginCapture();
                        }));
}

void ScreenRecordingService::beginCapture()
{
    if (state_ != State::Starting || screen_)
        return;
    if (options_.microphone && !startMicrophone())
        return;
    screen_ = seams_.createScreen();
    const qint64 generation = generation_;
    screen_->start(options_.screen.data(), options_.region, options_.fps,
                   postedStatus(this, [generation](ScreenRecordingService* service, const QString& text) {
                       if ((service->state_ == State::Starting || service->state_ == State::Recording) &&
                           service->generation_ == generation)
                           service->fail(text);
                   }));
    if (options_.screen) {
        displayWatch_ = connect(options_.screen.data(), &QObject::destroyed, this, [this] {
            if (state_ != State::Idle)
                fail(QStringLiteral("录制显示器已断开。"));
        });
    }
    pumpTimer_.start();
}

bool ScreenRecordingService::startMicrophone()
{
    const QAudioFormat format = options_.microphoneDevice.preferredFormat();
    if (format.sampleRate() < 1 || format.channelCount() < 1 ||
        MicrophoneReader::bytesPerSample(format.sampleFormat()) == 0) {
        fail(QStringLiteral("麦克风音频格式无效，请更换输入设备。"));
        return false;
    }
    microphone_ = std::make_unique<QAudioSource>(options_.microphoneDevice, format);
    QIODevice* device = microphone_->start();
    if (device == nullptr || microphoneBroken(microphone_->error())) {
        fail(QStringLiteral("无法打开麦克风，请检查权限和设备。"));
        return false;
    }
    std::shared_ptr<RecordingAudioMix> mix = mix_;
    microphoneReader_ = std::make_unique<MicrophoneReader>(
        device, format, [mix](const float* samples, std::size_t count, int rate, int channels) {
            mix->push(1, samples, count, rate, channels);
        });
    connect(device, &QIODevice::readyRead, this, &ScreenRecordingService::readMicrophone);
    connect(microphone_.get(), &QAudioSource::stateChanged, this, [this] {
        if ((state_ == State::Starting || state_ == State::Recording) && microphone_ &&
            microphoneBroken(microphone_->error()))
            fail(QStringLiteral("麦克风采集中断，请检查输入设备。"));
    });
    return true;
}

// Qt's PulseAudio pull device may neither signal readyRead nor report bytesAvailable until someone reads, so
// the pump reads too.
void ScreenRecordingService::readMicrophone()
{
    if (microphoneReader_)
        microphoneReader_->read();
}

// The encoder's process runs; the first frame goes to it at once. The recording clock starts only once
// ffmpeg reads (see startClockOnceTaken), and the watchdog runs until then.
void ScreenRecordingService::onEncoderReady()
{
    if (state_ != State::Starting)
        return;
    mix_->reset();
    state_ = State::Recording;
    Q_EMIT stateChanged(State::Recording);
    pump();
}

void ScreenRecordingService::watchTick(Tick& tick) const
{
    if (!seams_.watchTick)
        return;
    tick.lastFrame = lastFrame_;
    tick.pendingBytes = encoder_->pendingFrameBytes();
    seams_.watchTick(tick);
}

// ffmpeg may need a second or more to start on a busy machine; frames that came due meanwhile would count
// as lag it never had a chance to take. So the clock (and with it the sound) starts when it begins reading
// the first frame.
void ScreenRecordingService::startClockOnceTaken()
{
    if (clockStartNs_ >= 0 || lastFrame_ < 0 || !encoder_->takingFrames())
        return;
    clockStartNs_ = seams_.clockNs();
    mix_->reset();
    watchdog_.stop();
}

void ScreenRecordingService::pump()
{
    if (state_ != State::Starting && state_ != State::Recording)
        return;
    readMicrophone();
    if (!options_.screen || options_.screen->size() != displaySize_) {
        fail(QStringLiteral("录制显示器已断开或分辨率发生变化，请重新选择录制区域。"));
        return;
    }
    if (state_ == State::Starting) {
        if (encoder_ || !screen_)
            return;
        const QImage first = screen_->latestFrame();
        if (first.isNull())
            return;
        if (qint64(first.width()) * first.height() > MaxRecordingPixels) {
            fail(QStringLiteral("请将录制区域控制在4K像素以内。"));
            return;
        }
        frameSize_ = first.size();
        heldFrame_ = first;
        encoder_ = std::make_unique<RecordingEncoder>(nullptr, seams_.encoderToolFolder);
        connect(encoder_.get(), &RecordingEncoder::ready, this, &ScreenRecordingService::onEncoderReady);
        connect(encoder_.get(), &RecordingEncoder::completed, this, &ScreenRecordingService::onEncoderCompleted);
        connect(encoder_.get(), &RecordingEncoder::failed, this, &ScreenRecordingService::fail);
        encoder_->start(outputPath_, frameSize_, options_.fps, options_.systemAudio || options_.microphone,
                        options_.audioSampleRate);
        return;
    }

    startClockOnceTaken();
    const qint64 t = elapsedNs();
    const qint64 micros = t / 1000;
    const qint64 due = micros * options_.fps / 1000000;
    Tick tick;
    tick.clockNs = seams_.clockNs();
    tick.recordingNs = clockStartNs_ < 0 ? -1 : t;
    tick.due = due;
    if (lastFrame_ < due) {
        const QImage image = screen_->latestFrame();
        if (image.isNull())
            return;
        if (image.size() != frameSize_) {
            fail(QStringLiteral("录制区域尺寸发生变化，请重新框选。"));
            return;
        }
        int writes = 0;
        RecordingEncoder::Refusal refusal = RecordingEncoder::Refusal::None;
        while (writes < MaxWritesPerTick && lastFrame_ < due) {
            // Frames whose moment passed without a capture repeat the held one; the frame due now is new.
            const bool held = lastFrame_ >= 0 && lastFrame_ < due - 1;
            if (!encoder_->writeFrame(held ? heldFrame_ : image)) {
                refusal = encoder_->lastRefusal();
                break;
            }
            ++writes;
            ++lastFrame_;
            if (held)
                ++repeatedFrames_;
        }
        tick.written = writes;
        tick.refusal = refusal;
        if (state_ != State::Recording)
            return; // a write failed the encoder
        if (writes > 0) {
            heldFrame_ = image;
            // Only shrunk: enlarging a small region to 960 pixels cost most of a tick's time on the GUI
            // thread, and the canvas scales the picture to its own size anyway.
            Q_EMIT previewReady(
                image.width() > PreviewEdge || image.height() > PreviewEdge
                    ? image.scaled(PreviewEdge, PreviewEdge, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                    : image);
        }
        watchTick(tick);
        if (due - lastFrame_ > 2 * qint64(options_.fps)) {
            fail(QStringLiteral("录制负载过高，视频编码无法跟上，请降低帧率或缩小区域。"));
            return;
        }
    } else {
        watchTick(tick);
    }
    const qint64 target = std::max<qint64>(0, (micros - AudioDelayUs) * options_.audioSampleRate / 1000000);
    if (!pumpAudio(target))
        return;
    const qint64 second = t / 1000000000;
    if (second == lastProgressSecond_)
        return;
    lastProgressSecond_ = second;
    if (freeBytes() < RecordingFreeBytes) {
        fail(QStringLiteral("磁盘空间不足，录制已停止。"));
        return;
    }
    Q_EMIT progress(t / 1000000, quint64(repeatedFrames_));
}

bool ScreenRecordingService::pumpAudio(qint64 target)
{
    if (!options_.systemAudio && !options_.microphone)
        return true;
    const int slice = options_.audioSampleRate / 50;
    for (;;) {
        const qint64 consumed = mix_->pulledFrames();
        if (consumed >= target)
            return true;
        const std::vector<float> block = mix_->pull(int(std::min<qint64>(target - consumed, slice)));
        if (!encoder_->writeAudio(block))
            return false;
    }
}

void ScreenRecordingService::stop()
{
    if (state_ == State::Idle || state_ == State::Stopping)
        return;
    setState(State::Stopping);
    pumpTimer_.stop();
    watchdog_.stop();
    disconnect(displayWatch_);
    stopSources();
    if (encoder_ && encoder_->framesWritten() > 0) {
        // The sound written matches the video's length exactly.
        if (!pumpAudio(encoder_->framesWritten() * options_.audioSampleRate / options_.fps))
            return;
        if (encoder_->stage() == RecordingEncoder::Stage::EncodingVideo)
            encoder_->finishInput();
        return;
    }
    if (encoder_)
        encoder_->cancel();
    if (errorText_.isEmpty())
        errorText_ = QStringLiteral("录制过短，未生成有效视频。");
    scheduleCleanup();
}

void ScreenRecordingService::onEncoderCompleted(const QString& path)
{
    outputPath_ = path;
    scheduleCleanup();
}

void ScreenRecordingService::fail(const QString& message)
{
    if (state_ == State::Idle)
        return;
    errorText_ = message;
    if (state_ != State::Stopping)
        setState(State::Stopping);
    pumpTimer_.stop();
    watchdog_.stop();
    disconnect(displayWatch_);
    stopSources();
    if (encoder_)
        encoder_->cancel();
    scheduleCleanup();
}

void ScreenRecordingService::stopSources()
{
    if (screen_)
        screen_->stop();
    if (microphone_)
        microphone_->stop();
    microphoneReader_.reset();
    if (systemAudio_)
        systemAudio_->stop();
}

void ScreenRecordingService::scheduleCleanup()
{
    // Never inside a signal of the encoder or a source: those objects are released here.
    QTimer::singleShot(0, this, &ScreenRecordingService::cleanup);
}

void ScreenRecordingService::cleanup()
{
    if (state_ != State::Stopping)
        return;
    discardEncoder(!errorText_.isEmpty());
    screen_.reset();
    microphone_.reset();
    systemAudio_.reset();
    heldFrame_ = QImage();
    setState(State::Idle);
    if (!errorText_.isEmpty())
        Q_EMIT failed(errorText_);
    else
        Q_EMIT saved(outputPath_);
}

} // namespace orvane
