// What every project save reports while it runs and hands back when it ends.
#pragma once

#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <functional>

namespace orvane {

enum class ProjectSaveStage : std::int32_t {
    Preparing = 0,  // started, nothing written yet (0, 0)
    Writing = 1,    // container: frames handled of all frames; JSON files: bytes written of the size
    Finalizing = 2, // every byte of the new file is written; the commit follows (0, 0)
    Committed = 3,  // the new file has replaced the target
};

// Called on the thread that runs the save; an empty callback is never called.
using ProgressCallback = std::function<void(ProjectSaveStage stage, std::int64_t done, std::int64_t total)>;

struct ProjectSaveResult {
    bool ok = false;
    QString error;         // the reason when ok is false
    QJsonObject metadata;  // empty for a container save
    bool canceled = false; // ok is false: the save was asked to stop, and the target is as it was
};

} // namespace orvane
