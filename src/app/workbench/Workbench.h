// The work area that the main window hands its form, session and cloud services to.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QMainWindow;
namespace Ui {
class MainWindow;
}

namespace orvane {

class CloudClient;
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
    bool m_uiLanguageEnglish = false;
    int m_workspaceMode = 0;
    int m_activeTool = 10;
};

} // namespace orvane
