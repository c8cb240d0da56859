// Saving the current project to a local ".vqx" file behind a progress dialog, without freezing
// the window: the file is written from a snapshot on a worker thread.
#pragma once

#include "jobs/ProjectSaveTask.h"

#include <QString>

class QWidget;

namespace orvane {

class ProjectSession;

// True when the file was written and recorded in the session. Refuses any suffix but "vqx"
// before showing anything. A project edited while the file was written stays unsaved: the file
// exists, but the session is not told. `error` (may be null) is cleared first and receives the
// reason of a false result in the current interface language.
bool saveLocalProjectWithProgress(ProjectSession& session, const QString& path, QWidget* parent, QString* error);

// The same with another writer (tests and benchmarks).
bool saveLocalProjectWithProgress(ProjectSession& session, const QString& path, QWidget* parent, QString* error,
                                  const ProjectFileSaver& saver);

} // namespace orvane
