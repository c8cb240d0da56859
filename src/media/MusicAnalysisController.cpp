// The music analysis task (hash, cache, decode, analyse) and its hand-over on the controller's thread.
#include "media/MusicAnalysisController.h"

#include "media/AnimationAudio.h"
#include "media/MusicAnalysisCache.h"

#include <QAudioBuffer>
#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <stdexcept>

namespace orvane {

namespace {

// Runs at most one background task at a time, which hashes the music, restores or decodes its
// analyzer and analyses it when options were given. While a task runs, setAsset() and
// requestAnalysis() leave m_relaunchPending or m_pending behind, and finish() starts the next task
// from them. A new asset raises m_generation, and finish() drops the outcome of a task launched
// under an older one. The task works on copies taken at launch and reaches the controller's state
// through posted progress and finish().
constexpr qint64 HashChunkBytes = 1'048'576;

// A size of -1 means missing or not a regular file. Two such states compare equal, so the task
// tests for a negative size separately.
struct SourceState {
    qint64 size = -1;
    qint64 modifiedMs = 0;

    bool operator==(const SourceState&) const = default;
};

SourceState sourceState(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile())
        return {};
    return {info.size(), info.lastModified().toMSecsSinceEpoch()};
}

// The exception unwinds to the task's catch block, which reads the flag again to tell a cancel
// from a failure.
void throwIfCanceled(const std::atomic<bool>& flag)
{
    if (flag.load())
        throw std::runtime_error("Canceled.");
}

// Hashes in chunks so that a cancel is noticed between reads. An empty chunk means either the end
// or a read error, and file.error() tells them apart.
QString hashFile(const QString& path, const std::atomic<bool>& cancel)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("Cannot open the music source.");
    QCryptographicHash hash(QCryptographicHash::Sha256);
    while (true) {
        throwIfCanceled(cancel);
        const QByteArray chunk = file.read(HashChunkBytes);
        if (chunk.isEmpty()) {
            if (file.error() != QFileDevice::NoError)
                throw std::runtime_error("Cannot read the music source.");
            break;
        }
        hash.addData(chunk);
    }
    return QString::fromLatin1(hash.result().toHex());
}

} // namespace

MusicAnalysisController::MusicAnalysisController(QObject* parent)
    : QObject(parent)
{
    // Lets the result type travel through queued signal connections.
    qRegisterMetaType<MusicAnalysisResult>();
}

MusicAnalysisController::~MusicAnalysisController()
{
    // The result of a running task is never delivered to a controller that has gone.
    m_task.cancel();
    m_pending.reset();
    m_task.waitForFinished();
}

// Compares the file as it is now with the size and time recorded in the asset, the same test a
// task makes when it starts.
bool MusicAnalysisController::sourceUnchanged() const
{
    const QFileInfo info(QString::fromStdString(m_asset.path));
    return info.exists() && info.isFile() && info.size() == m_asset.sourceBytes &&
           info.lastModified().toMSecsSinceEpoch() == m_asset.sourceModifiedMs;
}

void MusicAnalysisController::setAsset(const AnimationAsset& asset)
{
    // Setting the same asset again keeps the running task and the fed analyzer.
    if (asset.id == m_asset.id && asset.path == m_asset.path && asset.sourceBytes == m_asset.sourceBytes &&
        asset.sourceModifiedMs == m_asset.sourceModifiedMs)
        return;
    m_task.cancel();
    m_pending.reset();
    // The running task may still complete after the cancel; the raised generation makes finish()
    // ignore what it brings.
    ++m_generation;
    m_asset = asset;
    m_analyzer.reset();
    m_sourceHash.clear();
    if (m_asset.hasAudio) {
        // When idle, launch() clears this mark at once. When busy it stays, and finish() starts
        // decoding the new asset.
        m_relaunchPending = !m_asset.path.empty();
        if (!m_asset.path.empty() && !m_busy)
            launch(std::nullopt);
    } else {
        m_relaunchPending = false;
    }
}

void MusicAnalysisController::requestAnalysis(const MusicAnalysisOptions& options)
{
    if (!m_asset.hasAudio || m_asset.path.empty())
        return;
    // There is one waiting slot, so the latest request replaces an earlier one. A request made
    // while an old asset's task winds down survives the relaunch and runs after the new decode.
    if (m_busy)
        m_pending = options;
    else
        launch(options);
}

// The controller stays busy until finish() runs, so a request made after the cancel is queued and
// still carried out.
void MusicAnalysisController::cancel()
{
    m_task.cancel();
    m_pending.reset();
}

void MusicAnalysisController::launch(std::optional<MusicAnalysisOptions> options)
{
    if (m_busy || m_asset.path.empty())
        return;
    // This and m_busy are set before the signals, so a slot that calls back in queues its request
    // instead of starting a second task.
    m_launchedGeneration = m_generation;
    m_busy = true;
    m_relaunchPending = false;
    Q_EMIT busyChanged(true);
    Q_EMIT progressChanged(0);

    const AnimationAsset asset = m_asset;
    m_task = startTask<MusicTaskResult>(
        this,
        [self = this, asset, analyzer = m_analyzer, hash = m_sourceHash, options](TaskContext& context) mutable {
            std::atomic<bool>* flag = &context.control().canceled;
            // Reports run on the controller's thread, and only while it exists.
            const auto post = [self, context](int percent) {
                context.post([self, percent] { Q_EMIT self->progressChanged(percent); });
            };
            MusicTaskResult task;
            try {
                const QString path = QString::fromStdString(asset.path);
                const SourceState start = sourceState(path);
                if (start.size < 0 || start.size != asset.sourceBytes || start.modifiedMs != asset.sourceModifiedMs)
                    throw std::runtime_error("Music source changed. Relocate or reimport it.");
                // With an analyzer from an earlier task, hashing and decoding are skipped and
                // re-analysis costs just the file checks and analyze().
                task.analyzer = analyzer;
                task.sourceHash = hash;
                if (!task.analyzer) {
                    task.sourceHash = hashFile(path, *flag);
                    post(5);
                    const QString cachePath = musicAnalysisCachePath(task.sourceHash);
                    std::shared_ptr<MusicAnalyzer> restored;
                    if (std::optional<MusicAnalyzerSnapshot> cached = readMusicAnalysisCache(cachePath)) {
                        try {
                            restored = std::make_shared<MusicAnalyzer>(std::move(*cached));
                        } catch (const std::invalid_argument&) {
                            // A damaged cache counts as absent: decode again and rewrite it.
                        }
                    }
                    if (!restored) {
                        auto fed = std::make_shared<MusicAnalyzer>();
                        const qint64 expected = asset.durationUs * MusicSampleRate / 1'000'000;
                        // A zero or tiny duration would otherwise divide by zero. With 1000 frames
                        // expected and 500 decoded, the percent is 5 + 500 * 90 / 1000 = 50; the
                        // clamp holds it at 95 when the file is longer than stated.
                        const qint64 divisor = expected < 2 ? 1 : expected;
                        qint64 decoded = 0;
                        int lastPercent = 5;
                        decodeAudioPcm(path, MusicSampleRate, 2, *flag, [&](const QAudioBuffer& buffer) {
                            fed->feed(buffer.constData<float>(), static_cast<std::size_t>(buffer.sampleCount()));
                            decoded += buffer.frameCount();
                            const int percent = static_cast<int>(std::clamp<qint64>(5 + decoded * 90 / divisor, 5, 95));
                            if (percent != lastPercent) {
                                lastPercent = percent;
                                post(percent);
                            }
                        });
                        // Cancel and file state are checked before the cache write, so audio from
                        // a stopped decode or a changed file is not stored under this hash.
                        throwIfCanceled(*flag);
                        if (!(sourceState(path) == start))
                            throw std::runtime_error("Music source changed during analysis.");
                        // A failed write is not an error here; the decoded analyzer is used
                        // anyway.
                        writeMusicAnalysisCache(cachePath, fed->snapshot());
                        restored = std::move(fed);
                    }
                    task.analyzer = std::move(restored);
                }
                throwIfCanceled(*flag);
                // Repeated because this point is also reached from the cache and from a reused
                // analyzer.
                if (!(sourceState(path) == start))
                    throw std::runtime_error("Music source changed during analysis.");
                if (options)
                    task.result = task.analyzer->analyze(*options, [flag] { return flag->load(); });
                throwIfCanceled(*flag);
                post(100);
            } catch (const std::exception& error) {
                // A cancel is reported by the flag alone, without an error text, so finish() emits
                // no failure for it.
                task.canceled = flag->load();
                if (!task.canceled)
                    task.error = QString::fromUtf8(error.what());
                task.result.reset();
            }
            return task;
        },
        [this](TaskResult<MusicTaskResult> finished) {
            if (!finished.error.isEmpty())
                finished.value.error = finished.error;
            finish(finished.value);
        });
}

void MusicAnalysisController::finish(const MusicTaskResult& task)
{
    m_busy = false;
    Q_EMIT busyChanged(false);
    // A canceled task of the current generation leaves the kept analyzer and hash as they were. A
    // failed one also drops the waiting request.
    if (m_launchedGeneration == m_generation) {
        if (!task.canceled && !task.error.isEmpty()) {
            m_pending.reset();
            Q_EMIT failed(task.error);
        } else if (!task.canceled) {
            m_analyzer = task.analyzer;
            m_sourceHash = task.sourceHash;
            m_relaunchPending = false;
            if (m_analyzer)
                Q_EMIT waveformReady(QString::fromStdString(m_asset.id), m_analyzer->completedEnvelope());
            if (task.result)
                Q_EMIT analysisReady(*task.result);
        }
        // A slot on the signals above may already have launched a task, hence the second look at
        // m_busy.
        if (m_pending && !m_busy) {
            const MusicAnalysisOptions options = *m_pending;
            m_pending.reset();
            launch(options);
        }
    } else if (m_relaunchPending) {
        launch(std::nullopt);
    }
}

} // namespace orvane
