// Opening a project file without freezing the window: the file is read and the canvas's scene of it
// built on a worker thread behind a progress dialog with Cancel, then the loaded document is
// swapped into the session and the canvas takes the built scene.
#pragma once

#include "app/canvas/LightCanvasWidget.h"
#include "storage/ProjectLoadResult.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>

class QWidget;

namespace orvane {

class ProjectSession;

// Reads a project file; the project file front end in the program, a stand-in in tests. Runs on a
// worker thread and must touch nothing shared.
using ProjectFileLoader = std::function<ProjectLoadResult(const QString& path)>;

enum class ProjectOpenOutcome { Opened, Failed, Canceled };

// For the Open command, before its file dialog: while a file is chosen, a worker touches the memory
// that the canvas's pictures of the coming design take, and the canvas makes them in it, one per turn
// of the event loop; it also makes what the open's scene builder uploads vertices through. Made
// during the open instead, each page of them would fault on the GUI thread, a stall of up to a
// hundred milliseconds under the progress dialog.
void preparePicturesForOpen(LightCanvasWidget* canvas);

// For the Open command, before its file dialog: makes the open's progress dialog (on `parent`, for
// an open with `canvas` as below) ahead, in a turn of the event loop of its own while the file dialog
// shows, so that the open only has to show it.
void prepareProgressForOpen(QWidget* parent, LightCanvasWidget* canvas);

// The same, at the GUI thread's next idle moment (see runWhenIdle()), before any Open command: the
// file dialog's first turns then carry none of it. Asked for again after each open, which takes the
// one made ahead.
void prepareProgressForOpenWhenIdle(QWidget* parent, LightCanvasWidget* canvas);

// Loads `path` in the background while a modal dialog offers Cancel, then installs it as the
// session's openProject would (`asCopy` is its forceSaveAs). With a `canvas` (the one that shows the
// session's document), its scene of the loaded document is built in the same job, so that showing
// the swapped-in document costs the GUI thread no pass over its lamps. Cancel returns at once and
// leaves the project (and the canvas) as it was; the abandoned work ends on its own and its result
// is dropped. On failure `error` receives the reason; `notes` receives the import notes of an open.
// A `sceneMode` other than ShownSceneMode builds the scene in that display mode, for a caller that
// shows it right after the open; the canvas then takes the scene with its mode.
constexpr int ShownSceneMode = -1;
ProjectOpenOutcome openProjectWithProgress(ProjectSession& session, const QString& path, bool asCopy, QWidget* parent,
                                           QString* error, QList<QString>* notes, LightCanvasWidget* canvas = nullptr,
                                           int sceneMode = ShownSceneMode);

// The same with another reader, and another scene builder than the canvas's own (tests).
ProjectOpenOutcome openProjectWithProgress(ProjectSession& session, const QString& path, bool asCopy, QWidget* parent,
                                           QString* error, QList<QString>* notes, const ProjectFileLoader& loader,
                                           LightCanvasWidget* canvas = nullptr,
                                           LightCanvasWidget::SceneBuilder buildScene = {},
                                           int sceneMode = ShownSceneMode);

// The end of an open, on the GUI thread: offers the canvas (when given) `scene`, of `sceneMode` as
// above, swaps `loaded` in as openLoadedProject does and lets go of the project shown before on a
// worker, after every view has moved to the new one: freeing a large project takes a while.
// `owner` is an object of the GUI thread. Returns whether the session took the project.
bool showOpenedProject(ProjectSession& session, const QString& path, ProjectLoadResult loaded, qint64 parseMs,
                       bool asCopy, QString* error, QList<QString>* notes, LightCanvasWidget* canvas,
                       std::unique_ptr<CanvasScene> scene, int sceneMode, QObject* owner);

// Lets go of a project the session replaced (held by the caller through the swap, in which every
// view lets go of it) on a worker, with the measures of its lines that went with it.
void releaseReplacedProject(QObject* owner, ProjectDocument replaced);

} // namespace orvane
