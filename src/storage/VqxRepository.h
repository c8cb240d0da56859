// The project container (".vqx"): header, frame blocks, compact JSON index and trailer.
// Saves stream frames into blocks (copying still-used blocks unchanged) through a save file
// and keep the replaced file as "<base>.previous.vqx"; loads read no frame colours at all.
#pragma once

#include "model/ProjectDocument.h"
#include "storage/FileDataSync.h"
#include "storage/FrameBlock.h"
#include "storage/ProjectLoadResult.h"
#include "storage/ProjectSaveTypes.h"
#include "storage/VqxFormat.h"

#include <QByteArray>
#include <QJsonValue>
#include <QString>

#include <cstdint>

class QIODevice;

namespace orvane {

class VqxRepository {
public:
    FrameBlockSettings settings;
    // A block whose frames are all still referenced is copied as stored bytes.
    bool reuseStoredBlocks = true;
    // Threads that pack and encode frames beside the writer: 0 means one per processor,
    // 1 keeps everything on the calling thread. The file is byte-identical either way.
    int workerThreads = 0;
    // Makes the written data of a descriptor durable, returning 0 or an errno value; empty means
    // the system's own sync. A save fails when any of its syncs fails.
    FileDataSync syncData;
    // The most the index text (design, lamp ids, blocks, frame references) may hold; a save that
    // would pass it is refused as soon as its text does.
    std::uint64_t maxIndexBytes = vqx::kMaxIndexBytes;

    // Never throws: every failure comes back as ok false with its text; the target is then untouched.
    ProjectSaveResult save(const QString& path, const ProjectDocument& document,
                           const ProgressCallback& progress) const;
    // Never throws: every failure comes back as a result without a document.
    ProjectLoadResult load(const QString& path) const;
};

// Writes all bytes or throws std::runtime_error "工程写入失败：%1" (%1: the device's error string).
void writeProjectBytes(QIODevice& device, const QByteArray& bytes);

// An unsigned 64-bit value written as canonical decimal text in a JSON string; anything else
// throws std::runtime_error "工程索引中的整数无效。".
std::uint64_t parseIndexInteger(const QJsonValue& value);

} // namespace orvane
