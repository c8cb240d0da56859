// The background half of a project save: writes a snapshot and reports its stages.
#pragma once

#include "cloud/client/ui/SaveProgressEmitter.h"
#include "model/ProjectDocument.h"
#include "storage/ProjectSaveTypes.h"

#include <QJsonObject>
#include <QString>

#include <functional>
#include <memory>

namespace orvane {

// Writes a document to a path; the project file front end in the program, a stand-in in tests.
using ProjectFileSaver = std::function<ProjectSaveResult(
    const QString& path, ProjectDocument document, const QJsonObject& metadata, const ProgressCallback& progress)>;

// Runs `saver` with a progress callback that emits on `emitter` (when given). Never throws:
// whatever escapes the saver becomes a failed result with its message, or the unknown-error
// text for exceptions that carry none, so a save can never take the window down.
ProjectSaveResult runProjectSaveTask(const ProjectFileSaver& saver, const QString& path, ProjectDocument document,
                                     const QJsonObject& metadata,
                                     const std::shared_ptr<SaveProgressEmitter>& emitter) noexcept;

} // namespace orvane
