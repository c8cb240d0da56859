// Reading and writing the music analysis cache files.
#include "media/MusicAnalysisCache.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

namespace orvane {

namespace {

// Saves a fed analyzer's snapshot to a binary file and restores it. The layout is magic, version,
// 64-bit frame count, feature count, 40 bytes per feature, envelope count, then 8 bytes per
// envelope value. The writer and the reader must keep the same field order and both go through
// prepare(). The reader checks structure and sizes; the ranges of the values are checked when a
// MusicAnalyzer is built from the snapshot.
constexpr qint32 CacheMagic = 0x4D555331; // "MUS1"
constexpr qint32 CacheVersion = 1;
constexpr qint32 MaxCachedFrames = 340'000;
constexpr qint32 MaxCachedEnvelope = 3'600'001;
constexpr qint64 MinCacheBytes = 16;
constexpr qint64 MaxCacheBytes = 67'108'864;

// Pins what the bytes depend on. Double precision makes every floating value take 8 bytes, which
// the reader's size sums rely on.
void prepare(QDataStream& stream)
{
    stream.setVersion(QDataStream::Qt_6_0);
    stream.setByteOrder(QDataStream::BigEndian);
    stream.setFloatingPointPrecision(QDataStream::DoublePrecision);
}

} // namespace

QString musicAnalysisCachePath(const QString& sourceHash)
{
    const QString folder =
        QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/music-analysis-v1");
    QDir().mkpath(folder);
    return folder + QLatin1Char('/') + sourceHash + QStringLiteral(".bin");
}

std::optional<MusicAnalyzerSnapshot> readMusicAnalysisCache(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The size is tested before readAll, so an oversized file is never loaded.
    const qint64 size = file.size();
    if (size < MinCacheBytes || size > MaxCacheBytes)
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    if (bytes.size() != size)
        return std::nullopt;
    QDataStream stream(bytes);
    prepare(stream);
    qint32 magic = 0, version = 0, frameCount32 = 0, envelopeCount = 0;
    qint64 frameCount = 0;
    stream >> magic >> version >> frameCount >> frameCount32;
    if (stream.status() != QDataStream::Ok || magic != CacheMagic || version != CacheVersion || frameCount < 0 ||
        frameCount > MusicMaxFrames || frameCount32 < 0 || frameCount32 > MaxCachedFrames)
        return std::nullopt;
    // The counts are checked against the bytes present before anything is allocated by them.
    if (bytes.size() - stream.device()->pos() < qint64(frameCount32) * 40 + 4)
        return std::nullopt;
    MusicAnalyzerSnapshot snapshot;
    snapshot.frameCount = frameCount;
    // A record is two 64-bit integers and three 8-byte values, 40 bytes; 3 records need at least
    // 124 bytes left, including the envelope count.
    snapshot.frames.resize(static_cast<std::size_t>(frameCount32));
    for (MusicFeatureFrame& frame : snapshot.frames) {
        qint64 center = 0, peak = 0;
        stream >> center >> peak >> frame.flux >> frame.lowFlux >> frame.energy;
        frame.centerUs = center;
        frame.peakUs = peak;
    }
    // The envelope must fill the remaining bytes exactly, so a truncated file and one with
    // trailing data are both refused.
    stream >> envelopeCount;
    if (stream.status() != QDataStream::Ok || envelopeCount < 0 || envelopeCount > MaxCachedEnvelope ||
        bytes.size() - stream.device()->pos() != qint64(envelopeCount) * 8)
        return std::nullopt;
    snapshot.envelope.resize(static_cast<std::size_t>(envelopeCount));
    // Values were widened to double when written, so narrowing them gives back the same floats.
    for (float& value : snapshot.envelope) {
        double wide = 0;
        stream >> wide;
        value = static_cast<float>(wide);
    }
    if (stream.status() != QDataStream::Ok || !stream.atEnd())
        return std::nullopt;
    return snapshot;
}

bool writeMusicAnalysisCache(const QString& path, const MusicAnalyzerSnapshot& snapshot)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QDataStream stream(&file);
    prepare(stream);
    stream << CacheMagic << CacheVersion << qint64(snapshot.frameCount) << qint32(snapshot.frames.size());
    for (const MusicFeatureFrame& frame : snapshot.frames)
        stream << qint64(frame.centerUs) << qint64(frame.peakUs) << frame.flux << frame.lowFlux << frame.energy;
    stream << qint32(snapshot.envelope.size());
    for (const float value : snapshot.envelope)
        stream << double(value);
    // Cancelling discards the temporary data, and the file already at the path stays.
    if (stream.status() != QDataStream::Ok) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

} // namespace orvane
