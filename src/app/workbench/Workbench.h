// The work area that the main window hands its form, session and cloud services to.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

class QMainWindow;
class QStackedWidget; // toolbar buttons and header widgets
class QToolButton;    // toolbar buttons and header widgets
class QWidget;        // toolbar buttons and header widgets
namespace Ui {
class MainWindow;
}

namespace orvane {

class CloudClient;
class FrameTimelineWidget;
class ProjectSession;
class UpdateController;

// Owns the cloud side of the window (the shared client and the update controller), runs the
// start-up checks and gives the window its title. The work area's own layout is built on top
// of the form later; until then the form's docks remain the visible work surface.
class Workbench : public QObject
{
    Q_OBJECT
public:
    // `client` may be empty: a session store and a client for the service's address are
    // created then. `askToSave` returns false when the user cancels; `closeWindow` closes the
    // window without a second unsaved-changes prompt.
    Workbench(QMainWindow *window, Ui::MainWindow *form, ProjectSession *session, std::shared_ptr<CloudClient> client,
              std::function<bool()> askToSave, std::function<void()> closeWindow);
    ~Workbench() override;

    // 0 design, 1 animation, 2 composite.
    int workspaceMode() const { return m_workspaceMode; }
    void setWorkspaceMode(int mode);

    const std::shared_ptr<CloudClient> &cloudClient() const { return m_cloudClient; }
    UpdateController *updateController() const { return m_updates; }
    // The frame ruler of the timeline bar; null until the work area has built one.
    FrameTimelineWidget *frameTimeline() const { return m_frameTimeline; }
    // Why video export is unavailable; empty when H.264 encoding works.
    QString encoderError() const { return m_encoderError; }

    // Opens a project file that came from the cloud or a peer; installed by the main window.
    std::function<bool(const QString &)> openProjectFile;

    void scheduledUpdateCheck();
    void restoreCloudSession();

Q_SIGNALS:
    void framePreviewRequested(int frame);
    void projectSaveRequested();
    void saveAndCloseRequested();

private:
    QMainWindow *m_mainWindow;
    Ui::MainWindow *m_form;
    ProjectSession *m_session;
    std::function<bool()> m_askToSave;
    std::shared_ptr<CloudClient> m_cloudClient;
    QString m_encoderError;
    UpdateController *m_updates = nullptr;
    FrameTimelineWidget *m_frameTimeline = nullptr;
    bool m_uiLanguageEnglish = false;
    int m_workspaceMode = 0;
    int m_activeTool = 10;

    // Toolbar buttons and header widgets (WorkbenchToolbar.cpp) ------------------------------
public:
    // Makes the work area's button for an action code: a slanted tab for 100-102 and 130-135,
    // a left-aligned button for 12, otherwise a tool button with the code's icon (large: caption
    // under a 32 px icon, at least 80 x 80; small: caption beside an 18 px icon). The button
    // carries "actionCode" and "sourceCaption", is named "WorkbenchAction<code>" and belongs to
    // `parent`.
    QToolButton *createToolButton(QWidget *parent, const QString &caption, int code, bool large);
    // Adds the toolbar's eight pages to `pages`: the six tool families, then the animation and
    // the composite page.
    void buildToolbarPages(QStackedWidget *pages);
    // A header button (new, open, import DXF, save): tooltip bound to the caption, 24 px icon,
    // icon only except for save.
    QToolButton *createHeaderButton(QWidget *parent, const QString &caption, int code);
    // The undo and redo buttons that sit right of the toolbar.
    QWidget *createUndoRedoGroup(QWidget *parent);
    // The continuous-Bezier button of the first family (null until the toolbar is built).
    QToolButton *bezierToolButton() const;

private:
    void attachArrayPopup(QToolButton *button);
    void attachBezierPopup(QToolButton *button);

    QPointer<QToolButton> m_bezierToolButton;
    // ------------------------------------------------------------------------------------------
};

} // namespace orvane
