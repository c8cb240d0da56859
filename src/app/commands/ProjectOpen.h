// Opening a project file without freezing the window: the file is read on a worker thread behind a
// progress dialog with Cancel, then the loaded document is swapped into the session.
#pragma once

#include "storage/ProjectLoadResult.h"

#include <QList>
#include <QString>

#include <functional>

class QWidget;

namespace orvane {

class ProjectSession;

// Reads a project file; the project file front end in the program, a stand-in in tests. Runs on a
// worker thread and must touch nothing shared.
using ProjectFileLoader = std::function<ProjectLoadResult(const QString& path)>;

enum class ProjectOpenOutcome { Opened, Failed, Canceled };

// Loads `path` in the background while a modal dialog offers Cancel, then installs it as the
// session's openProject would (`asCopy` is its forceSaveAs). Cancel returns at once and leaves the
// project as it was; the abandoned read ends on its own and its result is dropped. On failure
// `error` receives the reason; `notes` receives the import notes of an open.
ProjectOpenOutcome openProjectWithProgress(ProjectSession& session, const QString& path, bool asCopy, QWidget* parent,
                                           QString* error, QList<QString>* notes);

// The same with another reader (tests).
ProjectOpenOutcome openProjectWithProgress(ProjectSession& session, const QString& path, bool asCopy, QWidget* parent,
                                           QString* error, QList<QString>* notes, const ProjectFileLoader& loader);

} // namespace orvane
