// Audio probing with ffprobe, float decoding through the platform decoder, and the file-backed mix.
#include "media/AnimationAudio.h"

#include "media/MediaTools.h"
#include "storage/StorageErrors.h"

#include <QAudioBuffer>
#include <QAudioDecoder>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTimer>
#include <QUrl>
#include <QtEndian>

#include <algorithm>
#include <chrono>
#include <exception>
#include <future>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace orvane {

namespace {

// Inspects a file by running ffprobe on a second thread while the calling thread decodes 8000 Hz
// mono sound, then joins both results into a duration and a peak waveform. Mixing decodes the
// clips one after another and adds each buffer into a WAVE file on disk, so the whole mix is never
// held in memory. Both paths decode through decodeAudioPcmUntil, which runs a local event loop and
// reports failures as exceptions once that loop has ended. Cancellation is polled, between ffprobe
// reads and during decoding.
constexpr qsizetype ProbeErrorTailBytes = 16384;
constexpr qsizetype ProbeOutputLimitBytes = 131072;
constexpr qint64 ProbeReadBytes = 65536;
constexpr int ProbeWaitMs = 100;
constexpr int StartWaitMs = 5000;
// This limit and the next apply to both ffprobe and the decoder: 30 seconds without progress, 30
// minutes in total.
constexpr qint64 IdleLimitMs = 30000;
constexpr qint64 TotalLimitMs = 1800000;
constexpr int WaveformRate = 8000;
// Waveform samples kept while the probe has not told the duration yet: 32 MiB, about 17 minutes of sound.
constexpr std::int64_t MaxWaitingSamples = 8388608;
// The largest count of 8-byte stereo frames whose header sizes fit 32 bits: 536870906 x 8 + 36 =
// 4294967284, just under 2^32. One limit serves both sample rates.
constexpr std::int64_t MaxMixFrames = 536870906;
constexpr double MaxRiffBytes = 4294967251.0; // 2^32 - 1 - 44

static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "the mix adds samples in the file's little-endian layout");

[[noreturn]] void fail(const char* message)
{
    throw std::runtime_error(message);
}

// Kills the probe when the function leaves early.
struct ProcessKiller {
    QProcess& process;
    // Does nothing after a normal exit. After a kill it waits up to 3 seconds for the process to
    // end before the QProcess itself is destroyed.
    ~ProcessKiller()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(3000);
        }
    }
};

// Runs ffprobe to its end and returns its JSON. It uses QProcess's blocking waits because the
// std::async thread it is called on runs no event loop.
QByteArray runAudioProbe(const QString& path, GenerationControl& control)
{
    const QString ffprobe = findBundledTool(QStringLiteral("ffprobe"));
    if (ffprobe.isEmpty())
        fail("Bundled FFmpeg component is missing.");
    // The protocol list keeps ffprobe to local files and pipes, so a playlist that names a network
    // source is not followed. The entries asked for are the ones parseProbe reads.
    const QStringList arguments{
        QStringLiteral("-v"),
        QStringLiteral("error"),
        QStringLiteral("-protocol_whitelist"),
        QStringLiteral("file,pipe"),
        QStringLiteral("-show_entries"),
        QStringLiteral("stream=codec_type,duration:stream_disposition=attached_pic:format=duration"),
        QStringLiteral("-of"),
        QStringLiteral("json"),
        QStringLiteral("-i"),
        path,
    };
    QProcess process;
    // Must be declared after the process: locals are destroyed in reverse order, so the killer
    // still has a live QProcess to act on when an exception leaves the function.
    const ProcessKiller killer{process};
    process.start(ffprobe, arguments, QIODevice::ReadOnly);
    if (!process.waitForStarted(StartWaitMs))
        throwRuntimeError(process.errorString());

    QByteArray output;
    QByteArray errors;
    QElapsedTimer idle;
    QElapsedTimer total;
    idle.start();
    total.start();
    // Drains both channels. Of the error text only the last 16384 bytes are kept, for the message
    // of a failed run. Standard output is refused once it passes its limit, since JSON cut short
    // could not be parsed. Only standard output restarts the idle clock, so a tool that prints
    // nothing but errors still times out.
    const auto collect = [&] {
        errors += process.readAllStandardError();
        if (errors.size() > ProbeErrorTailBytes)
            errors.remove(0, errors.size() - ProbeErrorTailBytes);
        process.setReadChannel(QProcess::StandardOutput);
        while (process.bytesAvailable() > 0) {
            const QByteArray chunk = process.read(ProbeReadBytes);
            if (output.size() + chunk.size() > ProbeOutputLimitBytes)
                fail("Media metadata is too large.");
            output += chunk;
            idle.restart();
        }
    };
    while (process.state() != QProcess::NotRunning) {
        if (control.canceled.load())
            fail("Canceled.");
        // Waking at least every 100 ms lets the loop notice a cancel or a time-out while ffprobe
        // is silent.
        process.waitForReadyRead(ProbeWaitMs);
        collect();
        if (idle.elapsed() > IdleLimitMs || total.elapsed() > TotalLimitMs)
            fail("Audio inspection timed out.");
    }
    collect(); // what arrived together with the end
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        throwRuntimeError(QStringLiteral("Cannot decode audio: %1").arg(QString::fromUtf8(errors)));
    return output;
}

// ffprobe writes durations as JSON strings. A missing value or text that is no number becomes 0,
// which the callers treat as unknown. The text may also parse as infinity or NaN, hence their
// isfinite checks.
double durationOf(const QJsonValue& value)
{
    return value.toString().toDouble();
}

// What the probe's JSON tells; throws its refusals in order (metadata, then the duration of audio).
struct ProbedAudio {
    AnimationAudioInfo info; // without the waveform
    double duration = 0;     // seconds, when there is audio
};

// The longest audio stream gives the duration; the container's own duration is used only when no
// audio stream has a usable one. With audio streams of 10 and 12.5 seconds the result is 12.5 and
// durationUs is 12500000, whatever the container says.
ProbedAudio parseProbe(const QByteArray& output)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(output, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        fail("Invalid media metadata.");

    ProbedAudio probed;
    AnimationAudioInfo& info = probed.info;
    double streamDuration = 0;
    for (const QJsonValue& value : document.object().value(QStringLiteral("streams")).toArray()) {
        const QJsonObject stream = value.toObject();
        const QString type = stream.value(QStringLiteral("codec_type")).toString();
        // Cover art is listed as a video stream with attached_pic set to 1. A stream without that
        // entry reads as 0 and counts as video.
        if (type == QLatin1String("video") &&
            stream.value(QStringLiteral("disposition")).toObject().value(QStringLiteral("attached_pic")).toInt() == 0)
            info.hasVideo = true;
        if (type == QLatin1String("audio")) {
            info.hasAudio = true;
            const double duration = durationOf(stream.value(QStringLiteral("duration")));
            if (std::isfinite(duration) && duration > 0)
                streamDuration = std::max(streamDuration, duration);
        }
    }
    // Returns before the duration check, so a file without sound is not refused for lacking a
    // valid duration.
    if (!info.hasAudio)
        return probed;
    const double duration =
        streamDuration > 0
            ? streamDuration
            : durationOf(
                  document.object().value(QStringLiteral("format")).toObject().value(QStringLiteral("duration")));
    if (!std::isfinite(duration) || duration < 0.001 || duration > 3600.0)
        fail("Audio duration must be between 1 ms and 1 hour.");
    info.durationUs = std::llround(duration * 1000000.0);
    probed.duration = duration;
    return probed;
}

// Builds the 44 bytes before the samples: format 3 (IEEE float), 2 channels, 32 bits, hence 8
// bytes per frame. One second at 48000 Hz gives a data size of 384000 and a RIFF size of 384036,
// which leaves out the first 8 bytes. The caller must have bounded the frames, or the casts would
// wrap.
QByteArray riffHeader(std::int64_t frames, int sampleRate)
{
    // Sizes are computed in 64 bits and stored unsigned: the limits allow RIFF sizes above 2^31.
    QByteArray header(44, '\0');
    char* h = header.data();
    std::memcpy(h, "RIFF", 4);
    qToLittleEndian<quint32>(quint32(frames * 8 + 36), h + 4);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    qToLittleEndian<quint32>(16, h + 16);
    qToLittleEndian<quint16>(3, h + 20);
    qToLittleEndian<quint16>(2, h + 22);
    qToLittleEndian<quint32>(quint32(sampleRate), h + 24);
    qToLittleEndian<quint32>(quint32(sampleRate) * 8, h + 28);
    qToLittleEndian<quint16>(8, h + 32);
    qToLittleEndian<quint16>(32, h + 34);
    std::memcpy(h + 36, "data", 4);
    qToLittleEndian<quint32>(quint32(frames * 8), h + 40);
    return header;
}

// NaN and infinity fail for every number. A volume of 0 is valid here; the mix skips such a clip
// later.
bool isValidClip(const VideoAudioClip& clip)
{
    return std::isfinite(clip.sourceOffsetSeconds) && clip.sourceOffsetSeconds >= 0 &&
           std::isfinite(clip.startSeconds) && clip.startSeconds >= 0 && std::isfinite(clip.durationSeconds) &&
           clip.durationSeconds > 0 && std::isfinite(clip.volume) && clip.volume >= 0 && clip.volume <= 2;
}

// Blocks until the decoder finishes, fails or is stopped, with signals handled by a local event
// loop. Exactly the requested format is accepted, so callbacks may read the buffer as floats
// without checking. `stopped` is called before each buffer and on each watchdog tick, so it has to
// be quick and may be called many times.
void decodeAudioPcmUntil(const QString& path, int sampleRate, int channels, const std::function<bool()>& stopped,
                         const std::function<void(const QAudioBuffer&)>& callback)
{
    QAudioFormat format;
    format.setSampleFormat(QAudioFormat::Float);
    format.setChannelCount(channels);
    format.setSampleRate(sampleRate);
    QAudioDecoder decoder;
    decoder.setAudioFormat(format);
    QEventLoop loop;
    QElapsedTimer total;
    QElapsedTimer idle;
    total.start();
    idle.start();
    bool finished = false;
    QString errorText;

    QObject::connect(&decoder, &QAudioDecoder::bufferReady, &loop, [&] {
        // Exceptions must not pass through Qt's signal delivery and event loop. The message is
        // stored and thrown again after the loop, so a callback's exception type is lost and only
        // its text survives.
        try {
            while (decoder.bufferAvailable()) {
                const QAudioBuffer buffer = decoder.read();
                const QAudioFormat got = buffer.format();
                if (!buffer.isValid() || got.sampleFormat() != QAudioFormat::Float || got.sampleRate() != sampleRate ||
                    got.channelCount() != channels)
                    fail("Audio decoder cannot provide the requested PCM format.");
                if (stopped())
                    fail("Canceled.");
                callback(buffer);
                // Restarted after the callback, so time spent in it, such as disk work in the mix,
                // does not count as decoder silence.
                idle.restart();
            }
        } catch (const std::exception& error) {
            errorText = QString::fromUtf8(error.what());
            decoder.stop();
            loop.quit();
        }
    });
    QObject::connect(&decoder, &QAudioDecoder::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    QObject::connect(&decoder, QOverload<QAudioDecoder::Error>::of(&QAudioDecoder::error), &loop, [&] {
        errorText = decoder.errorString();
        loop.quit();
    });
    // Covers a decoder that delivers no buffers at all, where the check in the bufferReady handler
    // would never run.
    QTimer watchdog;
    watchdog.setInterval(100);
    QObject::connect(&watchdog, &QTimer::timeout, &loop, [&] {
        const bool canceled = stopped();
        if (canceled || idle.elapsed() > IdleLimitMs || total.elapsed() > TotalLimitMs) {
            errorText = canceled ? QStringLiteral("Canceled.") : QStringLiteral("Audio decoding timed out.");
            decoder.stop();
            loop.quit();
        }
    });
    watchdog.start();

    decoder.setSource(QUrl::fromLocalFile(path));
    decoder.start();
    // A signal may already have been handled inside start(). Its quit() would have had no effect
    // on a loop not yet running, so exec() would then wait for nothing.
    if (!finished && errorText.isEmpty())
        loop.exec();
    decoder.stop();
    if (!errorText.isEmpty())
        throwRuntimeError(errorText);
    // Reached when the loop ended on an error whose text was empty.
    if (!finished)
        fail("Audio decoding failed.");
}

} // namespace

void addWaveformSamples(std::vector<double>& bins, std::int64_t& index, std::int64_t expected, const float* samples,
                        std::int64_t count)
{
    const std::int64_t last = std::int64_t(bins.size()) - 1;
    for (std::int64_t i = 0; i < count; ++i, ++index) {
        const float sample = samples[i];
        if (!std::isfinite(sample))
            continue;
        // With expected = 8000, sample 4000 lands in bin 4000 x 1024 / 8000 = 512. A file that
        // decodes longer than announced puts its surplus in the last bin. `expected` must be above
        // 0 and `bins` must not be empty.
        const std::int64_t bin = std::clamp<std::int64_t>(index * AudioWaveformBins / expected, 0, last);
        bins[std::size_t(bin)] = std::max(bins[std::size_t(bin)], std::min(double(std::fabs(sample)), 1.0));
    }
}

// The probe thread borrows `path` and `control`. That holds on every way out, because the
// destructor of a future from std::async waits for its task.
AnimationAudioInfo inspectAnimationAudio(const QString& path, GenerationControl& control)
{
    // The probe runs beside the waveform pass, which would otherwise wait for the probe tool's start-up.
    // Samples decoded before the probe tells the duration wait in memory (a bounded amount) until it does.
    // Failures keep the probe's order: its refusals come before the decoder's.
    std::future<ProbedAudio> probe =
        std::async(std::launch::async, [&path, &control] { return parseProbe(runAudioProbe(path, control)); });
    std::atomic<bool> abandon{false};
    bool resolved = false;
    std::exception_ptr probeError;
    ProbedAudio probed;
    std::vector<double> bins(AudioWaveformBins, 0.0);
    std::int64_t index = 0;
    std::int64_t expected = 1;
    std::vector<float> waiting;
    // Takes the probe's answer, blocking if it is not there yet, then feeds the waiting samples
    // into the bins. It must run once only, as a future can be read just once; `resolved` is
    // therefore set before get(), which may throw. The waiting samples have to go in before newer
    // ones, since `index` gives each sample its place in time.
    const auto resolve = [&] {
        resolved = true;
        try {
            probed = probe.get();
        } catch (...) {
            probeError = std::current_exception();
        }
        if (probeError || !probed.info.hasAudio) {
            abandon = true; // nothing to draw: the decoder stops at its next look
            return;
        }
        expected = std::max<std::int64_t>(1, std::llround(probed.duration * WaveformRate));
        addWaveformSamples(bins, index, expected, waiting.data(), std::int64_t(waiting.size()));
        waiting = {};
    };

    std::exception_ptr decodeError;
    try {
        decodeAudioPcmUntil(
            path, WaveformRate, 1,
            [&] {
                // A file without sound may never deliver a buffer: once the probe has answered, its "no
                // audio" (or its refusal) ends the decoder's wait instead of the decoder's idle limit.
                if (!resolved && probe.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
                    resolve();
                return control.canceled.load() || abandon.load();
            },
            [&](const QAudioBuffer& buffer) {
                const float* samples = buffer.constData<float>();
                const std::int64_t count = buffer.sampleCount();
                // When the waiting samples would exceed their limit, resolve() is called though
                // the probe is still running, and decoding pauses until it answers.
                if (!resolved && (probe.wait_for(std::chrono::seconds(0)) == std::future_status::ready ||
                                  std::int64_t(waiting.size()) + count > MaxWaitingSamples))
                    resolve();
                if (abandon.load())
                    return;
                if (resolved)
                    addWaveformSamples(bins, index, expected, samples, count);
                else
                    waiting.insert(waiting.end(), samples, samples + count);
            });
    } catch (...) {
        decodeError = std::current_exception();
    }
    // The decoder may finish or fail first, for instance on a very short file, so the probe's
    // answer is still fetched here.
    if (!resolved)
        resolve();
    // The order of these checks matters. Setting `abandon` makes the decoder end with "Canceled.",
    // which must not reach the user; the probe's error or the early return without audio takes
    // precedence over it.
    if (probeError)
        std::rethrow_exception(probeError);
    if (!probed.info.hasAudio)
        return probed.info;
    if (decodeError)
        std::rethrow_exception(decodeError);
    // `index` also counts samples that are not finite, so this means that the decoder delivered
    // nothing at all.
    if (index == 0)
        fail("Audio contains no decodable samples.");
    AnimationAudioInfo info = probed.info;
    info.waveform = std::move(bins);
    return info;
}

void decodeAudioPcm(const QString& path, int sampleRate, int channels, std::atomic<bool>& cancel,
                    const std::function<void(const QAudioBuffer&)>& callback)
{
    decodeAudioPcmUntil(
        path, sampleRate, channels, [&cancel] { return cancel.load(); }, callback);
}

void mixAnimationAudio(const std::vector<VideoAudioClip>& clips, double durationSeconds, const QString& outputPath,
                       std::atomic<bool>& cancel, int sampleRate)
{
    if (sampleRate != 44100 && sampleRate != 48000)
        fail("Audio sample rate must be 44100 or 48000 Hz.");
    // Checked before the multiplication so that llround gets a value in range. At 48000 Hz the
    // limit is about 11184.8 seconds.
    if (!std::isfinite(durationSeconds) || !(durationSeconds > 0) ||
        durationSeconds > MaxRiffBytes / (double(sampleRate) * 8))
        fail("Mixed audio exceeds WAVE size limits.");
    const std::int64_t frames = std::llround(durationSeconds * sampleRate);
    if (frames < 1 || frames > MaxMixFrames)
        fail("Mixed audio exceeds WAVE size limits.");

    // Truncating and then growing the file fills it with zero bytes, which read back as 0.0f. Each
    // clip can thus be added to what is there, and stretches without a clip stay silent.
    QFile file(outputPath);
    // Unbuffered: every access is one read or write of a whole decoded buffer, straight to the file.
    if (!file.open(QIODevice::ReadWrite | QIODevice::Truncate | QIODevice::Unbuffered) || !file.resize(44 + frames * 8))
        fail("Cannot create temporary mixed audio.");
    const QByteArray header = riffHeader(frames, sampleRate);
    if (!file.seek(0) || file.write(header) != header.size())
        fail("Cannot write mixed audio.");

    QByteArray mixed;
    for (const VideoAudioClip& clip : clips) {
        if (!isValidClip(clip))
            fail("Invalid animation audio clip.");
        if (clip.startSeconds >= durationSeconds || clip.volume == 0)
            continue;
        // Keeps the end of the source range below 2^63 samples, so the conversions to 64-bit
        // integers below cannot overflow.
        if (clip.sourceOffsetSeconds + clip.durationSeconds >= 9223372036854775808.0 / sampleRate)
            fail("Audio source range is too large.");
        const std::int64_t sourceStart = std::llround(clip.sourceOffsetSeconds * sampleRate);
        const std::int64_t sourceEnd = sourceStart + std::llround(clip.durationSeconds * sampleRate);
        const std::int64_t destStart = std::llround(clip.startSeconds * sampleRate);
        const float volume = float(clip.volume);
        std::int64_t p = 0;
        decodeAudioPcm(clip.path, sampleRate, 2, cancel, [&](const QAudioBuffer& buffer) {
            // `p` is the source frame at which this buffer starts. Take 48000 Hz, a source offset
            // of 1 s and a start of 0.5 s: a buffer of 2048 frames at p = 47000 gives from = 48000
            // and to = 49048, so 1048 frames go to mix frame 24000, byte 192044, and the first
            // 1000 decoded frames are skipped.
            const std::int64_t n = buffer.frameCount();
            const std::int64_t from = std::max(sourceStart, p);
            const std::int64_t to = std::min(sourceEnd, p + n);
            if (from < to) {
                const std::int64_t dest = from + destStart - sourceStart;
                // Cuts off what would run past the end of the mix; zero or less means the buffer
                // lies wholly beyond it.
                const std::int64_t k = std::min(frames - dest, to - from);
                if (k > 0) {
                    const qint64 offset = 44 + 8 * dest;
                    if (!file.seek(offset))
                        fail("Cannot seek mixed audio.");
                    mixed.resize(qsizetype(k * 8));
                    if (file.read(mixed.data(), mixed.size()) != mixed.size())
                        fail("Cannot read mixed audio.");
                    float* target = reinterpret_cast<float*>(mixed.data());
                    const float* decoded = buffer.constData<float>() + (from - p) * 2;
                    for (std::int64_t i = 0; i < 2 * k; ++i) {
                        // The file is little-endian, as is every platform this runs on.
                        const float sum = std::fmaf(volume, decoded[i], target[i]);
                        // One bad value ends the mix, whereas the waveform skips it: left in the
                        // file, it would spoil every later clip added at that place.
                        if (!std::isfinite(sum))
                            fail("Invalid decoded audio samples.");
                        target[i] = sum;
                    }
                    // The read moved the file position, so it is set back to overwrite the same
                    // frames.
                    if (!file.seek(offset) || file.write(mixed) != mixed.size())
                        fail("Cannot write mixed audio.");
                }
            }
            // Advances for buffers outside the clip's range too, as later positions are counted
            // from the start of the source.
            p += n;
        });
    }
    if (!file.flush())
        fail("Cannot finish mixed audio.");
}

} // namespace orvane
