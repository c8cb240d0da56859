// The background half of a project save: writes a snapshot and reports its stages.
#pragma once

#include "model/ProjectDocument.h"
#include "storage/ProjectSaveTypes.h"

#include <QJsonObject>
#include <QString>

#include <functional>

namespace orvane {

class TaskContext;

// Writes a document to a path; the project file front end in the program, a stand-in in tests.
using ProjectFileSaver = std::function<ProjectSaveResult(
    const QString& path, ProjectDocument document, const QJsonObject& metadata, const ProgressCallback& progress)>;

// The project file front end's save.
ProjectFileSaver projectFileFrontEndSaver();

// Runs `saver` with `progress` (may be empty; called on the saver's thread). Never throws:
// whatever escapes the saver becomes a failed result with its message, or the unknown-error
// text for exceptions that carry none, so a save can never take the window down.
ProjectSaveResult runProjectSaveTask(const ProjectFileSaver& saver, const QString& path, ProjectDocument document,
                                     const QJsonObject& metadata, const ProgressCallback& progress) noexcept;

// A progress callback for a save run as a background task: each report runs `show` on the
// task's receiver thread, in order, until the task's result has been delivered.
ProgressCallback postedSaveProgress(const TaskContext& context,
                                    std::function<void(ProjectSaveStage, qint64, qint64)> show);

} // namespace orvane
