// On-disk cache of fed music analyzers, one file per music content named by its SHA-256.
#pragma once

#include "media/MusicAnalyzer.h"

#include <QString>

#include <optional>

namespace orvane {

// The cache file of a content hash; creates the cache folder when missing.
QString musicAnalysisCachePath(const QString& sourceHash);

// The snapshot stored at `path`, or nothing when the file is missing, malformed or breaks any limit.
std::optional<MusicAnalyzerSnapshot> readMusicAnalysisCache(const QString& path);

// Writes the snapshot through a save file; false when it could not be written (the old file stays).
bool writeMusicAnalysisCache(const QString& path, const MusicAnalyzerSnapshot& snapshot);

} // namespace orvane
