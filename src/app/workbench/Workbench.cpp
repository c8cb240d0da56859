// Work area construction: cloud services, start-up checks, window title.
#include "app/workbench/Workbench.h"

#include "app/canvas/LightCanvasWidget.h"
#include "cloud/client/CloudClient.h"
#include "i18n/UiLanguage.h"
#include "cloud/client/CloudSessionStore.h"
#include "cloud/client/UpdateController.h"
#include "media/VideoEncoderProbe.h"
#include "model/session/ProjectSession.h"
#include "ui_MainWindow.h"

#include <QListWidget>
#include <QMainWindow>
#include <QTimer>

namespace orvane {

// Assembles the work area around the window, form and session passed in: it takes or creates a
// cloud client, creates the update controller, checks the video encoders and enters mode 0. The
// form's widgets must already exist, because setWorkspaceMode uses them during construction. Two
// steps wait for the event loop: restoreCloudSession and, 1.5 seconds later, the update check.
Workbench::Workbench(QMainWindow *window, Ui::MainWindow *form, ProjectSession *session,
                     std::shared_ptr<CloudClient> client, std::function<bool()> askToSave,
                     std::function<void()> closeWindow)
    : QObject(window)
    , m_mainWindow(window)
    , m_form(form)
    , m_session(session)
{
    if (client) {
        m_cloudClient = std::move(client);
    } else {
        auto store = std::make_shared<CloudSessionStore>(QString());
        m_cloudClient = std::make_shared<CloudClient>(CloudClient::defaultBaseUrl(), store);
    }
    m_askToSave = std::move(askToSave);
    m_updates = new UpdateController(window, nullptr, m_askToSave, {}, std::move(closeWindow));
    // With m_updates as its context the pending call is dropped if the controller is destroyed
    // first, so the controller has to be created before this line.
    QTimer::singleShot(1500, m_updates, [this] { scheduledUpdateCheck(); });
    m_encoderError = checkVideoEncoders(false);
    setUiLanguage(false);

    // The window shows only the modified mark; the project's name lives in the form.
    window->setWindowTitle(QStringLiteral("[*]"));
    window->setMinimumSize(1000, 650);

    setWorkspaceMode(0);
    // A zero delay runs this once control is back in the event loop, after the constructor has
    // finished.
    QTimer::singleShot(0, this, [this] { restoreCloudSession(); });
}

Workbench::~Workbench() = default;

void Workbench::setWorkspaceMode(int mode)
{
    m_workspaceMode = mode;
    // Frame colours on the canvas survive only a switch to mode 2.
    if (mode != 2)
        m_form->canvasWidget->clearFrameColors();
    // currentRow is -1 when the list has no current item, so receivers must expect that value.
    Q_EMIT framePreviewRequested(m_form->frameListWidget->currentRow());
}

void Workbench::scheduledUpdateCheck()
{
    m_updates->check(false);
}

void Workbench::restoreCloudSession()
{
    // Without a remembered login to restore the account stays signed out.
}

} // namespace orvane
